/*
 * Gathers the timings Google Benchmark reports into figures in milliseconds per work and variant,
 * and prints them side by side with SQLite's. Register adds the min and max statistics that
 * ReportRuns later picks out by name, so both must use the same names. ReportRuns fills the order,
 * figures and notes as runs finish; the table printer only reads them and so has to come after the
 * runs. TBenchArgs completes the command line, and RunAll drives the library with the reporter.
 */
#include "BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

#include "BenchWork.h"
#include "QUVPage.h"
#include "SQLiteStatement.h"

namespace bench {
namespace {

// The empty case must be caught first, since min_element would return end(), which may not be
// dereferenced.
double Min(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

double TimeUnitToMs(benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond: return 1e-6;
    case benchmark::kMicrosecond: return 1e-3;
    case benchmark::kMillisecond: return 1.0;
    case benchmark::kSecond: return 1e3;
    }
    return 1.0;
}

// Matches by prefix, so "--benchmark_repetitions=3" counts as "--benchmark_repetitions". The
// search starts at 1 to skip the program's name.
bool HasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
}

} // namespace

// Each variant gets a suffix of its own so that their databases never share a file: "filled"
// becomes "filled-mu.quv" for the multi-user engine. A name that matches none of the three falls
// through to ".quv".
std::string EngineFile(const std::string& engine, const std::string& use) {
    const char* kind = engine == SQLiteName            ? ".sqlite"
                       : engine == SQLiteByStatementName ? "-statements.sqlite"
                       : engine == MultiUserName         ? "-mu.quv"
                                                         : ".quv";
    return WorkFolder() + "/" + use + kind;
}

TFiguresReporter::TFiguresReporter(std::function<std::string(const std::string&, const std::string&)> fileUnder)
    : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), fileUnder_(std::move(fileUnder)) {}

void TFiguresReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // The name as registered, without the run's settings ("/iterations:20").
        const std::string name = run.run_name.function_name;
        // "Lookup/Engine" splits into work "Lookup" and variant "Engine"; a name without a slash
        // has no variant and stays out of the tables.
        const auto slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string variant = name.substr(slash + 1);
        const std::string work = fileUnder_ ? fileUnder_(name.substr(0, slash), variant) : name.substr(0, slash);
        // Done before the error check, so a work whose runs all failed still has its place in the
        // order and its note can be printed.
        if (std::find(order_.begin(), order_.end(), work) == order_.end()) order_.push_back(work);
        if (run.error_occurred) {
            notes_[work + "/" + variant] = run.error_message;
            continue;
        }
        TFigures& f = figures_[work][variant];
        const double ms = run.GetAdjustedRealTime() * TimeUnitToMs(run.time_unit);
        if (run.run_type == Run::RT_Iteration) {
            // A run of one repetition has no aggregates: its one figure is all three.
            if (!f.Aggregated) f.Median = f.Min = f.Max = ms;
        } else if (run.aggregate_name == "median") {
            f.Median = ms;
            f.Aggregated = true;
        } else if (run.aggregate_name == "min") {
            f.Min = ms;
        } else if (run.aggregate_name == "max") {
            f.Max = ms;
        }
    }
}

const TFiguresByVariant& TFiguresReporter::Row(const std::string& work) const {
    // Gives the returned reference something lasting to point at when the work is unknown; find,
    // unlike operator[], adds no entry.
    static const TFiguresByVariant none;
    const auto it = figures_.find(work);
    return it == figures_.end() ? none : it->second;
}

const TFigures* TFiguresReporter::Find(const std::string& work, const std::string& variant) const {
    const TFiguresByVariant& row = Row(work);
    const auto it = row.find(variant);
    return it == row.end() ? nullptr : &it->second;
}

std::string TFiguresReporter::Note(const std::string& work, const std::string& variant) const {
    const auto it = notes_.find(work + "/" + variant);
    return it == notes_.end() ? std::string() : it->second;
}

std::string TFiguresReporter::Cell(const TFigures* f) {
    if (!f) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f [%.3f - %.3f]", f->Median, f->Min, f->Max);
    return text;
}

std::string TFiguresReporter::Ratio(const TFigures* mine, const TFigures* base) {
    // A base median of zero would make the division meaningless, so it gives "-" like a missing
    // figure. Medians of 3 ms and 2 ms give "1.50".
    if (!mine || !base || base->Median <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", mine->Median / base->Median);
    return text;
}

void TFiguresReporter::PrintEngineTable(const char* title,
                                        const std::function<std::string(const std::string&)>& sqliteWork) const {
    // Settled over all works before anything is printed, because the heading and every row must
    // agree on whether the two extra columns exist. A run that only left an error note counts too.
    bool byStatement = false;
    for (const std::string& work : Order())
        byStatement = byStatement || Find(work, SQLiteByStatementName) || !Note(work, SQLiteByStatementName).empty();
    std::printf("\n%s: medians in milliseconds per run, [min - max] over the repetitions; ratio = this engine's "
                "median / SQLite's (above 1: this engine is slower)\n",
                title);
    std::printf("SQLite's page cache is this engine's page cache setting: %s (%.0f MB)\n", SQLiteCachePragma().c_str(),
                static_cast<double>(SQLiteCacheKiB()) / 1024);
    if (byStatement)
        std::printf("SQLite: each piece of reading in one read transaction (ratio, MU ratio); SQLite statement by "
                    "statement: each read statement on its own (MU stmt ratio = multi-user / it)\n");
    std::printf("%-38s %28s %28s %28s %6s %8s", "Work", "this engine", "multi-user", "SQLite", "ratio", "MU ratio");
    if (byStatement) std::printf(" %29s %13s", SQLiteByStatementName, "MU stmt ratio");
    std::printf("\n");
    for (const std::string& work : Order()) {
        // Only the SQLite figures come from the other work; the notes below are still looked up
        // under this work's own name.
        const std::string sqliteFiled = sqliteWork ? sqliteWork(work) : work;
        const TFigures *mine = Find(work, EngineName), *multiUser = Find(work, MultiUserName),
                       *sqlite = Find(sqliteFiled, SQLiteName), *statements = Find(sqliteFiled, SQLiteByStatementName);
        // A work with SQLite figures alone gets no line, while one that stopped with an error on
        // any of the engines does, with "-" in its empty cells.
        bool ran = mine || multiUser;
        for (const char* engine : SQLEngines) ran = ran || !Note(work, engine).empty();
        if (!ran) continue;
        std::printf("%-38s %28s %28s %28s %6s %8s", work.c_str(), Cell(mine).c_str(), Cell(multiUser).c_str(),
                    Cell(sqlite).c_str(), Ratio(mine, sqlite).c_str(), Ratio(multiUser, sqlite).c_str());
        if (byStatement)
            std::printf(" %29s %13s", Cell(statements).c_str(), Ratio(multiUser, statements).c_str());
        std::printf("\n");
        for (const char* engine : SQLEngines) {
            const std::string note = Note(work, engine);
            if (!note.empty()) std::printf("    %s: %s\n", engine, note.c_str());
        }
    }
    PrintMemory();
}

void TFiguresReporter::PrintMemory() {
    constexpr double mb = 1 << 20;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nMemory: page cache setting %.0f MB per database file; the most one database's page cache held "
                "at once: %.1f MB; the process's peak resident memory (both engines): %.1f MB\n",
                static_cast<double>(QUVPageCacheBytes()) / mb, static_cast<double>(QUVPageCachePeakBytes()) / mb,
                static_cast<double>(usage.ru_maxrss) * 1024 / mb);
}

benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> f) {
    // The lambda holds its own copy of f, so the caller's function object need not outlive this
    // call. The library owns the benchmark returned, which callers may go on configuring but must
    // not delete.
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [f](benchmark::State& s) { f(s); });
    b->Unit(benchmark::kMillisecond);
    b->ComputeStatistics("min", Min);
    b->ComputeStatistics("max", Max);
    return b;
}

TBenchArgs::TBenchArgs(int argc, char** argv, const std::string& jsonName) {
    if (!HasFlag(argc, argv, "--benchmark_repetitions")) defaults_.push_back("--benchmark_repetitions=5");
    if (!HasFlag(argc, argv, "--benchmark_display_aggregates_only"))
        defaults_.push_back("--benchmark_display_aggregates_only=true");
    // The "=" matters: without it the prefix match would take "--benchmark_out_format" for an
    // output file and no default file would be set.
    if (!HasFlag(argc, argv, "--benchmark_out=")) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        // When the link to the executable can't be read, the file goes to the current directory
        // instead.
        out_ = ((ec ? std::filesystem::path(".") : exe.parent_path()) / jsonName).string();
        defaults_.push_back("--benchmark_out=" + out_);
    }
    if (!HasFlag(argc, argv, "--benchmark_out_format")) defaults_.push_back("--benchmark_out_format=json");
    args_.assign(argv, argv + argc);
    // Pointers are taken only once defaults_ is complete, as a further push_back could move the
    // strings and leave them dangling. For the same reason defaults_ must not change afterwards.
    for (std::string& flag : defaults_) args_.push_back(flag.data());
    count_ = static_cast<int>(args_.size());
    // Ends the array with a null as argv does; count_ was taken before it and leaves it out.
    args_.push_back(nullptr);
}

// The flags in args act only through benchmark::Initialize, which is not called here, so that has
// to happen first.
int RunAll(const TBenchArgs& args, TFiguresReporter& reporter) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!args.Out().empty()) std::printf("\nEvery repetition: %s\n", args.Out().c_str());
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
