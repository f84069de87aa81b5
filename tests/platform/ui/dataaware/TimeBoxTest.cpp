#include "TimeBox.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "TypingNotice.h"
#include "UiTestSupport.h"

// Test failures show times as text.
inline void PrintTo(const QTime& time, std::ostream* os) { *os << time.toString(Qt::ISODate).toStdString(); }

namespace {

// A time box between two line edits, showing `time`.
struct TTimeWindow : TBoxBetweenEdits<ui::TTimeBox> {
    explicit TTimeWindow(const QTime& time) { Box->setTime(time); }
};

// How the focus reaches the time box before the user types.
enum class TTimeArrival { Tab, Backtab, SelectAll, SelectAllAndDelete, ClickOnHours, ClickOnMinutes, ClickOnAmPm };

struct TTypedTime {
    TTimeArrival Arrival;
    const char* Typed;
    QTime Time;  // after leaving the box
    bool Refused = false;
};

TEST(TimeBox, ATimeTypedAsPeopleTypeItGivesThatTime) {
    const QTime shown(9, 30);
    using A = TTimeArrival;
    const TTypedTime cases[] = {
        // Over the whole time: with or without a leading zero, AM/PM or 24-hour.
        {A::SelectAll, "02:30 PM", QTime(14, 30)},
        {A::SelectAll, "2:30 PM", QTime(14, 30)},
        {A::SelectAll, "14:30", QTime(14, 30)},
        {A::SelectAll, "10:15 AM", QTime(10, 15)},
        {A::SelectAllAndDelete, "2:30 PM", QTime(14, 30)},
        {A::SelectAllAndDelete, "7", QTime(7, 0)},
        {A::Tab, "02:30 PM", QTime(14, 30)},
        {A::Tab, "14:30", QTime(14, 30)},
        {A::Tab, "2:30 pm", QTime(14, 30)},
        {A::Tab, "2:30p", QTime(14, 30)},
        {A::Tab, "1430", QTime(14, 30)},
        {A::Tab, "14.30", QTime(14, 30)},
        {A::Tab, "2:30", QTime(2, 30)},
        {A::Tab, "12:00 AM", QTime(0, 0)},
        {A::Tab, "12:45 PM", QTime(12, 45)},
        {A::Tab, "0:05", QTime(0, 5)},
        // Typed hours alone: on the hour.
        {A::Tab, "9", QTime(9, 0)},
        {A::Tab, "2 PM", QTime(14, 0)},
        {A::Backtab, "08:05 AM", QTime(8, 5)},
        {A::Backtab, "17:45", QTime(17, 45)},
        {A::ClickOnHours, "02:30 PM", QTime(14, 30)},
        {A::ClickOnHours, "11:20", QTime(11, 20)},
        // A click on a later part changes that part, or takes a whole time.
        {A::ClickOnMinutes, "45", QTime(9, 45)},
        {A::ClickOnMinutes, "7", QTime(9, 7)},
        {A::ClickOnMinutes, "2:30 PM", QTime(14, 30)},
        {A::ClickOnAmPm, "p", QTime(21, 30)},
        {A::ClickOnAmPm, "PM", QTime(21, 30)},
        {A::ClickOnAmPm, "14:30", QTime(14, 30)},
        // A key that makes no time is refused where it is typed; the rest stays.
        {A::Tab, "25:00", QTime(2, 0), true},
        {A::Tab, "14:30 AM", QTime(14, 30), true},
        {A::SelectAll, "10:15:45", QTime(10, 15), true},
        // A letter or sign no time holds is refused so too.
        {A::Tab, "x", shown, true},
        {A::ClickOnHours, "q", shown, true},
        {A::SelectAll, "10q:30", QTime(10, 30), true},
        {A::Tab, "2:4#5 pxm", QTime(14, 45), true},
    };
    for (const TTypedTime& c : cases) {
        SCOPED_TRACE(std::string(c.Typed) + " after arrival " + std::to_string(int(c.Arrival)));
        TTimeWindow w(shown);
        auto* box = w.Box;
        ASSERT_TRUE(ShowActive(w.Window));
        w.Before->setFocus();
        QLineEdit* edit = box->findChild<QLineEdit*>();
        ASSERT_EQ(edit->text(), QStringLiteral("09:30 AM"));
        switch (c.Arrival) {
        case A::Tab: QTest::keyClick(w.Before, Qt::Key_Tab); break;
        case A::Backtab:
            w.After->setFocus();
            QTest::keyClick(w.After, Qt::Key_Backtab, Qt::ShiftModifier);
            break;
        case A::SelectAll:
        case A::SelectAllAndDelete:
            QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            if (c.Arrival == A::SelectAllAndDelete) QTest::keyClick(box, Qt::Key_Backspace);
            break;
        case A::ClickOnHours:
        case A::ClickOnMinutes:
        case A::ClickOnAmPm: {
            // "09:30 AM": a character of the part clicked.
            ClickOnCharacter(edit, c.Arrival == A::ClickOnHours ? 1 : c.Arrival == A::ClickOnMinutes ? 4 : 7, w.Before);
            break;
        }
        }
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClicks(box, QString::fromLatin1(c.Typed));
        QString notice = ui::TypingNotice(box);
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_FALSE(box->hasFocus());
        EXPECT_EQ(box->time(), c.Time);
        EXPECT_EQ(edit->text(), c.Time.toString(QStringLiteral("hh:mm AP")));
        EXPECT_EQ(notice, c.Refused ? QStringLiteral("Please enter a time such as 9:30 AM or 14:30.") : QString());
    }
}

TEST(TimeBox, TheArrowKeysStillStepThePartTheCursorIsIn) {
    TTimeWindow w(QTime(9, 30));
    ASSERT_TRUE(ShowActive(w.Window));
    w.Before->setFocus();
    QTest::keyClick(w.Before, Qt::Key_Tab);
    QTest::keyClick(w.Box, Qt::Key_Up);
    EXPECT_EQ(w.Box->time(), QTime(10, 30));
    // Typing after an arrow key starts a new time.
    QTest::keyClick(w.Box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.Box, QStringLiteral("4:05 pm"));
    QTest::keyClick(w.Box, Qt::Key_Tab);
    EXPECT_EQ(w.Box->time(), QTime(16, 5));
}

} // namespace
