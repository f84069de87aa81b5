#include <gtest/gtest.h>

#include <string>

#include "QUVConverts.h"
#include "Win1252.h"

namespace {

struct LikeCase {
    std::string text, pattern;
    bool expected;
    bool useEscape = false;
    char escape = '\0';
    bool ignoreCase = false;
};

} // namespace

// Every case holds for narrow text and, converted, for wide text, and for
// one narrow pattern object read again case after case (a new pattern,
// escape or case rule each time) as a filter reads it row after row.
TEST(QUVLike, NarrowAndWideAgree) {
    using namespace std::string_literals;
    const LikeCase cases[] = {
        {"", "%", true},
        {"", "%%", true},      // a run of "%" matches like one "%"
        {"x", "x%%", true},
        {"x", "x%%%", true},
        {"", "", true},
        {"", "_", false},
        {"a", "", false},
        {"abc", "abc", true},
        {"abc", "abc%", true},
        {"abc", "a_c", true},
        {"abc", "%c", true},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"abc", "___", true},
        {"ab", "___", false},
        {"abcd", "_%_", true},
        {"a", "_%_", false},
        {"abcbc", "%b%c", true},
        {"abcbd", "a%bc", false},
        {"mississippi", "%iss%ppi", true},
        {"mississippi", "m%iss%iss%", true},
        {"mississippi", "m%iss%iss%iss%", false},
        {"aXbXc", "a%b%c", true},
        {"aba", "ab%ba", false},            // the first and last runs may not overlap
        {"abba", "ab%ba", true},
        {"50%", "50!%", true, true, '!'},
        {"505", "50!%", false, true, '!'},
        {"50!x", "50!%", true},             // the same pattern read again without the escape
        {"a_b", "a!_b", true, true, '!'},
        {"axb", "a!_b", false, true, '!'},
        {"a!b", "a!!b", true, true, '!'},
        {"ab", "ab!", false, true, '!'},   // a trailing escape matches nothing
        {"ab!", "ab!", false, true, '!'},
        {"50!x", "50!%", true},             // without the escape flag "!" is a plain character
        {"abc", "a%", true, true, '%'},    // "%" stays a wildcard even as the escape character
        {"ABC", "a%", true, false, '\0', true},
        {"ABC", "a%", false},
        {"ab\0cd"s, "ab", true},            // texts end at their terminator
        {"ab", "ab\0zz"s, true},
        {"caf\xE9", "cafe", false, false, '\0', true},   // accents count, also without case
        {"CAF\xC9", "caf\xE9", true, false, '\0', true},
        {"CAF\xC9", "caf\xE9", false},
        // Characters match by value, whatever weight the collation gives them.
        {"a\x01", "a\x02", false},
        {"a\x01", "a\x02", false, false, '\0', true},
        {"a\x01", "a", false},
        {"a\x01", "a_", true},
        {"A\x01", "a\x01", true, false, '\0', true},
        {"a\x81", "a\x8D", false},
        {"a\x81", "a\x8D", false, false, '\0', true},
        {"\x8A", "\x9A", true, false, '\0', true},  // S and s with caron
        {"\x8A", "\x9A", false},
    };
    TQUVLikePattern kept;
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, QUVLikeMatch(c.text, c.pattern, c.useEscape, c.escape, c.ignoreCase))
            << "'" << c.text << "' LIKE '" << c.pattern << "'";
        kept.Use(c.pattern, c.useEscape, c.escape, c.ignoreCase);
        EXPECT_EQ(c.expected, kept.Matches(c.text)) << "kept '" << c.text << "' LIKE '" << c.pattern << "'";
        EXPECT_EQ(c.expected, QUVWideLikeMatch(rtl::AnsiToWide(c.text), rtl::AnsiToWide(c.pattern), c.useEscape,
                                               rtl::AnsiCharToWide(c.escape), c.ignoreCase))
            << "wide '" << c.text << "' LIKE '" << c.pattern << "'";
    }
}

TEST(QUVLike, WideTextBeyondTheNarrowCodePage) {
    EXPECT_TRUE(QUVWideLikeMatch(u"\u03A9mega", u"\u03C9%", false, 0, true));
    EXPECT_FALSE(QUVWideLikeMatch(u"\u03A9mega", u"\u03C9%", false, 0, false));
    EXPECT_TRUE(QUVWideLikeMatch(u"\u65E5\u672C\u8A9E", u"_\u672C_", false, 0, false));
    EXPECT_TRUE(QUVWideLikeMatch(u"5\u20AC", u"5\u00A4\u20AC", true, u'\u00A4', false));
}

TEST(QUVLike, AdversarialPatternsFinish) {
    // Backtracking into every "%" would take exponential time on these.
    const std::string text(5000, 'a');
    std::string failing, matching;
    for (int i = 0; i < 200; ++i) {
        failing += "%a";
        matching += "%a";
    }
    failing += "%b";
    matching += "%";
    EXPECT_FALSE(QUVLikeMatch(text, failing, false, 0, false));
    EXPECT_TRUE(QUVLikeMatch(text, matching, false, 0, false));
    EXPECT_FALSE(QUVWideLikeMatch(rtl::AnsiToWide(text), rtl::AnsiToWide(failing), false, 0, true));
    EXPECT_TRUE(QUVLikeMatch(text + "b", failing, false, 0, false));
    for (const bool ignoreCase : {false, true}) {
        TQUVLikePattern kept;
        kept.Use(failing, false, 0, ignoreCase);
        EXPECT_FALSE(kept.Matches(text));
        EXPECT_TRUE(kept.Matches(text + "b"));
        kept.Use(matching, false, 0, ignoreCase);
        EXPECT_TRUE(kept.Matches(text));
    }
}
