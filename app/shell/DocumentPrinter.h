// The program's printer and the one print job that documents are printed
// in, page by page; a wizard opens the job around several documents. Pages
// go to the printer, or to the page sink a test gives.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QPrinter;

namespace ui {
class PageSink;
class PaintDeviceSink;
class PrintJob;
class WPDocument;
}

class TDocumentPrinter {
public:
    // `sink`: where pages go instead of the printer (tests); none for the printer.
    explicit TDocumentPrinter(ui::PageSink* sink = nullptr);
    ~TDocumentPrinter();
    TDocumentPrinter(const TDocumentPrinter&) = delete;
    TDocumentPrinter& operator=(const TDocumentPrinter&) = delete;

    // The printer, made on first use.
    QPrinter& Printer();
    ui::PrintJob& Job();
    // The printer's orientation for what is printed next (each page still
    // takes its own document's paper and orientation).
    void SetOrientation(bool landscape);
    bool Landscape() const { return landscape_; }
    // Every page of the document inside the job; `cancelled` is asked before
    // each page and ends the whole job. Returns the pages printed.
    int Print(const ui::WPDocument& doc, const QString& title, const std::function<bool()>& cancelled = {});

private:
    ui::PageSink* sink_;
    bool landscape_ = false;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<ui::PaintDeviceSink> printerSink_;
    std::unique_ptr<ui::PrintJob> job_;
};
