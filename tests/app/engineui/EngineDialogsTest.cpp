/*
 * Checks that the engine's questions, notices and password requests appear as Qt dialogs and that
 * the user's answers get back to the caller. A dialog is scripted on the runner before the call
 * that opens it; the callback then inspects the dialog and presses a button while that call is
 * waiting, and the call's result is compared. Text crosses between the engine's single-byte
 * strings and Qt's Unicode in both directions. The last test does the same with real database
 * files, where the answers decide whether Open succeeds.
 */
#include "EngineDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "EngineError.h"
#include "QUVDatabase.h"
#include "QUVMain.h"
#include "QUVPasswordDialog.h"
#include "TempDir.h"
#include "UiTestSupport.h"

namespace {

// How the user answers the password dialog: the text typed, then "OK",
// "Cancel", "Enter" (the default button) or "Close" (the close box).
struct TPasswordAnswer {
    QString Typed;
    // "Enter" and "Close" are handled specially; other values are taken as the text of the button
    // to click.
    QString Press;
};

void ExpectPasswordDialog(ui::TScriptedModalRunner& runner, const TPasswordAnswer& answer,
                          const QString& name = {}) {
    // The answer and name are captured by value because the callback runs after this function has
    // returned, when the default name argument no longer exists.
    runner.Expect<ui::TQUVPassDialog>([answer, name](ui::TQUVPassDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Database authentication");
        EXPECT_EQ(dialog.lbName->text(), name);
        // On a retry this also shows that the password refused before is not carried into the new
        // dialog.
        EXPECT_EQ(dialog.Pass->text(), "") << "the field starts empty";
        dialog.Pass->setText(answer.Typed);
        // Return is sent to the password field, not to a button, so it tests that the dialog
        // passes the key on to its default button.
        if (answer.Press == "Enter")
            QTest::keyClick(dialog.Pass, Qt::Key_Return);
        else if (answer.Press == "Close")
            dialog.close();
        else
            ButtonNamed(dialog, answer.Press)->click();
    });
}

TEST(PasswordDialog, ShowsItsTextsAndGivesTheTypedPasswordOnOkOnly) {
    TScriptedUi ui;
    ui.Runner.Expect<ui::TQUVPassDialog>([](ui::TQUVPassDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Database authentication");
        EXPECT_EQ(dialog.size(), QSize(216, 118));
        // Equal minimum and maximum sizes mean the user cannot resize the dialog.
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
        EXPECT_EQ(dialog.Label1->text(), "Password:");
        EXPECT_EQ(dialog.lbName->text(), "DBTessaline.QUV");
        EXPECT_TRUE(dialog.lbName->alignment() & Qt::AlignHCenter);
        EXPECT_EQ(dialog.Pass->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.Pass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, dialog.Pass), '*');
        EXPECT_EQ(ButtonTexts(dialog), QStringList({"Cancel", "OK"}));
        EXPECT_TRUE(dialog.cbOk->isDefault());
        dialog.Pass->setText("Tess4line");
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "password-dialog.png"));
        dialog.cbOk->click();
    });
    EXPECT_EQ(ui::AskDatabasePassword(ui.Services, "DBTessaline.QUV"), std::optional<std::string>("Tess4line"));

    // OK on an empty field gives an empty string, which is a password, while Cancel and Close give
    // no value whatever was typed. The accented letter must come back as the single byte 0xE9, not
    // as two UTF-8 bytes.
    const std::pair<TPasswordAnswer, std::optional<std::string>> answers[] = {
        {{"", "OK"}, std::string()},
        {{QStringLiteral("caf\u00e9"), "Enter"}, std::string("caf\xe9")},
        {{"typed, then cancelled", "Cancel"}, std::nullopt},
        {{"typed, then closed", "Close"}, std::nullopt},
    };
    for (const auto& [answer, expected] : answers) {
        SCOPED_TRACE(answer.Press.toStdString());
        ExpectPasswordDialog(ui.Runner, answer);
        EXPECT_EQ(ui::AskDatabasePassword(ui.Services, {}), expected);
    }
    EXPECT_EQ(ui.Runner.Remaining(), 0u);
}

TEST(PasswordDialog, ACharacterTheEngineCannotStoreIsRefusedAndTheDialogStaysOpen) {
    TScriptedUi ui;
    // The fake records the error message, so no second dialog has to be scripted while the
    // password dialog is open.
    auto& messages = ui.Put<ui::TFakeMessageService>();
    ui.Runner.Expect<ui::TQUVPassDialog>([&](ui::TQUVPassDialog& dialog) {
        dialog.Pass->setText(QStringLiteral("p\u0101ss"));
        dialog.cbOk->click();
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(messages.Shown.size(), 1u);
        EXPECT_EQ(messages.Shown[0].Caption, "Error");
        // Positions count from 1: "p" is at 1 and the refused character at 2.
        EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("The character '\u0101' (U+0101) at position 2 cannot be stored."));
        // The correction is typed into the same dialog, and only this text reaches the caller.
        dialog.Pass->setText("pass");
        dialog.cbOk->click();
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(ui::AskDatabasePassword(ui.Services, {}), std::optional<std::string>("pass"));
}

struct TBoxCase {
    const char* Name;
    // Takes the engine's base type, so the calls go through the interface the engine itself uses.
    std::function<int(TQUVEngineDialogs&, const std::string&)> Call;
    QString Caption;
    QMessageBox::Icon Icon;
    // The button pressed (nothing: closed) and the answer the engine gets.
    std::optional<QString> Button;
    // For Confirm, 1 means yes and 0 no. Inform and Warn have no answer, so their lambdas return a
    // fixed 1 that shows only that the call came back.
    int Answer;
};

TEST(EngineDialogs, TheEnginesQuestionsAndNoticesAreMessageBoxesWithTheirCaptionsAndButtons) {
    const auto confirm = [](TQUVEngineDialogs& d, const std::string& t) { return d.Confirm(t) ? 1 : 0; };
    const TBoxCase cases[] = {
        {"ConfirmYes", confirm, "Confirmation", QMessageBox::Question, QString("Yes"), 1},
        {"ConfirmNo", confirm, "Confirmation", QMessageBox::Question, QString("No"), 0},
        {"ConfirmClosed", confirm, "Confirmation", QMessageBox::Question, std::nullopt, 0},
        {"Inform", [](TQUVEngineDialogs& d, const std::string& t) { d.Inform(t); return 1; }, "Information",
         QMessageBox::Information, QString("OK"), 1},
        {"Warn", [](TQUVEngineDialogs& d, const std::string& t) { d.Warn(t); return 1; }, "Warning",
         QMessageBox::Warning, QString("OK"), 1},
    };
    // Engine text is in its code page.
    const std::string text = "Database file was not correctly closed last time. Caf\xe9?";
    for (const TBoxCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedUi ui;
        ui::TQtEngineDialogs dialogs(ui.Services);
        // Capturing by reference is enough here, since the box opens and closes within this pass
        // of the loop.
        ui.Runner.Expect<QMessageBox>([&](QMessageBox& box) {
            EXPECT_EQ(box.windowTitle(), c.Caption);
            EXPECT_EQ(box.icon(), c.Icon);
            // The byte 0xE9 must arrive as U+00E9. Read as UTF-8 it would be an invalid sequence
            // and the text would differ.
            EXPECT_EQ(box.text(), QStringLiteral("Database file was not correctly closed last time. Caf\u00e9?"));
            EXPECT_EQ(ButtonTexts(box), c.Icon == QMessageBox::Question ? QStringList({"No", "Yes"}) : QStringList({"OK"}));
            // Closing a question box without a button has to count as No, as the ConfirmClosed
            // case expects.
            if (c.Button)
                ButtonNamed(box, *c.Button)->click();
            else
                box.close();
        });
        EXPECT_EQ(c.Call(dialogs, text), c.Answer);
        EXPECT_EQ(ui.Runner.Remaining(), 0u);
    }
}

// The dialogs registered with the engine: a database whose file refuses its
// password asks through the password dialog until the user gets it right or
// cancels.
TEST(EngineDialogs, AFileThatRefusesItsPasswordAsksThroughThePasswordDialog) {
    struct TCase {
        const char* Name;
        std::vector<TPasswordAnswer> Answers;
        bool Opens;
        // What the database's Password holds after Open, whether or not it succeeded.
        std::string FinalPassword;
    };
    // "right" fails on its case alone, the empty password fails too, and "Right" opens the file. A
    // cancelled "Right" leaves "Wrong" in place. In the last case OK stores the empty password
    // over "Wrong", and closing the next dialog drops the "Right" typed there.
    const TCase cases[] = {
        {"RetriesUntilRight", {{"right", "OK"}, {"", "Enter"}, {"Right", "OK"}}, true, "Right"},
        {"CancelKeepsThePassword", {{"Right", "Cancel"}}, false, "Wrong"},
        {"EmptyStoredThenClosed", {{"", "OK"}, {"Right", "Close"}}, false, ""},
    };
    TTempDir folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedUi ui;
        // Declared after ui and so destroyed before it, along with the dialogs it owns, which were
        // built on ui.Services.
        TQUVEngineContext context;
        context.SetDialogs(std::make_unique<ui::TQtEngineDialogs>(ui.Services));
        const std::string file = folder.Path(std::string(c.Name) + ".quv");
        {
            // The inner scope destroys the creating database before another one opens the file.
            TQUVDatabase creator(nullptr);
            creator.SetDatabaseName("Creator");
            creator.SetDatabaseFileName(file);
            creator.Password = "Right";
            creator.CreateDatabase();
        }
        TQUVDatabase database(nullptr);
        database.SetDatabaseName("DB");
        database.SetDatabaseFileName(file);
        database.Password = "Wrong";
        // Dialogs are queued in the order the retries will ask for them. No name is passed, so the
        // name label is expected to be empty.
        for (const TPasswordAnswer& answer : c.Answers) ExpectPasswordDialog(ui.Runner, answer);

        if (c.Opens) {
            database.Open();
            EXPECT_TRUE(database.Connected());
        } else {
            // Giving up makes Open fail with an engine error instead of returning quietly with the
            // database closed.
            EXPECT_EQ(EngineErrorCode([&] { database.Open(); }), 30445);
            EXPECT_FALSE(database.Connected());
        }
        EXPECT_EQ(database.Password, c.FinalPassword);
        // A dialog still queued would mean that the engine stopped asking too early.
        EXPECT_EQ(ui.Runner.Remaining(), 0u);
        database.Close();
    }
}

} // namespace
