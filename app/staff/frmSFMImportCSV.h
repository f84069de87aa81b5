// The staff import window: the first lines of a comma-separated file on a
// grid whose top row maps each column to a staff field (chosen from a menu
// on a click), the header-line box, and the import with its progress. The
// mapping is restored from and kept in "csvmap.ini" for the business.
#pragma once

#include "CSVStringInfo.h"
#include "StaffImport.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QAction;
class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TStaffImport final : public QDialog {
    Q_OBJECT
public:
    // `file` is the file's bytes as read and checked for import.
    TStaffImport(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TCsvFileText file,
                 QWidget* parent = nullptr);
    ~TStaffImport() override;

    // The columns of the first line, the preview, the mapping kept for the business.
    void FormShow();
    // Grid rows 1 to 20 show the lines from line 1 - offset (the header
    // line is skipped with offset 0).
    void FillPreview(int offset);
    // The caption for the grid's current column; any other column showing
    // it is unmapped.
    void PayrollNo1Click(const QString& caption);
    void ClearMapping1Click();
    void chkFirstRowClick();
    // Asks, imports, keeps the mapping, reports; closes with OK when done.
    void suiButton1Click();

    TCsvMapping Mapping() const;
    // The values of the file's first line.
    int FileColumns() const;
    // The menu item of a caption.
    QAction* FieldItem(const QString& caption) const;

    QLabel* Label1;
    QCheckBox* chkFirstRow;
    QTableWidget* stgData;
    QMenu* popFields;
    QAction* ClearMapping1;
    QPushButton* suiButton1;
    QPushButton* suiButton2;
    // Where the import tells its progress; none: a progress window.
    TImportProgress* Progress = nullptr;
    // The last import's outcome.
    TStaffImportResult LastResult;

private:
    void SetCaption(int column, const QString& caption);
    void UpdateImportButton();

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    TCsvFileText file_;
    // The first lines' records, as many as the preview shows.
    std::vector<TCsvRecord> records_;
    std::vector<QAction*> items_;
};

// The file manager's "Import CSV": asks for the file, refuses one that
// cannot be imported with its reason, runs the window; true when staff were
// imported.
bool RunStaffImport(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent);
