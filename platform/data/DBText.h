// Small text helpers of the dataset framework: names compare without regard
// to case (Windows-1252 case mapping), field lists are ';'-separated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CaseMapping.h"

namespace db {

// True when the two names are equal without regard to case.
inline bool SameText(std::string_view a, std::string_view b) { return rtl::AnsiSameText(a, b); }

// The text without leading and trailing blanks and control characters.
std::string Trim(std::string_view text);

// The names of a ';'-separated field list, each trimmed; empty entries are
// dropped ("A; B;;C" gives A, B, C).
std::vector<std::string> SplitFieldNames(std::string_view fields);

// The name that starts at `pos` of a ';'-separated list; `pos` moves past
// the following ';'. An empty name comes back at the end of the list.
std::string ExtractFieldName(std::string_view fields, std::size_t& pos);

} // namespace db
