// The platform date-time: a double counting days since 1899-12-30 00:00, its
// fraction the time of day. A negative value names the day of its integer
// part (truncated toward zero) and the time given by the size of its
// fraction: -1.25 is 1899-12-29 06:00. Encoding, decoding and text in both
// directions, with explicit settings; the process locale is never read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "FormatSettings.h"

namespace rtl {

inline constexpr std::int32_t MSecsPerDay = 86400000;
// Day number of 1899-12-30 when 0001-01-01 is day 1.
inline constexpr std::int32_t DateDelta = 693594;

// A date-time as whole milliseconds of a day and a day number (0001-01-01 = 1).
struct TTimeStamp {
    std::int32_t Time;
    std::int32_t Date;
};

// Rounds the value to whole milliseconds first (ties to even), so a time
// within half a millisecond of midnight belongs to the next day. Raises
// EInvalidOp for NaN, infinities and values too large to round, EIntOverflow
// when the day number does not fit 32 bits.
TTimeStamp DateTimeToTimeStamp(double value);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Year 1..9999, month 1..12, a day of that month; EncodeDate raises
// EConvertError "Invalid argument to date encode" otherwise.
bool TryEncodeDate(int year, int month, int day, double& value);
double EncodeDate(int year, int month, int day);

// Hour 0..23, minute and second 0..59, millisecond 0..999; EncodeTime raises
// EConvertError "Invalid argument to time encode" otherwise.
bool TryEncodeTime(int hour, int minute, int second, int msec, double& value);
double EncodeTime(int hour, int minute, int second, int msec);

// A date plus a time of day under the sign rule: the time is added to a date
// at or after 1899-12-30 and subtracted from one before it.
double ComposeDateTime(double date, double time);
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

// False (and zero fields) for values before 0001-01-01; dayOfWeek 1 = Sunday.
bool DecodeDateFully(double value, int& year, int& month, int& day, int& dayOfWeek);
void DecodeDate(double value, int& year, int& month, int& day);
void DecodeTime(double value, int& hour, int& minute, int& second, int& msec);

// Format specifiers (letters in either case): d dd ddd dddd ddddd dddddd,
// m mm mmm mmmm (minutes when right after an hour), yy yyyy, h hh, n nn, s ss,
// z zzz, t tt, c, am/pm, a/p, ampm, "/" and ":" (the settings' separators),
// text in single or double quotes; every other character is copied. A date
// before 0001-01-01 raises EConvertError where the format shows the date.
std::string FormatDateTime(std::string_view format, double value, const TFormatSettings& settings);
std::string DateToStr(double value, const TFormatSettings& settings);
std::string TimeToStr(double value, const TFormatSettings& settings);
// The short date, then the long time unless the time is exactly midnight.
std::string DateTimeToStr(double value, const TFormatSettings& settings);

// The year of today's local date.
int CurrentYear();

// Text in the order of the settings' short date format, with its date
// separator; a year of at most two digits falls in the century from
// TwoDigitYearBase when that is set, else in the window of
// TwoDigitYearCenturyWindow years before `currentYear` (none when the window
// is 0); a missing year is `currentYear`. Blanks may surround the numbers.
double StrToDate(std::string_view text, const TFormatSettings& settings, int currentYear = CurrentYear());
// Hours, optional minutes, seconds and milliseconds (after the decimal
// separator), with the time separator; an AM/PM mark before or after.
double StrToTime(std::string_view text, const TFormatSettings& settings);
// A date, optionally followed by a time.
double StrToDateTime(std::string_view text, const TFormatSettings& settings, int currentYear = CurrentYear());

} // namespace rtl
