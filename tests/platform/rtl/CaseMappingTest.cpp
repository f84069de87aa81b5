#include <gtest/gtest.h>

#include <string>

#include "CaseMapping.h"

using namespace rtl;

TEST(CaseMapping, WideBufferPerCodeUnit) {
    const struct {
        const char* name;
        std::u16string lower;
        std::u16string upper;
    } cases[] = {
        {"ascii", u"abc xyz 09", u"ABC XYZ 09"},
        {"latin-1 and 1252 letters", u"\u00E9\u00FF\u0161\u0153", u"\u00C9\u0178\u0160\u0152"},
        {"greek and cyrillic", u"\u03B1\u0436", u"\u0391\u0416"},
    };
    for (const auto& c : cases) {
        std::u16string s = c.lower;
        EXPECT_EQ(s.size(), CharUpperBuffW(s.data(), static_cast<std::uint32_t>(s.size()))) << c.name;
        EXPECT_EQ(c.upper, s) << c.name;
        EXPECT_EQ(s.size(), CharLowerBuffW(s.data(), static_cast<std::uint32_t>(s.size()))) << c.name;
        EXPECT_EQ(c.lower, s) << c.name;
    }
}

TEST(CaseMapping, LengthNeverChanges) {
    // Sharp s has no one-unit capital; surrogates are left alone; only `length` units are touched.
    std::u16string s = u"stra\u00DFe \U00010428x";
    CharUpperBuffW(s.data(), static_cast<std::uint32_t>(s.size() - 1));
    EXPECT_EQ(u"STRA\u00DFE \U00010428x", s);
    EXPECT_EQ(0u, CharUpperBuffW(nullptr, 5));
}

TEST(CaseMapping, FoldingPerCodeUnit) {
    const struct {
        char16_t unit, folded;
    } cases[] = {
        {u'A', u'a'}, {u'a', u'a'}, {u'\u00C9', u'\u00E9'}, {u'\u0178', u'\u00FF'}, {u'\u03A3', u'\u03C3'},
        {u'\u03C2', u'\u03C3'},  // final sigma folds with sigma
        {u'\u00DF', u'\u00DF'},  // sharp s keeps its one unit
        {u'\u0001', u'\u0001'}, {char16_t(0xD801), char16_t(0xD801)},  // a surrogate stays
    };
    for (const auto& c : cases) EXPECT_EQ(c.folded, FoldCase(c.unit)) << std::hex << int(c.unit);
}

TEST(CaseMapping, AnsiStaysInWindows1252) {
    // 0xB5 micro sign: its capital (Greek Mu) has no Windows-1252 byte, so it stays.
    EXPECT_EQ("STRA\xDF" "E \xC9\x9F\x8A\x8C \xB5 1", AnsiUpperCase("stra\xDF" "e \xE9\xFF\x9A\x9C \xB5 1"));
    EXPECT_EQ("\xE0\x9C\x9E abc", AnsiLowerCase("\xC0\x8C\x8E ABC"));
    EXPECT_EQ("", AnsiUpperCase(""));
}

TEST(CaseMapping, AnsiSameTextComparesTheUpperCaseForms) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Name", "NAME", true}, {"", "", true}, {"\xE9t\xE9", "\xC9T\xC9", true}, {"\x9A", "\x8A", true},
        {"\xB5", "\xB5", true}, {"Name", "Names", false}, {"Nam", "Nab", false}, {"a\xB5", "A\xCC", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.same, AnsiSameText(c.a, c.b)) << c.a << " / " << c.b;
        EXPECT_EQ(AnsiUpperCase(c.a) == AnsiUpperCase(c.b), AnsiSameText(c.a, c.b)) << c.a << " / " << c.b;
        // Texts called the same hash alike; these different ones do not.
        EXPECT_EQ(c.same, AnsiTextHash(c.a) == AnsiTextHash(c.b)) << c.a << " / " << c.b;
    }
    // Every pair of bytes, alone and after an equal and an unequal-case
    // prefix, against the upper-case forms.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const std::string a(1, static_cast<char>(x));
            const std::string b(1, static_cast<char>(y));
            const bool same = AnsiUpperCase(a) == AnsiUpperCase(b);
            ASSERT_EQ(same, AnsiSameText(a, b)) << x << " / " << y;
            ASSERT_EQ(same, AnsiSameText("k" + a, "K" + b)) << x << " / " << y;
            ASSERT_EQ(same, AnsiSameText("\xE9" + a + "z", "\xC9" + b + "Z")) << x << " / " << y;
        }
}
