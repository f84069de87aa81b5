#include "DateBox.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>


#include <gtest/gtest.h>

#include "TypingNotice.h"
#include "UiTestSupport.h"

// Test failures show dates as text.
inline void PrintTo(const QDate& date, std::ostream* os) { *os << date.toString(Qt::ISODate).toStdString(); }

namespace {

// A date box between two line edits, showing `date`.
struct TBoxWindow : TBoxBetweenEdits<ui::TDateBox> {
    TBoxWindow(const rtl::TFormatSettings& settings, const QDate& date) : TBoxBetweenEdits(settings) {
        Box->setDate(date);
    }
};

struct TDateCase {
    const char* Typed;  // after Tab into the box, from its day
    Qt::Key Leave;      // the key that ends the entry
    QDate Date;
};

TEST(DateBox, ATwoDigitYearIsReadByTheSettingsRuleNotDropped) {
    rtl::TFormatSettings settings;
    settings.TwoDigitYearBase = 1930;
    const TDateCase cases[] = {
        {"150390", Qt::Key_Tab, QDate(1990, 3, 15)},   {"010125", Qt::Key_Tab, QDate(2025, 1, 1)},
        {"301229", Qt::Key_Tab, QDate(2029, 12, 30)},  {"010130", Qt::Key_Return, QDate(1930, 1, 1)},
        {"15031990", Qt::Key_Tab, QDate(1990, 3, 15)}, {"01012030", Qt::Key_Return, QDate(2030, 1, 1)},
    };
    for (const TDateCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        TBoxWindow w(settings, QDate(2011, 6, 1));
        auto* before = w.Before;
        auto* box = w.Box;
        box->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
        ASSERT_TRUE(ShowActive(w.Window));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClicks(box, QString::fromLatin1(c.Typed));
        QTest::keyClick(box, c.Leave);
        EXPECT_EQ(box->date(), c.Date);
        EXPECT_EQ(box->text(), c.Date.toString(QStringLiteral("d/MM/yyyy")));
    }
}

// How the focus reaches the date box before the user types.
enum class TDateArrival { Tab, Backtab, SelectAll, ClickOnDay, ClickOnMonth, ClickOnYear };

struct TTypedDate {
    TDateArrival Arrival;
    const char* Typed;
    QDate Date;            // after leaving the box
    bool YearRefused = false;
};

TEST(DateBox, ADateTypedAsPeopleTypeItGivesThatDateAndAYearOutOfRangeIsRefused) {
    rtl::TFormatSettings settings;
    settings.TwoDigitYearBase = 1930;
    const QDate shown(2026, 12, 16);
    using A = TDateArrival;
    const TTypedDate cases[] = {
        // Leading zeros or none, separators or none.
        {A::Tab, "01/01/2024", QDate(2024, 1, 1)},
        {A::Tab, "1/1/2024", QDate(2024, 1, 1)},
        {A::Tab, "01012024", QDate(2024, 1, 1)},
        {A::Tab, "15/02/2027", QDate(2027, 2, 15)},
        {A::Tab, "9/9/1999", QDate(1999, 9, 9)},
        {A::Tab, "31-12-2099", QDate(2099, 12, 31)},
        {A::Backtab, "01/03/2027", QDate(2027, 3, 1)},
        {A::SelectAll, "30/11/2026", QDate(2026, 11, 30)},
        {A::SelectAll, "3/4/2025", QDate(2025, 4, 3)},
        {A::SelectAll, "30112026", QDate(2026, 11, 30)},
        {A::SelectAll, "01/03/25", QDate(2025, 3, 1)},
        {A::ClickOnDay, "01/03/2027", QDate(2027, 3, 1)},
        {A::ClickOnDay, "15022027", QDate(2027, 2, 15)},
        // A click on a later part changes that part, or takes a whole date.
        {A::ClickOnYear, "2027", QDate(2027, 12, 16)},
        {A::ClickOnMonth, "3", QDate(2026, 3, 16)},
        {A::ClickOnMonth, "01/03/2027", QDate(2027, 3, 1)},
        // A year outside 1900-2100 is refused as it is typed: the whole
        // date stays as it was, never its year under the new day and month,
        // and the date typed again goes in from its day.
        {A::Tab, "01/03/0320", shown, true},
        {A::Tab, "01/01/2150", shown, true},
        {A::Tab, "01012150", shown, true},
        {A::Backtab, "1/1/2150", shown, true},
        {A::SelectAll, "1/1/2101", shown, true},
        {A::SelectAll, "01/01/2150", shown, true},
        {A::ClickOnDay, "01/01/2150", shown, true},
        {A::ClickOnMonth, "01/01/2150", shown, true},
        {A::ClickOnYear, "2150", shown, true},
        {A::Tab, "15/02/022015/02/2027", QDate(2027, 2, 15), true},
        {A::ClickOnDay, "1/1/21501/1/2027", QDate(2027, 1, 1), true},
        {A::Tab, "1/3/202", shown, true},
    };
    for (const TTypedDate& c : cases) {
        SCOPED_TRACE(std::string(c.Typed) + " after arrival " + std::to_string(int(c.Arrival)));
        TBoxWindow w(settings, shown);
        auto* before = w.Before;
        auto* box = w.Box;
        auto* after = w.After;
        ASSERT_TRUE(ShowActive(w.Window));
        before->setFocus();
        QLineEdit* edit = box->findChild<QLineEdit*>();
        switch (c.Arrival) {
        case A::Tab: QTest::keyClick(before, Qt::Key_Tab); break;
        case A::Backtab:
            after->setFocus();
            QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
            break;
        case A::SelectAll:
            QTest::keyClick(before, Qt::Key_Tab);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            break;
        case A::ClickOnDay:
        case A::ClickOnMonth:
        case A::ClickOnYear: {
            // "16/12/2026": a character of the part clicked.
            ClickOnCharacter(edit, c.Arrival == A::ClickOnDay ? 1 : c.Arrival == A::ClickOnMonth ? 4 : 8, before);
            break;
        }
        }
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClicks(box, QString::fromLatin1(c.Typed));
        QString notice = ui::TypingNotice(box);
        QTest::keyClick(box, Qt::Key_Tab);
        if (notice.isEmpty()) notice = ui::TypingNotice(box);
        EXPECT_EQ(box->date(), c.Date);
        EXPECT_EQ(box->text(), c.Date.toString(QStringLiteral("d/MM/yyyy")));
        EXPECT_EQ(notice, c.YearRefused ? QStringLiteral("Please enter a year from 1900 to 2100.") : QString());
    }
}

} // namespace
