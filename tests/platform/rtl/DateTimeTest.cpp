#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DateTime.h"
#include "RtlExcept.h"

using namespace rtl;

namespace {

const TFormatSettings& AU() { return DefaultFormatSettings(); }

double Hms(int h, int m, int s, int ms = 0) { return EncodeTime(h, m, s, ms); }

} // namespace

TEST(DateTime, EncodeDateKnownDays) {
    const struct {
        int y, m, d;
        double value;
    } cases[] = {
        {1899, 12, 30, 0}, {1899, 12, 29, -1}, {1, 1, 1, -693593}, {1900, 3, 1, 61}, {2000, 2, 29, 36585},
        {2024, 1, 31, 45322}, {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, EncodeDate(c.y, c.m, c.d)) << c.y << "-" << c.m << "-" << c.d;

    const struct {
        int y, m, d;
    } invalid[] = {{2023, 2, 29}, {1900, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 0, 1}, {2024, 4, 31}, {2024, 1, 0}};
    for (const auto& c : invalid) {
        double v;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, v));
        EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
    }
    try {
        EncodeDate(2023, 2, 29);
    } catch (const EConvertError& e) {
        EXPECT_EQ("Invalid argument to date encode", e.Message);
    }
}

TEST(DateTime, EncodeTimeAndTheSignRule) {
    EXPECT_EQ(0.25, Hms(6, 0, 0));
    EXPECT_EQ(0.5, Hms(12, 0, 0));
    EXPECT_EQ(86399999.0 / 86400000.0, Hms(23, 59, 59, 999));
    for (auto [h, m, s, ms] : {std::tuple{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}})
        EXPECT_THROW(EncodeTime(h, m, s, ms), EConvertError);

    // Before 1899-12-30 the time is subtracted, so the fraction's size is the time of day.
    EXPECT_EQ(-1.25, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
    EXPECT_EQ(45322.75, EncodeDateTime(2024, 1, 31, 18, 0, 0, 0));
    EXPECT_EQ(0.25, EncodeDateTime(1899, 12, 30, 6, 0, 0, 0));
}

TEST(DateTime, TimeStampsRoundToTheMillisecond) {
    const struct {
        double value;
        std::int32_t date, time;
    } cases[] = {
        {0, 693594, 0},
        {1.75, 693595, 64800000},
        {-1.25, 693593, 21600000},
        {-0.5, 693594, 43200000},
        {0.9999999999, 693595, 0}, // within half a millisecond of midnight: the next day
        {-693593.0, 1, 0},
    };
    for (const auto& c : cases) {
        const TTimeStamp ts = DateTimeToTimeStamp(c.value);
        EXPECT_EQ(c.date, ts.Date) << c.value;
        EXPECT_EQ(c.time, ts.Time) << c.value;
    }
    EXPECT_THROW(DateTimeToTimeStamp(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
    EXPECT_THROW(DateTimeToTimeStamp(1e300), EInvalidOp);
    EXPECT_THROW(DateTimeToTimeStamp(3e9), EIntOverflow);
}

TEST(DateTime, DecodeInvertsEncodeAcrossTheCalendar) {
    for (int day = -693593; day <= 2958465; day += 997) {
        int y, m, d;
        DecodeDate(day, y, m, d);
        ASSERT_EQ(day, EncodeDate(y, m, d)) << day;
        DecodeDate(ComposeDateTime(day, 0.75), y, m, d);
        ASSERT_EQ(day, EncodeDate(y, m, d)) << day;
    }
    int y, m, d, dow;
    EXPECT_TRUE(DecodeDateFully(45322, y, m, d, dow));
    EXPECT_EQ(4, dow); // 2024-01-31 is a Wednesday
    EXPECT_TRUE(DecodeDateFully(-693593, y, m, d, dow));
    EXPECT_EQ(2, dow); // 0001-01-01 is a Monday
    EXPECT_FALSE(DecodeDateFully(-693594, y, m, d, dow));
    EXPECT_EQ(0, y + m + d + dow);

    int h, n, s, ms;
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(6, h);
    DecodeTime(Hms(13, 14, 15, 16), h, n, s, ms);
    EXPECT_EQ(13141516, ((h * 100 + n) * 100 + s) * 100 + ms);
}

TEST(DateTime, TextOfDatesAndTimes) {
    const double wednesday = 45322; // 2024-01-31
    const struct {
        std::string expected, actual;
    } cases[] = {
        {"31/01/2024", DateToStr(wednesday, AU())},
        {"1/01/0001", DateToStr(-693593, AU())},
        {"29/12/1899", DateToStr(-1.25, AU())},
        {"6:00:00 AM", TimeToStr(0.25, AU())},
        {"12:00:00 AM", TimeToStr(0, AU())},
        {"12:00:00 PM", TimeToStr(0.5, AU())},
        {"6:00:01 PM", TimeToStr(Hms(18, 0, 1), AU())},
        {"31/01/2024", DateTimeToStr(wednesday, AU())},
        {"31/01/2024 12:00:00 PM", DateTimeToStr(wednesday + 0.5, AU())},
        {"29/12/1899 6:00:00 AM", DateTimeToStr(-1.25, AU())},
        {"30/12/1899 6:00:00 AM", DateTimeToStr(0.25, AU())},
        {"Wednesday, 31 January 2024", FormatDateTime("dddd, d mmmm yyyy", wednesday, AU())},
        {"Wed 31/01/24 Jan", FormatDateTime("ddd dd/mm/yy mmm", wednesday, AU())},
        {"12:00:00.001", FormatDateTime("hh:nn:ss.zzz", 0.5 + 1.0 / 86400000, AU())},
        {"18:05 6:05 p P PM", FormatDateTime("hh:mm h:mm a/p A/P ampm", Hms(18, 5, 0), AU())},
        {"at 6 o'clock", FormatDateTime("'at' h \"o'clock\"", 0.25, AU())},
        {"31/01/2024 6:00 AM", FormatDateTime("ddddd t", wednesday + 0.25, AU())},
        {"13", FormatDateTime("h", Hms(13, 0, 0), AU())},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual);

    TFormatSettings iso;
    iso.DateSeparator = '-';
    iso.ShortDateFormat = "yyyy/mm/dd";
    EXPECT_EQ("2024-01-31", DateToStr(wednesday, iso));

    EXPECT_THROW(DateToStr(-693594, AU()), EConvertError);
    EXPECT_THROW(DateToStr(std::numeric_limits<double>::infinity(), AU()), EInvalidOp);
}

TEST(DateTime, TextToDates) {
    const int year = 2025;
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"31/01/2024", 45322},  {" 31 / 1 / 2024 ", 45322}, {"31/01/24", 45322},
        {"1/2/75", EncodeDate(1975, 2, 1)}, {"1/2/74", EncodeDate(2074, 2, 1)}, {"31/01", EncodeDate(2025, 1, 31)},
        {"31/01/2024/", 45322}, {"1/1/0024", EncodeDate(24, 1, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, StrToDate(c.text, AU(), year)) << c.text;
    for (const char* text : {"31/02/2024", "2024-01-31", "31/01/2024 x", "", "31.01.2024", "31", "31//2024", "31/01/20245"})
        EXPECT_THROW(StrToDate(text, AU(), year), EConvertError) << text;

    TFormatSettings noWindow;
    noWindow.TwoDigitYearCenturyWindow = 0;
    EXPECT_EQ(EncodeDate(2074, 2, 1), StrToDate("1/2/74", noWindow, year));

    // A fixed base ignores today's year: 30-99 are 1930-1999, 00-29 are 2000-2029.
    TFormatSettings fixed;
    fixed.TwoDigitYearBase = 1930;
    for (int today : {1990, year, 2090}) {
        EXPECT_EQ(EncodeDate(1960, 4, 3), StrToDate("3/4/60", fixed, today));
        EXPECT_EQ(EncodeDate(1930, 4, 3), StrToDate("3/4/30", fixed, today));
        EXPECT_EQ(EncodeDate(2029, 4, 3), StrToDate("3/4/29", fixed, today));
        EXPECT_EQ(EncodeDate(2000, 4, 3), StrToDate("3/4/00", fixed, today));
        EXPECT_EQ(EncodeDate(1999, 4, 3), StrToDate("3/4/99", fixed, today));
        EXPECT_EQ(EncodeDate(2025, 12, 1), StrToDate("1/12/2025", fixed, today));
    }

    TFormatSettings american;
    american.ShortDateFormat = "M/d/yyyy";
    EXPECT_EQ(45322, StrToDate("1/31/2024", american, year));
    EXPECT_EQ(EncodeDate(2025, 1, 31), StrToDate("1/31", american, year));
    TFormatSettings iso;
    iso.DateSeparator = '-';
    iso.ShortDateFormat = "yyyy-MM-dd";
    EXPECT_EQ(45322, StrToDate("2024-01-31", iso, year));
}

TEST(DateTime, TextToTimesAndDateTimes) {
    const struct {
        const char* text;
        double value;
    } times[] = {
        {"6:00:00 AM", 0.25}, {"6 PM", 0.75}, {"PM 6:30", Hms(18, 30, 0)}, {"18:30", Hms(18, 30, 0)},
        {"12:00 AM", 0}, {"12 pm", 0.5}, {"10:20:30.5", Hms(10, 20, 30, 5)}, {" 7 : 08 ", Hms(7, 8, 0)},
    };
    for (const auto& c : times) EXPECT_EQ(c.value, StrToTime(c.text, AU())) << c.text;
    for (const char* text : {"13:00 PM", "0 AM", "24:00", "10:", "", "10:60", "6 XM", "10:00:00.1000"})
        EXPECT_THROW(StrToTime(text, AU()), EConvertError) << text;

    EXPECT_EQ(45322.75, StrToDateTime("31/01/2024 6:00 PM", AU(), 2025));
    EXPECT_EQ(-1.25, StrToDateTime("29/12/1899 6:00", AU(), 2025));
    EXPECT_EQ(45322, StrToDateTime("31/01/2024", AU(), 2025));
    for (const char* text : {"31/01/2024 x", "31/01/2024 6:00 x", "6:00"})
        EXPECT_THROW(StrToDateTime(text, AU(), 2025), EConvertError) << text;

    // What is written can be read back.
    for (double v : {45322.75, -1.25, 0.0, EncodeDateTime(1987, 6, 5, 4, 3, 2, 0)})
        EXPECT_EQ(v, StrToDateTime(DateTimeToStr(v, AU()), AU(), 2025)) << v;
}
