// What both benchmarks print and keep: Google Benchmark's console lines, then
// each work's median with its spread (min - max over the repetitions) per
// engine side by side; every repetition also goes to a JSON file so that runs
// can be compared.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The three runs of every piece of work, as their benchmarks are named.
inline const char* const EngineName = "Engine";
inline const char* const MultiUserName = "Engine multi-user";
inline const char* const SQLiteName = "SQLite";
inline const char* const Engines[] = {EngineName, MultiUserName, SQLiteName};
// A fourth run of the SQL benchmark: SQLite with each read statement on its
// own (autocommit), taking its shared lock and checking the file per
// statement as this engine multi-user does; "SQLite" runs each piece of
// reading in one read transaction.
inline const char* const SQLiteByStatementName = "SQLite statement by statement";
inline const char* const SQLEngines[] = {EngineName, MultiUserName, SQLiteName, SQLiteByStatementName};

// The file in the work folder that `engine` uses for `use`.
std::string EngineFile(const std::string& engine, const std::string& use);

struct TFigures {
    double Median = 0, Min = 0, Max = 0;   // milliseconds per run
    bool Aggregated = false;
};
using TFiguresByVariant = std::map<std::string, TFigures>;   // engine or variant -> figures

// Collects the figures of every run as "work/variant" (the part after the
// last '/' is the variant); a subclass prints its table in Finalize.
class TFiguresReporter : public benchmark::ConsoleReporter {
public:
    // `fileUnder` may file a run under another work than its name says.
    explicit TFiguresReporter(std::function<std::string(const std::string& work, const std::string& variant)> fileUnder = {});

    void ReportRuns(const std::vector<Run>& runs) override;

protected:
    // Works in the order first seen.
    const std::vector<std::string>& Order() const { return order_; }
    // The figures of `work`, empty when it never ran.
    const TFiguresByVariant& Row(const std::string& work) const;
    const TFigures* Find(const std::string& work, const std::string& variant) const;
    // The error a run stopped with, empty when none.
    std::string Note(const std::string& work, const std::string& variant) const;

    // "median [min - max]", or "-" for none.
    static std::string Cell(const TFigures* f);
    // mine's median / base's, or "-".
    static std::string Ratio(const TFigures* mine, const TFigures* base);
    // Under `title`, a line per work that ran on the engines: each engine's
    // median with its spread and both ratios to SQLite, then any error a run
    // stopped with. `sqliteWork` names the work whose SQLite figures serve
    // (the work itself when empty). Where SQLite also ran statement by
    // statement, its median and the multi-user ratio to it follow.
    void PrintEngineTable(const char* title, const std::function<std::string(const std::string&)>& sqliteWork = {}) const;
    // The page cache's setting, the most one database's page cache held, and
    // the process's peak resident memory.
    static void PrintMemory();

private:
    std::function<std::string(const std::string&, const std::string&)> fileUnder_;
    std::vector<std::string> order_;
    std::map<std::string, TFiguresByVariant> figures_;
    std::map<std::string, std::string> notes_;
};

// A benchmark in milliseconds with min and max among its aggregates.
benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> f);

// The command line with the defaults it does not override: five repetitions,
// aggregates only on the console, every repetition written as JSON to
// `jsonName` beside the executable.
class TBenchArgs {
public:
    TBenchArgs(int argc, char** argv, const std::string& jsonName);
    int* Count() { return &count_; }
    char** Args() { return args_.data(); }
    // The JSON file written by default, empty when the command line names one.
    const std::string& Out() const { return out_; }

private:
    std::vector<std::string> defaults_;
    std::vector<char*> args_;
    int count_ = 0;
    std::string out_;
};

// Runs the benchmarks the command line selects through `reporter`, says
// where the JSON file went and shuts the library down; the exit status.
int RunAll(const TBenchArgs& args, TFiguresReporter& reporter);

} // namespace bench
