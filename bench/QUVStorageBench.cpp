// The storage benchmark: each piece of work runs on this engine (its
// database opened single-user and multi-user) and on SQLite in the same run,
// every one repeated (five times unless --benchmark_repetitions says
// otherwise). After Google Benchmark's own lines a table gives the medians
// side by side with their spread (min-max over the repetitions) and the
// ratio of the medians (this engine's time divided by SQLite's, so above 1
// means this engine is slower). Every repetition goes to a JSON file as well
// (--benchmark_out, by default storage-bench.json beside the executable) so
// that runs can be compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchEngines.h"
#include "BenchRuns.h"
#include "BenchWork.h"
#include "QUVCompression.h"

namespace {

using bench::TBenchEngine;

const char* const EngineName = "Engine";
const char* const MultiUserName = "Engine multi-user";
const char* const SQLiteName = "SQLite";
const char* const Engines[] = {EngineName, MultiUserName, SQLiteName};

struct TCompression {
    std::int32_t Code;
    const char* Name;
};
const TCompression Compressions[] = {{caNone, "NONE"}, {caZlib, "ZLIB"}, {caBZip, "BZIP"}, {caPPM, "PPM"}};

std::unique_ptr<TBenchEngine> MakeEngine(const std::string& name) {
    if (name == SQLiteName) return bench::MakeSQLiteEngine();
    return bench::MakeStorageEngine(name == MultiUserName);
}

std::string FilePath(const std::string& engine, const std::string& use) {
    std::string file = use + (engine == MultiUserName ? "-mu" : "");
    return bench::WorkFolder() + "/" + file + (engine == SQLiteName ? ".sqlite" : ".quv");
}

TBenchEngine& FilledEngine(const std::string& name) { return bench::FilledEngine(name, &MakeEngine, &FilePath); }

void Insert(benchmark::State& state, const std::string& name) {
    auto engine = MakeEngine(name);
    bench::InsertRuns(state, *engine, FilePath(name, "insert"));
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

// Small values compressed one by one with the engine's compression at
// level 6, as BLOB fields store them.
void SmallCompress(benchmark::State& state, std::uint8_t algorithm) {
    for (auto _ : state) {
        for (std::int32_t k = 0; k < bench::SmallValueCount; ++k) {
            void* packed = nullptr;
            std::int32_t packedSize = 0;
            const bool done = CompressBuffer(algorithm, 6, bench::SmallValue(k), bench::SmallValueSize, packed, packedSize);
            std::free(packed);
            if (!done) state.SkipWithError("compression failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * bench::SmallValueCount);
}

void SmallDecompress(benchmark::State& state, std::uint8_t algorithm) {
    std::vector<std::vector<std::uint8_t>> packed(bench::SmallValueCount);
    for (std::int32_t k = 0; k < bench::SmallValueCount; ++k) {
        void* dest = nullptr;
        std::int32_t size = 0;
        if (!CompressBuffer(algorithm, 6, bench::SmallValue(k), bench::SmallValueSize, dest, size)) {
            std::free(dest);
            state.SkipWithError("compression failed");
            return;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(dest);
        packed[static_cast<std::size_t>(k)].assign(bytes, bytes + size);
        std::free(dest);
    }
    for (auto _ : state) {
        for (std::int32_t k = 0; k < bench::SmallValueCount; ++k) {
            const auto& value = packed[static_cast<std::size_t>(k)];
            void* plain = nullptr;
            std::int32_t plainSize = bench::SmallValueSize;
            const bool done = DecompressBuffer(algorithm, value.data(), static_cast<std::int32_t>(value.size()),
                                               plain, plainSize);
            const bool same = done && plainSize == bench::SmallValueSize &&
                              std::memcmp(plain, bench::SmallValue(k), bench::SmallValueSize) == 0;
            std::free(plain);
            if (!same) state.SkipWithError("wrong value decompressed");
        }
    }
    state.SetItemsProcessed(state.iterations() * bench::SmallValueCount);
}

double Min(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// Google Benchmark's console lines, then the medians side by side.
class TSideBySideReporter : public benchmark::ConsoleReporter {
public:
    TSideBySideReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The name as registered, without the run's settings ("/iterations:20").
            const std::string name = run.run_name.function_name;
            const auto slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string variant = name.substr(slash + 1);
            // SQLite's BLOB figures are filed under the work without its compression code.
            const std::string work = variant == SQLiteName ? BlobWork(name.substr(0, slash)) : name.substr(0, slash);
            TFigures& f = figures_[work][variant];
            if (std::find(order_.begin(), order_.end(), work) == order_.end()) order_.push_back(work);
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

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nMedians in milliseconds per run, [min - max] over the repetitions; ratio = this engine's "
                    "median / SQLite's (above 1: this engine is slower)\n");
        std::printf("%-34s %26s %26s %26s %7s %7s\n", "Work", "this engine", "multi-user", "SQLite", "ratio",
                    "MU ratio");
        for (const std::string& work : order_) {
            const auto& row = figures_[work];
            if (!row.count(EngineName)) continue;
            // SQLite does not compress: its one BLOB figure serves every compression code.
            const TRow& base = figures_[BlobWork(work)];
            const auto theirs = base.find(SQLiteName);
            const TFigures* sqlite = theirs == base.end() ? nullptr : &theirs->second;
            std::printf("%-34s %26s %26s %26s %7s %7s\n", work.c_str(), Cell(row, EngineName).c_str(),
                        Cell(row, MultiUserName).c_str(), sqlite ? Format(*sqlite).c_str() : "-",
                        Ratio(row, EngineName, sqlite).c_str(), Ratio(row, MultiUserName, sqlite).c_str());
        }
        std::printf("\nSmall values, milliseconds per %d values of %d bytes; ratio = PPM's median / ZLIB's\n",
                    bench::SmallValueCount, bench::SmallValueSize);
        std::printf("%-34s %26s %26s %7s\n", "Work", "PPM", "ZLIB", "ratio");
        for (const std::string& work : order_) {
            const auto& row = figures_[work];
            if (!row.count("PPM") || !row.count("ZLIB")) continue;
            std::printf("%-34s %26s %26s %7s\n", work.c_str(), Cell(row, "PPM").c_str(), Cell(row, "ZLIB").c_str(),
                        Ratio(row, "PPM", &row.at("ZLIB")).c_str());
        }
    }

private:
    struct TFigures {
        double Median = 0, Min = 0, Max = 0;
        bool Aggregated = false;
    };
    using TRow = std::map<std::string, TFigures>;

    static std::string Format(const TFigures& f) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f [%.3f - %.3f]", f.Median, f.Min, f.Max);
        return text;
    }
    static std::string Cell(const TRow& row, const std::string& variant) {
        const auto it = row.find(variant);
        return it == row.end() ? "-" : Format(it->second);
    }
    static std::string Ratio(const TRow& row, const std::string& variant, const TFigures* base) {
        const auto it = row.find(variant);
        if (it == row.end() || !base || base->Median <= 0) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", it->second.Median / base->Median);
        return text;
    }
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
    std::map<std::string, TRow> figures_;
};

benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> f) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [f](benchmark::State& s) { f(s); });
    b->Unit(benchmark::kMillisecond);
    b->ComputeStatistics("min", Min);
    b->ComputeStatistics("max", Max);
    return b;
}

// Each piece of work on every engine, one after the other.
void RegisterAll() {
    // Each BLOB write adds 1 MB to the file: their runs are counted, not timed out.
    const auto add = [](const std::string& work, const std::function<void(benchmark::State&, const std::string&)>& f,
                        bool sqliteToo = true, benchmark::IterationCount runs = 0) {
        for (const char* name : Engines) {
            if (std::string(name) == SQLiteName && !sqliteToo) continue;
            const std::string engine = name;
            auto* b = Register(work + "/" + engine, [f, engine](benchmark::State& s) { f(s, engine); });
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
    for (const TCompression& c : Compressions) {
        if (c.Code != caZlib && c.Code != caPPM) continue;
        const auto algorithm = static_cast<std::uint8_t>(c.Code);
        Register(std::string("Compress small values/") + c.Name,
                 [algorithm](benchmark::State& s) { SmallCompress(s, algorithm); });
        Register(std::string("Decompress small values/") + c.Name,
                 [algorithm](benchmark::State& s) { SmallDecompress(s, algorithm); });
    }
}

bool HasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Defaults a command line may override: five repetitions with their
    // aggregates shown, every repetition written to the JSON file.
    std::vector<std::string> defaults;
    if (!HasFlag(argc, argv, "--benchmark_repetitions")) defaults.push_back("--benchmark_repetitions=5");
    if (!HasFlag(argc, argv, "--benchmark_display_aggregates_only"))
        defaults.push_back("--benchmark_display_aggregates_only=true");
    std::string out;
    if (!HasFlag(argc, argv, "--benchmark_out=")) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        out = ((ec ? std::filesystem::path(".") : exe.parent_path()) / "storage-bench.json").string();
        defaults.push_back("--benchmark_out=" + out);
    }
    if (!HasFlag(argc, argv, "--benchmark_out_format")) defaults.push_back("--benchmark_out_format=json");
    std::vector<char*> args(argv, argv + argc);
    for (std::string& flag : defaults) args.push_back(flag.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RegisterAll();
    TSideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!out.empty()) std::printf("\nEvery repetition: %s\n", out.c_str());
    benchmark::Shutdown();
    return 0;
}
