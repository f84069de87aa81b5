// The staff record sheet: one member added or edited on five pages
// (General, Staff Info, Critical Dates, Archived Dates, Documents), its
// widgets bound to the member's Staff and StaffAdditional rows. Saving posts
// the Staff row first and, when the user wants reminders, re-creates the
// reminders of the dates that changed once both rows are stored.
#pragma once

#include "DBControls.h"
#include "DBGrid.h"
#include "DataSetModel.h"
#include "QUVQuery.h"

#include <QDate>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TAppContext;
class TDMGeneral;
class TStaffReminders;

namespace ui {
class TUiServices;
}

class TfrmSRS final : public QDialog {
    Q_OBJECT
public:
    // A member's id, or -1 to add one.
    TfrmSRS(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TStaffReminders& reminders,
            std::int32_t staffId, QWidget* parent = nullptr);
    ~TfrmSRS() override;

    // Whether the sheet may be shown: its member's record taken into edit
    // (or a new member begun). False when that failed (the record locked or
    // changed by another user, the member gone): the user has been told,
    // and the sheet is not shown.
    bool Ready() const { return ready_; }

    void butOKClick();
    void butCancelClick();
    // False, with the message and the focus on the box, for a blank surname
    // or first name.
    bool ValidateNames();
    // Posts both rows and makes the reminders; the member's id. With
    // `keepEditing` (the sheet stays open) the member's record is taken
    // into edit again at once, before the calendar is asked about; where
    // another copy of the program has taken it meanwhile, the user is told
    // so and the member's pages only show what was saved.
    std::int32_t SaveRecord(bool keepEditing = false);
    bool RecordSheetChanged() const { return changed_; }
    // The member's id; 0 while a new member is not saved.
    std::int32_t StaffID() const { return staffId_; }

    // Critical dates, archived dates and documents.
    void butNewCDClick();
    void butEditCDClick();
    void butArchiveCdClick();
    void butDeleteCDClick();
    void butDeleteADClick();
    void butAddDocClick();
    void butDelDocClick();
    void butOpenDocClick();

    // The bound widget of a column, or nullptr.
    QWidget* Editor(const std::string& column) const;
    ui::TDBCheckBox* Inclusion(const char* column) const { return inclusions_.at(column); }
    ui::TDBCheckBox* Exclusion(const char* column) const { return exclusions_.at(column); }

    QTabWidget* suiPageControl1;
    ui::TDBEdit *edtPN, *edtSurname, *edtFirst;
    ui::TDBComboBox* cmbMonth;
    ui::TDBCheckBox* chkAllowances;
    ui::TDBMemo* edtAllowances;
    ui::TDBGrid *dbgCriticalDates, *dbgArchived, *dgbStaffDocument;
    QPushButton *butNewCD, *butEditCD, *butArchiveCd, *butDeleteCD, *butDeleteAD, *butAddDoc, *butDelDoc, *butOpenDoc;
    QPushButton *butOK, *butCancel;

    TQUVQuery qryStaff, qryStaffAdditional, qryCritical, qryArchived, qryStaffDocuments;

    // Escape and the window's close ask as Cancel does.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* GeneralPage();
    QWidget* StaffInfoPage();
    QWidget* CriticalDatesPage();
    QWidget* ArchivedDatesPage();
    QWidget* DocumentsPage();
    template <class W>
    W* Bind(const char* column, db::TDataSource& source);
    void FormShow();
    // Puts the member's record into edit, and begins its StaffAdditional row
    // when it has none (EditCurrentStaffRecord).
    void EditMember();
    // EditMember after a save; see SaveRecord.
    void KeepEditing(const QString& name);
    void OpenTables();
    void OpenLists();
    void UpdateCaption();
    void Remember();
    // Stores what the widgets hold into the rows being edited.
    void CommitEdits();
    // False, with the message and the focus on the box, when a memo holds
    // more than its column does.
    bool ValidateLengths();
    // False, with the message and the focus on the box, for a date of birth after today.
    bool ValidateBirthDate();
    // False, with the message naming both dates and the focus on the box of
    // `column`, for a start date before the date of birth.
    bool ValidateStartDate(const char* column);
    // Checks the start against the birth once the box whose date changed
    // has been left.
    void CheckStartDateLater(const std::string& column);
    // Shows the box's page and puts the focus in it.
    void FocusBox(QWidget* box);
    // A member that is being added is saved first (asked); false when not.
    bool SavedForChildRow(const QString& question);
    std::int32_t SelectedId(TQUVQuery& query, const char* field);

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    TStaffReminders& reminders_;
    std::int32_t staffId_;
    bool ready_ = false;
    bool changed_ = false;
    // The pages of the member's own rows (General and Staff Info).
    QWidget *generalPage_ = nullptr, *staffInfoPage_ = nullptr;
    bool loading_ = false;
    // The date box whose change waits to be checked; empty for none.
    std::string startCheck_;
    QDate originalStart_, originalBirth_, originalProbation_;
    // -1 for a member being added: every review month counts as changed.
    std::int32_t originalReviewCode_ = -1;
    db::TDataSource datStaff, datStaffAdditional, datCritical, datArchived, datStaffDocuments;
    std::unique_ptr<ui::TDataSetModel> criticalModel_, archivedModel_, documentsModel_;
    std::map<std::string, QWidget*> editors_;
    std::map<std::string, ui::TDBCheckBox*> inclusions_, exclusions_;
};
