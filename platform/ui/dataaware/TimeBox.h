// A time box for typed times: hours and minutes with AM or PM ("hh:mm AP").
// A time is typed as people type it: "02:30 PM", "2:30 pm", "2:30p",
// "14:30" and "1430" all give half past two in the afternoon. Without AM or
// PM the hours are read on the 24-hour clock ("2:30" is 02:30 AM), and
// minutes not typed after typed hours are 00 ("2 PM" is 02:00 PM). The hours
// take their digits and move on to the minutes when full (two digits, or one
// from 3); a separator (':', '.' or a blank) moves on from a part typed
// short, and one typed after the box moved on by itself is passed over.
// Typing starts at the hours after Tab, after select-all and after a click
// on the hours; a click on the minutes or on AM/PM changes that part, but a
// whole time typed after it is still read from its hours. A key that would
// make no time (hours of 24 or more, AM after hours from 13, a digit after
// the minutes, a letter or sign no time holds) is refused with a note
// beside the box and the rest stays. Tab leaves the box from any part (a
// time typed short, "9", is whole).
#pragma once

#include <QTimeEdit>

#include "KeyTyping.h"

namespace ui {

class TTimeBox : public QTimeEdit {
public:
    explicit TTimeBox(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab leaves the box, as from any other box, wherever the cursor is.
    bool focusNextPrevChild(bool next) override;

private:
    // Takes one typed digit, separator or AM/PM letter into the time being typed.
    void Type(QChar key);
    // Shows the time the keys typed so far give; false (nothing shown) when
    // they give none.
    bool ShowTyped();
    // The note beside the box for a key refused.
    void RefuseKey();

    TTypedKeys<QTime> typing_;
};

} // namespace ui
