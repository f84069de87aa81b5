// Text order: one collation with a fixed setting (locale "en_AU", punctuation
// and symbols not ignorable, tertiary strength; case-insensitive compares at
// secondary strength, so accents still count). It never reads the process
// locale. The order of text keys is stored in index pages, so changing the
// setting changes the meaning of existing files.
//
// The routines keep the platform's string-compare contract:
//   length -1: the text runs to its zero terminator;
//   length n >= 0: the first n characters, ending early at a zero character;
//   result CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, or 0 on failure
//   (a flag other than the two below, a length below -1, a nil text with a
//   non-zero length, or a collation that could not be opened).
// The locale argument is accepted for the contract's sake; there is only the
// one order. Texts the collation cannot tell apart (it ignores control
// characters, and case at secondary strength) are ordered by their UTF-16
// code units, case-folded when case is ignored: two texts are equal only when
// they are the same or, ignoring case, differ in case alone. "ab" sorts just
// before "ab\x01", which sorts before "aB".
#pragma once

#include <cstdint>

namespace rtl {

inline constexpr std::uint32_t LOCALE_USER_DEFAULT = 0x0400;
inline constexpr std::uint32_t NORM_IGNORECASE = 0x00000001;
inline constexpr std::uint32_t SORT_STRINGSORT = 0x00001000;

inline constexpr std::int32_t CSTR_LESS_THAN = 1;
inline constexpr std::int32_t CSTR_EQUAL = 2;
inline constexpr std::int32_t CSTR_GREATER_THAN = 3;

std::int32_t CompareStringW(std::uint32_t locale, std::uint32_t flags, const char16_t* text1, std::int32_t length1,
                            const char16_t* text2, std::int32_t length2);

// Windows-1252 texts, compared in the same order as their UTF-16 forms.
std::int32_t CompareStringA(std::uint32_t locale, std::uint32_t flags, const char* text1, std::int32_t length1,
                            const char* text2, std::int32_t length2);

} // namespace rtl
