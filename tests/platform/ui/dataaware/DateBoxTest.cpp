#include "DateBox.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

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
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* box = new ui::TDateBox(settings, &window);
        box->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
        box->setDate(QDate(2011, 6, 1));
        auto* after = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(box), static_cast<QWidget*>(after)})
            layout->addWidget(w);
        ASSERT_TRUE(ShowActive(window));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClicks(box, QString::fromLatin1(c.Typed));
        QTest::keyClick(box, c.Leave);
        EXPECT_EQ(box->date(), c.Date);
        EXPECT_EQ(box->text(), c.Date.toString(QStringLiteral("d/MM/yyyy")));
    }
}

} // namespace
