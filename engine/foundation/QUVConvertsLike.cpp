// LIKE pattern matching. The pattern is read once into tokens; the matcher
// walks text and pattern together and, on a mismatch, resumes from the most
// recent "%" one text character further on. Only the latest "%" ever needs
// revisiting, so the work is bounded by text length times pattern length,
// whatever the pattern.
#include <array>
#include <string>
#include <vector>

#include "CaseMapping.h"
#include "QUVConverts.h"
#include "Win1252.h"

namespace {

template <typename Char>
using Token = TQUVLikeToken<Char>;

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

// Narrow characters by their case-folded UTF-16 form; built once.
const std::array<char16_t, 256>& AnsiFolded() {
    static const std::array<char16_t, 256> folded = [] {
        std::array<char16_t, 256> table{};
        for (int b = 0; b < 256; ++b) table[b] = rtl::FoldCase(rtl::AnsiCharToWide(static_cast<char>(b)));
        return table;
    }();
    return folded;
}

// Narrow characters equal by value, or case-folded when case is ignored.
struct AnsiSame {
    bool ignoreCase;
    const std::array<char16_t, 256>& folded = AnsiFolded();
    bool operator()(char a, char b) const {
        return a == b || (ignoreCase && folded[static_cast<std::uint8_t>(a)] == folded[static_cast<std::uint8_t>(b)]);
    }
};

// Where `run` first occurs in `text` at or after `from`; npos when nowhere.
std::size_t FindRun(std::string_view text, std::string_view run, std::size_t from, const AnsiSame& same) {
    if (!same.ignoreCase) return text.find(run, from);
    if (run.size() > text.size()) return std::string_view::npos;
    for (std::size_t at = from; at + run.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < run.size() && same(text[at + i], run[i])) ++i;
        if (i == run.size()) return at;
    }
    return std::string_view::npos;
}

bool SameRun(std::string_view text, std::string_view run, const AnsiSame& same) {
    if (text.size() != run.size()) return false;
    for (std::size_t i = 0; i < run.size(); ++i)
        if (!same(text[i], run[i])) return false;
    return true;
}

} // namespace

// Characters match by value: the collation, which cannot tell control
// characters or unassigned code points apart, plays no part.
bool QUVLikeMatch(std::string_view text, std::string_view pattern, bool useEscape, char escapeChar, bool ignoreCase) {
    const auto tokens = Tokenize(UpToTerminator(pattern), useEscape, escapeChar);
    return Match(UpToTerminator(text), tokens, AnsiSame{ignoreCase});
}

void TQUVLikePattern::Use(std::string_view pattern, bool useEscape, char escapeChar, bool ignoreCase) {
    pattern = UpToTerminator(pattern);
    if (read_ && pattern == pattern_ && useEscape == useEscape_ && (!useEscape || escapeChar == escapeChar_) &&
        ignoreCase == ignoreCase_)
        return;
    pattern_.assign(pattern);
    useEscape_ = useEscape;
    escapeChar_ = escapeChar;
    ignoreCase_ = ignoreCase;
    tokens_ = Tokenize(pattern, useEscape, escapeChar);
    runs_.assign(1, std::string());
    runsOnly_ = true;
    for (const Token<char>& token : tokens_) {
        if (token.kind == Token<char>::AnyRun)
            runs_.emplace_back();
        else if (token.kind == Token<char>::Literal)
            runs_.back() += token.ch;
        else
            runsOnly_ = false;
    }
    read_ = true;
}

bool TQUVLikePattern::Matches(std::string_view text) const {
    text = UpToTerminator(text);
    const AnsiSame same{ignoreCase_};
    if (!runsOnly_) return Match(text, tokens_, same);
    // First run at the start, last run at the end, those between found in
    // turn, each as early as it occurs: with "%" the only wildcard the
    // earliest place never loses a match a later one would give.
    const std::string_view first = runs_.front();
    if (runs_.size() == 1) return SameRun(text, first, same);
    const std::string_view last = runs_.back();
    if (text.size() < first.size() + last.size() || !SameRun(text.substr(0, first.size()), first, same) ||
        !SameRun(text.substr(text.size() - last.size()), last, same))
        return false;
    const std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
    std::size_t at = 0;
    for (std::size_t i = 1; i + 1 < runs_.size(); ++i) {
        at = FindRun(middle, runs_[i], at, same);
        if (at == std::string_view::npos) return false;
        at += runs_[i].size();
    }
    return true;
}

bool QUVWideLikeMatch(std::u16string_view text, std::u16string_view pattern, bool useEscape, char16_t escapeChar, bool ignoreCase) {
    const auto tokens = Tokenize(UpToTerminator(pattern), useEscape, escapeChar);
    return Match(UpToTerminator(text), tokens, [&](char16_t a, char16_t b) {
        return a == b || (ignoreCase && rtl::FoldCase(a) == rtl::FoldCase(b));
    });
}
