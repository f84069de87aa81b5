// A date picker for typed dates: day, month and four-digit year with a
// drop-down calendar, and dates from 1900 to 2100 unless another range is
// set. A date is typed as people type it: "01/03/2027", "1/3/2027" or
// "01032027" give the same date. Each part takes its digits and moves on
// when full; a separator moves on from a part typed short, and one typed
// after the box moved on by itself is passed over. Typing starts at the day
// after Tab, after select-all, and after a click on the day; a click on a
// later part starts there, but a whole date typed after it is still read
// from its day. A four-digit year outside the range is refused where it is
// typed, with a note beside the box: the whole date comes back as it was
// and the next key types a new date from its day. A year typed with one or
// three digits is refused so when the box is left or Enter is pressed; a
// year typed with two digits is then read by the given settings' rule,
// never dropped for the year shown before.
#pragma once

#include <QDateEdit>

#include "KeyTyping.h"

#include "FormatSettings.h"

namespace ui {

class TDateBox : public QDateEdit {
public:
    // `settings` reads a two-digit year; it outlives the box.
    explicit TDateBox(const rtl::TFormatSettings& settings, QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Puts the full year in place of a two-digit one in the text typed.
    void ReadTwoDigitYear();
    // Takes one typed digit or separator into the date being typed.
    void Type(QChar key);
    // Shows the date the keys typed so far give.
    void ShowTyped();
    // Ends the date being typed: a year of one or three digits is refused
    // and the whole date typed over comes back (two digits are read on leaving).
    void EndTyping();
    bool YearInRange(int year) const;
    // The note beside the box for a year outside the range.
    void RefuseYear();

    const rtl::TFormatSettings& settings_;
    TTypedKeys<QDate> typing_;
};

} // namespace ui
