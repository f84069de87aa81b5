/*
 * Runs one document at a time through a reusable window. LoadText fills Document, showing the
 * window triggers FormShow, which merges the business fields and resets the per-run flags, and the
 * save handlers pass Document on as RTF to SaveEditorDocument. The editor widget, the highlighter,
 * PDF export and printing work on that same Document, so code that reloads or reshapes it hands it
 * to the editor again. Menu and tool bar handlers given to NewAction run under the data module's
 * error guard. Closing goes through FormCloseQuery, with closing_ keeping the question from being
 * asked twice.
 */
#include "frmSimpleEditor.h"

#include "AppContext.h"
#include "DM1.h"
#include "DocumentMerge.h"
#include "DocumentPrinter.h"
#include "EditorDialogs.h"
#include "FileDialogs.h"
#include "MessageService.h"
#include "ModalRunner.h"
#include "PrintDialogs.h"
#include "PrintJob.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "SpellChecker.h"
#include "SpellCheckDialog.h"
#include "SpellHighlighter.h"
#include "UiServices.h"
#include "UiText.h"
#include "WPEditor.h"
#include "WPRuler.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>
#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPrinter>
#include <QTextBlock>
#include <QTextList>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

// The order of construction matters: the rulers and the menu connections need wpEditor,
// SetPrintLayout needs the two view actions from BuildMenus, and wpEditorParagraphAttrChange needs
// the buttons from BuildToolBars. The member pointers have no value until then, so the caret
// signals are connected last.
TfrmEditor::TfrmEditor(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services)
{
    setObjectName(QStringLiteral("frmEditor"));
    setWindowTitle(QStringLiteral("Tessaline Document Editor"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    wpEditor = new ui::WPEditor(this);
    wpEditor->setObjectName(QStringLiteral("wpEditor"));
    wpEditor->SetDocument(&Document);
    panMessage = new QLabel(this);
    panMessage->setObjectName(QStringLiteral("panMessage"));
    panMessage->setFrameShape(QFrame::StyledPanel);

    WPRuler1 = new ui::WPRuler(Qt::Horizontal, wpEditor, this);
    WPVertRuler1 = new ui::WPRuler(Qt::Vertical, wpEditor, this);

    BuildMenus();
    BuildToolBars();
    auto* text = new QGridLayout;
    text->setSpacing(0);
    // The horizontal ruler sits in the text's column and the vertical one in its row, so each
    // spans exactly the editor's side; the corner cell stays empty.
    text->addWidget(WPRuler1, 0, 1);
    text->addWidget(WPVertRuler1, 1, 0);
    text->addWidget(wpEditor, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(mnuMain);
    layout->addWidget(tbrMain);
    layout->addWidget(tbrFormat);
    layout->addWidget(panMessage);
    layout->addLayout(text, 1);

    SetPrintLayout(true);
    connect(wpEditor, &QTextEdit::cursorPositionChanged, this, &TfrmEditor::wpEditorParagraphAttrChange);
    connect(wpEditor, &QTextEdit::currentCharFormatChanged, this, &TfrmEditor::wpEditorParagraphAttrChange);
    resize(1000, 760);
}

TfrmEditor::~TfrmEditor()
{
    // Document is a member and dies before the QDialog base deletes the child widgets, so the
    // editor has to let go of it here. The highlighter goes first because it is bound to the
    // document's body.
    highlighter_.reset();
    wpEditor->SetDocument(nullptr);
}

// Makes an action owned by the window. A null handler leaves it unconnected, for callers that wire
// it to the widget or to a lambda themselves; otherwise each trigger goes through Guarded.
QAction* TfrmEditor::NewAction(const char* name, const QString& caption, void (TfrmEditor::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { Guarded(handler); });
    return action;
}

QAction* TfrmEditor::NewToggle(const char* name, const QString& caption, void (TfrmEditor::*handler)())
{
    QAction* action = NewAction(name, caption, handler);
    action->setCheckable(true);
    return action;
}

void TfrmEditor::Guarded(void (TfrmEditor::*action)())
{
    // Qt does not support exceptions that leave a slot, so the handler is called inside Guard
    // rather than straight from the signal.
    dm_.Guard([this, action] { (this->*action)(); });
}

void TfrmEditor::BuildMenus()
{
    mnuMain = new QMenuBar(this);
    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    // Keeps the menu bar inside the dialog on platforms that would move it to the desktop's own
    // bar.
    mnuMain->setNativeMenuBar(false);

    mnuSave = new QAction(QStringLiteral("Save"), this);
    mnuSave->setObjectName(QStringLiteral("mnuSave"));
    mnuSave->setShortcut(QKeySequence::Save);
    // Connected by hand because spbSaveClick returns bool and NewAction takes only handlers that
    // return void. The result is not needed here. Save As and the tool bar's Save do the same.
    connect(mnuSave, &QAction::triggered, this, [this] { dm_.Guard([this] { spbSaveClick(); }); });
    mnuSaveAs = new QAction(QStringLiteral("Save As..."), this);
    mnuSaveAs->setObjectName(QStringLiteral("mnuSaveAs"));
    connect(mnuSaveAs, &QAction::triggered, this, [this] { dm_.Guard([this] { mnuSaveAsClick(); }); });
    mnuSaveExit = NewAction("mnuSaveExit", QStringLiteral("Save && Exit"), &TfrmEditor::SaveAndExitClick);
    mnuPDF = NewAction("mnuPDF", QStringLiteral("Save as PDF..."), &TfrmEditor::mnuPDFClick);
    mnuPageSetup = NewAction("mnuPageSetup", QStringLiteral("Page Setup..."), &TfrmEditor::PageSetupClick);
    mnuPreview = NewAction("mnuPreview", QStringLiteral("Print Preview"), &TfrmEditor::PreviewClick);
    mnuPrinterSetup = NewAction("mnuPrinterSetup", QStringLiteral("Printer Setup..."), &TfrmEditor::PrinterSetupClick);
    mnuExit = NewAction("mnuExit", QStringLiteral("Exit"), &TfrmEditor::ExitClick);
    QMenu* file = mnuMain->addMenu(QStringLiteral("&File"));
    file->addActions({mnuSave, mnuSaveAs, mnuSaveExit, mnuPDF});
    file->addSeparator();
    file->addActions({mnuPageSetup, mnuPreview, mnuPrinterSetup});
    file->addSeparator();
    file->addAction(mnuExit);

    mnuUndo = NewAction("mnuUndo", QStringLiteral("Undo"), nullptr);
    mnuRedo = NewAction("mnuRedo", QStringLiteral("Redo"), nullptr);
    mnuCut = NewAction("mnuCut", QStringLiteral("Cut"), nullptr);
    mnuCopy = NewAction("mnuCopy", QStringLiteral("Copy"), nullptr);
    mnuPaste = NewAction("mnuPaste", QStringLiteral("Paste"), nullptr);
    connect(mnuUndo, &QAction::triggered, wpEditor, &QTextEdit::undo);
    connect(mnuRedo, &QAction::triggered, wpEditor, &QTextEdit::redo);
    connect(mnuCut, &QAction::triggered, wpEditor, &QTextEdit::cut);
    connect(mnuCopy, &QAction::triggered, wpEditor, &QTextEdit::copy);
    connect(mnuPaste, &QAction::triggered, wpEditor, &QTextEdit::paste);
    mnuMain->addMenu(QStringLiteral("&Edit"))->addActions({mnuUndo, mnuRedo, mnuCut, mnuCopy, mnuPaste});

    mnuNormal = NewToggle("mnuNormal", QStringLiteral("Normal"), nullptr);
    mnuPrintLayout = NewToggle("mnuPrintLayout", QStringLiteral("Print Layout"), nullptr);
    // An action group is exclusive by default, so one of the two views is marked at a time. The
    // slots hang on triggered, which only a user's choice emits; SetPrintLayout can therefore call
    // setChecked without calling itself.
    auto* views = new QActionGroup(this);
    views->addAction(mnuNormal);
    views->addAction(mnuPrintLayout);
    mnuPrintLayout->setChecked(true);
    connect(mnuNormal, &QAction::triggered, this, [this] { SetPrintLayout(false); });
    connect(mnuPrintLayout, &QAction::triggered, this, [this] { SetPrintLayout(true); });
    mnuInvisibles = NewToggle("mnuInvisibles", QStringLiteral("Invisible Characters"), nullptr);
    connect(mnuInvisibles, &QAction::toggled, wpEditor, &ui::WPEditor::SetShowInvisibles);
    mnuTableGrid = NewToggle("mnuTableGrid", QStringLiteral("Table Grid"), nullptr);
    // Marked before the signal is connected, so building the menu does not call the editor; the
    // mark has to agree with the state the editor starts in.
    mnuTableGrid->setChecked(true);
    connect(mnuTableGrid, &QAction::toggled, wpEditor, &ui::WPEditor::SetTableGrid);
    mnuFitWidth = NewToggle("mnuFitWidth", QStringLiteral("Fit to Page Width"), nullptr);
    mnuFitHeight = NewToggle("mnuFitHeight", QStringLiteral("Fit to Page Height"), nullptr);
    // These two are not in an action group because both may be off, which means real size.
    // FitClick clears the other one itself.
    for (QAction* item : {mnuFitWidth, mnuFitHeight})
        connect(item, &QAction::triggered, this, [this, item] { FitClick(item); });
    QMenu* view = mnuMain->addMenu(QStringLiteral("&View"));
    view->addActions({mnuNormal, mnuPrintLayout});
    view->addSeparator();
    view->addActions({mnuFitWidth, mnuFitHeight});
    view->addSeparator();
    view->addActions({mnuInvisibles, mnuTableGrid});

    mnuSymbol = NewAction("mnuSymbol", QStringLiteral("Symbol..."), &TfrmEditor::InsertSymbolClick);
    mnuPicture = NewAction("mnuPicture", QStringLiteral("Picture..."), &TfrmEditor::butPictureClick);
    mnuMain->addMenu(QStringLiteral("&Insert"))->addActions({mnuSymbol, mnuPicture});

    mnuParagraph = NewAction("mnuParagraph", QStringLiteral("Paragraph..."), &TfrmEditor::ParagraphClick);
    mnuBullets = NewAction("mnuBullets", QStringLiteral("Bullets and Numbering..."), &TfrmEditor::BulletsClick);
    mnuTabs = NewAction("mnuTabs", QStringLiteral("Tabs..."), &TfrmEditor::TabsClick);
    mnuBorders = NewAction("mnuBorders", QStringLiteral("Borders..."), &TfrmEditor::BordersClick);
    mnuBorders->setVisible(false);
    // The mnemonic is O because File already takes F.
    mnuMain->addMenu(QStringLiteral("F&ormat"))->addActions({mnuParagraph, mnuBullets, mnuBorders, mnuTabs});

    mnuSpellCheck = NewAction("mnuSpellCheck", QStringLiteral("Spell Check"), &TfrmEditor::SpellCheckClick);
    mnuAutoSpell = NewToggle("mnuAutoSpell", QStringLiteral("Automatic Spelling Check"), &TfrmEditor::mnuAutoSpellClick);
    mnuMain->addMenu(QStringLiteral("&Tools"))->addActions({mnuSpellCheck, mnuAutoSpell});
}

void TfrmEditor::BuildToolBars()
{
    tbrMain = new QToolBar(this);
    tbrMain->setObjectName(QStringLiteral("tbrMain"));
    tbrMain->setToolButtonStyle(Qt::ToolButtonTextOnly);
    spbSave = NewAction("spbSave", QStringLiteral("Save"), nullptr);
    connect(spbSave, &QAction::triggered, this, [this] { dm_.Guard([this] { spbSaveClick(); }); });
    spbPrint = NewAction("spbPrint", QStringLiteral("Print"), &TfrmEditor::spbPrintClick);
    spbPrnSetup = NewAction("spbPrnSetup", QStringLiteral("Printer Setup"), &TfrmEditor::PrinterSetupClick);
    tbtPageLayout = NewAction("tbtPageLayout", QStringLiteral("Page Setup"), &TfrmEditor::PageSetupClick);
    tbtPreview = NewAction("tbtPreview", QStringLiteral("Preview"), &TfrmEditor::PreviewClick);
    butPicture = NewAction("butPicture", QStringLiteral("Picture"), &TfrmEditor::butPictureClick);
    tbrMain->addActions({spbSave, spbPrint, spbPrnSetup, tbtPageLayout, tbtPreview, butPicture});

    tbrFormat = new QToolBar(this);
    tbrFormat->setObjectName(QStringLiteral("tbrFormat"));
    tbrFormat->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // All three share one handler that reads every button. A checkable action changes its state
    // before it emits triggered, so the handler sees the new state.
    butBold = NewToggle("butBold", QStringLiteral("B"), &TfrmEditor::SetCharacter);
    butItalics = NewToggle("butItalics", QStringLiteral("I"), &TfrmEditor::SetCharacter);
    butUnderline = NewToggle("butUnderline", QStringLiteral("U"), &TfrmEditor::SetCharacter);
    QFont bold = butBold->font();
    bold.setBold(true);
    butBold->setFont(bold);
    QFont italic = butItalics->font();
    italic.setItalic(true);
    butItalics->setFont(italic);
    QFont underline = butUnderline->font();
    underline.setUnderline(true);
    butUnderline->setFont(underline);
    butBold->setToolTip(QStringLiteral("Bold"));
    butItalics->setToolTip(QStringLiteral("Italic"));
    butUnderline->setToolTip(QStringLiteral("Underline"));

    // Action is a reference to the window's own member pointer, so the assignment in the loop sets
    // butAlignLeft and its fellows even though the table is const.
    struct TAlign {
        QAction*& Action;
        const char* Name;
        const char* Caption;
        Qt::Alignment Value;
    };
    const TAlign aligns[] = {{butAlignLeft, "butAlignLeft", "Left", Qt::AlignLeft},
                             {butAlignCenter, "butAlignCenter", "Centre", Qt::AlignHCenter},
                             {butAlignJustify, "butAlignJustify", "Justify", Qt::AlignJustify},
                             {butAlignRight, "butAlignRight", "Right", Qt::AlignRight}};
    auto* alignGroup = new QActionGroup(this);
    for (const TAlign& a : aligns) {
        a.Action = NewToggle(a.Name, QString::fromLatin1(a.Caption), nullptr);
        alignGroup->addAction(a.Action);
        // The alignment is captured by value because the table is gone once this function returns.
        connect(a.Action, &QAction::triggered, this, [this, value = a.Value] { SetAlignment(value); });
    }
    wpBullets = NewToggle("wpBullets", QStringLiteral("Bullets"), nullptr);
    // The click has already flipped the button, whatever the editor then makes of the paragraph.
    // Reading the state back puts both list buttons right, as bullets and numbering can replace
    // each other.
    connect(wpBullets, &QAction::triggered, this, [this] {
        wpEditor->ToggleBullets();
        wpEditorParagraphAttrChange();
    });
    butNumber = NewToggle("butNumber", QStringLiteral("Numbering"), nullptr);
    connect(butNumber, &QAction::triggered, this, [this] {
        wpEditor->ToggleNumbering();
        wpEditorParagraphAttrChange();
    });
    butFill = NewAction("butFill", QStringLiteral("Fill"), &TfrmEditor::butFillClick);
    butFill->setToolTip(QStringLiteral("Paragraph Background by Dialog"));
    butBorCol = NewAction("butBorCol", QStringLiteral("Border Color"), &TfrmEditor::butBorColClick);
    butBorCol->setToolTip(QStringLiteral("Border Color"));
    butBorCol->setVisible(false);
    tbrFormat->addActions({butBold, butItalics, butUnderline});
    tbrFormat->addSeparator();
    tbrFormat->addActions({butAlignLeft, butAlignCenter, butAlignJustify, butAlignRight});
    tbrFormat->addSeparator();
    tbrFormat->addActions({wpBullets, butNumber, butFill, butBorCol});
}

// ---- the text ----------------------------------------------------------------------------------------

void TfrmEditor::LoadText(const std::string& text)
{
    // Replaces the whole text. The document is emptied first, then handed to the editor again
    // after loading, and the view mode chosen in the menu is applied anew. Undo is cleared last so
    // that the user cannot step back into the previous document. Call it before the window is
    // shown, since FormShow merges the fields into whatever is loaded.
    Document.Clear();
    ui::LoadDocument(Document, text);
    wpEditor->SetDocument(&Document);
    SetPrintLayout(mnuPrintLayout->isChecked());
    wpEditor->ClearUndo();
}

std::string TfrmEditor::Text() const
{
    return ui::WriteRtf(Document);
}

int TfrmEditor::ShowModal()
{
    return services_.Modal().Run(*this);
}

void TfrmEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Running FormShow for those would clear Saved and move the caret to the start in
    // the middle of editing.
    if (!event->spontaneous())
        FormShow();
}

void TfrmEditor::FormShow()
{
    setWindowTitle(QStringLiteral("Tessaline Document Editor"));
    // Callers set MustSaveAs before showing the window, so the PDF item is decided afresh for each
    // run. The two flags below are reset because the same window is used again and would otherwise
    // carry over the last run's outcome.
    EnablePdf();
    Saved = false;
    closing_ = false;
    // The business fields as they are now; filling them is no change of the user's.
    MergeBusinessFields(Document, dm_);
    // Undo must not take the merged business fields out again.
    wpEditor->ClearUndo();
    wpEditor->setFocus();
    QTextCursor start = wpEditor->textCursor();
    start.movePosition(QTextCursor::Start);
    wpEditor->setTextCursor(start);
    // The text is new since the last run, so the marks are made again if automatic checking was
    // left on.
    if (mnuAutoSpell->isChecked())
        mnuAutoSpellClick();
    wpEditorParagraphAttrChange();
}

// ---- storing ----------------------------------------------------------------------------------------

bool TfrmEditor::spbSaveClick()
{
    // A text that is not yet a company document has no name of its own to be stored under, so the
    // name is asked for first. Otherwise it is stored under DocName without a question for the
    // name.
    if (MustSaveAs)
        return mnuSaveAsClick();
    const bool stored = SaveEditorDocument(dm_, DocName, DocNum, Text(), false, OnDocumentSaved);
    Saved = stored;
    if (stored)
        wpEditor->ClearUndo();
    return stored;
}

bool TfrmEditor::mnuSaveAsClick()
{
    // No name is proposed for a text that is not yet a company document; an existing one offers
    // its present name. An empty answer stores nothing and leaves DocName alone.
    const std::string name = dm_.AskFormName(MustSaveAs ? std::string() : DocName);
    if (name.empty())
        return false;
    const std::string prefix = DocumentCodePrefix(DocNum);
    DocName = name;
    // One blank between: a prefix that ends in one ("AF: ") takes none more.
    if (DocName.substr(0, 4) != prefix)
        DocName = prefix + (prefix.empty() || prefix.back() != ' ' ? " " : "") + DocName;
    // The name stored is trimmed; callers find the document by this name.
    const auto first = DocName.find_first_not_of(' ');
    // Trimming also removes the blank that an empty prefix puts in front: "Lease" becomes " Lease"
    // above and "Lease" again here. With the prefix "AF: " the result is "AF: Lease", and a name
    // that already starts with those four characters gets no second prefix. A name of blanks alone
    // ends up empty.
    DocName = first == std::string::npos ? std::string() : DocName.substr(first);
    while (!DocName.empty() && DocName.back() == ' ')
        DocName.pop_back();
    const bool stored = SaveEditorDocument(dm_, DocName, DocNum, Text(), true, OnDocumentSaved);
    Saved = stored;
    if (stored) {
        // From now on Save stores straight under DocName. This has to come before EnablePdf, which
        // reads the flag.
        MustSaveAs = false;
        wpEditor->ClearUndo();
        EnablePdf();
    }
    return stored;
}

void TfrmEditor::EnablePdf()
{
    // A company document is the business's own: it may always be had as
    // PDF; a template's copy only as its template allows.
    mnuPDF->setEnabled(context_.EditorSavePDF || !MustSaveAs);
}

void TfrmEditor::SaveAndExitClick()
{
    // If the store is refused or cancelled the window stays open. With closing_ set, done() leads
    // to no further question. The dialog result is Rejected even after a store, so callers must go
    // by Saved.
    if (spbSaveClick()) {
        closing_ = true;
        done(QDialog::Rejected);
    }
}

void TfrmEditor::ExitClick()
{
    close();
}

bool TfrmEditor::FormCloseQuery()
{
    // An unmodified text closes without a question. Of the three answers, Yes closes only if the
    // store succeeds, No drops the changes, and anything else keeps the window open.
    if (!wpEditor->IsModified())
        return true;
    switch (dm_.AskYesNoCancel(QStringLiteral("Do you want to save the changes?"))) {
    case ui::mrYes: {
        // Only a store made now lets the window go: an earlier one saved another text.
        bool stored = false;
        // If Guard deals with an error from the save, stored is still false and the window stays
        // open with the text in it.
        dm_.Guard([&] { stored = spbSaveClick(); });
        return stored;
    }
    case ui::mrNo:
        return true;
    default:
        return false;
    }
}

void TfrmEditor::closeEvent(QCloseEvent* event)
{
    // QDialog::closeEvent calls reject() on a visible dialog. Setting closing_ before passing the
    // event on lets that inner call through without asking again.
    if (!closing_ && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    closing_ = true;
    QDialog::closeEvent(event);
}

void TfrmEditor::reject()
{
    // Escape arrives here directly, without a close event, so the question has to be asked here
    // too.
    if (!closing_ && !FormCloseQuery())
        return;
    closing_ = true;
    QDialog::reject();
}

// ---- output ---------------------------------------------------------------------------------------------

void TfrmEditor::mnuPDFClick()
{
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Save Form as PDF");
    request.Filter = QStringLiteral("PDF files (*.pdf)|*.pdf");
    request.DefaultExt = QStringLiteral("pdf");
    request.InitialDir = context_.DocumentsFolder;
    // A colon is not allowed in a Windows file name, and the prefixes contain one: "AF: Lease" is
    // proposed as "AF Lease". Only the proposal changes; DocName keeps its colon.
    request.FileName = ui::ToQString(DocName).remove(QLatin1Char(':'));
    request.OverwritePrompt = true;
    const std::optional<QString> path = services_.FileDialogs().SaveFile(request);
    if (!path)
        return;
    // Pages are drawn from the document itself: the field markers are the
    // editor's, on screen only, and never reach the file.
    ui::ExportPdf(Document, *path, ui::ToQString(DocName));
}

void TfrmEditor::spbPrintClick()
{
    // The printer is handed over through SetPrinter after this window is made; until then Print
    // does nothing.
    if (!printer_)
        return;
    // As for PDF, the markers never reach the paper.
    if (!printer_->ReadyToPrint(Document, ui::ToQString(DocName)))
        return;
    // Taken from the document for each print, so the orientation an earlier job used does not
    // matter.
    printer_->SetOrientation(Document.Page().Landscape);
    printer_->Print(Document, ui::ToQString(DocName));
}

void TfrmEditor::PreviewClick()
{
    // The preview gets the text as it stands, unsaved changes included.
    dm_.PreviewDocument(Text(), false);
}

void TfrmEditor::PrinterSetupClick()
{
    if (printer_)
        services_.PrintDialogs().PrinterSetup(printer_->Printer());
}

void TfrmEditor::PageSetupClick()
{
    ui::PageSettings& page = Document.Page();
    // The document measures in twips, 1440 to the inch, and the dialog in millimetres, 25.4 to the
    // inch. A width of 210 mm is 210 * 56.693 = 11905.5 twips and is rounded to 11906 on the way
    // back.
    constexpr double twipsPerMm = 1440.0 / 25.4;
    ui::TPageSetup setup;
    setup.Layout = QPageLayout(QPageSize(QSizeF(page.PaperWidth / twipsPerMm, page.PaperHeight / twipsPerMm),
                                         QPageSize::Millimeter),
                               page.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                               QMarginsF(page.MarginLeft / twipsPerMm, page.MarginTop / twipsPerMm,
                                         page.MarginRight / twipsPerMm, page.MarginBottom / twipsPerMm),
                               QPageLayout::Millimeter);
    // QPageLayout wants the upright paper size plus an orientation, while a landscape page here
    // holds its sides already turned. A page of 16838 by 11906 twips is therefore passed as 210 by
    // 297 mm, landscape.
    if (page.Landscape)
        setup.Layout.setPageSize(QPageSize(QSizeF(page.PaperHeight / twipsPerMm, page.PaperWidth / twipsPerMm),
                                           QPageSize::Millimeter));
    setup.HeaderMargin = page.HeaderDistance / twipsPerMm;
    setup.FooterMargin = page.FooterDistance / twipsPerMm;
    // Stands in when no printer has been set, so the page can be set up without one.
    QPrinter fallback;
    QPrinter& printer = printer_ ? printer_->Printer() : fallback;
    if (!services_.PrintDialogs().PageSetup(printer, setup))
        return;
    const QSizeF paper = setup.Layout.pageSize().size(QPageSize::Millimeter);
    const QMarginsF margins = setup.Layout.margins(QPageLayout::Millimeter);
    const auto twips = [](double mm) { return int(std::lround(mm * twipsPerMm)); };
    // The layout's page size is upright whatever the orientation, so the page is first written as
    // portrait and only then turned through SetLandscape. Setting the flag alone would leave width
    // and height the wrong way round.
    page.PaperWidth = twips(paper.width());
    page.PaperHeight = twips(paper.height());
    page.Landscape = false;
    if (setup.Layout.orientation() == QPageLayout::Landscape)
        page.SetLandscape(true);
    page.MarginLeft = twips(margins.left());
    page.MarginRight = twips(margins.right());
    page.MarginTop = twips(margins.top());
    page.MarginBottom = twips(margins.bottom());
    // The test is whether the dialog returned a distance at all; a distance of zero is still taken
    // over.
    if (setup.HeaderMargin)
        page.HeaderDistance = twips(*setup.HeaderMargin);
    if (setup.FooterMargin)
        page.FooterDistance = twips(*setup.FooterMargin);
    page.Normalise();
    Document.Invalidate();
    // The lines break for the new page width.
    wpEditor->SetDocument(&Document);
    SetPrintLayout(mnuPrintLayout->isChecked());
}

// ---- view -------------------------------------------------------------------------------------------------

void TfrmEditor::SetPrintLayout(bool on)
{
    // Both marks are set here because the constructor, LoadText and PageSetupClick call this too,
    // without a click in the menu.
    mnuPrintLayout->setChecked(on);
    mnuNormal->setChecked(!on);
    wpEditor->SetPageMode(on);
    // The normal view breaks lines at the window's edge.
    if (!on)
        wpEditor->setLineWrapMode(QTextEdit::WidgetWidth);
}

void TfrmEditor::FitClick(QAction* item)
{
    // The clicked item already has its new state. Choosing the marked one again unmarks it, which
    // leaves both off and returns the zoom to 1. Clearing the other does not emit triggered, so
    // its handler does not run.
    QAction* other = item == mnuFitWidth ? mnuFitHeight : mnuFitWidth;
    other->setChecked(false);
    if (item->isChecked())
        wpEditor->SetZoomFit(item == mnuFitWidth ? ui::WPEditor::ZoomFit::Width : ui::WPEditor::ZoomFit::Page);
    else
        wpEditor->SetZoom(1);
}

// ---- insert and format ----------------------------------------------------------------------------

void TfrmEditor::InsertSymbolClick()
{
    // Accepting without a chosen symbol inserts nothing. The insertion replaces the selection, if
    // there is one.
    TSymbolDialog dialog(this);
    if (services_.Modal().Run(dialog) != QDialog::Accepted || dialog.Symbol().isNull())
        return;
    wpEditor->textCursor().insertText(QString(dialog.Symbol()));
}

void TfrmEditor::butPictureClick()
{
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Insert Picture");
    // The patterns are given in both cases for file systems that tell them apart.
    request.Filter = QStringLiteral("Graphic files (*.bmp, *.wmf, *.jpg)|*.BMP;*.WMF;*.JPG;*.bmp;*.wmf;*.jpg;*.png;*.PNG");
    const std::optional<QString> path = services_.FileDialogs().OpenFile(request);
    if (!path)
        return;
    if (!wpEditor->InsertPicture(*path))
        dm_.ShowError(QStringLiteral("The picture \"%1\" cannot be read.").arg(*path));
}

void TfrmEditor::ParagraphClick()
{
    TParagraphDialog dialog(wpEditor->textCursor().blockFormat(), this);
    if (services_.Modal().Run(dialog) != QDialog::Accepted)
        return;
    // Merging changes only the properties the dialog's format carries, in every selected
    // paragraph; the others keep their own values.
    wpEditor->textCursor().mergeBlockFormat(dialog.Format());
    wpEditorParagraphAttrChange();
}

void TfrmEditor::BulletsClick()
{
    QTextCursor cursor = wpEditor->textCursor();
    const QTextList* list = cursor.currentList();
    // Style 0 means "no list" both going in and coming out; Qt's real list styles are negative
    // numbers, so it cannot be mistaken for one.
    TBulletsDialog dialog(list ? list->format().style() : QTextListFormat::Style(0), this);
    if (services_.Modal().Run(dialog) != QDialog::Accepted)
        return;
    const QTextListFormat::Style style = dialog.Style();
    // One edit block makes the whole change a single undo step.
    cursor.beginEditBlock();
    if (style == QTextListFormat::Style(0)) {
        const int end = cursor.selectionEnd();
        // Goes through each paragraph the selection touches. With paragraphs starting at 0, 10 and
        // 25, a selection from 4 to 24 covers the first two, and one from 4 to 25 covers all
        // three. With no selection, only the caret's paragraph is handled.
        for (QTextBlock b = Document.Body()->findBlock(cursor.selectionStart()); b.isValid() && b.position() <= end;
             b = b.next())
            if (QTextList* l = b.textList()) {
                // QTextList::remove adds the list's indent to the paragraph's own, so the indent
                // is set back to 0. The format must be read after the removal; one read earlier
                // would still tie the paragraph to the list.
                l->remove(b);
                QTextBlockFormat f = b.blockFormat();
                f.setIndent(0);
                QTextCursor(b).setBlockFormat(f);
            }
    } else if (cursor.currentList()) {
        // The format belongs to the list, so every item in it changes, including those outside the
        // selection.
        QTextListFormat f = cursor.currentList()->format();
        f.setStyle(style);
        cursor.currentList()->setFormat(f);
    } else {
        QTextListFormat f;
        f.setStyle(style);
        f.setIndent(1);
        cursor.createList(f);
    }
    cursor.endEditBlock();
    wpEditorParagraphAttrChange();
}

void TfrmEditor::TabsClick()
{
    TTabsDialog dialog(wpEditor->textCursor().blockFormat().tabPositions(), this);
    if (services_.Modal().Run(dialog) != QDialog::Accepted)
        return;
    // The format holds nothing but the tab positions, so merging it leaves alignment, indents and
    // spacing alone.
    QTextBlockFormat f;
    f.setTabPositions(dialog.Tabs());
    wpEditor->textCursor().mergeBlockFormat(f);
}

void TfrmEditor::BordersClick()
{
    QTextCursor cursor = wpEditor->textCursor();
    QTextBlockFormat format = cursor.blockFormat();
    TBordersDialog dialog(format, this);
    if (services_.Modal().Run(dialog) != QDialog::Accepted)
        return;
    // The dialog works on a copy, so cancelling changes nothing. The format is set rather than
    // merged because a merge cannot take a property away.
    dialog.Apply(format);
    cursor.setBlockFormat(format);
    wpEditor->viewport()->update();
}

void TfrmEditor::butFillClick()
{
    // Starts from the paragraph's present background, or white where it has none.
    QColorDialog dialog(wpEditor->ParagraphBackground().isValid() ? wpEditor->ParagraphBackground() : QColor(Qt::white),
                        this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (services_.Modal().Run(dialog) == QDialog::Accepted)
        wpEditor->SetParagraphBackground(dialog.currentColor());
}

void TfrmEditor::butBorColClick()
{
    QColorDialog dialog(Qt::black, this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (services_.Modal().Run(dialog) == QDialog::Accepted)
        wpEditor->SetParagraphBorderColor(dialog.currentColor());
}

void TfrmEditor::SetAlignment(Qt::Alignment alignment)
{
    wpEditor->setAlignment(alignment);
    wpEditorParagraphAttrChange();
}

void TfrmEditor::SetCharacter()
{
    QTextCharFormat f;
    // Each click writes all three properties, not just the one clicked. The buttons must therefore
    // match the caret beforehand, which wpEditorParagraphAttrChange sees to.
    f.setFontWeight(butBold->isChecked() ? QFont::Bold : QFont::Normal);
    f.setFontItalic(butItalics->isChecked());
    f.setFontUnderline(butUnderline->isChecked());
    wpEditor->mergeCurrentCharFormat(f);
}

void TfrmEditor::wpEditorParagraphAttrChange()
{
    // Runs on each caret move and after the formatting commands. It only calls setChecked, which
    // does not emit triggered, so bringing the buttons into step never changes the text.
    const QTextCursor cursor = wpEditor->textCursor();
    const Qt::Alignment align = cursor.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    // The mask drops any vertical part; an alignment with nothing left over counts as left.
    butAlignLeft->setChecked(align == Qt::AlignLeft || align == Qt::AlignLeading || align == 0);
    butAlignCenter->setChecked(align == Qt::AlignHCenter);
    butAlignJustify->setChecked(align == Qt::AlignJustify);
    butAlignRight->setChecked(align == Qt::AlignRight || align == Qt::AlignTrailing);
    wpBullets->setChecked(wpEditor->InBullets());
    butNumber->setChecked(wpEditor->InNumbering());
    const QTextCharFormat f = wpEditor->currentCharFormat();
    // Weights above Bold also show the button pressed; lighter ones such as DemiBold do not.
    butBold->setChecked(f.fontWeight() >= QFont::Bold);
    butItalics->setChecked(f.fontItalic());
    butUnderline->setChecked(f.fontUnderline());
}

// ---- spelling ---------------------------------------------------------------------------------------------

ui::TSpellChecker* TfrmEditor::Speller()
{
    // The checker is kept once it has opened. If opening fails the pointer stays null, so the next
    // call tries again and shows the error again.
    if (!speller_) {
        try {
            speller_ = std::make_unique<ui::TSpellChecker>(context_.DataFile(QStringLiteral("USERDCT.TXT")));
        } catch (const ui::ESpellError& e) {
            dm_.ShowException(e);
            return nullptr;
        }
    }
    return speller_.get();
}

void TfrmEditor::SpellCheckClick()
{
    // The same InMergeField test goes to this check and to the highlighter, so both treat merge
    // fields alike.
    if (ui::TSpellChecker* speller = Speller())
        ui::RunSpellCheck(services_, *speller, *Document.Body(), wpEditor, &ui::InMergeField);
}

void TfrmEditor::mnuAutoSpellClick()
{
    // Called by the menu item and by FormShow, and goes by the item's mark. Destroying the
    // highlighter turns the marking off; the checker stays open for the next use.
    if (!mnuAutoSpell->isChecked()) {
        highlighter_.reset();
        return;
    }
    ui::TSpellChecker* speller = Speller();
    if (!speller) {
        // Without a checker nothing would be marked, so the item must not stay ticked. Clearing it
        // does not call this handler again, as that is connected to triggered.
        mnuAutoSpell->setChecked(false);
        return;
    }
    // The highlighter keeps using the checker, so speller_ must live at least as long; it is
    // declared first and is therefore destroyed later.
    if (!highlighter_)
        highlighter_ = std::make_unique<ui::TSpellHighlighter>(Document.Body(), *speller, &ui::InMergeField);
    // Marked at once, not at the next turn of the event loop.
    highlighter_->rehighlight();
}
