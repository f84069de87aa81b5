// Amounts of money as people and spreadsheets write them.
#pragma once

#include <QString>

#include <optional>

// The amount a text gives, or none when it is no amount: digits with an
// optional fraction after '.', thousands grouped by ',' (each group after
// the first of three digits) or not at all, a '$' before the digits, blanks
// around and after the sign, and a minus written before the sign or the
// amount between parentheses: "65000", "65,000.00", "$65,000.00",
// "$ 65,000", "-$1,250.50", "($1,250.50)". An empty text is none too.
std::optional<double> ReadMoney(const QString& text);
