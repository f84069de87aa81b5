#include "SqlTimeStamp.h"

#include <cmath>

#include "DBConsts.h"
#include "DBError.h"
#include "DateTime.h"
#include "LittleEndian.h"
#include "NumberText.h"

namespace db {

void StoreSQLTimeStamp(void* buffer, const TSQLTimeStamp& v) {
    rtl::StoreI16(buffer, 0, v.Year);
    rtl::StoreU16(buffer, 2, v.Month);
    rtl::StoreU16(buffer, 4, v.Day);
    rtl::StoreU16(buffer, 6, v.Hour);
    rtl::StoreU16(buffer, 8, v.Minute);
    rtl::StoreU16(buffer, 10, v.Second);
    rtl::StoreU32(buffer, 12, v.Fractions);
}

TSQLTimeStamp LoadSQLTimeStamp(const void* buffer) {
    TSQLTimeStamp v;
    v.Year = rtl::LoadI16(buffer, 0);
    v.Month = rtl::LoadU16(buffer, 2);
    v.Day = rtl::LoadU16(buffer, 4);
    v.Hour = rtl::LoadU16(buffer, 6);
    v.Minute = rtl::LoadU16(buffer, 8);
    v.Second = rtl::LoadU16(buffer, 10);
    v.Fractions = rtl::LoadU32(buffer, 12);
    return v;
}

TSQLTimeStamp DateTimeToSQLTimeStamp(double value) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // Decode from whole milliseconds so that a value a hair before midnight
    // rounds into the next day as a whole.
    const rtl::TTimeStamp ts = rtl::DateTimeToTimeStamp(value);
    const double rounded = NativeDateTimeToDateTime(static_cast<double>(ts.Date) * rtl::MSecsPerDay + ts.Time);
    rtl::DecodeDate(rounded, year, month, day);
    rtl::DecodeTime(rounded, hour, minute, second, msec);
    TSQLTimeStamp r;
    r.Year = static_cast<std::int16_t>(year);
    r.Month = static_cast<std::uint16_t>(month);
    r.Day = static_cast<std::uint16_t>(day);
    r.Hour = static_cast<std::uint16_t>(hour);
    r.Minute = static_cast<std::uint16_t>(minute);
    r.Second = static_cast<std::uint16_t>(second);
    r.Fractions = static_cast<std::uint32_t>(msec);
    return r;
}

bool IsValidSQLTimeStamp(const TSQLTimeStamp& v) {
    if (v == TSQLTimeStamp{}) return true;
    double d = 0, t = 0;
    return rtl::TryEncodeDate(v.Year, v.Month, v.Day, d) &&
           rtl::TryEncodeTime(v.Hour, v.Minute, v.Second, static_cast<int>(std::min<std::uint32_t>(v.Fractions, 1000)), t);
}

double SQLTimeStampToDateTime(const TSQLTimeStamp& v) {
    if (v == TSQLTimeStamp{}) return 0;
    if (!IsValidSQLTimeStamp(v)) DatabaseError(SInvalidTimeStamp);
    return rtl::EncodeDateTime(v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second, static_cast<int>(v.Fractions));
}

std::string SQLTimeStampToStr(const TSQLTimeStamp& value, const rtl::TFormatSettings& settings) {
    return rtl::DateTimeToStr(SQLTimeStampToDateTime(value), settings);
}

std::int32_t DateTimeToNativeDate(double value) { return rtl::DateTimeToTimeStamp(value).Date; }

std::int32_t DateTimeToNativeTime(double value) { return rtl::DateTimeToTimeStamp(value).Time; }

double DateTimeToNativeDateTime(double value) {
    const rtl::TTimeStamp ts = rtl::DateTimeToTimeStamp(value);
    return static_cast<double>(ts.Date) * rtl::MSecsPerDay + ts.Time;
}

double NativeDateToDateTime(std::int32_t days) { return static_cast<double>(days) - rtl::DateDelta; }

double NativeTimeToDateTime(std::int32_t msecs) { return static_cast<double>(msecs) / rtl::MSecsPerDay; }

double NativeDateTimeToDateTime(double msecs) {
    // Day part and time part apart, so that dates before 1899-12-30 keep
    // their time of day as a positive fraction added away from zero.
    const double days = std::floor(msecs / rtl::MSecsPerDay);
    const double time = (msecs - days * rtl::MSecsPerDay) / rtl::MSecsPerDay;
    return rtl::ComposeDateTime(days - rtl::DateDelta, time);
}

} // namespace db
