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

#include <QString>

#include <vector>

namespace ui {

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

private:
    QString inputMask_;
    bool saveLiterals_ = true;
    QChar blank_ = QLatin1Char('_');
    // Per shown position: its literal character, or a null QChar for an
    // input position.
    std::vector<QChar> literal_;
};

} // namespace ui
