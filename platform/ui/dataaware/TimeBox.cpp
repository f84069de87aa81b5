#include "TimeBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <optional>

#include "TypingNotice.h"

namespace ui {

namespace {

enum TTimePart { HourPart, MinutePart, AmPmPart, TimeDone };

// The keys typed for each part of a time and the part the next key goes to.
struct TTypedTime {
    QString Hours;
    QString Minutes;
    QChar AmPm;       // 'A', 'P' or none
    int Next = HourPart;
    bool Fits = true;  // false when a digit came after the minutes

    // Hours and full minutes: a time typed whole.
    bool Whole() const { return !Hours.isEmpty() && Next >= AmPmPart; }
};

bool IsAmPmLetter(QChar key) {
    const QChar c = key.toLower();
    return c == QLatin1Char('a') || c == QLatin1Char('p') || c == QLatin1Char('m');
}

bool IsTimeSeparator(QChar key) {
    return key == QLatin1Char(':') || key == QLatin1Char('.') || key == QLatin1Char(' ');
}

// Reads typed keys from the part `start` on: a part moves on when it is
// full (two digits, hours from 3 or minutes from 6 with one) or at a
// separator; a separator right after a part moved on by itself is passed
// over. 'a' or 'p' sets AM or PM wherever it is typed; the 'm' after it is
// passed over.
TTypedTime ReadTimeKeys(const QString& keys, int start) {
    TTypedTime t;
    t.Next = start;
    bool movedOn = false;
    for (const QChar key : keys) {
        if (IsAmPmLetter(key)) {
            const QChar c = key.toLower();
            if (c != QLatin1Char('m')) {
                t.AmPm = c == QLatin1Char('a') ? QLatin1Char('A') : QLatin1Char('P');
                t.Next = TimeDone;
            }
            movedOn = false;
            continue;
        }
        if (!key.isDigit()) {
            if (!movedOn && t.Next < AmPmPart) ++t.Next;
            movedOn = false;
            continue;
        }
        if (t.Next >= AmPmPart) {
            t.Fits = false;
            continue;
        }
        QString& part = t.Next == HourPart ? t.Hours : t.Minutes;
        part += key;
        const bool full = part.size() == 2 || key > QLatin1Char(t.Next == HourPart ? '2' : '5');
        movedOn = full;
        if (full) ++t.Next;
    }
    return t;
}

// The time the typed parts give over `before`: typed hours start a new time
// (minutes not typed are 00); without AM or PM the hours are on the 24-hour
// clock. None when the parts give no time.
std::optional<QTime> TypedTimeOf(const TTypedTime& t, const QTime& before) {
    const bool hoursTyped = !t.Hours.isEmpty();
    int hour = hoursTyped ? t.Hours.toInt() : before.hour();
    const int minute = !t.Minutes.isEmpty() ? t.Minutes.toInt() : hoursTyped ? 0 : before.minute();
    if (!t.AmPm.isNull()) {
        if (hoursTyped && hour > 12) {
            // "14:30 PM" is 14:30; "14:30 AM" is no time.
            if (t.AmPm == QLatin1Char('A')) return std::nullopt;
        } else {
            hour = hour % 12 + (t.AmPm == QLatin1Char('P') ? 12 : 0);
        }
    }
    if (hour > 23 || minute > 59) return std::nullopt;
    return QTime(hour, minute);
}

// The keys typed from the part `start`, over the time `before`. After a
// click on a later part, a whole time typed is read from its hours; until
// it is whole, `pending` is set and no key is refused.
TTypedTime ReadingTime(const QString& keys, int start, const QTime& before, bool* pending) {
    *pending = false;
    if (start != HourPart) {
        const TTypedTime whole = ReadTimeKeys(keys, HourPart);
        if (whole.Whole() && whole.Fits && TypedTimeOf(whole, before)) return whole;
        *pending = whole.Fits && whole.Next < AmPmPart && !whole.Hours.isEmpty();
    }
    return ReadTimeKeys(keys, start);
}

} // namespace

TTimeBox::TTimeBox(QWidget* parent) : QTimeEdit(parent) {
    setDisplayFormat(QStringLiteral("hh:mm AP"));
}

void TTimeBox::Type(QChar key) {
    QLineEdit* edit = lineEdit();
    if (!typing_.Active || edit->cursorPosition() != typing_.Cursor) {
        // Over the whole text (select-all) a time starts at its hours.
        const bool all = edit->hasSelectedText() && edit->selectedText() == edit->text();
        typing_ = {true, all ? HourPart : std::clamp(currentSectionIndex(), 0, 2), {}, time(), -1};
    }
    typing_.Keys += key;
    if (!ShowTyped()) {
        // Refused where it is typed: the key goes, the rest stays.
        typing_.Keys.chop(1);
        RefuseKey();
        ShowTyped();
    }
}

void TTimeBox::RefuseKey() {
    ShowTypingNotice(this, QStringLiteral("Please enter a time such as 9:30 AM or 14:30."));
}

bool TTimeBox::ShowTyped() {
    bool pending = false;
    const TTypedTime t = ReadingTime(typing_.Keys, typing_.Start, typing_.Before, &pending);
    const std::optional<QTime> typed = TypedTimeOf(t, typing_.Before);
    if ((!typed || !t.Fits) && !pending) return false;
    if (typed) setTime(*typed);
    // The part the next key goes to: selected when it is still to be typed.
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int colon = static_cast<int>(text.indexOf(QLatin1Char(':')));
    const int blank = static_cast<int>(text.indexOf(QLatin1Char(' ')));
    const int bounds[3][2] = {{0, colon}, {colon + 1, blank}, {blank + 1, static_cast<int>(text.size())}};
    const int next = std::min(t.Next, static_cast<int>(AmPmPart));
    const auto& [from, to] = bounds[next];
    const bool untyped = next == HourPart ? t.Hours.isEmpty() : next == MinutePart ? t.Minutes.isEmpty() : t.AmPm.isNull();
    if (colon < 0 || blank < 0)
        edit->end(false);
    else if (untyped && t.Next != TimeDone)
        edit->setSelection(from, to - from);
    else
        edit->setCursorPosition(to);
    typing_.Cursor = edit->cursorPosition();
    return true;
}

void TTimeBox::focusInEvent(QFocusEvent* event) {
    typing_.Active = false;
    QTimeEdit::focusInEvent(event);
    // From the keyboard, a time is typed from its hours, also after Shift+Tab.
    if (FocusedByKeyboard(event))
        setSelectedSection(QDateTimeEdit::HourSection);
}

void TTimeBox::focusOutEvent(QFocusEvent* event) {
    typing_.Active = false;
    QTimeEdit::focusOutEvent(event);
}

bool TTimeBox::focusNextPrevChild(bool next) {
    typing_.Active = false;
    return QAbstractSpinBox::focusNextPrevChild(next);
}

void TTimeBox::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && text.size() == 1 && (text[0].isDigit() || IsTimeSeparator(text[0]) || IsAmPmLetter(text[0]))) {
        Type(text[0]);
        event->accept();
        return;
    }
    if (plain && !text.isEmpty() && text[0].isPrint()) {
        // Any other character is no part of a time: refused as visibly as a
        // digit that makes none, and the time being typed goes on after it.
        RefuseKey();
        event->accept();
        return;
    }
    // Any other key (a move, a deletion, Enter) ends the time being typed.
    if (event->key() < Qt::Key_Shift || event->key() > Qt::Key_ScrollLock) typing_.Active = false;
    QTimeEdit::keyPressEvent(event);
}

} // namespace ui
