/*
 * Reads money text in two steps: ReadMoney takes off the sign and the '$', then Amount checks
 * every remaining character before converting, so the result doesn't depend on the user's locale.
 */
#include "Money.h"

#include <QStringList>

#include <cmath>

namespace {

// ASCII digits only; QChar::isDigit would also let through digits of other scripts.
bool Digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "65,000.00" or "65000.00": the grouping, when there is one, is exact.
std::optional<double> Amount(const QString& text)
{
    // Splits at the first point, so in "1.2.3" the fraction is "2.3" and its second point is
    // refused below.
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point + 1);
    // A lone "." is refused, but "5." and ".5" pass, the missing side read as 0.
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    for (const QChar c : fraction)
        if (!Digit(c))
            return std::nullopt;
    QString digits;
    if (whole.contains(QLatin1Char(','))) {
        const QStringList groups = whole.split(QLatin1Char(','));
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const qsizetype size = groups[i].size();
            // "1,234" passes; "1234,567" and ",500" fail on the first group.
            if (i == 0 ? (size < 1 || size > 3) : size != 3)
                return std::nullopt;
            digits += groups[i];
        }
    } else {
        digits = whole;
    }
    for (const QChar c : digits)
        if (!Digit(c))
            return std::nullopt;
    bool ok = false;
    const double value = (digits.isEmpty() ? QStringLiteral("0") : digits)
                             .append(QLatin1Char('.'))
                             .append(fraction.isEmpty() ? QStringLiteral("0") : fraction)
                             .toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> ReadMoney(const QString& text)
{
    QString rest = text.trimmed();
    bool negative = false;
    // One sign only: "(-5)" leaves "-5", which Amount refuses.
    if (rest.startsWith(QLatin1Char('(')) && rest.endsWith(QLatin1Char(')'))) {
        negative = true;
        rest = rest.mid(1, rest.size() - 2).trimmed();
    } else if (rest.startsWith(QLatin1Char('-'))) {
        negative = true;
        rest = rest.mid(1).trimmed();
    }
    if (rest.startsWith(QLatin1Char('$')))
        rest = rest.mid(1).trimmed();
    const std::optional<double> value = Amount(rest);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}
