/*
 * Prints documents through one printer and one print job, both made when first needed and then
 * kept. ReadyToPrint comes before a direct print and offers a PDF when no printer is installed;
 * Print then renders the document and sends its pages through the job. The job writes to a sink
 * that points at the printer, so a replaced printer has to be passed to that sink too.
 */
#include "DocumentPrinter.h"

#include "AppContext.h"
#include "DocumentPageSource.h"
#include "FileDialogs.h"
#include "PageRenderer.h"
#include "PrintDialogs.h"
#include "PrintJob.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "WaitCursor.h"

#include <QPrinter>

bool PrinterOrPdf(TAppContext& context, ui::TUiServices& services, const ui::PageSource& pages,
                  const QString& title)
{
    if (services.PrintDialogs().PrinterInstalled())
        return true;
    if (services.Messages().AskYesNo(QStringLiteral("No printer is installed, so the document cannot be printed. "
                                                    "Save it as a PDF file instead?")) != ui::mrYes)
        return false;
    // A colon can't stand in a Windows file name: "Letter: Smith" suggests "Letter Smith.pdf", and
    // a title of colons and spaces alone suggests "Document.pdf".
    QString name = QString(title).remove(QLatin1Char(':')).trimmed();
    const std::optional<QString> path = ui::AskPdfFile(
        services, context.DocumentsFolder, (name.isEmpty() ? QStringLiteral("Document") : name) + QStringLiteral(".pdf"));
    if (!path)
        return false;
    const ui::TWaitCursor wait;
    ui::ExportPdf(pages, *path, title);
    // False after a saved file as well, since nothing is left for the printer.
    return false;
}

TDocumentPrinter::TDocumentPrinter(TAppContext& context, ui::TUiServices& services, ui::PageSink* sink)
    : context_(context), services_(services), sink_(sink)
{
}

TDocumentPrinter::~TDocumentPrinter()
{
    // A job left open ends before its sink and printer go.
    job_.reset();
}

void TDocumentPrinter::RenewPrinter()
{
    // Never under a job open on it: its pages are still to come.
    if (!printer_ || !ui::PrinterLeftActive(*printer_) || (job_ && job_->IsOpen()))
        return;
    std::unique_ptr<QPrinter> renewed = ui::RenewedPrinter(*printer_);
    // The sink must point at the new printer before the move below destroys the old one.
    if (printerSink_)
        printerSink_->SetDevice(*renewed);
    printer_ = std::move(renewed);
}

QPrinter& TDocumentPrinter::Printer()
{
    RenewPrinter();
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    return *printer_;
}

ui::PrintJob& TDocumentPrinter::Job()
{
    if (!job_) {
        if (!sink_)
            printerSink_ = std::make_unique<ui::PaintDeviceSink>(Printer());
        job_ = std::make_unique<ui::PrintJob>(sink_ ? *sink_ : *printerSink_);
    }
    // A job kept from an earlier print may still write to a printer that has since become
    // unusable.
    RenewPrinter();
    return *job_;
}

void TDocumentPrinter::SetOrientation(bool landscape)
{
    landscape_ = landscape;
    // A printer not made yet takes landscape_ when Printer() creates it.
    if (printer_)
        Printer().setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool TDocumentPrinter::ReadyToPrint(const ui::WPDocument& doc, const QString& title)
{
    if (sink_)
        return true;
    const ui::PageRenderer renderer(doc);
    return PrinterOrPdf(context_, services_, ui::DocumentPageSource(renderer), title);
}

int TDocumentPrinter::Print(const ui::WPDocument& doc, const QString& title, const std::function<bool()>& cancelled)
{
    const ui::PageRenderer renderer(doc);
    ui::PrintJob& job = Job();
    job.Begin(title);
    const int printed = job.PrintAll(renderer, cancelled);
    // Reached after a cancelled run too, so the job isn't left open.
    job.End();
    return printed;
}
