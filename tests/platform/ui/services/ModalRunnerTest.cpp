/*
 * Checks the tools that the other UI tests rely on: the runner that plays scripts against modal
 * dialogs, and the set of fake services. Scripts are used in the order queued, one for each Run,
 * and a missing or unsuitable one throws EScriptFailure, so a test cannot hang on an open dialog.
 */
#include "ModalRunner.h"

#include <QDialog>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

TEST(ScriptedModalRunner, RunsEachDialogWithItsScriptAndReturnsItsResult) {
    ui::TScriptedModalRunner runner;
    QDialog dialog;
    dialog.setWindowTitle("Critical Date");
    runner.Expect([](QDialog& d) {
        EXPECT_TRUE(d.isVisible());
        d.done(ui::mrOk);
    });
    // A dialog its script leaves open counts as closed by the user.
    runner.Expect([](QDialog& d) { d.setResult(QDialog::Accepted); });
    EXPECT_EQ(runner.Run(dialog), ui::mrOk);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(runner.Run(dialog), QDialog::Rejected);
    EXPECT_EQ(runner.Titles, (std::vector<QString>{"Critical Date", "Critical Date"}));
    EXPECT_EQ(runner.Remaining(), 0u);
}

TEST(ScriptedModalRunner, ADialogWithoutScriptOrOfAnotherKindFailsInsteadOfBlocking) {
    TExpectScriptFailures failures;
    ui::TScriptedModalRunner runner;
    QDialog dialog;
    dialog.setWindowTitle("Staff Record Sheet");
    EXPECT_THROW(runner.Run(dialog), ui::EScriptFailure);
    // The template argument names the kind of dialog expected. A plain QDialog does not match, so
    // Run throws without calling the script.
    runner.Expect<QMessageBox>([](QMessageBox&) { FAIL() << "not a message box"; });
    EXPECT_THROW(runner.Run(dialog), ui::EScriptFailure);
    ASSERT_EQ(failures.Failures.size(), 2);
    EXPECT_TRUE(failures.Failures[0].contains("Staff Record Sheet (QDialog)"));
    EXPECT_TRUE(failures.Failures[1].contains("unexpected dialog"));
}

TEST(FakeUi, InstallsEveryFakeAndReportsAnswersNeverAskedFor) {
    ui::TUiServices services;
    ui::TFakeUi fake(services);
    EXPECT_EQ(&services.Messages(), &fake.Messages);
    EXPECT_EQ(&services.Modal(), &fake.Modal);
    EXPECT_EQ(services.Clock().Today(), QDate(2009, 3, 5));
    services.Help().ShowHelp("wizards");
    EXPECT_EQ(fake.Help.Pages, std::vector<QString>{"wizards"});

    fake.Messages.Answer(ui::mrYes);
    TExpectScriptFailures failures;
    // The queued Yes is still unused, so the check fails. Once AskYesNo has taken it, the same
    // check passes and the count of failures stays at one.
    EXPECT_THROW(fake.VerifyAllUsed(), ui::EScriptFailure);
    EXPECT_EQ(services.Messages().AskYesNo("Print all forms?"), ui::mrYes);
    fake.VerifyAllUsed();
    EXPECT_EQ(failures.Failures.size(), 1);
}

} // namespace
