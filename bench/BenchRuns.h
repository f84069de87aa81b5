// The runs both benchmarks share: a database of each engine filled once
// and kept for the reads, and the timed insert of every row into a fresh one.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "BenchWork.h"

namespace bench {

// The engine named `name`, made by `make`, its database created at
// `path(name, "filled")` and filled with every row on first use; one per
// engine type and name for the whole run.
template <class Engine>
Engine& FilledEngine(const std::string& name, std::unique_ptr<Engine> (*make)(const std::string&),
                     std::string (*path)(const std::string&, const std::string&)) {
    static std::map<std::string, std::unique_ptr<Engine>> filled;
    auto& engine = filled[name];
    if (!engine) {
        engine = make(name);
        engine->Create(path(name, "filled"));
        engine->InsertAll();
    }
    return *engine;
}

// Times inserting every row in one transaction into a database created
// afresh (untimed) at `path` before each run.
template <class Engine>
void InsertRuns(benchmark::State& state, Engine& engine, const std::string& path) {
    for (auto _ : state) {
        state.PauseTiming();
        engine.Create(path);
        state.ResumeTiming();
        engine.InsertAll();
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

} // namespace bench
