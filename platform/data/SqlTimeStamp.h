// The SQL time stamp record and the native buffer forms of date and time
// fields: a date as int32 days counted from 0001-01-01 as day 1 (TDateTime +
// 693594), a time as int32 milliseconds since midnight, a date-time as a
// double of milliseconds counted the same way, a time stamp as the record.
#pragma once

#include <cstdint>
#include <string>

#include "FormatSettings.h"

namespace db {

struct TSQLTimeStamp {
    std::int16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint32_t Fractions = 0;  // milliseconds
    bool operator==(const TSQLTimeStamp&) const = default;
};

// Size of the record in a field buffer: six 16-bit parts and a 32-bit
// fraction, little-endian and packed.
inline constexpr int SQLTimeStampSize = 16;

void StoreSQLTimeStamp(void* buffer, const TSQLTimeStamp& value);
TSQLTimeStamp LoadSQLTimeStamp(const void* buffer);

TSQLTimeStamp DateTimeToSQLTimeStamp(double value);
// EDatabaseError "Invalid SQL time stamp" for a record that is no date and
// time; the all-zero record is the date-time 0.
double SQLTimeStampToDateTime(const TSQLTimeStamp& value);
bool IsValidSQLTimeStamp(const TSQLTimeStamp& value);
// The short date, then the long time unless it is midnight.
std::string SQLTimeStampToStr(const TSQLTimeStamp& value, const rtl::TFormatSettings& settings);

// Native date: Trunc(value) + 693594; native time: milliseconds of the time
// of day; native date-time: milliseconds of the day number and the time.
// All three use the runtime's rule for dates before 1899-12-30.
std::int32_t DateTimeToNativeDate(double value);
std::int32_t DateTimeToNativeTime(double value);
double DateTimeToNativeDateTime(double value);
double NativeDateToDateTime(std::int32_t days);
double NativeTimeToDateTime(std::int32_t msecs);
double NativeDateTimeToDateTime(double msecs);

} // namespace db
