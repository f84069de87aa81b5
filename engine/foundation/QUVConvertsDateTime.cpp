// Stored dates and times and the literal date and time forms.
#include <cmath>

#include "DateTime.h"
#include "NumberText.h"
#include "QUVConverts.h"
#include "RtlExcept.h"

namespace {

// Day arithmetic is done in 64 bits and narrowed here, so a day beyond the 32-bit range raises
// instead of wrapping.
std::int32_t DayNumber(std::int64_t day) {
    if (day < INT32_MIN || day > INT32_MAX) throw rtl::EIntOverflow();
    return static_cast<std::int32_t>(day);
}

// The fraction of a date-time as milliseconds, ties to even; may reach a whole day.
std::int32_t FractionMilliseconds(double value) {
    if (!std::isfinite(value)) throw rtl::EInvalidOp();
    // The fraction keeps the value's sign and is below 1 in size, so the product stays within
    // 86,400,000 either way and fits 32 bits.
    const long double fraction = static_cast<long double>(value) - std::trunc(static_cast<long double>(value));
    return static_cast<std::int32_t>(rtl::RoundHalfEven(fraction * QUVMSecsPerDay));
}

// `values` must have room for one number per width; on failure the groups already read stay in it.
bool ReadGroups(std::string_view text, std::initializer_list<std::int32_t> widths, std::uint16_t* values) {
    std::int32_t position = 1;
    for (const std::int32_t width : widths)
        if (!QUVReadDigitGroup(text, width, *values++, position)) return false;
    // Each group also steps over the character that ended it, so a text read to its end leaves the
    // position beyond its length. For "2024-01-31 13:45:00" read as a date the position is 12 of
    // 19, so the text is rejected.
    return position > static_cast<std::int32_t>(text.size());
}

} // namespace

// Widened first because QUVEmptyDate minus the delta would not fit 32 bits.
double QUVDateToDateTime(std::int32_t day) { return static_cast<double>(static_cast<std::int64_t>(day) - QUVDateDelta); }

std::int32_t QUVDateTimeToDate(double value) {
    return DayNumber(rtl::TruncToInt64(value) + QUVDateDelta);
}

double QUVTimeToDateTime(std::int32_t milliseconds) {
    // Whole days are dropped and the sign is kept: 90,000,000 ms becomes 3,600,000, one
    // twenty-fourth of a day.
    return static_cast<double>(static_cast<long double>(milliseconds % QUVMSecsPerDay) / QUVMSecsPerDay);
}

std::int32_t QUVDateTimeToTime(double value) {
    const std::int32_t ms = FractionMilliseconds(value);
    return ms == QUVMSecsPerDay || ms == -QUVMSecsPerDay ? 0 : ms;
}

double QUVTimeStampToDateTime(TQUVTimeStamp timeStamp) {
    return QUVDateToDateTime(timeStamp.Date) + QUVTimeToDateTime(timeStamp.Time);
}

TQUVTimeStamp QUVDateTimeToTimeStamp(double value) {
    const std::int32_t date = QUVDateTimeToDate(value);
    // For 0.9999999999 the date is 693594 and the fraction rounds to 86,400,000 ms, so the result
    // is day 693595 at 0 ms.
    const std::int32_t ms = FractionMilliseconds(value);
    // The time of day grows with the fraction's size on both sides of 1899-12-30,
    // so a whole day always carries into the following day.
    if (ms == QUVMSecsPerDay || ms == -QUVMSecsPerDay) return {DayNumber(static_cast<std::int64_t>(date) + 1), 0};
    return {date, ms};
}

bool QUVReadDigitGroup(std::string_view text, std::int32_t digitCount, std::uint16_t& value, std::int32_t& position) {
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t count = 0;
    std::uint32_t number = 0;
    while (position >= 1 && position <= length && text[position - 1] >= '0' && text[position - 1] <= '9') {
        // Digits past the ninth are counted but not added: nine digits fit 32 bits, and a longer
        // run still shows up in `count`.
        if (count < 9) number = number * 10 + static_cast<std::uint32_t>(text[position - 1] - '0');
        ++count;
        ++position;
    }
    ++position;
    if (count != digitCount) return false;
    value = static_cast<std::uint16_t>(number);
    return true;
}

bool QUVStrToDate(std::string_view text, double& dateTime) {
    std::uint16_t v[3];
    if (!ReadGroups(text, {4, 2, 2}, v)) return false;
    dateTime = rtl::EncodeDate(v[0], v[1], v[2]);
    return true;
}

bool QUVStrToTime(std::string_view text, double& dateTime) {
    std::uint16_t v[3];
    if (!ReadGroups(text, {2, 2, 2}, v)) return false;
    dateTime = rtl::EncodeTime(v[0], v[1], v[2], 0);
    return true;
}

bool QUVStrToDateTime(std::string_view text, double& dateTime) {
    std::uint16_t v[6];
    if (!ReadGroups(text, {4, 2, 2, 2, 2, 2}, v)) return false;
    dateTime = rtl::EncodeDateTime(v[0], v[1], v[2], v[3], v[4], v[5], 0);
    return true;
}
