// A short note beside a box about a key it refused (a character the data
// cannot hold, a year out of range). It takes neither the focus nor the
// keyboard, so the keys typed after it go on into the box; it goes when the
// box loses the focus or after a few seconds.
#pragma once

#include <QString>

class QWidget;

namespace ui {

void ShowTypingNotice(QWidget* box, const QString& text);
// The note shown beside the box; empty when none is.
QString TypingNotice(const QWidget* box);
// The note of a date box for a year outside its range.
QString YearRangeNote(int first, int last);

} // namespace ui
