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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchEngines.h"
#include "BenchReport.h"
#include "BenchRuns.h"
#include "BenchWork.h"
#include "QUVCompression.h"

namespace {

using bench::TBenchEngine;

using bench::Engines;
using bench::MultiUserName;
using bench::SQLiteName;

struct TCompression {
    std::int32_t Code;
    const char* Name;
};
const TCompression Compressions[] = {{caNone, "NONE"}, {caZlib, "ZLIB"}, {caBZip, "BZIP"}, {caPPM, "PPM"}};

std::unique_ptr<TBenchEngine> MakeEngine(const std::string& name) {
    if (name == SQLiteName) return bench::MakeSQLiteEngine();
    return bench::MakeStorageEngine(name == MultiUserName);
}

std::string FilePath(const std::string& engine, const std::string& use) { return bench::EngineFile(engine, use); }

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

// Commits of one changed row each, one after the other.
void Commits(benchmark::State& state, const std::string& name) {
    auto engine = MakeEngine(name);
    engine->Create(FilePath(name, "commits"));
    engine->InsertAll();
    std::int32_t id = 0;
    for (auto _ : state) engine->CommitOneChange(1 + (id++ * 7919) % bench::RowCount);
    state.SetItemsProcessed(state.iterations());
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
    std::vector<std::uint8_t> value;
    for (auto _ : state) {
        engine->ReadBlob(key, value);
        if (value != bench::BlobValue()) state.SkipWithError("wrong BLOB value read");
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

// The medians side by side; SQLite's BLOB figures, which do not depend on a
// compression code, are filed under the work without it.
class TSideBySideReporter : public bench::TFiguresReporter {
public:
    TSideBySideReporter()
        : TFiguresReporter([](const std::string& work, const std::string& variant) {
              return variant == SQLiteName ? BlobWork(work) : work;
          }) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        // SQLite does not compress: its one BLOB figure serves every compression code.
        PrintEngineTable("Storage work", BlobWork);
        std::printf("\nSmall values, milliseconds per %d values of %d bytes; ratio = PPM's median / ZLIB's\n",
                    bench::SmallValueCount, bench::SmallValueSize);
        std::printf("%-34s %26s %26s %7s\n", "Work", "PPM", "ZLIB", "ratio");
        for (const std::string& work : Order()) {
            const bench::TFigures *ppm = Find(work, "PPM"), *zlib = Find(work, "ZLIB");
            if (!ppm || !zlib) continue;
            std::printf("%-34s %26s %26s %7s\n", work.c_str(), Cell(ppm).c_str(), Cell(zlib).c_str(),
                        Ratio(ppm, zlib).c_str());
        }
    }

private:
    // The work's name without a compression code ("BLOB 1 MB read/ZLIB" -> "BLOB 1 MB read").
    static std::string BlobWork(const std::string& work) {
        return work.rfind("BLOB", 0) == 0 ? work.substr(0, work.rfind('/')) : work;
    }
};

using bench::Register;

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
    add("Commits of one changed row", Commits, true, 300);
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

} // namespace

int main(int argc, char** argv) {
    bench::TBenchArgs args(argc, argv, "storage-bench.json");
    benchmark::Initialize(args.Count(), args.Args());
    if (benchmark::ReportUnrecognizedArguments(*args.Count(), args.Args())) return 1;
    RegisterAll();
    TSideBySideReporter reporter;
    return bench::RunAll(args, reporter);
}
