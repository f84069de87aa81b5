/*
 * Translates a form's edit mask into a Qt input mask and a table with one entry per displayed
 * position, then steers typing in a line edit by that table. The TEditMask constructor builds the
 * table; the other methods index it with displayed positions, so anything that takes no room on
 * screen must stay out of it. TMaskEdit leaves inserting characters to QLineEdit and works around
 * each key: beforehand it may move the cursor or swallow a separator, afterwards it notes a
 * literal passed and checks a completed year. inKey_ tells a key's text change from other changes,
 * which restart shown_ and edited_.
 */
#include "EditMask.h"

#include "KeyTyping.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>

#include "TypingNotice.h"

namespace ui {

namespace {

// The Qt mask character for a mask character, or a null QChar for a literal.
QChar QtMaskChar(QChar c) {
    // The two notations use '0' and '9' the opposite way round, so these cases cross over: "99/00"
    // becomes "00/99" for Qt.
    switch (c.unicode()) {
    case '0': return QLatin1Char('9');  // required digit
    case '9': return QLatin1Char('0');  // optional digit
    case '#': return QLatin1Char('#');
    case 'L': return QLatin1Char('A');
    case 'l': return QLatin1Char('a');
    case 'A': return QLatin1Char('N');
    case 'a': return QLatin1Char('n');
    case 'C': return QLatin1Char('X');
    case 'c': return QLatin1Char('x');
    default: return {};
    }
}

// Characters that mean something in a Qt mask and so are escaped as literals.
bool IsQtMaskMeta(QChar c) { return QStringLiteral("AaNnXx9D0d#HhBb><!\\[]{}").contains(c); }

} // namespace

TEditMask::TEditMask(const QString& mask) {
    // The mask ends at the first unescaped ';'; two parts may follow.
    QString body;
    int i = 0;
    for (; i < mask.size(); ++i) {
        if (mask[i] == QLatin1Char('\\') && i + 1 < mask.size()) {
            // The pair is copied with its backslash: an escaped ';' does not end the mask, and the
            // loop over the body below still sees the escape.
            body += mask.mid(i, 2);
            ++i;
        } else if (mask[i] == QLatin1Char(';')) {
            break;
        } else {
            body += mask[i];
        }
    }
    const QStringList rest = mask.mid(i + 1).split(QLatin1Char(';'));
    if (i < mask.size()) {
        // An empty part keeps its default, and any text other than "0" saves the literals.
        // "!99/99/0000;1; " leaves "1" and " " here, so literals are saved and the blank is a
        // space.
        if (!rest.value(0).isEmpty()) saveLiterals_ = rest[0] != QLatin1String("0");
        if (rest.size() > 1 && !rest[1].isEmpty()) blank_ = rest[1][0];
    }
    for (int k = 0; k < body.size(); ++k) {
        const QChar c = body[k];
        if (c == QLatin1Char('!')) continue;
        if (c == QLatin1Char('>') || c == QLatin1Char('<')) {
            // A case switch takes no displayed position, so it gets no entry in literal_; one
            // would shift every position after it.
            inputMask_ += c;
            continue;
        }
        QChar literal = c;
        if (c == QLatin1Char('\\') && k + 1 < body.size()) {
            // An escaped character skips the mask character test. A backslash at the very end has
            // nothing to escape and becomes a literal itself.
            literal = body[++k];
        } else if (const QChar q = QtMaskChar(c); !q.isNull()) {
            inputMask_ += q;
            literal_.emplace_back();
            continue;
        }
        // The added backslash goes into Qt's mask only; literal_ still gets one entry for the one
        // character shown.
        if (IsQtMaskMeta(literal)) inputMask_ += QLatin1Char('\\');
        inputMask_ += literal;
        literal_.push_back(literal);
    }
    // "!99/99/0000;1; " ends up as "00/00/9999; ". An empty mask stays empty, which is what
    // IsEmpty tests.
    if (!inputMask_.isEmpty()) inputMask_ += QLatin1Char(';') + QString(blank_);
    const std::vector<std::pair<std::size_t, int>> groups = InputGroups();
    const auto slashAfter = [this](const std::pair<std::size_t, int>& group) {
        const std::size_t at = group.first + static_cast<std::size_t>(group.second);
        return at < literal_.size() && literal_[at] == QLatin1Char('/');
    };
    // "99/99/0000" has the groups (0,2), (3,2) and (6,4) with a '/' at 2 and 5, so the year starts
    // at 6. With "99/99/00" the last group has length 2 and yearStart_ stays -1, which turns the
    // year check off.
    if (groups.size() == 3 && groups[2].second == 4 && slashAfter(groups[0]) && slashAfter(groups[1]))
        yearStart_ = static_cast<int>(groups[2].first);
}

std::vector<std::pair<std::size_t, int>> TEditMask::InputGroups() const {
    std::vector<std::pair<std::size_t, int>> groups;
    for (std::size_t p = 0; p < literal_.size(); ++p) {
        if (!literal_[p].isNull()) continue;
        // An input position before this one has already opened a group, so back() is valid here.
        if (p > 0 && literal_[p - 1].isNull())
            ++groups.back().second;
        else
            groups.emplace_back(p, 1);
    }
    return groups;
}

QString TEditMask::Fit(const QString& text) const {
    const std::vector<std::pair<std::size_t, int>> groups = InputGroups();
    QStringList runs;
    QString run;
    // The added space closes a run that reaches the end of the text.
    for (const QChar c : text + QLatin1Char(' ')) {
        if (c.isLetterOrNumber()) {
            run += c;
        } else if (!run.isEmpty()) {
            runs << run;
            run.clear();
        }
    }
    if (groups.empty() || runs.size() != static_cast<qsizetype>(groups.size())) return text;
    QString shown;
    for (std::size_t p = 0, g = 0; p < literal_.size(); ++p) {
        if (!literal_[p].isNull()) {
            shown += literal_[p];
            continue;
        }
        // Cutting and padding make the part exactly as wide as its group, so the literals after it
        // keep their positions.
        const int width = groups[g].second;
        const QString part = runs[static_cast<qsizetype>(g)].right(width);
        shown += QString(width - part.size(), blank_) + part;
        // Steps to the group's last position; the loop's own increment then leaves the group.
        p += static_cast<std::size_t>(width) - 1;
        ++g;
    }
    return shown;
}

QString TEditMask::Value(const QString& displayText) const {
    if (IsEmpty()) return displayText;
    QString value;
    bool anyInput = false;
    for (int p = 0; p < displayText.size(); ++p) {
        const bool literal = p < static_cast<int>(literal_.size()) && !literal_[static_cast<std::size_t>(p)].isNull();
        // Positions past the table count as input, so surplus text is kept and not dropped as a
        // literal.
        if (!literal && displayText[p] != blank_ && !displayText[p].isSpace()) anyInput = true;
        if (!literal || saveLiterals_) value += displayText[p];
    }
    // Without this a box showing only its separators, such as "  /  /    ", would give them as its
    // value.
    return anyInput ? value : QString();
}

int TEditMask::FirstEmpty(const QString& displayText) const {
    int first = -1;
    // Scans from the end, so a gap before the last character typed is not reported. In " 5/03/
    // " it passes 9 down to 6, skips the literal at 5 and stops at the '3', giving 6 and not 0.
    for (std::size_t p = literal_.size(); p-- > 0;) {
        if (!literal_[p].isNull()) continue;
        const auto at = static_cast<qsizetype>(p);
        if (at < displayText.size() && displayText[at] != blank_ && !displayText[at].isSpace()) break;
        first = static_cast<int>(p);
    }
    return first;
}

QChar TEditMask::LiteralAt(int position) const {
    if (position < 0 || position >= static_cast<int>(literal_.size())) return {};
    return literal_[static_cast<std::size_t>(position)];
}

// ---------------------------------------------------------------------------
// TMaskEdit

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        // During a key the old text must survive in shown_; otherwise a refused year would go back
        // to a half-typed date.
        if (inKey_) return;
        typing_ = false;
        shown_ = displayText();
        edited_ = false;
    });
    connect(this, &QLineEdit::textEdited, this, [this] { edited_ = true; });
}

void TMaskEdit::SetEditMask(const QString& mask) {
    mask_ = TEditMask(mask);
    setInputMask(mask_.InputMask());
}

void TMaskEdit::ToFirstEmpty(bool always) {
    if (mask_.IsEmpty()) return;
    const int first = mask_.FirstEmpty(displayText());
    if (first < 0) return;
    if (always || (!hasSelectedText() && cursorPosition() > first)) {
        setCursorPosition(first);
        // Counts as passed by the box, not by a key: in "01/  /    " the cursor goes to 3, and a
        // '/' typed there is swallowed.
        NotePassedLiteral(first - 1, false);
    }
}

void TMaskEdit::NotePassedLiteral(int from, bool byKey) {
    const int at = cursorPosition();
    // A key typed at 1 in "99/99/0000" passes 2 as `from`; the cursor lands on 3, beyond it and
    // right after the '/', so 3 is noted. After a key at 0 the cursor is at 1, no further than
    // `from`, and nothing is noted.
    passedLiteral_ = at > from && at > 0 && !mask_.LiteralAt(at - 1).isNull() ? at : -1;
    passedByKey_ = byKey;
}

bool TMaskEdit::CheckYear(bool ending) {
    const int from = mask_.YearStart();
    if (from < 0) return true;
    const auto yearOf = [from](const QString& shown) {
        QString digits;
        for (int p = from; p < from + 4 && p < shown.size(); ++p)
            if (shown[p].isDigit()) digits += shown[p];
        return digits;
    };
    const auto inRange = [](const QString& digits) {
        const int year = digits.toInt();
        return year >= FirstTypedYear && year <= LastTypedYear;
    };
    const QString text = displayText();
    const QString year = yearOf(text);
    // While typing goes on only four digits are judged. At the end one or three are refused too,
    // while a year of two digits or none passes.
    const bool refused = year.size() == 4 ? !inRange(year) : ending && (year.size() == 1 || year.size() == 3);
    if (!refused) return true;
    // A date shown before comes back whole, never its year under the day
    // and month typed, and the next keys type a new date over it. Without
    // one, the day and month typed stay with the year left blank for typing
    // again, or, when the box is left, the box shows again what it showed.
    const QString before = yearOf(shown_);
    const bool keep = before.size() == 2 || (before.size() == 4 && inRange(before));
    if (keep || ending) {
        // This runs outside inKey_, so the textChanged handler clears typing_ and edited_ and the
        // next key starts afresh.
        setText(shown_);
        if (keep)
            selectAll();
    } else {
        // Four blanks for four positions keep the text aligned with the mask. The result becomes
        // shown_ with no year in it, so another refusal during typing blanks the year again.
        setText(QString(text).replace(from, 4, QString(4, mask_.Blank())));
        setCursorPosition(from);
    }
    ShowTypingNotice(this, YearRangeNote(FirstTypedYear, LastTypedYear));
    return false;
}

void TMaskEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    typing_ = false;
    passedLiteral_ = -1;
    shown_ = displayText();
    edited_ = false;
    // A click places the cursor itself once the button is released.
    if (event->reason() != Qt::MouseFocusReason) ToFirstEmpty(true);
    // A full box the keyboard moves into is selected whole: what is typed
    // replaces it, never only its first characters.
    if (FocusedByKeyboard(event) && !mask_.IsEmpty() && mask_.FirstEmpty(displayText()) < 0) selectAll();
}

void TMaskEdit::focusOutEvent(QFocusEvent* event) {
    // Comes before the base class, which may emit editingFinished, so that listeners find the
    // corrected text. A box the user has not edited is not checked.
    if (edited_) CheckYear(true);
    QLineEdit::focusOutEvent(event);
}

void TMaskEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    typing_ = false;
    passedLiteral_ = -1;
    if (event->button() != Qt::LeftButton) return;
    ToFirstEmpty(false);
    // Past the text of a full box typing could go nowhere: it replaces the value.
    if (!mask_.IsEmpty() && !hasSelectedText() && mask_.FirstEmpty(displayText()) < 0 &&
        cursorPosition() >= displayText().size())
        selectAll();
}

void TMaskEdit::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && edited_) CheckYear(true);
    const QString text = event->text();
    const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typed && !typing_) {
        // A new run of typing forgets whether the last one left out its separators.
        literalOmitted_ = false;
        ToFirstEmpty(false);
    }
    const int from = hasSelectedText() ? selectionStart() : cursorPosition();
    if (typed && !hasSelectedText() && from == passedLiteral_) {
        passedLiteral_ = -1;
        if (text.size() == 1 && text[0] == mask_.LiteralAt(from - 1) && !literalOmitted_) {
            // The separator of the part just typed: already passed.
            typing_ = true;
            event->accept();
            return;
        }
        // Under "00 000 000 000", typing "12" puts the cursor at 3. A blank there is swallowed,
        // but a '3' sets this flag, and later blanks go into the box. A literal passed by focus
        // alone does not set it.
        literalOmitted_ = literalOmitted_ || passedByKey_;
    }
    inKey_ = true;
    QLineEdit::keyPressEvent(event);
    // Must be cleared before CheckYear below, whose setText relies on the textChanged handler to
    // restart the typing state.
    inKey_ = false;
    passedLiteral_ = -1;
    if (typed) {
        typing_ = true;
        NotePassedLiteral(from + 1, true);
        // The year's last digit typed: the year is whole.
        if (mask_.YearStart() >= 0 && from == mask_.YearStart() + 3) CheckYear(false);
    }
}

} // namespace ui
