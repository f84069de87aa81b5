#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Collation.h"
#include "Win1252.h"

using namespace rtl;

namespace {

std::int32_t CompareW(std::uint32_t flags, const std::u16string& a, const std::u16string& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, flags, a.c_str(), -1, b.c_str(), -1);
}

} // namespace

// The order is stored in index pages: a change of the collation setting or of
// the ICU data shows up here first.
TEST(Collation, PinnedOrderOfMixedSample) {
    const std::vector<std::u16string> expected = {
        u" a", u"-a", u",a", u";a", u"!a", u"'a", u"(a)", u"@a", u"&a", u"#a", u"%a", u"+a", u"$a",
        u"0", u"1", u"10", u"2", u"9a",
        u"a", u"a\u0001", u"a\u0002", u"A", u"A\u0001", u"a b", u"a-b", u"ab", u"aB", u"Ab", u"AB", u"abc",
        u"cote", u"coté", u"côte", u"Côte", u"côté",
        u"e", u"E", u"é", u"É", u"ea", u"Zoë", u"zz",
    };
    std::vector<std::u16string> sorted(expected.rbegin(), expected.rend());
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::u16string& a, const std::u16string& b) {
        return CompareW(SORT_STRINGSORT, a, b) == CSTR_LESS_THAN;
    });
    EXPECT_EQ(expected, sorted);
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_EQ(CSTR_LESS_THAN, CompareW(SORT_STRINGSORT, expected[i - 1], expected[i])) << i;
}

TEST(Collation, CompareContract) {
    const std::u16string ab = u"ab", abc = u"abc", ABC = u"ABC", withNul = std::u16string(u"ab\0zz", 5);
    const struct {
        const char* name;
        std::uint32_t flags;
        const char16_t* a;
        std::int32_t na;
        const char16_t* b;
        std::int32_t nb;
        std::int32_t expected;
    } cases[] = {
        {"less", 0, ab.c_str(), -1, abc.c_str(), -1, CSTR_LESS_THAN},
        {"greater", 0, abc.c_str(), -1, ab.c_str(), -1, CSTR_GREATER_THAN},
        {"equal", SORT_STRINGSORT, abc.c_str(), -1, abc.c_str(), -1, CSTR_EQUAL},
        {"case counts", SORT_STRINGSORT, abc.c_str(), -1, ABC.c_str(), -1, CSTR_LESS_THAN},
        {"case ignored", NORM_IGNORECASE | SORT_STRINGSORT, abc.c_str(), -1, ABC.c_str(), -1, CSTR_EQUAL},
        {"accent counts when case is ignored", NORM_IGNORECASE, u"resume", -1, u"R\u00C9SUM\u00C9", -1,
         CSTR_LESS_THAN},
        {"length cuts", 0, abc.c_str(), 2, ab.c_str(), -1, CSTR_EQUAL},
        {"length past the terminator stops there", 0, withNul.c_str(), 5, ab.c_str(), 2, CSTR_EQUAL},
        {"zero lengths", 0, abc.c_str(), 0, ab.c_str(), 0, CSTR_EQUAL},
        {"nil text of length 0 is empty", 0, nullptr, 0, ab.c_str(), -1, CSTR_LESS_THAN},
        {"control character counts", 0, u"ab\u0001", -1, ab.c_str(), -1, CSTR_GREATER_THAN},
        {"control characters differ", 0, u"a\u0001", -1, u"a\u0002", -1, CSTR_LESS_THAN},
        {"control characters differ ignoring case", NORM_IGNORECASE, u"A\u0002", -1, u"a\u0001", -1,
         CSTR_GREATER_THAN},
        {"case alone differs", NORM_IGNORECASE, u"AB\u0001", -1, u"ab\u0001", -1, CSTR_EQUAL},
        {"unassigned code points differ", 0, u"a\u0081", -1, u"a\u008D", -1, CSTR_LESS_THAN},
        {"control character inside the length", 0, u"ab\u0001c", 3, ab.c_str(), -1, CSTR_GREATER_THAN},
        {"unknown flag fails", 0x2, ab.c_str(), -1, ab.c_str(), -1, 0},
        {"length below -1 fails", 0, ab.c_str(), -2, ab.c_str(), -1, 0},
        {"nil text with a length fails", 0, nullptr, 3, ab.c_str(), -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, c.na, c.b, c.nb)) << c.name;
}

TEST(Collation, AnsiTextComparesAsItsWideForm) {
    const std::string samples[] = {"", "a", "A", "\xE9", "e", "\x80", "E", "\x8A" "a", "Sa", "\x9F", "Y", "b-c",
                                   "bc", "\x81", "10", "9"};
    for (const auto& a : samples)
        for (const auto& b : samples)
            for (std::uint32_t flags : {SORT_STRINGSORT, SORT_STRINGSORT | NORM_IGNORECASE})
                EXPECT_EQ(CompareW(flags, AnsiToWide(a), AnsiToWide(b)),
                          CompareStringA(LOCALE_USER_DEFAULT, flags, a.c_str(), -1, b.c_str(), -1))
                    << a << " / " << b;
    EXPECT_EQ(CSTR_EQUAL, CompareStringA(LOCALE_USER_DEFAULT, 0, "abX", 2, "abY", 2));
    EXPECT_EQ(0, CompareStringA(LOCALE_USER_DEFAULT, 0, nullptr, 1, "a", -1));
}
