#include <gtest/gtest.h>

#include <cstdint>

#include "Format.h"
#include "NumberText.h"
#include "RtlExcept.h"

using rtl::Format;

struct FormatCase {
    const char* name;
    std::string expected;
    std::string actual;
};

TEST(Format, KnownAnswers) {
    const std::int64_t big = 5000000000LL;
    const FormatCase cases[] = {
        {"plain d", "42", Format("%d", {42})},
        {"negative d", "-7", Format("%d", {-7})},
        {"64-bit d", "5000000000", Format("%d", {big})},
        {"zero-padded precision", "02011", Format("%.5d", {2011})},
        {"negative precision", "-00005", Format("%.5d", {-5})},
        {"width right", "  2156", Format("%6d", {2156})},
        {"width five of four digits", " 2156", Format("%5d", {2156})},
        {"width left", "12   |", Format("%-5d|", {12})},
        {"star width", "   ab", Format("%*s", {5, "ab"})},
        {"star precision", "abc", Format("%.*s", {3, "abcdef"})},
        {"string precision cuts", "ab", Format("%.2s", {"abc"})},
        {"index", "b a b", Format("%1:s %0:s %s", {"a", "b"})},
        {"unsigned of negative int32", "4294967295", Format("%u", {-1})},
        {"hex upper", "FF", Format("%x", {255})},
        {"hex of negative int32", "FFFFFFFF", Format("%x", {-1})},
        {"hex of negative int64", "FFFFFFFFFFFFFFFF", Format("%x", {std::int64_t(-1)})},
        {"hex precision", "00FF", Format("%.4x", {255})},
        {"percent", "100%", Format("100%%", {})},
        {"fixed default", "3.14", Format("%f", {3.14159})},
        {"fixed precision", "2.500", Format("%.3f", {2.5})},
        {"fixed rounds half away", "0.13", Format("%.2f", {0.125})},
        {"fixed negative rounds", "-0.13", Format("%.2f", {-0.125})},
        {"fixed zero decimals", "3", Format("%.0f", {2.5})},
        {"number thousands", "1,234,567.89", Format("%n", {1234567.891})},
        {"money", "$1,234.50", Format("%m", {1234.5})},
        {"negative money", "-$2.00", Format("%m", {-2.0})},
        {"scientific", "1.23450000000000E+003", Format("%e", {1234.5})},
        {"scientific precision", "-1.5E-007", Format("%.2e", {-1.5e-7})},
        {"general", "1234.5", Format("%g", {1234.5})},
        {"general large", "1E20", Format("%g", {1e20})},
        {"general small", "1.5E-7", Format("%g", {1.5e-7})},
        {"general fraction", "0.001", Format("%g", {0.001})},
        {"general integer", "100", Format("%g", {100.0})},
        {"case-insensitive type", "7 x", Format("%D %S", {7, "x"})},
        {"message form", "Cannot read from stream. Position = 10, Stream size = 4",
         Format("Cannot read from stream. Position = %d, Stream size = %d", {std::int64_t(10), 4})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual) << c.name;
}

TEST(Format, MismatchRaisesConvertError) {
    EXPECT_THROW(Format("%d", {"text"}), rtl::EConvertError);
    EXPECT_THROW(Format("%s", {1}), rtl::EConvertError);
    EXPECT_THROW(Format("%f", {1}), rtl::EConvertError);
    EXPECT_THROW(Format("%d %d", {1}), rtl::EConvertError);
    EXPECT_THROW(Format("%q", {1}), rtl::EConvertError);
    EXPECT_THROW(Format("abc %", {}), rtl::EConvertError);
    EXPECT_THROW(Format("%5:d", {1}), rtl::EConvertError);
}

TEST(Format, NonFiniteFloats) {
    EXPECT_EQ("INF", Format("%f", {1.0 / 0.0}));
    EXPECT_EQ("-INF", Format("%g", {-1.0 / 0.0}));
    EXPECT_EQ("NAN", Format("%e", {0.0 / 0.0}));
}

TEST(FormatFloat, Pictures) {
    const auto& fs = rtl::DefaultFormatSettings();
    struct Case {
        const char* format;
        long double value;
        const char* text;
    };
    const Case cases[] = {
        {"#,##0.00", 1234567.891L, "1,234,567.89"},
        {"#,##0.00", -0.004L, "0.00"},
        {"0.###", 2.5L, "2.5"},
        {"0.0##", 2.0L, "2.0"},
        {"000", 7.0L, "007"},
        {"#.##", 0.5L, ".5"},
        {"$#,##0.00;($#,##0.00)", -1234.5L, "($1,234.50)"},
        {"0.00;-0.00;\"nil\"", 0.0L, "nil"},
        {"0 'kg'", 12.4L, "12 kg"},
        {"#,##0", -1234567.0L, "-1,234,567"},
        {"", 1.5L, "1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.text, rtl::FormatFloat(c.format, c.value, fs));
    }
}
