// The storage benchmark: each piece of work runs on this engine and on
// SQLite in the same run; after Google Benchmark's own lines a table gives
// both figures side by side with their ratio (this engine's time divided by
// SQLite's, so above 1 means this engine is slower).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchEngines.h"
#include "BenchWork.h"

namespace {

using bench::TBenchEngine;

const char* const EngineName = "Engine";
const char* const SQLiteName = "SQLite";

struct TCompression {
    std::int32_t Code;
    const char* Name;
};
const TCompression Compressions[] = {{0, "NONE"}, {1, "ZLIB"}, {2, "BZIP"}, {3, "PPM"}};

std::unique_ptr<TBenchEngine> MakeEngine(const std::string& name) {
    return name == SQLiteName ? bench::MakeSQLiteEngine() : bench::MakeStorageEngine();
}

std::string FilePath(const std::string& engine, const std::string& use) {
    return bench::WorkFolder() + "/" + use + (engine == SQLiteName ? ".sqlite" : ".quv");
}

// A database of each engine filled once with every row, shared by the reads.
TBenchEngine& FilledEngine(const std::string& name) {
    static std::map<std::string, std::unique_ptr<TBenchEngine>> filled;
    auto& engine = filled[name];
    if (!engine) {
        engine = MakeEngine(name);
        engine->Create(FilePath(name, "filled"));
        engine->InsertAll();
    }
    return *engine;
}

void Insert(benchmark::State& state, const std::string& name) {
    auto engine = MakeEngine(name);
    for (auto _ : state) {
        state.PauseTiming();
        engine->Create(FilePath(name, "insert"));
        state.ResumeTiming();
        engine->InsertAll();
    }
    state.SetItemsProcessed(state.iterations() * bench::RowCount);
}

void Lookups(benchmark::State& state, const std::string& name) {
    TBenchEngine& engine = FilledEngine(name);
    for (auto _ : state) {
        if (engine.LookupAll() != bench::Expected().LookupCodes) state.SkipWithError("wrong lookup results");
    }
    state.SetItemsProcessed(state.iterations() * bench::RowCount);
}

void Scan(benchmark::State& state, const std::string& name) {
    TBenchEngine& engine = FilledEngine(name);
    for (auto _ : state) {
        std::int64_t rows = 0;
        double amount = 0;
        engine.ScanFiltered(rows, amount);
        if (rows != bench::Expected().ScanRows || amount < bench::Expected().ScanAmount - 0.5 ||
            amount > bench::Expected().ScanAmount + 0.5)
            state.SkipWithError("wrong scan results");
    }
    state.SetItemsProcessed(state.iterations() * bench::RowCount);
}

void Ranges(benchmark::State& state, const std::string& name) {
    TBenchEngine& engine = FilledEngine(name);
    for (auto _ : state) {
        if (engine.RangeScans() != bench::Expected().RangeRows) state.SkipWithError("wrong range scan results");
    }
    state.SetItemsProcessed(state.iterations() * bench::Expected().RangeRows);
}

void BlobWrite(benchmark::State& state, const std::string& name, std::int32_t compression) {
    auto engine = MakeEngine(name);
    engine->Create(FilePath(name, "blob-write"));
    for (auto _ : state) engine->WriteBlob(compression);
    state.SetBytesProcessed(state.iterations() * bench::BlobSize);
}

void BlobRead(benchmark::State& state, const std::string& name, std::int32_t compression) {
    auto engine = MakeEngine(name);
    engine->Create(FilePath(name, "blob-read"));
    const std::int32_t key = engine->WriteBlob(compression);
    for (auto _ : state) {
        if (engine->ReadBlob(key) != bench::BlobValue()) state.SkipWithError("wrong BLOB value read");
    }
    state.SetBytesProcessed(state.iterations() * bench::BlobSize);
}

// Google Benchmark's console lines, then both engines' figures side by side.
class TSideBySideReporter : public benchmark::ConsoleReporter {
public:
    TSideBySideReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // The name as registered, without the run's settings ("/iterations:20").
            const std::string name = run.run_name.function_name;
            const auto slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const double ms = run.GetAdjustedRealTime() * TimeUnitToMs(run.time_unit);
            const std::string work = name.substr(0, slash), engine = name.substr(slash + 1);
            if (engine == SQLiteName) {
                sqlite_[BlobWork(work)] = ms;
            } else {
                if (!engine_.count(work)) order_.push_back(work);
                engine_[work] = ms;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %14s %14s %10s\n", "Work (milliseconds per run)", "this engine", "SQLite",
                    "ratio");
        for (const std::string& work : order_) {
            const double mine = engine_[work];
            // SQLite does not compress: its one BLOB figure serves every compression code.
            const auto theirs = sqlite_.find(BlobWork(work));
            if (theirs == sqlite_.end()) {
                std::printf("%-44s %14.3f %14s %10s\n", work.c_str(), mine, "-", "-");
                continue;
            }
            std::printf("%-44s %14.3f %14.3f %10.2f\n", work.c_str(), mine, theirs->second,
                        theirs->second > 0 ? mine / theirs->second : 0.0);
        }
        std::printf("ratio = this engine's time / SQLite's time (above 1: this engine is slower)\n");
    }

private:
    // The work's name without a compression code ("BLOB 1 MB read/ZLIB" -> "BLOB 1 MB read").
    static std::string BlobWork(const std::string& work) {
        return work.rfind("BLOB", 0) == 0 ? work.substr(0, work.rfind('/')) : work;
    }
    static double TimeUnitToMs(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-6;
        case benchmark::kMicrosecond: return 1e-3;
        case benchmark::kMillisecond: return 1.0;
        case benchmark::kSecond: return 1e3;
        }
        return 1.0;
    }

    std::vector<std::string> order_;
    std::map<std::string, double> engine_, sqlite_;
};

// Each piece of work on both engines, one after the other.
void RegisterAll() {
    // Each BLOB write adds 1 MB to the file: their runs are counted, not timed out.
    const auto add = [](const std::string& work, const std::function<void(benchmark::State&, const std::string&)>& f,
                        bool sqliteToo = true, benchmark::IterationCount runs = 0) {
        for (const char* name : {EngineName, SQLiteName}) {
            if (std::string(name) == SQLiteName && !sqliteToo) continue;
            const std::string engine = name;
            auto* b = benchmark::RegisterBenchmark((work + "/" + engine).c_str(),
                                                   [f, engine](benchmark::State& s) { f(s, engine); });
            b->Unit(benchmark::kMillisecond);
            if (runs > 0) b->Iterations(runs);
        }
    };
    add("Insert 100,000 rows with an index", Insert);
    add("100,000 point lookups by key", Lookups);
    add("Full scan with a filter", Scan);
    add("100 range scans over the index", Ranges);
    // SQLite stores BLOB values as they are: it runs once, beside the first code.
    for (const TCompression& c : Compressions) {
        const std::int32_t code = c.Code;
        const bool first = &c == &Compressions[0];
        add(std::string("BLOB 1 MB write/") + c.Name,
            [code](benchmark::State& s, const std::string& e) { BlobWrite(s, e, code); }, first, 20);
        add(std::string("BLOB 1 MB read/") + c.Name,
            [code](benchmark::State& s, const std::string& e) { BlobRead(s, e, code); }, first);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    TSideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
