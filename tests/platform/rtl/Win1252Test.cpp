#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unicode/ucnv.h>

#include "RtlExcept.h"
#include "Win1252.h"

using namespace rtl;

TEST(Win1252, HighBlockIsNotLatin1) {
    const struct {
        std::uint8_t byte;
        char16_t wide;
    } cases[] = {
        {0x80, u'\u20AC'}, {0x82, u'\u201A'}, {0x83, u'\u0192'}, {0x85, u'\u2026'}, {0x8A, u'\u0160'},
        {0x8C, u'\u0152'}, {0x8E, u'\u017D'}, {0x91, u'\u2018'}, {0x93, u'\u201C'}, {0x96, u'\u2013'},
        {0x97, u'\u2014'}, {0x99, u'\u2122'}, {0x9C, u'\u0153'}, {0x9F, u'\u0178'},
        // Unassigned bytes stand for the C1 control of the same number.
        {0x81, u'\u0081'}, {0x8D, u'\u008D'}, {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x9D, u'\u009D'},
        // Outside 0x80..0x9F the byte is its own code point.
        {0x00, u'\0'}, {0x41, u'A'}, {0x7F, u'\u007F'}, {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.wide, AnsiCharToWide(static_cast<char>(c.byte))) << int(c.byte);
        char back = 0;
        ASSERT_TRUE(WideCharToAnsi(c.wide, back)) << int(c.byte);
        EXPECT_EQ(c.byte, static_cast<std::uint8_t>(back));
    }
}

// ICU's own Windows-1252 converter is an independent check of the assigned bytes.
TEST(Win1252, AgreesWithIcuConverterOnEveryAssignedByte) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("windows-1252", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (int b = 0; b < 256; ++b) {
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        const char in = static_cast<char>(b);
        char16_t out[4] = {};
        status = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << b;
        ASSERT_EQ(1, n) << b;
        EXPECT_EQ(out[0], AnsiCharToWide(in)) << b;
    }
    ucnv_close(cnv);
}

TEST(Win1252, EveryByteStringRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::u16string wide = AnsiToWide(all);
    ASSERT_EQ(256u, wide.size());
    EXPECT_EQ(std::u16string_view::npos, FindUnmappableWideChar(wide));
    EXPECT_EQ(all, WideToAnsi(wide));
}

TEST(Win1252, UnmappableCharactersAreRefusedNotReplaced) {
    const struct {
        const char* name;
        std::u16string text;
        std::size_t index;
        std::string message;
    } cases[] = {
        {"C1 control held by the euro byte", u"a\u0080", 1,
         "The character U+0080 at position 2 cannot be stored as Windows-1252 text"},
        {"Latin Extended-A", u"\u0100", 0, "The character U+0100 at position 1 cannot be stored as Windows-1252 text"},
        {"near the euro sign", u"ab\u20AD", 2,
         "The character U+20AD at position 3 cannot be stored as Windows-1252 text"},
        {"surrogate pair named by its code point", u"x\U0001F600", 1,
         "The character U+1F600 at position 2 cannot be stored as Windows-1252 text"},
        {"lone surrogate", u"\xDC00", 0, "The character U+DC00 at position 1 cannot be stored as Windows-1252 text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.index, FindUnmappableWideChar(c.text)) << c.name;
        try {
            WideToAnsi(c.text);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(c.message, e.Message) << c.name;
        }
    }
    char untouched = 'z';
    EXPECT_FALSE(WideCharToAnsi(u'\u0100', untouched));
    EXPECT_EQ('z', untouched);
}
