// LIKE pattern matching. The pattern is read once into tokens; the matcher
// walks text and pattern together and, on a mismatch, resumes from the most
// recent "%" one text character further on. Only the latest "%" ever needs
// revisiting, so the work is bounded by text length times pattern length,
// whatever the pattern.
#include <array>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Collation.h"
#include "QUVConverts.h"
#include "QUVTypesRoutines.h"

namespace {

template <typename Char>
struct Token {
    enum Kind : std::uint8_t { AnyRun, AnyOne, Literal, Nothing } kind; // Nothing: a trailing escape, matches no character
    Char ch;
};

template <typename Char>
std::basic_string_view<Char> UpToTerminator(std::basic_string_view<Char> text) {
    const auto end = text.find(Char(0));
    return end == std::basic_string_view<Char>::npos ? text : text.substr(0, end);
}

template <typename Char>
std::vector<Token<Char>> Tokenize(std::basic_string_view<Char> pattern, bool useEscape, Char escapeChar) {
    std::vector<Token<Char>> tokens;
    tokens.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const Char c = pattern[i];
        if (c == Char('%')) {
            // A run of "%" matches what one "%" matches.
            if (tokens.empty() || tokens.back().kind != Token<Char>::AnyRun) tokens.push_back({Token<Char>::AnyRun, c});
        } else if (c == Char('_')) {
            tokens.push_back({Token<Char>::AnyOne, c});
        } else if (useEscape && c == escapeChar) {
            if (++i < pattern.size()) tokens.push_back({Token<Char>::Literal, pattern[i]});
            else tokens.push_back({Token<Char>::Nothing, c});
        } else {
            tokens.push_back({Token<Char>::Literal, c});
        }
    }
    return tokens;
}

// `same(textChar, patternChar)` decides whether two characters are equal.
template <typename Char, typename Same>
bool Match(std::basic_string_view<Char> text, const std::vector<Token<Char>>& tokens, Same&& same) {
    using T = Token<Char>;
    const std::size_t n = text.size(), m = tokens.size();
    std::size_t ti = 0, pi = 0;
    std::size_t resumeToken = m, resumeText = 0; // resumeToken == m: no "%" seen yet
    while (ti < n) {
        if (pi < m && tokens[pi].kind == T::AnyRun) {
            resumeToken = pi++;
            resumeText = ti;
            continue;
        }
        if (pi < m &&
            (tokens[pi].kind == T::AnyOne || (tokens[pi].kind == T::Literal && same(text[ti], tokens[pi].ch)))) {
            ++ti;
            ++pi;
            continue;
        }
        if (resumeToken == m) return false;
        // Let the last "%" take one more character and try again from there.
        pi = resumeToken + 1;
        ti = ++resumeText;
    }
    while (pi < m && tokens[pi].kind == T::AnyRun) ++pi;
    return pi == m;
}

std::uint32_t CompareFlags(bool ignoreCase) { return rtl::SORT_STRINGSORT | (ignoreCase ? rtl::NORM_IGNORECASE : 0); }

// Equivalence classes of the 256 narrow characters under the collation, with
// and without case: two characters compare equal exactly when their classes
// are equal. Built once per flag, on first use.
const std::array<std::uint8_t, 256>& AnsiClasses(bool ignoreCase) {
    static std::array<std::uint8_t, 256> classes[2];
    static std::once_flag built[2];
    const int k = ignoreCase ? 1 : 0;
    std::call_once(built[k], [&] {
        const std::uint32_t flags = CompareFlags(ignoreCase);
        std::vector<char> representatives;
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            std::size_t r = 0;
            // The terminator has a class of its own.
            if (b != 0)
                for (r = 1; r < representatives.size(); ++r)
                    if (rtl::CompareStringA(rtl::LOCALE_USER_DEFAULT, flags, &c, 1, &representatives[r], 1) == rtl::CSTR_EQUAL) break;
            if (r == representatives.size()) representatives.push_back(c);
            classes[k][b] = static_cast<std::uint8_t>(r);
        }
    });
    return classes[k];
}

} // namespace

bool QUVLikeMatch(std::string_view text, std::string_view pattern, bool useEscape, char escapeChar, bool ignoreCase) {
    const auto tokens = Tokenize(UpToTerminator(pattern), useEscape, escapeChar);
    const auto& classes = AnsiClasses(ignoreCase);
    return Match(UpToTerminator(text), tokens, [&](char a, char b) {
        return classes[static_cast<std::uint8_t>(a)] == classes[static_cast<std::uint8_t>(b)];
    });
}

bool QUVWideLikeMatch(std::u16string_view text, std::u16string_view pattern, bool useEscape, char16_t escapeChar, bool ignoreCase) {
    const auto tokens = Tokenize(UpToTerminator(pattern), useEscape, escapeChar);
    const std::uint32_t flags = CompareFlags(ignoreCase);
    // Each distinct pair of characters is compared once per call.
    std::unordered_map<std::uint32_t, bool> known;
    return Match(UpToTerminator(text), tokens, [&](char16_t a, char16_t b) {
        if (a == b) return true;
        const auto [it, added] = known.try_emplace((std::uint32_t(a) << 16) | b, false);
        if (added) it->second = QUVCompareStringW(rtl::LOCALE_USER_DEFAULT, flags, &a, 1, &b, 1) == rtl::CSTR_EQUAL;
        return it->second;
    });
}
