// Edit masks as the program's forms write them: "mask;save-literals;blank",
// for example "!99/99/0000;1; " (a date with a four-digit year) or
// "00 000 000 000;1; " (an ABN). In the mask '0' is a required digit, '9' an
// optional digit, '#' an optional digit or sign, 'L'/'l' a required/optional
// letter, 'A'/'a' a required/optional letter or digit, 'C'/'c' a
// required/optional character, '>' and '<' switch to upper and lower case,
// '\' takes the next character literally, '!' is accepted and has no effect;
// every other character is a literal. The second part ('0' or '1', default
// '1') says whether the literals belong to the value; the third is the
// character shown in empty positions (default '_').
#pragma once

#include <QLineEdit>
#include <QString>

#include <vector>

namespace ui {

// The date boxes' mask: a date with a four-digit year.
inline constexpr const char* DateEditMask = "!99/99/0000;1; ";
// The years a date box takes.
inline constexpr int FirstTypedYear = 1900;
inline constexpr int LastTypedYear = 2100;

class TEditMask {
public:
    TEditMask() = default;
    explicit TEditMask(const QString& mask);

    bool IsEmpty() const { return inputMask_.isEmpty(); }
    // The mask in QLineEdit::setInputMask form.
    const QString& InputMask() const { return inputMask_; }
    bool SaveLiterals() const { return saveLiterals_; }
    QChar Blank() const { return blank_; }

    // A value's text laid into the mask: each run of letters and digits goes
    // right-aligned into its group of input positions (cut from the left
    // when longer), so "5/03/2009" shows as " 5/03/2009" under "!99/99/0000"
    // and as " 5/03/09" under "!99/99/00". Text whose runs do not match the
    // groups is returned as it is.
    QString Fit(const QString& text) const;
    // The value of the edit's displayed text (blanks kept in place): without
    // the literals unless they are saved; empty when no input position holds
    // a character.
    QString Value(const QString& displayText) const;
    // Where typing goes on in the displayed text: the first input position
    // after the last one that holds a character (neither the blank nor a
    // space), the first of all in an empty box; -1 when the last input
    // position holds one.
    int FirstEmpty(const QString& displayText) const;
    // The literal shown at that position; a null QChar for an input position
    // or a position past the mask.
    QChar LiteralAt(int position) const;
    // For a date mask (day, month and a four-digit year parted by '/'): the
    // position of the year's first digit; -1 for any other mask.
    int YearStart() const { return yearStart_; }

private:
    // Each run of consecutive input positions: its first position and length.
    std::vector<std::pair<std::size_t, int>> InputGroups() const;

    QString inputMask_;
    bool saveLiterals_ = true;
    QChar blank_ = QLatin1Char('_');
    // Per shown position: its literal character, or a null QChar for an
    // input position.
    std::vector<QChar> literal_;
    int yearStart_ = -1;
};

// A line edit under an edit mask. Typed characters go in from the first
// empty position however the focus arrived: a Tab, a click anywhere in the
// box (also past its text) or the return of the focus after a message puts
// the cursor there, and the first key typed with the cursor beyond it goes
// there; the keys typed after it go on from where typing left (a blank the
// user typed stays).
// A box filled to its last position behaves as a plain masked edit (Tab
// selects it all, a click on its text places the cursor, where typing
// replaces the characters); a click past its text selects it all.
// A typed character equal to a literal the box has just passed by itself
// (the blank of an ABN, a date's '/') is passed over instead of taking the
// next position, so a value typed with or without its separators comes out
// the same; once the user has typed on past a literal without it, a blank
// typed there stays a blank.
// Under a date mask a year outside FirstTypedYear-LastTypedYear is refused
// with a note beside the box: when its last digit is typed, and when the box
// is left or Enter is pressed after typing (then also a year of one or three
// digits). The date the box showed before comes back whole (never its year
// under the day and month typed), selected for a new date; a box that showed
// no date keeps the day and month typed with the year left blank.
class TMaskEdit : public QLineEdit {
public:
    explicit TMaskEdit(QWidget* parent = nullptr);
    // The mask in the forms' notation ("!99/99/0000;1; "); empty for none.
    void SetEditMask(const QString& mask);
    const TEditMask& EditMask() const { return mask_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Refuses a year outside the range under a date mask, `ending` the
    // typing (a year of one or three digits is refused then too); false
    // when refused.
    bool CheckYear(bool ending);
    // Moves the cursor back to the first empty position when it stands
    // beyond it; with `always`, also from before it.
    void ToFirstEmpty(bool always);
    // Notes a cursor the box placed right after a literal by itself, past
    // `from`: after a typed key or where the focus arrived.
    void NotePassedLiteral(int from, bool byKey);

    TEditMask mask_;
    // A character was typed since the focus arrived, the mouse placed the
    // cursor or the program set the text.
    bool typing_ = false;
    bool inKey_ = false;
    // The cursor position right after the literal the box passed by itself
    // (-1 for none) and whether a typed key passed it; whether this typing
    // went on past a literal without typing it.
    int passedLiteral_ = -1;
    bool passedByKey_ = false;
    bool literalOmitted_ = false;
    // The text shown before the user's typing (when the focus arrived or
    // the program set it), and whether the user has changed it since.
    QString shown_;
    bool edited_ = false;
};

} // namespace ui
