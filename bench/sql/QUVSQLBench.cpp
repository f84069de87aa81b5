// The SQL benchmark: each piece of SQL work on this engine (through the
// query component, its database opened single-user and multi-user) and on
// SQLite in the same run, every one repeated (five repetitions unless
// --benchmark_repetitions says otherwise); after Google Benchmark's own lines
// a table gives the medians side by side with the ratios (this engine's time
// divided by SQLite's: above 1 means this engine is slower). Every run checks what it found against what the rows
// hold, so both engines are seen doing the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchRuns.h"
#include "QUVMain.h"
#include "SQLWork.h"

namespace {

using sqlbench::TSQLEngine;
using sqlbench::TSQLResult;

const char* const EngineName = "Engine";
const char* const MultiUserName = "Engine multi-user";
const char* const SQLiteName = "SQLite";
constexpr int DefaultRepetitions = 5;

std::unique_ptr<TSQLEngine> MakeEngine(const std::string& name) {
    return name == SQLiteName ? sqlbench::MakeSQLiteSQL() : sqlbench::MakeEngineSQL(name == MultiUserName);
}

std::string FilePath(const std::string& engine, const std::string& use) {
    const char* kind = engine == SQLiteName ? ".sqlite" : engine == MultiUserName ? "-mu.quv" : ".quv";
    return bench::WorkFolder() + "/sql-" + use + kind;
}

TSQLEngine& FilledEngine(const std::string& name) { return bench::FilledEngine(name, &MakeEngine, &FilePath); }

void Insert(benchmark::State& state, const std::string& name) {
    auto engine = MakeEngine(name);
    bench::InsertRuns(state, *engine, FilePath(name, "insert"));
}

// A piece of reading work, its result checked on every run.
void Read(benchmark::State& state, const std::string& name, TSQLResult (TSQLEngine::*work)(),
          const TSQLResult& expected, std::int64_t items) {
    TSQLEngine& engine = FilledEngine(name);
    for (auto _ : state) {
        if (!((engine.*work)() == expected)) {
            state.SkipWithError("wrong results");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// Google Benchmark's console lines, then both engines' medians side by side.
class TSideBySideReporter : public benchmark::ConsoleReporter {
public:
    TSideBySideReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            const auto slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string work = name.substr(0, slash), engine = name.substr(slash + 1);
            if (std::find(order_.begin(), order_.end(), work) == order_.end()) order_.push_back(work);
            if (run.error_occurred) {
                notes_[work + "/" + engine] = run.error_message;
                continue;
            }
            // The median of the repetitions; a single run stands for itself.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            // Every benchmark here reports in milliseconds.
            medians_[engine][work] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-40s %14s %14s %14s %8s %8s\n", "SQL work (median ms per run)", "this engine", "multi-user",
                    "SQLite", "ratio", "MU ratio");
        for (const std::string& work : order_) {
            const auto median = [&](const char* engine) -> const double* {
                const auto runs = medians_.find(engine);
                if (runs == medians_.end()) return nullptr;
                const auto found = runs->second.find(work);
                return found == runs->second.end() ? nullptr : &found->second;
            };
            const double* sqlite = median(SQLiteName);
            const auto ratio = [&](const double* mine) {
                return !mine || !sqlite || *sqlite <= 0 ? std::string("-") : Figure(*mine / *sqlite, "%.2f");
            };
            const auto figure = [](const double* value) { return value ? Figure(*value) : std::string("-"); };
            std::printf("%-40s %14s %14s %14s %8s %8s\n", work.c_str(), figure(median(EngineName)).c_str(),
                        figure(median(MultiUserName)).c_str(), figure(sqlite).c_str(),
                        ratio(median(EngineName)).c_str(), ratio(median(MultiUserName)).c_str());
            for (const char* engine : {EngineName, MultiUserName, SQLiteName}) {
                const auto note = notes_.find(work + "/" + engine);
                if (note != notes_.end()) std::printf("    %s: %s\n", engine, note->second.c_str());
            }
        }
        std::printf("ratio = this engine's time / SQLite's time (above 1: this engine is slower); MU: multi-user\n");
    }

private:
    static std::string Figure(double value, const char* format = "%.3f") {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }

    std::vector<std::string> order_;
    std::map<std::string, std::map<std::string, double>> medians_;   // engine -> work -> median
    std::map<std::string, std::string> notes_;
};

void RegisterAll() {
    const auto add = [](const std::string& work, const std::function<void(benchmark::State&, const std::string&)>& f) {
        for (const std::string engine : {EngineName, MultiUserName, SQLiteName}) {
            auto* b = benchmark::RegisterBenchmark((work + "/" + engine).c_str(),
                                                   [f, engine](benchmark::State& s) { f(s, engine); });
            b->Unit(benchmark::kMillisecond);
        }
    };
    const auto read = [&](const std::string& work, TSQLResult (TSQLEngine::*method)(), const TSQLResult& expected,
                          std::int64_t items) {
        add(work, [method, &expected, items](benchmark::State& s, const std::string& e) {
            Read(s, e, method, expected, items);
        });
    };
    const sqlbench::TSQLExpected& x = sqlbench::Expected();
    add("INSERT 100,000 rows, one transaction", Insert);
    read("10,000 point SELECTs by key", &TSQLEngine::PointSelects, x.Points, sqlbench::PointSelectCount);
    read("LIKE filter over a full scan", &TSQLEngine::LikeFilter, x.Like, bench::RowCount);
    read("100 range SELECTs over the index", &TSQLEngine::RangeSelects, x.Ranges, x.Ranges.Rows);
    read("LEFT JOIN of two tables", &TSQLEngine::LeftJoin, x.Join, bench::RowCount);
    read("GROUP BY with COUNT and SUM", &TSQLEngine::GroupBy, x.Groups, bench::RowCount);
    read("ORDER BY an unindexed column", &TSQLEngine::OrderBy, x.Order, bench::RowCount);
}

} // namespace

int main(int argc, char** argv) {
    // Five repetitions with their medians unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(DefaultRepetitions);
    bool given = false;
    for (int i = 1; i < argc; ++i) given |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) args.push_back(repetitions.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // The engine's process-wide objects for the whole run.
    TQUVEngineContext context;
    RegisterAll();
    TSideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
