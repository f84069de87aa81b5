/*
 * Checks spelling support at two levels: the underlines drawn in a live editor, and the walk
 * through a document's unknown words in a dialog. The checker is given a user word file in a
 * temporary folder, so a word added by a test stays inside that test. Dialog tests are scripted:
 * the handler and the message answers are set up first, then RunSpellCheck shows the dialog to the
 * handler. The assertions after it look at the text, the messages shown and the checker.
 */
#include "SpellCheckDialog.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "SpellChecker.h"
#include "SpellHighlighter.h"
#include "UiTestSupport.h"

namespace {

struct TSpellFixture {
    QTemporaryDir Dir;
    // Initialised from Dir, so it has to stay declared after it. This only composes a path; no
    // file is created here.
    QString UserWords = Dir.filePath("USERDCT.TXT");
};

std::vector<std::pair<int, int>> MarkedRanges(const QTextDocument& document) {
    // A syntax highlighter puts its formats on the block's layout, not into the document's own
    // character formats, so they are read from there. Just the first block is looked at, which is
    // enough for one-paragraph texts.
    std::vector<std::pair<int, int>> ranges;
    for (const QTextLayout::FormatRange& range : document.firstBlock().layout()->formats())
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline &&
            range.format.underlineColor() == Qt::red)
            ranges.emplace_back(range.start, range.length);
    return ranges;
}

TEST(SpellChecker, TheHighlighterMarksUnknownWordsWhileOn) {
    TSpellFixture f;
    const ui::TSpellChecker checker(f.UserWords);
    QTextEdit editor;
    editor.setPlainText("Teh cat sat on teh mat.");
    QTextDocument& document = *editor.document();
    ui::TSpellHighlighter highlighter(&document, checker);
    QCoreApplication::processEvents();  // the first highlighting waits for the event loop
    EXPECT_EQ(MarkedRanges(document), (std::vector<std::pair<int, int>>{{0, 3}, {15, 3}}));

    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(" Quik!");
    // The old text is 23 characters long, so the inserted space sits at 23 and "Quik" at 24 to 27;
    // the mark ends before the exclamation mark.
    EXPECT_EQ(MarkedRanges(document), (std::vector<std::pair<int, int>>{{0, 3}, {15, 3}, {24, 4}}));

    // No turn of the event loop follows either switch, so the marks have to go and come back
    // before SetEnabled returns.
    highlighter.SetEnabled(false);
    EXPECT_TRUE(MarkedRanges(document).empty());
    highlighter.SetEnabled(true);
    EXPECT_EQ(MarkedRanges(document).size(), 3u);
}

TEST(SpellCheckDialog, GoesThroughTheDocumentWordByWordAndChangesIgnoresOrAdds) {
    TSpellFixture f;
    ui::TSpellChecker checker(f.UserWords);
    TScriptedUi ui;
    auto& messages = ui.Put<ui::TFakeMessageService>();
    QTextEdit editor;
    editor.setPlainText("Teh quik fox jumpd.\nThen it jumpd over teh fence and teh gate at Tessaline.");
    ui.Runner.Expect<ui::TSpellCheckDialog>([&](ui::TSpellCheckDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Spelling");
        EXPECT_EQ(ButtonTexts(d), QStringList({"Add", "Cancel", "Change", "Change All", "Ignore", "Ignore All"}));
        EXPECT_EQ(d.edtWord->text(), "Teh");
        EXPECT_EQ(editor.textCursor().selectedText(), "Teh");
        const QStringList suggestions = checker.Suggestions("Teh");
        ASSERT_FALSE(suggestions.isEmpty());
        ASSERT_EQ(d.lstSuggestions->count(), suggestions.size());
        for (int i = 0; i < suggestions.size(); ++i) EXPECT_EQ(d.lstSuggestions->item(i)->text(), suggestions[i]);
        EXPECT_EQ(d.edtChangeTo->text(), suggestions[0]);
        d.edtChangeTo->setText("The");
        d.butChange->click();

        EXPECT_EQ(d.Word(), "quik");
        d.butIgnore->click();

        EXPECT_EQ(d.Word(), "jumpd");
        d.edtChangeTo->setText("jumped");
        d.butChangeAll->click();

        // Change All has also dealt with the "jumpd" of the second paragraph, so the walk goes
        // straight on to "teh".
        EXPECT_EQ(d.Word(), "teh");
        d.butIgnoreAll->click();

        EXPECT_EQ(d.Word(), "Tessaline");
        d.butAdd->click();  // answered No: the word stays
        EXPECT_EQ(d.Word(), "Tessaline");
        d.butAdd->click();  // answered Yes
        EXPECT_FALSE(d.isVisible());
    });
    // The answers are taken in order: No for the first Add, Yes for the second. With the closing
    // notice that makes the three messages counted below.
    messages.Answer(ui::mrNo);
    messages.Answer(ui::mrYes);
    ui::RunSpellCheck(ui.Services, checker, *editor.document(), &editor);

    EXPECT_EQ(editor.toPlainText(), "The quik fox jumped.\nThen it jumped over teh fence and teh gate at Tessaline.");
    ASSERT_EQ(messages.Shown.size(), 3u);
    EXPECT_EQ(messages.Shown[0].Text, "Add \"Tessaline\" to the user dictionary?");
    EXPECT_EQ(messages.Shown[0].Caption, "Please Confirm");
    EXPECT_EQ(messages.Shown[2], (ui::TMessage{"Information", "The spelling check is complete.",
                                               ui::TMessageIcon::Information, ui::TMessageButtons::Ok}));
    EXPECT_TRUE(checker.IsCorrect("Tessaline"));
}

TEST(SpellCheckDialog, CancelStopsSilentlyAndACleanDocumentNeedsNoDialog) {
    TSpellFixture f;
    ui::TSpellChecker checker(f.UserWords);
    TScriptedUi ui;
    auto& messages = ui.Put<ui::TFakeMessageService>();
    QTextDocument document("Teh quik fox.");
    ui.Runner.Expect<ui::TSpellCheckDialog>([](ui::TSpellCheckDialog& d) { d.butCancel->click(); });
    ui::RunSpellCheck(ui.Services, checker, document);
    EXPECT_TRUE(messages.Shown.empty());
    EXPECT_EQ(document.toPlainText(), "Teh quik fox.");

    // No dialog is scripted for this run. The cancelled run left Shown empty, so the single
    // message counted below comes from here.
    QTextDocument clean("The quick brown fox, 42 times.");
    ui::RunSpellCheck(ui.Services, checker, clean);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "The spelling check is complete.");
    EXPECT_EQ(ui.Runner.Remaining(), 0u);
}

} // namespace
