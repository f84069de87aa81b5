#include "QUVSLTRunner.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <ostream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QUVSLTScript.h"
#include "QUVSLTValues.h"
#include "TempDir.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool LeavesOut(const TQUVSLTRecord& record, std::string_view engine) {
    for (const TQUVSLTCondition& c : record.Conditions)
        if (c.OnlyIf != SameName(c.Engine, engine)) return true;
    return false;
}

// An engine message on one line.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

class TScriptRun {
public:
    TScriptRun(TQUVSLTBackend& backend, TQUVSLTFileReport& report)
        : backend_(backend), report_(report), engine_(backend.Name()) {}

    void Run(std::string_view text) {
        for (const TQUVSLTRecord& record : QUVSLTParseScript(text)) {
            const bool counted = record.Kind == TQUVSLTRecordKind::Statement ||
                                 record.Kind == TQUVSLTRecordKind::Query || record.Kind == TQUVSLTRecordKind::Invalid;
            if (LeavesOut(record, engine_)) {
                if (counted) ++report_.Skipped;
                continue;
            }
            switch (record.Kind) {
                case TQUVSLTRecordKind::Halt: return;
                case TQUVSLTRecordKind::HashThreshold: threshold_ = record.Threshold; continue;
                case TQUVSLTRecordKind::Invalid: Fail(record, record.Problem); continue;
                case TQUVSLTRecordKind::Statement: RunStatement(record); continue;
                case TQUVSLTRecordKind::Query: RunQuery(record); continue;
            }
        }
    }

private:
    void Pass() { ++report_.Passed; }

    void Fail(const TQUVSLTRecord& record, std::string message) {
        ++report_.Failed;
        report_.Failures.push_back({record.Line, std::move(message)});
    }

    void RunStatement(const TQUVSLTRecord& record) {
        try {
            backend_.Execute(record.SQL);
        } catch (const std::exception& e) {
            if (record.ExpectError) return Pass();
            return Fail(record, "statement failed: " + OneLine(e.what()));
        }
        if (record.ExpectError) return Fail(record, "statement succeeded where an error was expected");
        Pass();
    }

    void RunQuery(const TQUVSLTRecord& record) {
        TQUVSLTResult result;
        try {
            result = backend_.Query(record.SQL);
        } catch (const std::exception& e) {
            return Fail(record, "query failed: " + OneLine(e.what()));
        }
        if (static_cast<std::size_t>(result.ColumnCount) != record.Types.size())
            return Fail(record, "the query returned " + std::to_string(result.ColumnCount) + " columns where " +
                                    record.Types + " names " + std::to_string(record.Types.size()));
        for (std::size_t r = 0; r < result.Rows.size(); ++r)
            if (result.Rows[r].size() != record.Types.size())
                return Fail(record, "row " + std::to_string(r + 1) + " has " + std::to_string(result.Rows[r].size()) +
                                        " values for " + std::to_string(result.ColumnCount) + " columns");
        const std::vector<std::string> values = QUVSLTRenderResult(result, record.Types, record.SortMode);
        if (record.HasResults) {
            std::string problem = CompareWithExpected(record, values);
            if (!problem.empty()) return Fail(record, std::move(problem));
        }
        if (!record.Label.empty()) {
            const std::string hash = QUVSLTHashValues(values);
            const auto [first, added] = labels_.try_emplace(record.Label, hash, record.Line);
            if (!added && first->second.first != hash)
                return Fail(record, "the result differs from that of " + record.Label + " at line " +
                                        std::to_string(first->second.second));
        }
        Pass();
    }

    // What differs between the values and the record's expected ones; empty
    // when they match.
    std::string CompareWithExpected(const TQUVSLTRecord& record, const std::vector<std::string>& values) const {
        const std::vector<std::string>& expected = record.Expected;
        const bool hashed = threshold_ > 0 && values.size() > static_cast<std::uint64_t>(threshold_);
        std::int64_t count = 0;
        std::string hash;
        if (expected.size() == 1 && QUVSLTReadHashLine(expected[0], count, hash)) {
            if (static_cast<std::uint64_t>(count) == values.size() && hash == QUVSLTHashValues(values)) return {};
            return "wrong result: expected " + Quoted(expected[0]) + ", got " + Quoted(QUVSLTHashLine(values));
        }
        std::size_t i = 0;
        while (i < expected.size() && i < values.size() && expected[i] == values[i]) ++i;
        if (i == expected.size() && i == values.size()) return {};
        std::string problem = "wrong result: expected " + std::to_string(expected.size()) + " values, got " +
                              (hashed ? Quoted(QUVSLTHashLine(values)) : std::to_string(values.size()));
        if (i < expected.size() && i < values.size()) {
            problem = "wrong result at line " + std::to_string(record.ExpectedLine + static_cast<std::int32_t>(i)) +
                      ": expected " + Quoted(expected[i]) + ", got " + Quoted(values[i]);
            if (expected.size() != values.size())
                problem += " (" + std::to_string(expected.size()) + " values expected, " +
                           std::to_string(values.size()) + " returned)";
        }
        return problem;
    }

    TQUVSLTBackend& backend_;
    TQUVSLTFileReport& report_;
    const std::string engine_;
    std::int64_t threshold_ = 0;
    // Label -> hash of its first result and the line of that record.
    std::map<std::string, std::pair<std::string, std::int32_t>> labels_;
};

bool ReadFile(const std::string& path, std::string& text, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    struct stat info {};
    if (ok && ::fstat(fd, &info) != 0) ok = false;
    if (ok && !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = "cannot read the file: not a regular file";
        return false;
    }
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!ok) problem = std::string("cannot read the file: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return ok;
}

}  // namespace

TQUVSLTFileReport QUVSLTRunScript(std::string_view text, TQUVSLTBackend& backend) {
    TQUVSLTFileReport report;
    report.Backend = backend.Name();
    TScriptRun(backend, report).Run(text);
    return report;
}

TQUVSLTFileReport QUVSLTRunFile(const std::string& path, const TQUVSLTBackendMaker& maker) {
    TQUVSLTFileReport report;
    std::string text;
    std::string problem;
    if (ReadFile(path, text, problem)) {
        try {
            const TTempDir folder;
            const std::unique_ptr<TQUVSLTBackend> backend = maker(folder.Path(""));
            if (!backend) throw std::runtime_error("no back end");
            report = QUVSLTRunScript(text, *backend);
        } catch (const std::exception& e) {
            report = {};
            problem = "cannot open a database to run the file in: " + OneLine(e.what());
        }
    }
    if (!problem.empty()) {
        report.Failed = 1;
        report.Failures.push_back({0, std::move(problem)});
    }
    report.Path = path;
    return report;
}

std::string QUVSLTFormatReport(const TQUVSLTFileReport& report, std::size_t listed) {
    std::string text = report.Path + ": " + std::to_string(report.Passed) + " passed, " +
                       std::to_string(report.Failed) + " failed, " + std::to_string(report.Skipped) + " skipped";
    if (!report.Backend.empty()) text += " (" + report.Backend + ")";
    text += '\n';
    for (std::size_t i = 0; i < report.Failures.size() && i < listed; ++i) {
        const TQUVSLTFailure& f = report.Failures[i];
        text += "  " + report.Path + (f.Line > 0 ? ":" + std::to_string(f.Line) : std::string()) + ": " + f.Message +
                '\n';
    }
    if (report.Failures.size() > listed)
        text += "  ... and " + std::to_string(report.Failures.size() - listed) + " more failures\n";
    return text;
}

int QUVSLTRunFiles(const std::vector<std::string>& paths, const TQUVSLTBackendMaker& maker, std::ostream& out,
                   std::size_t listed) {
    TQUVSLTFileReport total;
    for (const std::string& path : paths) {
        const TQUVSLTFileReport report = QUVSLTRunFile(path, maker);
        out << QUVSLTFormatReport(report, listed) << std::flush;
        total.Passed += report.Passed;
        total.Failed += report.Failed;
        total.Skipped += report.Skipped;
    }
    if (paths.size() > 1)
        out << "total: " << paths.size() << " files, " << total.Passed << " passed, " << total.Failed << " failed, "
            << total.Skipped << " skipped\n";
    return total.Failed == 0 ? 0 : 1;
}
