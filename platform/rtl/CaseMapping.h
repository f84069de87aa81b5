// Simple case mapping, one UTF-16 code unit at a time: the length never
// changes (the sharp s stays itself, no locale rules), and a unit whose
// mapping lies outside the basic plane, or a surrogate, stays as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// In place over `length` units; returns the number of units processed.
std::uint32_t CharUpperBuffW(char16_t* buffer, std::uint32_t length);
std::uint32_t CharLowerBuffW(char16_t* buffer, std::uint32_t length);

// Simple case folding of one code unit (the form case-insensitive matching
// compares): "A" and "a" fold alike, the sharp s stays itself.
char16_t FoldCase(char16_t unit);

// Windows-1252 text: each byte mapped through its UTF-16 form; a byte whose
// other case has no Windows-1252 form (such as the micro sign) stays.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// AnsiUpperCase(a) == AnsiUpperCase(b), without building either. ASCII
// bytes are told apart here (their only case pairs are the letters); the
// first pair of unequal bytes with a byte above ASCII goes to the table.
bool AnsiSameTextByTable(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        if ((x | y) >= 0x80) return AnsiSameTextByTable(a.substr(i), b.substr(i));
        const auto upper = static_cast<unsigned char>(x & ~0x20);
        if ((x ^ y) != 0x20 || upper < 'A' || upper > 'Z') return false;
    }
    return true;
}
// A hash of AnsiUpperCase(text), without building it: texts AnsiSameText
// calls equal hash alike.
std::uint64_t AnsiTextHash(std::string_view text);

} // namespace rtl
