// Constant tables indexed by number: the names of the page types of the
// database file and the reserved words of the SQL dialect, whose positions
// are the keyword ids the parser refers to.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int QUVPageTypeCount = 13;
// Indexed by the page type code of a page header.
extern const std::string_view QUVPageTypeNames[QUVPageTypeCount];

inline constexpr int QUVReservedWordCount = 292;
// One past the table: stands for any reserved word where a keyword is expected.
inline constexpr std::int32_t QUVAnyReservedWordId = QUVReservedWordCount;
// Upper case; a word's position is its keyword id.
extern const std::string_view QUVReservedWords[QUVReservedWordCount];

// The keyword id of `word` compared in upper case, or -1 when it is no reserved word.
std::int32_t QUVReservedWordId(std::string_view word);
