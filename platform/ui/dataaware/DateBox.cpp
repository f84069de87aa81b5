#include "DateBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <functional>

#include "DateTime.h"
#include "EditMask.h"
#include "RtlExcept.h"
#include "TypingNotice.h"

namespace ui {

namespace {

enum { Day, Month, Year, Done };

// The digits typed for each part of a date and the part the next key goes to.
struct TTypedParts {
    std::array<QString, 3> Part;
    int Next = Day;

    bool Whole() const { return !Part[Day].isEmpty() && !Part[Month].isEmpty() && Part[Year].size() == 4; }
};

// Reads typed keys from the part `start` on: a part moves on when it is
// full (two digits, a day from 4 or a month from 2 with one) or at a
// separator; a separator right after a part moved on by itself is passed over.
TTypedParts ReadKeys(const QString& keys, int start) {
    TTypedParts t;
    t.Next = start;
    bool movedOn = false;
    for (qsizetype i = 0; i < keys.size() && t.Next != Done; ++i) {
        const QChar key = keys[i];
        if (!key.isDigit()) {
            if (!movedOn && t.Next != Year) ++t.Next;
            movedOn = false;
            continue;
        }
        QString& part = t.Part[static_cast<std::size_t>(t.Next)];
        part += key;
        const bool full = t.Next == Year ? part.size() == 4
                                         : part.size() == 2 || key > QLatin1Char(t.Next == Day ? '3' : '1');
        movedOn = full && t.Next != Year;
        if (full) ++t.Next;
    }
    return t;
}

QDate DateOf(const TTypedParts& t, const QDate& before) {
    const auto value = [&](int part, int shown) {
        const QString& typed = t.Part[static_cast<std::size_t>(part)];
        return typed.isEmpty() ? shown : typed.toInt();
    };
    if (!t.Part[Year].isEmpty() && t.Part[Year].size() != 4) return {};
    return QDate(value(Year, before.year()), value(Month, before.month()), value(Day, before.day()));
}

// The keys typed from the part `start`, over the date `before`. After a
// click on a later part, a whole date typed is read from its day; until it
// is whole, `pending` is set and its year is not refused.
TTypedParts Reading(const QString& keys, int start, const QDate& before, const std::function<bool(int)>& yearInRange,
                    bool* pending) {
    *pending = false;
    if (start != Day) {
        const TTypedParts whole = ReadKeys(keys, Day);
        if (whole.Whole() && DateOf(whole, before).isValid() && yearInRange(whole.Part[Year].toInt())) return whole;
        *pending = whole.Next != Done;
    }
    return ReadKeys(keys, start);
}

bool IsSeparator(QChar c) { return c.isPrint() && !c.isLetterOrNumber() && !c.isSpace(); }

} // namespace

TDateBox::TDateBox(const rtl::TFormatSettings& settings, QWidget* parent) : QDateEdit(parent), settings_(settings) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("d/MM/yyyy"));
    setDateRange(QDate(FirstTypedYear, 1, 1), QDate(LastTypedYear, 12, 31));
}

void TDateBox::ReadTwoDigitYear() {
    // The box itself takes only a full year: it would show the year before.
    static const QRegularExpression twoDigitYear(QStringLiteral("^\\s*\\d{1,2}/\\d{1,2}/\\d{2}\\s*$"));
    const QString text = lineEdit()->text();
    if (!twoDigitYear.match(text).hasMatch()) return;
    try {
        const double date = rtl::StrToDate(text.trimmed().toStdString(), settings_);
        int year = 0, month = 0, day = 0;
        rtl::DecodeDate(date, year, month, day);
        lineEdit()->setText(QDate(year, month, day).toString(displayFormat()));
    } catch (const rtl::Exception&) {
        // Not a date: the box shows its date again.
    }
}

bool TDateBox::YearInRange(int year) const {
    return year >= minimumDate().year() && year <= maximumDate().year();
}

void TDateBox::RefuseYear() {
    ShowTypingNotice(this, YearRangeNote(minimumDate().year(), maximumDate().year()));
}

void TDateBox::Type(QChar key) {
    QLineEdit* edit = lineEdit();
    if (!typing_.Active || edit->cursorPosition() != typing_.Cursor) {
        // Over the whole text (select-all) a date starts at its day.
        const bool all = edit->hasSelectedText() && edit->selectedText() == edit->text();
        typing_ = {true, all ? Day : std::clamp(currentSectionIndex(), 0, 2), {}, date(), -1};
    }
    typing_.Keys += key;
    ShowTyped();
}

void TDateBox::ShowTyped() {
    bool pending = false;
    const TTypedParts t = Reading(typing_.Keys, typing_.Start, typing_.Before, [this](int year) { return YearInRange(year); }, &pending);
    const QDate typed = DateOf(t, typing_.Before);
    if (t.Part[Year].size() == 4 && !YearInRange(t.Part[Year].toInt()) && !pending) {
        // Refused where it is typed: the whole date as it was, never its
        // year under the day and month just typed; the next key starts a
        // new date at its day.
        RefuseYear();
        typing_.Active = false;
        setDate(typing_.Before);
        setSelectedSection(QDateTimeEdit::DaySection);
        return;
    }
    QLineEdit* edit = lineEdit();
    const int next = std::min(t.Next, static_cast<int>(Year));
    if (typed.isValid() && typed >= minimumDate() && typed <= maximumDate()) {
        setDate(typed);
    } else {
        // Not yet a date (a short year, a day the month lacks): shown as typed.
        QStringList parts;
        const QStringList shown = {QString::number(typing_.Before.day()),
                                   QStringLiteral("%1").arg(typing_.Before.month(), 2, 10, QLatin1Char('0')),
                                   QString::number(typing_.Before.year())};
        for (int p = Day; p <= Year; ++p)
            parts << (t.Part[static_cast<std::size_t>(p)].isEmpty() ? shown[p] : t.Part[static_cast<std::size_t>(p)]);
        edit->setText(parts.join(QLatin1Char('/')));
    }
    // The part the next key goes to: selected when it is still to be typed.
    const QStringList shownParts = edit->text().split(QLatin1Char('/'));
    int from = 0;
    for (int p = Day; p < next && p < shownParts.size(); ++p) from += static_cast<int>(shownParts[p].size()) + 1;
    const int length = next < shownParts.size() ? static_cast<int>(shownParts[next].size()) : 0;
    if (t.Part[static_cast<std::size_t>(next)].isEmpty() && t.Next != Done)
        edit->setSelection(from, length);
    else
        edit->setCursorPosition(from + length);
    typing_.Cursor = edit->cursorPosition();
}

void TDateBox::EndTyping() {
    if (!typing_.Active) return;
    bool pending = false;
    const TTypedParts t = Reading(typing_.Keys, typing_.Start, typing_.Before, [this](int year) { return YearInRange(year); }, &pending);
    typing_.Active = false;
    const qsizetype yearDigits = t.Part[Year].size();
    if (yearDigits == 1 || yearDigits == 3 || (yearDigits == 4 && !YearInRange(t.Part[Year].toInt()))) {
        RefuseYear();
        setDate(typing_.Before);
    }
}

void TDateBox::focusInEvent(QFocusEvent* event) {
    typing_.Active = false;
    QDateEdit::focusInEvent(event);
    // From the keyboard, a date is typed from its day, also after Shift+Tab.
    if (FocusedByKeyboard(event))
        setSelectedSection(QDateTimeEdit::DaySection);
}

void TDateBox::focusOutEvent(QFocusEvent* event) {
    EndTyping();
    ReadTwoDigitYear();
    QDateEdit::focusOutEvent(event);
}

void TDateBox::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && text.size() == 1 && (text[0].isDigit() || IsSeparator(text[0]))) {
        Type(text[0]);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        EndTyping();
        ReadTwoDigitYear();
    } else if (event->key() < Qt::Key_Shift || event->key() > Qt::Key_ScrollLock) {
        // Any other key (a move, a deletion) ends the date being typed.
        typing_.Active = false;
    }
    QDateEdit::keyPressEvent(event);
}

} // namespace ui
