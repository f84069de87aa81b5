// Numbers to text and back with the runtime's rules. Every routine takes its
// settings explicitly; none reads the process locale or changes a global.
// Currency amounts are 64-bit integers scaled by 10,000.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FormatSettings.h"

namespace rtl {

inline constexpr std::int64_t CurrencyScale = 10000;

// Leading blanks, an optional sign, then decimal digits or hexadecimal digits
// after "$", "x", "X" or "0x"; nothing may follow. Decimal text must fit the
// signed range; hexadecimal text may use every bit and wraps into negative
// values ("$FFFFFFFF" is -1). Anything else raises EConvertError.
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);

// Blanks, an optional sign, digits with at most one decimal separator (at
// least one digit), an optional exponent "E"/"e" with an optional sign and
// digits, blanks. No thousands separators. A result beyond the extended
// range raises EConvertError; one below it becomes 0.
long double StrToFloat(std::string_view text, const TFormatSettings& settings);

// StrToFloat without the exception: no value where StrToFloat would raise.
std::optional<long double> TryStrToFloat(std::string_view text, const TFormatSettings& settings);

// The same syntax as StrToFloat, rounded to four decimals (ties to even) on
// the exact decimal value; outside the currency range raises EConvertError.
std::int64_t StrToCurr(std::string_view text, const TFormatSettings& settings);

// General format with 15 significant digits ("12.5", "1E20", "1E-5", "NAN", "INF").
std::string FloatToStr(long double value, const TFormatSettings& settings);

// Up to four decimals, trailing zeros dropped, no thousands separators.
std::string CurrToStr(std::int64_t amount, const TFormatSettings& settings);

// value x 10,000 rounded to the nearest integer, ties to even. NaN, infinities
// and amounts outside the currency range raise EConvertError.
std::int64_t FloatToCurr(long double value);

// A number by a picture: "0" a digit always shown, "#" a digit shown when
// significant, "." the decimal separator, "," anywhere among the integer
// digits groups them by thousands; text before the first and after the last
// digit placeholder (quoted or not) is copied. Up to three sections split by
// ';' serve positive, negative (shown without a sign) and zero values. An
// empty picture gives the general form.
std::string FormatFloat(std::string_view format, long double value, const TFormatSettings& settings);

// Nearest integer value, ties to the even neighbour; NaN and infinities come back unchanged.
long double RoundHalfEven(long double value);

// Truncation toward zero to a 64-bit integer; NaN, infinities and values
// outside the 64-bit range raise EInvalidOp.
std::int64_t TruncToInt64(long double value);

} // namespace rtl
