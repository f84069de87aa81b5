// The document editor, made at start-up and kept for the program's life:
// the main window's Edit button and the wizards fill its fields, its message
// line and its text, show it modally and read Saved and DocName afterwards.
// It stores the text as a company document of the current business (Save,
// Save As with the name's prefix, the overwrite question), prints it, writes
// it as PDF, checks its spelling and formats it.
#pragma once

#include "CompanyDocuments.h"
#include "WPDocument.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenuBar;
class QToolBar;
class QToolButton;
class TAppContext;
class TDMGeneral;
class TDocumentPrinter;

namespace ui {
class TSpellChecker;
class TSpellHighlighter;
class TUiServices;
class WPEditor;
class WPRuler;
}

class TfrmEditor final : public QDialog {
    Q_OBJECT
public:
    TfrmEditor(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);
    ~TfrmEditor() override;

    // The printer of the program's print jobs (made after this window).
    void SetPrinter(TDocumentPrinter* printer) { printer_ = printer; }
    // Hears of every document stored, for the main window's tree.
    TDocumentSavedHandler OnDocumentSaved;

    // ---- set by the callers before the window shows --------------------------------------
    // The text is not yet a company document: Save behaves as Save As.
    bool MustSaveAs = false;
    std::string DocName;
    std::int32_t DocNum = 0;
    std::int32_t SubCatID = 0;
    std::int32_t SubCatID2 = 0;
    // Cleared when the window shows, set by every successful store.
    bool Saved = false;

    // Empties the editor and loads the stored text (RTF or plain text).
    void LoadText(const std::string& text);
    // The text as it is stored (RTF).
    std::string Text() const;
    // Shows the window modally; its result.
    int ShowModal();

    // ---- handlers --------------------------------------------------------------------------------
    void FormShow();
    // Save; true when this call stored the document.
    bool spbSaveClick();
    bool mnuSaveAsClick();
    void SaveAndExitClick();
    void mnuPDFClick();
    // "Save as PDF..." for a company document, or a template that allows it.
    void EnablePdf();
    void spbPrintClick();
    void PageSetupClick();
    void PreviewClick();
    void PrinterSetupClick();
    void ExitClick();
    void SetPrintLayout(bool on);
    // Fit to Page Width / Height: on, the zoom follows the view; off, the real size.
    void FitClick(QAction* item);
    void InsertSymbolClick();
    void butPictureClick();
    void ParagraphClick();
    void BulletsClick();
    void TabsClick();
    void BordersClick();
    void butFillClick();
    void butBorColClick();
    void SpellCheckClick();
    void mnuAutoSpellClick();
    // Asks about unsaved changes; true when the window may close.
    bool FormCloseQuery();
    // Puts the tool buttons in step with the paragraph and characters at the caret.
    void wpEditorParagraphAttrChange();

    // ---- components ----------------------------------------------------------------------------
    // The document edited.
    ui::WPDocument Document;
    ui::WPEditor* wpEditor;
    ui::WPRuler* WPRuler1;
    ui::WPRuler* WPVertRuler1;
    QLabel* panMessage;
    QMenuBar* mnuMain;
    QToolBar* tbrMain;
    QToolBar* tbrFormat;
    QAction* mnuSave;
    QAction* mnuSaveAs;
    QAction* mnuSaveExit;
    QAction* mnuPDF;
    QAction* mnuPageSetup;
    QAction* mnuPreview;
    QAction* mnuPrinterSetup;
    QAction* mnuExit;
    QAction* mnuUndo;
    QAction* mnuRedo;
    QAction* mnuCut;
    QAction* mnuCopy;
    QAction* mnuPaste;
    QAction* mnuNormal;
    QAction* mnuPrintLayout;
    QAction* mnuInvisibles;
    QAction* mnuTableGrid;
    QAction* mnuFitWidth;
    QAction* mnuFitHeight;
    QAction* mnuSymbol;
    QAction* mnuPicture;
    QAction* mnuParagraph;
    QAction* mnuBullets;
    QAction* mnuTabs;
    // Hidden: no user reaches it from the menu.
    QAction* mnuBorders;
    QAction* mnuSpellCheck;
    QAction* mnuAutoSpell;
    QAction* spbSave;
    QAction* spbPrnSetup;
    QAction* spbPrint;
    QAction* tbtPageLayout;
    QAction* tbtPreview;
    QAction* butPicture;
    QAction* butAlignLeft;
    QAction* butAlignCenter;
    QAction* butAlignJustify;
    QAction* butAlignRight;
    QAction* wpBullets;
    QAction* butNumber;
    QAction* butBold;
    QAction* butItalics;
    QAction* butUnderline;
    QAction* butFill;
    QAction* butBorCol;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public:
    void reject() override;

private:
    void BuildMenus();
    void BuildToolBars();
    QAction* NewAction(const char* name, const QString& caption, void (TfrmEditor::*handler)());
    QAction* NewToggle(const char* name, const QString& caption, void (TfrmEditor::*handler)());
    void SetAlignment(Qt::Alignment alignment);
    void SetCharacter();
    // The user's spelling checker, opened on first use; null (after an
    // error shown) when no dictionary is there.
    ui::TSpellChecker* Speller();
    // Runs `action` through the data module's error handler.
    void Guarded(void (TfrmEditor::*action)());

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    TDocumentPrinter* printer_ = nullptr;
    std::unique_ptr<ui::TSpellChecker> speller_;
    std::unique_ptr<ui::TSpellHighlighter> highlighter_;
    // The close question was answered for the close under way.
    bool closing_ = false;
    bool syncing_ = false;
};
