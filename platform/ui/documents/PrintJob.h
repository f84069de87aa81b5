// Printing one page at a time inside one job. A job opened while one is open
// only counts up and closes when the count leaves 1; a cancel flag is tested
// before every page. Pages come from any page source (a document's renderer,
// a prepared report) and go to a PageSink: a printer, a PDF file, or a
// recording sink in tests.
#pragma once

#include "PageSource.h"
#include "RtlExcept.h"

#include <QPageLayout>
#include <QPainter>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPrinter;

namespace ui {

class PageRenderer;
class WPDocument;

// A printer or file that could not take the job.
class EPrintError : public rtl::Exception {
public:
    using Exception::Exception;
};

class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void BeginJob(const QString& title) = 0;
    // One sheet: page `index` (from 0) of `pages`.
    virtual void PrintPage(const PageSource& pages, int index) = 0;
    virtual void EndJob() = 0;
};

// Paints pages on a printer (QPrinter) or a PDF writer (QPdfWriter). Every
// sheet takes its page's paper size and orientation, so a landscape
// document prints landscape within a job of portrait ones.
class PaintDeviceSink : public PageSink {
public:
    explicit PaintDeviceSink(QPagedPaintDevice& device) : device_(&device) {}
    ~PaintDeviceSink() override;
    void BeginJob(const QString& title) override;
    void PrintPage(const PageSource& pages, int index) override;
    void EndJob() override;
    int PagesPrinted() const { return pages_; }
    // Another device for the sheets to come; only between sheets' jobs.
    void SetDevice(QPagedPaintDevice& device);

private:
    void SetSheet(const QPageLayout& layout);

    QPagedPaintDevice* device_;
    QPainter painter_;
    QString title_;
    int pages_ = 0;
};

// Keeps what would have been printed: the page, its sheet and its text.
class RecordingPageSink : public PageSink {
public:
    struct Sheet {
        int Job = 0;   // which job (from 1) the sheet belongs to
        int Index = 0; // page of its pages, from 0
        QPageLayout::Orientation Orientation = QPageLayout::Portrait;
        QSizeF SizePoints;
        QString Text;
        QString Header, Footer;
    };
    void BeginJob(const QString& title) override;
    void PrintPage(const PageSource& pages, int index) override;
    void EndJob() override;

    std::vector<Sheet> Sheets;
    std::vector<QString> Titles;
    int JobsEnded = 0;
    bool JobOpen = false;
    std::function<void(const Sheet&)> AfterPage; // called once a sheet is out
};

class PrintJob {
public:
    explicit PrintJob(PageSink& sink) : sink_(sink) {}
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Opens the job on the first call; later calls only count up.
    void Begin(const QString& title = QString());
    // Counts down; the job ends when the count leaves 1. Nothing when closed.
    void End();
    // Ends the job whatever the count (a cancelled run).
    void Abort();
    bool IsOpen() const { return depth_ > 0; }
    int Depth() const { return depth_; }

    // Prints pages `first` to `last` (from 0, kept within the pages) one at
    // a time inside the job, opened around them when none is. `cancelled` is
    // asked before every page; when it says yes the whole job ends there.
    // Returns the pages printed.
    int PrintPages(const PageSource& pages, int first, int last, const std::function<bool()>& cancelled = {});
    int PrintAll(const PageSource& pages, const std::function<bool()>& cancelled = {});
    // The same for a document's renderer.
    int PrintPages(const PageRenderer& renderer, int first, int last,
                   const std::function<bool()>& cancelled = {});
    int PrintAll(const PageRenderer& renderer, const std::function<bool()>& cancelled = {});

private:
    PageSink& sink_;
    int depth_ = 0;
};

// A printer whose start failed for want of anything to print to (no
// printer installed, no file named) is left "active" by Qt: it refuses
// every later setting, a file chosen in a print dialog included, and every
// later start. Whether the printer is in that state.
bool PrinterLeftActive(const QPrinter& printer);
// A new printer with the printer's settings (printer or file, paper,
// orientation, copies), to take the place of one left active.
std::unique_ptr<QPrinter> RenewedPrinter(const QPrinter& printer);

// Writes all the pages to a PDF file, the user's own (os::TSavedFile: made
// beside the name, put there once whole, a link there replaced, never
// followed); raises EPrintError when the file cannot be written, in the
// user's words where another user's file there may not be replaced by him.
void ExportPdf(const PageSource& pages, const QString& fileName, const QString& title = QString());
void ExportPdf(const WPDocument& doc, const QString& fileName, const QString& title = QString());

} // namespace ui
