// The records of a test file in the sqllogictest format.
//
// A record is a run of non-blank lines; blank lines separate records. Lines
// starting with '#' are comments, except among the SQL text and the expected
// values, which are taken as they stand. A record opens with any number of
// condition lines ("skipif <engine>", "onlyif <engine>"), then its command
// line:
//
//   statement ok | statement error      the SQL text follows
//   query <types> [nosort|rowsort|valuesort] [<label>]
//                                       the SQL text follows, then "----"
//                                       and the expected values, one a line
//                                       (or "<n> values hashing to <md5>")
//   hash-threshold <n>                  results of more than n values are
//                                       shown as their hash; 0 never
//   halt                                ends the file here
//
// Types are one letter a column: I integer, R real, T text. A command line
// may end in a comment that starts with " #". A line that cannot be read
// makes a record of kind Invalid that says why, so the runner reports it
// at its line and goes on with the next record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TQUVSLTRecordKind { Statement, Query, HashThreshold, Halt, Invalid };

enum class TQUVSLTSortMode { NoSort, RowSort, ValueSort };

struct TQUVSLTCondition {
    bool OnlyIf = false;  // "onlyif"; else "skipif"
    std::string Engine;
};

struct TQUVSLTRecord {
    TQUVSLTRecordKind Kind = TQUVSLTRecordKind::Invalid;
    // 1-based line of the command line (of the record's first line when
    // the record has none).
    std::int32_t Line = 0;
    std::vector<TQUVSLTCondition> Conditions;

    // Statement: whether the text must fail.
    bool ExpectError = false;

    // Query.
    std::string Types;
    TQUVSLTSortMode SortMode = TQUVSLTSortMode::NoSort;
    std::string Label;
    // Whether the record has a "----" line; without one only success counts.
    bool HasResults = false;
    std::vector<std::string> Expected;
    // Line of the first expected value (of the "----" line plus one).
    std::int32_t ExpectedLine = 0;

    // Statement and query: the SQL text, its lines joined with '\n'.
    std::string SQL;

    // Hash-threshold.
    std::int64_t Threshold = 0;

    // Invalid: what is wrong with the record.
    std::string Problem;
};

// Reads every record of a test file's text. Never raises for the text's
// content: what cannot be read becomes an Invalid record.
std::vector<TQUVSLTRecord> QUVSLTParseScript(std::string_view text);
