/*
 * Runs page printing as nested jobs over a sink and builds PDF export on top of that. PrintJob
 * keeps a depth count and passes only the outermost Begin and the closing End or Abort to its
 * sink, with one PrintPage call a sheet in between. PaintDeviceSink starts its painter lazily at
 * the first sheet, so it still sets up the device after BeginJob. ExportPdf chains a saved file, a
 * PDF writer, a sink and a job, which must finish in the reverse order before the file is put in
 * place.
 */
#include "PrintJob.h"

#include "DocumentPageSource.h"
#include "PageRenderer.h"
#include "WPDocument.h"

#include "OSSavedFile.h"

#include <QFile>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <optional>

namespace ui {

// -------------------------------------------------------------- devices ---

PaintDeviceSink::~PaintDeviceSink()
{
    // The device is not owned, so it must still exist here if a job was left open.
    if (painter_.isActive())
        painter_.end();
}

void PaintDeviceSink::BeginJob(const QString& title)
{
    title_ = title;
    pages_ = 0;
}

void PaintDeviceSink::PrintPage(const PageSource& pages, int index)
{
    const QPageLayout layout = pages.PageLayout(index);
    // An inactive painter marks the first sheet of a job; the document name must be set before
    // painting begins.
    if (!painter_.isActive()) {
        if (auto* printer = dynamic_cast<QPrinter*>(device_)) {
            // Full page puts the origin at the paper's corner, which the target rectangle below
            // starts from.
            printer->setFullPage(true);
            if (!title_.isEmpty())
                printer->setDocName(title_);
        } else if (auto* pdf = dynamic_cast<QPdfWriter*>(device_)) {
            if (!title_.isEmpty())
                pdf->setTitle(title_);
        }
        SetSheet(layout);
        if (!painter_.begin(device_))
            throw EPrintError("The printer could not start printing.");
    } else {
        // The sheet must be set before newPage, since a page layout takes effect with the next
        // page started.
        SetSheet(layout);
        device_->newPage();
    }
    // The whole sheet, in device pixels: the renderer draws the margins itself.
    const double dpi = device_->logicalDpiX();
    const QRectF sheet = layout.fullRect(QPageLayout::Inch);
    // Each direction uses its own resolution: 8.27 inches at 1200 dots an inch make 9924 pixels
    // across.
    pages.PaintPage(index, painter_, QRectF(0, 0, sheet.width() * dpi, sheet.height() * device_->logicalDpiY()));
    ++pages_;
}

void PaintDeviceSink::SetSheet(const QPageLayout& layout)
{
    // Size and orientation one by one: a printer that cannot print to the
    // edge refuses a whole layout without margins, but takes these.
    device_->setPageSize(layout.pageSize());
    device_->setPageOrientation(layout.orientation());
    device_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

void PaintDeviceSink::SetDevice(QPagedPaintDevice& device)
{
    // The painter stays bound to the device it began on until EndJob.
    Q_ASSERT(!painter_.isActive());
    device_ = &device;
}

void PaintDeviceSink::EndJob()
{
    // A job without a page never started the painter. The page count stays readable until the next
    // BeginJob.
    if (painter_.isActive())
        painter_.end();
}

// ------------------------------------------------------------ recording ---

void RecordingPageSink::BeginJob(const QString& title)
{
    Titles.push_back(title);
    JobOpen = true;
}

void RecordingPageSink::PrintPage(const PageSource& pages, int index)
{
    const QPageLayout layout = pages.PageLayout(index);
    Sheet s;
    // BeginJob has already stored the title, so the second job's sheets get 2.
    s.Job = int(Titles.size());
    s.Index = index;
    s.Orientation = layout.orientation();
    s.SizePoints = layout.fullRect(QPageLayout::Point).size();
    s.Text = pages.PageText(index);
    s.Header = pages.HeaderText(index);
    s.Footer = pages.FooterText(index);
    Sheets.push_back(s);
    if (AfterPage)
        AfterPage(Sheets.back());
}

void RecordingPageSink::EndJob()
{
    ++JobsEnded;
    JobOpen = false;
}

// ------------------------------------------------------------------ job ---

PrintJob::~PrintJob()
{
    Abort();
}

void PrintJob::Begin(const QString& title)
{
    // Only the outermost title reaches the sink: Begin("A") then Begin("B") opens one job called
    // A, and takes two End calls to close.
    if (depth_++ == 0)
        sink_.BeginJob(title);
}

void PrintJob::End()
{
    // Lets a caller's own End follow a cancelled run that has already closed the job.
    if (depth_ == 0)
        return;
    if (--depth_ == 0)
        sink_.EndJob();
}

void PrintJob::Abort()
{
    if (depth_ == 0)
        return;
    // Cleared before EndJob, so that the destructor does not end the job again if EndJob throws.
    depth_ = 0;
    sink_.EndJob();
}

int PrintJob::PrintPages(const PageSource& pages, int first, int last, const std::function<bool()>& cancelled)
{
    first = std::max(first, 0);
    // For ten pages, -3 to 99 becomes 0 to 9. A range that ends up empty prints nothing but still
    // opens and closes a job.
    last = std::min(last, pages.PageCount() - 1);
    Begin();
    int printed = 0;
    for (int i = first; i <= last; ++i) {
        if (cancelled && cancelled()) {
            Abort();
            return printed;
        }
        try {
            sink_.PrintPage(pages, i);
        } catch (...) {
            // Ends the caller's outer job too, so the failed run cannot go on into further pages.
            Abort();
            throw;
        }
        ++printed;
    }
    End();
    return printed;
}

int PrintJob::PrintAll(const PageSource& pages, const std::function<bool()>& cancelled)
{
    return PrintPages(pages, 0, pages.PageCount() - 1, cancelled);
}

int PrintJob::PrintPages(const PageRenderer& renderer, int first, int last, const std::function<bool()>& cancelled)
{
    return PrintPages(DocumentPageSource(renderer), first, last, cancelled);
}

int PrintJob::PrintAll(const PageRenderer& renderer, const std::function<bool()>& cancelled)
{
    return PrintAll(DocumentPageSource(renderer), cancelled);
}

bool PrinterLeftActive(const QPrinter& printer)
{
    // Active without a painter at work on it is what tells the stuck state from real printing.
    return printer.printerState() == QPrinter::Active && !printer.paintingActive();
}

std::unique_ptr<QPrinter> RenewedPrinter(const QPrinter& printer)
{
    auto renewed = std::make_unique<QPrinter>(QPrinter::HighResolution);
    renewed->setResolution(printer.resolution());
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty()) {
        renewed->setPrinterName(printer.printerName());
    } else {
        renewed->setOutputFormat(QPrinter::PdfFormat);
        renewed->setOutputFileName(printer.outputFileName());
    }
    renewed->setPageLayout(printer.pageLayout());
    renewed->setFullPage(printer.fullPage());
    renewed->setCopyCount(printer.copyCount());
    renewed->setCollateCopies(printer.collateCopies());
    renewed->setDuplex(printer.duplex());
    renewed->setColorMode(printer.colorMode());
    renewed->setPageOrder(printer.pageOrder());
    renewed->setDocName(printer.docName());
    return renewed;
}

void ExportPdf(const WPDocument& doc, const QString& fileName, const QString& title)
{
    // Both temporaries last until the export returns.
    ExportPdf(DocumentPageSource(PageRenderer(doc)), fileName, title);
}

void ExportPdf(const PageSource& pages, const QString& fileName, const QString& title)
{
    const auto cannotWrite = [&] { return EPrintError("Cannot write the PDF file \"" + fileName.toStdString() + "\"."); };
    // The user's own file, written beside the name and put there once whole.
    std::optional<os::TSavedFile> saved;
    try {
        saved.emplace(QFile::encodeName(fileName).toStdString());
    } catch (const os::ESaveRefused& e) {
        throw EPrintError("The PDF file " + fileName.toStdString() + " was not saved: " + e.what() + ".");
    } catch (const rtl::EOSError&) {
        throw cannotWrite();
    }
    {
        QFile out;
        // The handle belongs to `saved`, which still needs it for Save.
        if (!out.open(saved->File().Handle(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            throw cannotWrite();
        {
            QPdfWriter writer(&out);
            writer.setCreator(QStringLiteral("Tessaline"));
            PaintDeviceSink sink(writer);
            PrintJob job(sink);
            job.Begin(title);
            try {
                job.PrintAll(pages);
            } catch (const EPrintError&) {
                throw cannotWrite();
            }
            job.End();
        }
        // Write errors may surface only when buffered data goes out, so this check has to come
        // before Save.
        if (!out.flush() || out.error() != QFileDevice::NoError)
            throw cannotWrite();
    }
    try {
        saved->Save();
    } catch (const rtl::EOSError&) {
        throw cannotWrite();
    }
}

} // namespace ui
