// Stored dates and times, the fixed literal forms of dates and times, and
// LIKE pattern matching.
#pragma once

#include <cstdint>
#include <string_view>

// ---------------------------------------------------------------------------
// Stored dates and times
//
// DATE: int32 day number, 0001-01-01 = day 1 (1899-12-30 = day 693594).
// TIME: int32 milliseconds since midnight.
// DATETIME: a DATE followed by a TIME (8 bytes).

// The day number that marks an absent date part.
inline constexpr std::int32_t QUVEmptyDate = INT32_MIN;
inline constexpr std::int32_t QUVDateDelta = 693594;
inline constexpr std::int32_t QUVMSecsPerDay = 86400000;

struct TQUVTimeStamp {
    std::int32_t Date;
    std::int32_t Time;
};

// The translations truncate a platform date-time toward zero and keep the
// sign of its fraction: -1.25 is day 693593 and -21,600,000 milliseconds.
double QUVDateToDateTime(std::int32_t day);
// Raises rtl::EInvalidOp for NaN and infinities, rtl::EIntOverflow when the
// day number does not fit 32 bits.
std::int32_t QUVDateTimeToDate(double value);
double QUVTimeToDateTime(std::int32_t milliseconds);
// Rounded to the millisecond, ties to even; a time that rounds to a whole
// day is midnight (0). Raises rtl::EInvalidOp for NaN and infinities.
std::int32_t QUVDateTimeToTime(double value);
double QUVTimeStampToDateTime(TQUVTimeStamp timeStamp);
// As QUVDateTimeToDate and QUVDateTimeToTime, except that a time that rounds
// to a whole day moves the timestamp to midnight of the following day.
TQUVTimeStamp QUVDateTimeToTimeStamp(double value);

// ---------------------------------------------------------------------------
// Literal dates and times: fixed-width digit groups, year first, any one
// non-digit character between groups ("2024-01-31", "2024/01/31 13:45:00").

// Reads the digits from `position` (1-based), then steps over the character
// that ended them. True when exactly `digitCount` digits were read; `value`
// is set only then.
bool QUVReadDigitGroup(std::string_view text, std::int32_t digitCount, std::uint16_t& value, std::int32_t& position);

// False for text of the wrong shape. A field out of range (month 13, hour 24,
// February 30) raises the platform's rtl::EConvertError instead.
bool QUVStrToDate(std::string_view text, double& dateTime);
bool QUVStrToTime(std::string_view text, double& dateTime);
bool QUVStrToDateTime(std::string_view text, double& dateTime);

// ---------------------------------------------------------------------------
// LIKE: "%" matches any run of characters (also none, also at the end of the
// text), "_" any one character, the escape character (when used) makes the
// next pattern character literal; other characters compare one at a time
// through the engine's collation, ignoring case when asked. Texts end at
// their first zero character. Time grows with text length times pattern length.

bool QUVLikeMatch(std::string_view text, std::string_view pattern, bool useEscape, char escapeChar, bool ignoreCase);
bool QUVWideLikeMatch(std::u16string_view text, std::u16string_view pattern, bool useEscape, char16_t escapeChar, bool ignoreCase);
