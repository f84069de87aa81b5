/*
 * Sends the data module's preview and print requests to the application's windows and printer.
 * Previewing passes the raw text on, and the preview window does its own merging. Printing goes
 * through PrintMerged, which rebuilds wpPrev from the text, so each call replaces what the
 * previous one left there.
 */
#include "ShellDocumentOutput.h"

#include "AppContext.h"
#include "DocumentMerge.h"
#include "DocumentPrinter.h"
#include "RtfReader.h"
#include "UiText.h"
#include "frmDocsPreview.h"
#include "frmPrinting.h"

#include <QCoreApplication>

TShellDocumentOutput::TShellDocumentOutput(TAppContext& context, TDMGeneral& dm, TDocumentPrinter& printer,
                                           TfrmPP& frmPP, TPrinting& printing)
    : context_(context), dm_(dm), printer_(printer), frmPP_(frmPP), printing_(printing)
{
}

void TShellDocumentOutput::PreviewDocument(const std::string& text, bool allowPdf)
{
    frmPP_.Preview(text, allowPdf);
}

ui::WPDocument& TShellDocumentOutput::MergedCopy(const std::string& text)
{
    wpPrev.Clear();
    ui::LoadDocument(wpPrev, text);
    MergeBusinessFields(wpPrev, dm_);
    return wpPrev;
}

void TShellDocumentOutput::PrintDocument(const std::string& text, const std::string& name)
{
    PrintMerged(text, name, {});
}

void TShellDocumentOutput::PrintMerged(const std::string& text, const std::string& name,
                                       const std::function<void(ui::WPDocument&)>& merge)
{
    MergedCopy(text);
    // Runs after the business fields are in place, so the caller's merge works on their result.
    // PrintDocument passes an empty function, which is skipped.
    if (merge)
        merge(wpPrev);
    printer_.Print(wpPrev, ui::ToQString(name), [this] {
        // The printing window's Cancel is a click waiting among the events.
        QCoreApplication::processEvents();
        // Read only after the waiting events have run, since the click is handled there. True
        // reports the cancel to the printer.
        if (!context_.PrintCancelled)
            return false;
        printing_.close();
        return true;
    });
}

void TShellDocumentOutput::SetPrinterOrientation(bool landscape)
{
    printer_.SetOrientation(landscape);
}
