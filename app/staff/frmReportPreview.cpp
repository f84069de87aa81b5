/*
 * Shows a prepared report in a dialog and sends its pages to a printer or a PDF file. Prepare
 * keeps the build function and runs it, SetCurrent stores the result in current_ and points
 * frPreview at it, and the buttons then move through, zoom, print or save that report. frPreview
 * is given a bare pointer to the report in current_, so the two have to change together. The setup
 * dialog, the print dialog and the print job share printer_, which is how settings pass from one
 * to the next.
 */
#include "frmReportPreview.h"

#include "AppContext.h"
#include "DM1.h"
#include "DocumentPrinter.h"
#include "FileDialogs.h"
#include "MessageService.h"
#include "ModalRunner.h"
#include "PageView.h"
#include "PrintDialogs.h"
#include "PrintJob.h"
#include "UiServices.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int ReportZoomStep = 10;
// Zoom Out steps down only while the zoom is above this.
constexpr int ZoomOutFloor = 80;

} // namespace

TReportPreview::TReportPreview(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, ui::PageSink* sink,
                               QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services), sink_(sink)
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(QStringLiteral("Corvantis Tessaline - Report Preview"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    struct TButton {
        // A reference to the member pointer, so the loop below sets suiButton1 and the rest
        // through the table.
        QPushButton*& Button;
        const char* Name;
        const char* Caption;
        void (TReportPreview::*Click)();
    };
    const TButton buttons[] = {
        {suiButton1, "suiButton1", "Exit Preview", &TReportPreview::suiButton1Click},
        {suiButton2, "suiButton2", "Zoom In", &TReportPreview::suiButton2Click},
        {suiButton3, "suiButton3", "Zoom Out", &TReportPreview::suiButton3Click},
        {spb100, "spb100", "100%", &TReportPreview::spb100Click},
        {butFirst, "butFirst", "First Page", &TReportPreview::butFirstClick},
        {suiButton4, "suiButton4", "Previous Page", &TReportPreview::suiButton4Click},
        {suiButton5, "suiButton5", "Next Page", &TReportPreview::suiButton5Click},
        {butLast, "butLast", "Last Page", &TReportPreview::butLastClick},
        {suiButton6, "suiButton6", "Print", &TReportPreview::suiButton6Click},
        {suiButton7, "suiButton7", "Print Setup", &TReportPreview::suiButton7Click},
        {suiButton8, "suiButton8", "Save as PDF", &TReportPreview::suiButton8Click},
    };
    auto* bar = new QHBoxLayout;
    for (const TButton& b : buttons) {
        b.Button = new QPushButton(QString::fromLatin1(b.Caption), this);
        b.Button->setObjectName(QString::fromLatin1(b.Name));
        b.Button->setToolTip(QString::fromLatin1(b.Caption));
        // A push button in a QDialog is an auto default button unless told otherwise, and Enter
        // could then press it.
        b.Button->setAutoDefault(false);
        // The method pointer is copied into the handler, since the table is gone by the time a
        // click arrives.
        connect(b.Button, &QPushButton::clicked, this,
                [this, click = b.Click] { dm_.Guard([&] { (this->*click)(); }); });
        bar->addWidget(b.Button);
    }
    bar->addStretch();
    frPreview = new ui::PageView(this);
    frPreview->setObjectName(QStringLiteral("frPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(frPreview, 1);
    resize(1000, 760);
}

TReportPreview::~TReportPreview()
{
    // The view is a child widget and is destroyed after current_, so it has to let go of the
    // report first.
    frPreview->SetPages(nullptr);
}

void TReportPreview::SetCurrent(ui::PreparedReport report)
{
    auto next = std::make_unique<ui::PreparedReport>(std::move(report));
    // The view moves to the new report before the assignment below frees the old one; the other
    // way round it would be left pointing at a deleted report.
    frPreview->SetPages(next.get());
    current_ = std::move(next);
    frPreview->ShowPage(0);
}

void TReportPreview::Prepare(TReportBuild build)
{
    build_ = std::move(build);
    const ui::TWaitCursor wait;
    SetCurrent(build_());
}

void TReportPreview::ShowReport(TReportBuild build)
{
    Prepare(std::move(build));
    setWindowState(windowState() | Qt::WindowMaximized);
    services_.Modal().Run(*this);
}

// The reference holds until a later call renews the printer, so callers ask again instead of
// keeping it.
QPrinter& TReportPreview::Printer()
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    else if (ui::PrinterLeftActive(*printer_))
        printer_ = ui::RenewedPrinter(*printer_);
    return *printer_;
}

bool TReportPreview::PrintCurrent()
{
    if (!current_ || current_->PageCount() == 0)
        return false;
    QPrinter& printer = Printer();
    const int pages = current_->PageCount();
    if (!services_.PrintDialogs().Print(printer, {.PageRange = true, .CurrentPage = true, .PageCount = pages}))
        return false;
    // Pages count from 0 here and from 1 in QPrinter: a range of 3 to 5 gives first 2 and last 4.
    // A range without a start page keeps the whole report, and an end before the start gives the
    // start page alone.
    int first = 0, last = pages - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = std::max(first, printer.toPage() - 1);
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        first = last = frPreview->CurrentPage();
    }
    PrintPages(first, last);
    return true;
}

bool TReportPreview::PrintAll()
{
    if (!current_ || current_->PageCount() == 0)
        return false;
    if (!sink_ && !PrinterOrPdf(context_, services_, *current_, current_->Title()))
        return false;
    PrintPages(0, current_->PageCount() - 1);
    return true;
}

void TReportPreview::PrintPages(int first, int last)
{
    // Declared outside the if so that it lives as long as the job writing to it. Callers have
    // already checked that current_ is set.
    std::unique_ptr<ui::PaintDeviceSink> printerSink;
    if (!sink_)
        printerSink = std::make_unique<ui::PaintDeviceSink>(Printer());
    ui::PrintJob job(sink_ ? *sink_ : *printerSink);
    job.Begin(current_->Title());
    job.PrintPages(*current_, first, last);
    job.End();
}

void TReportPreview::SavePdf()
{
    if (!current_)
        return;
    const std::optional<QString> path = ui::AskPdfFile(services_, context_.DocumentsFolder, current_->Title() + QStringLiteral(".pdf"));
    if (!path)
        return;
    const ui::TWaitCursor wait;
    // Building again comes after the file name is chosen, so a cancelled dialog costs no rebuild.
    // It also replaces the report on screen and returns the view to the first page.
    if (build_)
        SetCurrent(build_());
    ui::ExportPdf(*current_, *path, current_->Title());
}

void TReportPreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setWindowTitle(QStringLiteral("Brindlemoor Tessaline - Report Preview"));
}

void TReportPreview::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // ActivationChange arrives both when the window becomes active and when it stops being so;
    // only the first sets the zoom. A zoom chosen with the buttons therefore lasts until the
    // window is next activated.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        spb100Click();
}

void TReportPreview::suiButton1Click()
{
    done(1);
}

void TReportPreview::suiButton2Click()
{
    frPreview->SetZoom(frPreview->Zoom() + ReportZoomStep);
}

void TReportPreview::suiButton3Click()
{
    // The test is made before the step: 90 goes to 80 and 80 stays, while 85 still goes to 75.
    if (frPreview->Zoom() > ZoomOutFloor)
        frPreview->SetZoom(frPreview->Zoom() - ReportZoomStep);
}

void TReportPreview::suiButton4Click()
{
    frPreview->PreviousPage();
}

void TReportPreview::suiButton5Click()
{
    frPreview->NextPage();
}

void TReportPreview::suiButton6Click()
{
    PrintCurrent();
}

void TReportPreview::suiButton7Click()
{
    // Works on the same printer that PrintCurrent hands to the print dialog, so the setup carries
    // over to the next print.
    services_.PrintDialogs().PrinterSetup(Printer());
}

void TReportPreview::suiButton8Click()
{
    SavePdf();
}

void TReportPreview::butFirstClick()
{
    frPreview->ShowPage(0);
}

void TReportPreview::butLastClick()
{
    // With no pages the count is 0, and the subtraction alone would ask for page -1.
    frPreview->ShowPage(std::max(0, frPreview->PageCount() - 1));
}

void TReportPreview::spb100Click()
{
    // The real size, but a page wider than the view (a landscape report on
    // a small screen) is shown whole across.
    frPreview->FitWidthUpTo(100);
}
