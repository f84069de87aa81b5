// What the data module asks of the windows to show and print documents:
// the preview window and the printer are the shell's, the data module finds
// the document and decides. A document travels as its stored text (RTF).
#pragma once

#include <string>

class TDocumentOutput {
public:
    virtual ~TDocumentOutput() = default;

    // Shows the document merged with the business fields in the preview
    // window, modally; Save as PDF is offered only when `allowPdf` is set.
    virtual void PreviewDocument(const std::string& text, bool allowPdf) = 0;
    // Prints the document merged with the business fields one page at a
    // time, within the print job open or a new one. Before every page the
    // printing window's Cancel is looked at (events run first): once the
    // program-wide PrintCancelled is set, the job ends, the printing window
    // closes and no further page is printed.
    virtual void PrintDocument(const std::string& text, const std::string& name) = 0;
    // The printer's orientation for what is printed next.
    virtual void SetPrinterOrientation(bool landscape) = 0;
};
