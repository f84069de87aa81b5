/*
 * Checks the edit mask by itself and inside a box that receives simulated keys and clicks. The
 * first tests follow a mask through three steps: it becomes a Qt input mask, a value's text is
 * fitted to it, and the text displayed is turned back into the value to store. The typing tests
 * run tables of cases, each in a new window, so no text, focus or selection carries over. In them
 * the focus must arrive before the keys, because its way in decides where typing starts and what
 * it replaces.
 */
#include "EditMask.h"
#include "TypingNotice.h"
#include "UiTestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

struct TMaskCase {
    const char* Mask;
    // In a Qt mask 9 demands a digit and 0 permits one, so the digits swap: 99/99/0000 becomes
    // 00/00/9999.
    QString InputMask;
    QString Value;   // a value's text
    QString Shown;   // laid into the mask, as a masked line edit shows it
    QString Stored;  // what the edit showing it gives back
};

TEST(EditMask, MasksBecomeQtMasksAndValuesFitTheirGroups) {
    const TMaskCase cases[] = {
        {"!99/99/0000;1; ", "00/00/9999; ", "5/03/2009", " 5/03/2009", " 5/03/2009"},
        {"!99/99/00;1; ", "00/00/99; ", "5/03/2009", " 5/03/09", " 5/03/09"},
        {"00 000 000 000;1; ", "99 999 999 999; ", "51 824 753 556", "51 824 753 556", "51 824 753 556"},
        // Runs that do not match the groups go in as typed.
        {"00 000 000 000;1; ", "99 999 999 999; ", "51824753556", "51824753556", "51 824 753 556"},
        {"00-00;0;*", "99-99;*", "12-34", "12-34", "1234"},
        {"\\A99;1;_", "\\A00;_", "7", "A_7", "A_7"},
        {">LL<l", ">AA<a;_", "abc", "abc", "ABc"},
        {"", "", "free text", "free text", "free text"},
    };
    for (const TMaskCase& c : cases) {
        SCOPED_TRACE(std::string(c.Mask) + " / " + c.Value.toStdString());
        const ui::TEditMask mask(QString::fromLatin1(c.Mask));
        EXPECT_EQ(mask.InputMask(), c.InputMask);
        // Fit pads a short group at its left and keeps the end of a long year: under a two-digit
        // year 5/03/2009 becomes 5/03/09 with a blank before the 5.
        EXPECT_EQ(mask.Fit(c.Value), c.Shown);
        // A real line edit lays the text out, so separators that Fit left out are put in here:
        // 51824753556 displays as 51 824 753 556. displayText() is read because text() leaves out
        // the mask's blank characters.
        QLineEdit edit;
        edit.setInputMask(mask.InputMask());
        edit.setText(mask.Fit(c.Value));
        EXPECT_EQ(mask.Value(edit.displayText()), c.Stored);
    }
}

// A mask with nothing filled in gives an empty string, while a single digit is enough to give the
// whole text back. Otherwise an untouched date box would store its bare slashes as a value.
TEST(EditMask, AMaskLeftBlankHasNoValue) {
    const ui::TEditMask date(QStringLiteral("!99/99/0000;1; "));
    // The field after the first semicolon decides this: 1 keeps the separators in the value, 0 in
    // the second mask drops them.
    EXPECT_TRUE(date.SaveLiterals());
    EXPECT_EQ(date.Blank(), QLatin1Char(' '));
    EXPECT_EQ(date.Value(QStringLiteral("  /  /    ")), QString());
    EXPECT_EQ(date.Value(QStringLiteral(" 1/  /    ")), QStringLiteral(" 1/  /    "));
    const ui::TEditMask code(QStringLiteral("000;0;_"));
    EXPECT_FALSE(code.SaveLiterals());
    EXPECT_EQ(code.Value(QStringLiteral("___")), QString());
}

// How the focus reaches the masked box before the user types.
enum class TArrival {
    Tab,          // Tab from the box before it
    ClickPast,    // a click right of the text, in the box's empty part
    ClickAt,      // a click on the character position given
    AfterMessage, // the focus comes back when another window closes
    SelectAll     // Tab, then Ctrl+A
};

struct TTypingCase {
    const char* Name;
    const char* Mask;
    const char* Shown;  // the box's text before
    TArrival Arrival;
    int Position;       // for ClickAt
    const char* Typed;
    // Compared with the displayed text, so unfilled positions count: the half typed 51824 ends in
    // eight blanks.
    const char* After;  // the box's text after
};

// Shows the case's box after a line edit, brings the focus in as the case
// says, types its keys and checks the box's text.
void TypeInto(const TTypingCase& c) {
    SCOPED_TRACE(c.Name);
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* box = new ui::TMaskEdit(&window);
    // Keeps an empty part to the right of the text, where ClickPast clicks ten pixels from the
    // edge.
    box->setMinimumWidth(300);
    box->SetEditMask(QString::fromLatin1(c.Mask));
    box->setText(QString::fromLatin1(c.Shown));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(box);
    // A failed ASSERT leaves only this function, so the test goes on with its next case.
    ASSERT_TRUE(ShowActive(window));
    before->setFocus();
    switch (c.Arrival) {
    case TArrival::Tab: QTest::keyClick(before, Qt::Key_Tab); break;
    case TArrival::ClickPast:
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 10, box->height() / 2));
        break;
    case TArrival::ClickAt: {
        // The cursor is put at the position only to ask where it is drawn. The first box then gets
        // the focus, so that it is the click that brings it into the masked box.
        box->setCursorPosition(c.Position);
        const QPoint at = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(1, 0);
        before->setFocus();
        QTest::mouseClick(box, Qt::LeftButton, {}, at);
        break;
    }
    // Closing a second active window hands the focus back without a Tab or a click. end(false)
    // first leaves the cursor after the text with nothing selected.
    case TArrival::AfterMessage: {
        box->setFocus();
        box->end(false);
        QWidget message;
        ASSERT_TRUE(ShowActive(message));
        message.close();
        ASSERT_TRUE(ShowActive(window));
        break;
    }
    case TArrival::SelectAll:
        QTest::keyClick(before, Qt::Key_Tab);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        break;
    }
    // QTest sends keys straight to the box named, focused or not, so without this a case could
    // pass though the focus never arrived.
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClicks(box, QString::fromLatin1(c.Typed));
    EXPECT_EQ(box->displayText().toStdString(), c.After);
}

// An empty or half filled date takes its digits from the first free position, even after a click
// on the year at position 7. In a full date the click counts: typing 4 at position 4 of 15/03/1990
// replaces the 3 and gives 15/04/1990.
TEST(MaskEdit, TypedDigitsGoInFromTheFirstEmptyPositionHoweverTheFocusArrived) {
    const char* const date = "!99/99/0000;1; ";
    const TTypingCase cases[] = {
        {"Tab into an empty date", date, "", TArrival::Tab, 0, "15031990", "15/03/1990"},
        {"click past the text of an empty date", date, "", TArrival::ClickPast, 0, "15031990", "15/03/1990"},
        {"click on the year of an empty date", date, "", TArrival::ClickAt, 7, "15031990", "15/03/1990"},
        {"click past a date half typed", date, "15/03/", TArrival::ClickPast, 0, "1990", "15/03/1990"},
        {"ABN after a message", "00 000 000 000;1; ", "12 345", TArrival::AfterMessage, 0, "678900",
         "12 345 678 900"},
        // A box filled to its end: Tab selects it all, a click edits where it falls.
        {"Tab into a full date", date, " 5/03/2009", TArrival::Tab, 0, "15031990", "15/03/1990"},
        {"Tab into a full ABN, half typed", "99 999 999 999;1; ", "12 345 678 900", TArrival::Tab, 0, "51824",
         "51 824        "},
        {"click on the month of a full date", date, "15/03/1990", TArrival::ClickAt, 4, "4", "15/04/1990"},
    };
    for (const TTypingCase& c : cases) TypeInto(c);
}

// In the number mask a blank is both the separator and the sign of an empty digit. In 51 824 753
// 556 each typed blank comes where the box has already passed the separator, and adds nothing. In
// 12345 78900 the groups before it were typed without blanks, so the blank takes the first digit's
// place in the third group and 78 follows it.
TEST(MaskEdit, ATypedSeparatorPassesOverTheLiteralTheBoxHasPassedAndAFullBoxClickedPastItsTextIsRetyped) {
    const char* const date = "!99/99/0000;1; ";
    const char* const abn = "99 999 999 999;1; ";
    const TTypingCase cases[] = {
        // An ABN as printed, after Tab, select-all, a click past the text and a message.
        {"ABN with its blanks", abn, "", TArrival::Tab, 0, "51 824 753 556", "51 824 753 556"},
        {"ABN without its blanks", abn, "", TArrival::Tab, 0, "51824753556", "51 824 753 556"},
        {"ABN with its blanks over a full one", abn, "12 345 678 900", TArrival::SelectAll, 0, "51 824 753 556",
         "51 824 753 556"},
        {"ABN with its blanks after a click", abn, "", TArrival::ClickPast, 0, "51 824 753 556", "51 824 753 556"},
        {"the rest of an ABN after a message", abn, "51 824", TArrival::AfterMessage, 0, " 753 556",
         "51 824 753 556"},
        // Typed on without the blanks, a blank the user types stays in its place.
        {"a blank left for a missing digit", abn, "", TArrival::Tab, 0, "12345 78900", "12 345  78 900"},
        {"a date with its separators", date, "", TArrival::Tab, 0, "01/01/2024", "01/01/2024"},
        {"a date without its separators", date, "", TArrival::Tab, 0, "01012024", "01/01/2024"},
        {"a date typed over a full one", date, "15/03/1990", TArrival::SelectAll, 0, "30/11/2026", "30/11/2026"},
        // A click past the text of a full box: the typed value replaces it.
        {"click past the text of a full date", date, " 5/02/2018", TArrival::ClickPast, 0, "01/01/2025",
         "01/01/2025"},
        {"click past the text of a full ABN", abn, "12 345 678 900", TArrival::ClickPast, 0, "51 824 753 556",
         "51 824 753 556"},
    };
    for (const TTypingCase& c : cases) TypeInto(c);
}

struct TYearCase {
    const char* Name;
    const char* Shown;   // the box's text before
    TArrival Arrival;
    int Position;        // for ClickAt
    const char* Typed;
    Qt::Key Leave;       // Tab or Return, after typing
    const char* After;   // the box's text after
    // Kept apart from After because a refusal can be followed by a good date, as when 01/01/2150
    // is typed and then 01/01/2027.
    bool Refused;
};

// What comes back depends on what was there: over 15/03/1990 the whole old date returns, while in
// an empty box 01011850 keeps 01/01 and loses only its year. Two digits are let through, and a
// year of 1226 stays when nothing was typed.
TEST(MaskEdit, ADateMaskRefusesAYearOutside1900To2100AndTheDateShownBeforeComesBack) {
    const QString note = QStringLiteral("Please enter a year from 1900 to 2100.");
    const TYearCase cases[] = {
        {"in range", "", TArrival::Tab, 0, "01012100", Qt::Key_Tab, "01/01/2100", false},
        {"two digits are read on", "", TArrival::Tab, 0, "010125", Qt::Key_Tab, "01/01/25  ", false},
        {"an empty box, refused at the last digit", "", TArrival::Tab, 0, "01011850", Qt::Key_Tab, "01/01/    ",
         true},
        {"over a full one: the whole date comes back", "15/03/1990", TArrival::SelectAll, 0, "30/11/2101",
         Qt::Key_Tab, "15/03/1990", true},
        {"after Tab", "15/03/1990", TArrival::Tab, 0, "01012150", Qt::Key_Tab, "15/03/1990", true},
        {"and the date typed again", "15/03/1990", TArrival::SelectAll, 0, "01/01/215001/01/2027", Qt::Key_Tab,
         "01/01/2027", true},
        {"a click into the year and 12", "30/11/2026", TArrival::ClickAt, 6, "12", Qt::Key_Tab, "30/11/2026", true},
        {"the same with Enter", "30/11/2026", TArrival::ClickAt, 6, "12", Qt::Key_Return, "30/11/2026", true},
        {"three digits", "15/03/1990", TArrival::SelectAll, 0, "01/03/202", Qt::Key_Tab, "15/03/1990", true},
        {"three digits in an empty box", "", TArrival::Tab, 0, "0103202", Qt::Key_Return, "  /  /    ", true},
        {"left without typing", "30/11/1226", TArrival::Tab, 0, "", Qt::Key_Tab, "30/11/1226", false},
    };
    for (const TYearCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* box = new ui::TMaskEdit(&window);
        auto* after = new QLineEdit(&window);
        box->SetEditMask(QString::fromLatin1(ui::DateEditMask));
        box->setText(QString::fromLatin1(c.Shown));
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(box), static_cast<QWidget*>(after)})
            layout->addWidget(w);
        ASSERT_TRUE(ShowActive(window));
        before->setFocus();
        if (c.Arrival == TArrival::ClickAt) {
            // Position 6 is the first digit of the year: typing 12 there would turn 2026 into
            // 1226, which is out of range.
            box->setCursorPosition(c.Position);
            const QPoint at = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(1, 0);
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
        } else {
            QTest::keyClick(before, Qt::Key_Tab);
            if (c.Arrival == TArrival::SelectAll) QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        }
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClicks(box, QString::fromLatin1(c.Typed));
        // The notice is read after the last typed key and, if there is none yet, again after
        // leaving, so a refusal counts at either moment.
        QString shown = ui::TypingNotice(box);
        QTest::keyClick(box, c.Leave);
        if (shown.isEmpty()) shown = ui::TypingNotice(box);
        EXPECT_EQ(box->displayText().toStdString(), c.After);
        EXPECT_EQ(shown.toStdString(), c.Refused ? note.toStdString() : "");
    }
}

// FirstEmpty gives the first position to type in after the last filled one, not the first gap, and
// -1 when the last position is filled. So an empty month before 1990 still gives -1, and a date
// with only its day gives 3, past the slash at 2.
TEST(EditMask, TypingGoesOnAfterTheLastCharacter) {
    const ui::TEditMask date(QStringLiteral("!99/99/0000;1; "));
    EXPECT_EQ(date.FirstEmpty(QStringLiteral("  /  /    ")), 0);
    EXPECT_EQ(date.FirstEmpty(QStringLiteral("15/03/    ")), 6);
    EXPECT_EQ(date.FirstEmpty(QStringLiteral("15/  /    ")), 1 + 2);
    EXPECT_EQ(date.FirstEmpty(QStringLiteral(" 5/03/2009")), -1);
    EXPECT_EQ(date.FirstEmpty(QStringLiteral("15/  /1990")), -1);
    const ui::TEditMask code(QStringLiteral("\\A99;1;_"));
    EXPECT_EQ(code.FirstEmpty(QStringLiteral("A7_")), 2);
}

} // namespace
