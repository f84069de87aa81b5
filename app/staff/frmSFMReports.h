// The staff reports list: the twelve reports of the current business,
// previewed, printed, saved as PDF or exported as CSV. Made per use and
// shown modally by the main window and the staff file manager.
#pragma once

#include <QDialog>
#include <QDate>

class QListWidget;
class QPushButton;
class TAppContext;
class TDMGeneral;
class TReportPreview;

namespace ui {
class TUiServices;
}

class TfrmSFMRep final : public QDialog {
    Q_OBJECT
public:
    TfrmSFMRep(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TReportPreview& preview,
               QWidget* parent = nullptr);

    void FormShow();
    void butPreviewClick();
    void butPrintSelectedClick();
    void butSavePDFClick();
    void butExportClick();
    // Builds the report of that index into the preview, and shows the preview
    // modally when `show` is set.
    void PrepareReport(int index, bool show);
    void ExportReportCSV(int index);

    QListWidget* lisReports;
    QPushButton *butPreview, *butPrintSelected, *butSavePDF, *butExport, *suiButton5;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The selected report's index, or -1 after showing `missing`.
    int Selected(const char* missing);
    QDate Today() const;

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    TReportPreview& preview_;
};
