/*
 * Checks the conversions between floating-point date values, day numbers with milliseconds, and
 * text literals. A value's whole part counts days from 1899-12-30 and its fraction is the time of
 * day, also for negative values, which is where the cases are least intuitive. The literal parsers
 * have two ways to fail: false for text of the wrong shape, and an exception for a well-shaped
 * text whose fields are out of range.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "DateTime.h"
#include "QUVConverts.h"
#include "RtlExcept.h"

namespace {

// The day number of value 0.0; expected dates are written relative to it.
constexpr std::int32_t D0 = QUVDateDelta; // 1899-12-30
// Half a millisecond as a fraction of a day, the largest error that rounding to whole milliseconds
// may cause.
constexpr double HalfMs = 0.5 / QUVMSecsPerDay;

} // namespace

TEST(QUVDateTime, DayNumbersAndMilliseconds) {
    // The whole part is cut towards zero and the time keeps the value's sign: -1.25 gives day D0 -
    // 1 and -0.25 * 86400000 = -21600000 ms.
    const struct {
        double value;
        std::int32_t date, time;
    } cases[] = {
        {0.0, D0, 0},
        {1.75, D0 + 1, 64800000},
        {0.5, D0, 43200000},
        {-1.25, D0 - 1, -21600000},
        {45322.5, D0 + 45322, 43200000},
        {1.0 / 2048, D0, 42188},  // exactly 42,187.5 ms: ties to even
        {3.0 / 2048, D0, 126562}, // exactly 126,562.5 ms
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.date, QUVDateTimeToDate(c.value)) << c.value;
        EXPECT_EQ(c.time, QUVDateTimeToTime(c.value)) << c.value;
        const TQUVTimeStamp ts = QUVDateTimeToTimeStamp(c.value);
        EXPECT_EQ(c.date, ts.Date) << c.value;
        EXPECT_EQ(c.time, ts.Time) << c.value;
    }
    EXPECT_EQ(1 - D0, QUVDateToDateTime(1));
    EXPECT_EQ(0.5, QUVTimeToDateTime(43200000));
    // A full day of milliseconds wraps to 0, because a time alone carries no day.
    EXPECT_EQ(0.0, QUVTimeToDateTime(QUVMSecsPerDay));
    EXPECT_EQ(-0.25, QUVTimeToDateTime(-21600000));
    EXPECT_EQ(-1.25, QUVTimeStampToDateTime({D0 - 1, -21600000}));
    for (double v : {-1.25, 45322.75, -693593.5, 2958465.999})
        EXPECT_NEAR(v, QUVTimeStampToDateTime(QUVDateTimeToTimeStamp(v)), HalfMs) << v;
}

TEST(QUVDateTime, TimeNearMidnightIsMidnightNotADayEarly) {
    // A time that rounds to a whole day is the midnight ending its day.
    const struct {
        double value;
        std::int32_t date;
    } cases[] = {
        {0.9999999999, D0 + 1},
        {45322.99999999999, D0 + 45323},
        {-0.9999999999, D0 + 1},  // 1899-12-30 23:59:59.99999
        {-1.9999999999, D0},      // 1899-12-29 23:59:59.99999
    };
    for (const auto& c : cases) {
        // The time alone also becomes 0, never 86400000; the carried day is visible only in the
        // time stamp.
        EXPECT_EQ(0, QUVDateTimeToTime(c.value)) << c.value;
        const TQUVTimeStamp ts = QUVDateTimeToTimeStamp(c.value);
        EXPECT_EQ(c.date, ts.Date) << c.value;
        EXPECT_EQ(0, ts.Time) << c.value;
    }
    // The last whole millisecond of a day must not be swept into the midnight rule.
    EXPECT_EQ(86399999, QUVDateTimeToTime(86399999.0 / QUVMSecsPerDay));
}

TEST(QUVDateTime, ValuesOutsideTheDayRangeRaise) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(QUVDateTimeToDate(nan), rtl::EInvalidOp);
    EXPECT_THROW(QUVDateTimeToDate(-inf), rtl::EInvalidOp);
    EXPECT_THROW(QUVDateTimeToTime(inf), rtl::EInvalidOp);
    EXPECT_THROW(QUVDateTimeToTimeStamp(nan), rtl::EInvalidOp);
    EXPECT_THROW(QUVDateTimeToDate(3e9), rtl::EIntOverflow);
    EXPECT_THROW(QUVDateTimeToDate(-3e9), rtl::EIntOverflow);
    // Adding D0 gives exactly INT32_MAX once the half day is dropped, so this is the last day that
    // fits.
    EXPECT_EQ(INT32_MAX, QUVDateTimeToDate(INT32_MAX - D0 + 0.5));
}

TEST(QUVDateTime, DigitGroups) {
    // A value other than the expected 12 shows that the first call really stores its result.
    // Positions count from 1.
    std::uint16_t value = 7;
    std::int32_t position = 1;
    EXPECT_TRUE(QUVReadDigitGroup("12ab", 2, value, position));
    EXPECT_EQ(12, value);
    EXPECT_EQ(4, position); // past the character that ended the group
    // Reading resumes at "b", which ends the group before any digit, so the call fails yet still
    // moves from 4 to 5.
    EXPECT_FALSE(QUVReadDigitGroup("12ab", 2, value, position));
    EXPECT_EQ(12, value);   // untouched on failure
    EXPECT_EQ(5, position);
    position = 1;
    // Three digits exceed the limit of two. The position still passes all of them and the end of
    // the text, which counts as the character ending the group: 1 + 3 + 1 = 5.
    EXPECT_FALSE(QUVReadDigitGroup("123", 2, value, position));
    EXPECT_EQ(5, position);
}

TEST(QUVDateTime, LiteralForms) {
    using Parser = bool (*)(std::string_view, double&);
    // Each group needs its exact digit count and a single separator, and one trailing blank passes
    // while two do not. "1899-12-29 06:00:00" is -1.25 because the quarter day is subtracted from
    // -1.
    const struct {
        Parser parse;
        const char* text;
        std::optional<double> value; // none: the text has the wrong shape
    } cases[] = {
        {QUVStrToDate, "2024-01-31", 45322},
        {QUVStrToDate, "2024/01/31", 45322},
        {QUVStrToDate, "2024-01-31 ", 45322},
        {QUVStrToDate, "1899-12-29", -1},
        {QUVStrToDate, "2024-01-31  ", std::nullopt},
        {QUVStrToDate, "20240131", std::nullopt},
        {QUVStrToDate, "2024-1-31", std::nullopt},
        {QUVStrToDate, "02024-01-31", std::nullopt},
        {QUVStrToDate, "2024--01-31", std::nullopt},
        {QUVStrToDate, "", std::nullopt},
        {QUVStrToTime, "23:59:59", rtl::EncodeTime(23, 59, 59, 0)},
        {QUVStrToTime, "06:00:00 ", 0.25},
        {QUVStrToTime, "12:30", std::nullopt},
        {QUVStrToTime, "1:30:00", std::nullopt},
        {QUVStrToDateTime, "2024-01-31 13:45:00", rtl::EncodeDateTime(2024, 1, 31, 13, 45, 0, 0)},
        {QUVStrToDateTime, "2024-01-31T13:45:00", rtl::EncodeDateTime(2024, 1, 31, 13, 45, 0, 0)},
        {QUVStrToDateTime, "1899-12-29 06:00:00", -1.25},
        {QUVStrToDateTime, "2024-01-31", std::nullopt},
        {QUVStrToDateTime, "2024-01-31 13:45", std::nullopt},
    };
    for (const auto& c : cases) {
        double out = 12345;
        EXPECT_EQ(c.value.has_value(), c.parse(c.text, out)) << c.text;
        if (c.value) {
            EXPECT_EQ(*c.value, out) << c.text;
        }
    }
    // A well-shaped literal with a field out of range is the platform's conversion error.
    double out;
    // 24 has the two digits the shape asks for, so this raises instead of returning false.
    EXPECT_THROW(QUVStrToTime("24:00:00", out), rtl::EConvertError);
    EXPECT_THROW(QUVStrToDate("2024-02-30", out), rtl::EConvertError);
    EXPECT_THROW(QUVStrToDate("2024-13-01", out), rtl::EConvertError);
    EXPECT_THROW(QUVStrToDateTime("0000-01-01 00:00:00", out), rtl::EConvertError);
}
