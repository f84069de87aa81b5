// A date picker for typed dates: day, month and four-digit year with a
// drop-down calendar. A year typed with two digits is read by the given
// settings' rule when the box is left or Enter is pressed, never dropped
// for the year shown before.
#pragma once

#include <QDateEdit>

#include "FormatSettings.h"

namespace ui {

class TDateBox : public QDateEdit {
public:
    // `settings` reads a two-digit year; it outlives the box.
    explicit TDateBox(const rtl::TFormatSettings& settings, QWidget* parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Puts the full year in place of a two-digit one in the text typed.
    void ReadTwoDigitYear();

    const rtl::TFormatSettings& settings_;
};

} // namespace ui
