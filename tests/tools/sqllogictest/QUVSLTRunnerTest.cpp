#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "QUVSLTQuv.h"
#include "QUVSLTRunner.h"
#include "QUVSLTSQLite.h"
#include "TempDir.h"

namespace {

const std::string SLTFiles = QUV_SLT_FILES;
const std::string Fixtures = QUV_SLT_FIXTURES;

// A back end that answers from a table and notes every text it was given.
class TScriptedBackend : public TQUVSLTBackend {
public:
    std::string Name() const override { return std::string(QUVSLTEngineName); }
    void Execute(const std::string& sql) override { Query(sql); }
    TQUVSLTResult Query(const std::string& sql) override {
        Calls.push_back(sql);
        const auto found = Answers.find(sql);
        if (found == Answers.end()) throw std::runtime_error("no answer for\n" + sql);
        return found->second;
    }

    std::map<std::string, TQUVSLTResult> Answers;
    std::vector<std::string> Calls;
};

TQUVSLTResult Column(std::vector<std::int64_t> values) {
    TQUVSLTResult result;
    result.ColumnCount = 1;
    for (std::int64_t v : values) result.Rows.push_back({TQUVSLTValue::MakeInteger(v)});
    return result;
}

TQUVSLTFileReport RunOnSQLite(const std::string& text) {
    const TTempDir folder;
    TQUVSLTSQLiteBackend backend(folder.Path(""));
    return QUVSLTRunScript(text, backend);
}

struct TCounts {
    std::int32_t Passed, Failed, Skipped;
};

void ExpectCounts(const TQUVSLTFileReport& report, TCounts counts) {
    EXPECT_EQ(report.Passed, counts.Passed);
    EXPECT_EQ(report.Failed, counts.Failed);
    EXPECT_EQ(report.Skipped, counts.Skipped);
    EXPECT_EQ(report.Failures.size(), static_cast<std::size_t>(counts.Failed));
}

// Runs the executable; its standard output and exit status.
std::string RunTool(const std::string& arguments, int& status) {
    const std::string command = std::string(QUV_SQLLOGICTEST) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

TEST(SLTRunner, HandsEachRecordsTextWholeToTheBackEndInFileOrder) {
    TScriptedBackend backend;
    backend.Answers = {
        {"CREATE TABLE t (a INTEGER);\nINSERT INTO t VALUES (1)", {}},
        {"SELECT a\n  FROM t", Column({1})},
        {"DELETE FROM t", {}},
    };
    const TQUVSLTFileReport report = QUVSLTRunScript(
        "statement ok\nCREATE TABLE t (a INTEGER);\nINSERT INTO t VALUES (1)\n\n"
        "skipif QUV\nstatement ok\nnot for this engine\n\n"
        "onlyif Quv\nquery I nosort\nSELECT a\n  FROM t\n----\n1\n\n"
        "onlyif sqlite\nhalt\n\n"
        "statement ok\nDELETE FROM t\n\n"
        "halt\n\n"
        "statement ok\nnever run\n",
        backend);
    EXPECT_EQ(backend.Calls, (std::vector<std::string>{"CREATE TABLE t (a INTEGER);\nINSERT INTO t VALUES (1)",
                                                       "SELECT a\n  FROM t", "DELETE FROM t"}));
    ExpectCounts(report, {3, 0, 1});
    EXPECT_EQ(report.Backend, "quv");
}

TEST(SLTRunner, ReportsEachKindOfFailureAtItsRecordsLine) {
    // Each script holds one failing record at line 4 after a table t(a, b)
    // with rows (1, 'x') and (2, 'y').
    const std::string setup =
        "statement ok\nCREATE TABLE t (a INTEGER, b VARCHAR(5)); INSERT INTO t VALUES (1, 'x'), (2, 'y')\n";
    struct TCase {
        std::string Record;
        std::string Message;
    };
    const TCase cases[] = {
        {"statement ok\nINSERT INTO nowhere VALUES (1)", "statement failed: no such table: nowhere"},
        {"statement error\nINSERT INTO t VALUES (3, 'z')", "statement succeeded where an error was expected"},
        {"query I nosort\nSELECT nocolumn FROM t\n----\n1", "query failed: no such column: nocolumn"},
        {"query I nosort\nSELECT a, b FROM t\n----\n1\nx", "the query returned 2 columns where I names 1"},
        {"query IT nosort\nSELECT a FROM t\n----\n1", "the query returned 1 columns where IT names 2"},
        {"query IT nosort\nSELECT a, b FROM t ORDER BY a\n----\n1\nx\n2\nz",
         "wrong result at line 10: expected \"z\", got \"y\""},
        {"query I nosort\nSELECT a FROM t ORDER BY a\n----\n2\n1", "wrong result at line 7: expected \"2\", got \"1\""},
        {"query I nosort\nSELECT a FROM t ORDER BY a\n----\n1", "wrong result: expected 1 values, got 2"},
        {"query I nosort\nSELECT a FROM t ORDER BY a\n----\n1\n2\n3", "wrong result: expected 3 values, got 2"},
        {"query I nosort\nSELECT a FROM t ORDER BY a\n----\n1\n3\n3",
         "wrong result at line 8: expected \"3\", got \"2\" (3 values expected, 2 returned)"},
        {"query I nosort\nSELECT a FROM t WHERE a > 5\n----\n0", "wrong result: expected 1 values, got 0"},
        {"query I nosort\nSELECT a FROM t ORDER BY a DESC\n----\n2 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0",
         "wrong result: expected \"2 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0\", got \"2 values hashing to "
         "cb0e93933b5e2202825f38da7587cf07\""},
        {"query I nosort\nSELECT a FROM t ORDER BY a\n----\n3 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0",
         "wrong result: expected \"3 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0\", got \"2 values hashing "
         "to 6ddb4095eb719e2a9f0a3f95677d24e0\""},
        {"query I nosorted\nSELECT a FROM t", "unknown sort mode 'nosorted'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Record);
        const TQUVSLTFileReport report = RunOnSQLite(setup + "\n" + c.Record + "\n");
        ExpectCounts(report, {1, 1, 0});
        ASSERT_EQ(report.Failures.size(), 1u);
        EXPECT_EQ(report.Failures[0].Line, 4);
        EXPECT_EQ(report.Failures[0].Message, c.Message);
    }
}

TEST(SLTRunner, OnSQLiteAQueryThatFailsWhileSteppingEndsItsRowsThere) {
    // As the reference driver: abs() of the smallest integer overflows on
    // the second row; the query gives the first row alone. A statement's
    // failure while it steps is still a failure, in either kind of record.
    const TQUVSLTFileReport report = RunOnSQLite(
        "statement ok\nCREATE TABLE t (a INTEGER, UNIQUE (a)); INSERT INTO t VALUES (1), (-9223372036854775808)\n\n"
        "query I nosort\nSELECT abs(a) FROM t ORDER BY a DESC\n----\n1\n\n"
        "query I nosort\nINSERT INTO t VALUES (1); SELECT a FROM t\n----\n1\n\n"  // line 9
        "statement ok\nUPDATE t SET a = abs(a)\n");                               // line 14
    ExpectCounts(report, {2, 2, 0});
    EXPECT_EQ(report.Failures.at(0).Line, 9);
    EXPECT_EQ(report.Failures.at(0).Message, "query failed: UNIQUE constraint failed: t.a");
    EXPECT_EQ(report.Failures.at(1).Line, 14);
    EXPECT_EQ(report.Failures.at(1).Message, "statement failed: integer overflow");
}

TEST(SLTRunner, ResultsAboveTheHashThresholdAreShownAsTheirHash) {
    const std::string setup =
        "hash-threshold 2\n\nstatement ok\nCREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3)\n\n";
    // Expected values listed one by one are still compared one by one.
    ExpectCounts(RunOnSQLite(setup + "query I rowsort\nSELECT a FROM t\n----\n1\n2\n3\n"), {2, 0, 0});
    const TQUVSLTFileReport wrong = RunOnSQLite(setup + "query I rowsort\nSELECT a FROM t\n----\n1\n2\n");
    ExpectCounts(wrong, {1, 1, 0});
    EXPECT_EQ(wrong.Failures[0].Message,
              "wrong result: expected 2 values, got \"3 values hashing to c0710d6b4f15dfa88f600b0e6b624077\"");
    // Two values are within the threshold.
    const TQUVSLTFileReport within = RunOnSQLite(setup + "query I rowsort\nSELECT a FROM t WHERE a < 3\n----\n1\n");
    EXPECT_EQ(within.Failures.at(0).Message, "wrong result: expected 1 values, got 2");
}

TEST(SLTRunner, QueriesWithOneLabelMustAgree) {
    const std::string text =
        "statement ok\nCREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2)\n\n"
        "query I rowsort label-1\nSELECT a FROM t\n\n"                       // line 4
        "query I rowsort label-1\nSELECT a FROM t ORDER BY a DESC\n\n"       // line 7: same values once sorted
        "query I nosort label-1\nSELECT a FROM t ORDER BY a DESC\n----\n2\n1\n\n"  // line 10: other order
        "query I rowsort label-2\nSELECT a FROM t WHERE a = 1\n";            // line 16: another label
    const TQUVSLTFileReport report = RunOnSQLite(text);
    ExpectCounts(report, {4, 1, 0});
    EXPECT_EQ(report.Failures.at(0).Line, 10);
    EXPECT_EQ(report.Failures.at(0).Message, "the result differs from that of label-1 at line 4");
}

TEST(SLTRunner, RecordsLeftOutByConditionsAreSkippedEvenWhenUnreadable) {
    const TQUVSLTFileReport report = RunOnSQLite(
        "onlyif other\nloop i 1 10\nSELECT 1\n\n"  // another runner's record
        "skipif SQLite\nstatement ok\nSTART TRANSACTION\n\n"
        "onlyif other\nhash-threshold 1\n\n"
        "statement ok\nCREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2)\n\n"
        "query I nosort\nSELECT a FROM t ORDER BY a\n----\n1\n2\n\n"
        "skipif other\nloop\n");  // line 22: an unreadable record for this engine
    ExpectCounts(report, {2, 1, 2});
    EXPECT_EQ(report.Failures.at(0).Line, 22);
    EXPECT_EQ(report.Failures.at(0).Message, "unknown record type 'loop'");
}

// Our own files pass on each back end. Where an engine's forms differ (a
// transaction's words, empty text that this engine stores as Null), each
// engine has its own records; records of the dialect alone (its functions,
// literals and refusals) run on this engine only.
void ExpectOwnFilesPass(const TQUVSLTBackendMaker& maker, const std::string& backend) {
    struct TCase {
        std::string File;
        TCounts Engine;  // here
        TCounts SQLite;  // on SQLite
    };
    const TCase cases[] = {
        {"basics.test", {17, 0, 3}, {17, 0, 3}},
        {"transactions.test", {11, 0, 2}, {11, 0, 2}},
        {"conditions.test", {8, 0, 2}, {8, 0, 2}},
        {"dates.test", {6, 0, 0}, {2, 0, 4}},
        {"arithmetic.test", {34, 0, 0}, {26, 0, 8}},
        {"aliases.test", {33, 0, 0}, {30, 0, 3}},
        {"joins.test", {14, 0, 0}, {14, 0, 0}},
        {"derived.test", {23, 0, 0}, {23, 0, 0}},
        {"grouping.test", {12, 0, 0}, {10, 0, 2}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const TQUVSLTFileReport report = QUVSLTRunFile(SLTFiles + "/" + c.File, maker);
        EXPECT_EQ(report.Backend, backend);
        ExpectCounts(report, backend == "sqlite" ? c.SQLite : c.Engine);
        for (const TQUVSLTFailure& f : report.Failures) ADD_FAILURE() << f.Line << ": " << f.Message;
    }
}

TEST(SLTRunner, OurOwnFilesPassOnSQLite) { ExpectOwnFilesPass(TQUVSLTSQLiteBackend::Maker(), "sqlite"); }

TEST(SLTRunner, OurOwnFilesPassOnTheEngine) { ExpectOwnFilesPass(TQUVSLTQuvBackend::Maker(), "quv"); }

TEST(SLTRunner, ADeliberatelyWrongExpectedResultFailsAtItsLine) {
    const std::string path = Fixtures + "/wrong-result.test";
    const TQUVSLTFileReport report = QUVSLTRunFile(path, TQUVSLTSQLiteBackend::Maker());
    ExpectCounts(report, {3, 1, 0});
    ASSERT_EQ(report.Failures.size(), 1u);
    EXPECT_EQ(report.Failures[0].Line, 11);
    EXPECT_EQ(report.Failures[0].Message, "wrong result at line 15: expected \"4\", got \"3\"");
    EXPECT_EQ(QUVSLTFormatReport(report), path + ": 3 passed, 1 failed, 0 skipped (sqlite)\n  " + path +
                                              ":11: wrong result at line 15: expected \"4\", got \"3\"\n");
}

TEST(SLTRunner, EachFileRunsOnAFreshDatabaseInAFolderRemovedAfterwards) {
    std::vector<std::string> folders;
    const TQUVSLTBackendMaker maker = [&folders](const std::string& folder) {
        folders.push_back(folder);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        return TQUVSLTSQLiteBackend::Maker()(folder);
    };
    // The file creates its tables: a second run on the same database would fail.
    for (int run = 0; run < 2; ++run)
        ExpectCounts(QUVSLTRunFile(SLTFiles + "/basics.test", maker), {17, 0, 3});
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_NE(folders[0], folders[1]);
    for (const std::string& folder : folders) EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(SLTRunner, AFileThatCannotBeRunIsOneFailure) {
    const TTempDir dir;
    struct TCase {
        std::string Path;
        TQUVSLTBackendMaker Maker;
        std::string Message;
    };
    const TQUVSLTBackendMaker failing = [](const std::string&) -> std::unique_ptr<TQUVSLTBackend> {
        throw std::runtime_error("disk full");
    };
    const TCase cases[] = {
        {dir.Path("missing.test"), TQUVSLTSQLiteBackend::Maker(), "cannot read the file: No such file or directory"},
        {dir.Path(""), TQUVSLTSQLiteBackend::Maker(), "cannot read the file: not a regular file"},
        {SLTFiles + "/basics.test", failing, "cannot open a database to run the file in: disk full"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        const TQUVSLTFileReport report = QUVSLTRunFile(c.Path, c.Maker);
        ExpectCounts(report, {0, 1, 0});
        EXPECT_EQ(report.Failures.at(0).Line, 0);
        EXPECT_EQ(report.Failures.at(0).Message, c.Message);
        EXPECT_EQ(QUVSLTFormatReport(report), c.Path + ": 0 passed, 1 failed, 0 skipped\n  " + c.Path + ": " +
                                                  c.Message + "\n");
    }
}

TEST(SLTRunner, TheReportListsTheFirstFailuresAndCountsTheRest) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "statement ok\nbroken " + std::to_string(i) + "\n\n";
    const TQUVSLTFileReport report = RunOnSQLite(text);
    ExpectCounts(report, {0, 12, 0});
    std::istringstream lines(QUVSLTFormatReport(report));
    std::vector<std::string> shown;
    for (std::string line; std::getline(lines, line);) shown.push_back(line);
    ASSERT_EQ(shown.size(), 12u);
    EXPECT_EQ(shown[0], ": 0 passed, 12 failed, 0 skipped (sqlite)");
    EXPECT_EQ(shown[1], "  :1: statement failed: near \"broken\": syntax error");
    EXPECT_EQ(shown[10].substr(0, 6), "  :28:");
    EXPECT_EQ(shown[11], "  ... and 2 more failures");

    // Listing them all.
    std::istringstream all(QUVSLTFormatReport(report, report.Failures.size()));
    shown.clear();
    for (std::string line; std::getline(all, line);) shown.push_back(line);
    ASSERT_EQ(shown.size(), 13u);
    EXPECT_EQ(shown[12].substr(0, 6), "  :34:");
}

TEST(SLTRunner, TheToolPrintsALinePerFileAndExitsNonZeroOnAnyFailure) {
    int status = -1;
    const std::string good = "--backend=sqlite " + SLTFiles + "/basics.test " + SLTFiles + "/transactions.test " +
                             SLTFiles + "/conditions.test " + SLTFiles + "/basics.test";
    std::string output = RunTool(good, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, SLTFiles + "/basics.test: 17 passed, 0 failed, 3 skipped (sqlite)\n" + SLTFiles +
                          "/transactions.test: 11 passed, 0 failed, 2 skipped (sqlite)\n" + SLTFiles +
                          "/conditions.test: 8 passed, 0 failed, 2 skipped (sqlite)\n" + SLTFiles +
                          "/basics.test: 17 passed, 0 failed, 3 skipped (sqlite)\n"
                          "total: 4 files, 53 passed, 0 failed, 10 skipped\n");

    // This engine is the default.
    output = RunTool(SLTFiles + "/basics.test", status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, SLTFiles + "/basics.test: 17 passed, 0 failed, 3 skipped (quv)\n");

    output = RunTool("--backend sqlite " + SLTFiles + "/basics.test " + Fixtures + "/wrong-result.test", status);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(Fixtures + "/wrong-result.test: 3 passed, 1 failed, 0 skipped (sqlite)\n  " + Fixtures +
                          "/wrong-result.test:11: wrong result at line 15"),
              std::string::npos)
        << output;

    // Every failure of a file with --all-failures; the first ten without.
    const TTempDir dir;
    const std::string many = dir.Path("many.test");
    {
        std::ofstream file(many);
        for (int i = 0; i < 12; ++i) file << "statement ok\nbroken " << i << "\n\n";
    }
    for (const bool all : {false, true}) {
        output = RunTool(std::string("--backend sqlite") + (all ? " --all-failures " : " ") + many, status);
        EXPECT_EQ(status, 1) << output;
        EXPECT_EQ(output.find(many + ":34: statement failed") != std::string::npos, all) << output;
        EXPECT_EQ(output.find("... and 2 more failures") != std::string::npos, !all) << output;
    }

    output = RunTool(Fixtures + "/no-such-file.test", status);
    EXPECT_EQ(status, 1) << output;

    for (const std::string& wrong : {std::string(), std::string("--backend nosuch x.test"),
                                     std::string("--backend"), std::string("--verbose x.test")}) {
        output = RunTool(wrong, status);
        EXPECT_EQ(status, 2) << wrong << "\n" << output;
        EXPECT_NE(output.find("usage: quv_sqllogictest"), std::string::npos) << output;
    }
}

}  // namespace
