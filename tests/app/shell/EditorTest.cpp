// The document editor in the started program: Save and Save As with the
// names' prefixes and the overwrite question, the close question, the tool
// buttons following the caret, spelling, print and PDF, and a screenshot.
#include "ShellTestSupport.h"

#include "DM1.h"
#include "RtfReader.h"
#include "SpellCheckDialog.h"
#include "SpellChecker.h"
#include "UiText.h"
#include "WPEditor.h"
#include "WPRuler.h"
#include "EditorDialogs.h"
#include "UiTestSupport.h"
#include "frmSimpleEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTableWidget>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextList>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The four paragraphs differ in alignment and style, and the tool button test addresses them as
// blocks 0 to 3, so a paragraph added or moved here shifts its table. Each merge field's result is
// just the field's own name, so a business name or number in the output must come from merging.
const std::string Formatted =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue128;}\\f0\\fs22"
    "\\pard\\qc\\b\\fs32 Letter of Offer\\b0\\fs22\\par"
    "\\pard\\ql Dear Jane, on behalf of {\\field{\\*\\fldinst MERGEFIELD BUSINESSNAME}{\\fldrslt BUSINESSNAME}} "
    "(\\i {\\field{\\*\\fldinst MERGEFIELD ABN}{\\fldrslt ABN}}\\i0 ) we offer you the position.\\par"
    "\\pard\\qr\\cf1 Signed for the employer\\cf0\\par"
    "\\pard\\qj\\ul Your duties:\\ulnone\\par}";

// The tests follow one pattern: fill the editor, queue a handler with Fakes.Modal.Expect, then
// call ShowModal. The handler runs while the editor is open and has to close it; what remains in
// the editor and the database is checked after ShowModal returns.
class EditorTest : public TProgramFixture {
protected:
    void SetUp() override
    {
        FirstRun();
        // The pointers below are taken from App only once the start has succeeded. A fatal failure
        // here ends SetUp, and gtest then skips the test body, so the tests can use Editor without
        // a null check.
        ASSERT_TRUE(Start());
        DM = App->DMGeneral();
        Editor = App->frmEditor();
        ASSERT_NE(Editor, nullptr);
    }

    std::string Abn() { return App->Context().BusinessABN; }

    // The editor filled as the main window's Edit fills it.
    void Fill(bool mustSaveAs, const std::string& name, int number, const std::string& text, bool savePdf = true)
    {
        // One editor object serves all calls within a test, so every value is set anew each time.
        // A Save As, for example, leaves MustSaveAs false and DocName changed for the next pass of
        // a loop.
        Editor->MustSaveAs = mustSaveAs;
        Editor->DocName = name;
        Editor->DocNum = number;
        // This permission lives in the program's context and not in the editor; with false the PDF
        // item is disabled when the editor is shown.
        App->Context().EditorSavePDF = savePdf;
        Editor->panMessage->setText(QStringLiteral(" Editing ") + ui::ToQString(name));
        Editor->LoadText(text);
    }

    void AddCompanyDocument(const std::string& name, int number, const std::string& text)
    {
        // The row is written straight to the database, past the editor's own save. Bound
        // parameters let RTF with backslashes and names with quotes go in without escaping.
        TDatabaseProbe(DatabaseFile())
            .Exec("INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, "
                  ":Number, :Name, :Text)",
                  {TSqlParam::Text("ABN", Abn()), TSqlParam::Integer("Number", number), TSqlParam::Text("Name", name),
                   TSqlParam::Memo("Text", text)});
    }

    // "number|plain text" of the current business's document, or "" when there is none.
    std::string Stored(const std::string& name)
    {
        // The business number is part of the condition because a document name identifies a
        // document only within one business.
        const std::vector<std::string> rows = TDatabaseProbe(DatabaseFile())
            .Rows("SELECT UserDocsNumber, UserDocsText FROM UserDocs WHERE UserDocsABN=:ABN AND UserDocsName=:Name",
                  {TSqlParam::Text("ABN", Abn()), TSqlParam::Text("Name", name)});
        if (rows.empty())
            return {};
        // This is EXPECT and not ASSERT, since gtest's fatal assertions need a function that
        // returns void.
        EXPECT_EQ(rows.size(), 1u);
        // The first bar ends the number, which cannot contain one itself, so bars in the
        // document's text do no harm.
        const auto bar = rows[0].find('|');
        ui::WPDocument doc;
        ui::LoadDocument(doc, rows[0].substr(bar + 1));
        // Comparing plain text keeps the tests independent of how the RTF is written. A row of 121
        // and the RTF of "First text" gives "121|First text"; a document with no text would give
        // "121|", which differs from the "" for a missing one.
        return rows[0].substr(0, bar) + "|" + ui::ToAnsiOrRaise(doc.PlainText().trimmed());
    }

    void Type(const QString& text)
    {
        // At the end of the first paragraph, as typed there.
        QTextCursor c(Editor->Document.Body()->firstBlock());
        // A cursor made from a block stands at the block's start, so it has to be moved or the
        // text would land in front. The insertion goes through the document and counts as a
        // change, which the close question depends on.
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertText(text);
    }

    // Both pointers are null until SetUp has started the program, and the fixture never deletes
    // them.
    TDMGeneral* DM = nullptr;
    TfrmEditor* Editor = nullptr;
};

TEST_F(EditorTest, SaveAsOfATemplateStoresTheNameWithItsPrefix)
{
    struct TCase {
        int Number;
        const char* Typed;
        std::string Stored;
    };
    // The document number selects the prefix: 121 and 122 give "LOO: ", 111 gives "AF: " and 324
    // gives none. A prefix already typed is not doubled, and apostrophes are stored as backquotes.
    // The six resulting names differ, so no pass meets the overwrite question.
    const std::vector<TCase> cases{
        {121, "Jane Citizen", "LOO: Jane Citizen"},
        {121, "LOO: Typed with prefix", "LOO: Typed with prefix"},
        // A prefix that ends in a blank takes no second one.
        {111, "Caf\xe9 application form", "AF: Caf\xe9 application form"},
        {111, "AF: Typed with prefix", "AF: Typed with prefix"},
        {324, "No prefix here", "No prefix here"},
        {122, "O'Brien's offer", "LOO: O`Brien`s offer"},
    };
    for (const TCase& c : cases) {
        Fill(true, "Template", c.Number, RtfText("Template text"));
        // The typed names are Latin-1 bytes, where \xe9 is an accented e. The answer must be
        // queued before ShowModal because the save inside the handler asks for the name.
        Fakes.Input.Answer(QString::fromLatin1(c.Typed));
        Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
            EXPECT_EQ(editor.windowTitle(), "Tessaline Document Editor");
            // From the second pass on, this also shows that the Saved flag left true by the pass
            // before has been cleared.
            EXPECT_FALSE(editor.Saved);
            Type(QStringLiteral(" changed"));
            EXPECT_TRUE(editor.spbSaveClick());
            editor.close();
        });
        Editor->ShowModal();
        EXPECT_FALSE(Editor->isVisible()) << c.Typed;
        EXPECT_TRUE(Editor->Saved) << c.Typed;
        EXPECT_FALSE(Editor->MustSaveAs) << c.Typed;
        EXPECT_EQ(Editor->DocName, c.Stored);
        // The stored row carries the template's number along with the text as changed in the
        // editor, not as it was loaded.
        EXPECT_EQ(Stored(c.Stored), std::to_string(c.Number) + "|Template text changed") << c.Typed;
        // A Save As from a template proposes no name.
        EXPECT_EQ(Fakes.Input.Asked.back().Text, "");
    }
    // No message in any pass means that neither the saves nor the closes after them asked
    // anything.
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(EditorTest, SavingACompanyDocumentAgainAsksBeforeReplacingIt)
{
    // The document is stored first and then loaded under the same name, so the save finds the
    // editor's own document as the one to replace.
    AddCompanyDocument("LOO: Jane", 121, RtfText("First text"));
    Fill(false, "LOO: Jane", 121, RtfText("First text"));
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        Type(QStringLiteral(" and more"));
        // A stray Enter on the question, on the program's own box, replaces nothing.
        AnswerOnScreenByKeys(Services, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
        EXPECT_FALSE(editor.spbSaveClick());
        // The default button is No, which is why a bare Enter declines.
        EXPECT_EQ(Fakes.Messages.Shown.back().DefaultResult, ui::mrNo);
        EXPECT_FALSE(editor.Saved);
        // The database is read while the editor is still open, to show that the declined save
        // wrote nothing.
        EXPECT_EQ(Stored("LOO: Jane"), "121|First text");
        Fakes.Messages.Answer(ui::mrYes);
        EXPECT_TRUE(editor.spbSaveClick());
        EXPECT_TRUE(editor.Saved);
        // A successful save clears the modified state, so the close below raises no question about
        // unsaved changes.
        EXPECT_FALSE(editor.wpEditor->IsModified());
        editor.close();
    });
    Editor->ShowModal();
    EXPECT_EQ(Stored("LOO: Jane"), "121|First text and more");
    // The vector holds the same text twice: once for the declined save and once for the accepted
    // one. A third message, such as a question on closing, would fail here.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>(2, "The form \"LOO: Jane\" already exists, replace?"));
}

// A Save As under the name of a library form asks before replacing it:
// Enter on the program's own box answers No, and the name is asked again.
TEST_F(EditorTest, ASaveAsUnderALibraryFormsNameAsksAndEnterAsksTheNameAgain)
{
    // The clashing name is put into MasterDocs, whereas saved documents land in UserDocs, so the
    // editor has to look beyond the table it writes to.
    TDatabaseProbe(DatabaseFile())
        .Exec("INSERT INTO MasterDocs (MasterDocsID, MasterDocsSubcategoryID, MasterDocsNumber, MasterDocsType, "
              "MasterDocsName, MasterDocsText) VALUES (9001, 1, 9001, 'L', 'Library sheet', :Text)",
              {TSqlParam::Memo("Text", RtfText("Library"))});
    Fill(true, "111 Application Form", 111, RtfText("Template text"));
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        // The order of these three lines is the order of the questions: a name, Enter on the
        // replace question, then an empty answer to the repeated name question. That last one ends
        // the asking and makes the save return false.
        Fakes.Input.Answer(QStringLiteral("Library sheet"));
        AnswerOnScreenByKeys(Services, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
        Fakes.Input.Answer(std::nullopt);
        EXPECT_FALSE(editor.spbSaveClick());
        EXPECT_FALSE(editor.Saved);
        // Nothing was typed in this test, so closing adds no question and the message count below
        // stays at one.
        editor.close();
    });
    Editor->ShowModal();
    ASSERT_EQ(Fakes.Messages.Shown.size(), 1u);
    EXPECT_EQ(Fakes.Messages.Shown[0].Text,
              QStringLiteral("A form named \"Library sheet\" already exist. Do you wish to replace it?"));
    EXPECT_EQ(Fakes.Messages.Shown[0].DefaultResult, ui::mrNo);
    EXPECT_EQ(Fakes.Input.Asked.size(), 2u) << "the name is asked again";
    // The pattern has a wildcard on both sides so that it would also find the name stored with a
    // prefix, such as "AF: Library sheet".
    EXPECT_EQ(TDatabaseProbe(DatabaseFile())
                  .Rows("SELECT UserDocsName FROM UserDocs WHERE UserDocsName LIKE '%Library%'"),
              std::vector<std::string>{});
    Fakes.VerifyAllUsed();
}

TEST_F(EditorTest, ClosingWithUnsavedChangesAsksAndFollowsTheAnswer)
{
    AddCompanyDocument("LOO: Jane", 121, RtfText("Kept"));
    struct TCase {
        std::vector<int> Answers;
        bool Closes;
        std::string Stored;
    };
    // The row that changes the stored text stands last: the document is inserted once before the
    // loop, and the rows above it expect to find it as "Kept".
    const std::vector<TCase> cases{
        {{ui::mrCancel}, false, "121|Kept"},
        {{ui::mrNo}, true, "121|Kept"},
        // Yes saves, which asks before replacing; declining keeps the window.
        {{ui::mrYes, ui::mrNo}, false, "121|Kept"},
        {{ui::mrYes, ui::mrYes}, true, "121|Kept edited"},
    };
    for (const TCase& c : cases) {
        // Each pass loads the text afresh, which drops the edit that the pass before left in the
        // editor.
        Fill(false, "LOO: Jane", 121, RtfText("Kept"));
        Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
            Type(QStringLiteral(" edited"));
            for (int answer : c.Answers)
                Fakes.Messages.Answer(answer);
            // Shown keeps growing over the passes, so the count before closing is the index of
            // this pass's first question.
            const std::size_t asked = Fakes.Messages.Shown.size();
            editor.close();
            // A fatal assertion inside a handler leaves only the handler, not the test; here it
            // guards the index used in the next line.
            ASSERT_GT(Fakes.Messages.Shown.size(), asked);
            EXPECT_EQ(Fakes.Messages.Shown[asked].Text, "Do you want to save the changes?");
            EXPECT_EQ(editor.isVisible(), !c.Closes);
            // After Cancel, or Yes followed by No, the window is still open and has to be closed
            // before the next pass can show it again.
            if (editor.isVisible()) {
                // Let it go without another question.
                editor.wpEditor->ClearUndo();
                editor.close();
            }
        });
        Editor->ShowModal();
        EXPECT_EQ(Stored("LOO: Jane"), c.Stored);
        // An answer left over would mean that an expected question never came, and the next pass
        // would take it for its own.
        EXPECT_EQ(Fakes.Messages.Remaining(), 0u);
    }
}

TEST_F(EditorTest, ToolButtonsFollowTheCaretAndTheFieldsAreFilledOnShow)
{
    Fill(true, "121 Letter of Offer - Wages", 121, Formatted);
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        // Filling the fields is no change of the user's.
        EXPECT_FALSE(editor.wpEditor->IsModified());
        // The loaded field text was BUSINESSNAME, so this value shows that merging replaced it
        // with the business's name.
        EXPECT_EQ(editor.Document.FindField("BUSINESSNAME")->Text, QString::fromUtf8("Harbour Caf\u00e9"));
        EXPECT_TRUE(editor.mnuPDF->isEnabled());
        struct TAt {
            int Block;
            int Offset;
            QAction* Align;
            bool Bold, Italic, Underline;
        };
        // Offsets are counted from the start of the block and are above zero because Qt takes the
        // caret's format from the character before it. Block 0 at offset 3, for instance, is
        // inside the bold, centred heading.
        const std::vector<TAt> places{
            {0, 3, editor.butAlignCenter, true, false, false},
            {1, 2, editor.butAlignLeft, false, false, false},
            {2, 3, editor.butAlignRight, false, false, false},
            {3, 2, editor.butAlignJustify, false, false, true},
        };
        for (const TAt& at : places) {
            QTextCursor c(editor.Document.Body()->findBlockByNumber(at.Block));
            c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, at.Offset);
            // Moving the cursor object alone does not touch the view; the buttons react once the
            // view is given the cursor.
            editor.wpEditor->setTextCursor(c);
            // All four alignment buttons are checked for each place, so a button left pressed from
            // the place before is caught as well.
            for (QAction* a : {editor.butAlignLeft, editor.butAlignCenter, editor.butAlignJustify, editor.butAlignRight})
                EXPECT_EQ(a->isChecked(), a == at.Align) << at.Block << " " << a->objectName().toStdString();
            EXPECT_EQ(editor.butBold->isChecked(), at.Bold) << at.Block;
            EXPECT_EQ(editor.butItalics->isChecked(), at.Italic) << at.Block;
            EXPECT_EQ(editor.butUnderline->isChecked(), at.Underline) << at.Block;
        }
        // Bullets on the paragraph at the caret, then numbering in their place.
        editor.wpBullets->trigger();
        EXPECT_TRUE(editor.wpBullets->isChecked());
        EXPECT_FALSE(editor.butNumber->isChecked());
        // The paragraph is still bulleted here, so this tests the change from one list kind to the
        // other and not numbering on a plain paragraph.
        editor.butNumber->trigger();
        EXPECT_FALSE(editor.wpBullets->isChecked());
        EXPECT_TRUE(editor.butNumber->isChecked());
        // The list changes were made only for the checks; clearing the undo history lets the
        // editor close without asking to save them.
        editor.wpEditor->ClearUndo();
        editor.close();
    });
    Editor->ShowModal();
}

TEST_F(EditorTest, FormatDialogsChangeTheParagraphAtTheCaret)
{
    // The \par splits the text into blocks 0 and 1. The dialogs work on block 1, and block 0
    // serves as the one that must stay untouched.
    Fill(false, "LOO: Jane", 121, RtfText("First paragraph\\par Second paragraph"));
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        QTextCursor c(editor.Document.Body()->findBlockByNumber(1));
        editor.wpEditor->setTextCursor(c);
        // Each dialog's handler is queued before its menu item is triggered, because the dialog
        // opens and closes within the trigger call.
        Fakes.Modal.Expect<TParagraphDialog>([](TParagraphDialog& dialog) {
            dialog.cmbAlignment->setCurrentText(QStringLiteral("Right"));
            dialog.edtIndentLeft->setValue(25.4);
            dialog.edtSpaceAfter->setValue(5);
            dialog.accept();
        });
        editor.mnuParagraph->trigger();
        Fakes.Modal.Expect<TTabsDialog>([](TTabsDialog& dialog) {
            EXPECT_TRUE(dialog.AddTab(50.8, QTextOption::RightTab));
            // A tab stop at position 0 is refused, so just one stop is expected in the paragraph
            // afterwards.
            EXPECT_FALSE(dialog.AddTab(0, QTextOption::LeftTab));
            dialog.accept();
        });
        editor.mnuTabs->trigger();
        Fakes.Modal.Expect<TBulletsDialog>([](TBulletsDialog& dialog) {
            // Style 0 is none of Qt's list styles; it stands for a paragraph that is not in a list
            // yet.
            EXPECT_EQ(dialog.Style(), QTextListFormat::Style(0));
            dialog.lstStyles->setCurrentRow(4); // 1, 2, 3
            dialog.accept();
        });
        editor.mnuBullets->trigger();
        Fakes.Modal.Expect<TSymbolDialog>([](TSymbolDialog& dialog) {
            // The caret is still at the start of the second paragraph, so the symbol becomes its
            // first character.
            dialog.SelectSymbol(QChar(0x00A9));
            dialog.accept();
        });
        editor.mnuSymbol->trigger();
        // The hidden Borders item still works when reached.
        EXPECT_FALSE(editor.mnuBorders->isVisible());
        Fakes.Modal.Expect<TBordersDialog>([](TBordersDialog& dialog) {
            EXPECT_FALSE(dialog.chkSides[0]->isChecked());
            // Boxes 0 and 2 are the top and bottom sides, as the check on the stored borders
            // shows; the other two stay off.
            dialog.chkSides[0]->setChecked(true);
            dialog.chkSides[2]->setChecked(true);
            dialog.cmbLine->setCurrentText(QStringLiteral("Double"));
            dialog.edtWidth->setValue(1.5);
            EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "editor-borders"));
            dialog.accept();
        });
        editor.mnuBorders->trigger();

        // The block is read after all the dialogs have run, so the checks also show that no later
        // dialog undid the work of an earlier one.
        const QTextBlock second = editor.Document.Body()->findBlockByNumber(1);
        const QTextBlockFormat f = second.blockFormat();
        EXPECT_EQ(f.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        // The dialog takes millimetres while the block format holds pixels; the tolerance covers
        // rounding in the conversion. 25.4 mm is one inch.
        EXPECT_NEAR(PxToMm(f.leftMargin()), 25.4, 0.1);
        EXPECT_NEAR(PxToMm(f.bottomMargin()), 5, 0.1);
        ASSERT_EQ(f.tabPositions().size(), 1);
        EXPECT_NEAR(PxToMm(f.tabPositions()[0].position), 50.8, 0.1);
        EXPECT_EQ(f.tabPositions()[0].type, QTextOption::RightTab);
        ASSERT_NE(second.textList(), nullptr);
        EXPECT_EQ(second.textList()->format().style(), QTextListFormat::ListDecimal);
        // The caret has not moved since the dialogs, so the buttons must follow a change of format
        // as well as a change of position.
        EXPECT_TRUE(editor.butNumber->isChecked());
        EXPECT_TRUE(editor.butAlignRight->isChecked());
        EXPECT_TRUE(second.text().startsWith(QChar(0x00A9)));
        // The first paragraph is as it was, and the change survives storing.
        EXPECT_EQ(editor.Document.Body()->firstBlock().textList(), nullptr);
        ui::WPDocument reread;
        // Writing the text out and reading it into a second document shows that the formatting is
        // carried by the stored form and not just by the open editor.
        ui::LoadDocument(reread, editor.Text());
        const QTextBlockFormat g = reread.Body()->findBlockByNumber(1).blockFormat();
        EXPECT_EQ(g.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        for (ui::BorderSide side : {ui::BorderSide::Top, ui::BorderSide::Left, ui::BorderSide::Bottom,
                                    ui::BorderSide::Right}) {
            const ui::ParagraphBorder b = ui::GetParagraphBorder(g, side);
            const bool set = side == ui::BorderSide::Top || side == ui::BorderSide::Bottom;
            EXPECT_EQ(b.LineStyle, set ? ui::ParagraphBorder::Double : ui::ParagraphBorder::None) << int(side);
            if (set) {
                // The width was entered in points and is read back in pixels: 1.5 * 96 / 72 = 2.0
                // at 96 pixels to the inch.
                EXPECT_NEAR(b.Width, 2.0, 0.2) << "1.5 pt";
            }
        }
        editor.wpEditor->ClearUndo();
        editor.close();
    });
    Editor->ShowModal();
}

TEST_F(EditorTest, SpellCheckOffersSuggestionsAndAddsAWordAfterAsking)
{
    // The text holds two misspellings, in the order the dialog must present them: "handbok" is
    // added to the dictionary and "heer" is ignored.
    Fill(false, "LOO: Jane", 121, RtfText("The staff handbok is heer today."));
    const QString userWords = App->Context().DataFile(QStringLiteral("USERDCT.TXT"));
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        Fakes.Modal.Expect<ui::TSpellCheckDialog>([&](ui::TSpellCheckDialog& dialog) {
            EXPECT_EQ(dialog.Word(), "handbok");
            QStringList offered;
            for (int i = 0; i < dialog.lstSuggestions->count(); ++i)
                offered << dialog.lstSuggestions->item(i)->text();
            EXPECT_TRUE(offered.contains(QStringLiteral("handbook"))) << offered.join(',').toStdString();
            EXPECT_LE(offered.size(), 10);
            // The answer is queued before the click, because Add asks for confirmation before it
            // returns.
            Fakes.Messages.Answer(ui::mrYes);
            dialog.butAdd->click();
            // Adding a word moves the same dialog on to the next unknown one, so a single handler
            // covers both words.
            EXPECT_EQ(dialog.Word(), "heer");
            dialog.butIgnore->click();
        });
        editor.mnuSpellCheck->trigger();
        // Marking while typing: the unknown word is underlined, the added one no longer.
        editor.mnuAutoSpell->trigger();
        ASSERT_TRUE(editor.mnuAutoSpell->isChecked());
        QStringList marked;
        const QTextBlock block = editor.Document.Body()->firstBlock();
        // The marks are read from the block's layout, where Qt keeps formats for display apart
        // from the text's own. Each range is a start and a length within the block, which cuts out
        // the marked word.
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                marked << block.text().mid(r.start, r.length);
        // "heer" is marked although it was ignored in the dialog: ignoring does not make a word
        // known, whereas adding does.
        EXPECT_EQ(marked, QStringList{QStringLiteral("heer")});
        editor.mnuAutoSpell->trigger();
        editor.close();
    });
    Editor->ShowModal();
    // The exact list also shows that neither the check nor the marking counted as a change, since
    // closing asked nothing.
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Add \"handbok\" to the user dictionary?",
                                                        "The spelling check is complete."}));
    QFile file(userWords);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("handbok"));
}

TEST_F(EditorTest, SpellingPassesOverTheMergedFields)
{
    // The business's name and ABN merged on show; neither is a dictionary word.
    App->Context().BusinessName = "Qwyzzle Brothers";
    const std::string text =
        "{\\rtf1\\ansi\\pard For {\\field{\\*\\fldinst MERGEFIELD BUSINESSNAME}{\\fldrslt BUSINESSNAME}} "
        "({\\field{\\*\\fldinst MERGEFIELD ABN}{\\fldrslt ABN}}) the posision is open.\\par}";
    Fill(false, "LOO: Jane", 121, text);
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        // The null check has to be fatal, as the next line goes through the pointer.
        ASSERT_TRUE(editor.Document.FindField(QStringLiteral("ABN")));
        ASSERT_TRUE(editor.Document.FindField(QStringLiteral("ABN"))->Text.startsWith(QStringLiteral("ABN ")));
        Fakes.Modal.Expect<ui::TSpellCheckDialog>([&](ui::TSpellCheckDialog& dialog) {
            // "Qwyzzle" comes earlier in the text, so it would be the first word offered if the
            // contents of merge fields were checked.
            EXPECT_EQ(dialog.Word(), "posision");
            dialog.butIgnore->click();
        });
        editor.mnuSpellCheck->trigger();
        editor.mnuAutoSpell->trigger();
        QStringList marked;
        const QTextBlock block = editor.Document.Body()->firstBlock();
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                marked << block.text().mid(r.start, r.length);
        EXPECT_EQ(marked, QStringList{QStringLiteral("posision")});
        editor.mnuAutoSpell->trigger();
        // This rules out an empty pass: the unusual name really is in the text and was passed
        // over, not missing.
        EXPECT_TRUE(editor.Document.PlainText().contains(QStringLiteral("Qwyzzle Brothers")));
        editor.close();
    });
    Editor->ShowModal();
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"The spelling check is complete."}));
}

TEST_F(EditorTest, PrintAndPdfCarryTheFilledFieldsWithoutMarkers)
{
    Fill(true, "121 Letter of Offer - Wages", 121, Formatted);
    const QString pdf = QString::fromStdString(Dir.Path("home/offer.pdf"));
    // The PDF item asks for a file name while its trigger runs, so the answer must be waiting by
    // then.
    Fakes.FileDialogs.Answer(pdf);
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        editor.spbPrint->trigger();
        editor.mnuPDF->trigger();
        // The output must be free of field markers, yet they have to be visible on screen again
        // once printing and exporting are done.
        EXPECT_TRUE(editor.wpEditor->FieldMarkersVisible());
        editor.close();
    });
    Editor->ShowModal();
    // One sheet after both actions means that printing produced it and the PDF export went to its
    // file without adding a page here.
    ASSERT_EQ(Pages.Sheets.size(), 1u);
    // The phrase runs across plain text and both fields, so a marker printed at either field's
    // edge would break the match.
    EXPECT_TRUE(Pages.Sheets[0].Text.contains(QString::fromUtf8("on behalf of Harbour Caf\u00e9 (ABN 51 824 753 556)")))
        << Pages.Sheets[0].Text.toStdString();
    const ui::TFakeFileDialogs::TAsked& asked = Fakes.FileDialogs.Asked.at(0);
    EXPECT_EQ(asked.Request.Title, "Save Form as PDF");
    EXPECT_EQ(asked.Request.FileName, "121 Letter of Offer - Wages");
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PDF file starts with this signature, so the check tells a real PDF from an empty or
    // differently formatted file.
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));

    // Without PDF allowed the item is off.
    Fill(true, "121 Letter of Offer - Wages", 121, Formatted, false);
    // The same editor is shown a second time, which proves that the item's state is set anew and
    // not kept from the first showing.
    Fakes.Modal.Expect<TfrmEditor>([](TfrmEditor& editor) {
        EXPECT_FALSE(editor.mnuPDF->isEnabled());
        editor.close();
    });
    Editor->ShowModal();
}

// Several pages with a header, a footer, a table without borders and a
// paragraph with an indent and a tab stop.
std::string LongDocument()
{
    // Measures are in twips, 1440 to the inch. The left indent is 720 and the first line hangs 360
    // back from it, so the first line starts at 360; the ruler checks use these numbers and the
    // tab at 2880.
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs22"
                      "{\\header\\pard\\qc Harbour Staff Handbook\\par}{\\footer\\pard\\qc Confidential\\par}"
                      "\\pard\\li720\\fi-360\\tx2880 Indented\\tab after the stop\\par"
                      "\\trowd\\cellx2000\\cellx4000\\pard\\intbl Name\\cell Role\\cell\\row"
                      "\\trowd\\cellx2000\\cellx4000\\pard\\intbl Jane\\cell Cook\\cell\\row\\pard";
    // Ninety paragraphs are enough to fill several pages, and the running number makes the start
    // of each one distinct, so a page can be recognised by its first paragraph.
    for (int i = 1; i <= 90; ++i)
        rtf += "\\pard Paragraph " + std::to_string(i) + " of the handbook, long enough to read as text.\\par";
    return rtf + "}";
}

TEST_F(EditorTest, PrintLayoutShowsThePrintedPagesAndTheViewItemsToggle)
{
    Fill(true, "330 Staff Handbook", 330, LongDocument());
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        ui::WPEditor& view = *editor.wpEditor;
        EXPECT_TRUE(editor.mnuPrintLayout->isChecked());
        ASSERT_TRUE(view.PageMode());
        editor.spbPrint->trigger();
        // This is fatal because with a single page the loop below would not run and would prove
        // nothing.
        ASSERT_GT(Pages.Sheets.size(), 1u);
        EXPECT_EQ(view.PageCount(), int(Pages.Sheets.size()));
        // Each printed page starts with the paragraph that opens that page's text area.
        auto* layout = view.document()->documentLayout();
        // The first page is left out; the comparison concerns the page breaks, which begin with
        // page index 1.
        for (int page = 1; page < view.PageCount(); ++page) {
            const double top = view.BodyRect(page).top();
            QString first;
            // The opening paragraph is the first whose bottom edge lies below the top of the
            // page's text area; those before it end on earlier pages.
            for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
                if (layout->blockBoundingRect(b).bottom() > top) {
                    first = b.text();
                    break;
                }
            const QString printed = Pages.Sheets[size_t(page)].Text;
            // Fourteen characters take in the whole number and what follows it: "Paragraph 1 of"
            // or "Paragraph 12 o". Paragraph 1 can therefore not pass for paragraph 12.
            EXPECT_TRUE(printed.contains(first.left(14))) << page << ": " << first.toStdString();
            EXPECT_LE(view.SheetRect(page - 1).bottom(), view.SheetRect(page).top() - 10) << "a gap between sheets";
        }
        const double sheetTop = view.SheetRect(0).top();
        // The document sets no margins, so this is the default of 1440 twips, one inch, on the top
        // and the left.
        EXPECT_NEAR(view.BodyRect(0).top() - sheetTop, ui::TwipsToPx(1440), 1) << "the top margin on the sheet";
        EXPECT_NEAR(view.BodyRect(0).left() - view.SheetRect(0).left(), ui::TwipsToPx(1440), 1);

        // The rulers: the text's width, the caret paragraph's indents and tab stop.
        view.setTextCursor(QTextCursor(view.document()->firstBlock()));
        const ui::WPRuler::Marks h = editor.WPRuler1->Current();
        ASSERT_EQ(h.Text.size(), 1u);
        const auto [left, right] = h.Text[0];
        EXPECT_NEAR(right - left, ui::TwipsToPx(editor.Document.Page().TextWidth()), 1);
        EXPECT_NEAR(h.IndentLeft - left, ui::TwipsToPx(720), 1);
        // The first line's mark is the left indent plus the negative first-line indent: 720 - 360
        // = 360 twips from the text's edge.
        EXPECT_NEAR(h.IndentFirst - left, ui::TwipsToPx(360), 1);
        ASSERT_EQ(h.Tabs.size(), 1u);
        // The tab is measured from the left edge of the text and not from the paragraph's indent.
        EXPECT_NEAR(h.Tabs[0] - left, ui::TwipsToPx(2880), 1);
        const ui::WPRuler::Marks v = editor.WPVertRuler1->Current();
        ASSERT_FALSE(v.Text.empty());
        EXPECT_NEAR(v.Text[0].second - v.Text[0].first, view.BodyRect(0).height(), 1);

        // The table grid: dotted lines on screen only, switched by the item.
        EXPECT_TRUE(editor.mnuTableGrid->isChecked());
        // Edges shared by neighbouring cells count once: three horizontal lines of two segments
        // and three vertical lines of two segments make 12.
        EXPECT_EQ(view.TableGridLines().size(), 12u) << "2 x 2 cells";
        const QImage withGrid = view.viewport()->grab().toImage();
        editor.mnuTableGrid->trigger();
        EXPECT_FALSE(view.TableGrid());
        // Comparing images shows that the lines are really painted and not just listed; this needs
        // the table to be in the visible part of the view.
        EXPECT_NE(view.viewport()->grab().toImage(), withGrid);
        editor.mnuTableGrid->trigger();
        EXPECT_TRUE(view.TableGrid());
        EXPECT_FALSE(Pages.Sheets[0].Text.contains(QStringLiteral("\u00b7")));

        // Normal is one long text; back in print layout the pages are those printed again.
        editor.mnuNormal->trigger();
        EXPECT_FALSE(view.PageMode());
        EXPECT_FALSE(editor.mnuPrintLayout->isChecked());
        EXPECT_EQ(view.PageCount(), 1);
        editor.mnuPrintLayout->trigger();
        EXPECT_TRUE(view.PageMode());
        EXPECT_FALSE(editor.mnuNormal->isChecked());
        EXPECT_EQ(view.PageCount(), int(Pages.Sheets.size()));
        EXPECT_FALSE(view.IsModified()) << "switching views is no change to the text";
        view.verticalScrollBar()->setValue(0);
        EXPECT_TRUE(SaveScreenshot(editor.grab().toImage(), "document-editor-print-layout"));
        editor.close();
    });
    Editor->ShowModal();
}

TEST_F(EditorTest, FitToPageWidthAndHeightZoomFromThePageAndTheView)
{
    Fill(true, "330 Staff Handbook", 330, LongDocument());
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        ui::WPEditor& view = *editor.wpEditor;
        editor.resize(900, 700);
        QCoreApplication::processEvents();
        // These are functions and not values, so each call uses the view's size at that moment and
        // stays right after a resize.
        const auto byWidth = [&] { return view.viewport()->width() / view.document()->pageSize().width(); };
        const auto byPage = [&] {
            // A page's height is taken as the distance between the tops of two sheets, which
            // includes the gap between them. This needs at least two pages, hence the long
            // document.
            const double pageHeight = view.SheetRect(1).top() - view.SheetRect(0).top();
            // The whole page must fit, so the smaller factor wins: if the width allowed 1.0 and
            // the height 0.6, the zoom would be 0.6.
            return std::min(byWidth(), view.viewport()->height() / pageHeight);
        };
        EXPECT_EQ(view.Zoom(), 1.0);
        struct Case {
            QAction* Item;
            std::function<double()> Expected;
        };
        // Fit height comes last and so stays ticked after the loop; the zoom, click and untick
        // checks below rely on that.
        for (const Case& c : {Case{editor.mnuFitWidth, byWidth}, Case{editor.mnuFitHeight, byPage}}) {
            c.Item->trigger();
            EXPECT_TRUE(c.Item->isChecked());
            EXPECT_NE(editor.mnuFitWidth->isChecked(), editor.mnuFitHeight->isChecked()) << "one fit at a time";
            EXPECT_NEAR(view.Zoom(), c.Expected(), 0.001) << c.Item->text().toStdString();
            // The fit follows the view's size.
            editor.resize(700, 900);
            QCoreApplication::processEvents();
            EXPECT_NEAR(view.Zoom(), c.Expected(), 0.001) << c.Item->text().toStdString();
            // The first size is restored so that the second item and the click check start from
            // the same window.
            editor.resize(900, 700);
            QCoreApplication::processEvents();
        }
        const double zoom = view.Zoom();
        // The zoom must be clearly below 1, or the ruler and click checks could pass even if zoom
        // were left out of the calculation.
        ASSERT_LT(zoom, 0.9);
        const ui::WPRuler::Marks h = editor.WPRuler1->Current();
        EXPECT_NEAR(h.Text[0].second - h.Text[0].first, view.TextWidth() * zoom, 1);

        // A click lands on the paragraph drawn under the mouse.
        const QTextBlock target = view.document()->findBlockByNumber(12);
        const QRectF box = view.document()->documentLayout()->blockBoundingRect(target);
        const QPointF scroll(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
        // The block's position is unzoomed, while the scroll values are in view pixels, so the
        // zoom is applied first and the scrolling taken off after. With zoom 0.5 and scroll 50, a
        // document height of 400 lands at 150.
        const QPoint at = ((box.topLeft() + QPointF(20, box.height() / 2)) * zoom - scroll).toPoint();
        // A click outside the visible area would miss the paragraph for a reason unrelated to the
        // zoom, so the test stops here in that case.
        ASSERT_TRUE(view.viewport()->rect().contains(at));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(view.textCursor().block().blockNumber(), 12) << view.textCursor().block().text().toStdString();

        // Unticked, the real size again.
        editor.mnuFitHeight->trigger();
        EXPECT_FALSE(editor.mnuFitHeight->isChecked());
        EXPECT_EQ(view.Zoom(), 1.0);
        // The caret goes back to the start and the view to the top, so that the picture shows the
        // first page and not the place clicked.
        view.setTextCursor(QTextCursor(view.document()->firstBlock()));
        editor.mnuFitHeight->trigger();
        view.verticalScrollBar()->setValue(0);
        EXPECT_TRUE(SaveScreenshot(editor.grab().toImage(), "document-editor-fit-page"));
        editor.close();
    });
    Editor->ShowModal();
}

TEST_F(EditorTest, ScreenshotOfAFormattedDocument)
{
    Fill(true, "121 Letter of Offer - Wages", 121, Formatted);
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        QTextCursor c(editor.Document.Body()->findBlockByNumber(0));
        // Two characters into the heading the caret is in bold, centred text, so the picture shows
        // those tool buttons pressed.
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
        editor.wpEditor->setTextCursor(c);
        EXPECT_TRUE(SaveScreenshot(editor.grab().toImage(), "document-editor"));
        editor.close();
    });
    Editor->ShowModal();
}

} // namespace
