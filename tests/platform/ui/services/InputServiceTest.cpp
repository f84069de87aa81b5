/*
 * Runs the real input dialog under a scripted modal runner and compares what Ask returns with what
 * was typed. Each script is queued with Expect before Ask is called and runs inside Ask while the
 * dialog is open, where it fills the edit and presses a button. A confirmed dialog gives the text,
 * and a cancelled or closed one gives nullopt. The last test uses no dialog and checks the fake,
 * which answers from a queue.
 */
#include "InputService.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

// Throws where there is no edit, because a reference cannot be null and a gtest ASSERT works only
// in a function returning void.
QLineEdit& EditOf(QInputDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>();
    if (!edit) throw std::runtime_error("no edit");
    return *edit;
}

TEST(InputService, TheNameDialogShowsItsTextsAndReturnsTheTypedNameOrNothingOnCancel) {
    const ui::TInputRequest request{"Form Name", "Please enter form name", "LOO: Offer", false, "Save", "Cancel"};
    TScriptedUi ui;
    ui.Runner.Expect<QInputDialog>([](QInputDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Form Name");
        EXPECT_EQ(dialog.labelText(), "Please enter form name");
        EXPECT_EQ(ButtonTexts(dialog), QStringList({"Cancel", "Save"}));
        EXPECT_EQ(EditOf(dialog).text(), "LOO: Offer");
        EXPECT_EQ(EditOf(dialog).echoMode(), QLineEdit::Normal);
        EditOf(dialog).setText("My letter");
        ButtonNamed(dialog, "Save")->click();
    });
    EXPECT_EQ(ui.Services.Input().Ask(request), std::optional<QString>("My letter"));

    // Text typed before Cancel must not come back: the answer is nullopt, not the text.
    ui.Runner.Expect<QInputDialog>([](QInputDialog& dialog) {
        EditOf(dialog).setText("typed, then cancelled");
        ButtonNamed(dialog, "Cancel")->click();
    });
    EXPECT_EQ(ui.Services.Input().Ask(request), std::nullopt);
    // Closing the dialog without pressing a button counts as Cancel.
    ui.Runner.Expect<QInputDialog>([](QInputDialog& dialog) { dialog.close(); });
    EXPECT_EQ(ui.Services.Input().Ask(request), std::nullopt);
}

TEST(InputService, TheEditTakesNoMoreThanItsMostCharacters) {
    TScriptedUi ui;
    ui.Runner.Expect<QInputDialog>([](QInputDialog& dialog) {
        QLineEdit& edit = EditOf(dialog);
        EXPECT_EQ(edit.maxLength(), 5);
        EXPECT_EQ(edit.text(), "abcde") << "a longer text to start with is cut";
        // The limit holds for later changes as well as for the starting text: vwxyz12 is cut to
        // vwxyz, and that is what Ask returns.
        edit.setText("vwxyz12");
        ButtonNamed(dialog, "OK")->click();
    });
    EXPECT_EQ(ui.Services.Input().Ask({.Caption = "Name", .Text = "abcdefg", .MaxLength = 5}),
              std::optional<QString>("vwxyz"));
}

TEST(InputService, ThePasswordDialogShowsAsterisks) {
    TScriptedUi ui;
    ui.Runner.Expect<QInputDialog>([](QInputDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Tessaline Access Password");
        EXPECT_EQ(dialog.labelText(), "Password:");
        EXPECT_EQ(ButtonTexts(dialog), QStringList({"Cancel", "OK"}));
        QLineEdit& edit = EditOf(dialog);
        EXPECT_EQ(edit.text(), "");
        EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
        // The mask character is the style's choice, so the edit's own style is asked for it; the
        // hint comes back as a character code.
        EXPECT_EQ(edit.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &edit), '*');
        edit.setText("KQ secret");
        ButtonNamed(dialog, "OK")->click();
    });
    EXPECT_EQ(ui.Services.Input().Ask({.Caption = "Tessaline Access Password", .Prompt = "Password:", .Password = true}),
              std::optional<QString>("KQ secret"));
}

TEST(InputService, ACharacterTheCodePageCannotHoldIsRefusedAndTheDialogStaysOpen) {
    TScriptedUi ui;
    // With the fake in place the refusal is recorded in Shown and opens no second dialog, for
    // which the runner has no script.
    auto& messages = ui.Put<ui::TFakeMessageService>();
    ui.Runner.Expect<QInputDialog>([&](QInputDialog& dialog) {
        EditOf(dialog).setText(QStringLiteral("Caf\u00e9 \u0101"));
        // click() returns with the dialog still open, so the same script can look at the refusal,
        // correct the text and confirm again.
        ButtonNamed(dialog, "OK")->click();
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(messages.Shown.size(), 1u);
        EXPECT_EQ(messages.Shown[0].Caption, "Error");
        EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("The character '\u0101' (U+0101) at position 6 cannot be stored."));
        EditOf(dialog).setText(QStringLiteral("Caf\u00e9"));
        ButtonNamed(dialog, "OK")->click();
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(ui.Services.Input().Ask({.Caption = "Form Name", .Prompt = "Please enter form name"}),
              std::optional<QString>(QStringLiteral("Caf\u00e9")));
}

TEST(InputService, TheFakeRecordsRequestsAndFailsWithoutAnAnswer) {
    ui::TFakeInputService fake;
    // Answers are used in the order they are queued, and nullopt stands for a cancelled dialog.
    fake.Answer(QString("Policy"));
    fake.Answer(std::nullopt);
    EXPECT_EQ(fake.Ask({.Caption = "Form Name", .Prompt = "Please enter form name", .Text = "x"}), std::optional<QString>("Policy"));
    EXPECT_EQ(fake.Ask({.Caption = "Tessaline Access Password", .Prompt = "Password:", .Password = true}), std::nullopt);
    ASSERT_EQ(fake.Asked.size(), 2u);
    EXPECT_EQ(fake.Asked[0].Text, "x");
    EXPECT_TRUE(fake.Asked[1].Password);

    // Both answers are used up by now, so the next Ask throws. The collector is set up first, so
    // that its list holds that one failure.
    TExpectScriptFailures failures;
    EXPECT_THROW(fake.Ask({.Caption = "Form Name", .Prompt = "Please enter form name"}), ui::EScriptFailure);
    EXPECT_EQ(failures.Failures.size(), 1);
}

} // namespace
