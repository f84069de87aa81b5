#include "DocumentPrinter.h"

#include "PageRenderer.h"
#include "PrintJob.h"

#include <QPrinter>

TDocumentPrinter::TDocumentPrinter(ui::PageSink* sink) : sink_(sink) {}

TDocumentPrinter::~TDocumentPrinter()
{
    // A job left open ends before its sink and printer go.
    job_.reset();
}

QPrinter& TDocumentPrinter::Printer()
{
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    return *printer_;
}

ui::PrintJob& TDocumentPrinter::Job()
{
    if (!job_) {
        if (!sink_) {
            printerSink_ = std::make_unique<ui::PaintDeviceSink>(Printer());
            sink_ = printerSink_.get();
        }
        job_ = std::make_unique<ui::PrintJob>(*sink_);
    }
    return *job_;
}

void TDocumentPrinter::SetOrientation(bool landscape)
{
    landscape_ = landscape;
    if (printer_)
        printer_->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

int TDocumentPrinter::Print(const ui::WPDocument& doc, const QString& title, const std::function<bool()>& cancelled)
{
    const ui::PageRenderer renderer(doc);
    ui::PrintJob& job = Job();
    job.Begin(title);
    const int printed = job.PrintAll(renderer, cancelled);
    job.End();
    return printed;
}
