// A year outside 1900-2100 typed into a date box as people type a date, and
// what the box must do with it.
#pragma once

#include <QDate>
#include <QDateEdit>
#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "TypingNotice.h"
#include "UiTestSupport.h"

// Types a year of 2150 into `box` every way people type a date (after Tab
// from `before`, a click on the day or on the year, select-all; with and
// without separators and leading zeros), each time from `was`: the year is
// refused with its note, at its last digit or as the box is left, and the
// whole date stays `was`, shown as `shown`, never the old year under the
// day and month typed. `picture` is called with the note showing after the
// first arrival of kind `pictured` that shows it at once.
inline void ExpectEveryRefusedYearKeepsTheDate(QDateEdit* box, QWidget* before, const QDate& was,
                                               const QString& shown, TDateArrival pictured,
                                               const std::function<void()>& picture) {
    using A = TDateArrival;
    const std::pair<A, const char*> typings[] = {
        {A::Tab, "01/01/2150"},       {A::Tab, "1/1/2150"},         {A::Tab, "01012150"},
        {A::ClickOnDay, "01/01/2150"}, {A::ClickOnDay, "1/1/2150"}, {A::SelectAll, "01/01/2150"},
        {A::SelectAll, "1/01/2150"},  {A::SelectAll, "01012150"},   {A::ClickOnYear, "2150"},
    };
    bool pictureTaken = false;
    for (const auto& [arrival, typed] : typings) {
        SCOPED_TRACE(std::string(typed) + " after arrival " + std::to_string(int(arrival)));
        box->setDate(was);
        TypeDateAfter(box, before, arrival, QString::fromLatin1(typed));
        // Refused at its last digit, or when the box is left after a click
        // on the year (the keys might yet be a date from its day).
        QString notice = ui::TypingNotice(box);
        EXPECT_EQ(box->date(), was);
        if (arrival == pictured && !notice.isEmpty() && !pictureTaken) {
            picture();
            pictureTaken = true;
        }
        QTest::keyClick(box, Qt::Key_Tab);
        if (notice.isEmpty())
            notice = ui::TypingNotice(box);
        EXPECT_EQ(notice, QStringLiteral("Please enter a year from 1900 to 2100."));
        EXPECT_EQ(box->date(), was);
        EXPECT_EQ(box->text(), shown);
    }
}
