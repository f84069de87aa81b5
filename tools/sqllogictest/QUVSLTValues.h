// How the runner shows result values, sorts them and hashes them, the same
// for every back end.
//
// A value is shown as its column's type letter asks, converted where the
// engine returned another kind: I as a whole number (reals truncated, text by
// its leading digits), R with three decimals ("%.3f", with no more than 16
// significant digits as the reference driver writes them), T as text with every
// byte outside ' '..'~' shown as '@' and the empty text as "(empty)". Null is
// "NULL" in every column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QUVSLTBackend.h"
#include "QUVSLTScript.h"

std::string QUVSLTRenderValue(const TQUVSLTValue& value, char type);

// Every value of the result, row by row, in the order the sort mode gives:
// as returned (nosort), rows sorted by their shown values column by column
// (rowsort), or all values sorted one by one (valuesort). Byte order.
// `types` holds one letter for each of the result's columns.
std::vector<std::string> QUVSLTRenderResult(const TQUVSLTResult& result, std::string_view types,
                                            TQUVSLTSortMode sortMode);

// The lower-case hex MD5 of the values, each followed by a line feed.
std::string QUVSLTHashValues(const std::vector<std::string>& values);

// "<n> values hashing to <md5>".
std::string QUVSLTHashLine(const std::vector<std::string>& values);

// Reads a line of the form QUVSLTHashLine writes; false for any other line.
bool QUVSLTReadHashLine(std::string_view line, std::int64_t& count, std::string& hash);
