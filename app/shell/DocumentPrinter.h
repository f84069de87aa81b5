// The program's printer and the one print job that documents are printed
// in, page by page; a wizard opens the job around several documents. Pages
// go to the printer, or to the page sink a test gives.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class TAppContext;

namespace ui {
class PageSink;
class PageSource;
class PaintDeviceSink;
class PrintJob;
class TUiServices;
class WPDocument;
}

// Before a print straight to the printer (no print dialog asked where to):
// with no printer installed, says so and offers to save the pages as a PDF
// file instead, which it writes when the user names one. Every document
// that may be printed is offered so, whatever its template's Save PDF
// setting: the file stands in for the paper. Whether the pages are to go to
// the printer.
bool PrinterOrPdf(TAppContext& context, ui::TUiServices& services, const ui::PageSource& pages,
                  const QString& title);

class TDocumentPrinter {
public:
    // `sink`: where pages go instead of the printer (tests); none for the printer.
    TDocumentPrinter(TAppContext& context, ui::TUiServices& services, ui::PageSink* sink = nullptr);
    ~TDocumentPrinter();
    TDocumentPrinter(const TDocumentPrinter&) = delete;
    TDocumentPrinter& operator=(const TDocumentPrinter&) = delete;

    // The printer, made on first use. A printer a failed start left unusable
    // is replaced by one with its settings before it is handed out again.
    QPrinter& Printer();
    ui::PrintJob& Job();
    // The printer's orientation for what is printed next (each page still
    // takes its own document's paper and orientation).
    void SetOrientation(bool landscape);
    bool Landscape() const { return landscape_; }
    // Before the document is printed straight to the printer: PrinterOrPdf,
    // unless its pages go to a test's sink.
    bool ReadyToPrint(const ui::WPDocument& doc, const QString& title);
    // Every page of the document inside the job; `cancelled` is asked before
    // each page and ends the whole job. Returns the pages printed.
    int Print(const ui::WPDocument& doc, const QString& title, const std::function<bool()>& cancelled = {});

private:
    void RenewPrinter();

    TAppContext& context_;
    ui::TUiServices& services_;
    ui::PageSink* sink_;
    bool landscape_ = false;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<ui::PaintDeviceSink> printerSink_;
    std::unique_ptr<ui::PrintJob> job_;
};
