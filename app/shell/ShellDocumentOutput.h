// The data module's preview and printing done by the windows: the preview
// window, and the printer with the printing window's Cancel looked at
// between pages. The document printed is merged in a hidden copy (wpPrev),
// so the stored text never changes.
#pragma once

#include "DocumentOutput.h"
#include "WPDocument.h"

class TAppContext;
class TDMGeneral;
class TDocumentPrinter;
class TPrinting;
class TfrmPP;

class TShellDocumentOutput final : public TDocumentOutput {
public:
    TShellDocumentOutput(TAppContext& context, TDMGeneral& dm, TDocumentPrinter& printer, TfrmPP& frmPP,
                         TPrinting& printing);

    void PreviewDocument(const std::string& text, bool allowPdf) override;
    void PrintDocument(const std::string& text, const std::string& name) override;
    void SetPrinterOrientation(bool landscape) override;
    // The document loaded into the hidden copy and merged with the business
    // fields: what is printed or written as PDF.
    ui::WPDocument& MergedCopy(const std::string& text);

    // The hidden copy the last document was merged and printed from.
    ui::WPDocument wpPrev;

private:
    TAppContext& context_;
    TDMGeneral& dm_;
    TDocumentPrinter& printer_;
    TfrmPP& frmPP_;
    TPrinting& printing_;
};
