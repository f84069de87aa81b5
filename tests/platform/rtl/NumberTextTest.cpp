#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "NumberText.h"
#include "RtlExcept.h"

namespace {

const rtl::TFormatSettings& AuSettings() { return rtl::DefaultFormatSettings(); }

rtl::TFormatSettings CommaDecimal() {
    rtl::TFormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    return fs;
}

} // namespace

TEST(NumberText, StrToIntKnownAnswers) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42},           {"   42", 42},         {"+7", 7},           {"-7", -7},
        {"007", 7},           {"0", 0},             {"$FF", 255},        {"xff", 255},
        {"X10", 16},          {"0x1F", 31},         {"0X1f", 31},        {"-$10", -16},
        {"$FFFFFFFF", -1},    {"$80000000", INT32_MIN}, {"$000000001", 1}, {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, rtl::StrToInt(c.text)) << c.text;

    const char* bad[] = {"", "   ", "-", "+", "42 ", "4 2", "\t5", "12a", "1.5", "2147483648", "-2147483649",
                         "$", "0x", "$100000000", "$G", "--1", "- 1"};
    for (const char* text : bad) EXPECT_THROW(rtl::StrToInt(text), rtl::EConvertError) << text;
    try {
        rtl::StrToInt("abc");
        FAIL();
    } catch (const rtl::EConvertError& e) {
        EXPECT_EQ("'abc' is not a valid integer value", e.Message);
    }
}

TEST(NumberText, StrToInt64KnownAnswers) {
    EXPECT_EQ(5000000000LL, rtl::StrToInt64("5000000000"));
    EXPECT_EQ(INT64_MAX, rtl::StrToInt64("9223372036854775807"));
    EXPECT_EQ(INT64_MIN, rtl::StrToInt64("-9223372036854775808"));
    EXPECT_EQ(-1, rtl::StrToInt64("$FFFFFFFFFFFFFFFF"));
    EXPECT_EQ(0x100000000LL, rtl::StrToInt64(" 0x100000000"));
    for (const char* text : {"9223372036854775808", "-9223372036854775809", "$10000000000000000", "1e3"})
        EXPECT_THROW(rtl::StrToInt64(text), rtl::EConvertError) << text;
}

TEST(NumberText, StrToFloatKnownAnswers) {
    const struct {
        const char* text;
        long double value;
    } cases[] = {
        {"12.5", 12.5L},    {" -1.5E3 ", -1500.0L}, {".5", 0.5L},        {"5.", 5.0L},      {"1e-2", 0.01L},
        {"+3", 3.0L},       {"0.1", 0.1L},          {"1E+4", 10000.0L},  {"000.000", 0.0L}, {"1.1E4932", 1.1E4932L},
        {"1E-5000", 0.0L},  {"123456789012345678901234567890", 123456789012345678901234567890.0L},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, rtl::StrToFloat(c.text, AuSettings())) << c.text;
        EXPECT_EQ(c.value, rtl::TryStrToFloat(c.text, AuSettings())) << c.text;
    }
    EXPECT_TRUE(std::signbit(rtl::StrToFloat("-0", AuSettings())));

    const char* bad[] = {"", " ", ".", "-", "1,5", "1E", "1e+", "E5", "--1", "1 2", "abc", "INF", "NAN", "1.2.3", "1E5000", "0x10"};
    for (const char* text : bad) {
        EXPECT_THROW(rtl::StrToFloat(text, AuSettings()), rtl::EConvertError) << text;
        EXPECT_FALSE(rtl::TryStrToFloat(text, AuSettings())) << text;
    }

    // The decimal separator comes from the settings passed in, nothing else.
    EXPECT_EQ(12.5L, rtl::StrToFloat("12,5", CommaDecimal()));
    EXPECT_THROW(rtl::StrToFloat("12.5", CommaDecimal()), rtl::EConvertError);
    EXPECT_THROW(rtl::StrToFloat("1.000,5", CommaDecimal()), rtl::EConvertError);
}

TEST(NumberText, StrToCurrRoundsTheExactDecimalToEven) {
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"1.23456", 12346},
        {"0.00005", 0},
        {"0.00015", 2},
        {"0.00025", 2},
        {"-0.00015", -2},
        {"1.000050001", 10001},
        {"0.000049999", 0},
        {"1E3", 10000000},
        {"12.34e-2", 1234},
        {" 7 ", 70000},
        {"0", 0},
        {"922337203685477.5807", INT64_MAX},
        {"-922337203685477.5808", INT64_MIN},
        {"922337203685477.58074", INT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, rtl::StrToCurr(c.text, AuSettings())) << c.text;
    for (const char* text : {"922337203685477.5808", "922337203685477.58075", "-922337203685477.5809", "1E15", "abc", ""})
        EXPECT_THROW(rtl::StrToCurr(text, AuSettings()), rtl::EConvertError) << text;
    EXPECT_EQ(12500, rtl::StrToCurr("1,25", CommaDecimal()));
}

TEST(NumberText, FloatAndCurrencyToText) {
    EXPECT_EQ("12.5", rtl::FloatToStr(12.5L, AuSettings()));
    EXPECT_EQ("12,5", rtl::FloatToStr(12.5L, CommaDecimal()));
    EXPECT_EQ("1E20", rtl::FloatToStr(1e20L, AuSettings()));
    EXPECT_EQ("0.333333333333333", rtl::FloatToStr(1.0L / 3, AuSettings()));
    EXPECT_EQ("1.23456789012346E17", rtl::FloatToStr(123456789012345678.0L, AuSettings()));
    EXPECT_EQ("0.100000001490116", rtl::FloatToStr(0.1f, AuSettings()));
    EXPECT_EQ("-2", rtl::FloatToStr(-2.0L, AuSettings()));

    const struct {
        std::int64_t amount;
        const char* text;
    } currencies[] = {
        {15000, "1.5"}, {0, "0"}, {-1, "-0.0001"}, {10000, "1"}, {123456789, "12345.6789"},
        {INT64_MIN, "-922337203685477.5808"}, {INT64_MAX, "922337203685477.5807"},
    };
    for (const auto& c : currencies) EXPECT_EQ(c.text, rtl::CurrToStr(c.amount, AuSettings())) << c.amount;
    EXPECT_EQ("1,5", rtl::CurrToStr(15000, CommaDecimal()));
}

TEST(NumberText, FloatToCurrAndRounding) {
    EXPECT_EQ(15000, rtl::FloatToCurr(1.5L));
    EXPECT_EQ(312, rtl::FloatToCurr(0.03125L)); // 312.5 goes to the even 312
    EXPECT_EQ(938, rtl::FloatToCurr(0.09375L)); // 937.5 goes to the even 938
    EXPECT_EQ(-938, rtl::FloatToCurr(-0.09375L));
    EXPECT_EQ(9000000000000000000LL, rtl::FloatToCurr(900000000000000.0L));
    for (long double v : {1e15L, -1e15L, std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity()})
        EXPECT_THROW(rtl::FloatToCurr(v), rtl::EConvertError) << static_cast<double>(v);

    const struct {
        long double in, out;
    } rounding[] = {{2.5L, 2}, {3.5L, 4}, {-2.5L, -2}, {-3.5L, -4}, {2.4999L, 2}, {0.5L, 0}, {-0.5L, 0}, {1e30L, 1e30L}, {-7.6L, -8}};
    for (const auto& c : rounding) EXPECT_EQ(c.out, rtl::RoundHalfEven(c.in)) << static_cast<double>(c.in);

    EXPECT_EQ(-1, rtl::TruncToInt64(-1.9L));
    EXPECT_EQ(INT64_MIN, rtl::TruncToInt64(-9223372036854775808.0L));
    for (long double v : {9223372036854775808.0L, -9.3e18L, std::numeric_limits<long double>::quiet_NaN(), -std::numeric_limits<long double>::infinity()})
        EXPECT_THROW(rtl::TruncToInt64(v), rtl::EInvalidOp);
}
