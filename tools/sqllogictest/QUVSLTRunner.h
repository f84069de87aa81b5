// Runs test files in the sqllogictest format on a back end and reports, for
// each file, how many records passed, failed and were skipped, and where the
// failures are.
//
// Records run in file order on one connection. A record whose conditions
// leave this engine out is skipped; "halt" ends the file (what follows is
// neither run nor counted). A query passes when its column count matches
// its types and its values, shown and sorted as QUVSLTRenderResult does,
// match the expected ones: by count and MD5 when the expected part is the one
// line "<n> values hashing to <md5>", else value by value. "hash-threshold"
// (until the file ends or the next one) decides how a failure shows a result
// of more values than the threshold: as its hash line. Queries with the same
// label must give the same values. A record that cannot be read counts as
// failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "QUVSLTBackend.h"

struct TQUVSLTFailure {
    // Line of the failing record's command line; 0 for the file as a whole.
    std::int32_t Line = 0;
    std::string Message;
};

struct TQUVSLTFileReport {
    std::string Path;
    std::string Backend;
    std::int32_t Passed = 0;
    std::int32_t Failed = 0;
    std::int32_t Skipped = 0;
    // Every failure, in file order.
    std::vector<TQUVSLTFailure> Failures;
};

// How many failures a file's report lists.
inline constexpr std::size_t QUVSLTListedFailures = 10;

// Runs the records of a test file's text on the back end.
TQUVSLTFileReport QUVSLTRunScript(std::string_view text, TQUVSLTBackend& backend);

// Reads the file and runs it on a back end made for it on a fresh database
// in a temporary folder of its own, removed afterwards. A file that cannot be
// read and a back end that cannot be made are one failure of the file.
TQUVSLTFileReport QUVSLTRunFile(const std::string& path, const TQUVSLTBackendMaker& maker);

// "<path>: <n> passed, <n> failed, <n> skipped (<back end>)", then one line
// for each of the first `listed` failures ("  <path>:<line>: <message>") and
// one saying how many more there were.
std::string QUVSLTFormatReport(const TQUVSLTFileReport& report, std::size_t listed = QUVSLTListedFailures);

// Runs each file in turn and writes its report to `out`, listing up to
// `listed` failures of each (and the totals when there is more than one
// file). Returns the exit status: 0 when nothing failed, else 1.
int QUVSLTRunFiles(const std::vector<std::string>& paths, const TQUVSLTBackendMaker& maker, std::ostream& out,
                   std::size_t listed = QUVSLTListedFailures);
