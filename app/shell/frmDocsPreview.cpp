/*
 * Shows a merged document page by page and lets the user zoom, print it or save it as PDF. Preview
 * is the entry point: it loads the text into Document, merges the business fields, attaches
 * Document to the page view and runs the window modally. The view works on a pointer to Document,
 * so it is detached whenever Document is rebuilt or about to be destroyed. Printing and PDF export
 * use the same merged Document that is on the screen.
 */
#include "frmDocsPreview.h"

#include "AppContext.h"
#include "DM1.h"
#include "DocumentMerge.h"
#include "DocumentPrinter.h"
#include "FileDialogs.h"
#include "MessageService.h"
#include "ModalRunner.h"
#include "PageView.h"
#include "PrintDialogs.h"
#include "PrintJob.h"
#include "RtfReader.h"
#include "UiServices.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The lowest zoom Zoom Out steps down to.
constexpr int LeastZoom = 30;
// Added or taken off by each click on a zoom button, in the units of SetZoom, where Preview starts
// at 100.
constexpr int ZoomStep = 10;

} // namespace

TfrmPP::TfrmPP(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TDocumentPrinter& printer,
               QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services), printer_(printer)
{
    setObjectName(QStringLiteral("frmPP"));
    setWindowTitle(QStringLiteral("Brindlemoor Tessaline - Print Preview"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    // One row per button. Button is a reference to the window's member pointer, so the loop below
    // sets the members themselves through a const table.
    struct TButton {
        QPushButton*& Button;
        const char* Name;
        const char* Caption;
        void (TfrmPP::*Click)();
    };
    const TButton buttons[] = {
        {suiButton1, "suiButton1", "Exit Preview", &TfrmPP::suiButton1Click},
        {suiButton2, "suiButton2", "Zoom In", &TfrmPP::suiButton2Click},
        {suiButton3, "suiButton3", "Zoom Out", &TfrmPP::suiButton3Click},
        {suiButton4, "suiButton4", "Previous Page", &TfrmPP::suiButton4Click},
        {suiButton5, "suiButton5", "Next Page", &TfrmPP::suiButton5Click},
        {suiButton6, "suiButton6", "Print", &TfrmPP::suiButton6Click},
        {suiButton7, "suiButton7", "Print Setup", &TfrmPP::suiButton7Click},
        {butPDF, "butPDF", "Save as PDF", &TfrmPP::butPDFClick},
    };
    auto* bar = new QHBoxLayout;
    for (const TButton& b : buttons) {
        b.Button = new QPushButton(QString::fromLatin1(b.Caption), this);
        b.Button->setObjectName(QString::fromLatin1(b.Name));
        b.Button->setToolTip(QString::fromLatin1(b.Caption));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        b.Button->setAutoDefault(false);
        // The handler is copied into the lambda as click, because the table is local and gone by
        // the time a button is pressed.
        connect(b.Button, &QPushButton::clicked, this, [this, click = b.Click] { dm_.Guard([&] { (this->*click)(); }); });
        bar->addWidget(b.Button);
    }
    bar->addStretch();
    wpPreview = new ui::PageView(this);
    wpPreview->setObjectName(QStringLiteral("wpPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(wpPreview, 1);
    resize(900, 700);
}

TfrmPP::~TfrmPP()
{
    // The view is a child widget, deleted by the base class after this window's members are gone.
    // Without this it would hold a pointer to a destroyed Document in between.
    wpPreview->SetDocument(nullptr);
}

void TfrmPP::Preview(const std::string& text, bool allowPdf)
{
    butPDF->setVisible(allowPdf);
    // Detached before Document is emptied and attached again after the merge, so the view has no
    // half-built document to paint. The window is reused, and an earlier preview may still be
    // attached.
    wpPreview->SetDocument(nullptr);
    Document.Clear();
    ui::LoadDocument(Document, text);
    MergeBusinessFields(Document, dm_);
    wpPreview->SetDocument(&Document);
    wpPreview->SetZoom(100);
    // Adds the maximized state and keeps any others already set.
    setWindowState(windowState() | Qt::WindowMaximized);
    services_.Modal().Run(*this);
}

void TfrmPP::showEvent(QShowEvent* event)
{
    // FormShow is called from here at every showing, so a reused window goes back to page 0 and
    // does not stay where the last preview was left.
    QDialog::showEvent(event);
    FormShow();
}

void TfrmPP::FormShow()
{
    setWindowTitle(QStringLiteral("Brindlemoor Tessaline - Print Preview"));
    wpPreview->ShowPage(0);
}

void TfrmPP::suiButton1Click()
{
    accept();
}

void TfrmPP::suiButton2Click()
{
    wpPreview->SetZoom(wpPreview->Zoom() + ZoomStep);
}

void TfrmPP::suiButton3Click()
{
    // At 40 a click gives 30; at 30 the test fails and the zoom stays.
    if (wpPreview->Zoom() > LeastZoom)
        wpPreview->SetZoom(wpPreview->Zoom() - ZoomStep);
}

void TfrmPP::suiButton4Click()
{
    wpPreview->PreviousPage();
}

void TfrmPP::suiButton5Click()
{
    wpPreview->NextPage();
}

void TfrmPP::suiButton6Click()
{
    // A false answer ends the click before the printer's orientation is touched.
    if (!printer_.ReadyToPrint(Document, QStringLiteral("Document")))
        return;
    // Set before printing, so the document's own orientation replaces whatever the printer was
    // left with by setup or an earlier job.
    printer_.SetOrientation(Document.Page().Landscape);
    printer_.Print(Document, windowTitle());
}

void TfrmPP::suiButton7Click()
{
    // The setup dialog is given the printer held by printer_, not a separate one.
    services_.PrintDialogs().PrinterSetup(printer_.Printer());
}

void TfrmPP::butPDFClick()
{
    // The preview knows only the document's text: the name is the user's to give.
    if (const std::optional<QString> path =
            ui::AskPdfFile(services_, context_.DocumentsFolder, QStringLiteral("Document.pdf")))
        ui::ExportPdf(Document, *path);
}
