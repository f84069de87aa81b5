/*
 * Checks the message boxes of the real service, and in the last test the fake that replaces it.
 * For the real service a script is queued first and runs within the call while the QMessageBox is
 * open, so the value returned by the call is the result of what the script did. A table of cases
 * takes the different kinds of message through each of their buttons and through closing. Further
 * tests cover the Enter key, the width, line breaks and staying on top of other windows.
 */
#include "MessageService.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "UiServices.h"
#include "UiTestSupport.h"

namespace {

using ui::TMessageButtons;

// One way to raise a message, with everything expected of its box, so that a single loop can check
// all kinds alike.
struct TMessageCase {
    const char* Name;
    // The lambdas for ShowError and ShowInfo return mrOk themselves, to fit the signature shared
    // with the methods that give an answer.
    std::function<int(ui::TMessageService&, const QString&)> Call;
    QString Caption;
    QMessageBox::Icon Icon;
    // Each button with the result it gives.
    std::vector<std::pair<QString, int>> Buttons;
    // Result when the box is closed without a button: mrCancel where there is a Cancel, mrNo for
    // yes/no, and mrOk for a lone OK.
    int Closed;
};

// The table is built on the first call and kept, so the reference handed out stays valid for the
// whole run.
const std::vector<TMessageCase>& MessageCases() {
    static const std::vector<TMessageCase> cases = {
        {"ShowError", [](ui::TMessageService& m, const QString& t) { m.ShowError(t); return ui::mrOk; },
         "Error", QMessageBox::Critical, {{"OK", ui::mrOk}}, ui::mrOk},
        {"ShowInfo", [](ui::TMessageService& m, const QString& t) { m.ShowInfo(t); return ui::mrOk; },
         "Information", QMessageBox::Information, {{"OK", ui::mrOk}}, ui::mrOk},
        {"AskYesNo", [](ui::TMessageService& m, const QString& t) { return m.AskYesNo(t); },
         "Please Confirm", QMessageBox::Question, {{"Yes", ui::mrYes}, {"No", ui::mrNo}}, ui::mrNo},
        {"AskYesNoCancel", [](ui::TMessageService& m, const QString& t) { return m.AskYesNoCancel(t); },
         "Please Confirm", QMessageBox::Question,
         {{"Yes", ui::mrYes}, {"No", ui::mrNo}, {"Cancel", ui::mrCancel}}, ui::mrCancel},
        {"AskOkCancel", [](ui::TMessageService& m, const QString& t) { return m.AskOkCancel(t); },
         "Please Confirm", QMessageBox::Question, {{"OK", ui::mrOk}, {"Cancel", ui::mrCancel}}, ui::mrCancel},
        {"WarningBox",
         [](ui::TMessageService& m, const QString& t) {
             // Show takes the complete message, which lets this case pair the question icon with a
             // caption other than "Please Confirm".
             return m.Show({"Warning", t, ui::TMessageIcon::Question, TMessageButtons::YesNo});
         },
         "Warning", QMessageBox::Question, {{"Yes", ui::mrYes}, {"No", ui::mrNo}}, ui::mrNo},
    };
    return cases;
}

TEST(MessageService, EachDialogShowsItsCaptionIconTextAndButtonsAndAnswersWithTheButtonsResult) {
    const QString text = QStringLiteral("The file already exist, replace?");
    for (const TMessageCase& c : MessageCases()) {
        SCOPED_TRACE(c.Name);
        QStringList expectedButtons;
        for (const auto& [caption, result] : c.Buttons) expectedButtons << caption;
        // ButtonTexts is compared with a sorted list, so the table can keep its buttons in reading
        // order.
        expectedButtons.sort();

        // Every button needs a box of its own, since a click ends the dialog. AskYesNoCancel, for
        // example, is called three times here and a fourth time below to be closed.
        for (const auto& [caption, result] : c.Buttons) {
            TScriptedUi ui;
            ui.Runner.Expect<QMessageBox>([&](QMessageBox& box) {
                EXPECT_EQ(box.windowTitle(), c.Caption);
                EXPECT_EQ(box.text(), text);
                EXPECT_EQ(box.icon(), c.Icon);
                EXPECT_EQ(box.textFormat(), Qt::PlainText);
                EXPECT_EQ(ButtonTexts(box), expectedButtons);
                // A failing ASSERT leaves only this lambda, not the test; it keeps a missing
                // button from being used as a null pointer.
                ASSERT_NE(ButtonNamed(box, caption), nullptr);
                ButtonNamed(box, caption)->click();
            });
            EXPECT_EQ(c.Call(ui.Services.Messages(), text), result) << caption.toStdString();
            EXPECT_EQ(ui.Runner.Remaining(), 0u);
        }

        // Closed by the title bar or Escape: No where there is no Cancel, else Cancel.
        TScriptedUi ui;
        ui.Runner.Expect<QMessageBox>([](QMessageBox& box) { box.close(); });
        EXPECT_EQ(c.Call(ui.Services.Messages(), text), c.Closed);
    }
}

TEST(MessageService, EnterAnswersWithTheDefaultButton) {
    // Yes or OK is the default unless the caller names another, as the second case does by passing
    // mrNo.
    const struct {
        const char* Name;
        std::function<int(ui::TMessageService&)> Call;
        int Answer;
    } cases[] = {
        {"yes/no", [](ui::TMessageService& m) { return m.AskYesNo("Print all forms?"); }, ui::mrYes},
        {"yes/no, No first", [](ui::TMessageService& m) { return m.AskYesNo("Delete for good?", ui::mrNo); },
         ui::mrNo},
        {"yes/no/cancel", [](ui::TMessageService& m) { return m.AskYesNoCancel("Save the changes?"); }, ui::mrYes},
        {"ok/cancel", [](ui::TMessageService& m) { return m.AskOkCancel("Send the reminder?"); }, ui::mrOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedUi ui;
        ui.Runner.Expect<QMessageBox>([](QMessageBox& box) {
            ASSERT_TRUE(ShowActive(box));
            // There may be no focus widget even in an active box; the key then goes to the box
            // itself.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &box, Qt::Key_Return);
        });
        EXPECT_EQ(c.Call(ui.Services.Messages()), c.Answer);
    }
}

TEST(MessageService, AShortMessageIsStillWideEnoughForItsTitleBesideTheTitleBarButtons) {
    // The title bar is drawn with a font of the window system, so the title's width is estimated
    // with the application font made bold.
    QFont bold = QApplication::font();
    bold.setBold(true);
    for (const QString& title : {QStringLiteral("Information"), QStringLiteral("Please Confirm")}) {
        SCOPED_TRACE(title.toStdString());
        TScriptedUi ui;
        ui.Runner.Expect<QMessageBox>([&](QMessageBox& box) {
            // The title, the window's icon and three buttons of about 32 pixels.
            EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(title) + 150);
            EXPECT_LE(box.width(), 600);
            ButtonNamed(box, "OK")->click();
        });
        ui.Services.Messages().Show({title, QStringLiteral("Not found"), ui::TMessageIcon::Information,
                                     TMessageButtons::Ok});
    }
}

TEST(MessageService, CarriageReturnsBreakLinesAndMarkupStaysText) {
    TScriptedUi ui;
    ui.Runner.Expect<QMessageBox>([](QMessageBox& box) {
        // A lone \r becomes one line break, so \r\r leaves an empty line, while \r\n counts as a
        // single break and puts "Two" on the very next line. The tags arrive as typed.
        EXPECT_EQ(box.text(), QStringLiteral("A friendly message.\n\nSelect \"Yes\".\nTwo\n<b>bold</b>"));
        ButtonNamed(box, "OK")->click();
    });
    EXPECT_EQ(ui.Services.Messages().AskOkCancel(
                  QStringLiteral("A friendly message.\r\rSelect \"Yes\".\r\nTwo\n<b>bold</b>")),
              ui::mrOk);
}

TEST(MessageService, AMessageStaysOnTopWhileAWindowThatStaysOnTopIsInSight) {
    QDialog plain;
    QDialog onTop;
    // Set before the dialog is shown, because changing the window flags of a visible widget hides
    // it.
    onTop.setWindowFlag(Qt::WindowStaysOnTopHint);
    const struct {
        const char* Name;
        QWidget* Shown;
        bool OnTop;
    } cases[] = {{"no window", nullptr, false}, {"a plain window", &plain, false}, {"a window on top", &onTop, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Shown) c.Shown->show();
        TScriptedUi ui;
        ui.Runner.Expect<QMessageBox>([&](QMessageBox& box) {
            // The script only looks at the flag and presses nothing; the runner takes a box left
            // open as closed by the user.
            EXPECT_EQ(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.OnTop);
        });
        ui.Services.Messages().ShowInfo("Not found");
        // Hidden before the next case, so that each case has no window in sight but its own.
        if (c.Shown) c.Shown->hide();
    }
}

TEST(MessageService, TheFakeRecordsEveryMessageAndAnswersOnlyQuestionsFromItsScript) {
    ui::TFakeMessageService fake;
    // Needs no answer: three messages follow with only two answers queued, and both questions
    // still get theirs, in the order queued.
    fake.ShowError("ERROR: Form Name is empty");
    fake.Answer(ui::mrNo);
    fake.Answer(ui::mrCancel);
    EXPECT_EQ(fake.AskYesNo("Print all forms?"), ui::mrNo);
    EXPECT_EQ(fake.AskYesNoCancel("Do you want to save the changes?"), ui::mrCancel);
    ASSERT_EQ(fake.Shown.size(), 3u);
    EXPECT_EQ(fake.Shown[0], (ui::TMessage{"Error", "ERROR: Form Name is empty", ui::TMessageIcon::Stop,
                                           TMessageButtons::Ok}));
    EXPECT_EQ(fake.Shown[1].Caption, "Please Confirm");
    EXPECT_EQ(fake.Shown[2].Buttons, TMessageButtons::YesNoCancel);

    TExpectScriptFailures failures;
    // A question without an answer left, and an answer the question has no button for.
    EXPECT_THROW(fake.AskYesNo("Start compact process?"), ui::EScriptFailure);
    // An answer is queued this time, but a yes/no question cannot give mrCancel, so the fake
    // refuses it and quotes its number, 2.
    fake.Answer(ui::mrCancel);
    EXPECT_THROW(fake.AskYesNo("Start repairing process?"), ui::EScriptFailure);
    ASSERT_EQ(failures.Failures.size(), 2);
    EXPECT_TRUE(failures.Failures[0].contains("Start compact process?"));
    EXPECT_TRUE(failures.Failures[1].contains("no button answering 2"));
}

} // namespace
