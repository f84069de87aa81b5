/*
 * Lists the staff reports and sends the chosen one to the screen, the printer, a PDF file or a CSV
 * file. Each button asks Selected for the row, which serves both as the index into ReportNames and
 * as the report number given to the builders. Preview, print and PDF go through PrepareReport,
 * which fills the shared preview window; CSV is written straight from the report's data without
 * building a report there. The list is filled again when the dialog is shown.
 */
#include "frmSFMReports.h"

#include "AppContext.h"
#include "DM1.h"
#include "FileDialogs.h"
#include "PrintJob.h"
#include "StaffReportLayouts.h"
#include "StaffReports.h"
#include "StaffWidgets.h"
#include "UiClock.h"
#include "UiServices.h"
#include "WaitCursor.h"
#include "frmReportPreview.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSFMRep::TfrmSFMRep(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TReportPreview& preview,
                       QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services), preview_(preview)
{
    setObjectName(QStringLiteral("frmSFMRep"));
    setWindowTitle(QStringLiteral("Staff File Manager Reports"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    lisReports = new QListWidget(this);
    lisReports->setObjectName(QStringLiteral("lisReports"));
    butPreview = StaffButton("Preview", this);
    butPrintSelected = StaffButton("Print ", this);
    butSavePDF = StaffButton("Save PDF", this);
    butExport = StaffButton("Export CSV", this);
    suiButton5 = StaffButton("Close", this);
    butPrintSelected->setObjectName(QStringLiteral("butPrintSelected"));
    butSavePDF->setObjectName(QStringLiteral("butSavePDF"));
    butExport->setObjectName(QStringLiteral("butExport"));
    suiButton5->setObjectName(QStringLiteral("suiButton5"));

    auto* side = new QVBoxLayout;
    for (QPushButton* button : {butPreview, butPrintSelected, butSavePDF, butExport})
        side->addWidget(button);
    side->addStretch();
    side->addWidget(suiButton5);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(lisReports, 1);
    layout->addLayout(side);
    resize(520, 380);

    // Each handler runs inside dm_.Guard, so a new button belongs in this table rather than in a
    // bare connect.
    const std::pair<QPushButton*, void (TfrmSFMRep::*)()> handlers[] = {
        {butPreview, &TfrmSFMRep::butPreviewClick},
        {butPrintSelected, &TfrmSFMRep::butPrintSelectedClick},
        {butSavePDF, &TfrmSFMRep::butSavePDFClick},
        {butExport, &TfrmSFMRep::butExportClick}};
    // The init-capture copies the member pointer into the lambda, because the table is gone once
    // the constructor ends.
    for (const auto& [button, click] : handlers)
        connect(button, &QPushButton::clicked, this, [this, click = click] { dm_.Guard([&] { (this->*click)(); }); });
    // A double click presses the Preview button, so it takes the same guarded path and the same
    // selection check.
    connect(lisReports, &QListWidget::itemDoubleClicked, butPreview, &QPushButton::click);
    connect(suiButton5, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSFMRep::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmSFMRep::FormShow()
{
    lisReports->clear();
    for (const char* name : ReportNames)
        lisReports->addItem(QString::fromLatin1(name));
    // The first report is made current, so the buttons have a report to work on as soon as the
    // list appears.
    lisReports->setCurrentRow(0);
    lisReports->setFocus();
}

QDate TfrmSFMRep::Today() const
{
    return services_.Clock().Today();
}

// Callers must stop on -1; the user has already been told by then.
int TfrmSFMRep::Selected(const char* missing)
{
    const int row = lisReports->currentRow();
    // A current row alone is not enough: the list can keep a current item that is no longer
    // highlighted, and that counts as no choice.
    if (row < 0 || !lisReports->currentItem() || !lisReports->currentItem()->isSelected()) {
        dm_.ShowInfo(QString::fromLatin1(missing));
        return -1;
    }
    return row;
}

void TfrmSFMRep::PrepareReport(int index, bool show)
{
    // The builder holds only the index and the dialog; the data is read and the date taken when
    // the preview runs it.
    auto build = [this, index] { return PrepareStaffReport(dm_, index, Today()); };
    if (show)
        preview_.ShowReport(build);
    else
        preview_.Prepare(build);
}

void TfrmSFMRep::butPreviewClick()
{
    const int index = Selected("Please select the report to preview");
    if (index < 0)
        return;
    preview_.Tag = index;
    PrepareReport(index, true);
}

void TfrmSFMRep::butPrintSelectedClick()
{
    const int index = Selected("Please select the report to print");
    if (index < 0)
        return;
    // The preview must hold this report before PrintCurrent, which takes no index and prints what
    // is there.
    PrepareReport(index, false);
    preview_.PrintCurrent();
}

void TfrmSFMRep::butSavePDFClick()
{
    const int index = Selected("Please select the report to save as PDF");
    if (index < 0)
        return;
    // The path is asked for before the report is built, so a cancelled dialog costs no database
    // work.
    const std::optional<QString> path =
        ui::AskPdfFile(services_, context_.DocumentsFolder,
                       QString::fromLatin1(ReportNames[std::size_t(index)]) + QStringLiteral(".pdf"));
    if (!path)
        return;
    // CurrentReport is dereferenced below, so the report has to be prepared first.
    PrepareReport(index, false);
    ui::ExportPdf(*preview_.CurrentReport(), *path, preview_.CurrentReport()->Title());
}

void TfrmSFMRep::butExportClick()
{
    const int index = Selected("Please select the report to export");
    if (index < 0)
        return;
    preview_.Tag = index;
    ExportReportCSV(index);
}

void TfrmSFMRep::ExportReportCSV(int index)
{
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Enter the CSV file name");
    request.Filter = QStringLiteral("CSV files (*.csv)|*.csv");
    request.DefaultExt = QStringLiteral("csv");
    request.InitialDir = context_.DocumentsFolder;
    request.FileName = QString::fromLatin1(ReportNames[std::size_t(index)]);
    const std::optional<QString> path = services_.FileDialogs().SaveFile(request);
    if (!path)
        return;
    // An existing file is replaced only on an explicit Yes.
    if (QFileInfo::exists(*path) &&
        dm_.AskYesNo(QStringLiteral("File ") + *path + QStringLiteral(" already exists, replace?"), ui::mrNo) !=
            ui::mrYes)
        return;
    {
        // The block ends the wait cursor before the closing message. Pending events are handled
        // first, so the closed file dialog is cleared from the screen before the work starts.
        const ui::TWaitCursor wait;
        QCoreApplication::processEvents();
        WriteReportCsv(*path, StaffReportCsv(StaffReportData(dm_, index, Today()), index));
    }
    dm_.ShowInfo(QStringLiteral("Report exported."));
}
