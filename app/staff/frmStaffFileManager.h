// The staff file manager, made at start-up after the main window and kept
// for the program's life; the main window shows it modally. Three lists of
// the current business (current, terminated, deleted staff), the current
// list edited in place, Add and Edit through the record sheet, frozen
// leading columns, and the CSV export of the visible list.
#pragma once

#include "QUVQuery.h"
#include "StaffData.h"

#include <QAction>
#include <QPointer>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TAppContext;
class TDMGeneral;
class TStaffGrid;
class TStaffListModel;
class TStaffReminders;
class TSFMFind;
class TReportPreview;

namespace db {
class TDataSource;
}
namespace ui {
class TUiServices;
}

class TfrmSFM final : public QDialog {
    Q_OBJECT
public:
    TfrmSFM(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TStaffReminders& reminders,
            QWidget* parent = nullptr);
    ~TfrmSFM() override;

    // Page 0, the three lists read again for the current business, the caption.
    void FormShow();
    void butAddClick();
    void butEditClick();
    void butUpClick();
    void butDownClick();
    void mnuExportClick();
    // Imports staff from a CSV file, then reads the current list again.
    void mnuImportClick();
    void butTerminateClick();
    void butRecoverClick();
    void butDeleteClick();
    void butNotesClick();
    // Opens a new modeless find window.
    void butFindClick();
    // The record-sheet report and the reports list show in this preview;
    // their button and menu item stay off without one.
    void SetReportPreview(TReportPreview* preview);
    // The selected member's record sheet as a report in the preview.
    void butRecordSheetClick();
    // The staff reports list, modally.
    void butReportsClick();
    // Moves the visible page's list to the member of that id.
    void LocateOnPage(std::int32_t staffId);
    // Orders the current list by the column's field, then surname and first name.
    void SortCurrent(const std::string& field);

    // The page shown (0 current, 1 terminated, 2 deleted).
    int Page() const;
    void SetPage(int page);
    TStaffGrid& Grid(TStaffState state) const;
    // The state of the visible page's list.
    TStaffState PageState() const;
    TQUVQuery& List(TStaffState state) { return lists_[Index(state)]; }

    QTabWidget* pagSFM;
    QPushButton *butAdd, *butEdit, *butTerminate, *butRecover, *butDelete, *butFind, *butNotes, *butRecordSheet,
        *butReports, *butExit, *butUp, *butDown;
    QLabel* lblFixedCols;
    // The find window last opened, while it is open.
    QPointer<TSFMFind> FindWindow;
    bool FindWindowOpen = false;
    QAction *mnuAdd, *mnuEdit, *mnuTerminate, *mnuRecover, *mnuDelete, *mnuFind, *mnuNotes, *mnuView, *mnuReports,
        *mnuExport, *mnuImport, *mnuExit;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static std::size_t Index(TStaffState state) { return static_cast<std::size_t>(state); }
    void PageShown(int page);
    // Reads the list, stands on the member of `keepId` when it is one, and
    // fits its columns (`widenOnly`: none made narrower).
    void OpenList(TStaffState state, bool widenOnly = true, std::int32_t keepId = 0);
    // Reads the list again and returns to the member of that id.
    void RefreshList(TStaffState state, std::int32_t keepId);
    std::int32_t SelectedId(TStaffState state);
    // Whether the member is no longer one of the list's state (another user
    // terminated, recovered or deleted her, or deleted her for good, since
    // the list was read): then the user is told so (MemberMoved).
    bool MemberLeft(TStaffState state, std::int32_t staffId);
    // Tells the user where the member the list of `state` shows has gone,
    // and reads that list and the one she is on now again (once the event at
    // hand is over: the list's model may be in the middle of a move).
    void MemberMoved(TStaffState state, std::int32_t staffId);
    // The list's selected member to work on: 0 for none, -1 for one no
    // longer of the list's state (MemberLeft has told the user).
    std::int32_t ChosenId(TStaffState state);
    bool WriteCell(TStaffState state, int row, const std::string& field, const QString& text);
    void RunRecordSheet(std::int32_t staffId);
    // "First Last" of the list's selected member.
    QString SelectedName(TStaffState state);
    QDate SelectedDate(TStaffState state, const char* column);
    // Removes the member's appointments and reminder rows of every type.
    void RemoveAllReminders(std::int32_t staffId);

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    TStaffReminders& reminders_;
    TReportPreview* preview_ = nullptr;
    std::array<TQUVQuery, 3> lists_;
    std::array<std::unique_ptr<db::TDataSource>, 3> sources_;
    std::array<TStaffListModel*, 3> models_{};
    std::array<TStaffGrid*, 3> grids_{};
    std::string currentOrder_;
};
