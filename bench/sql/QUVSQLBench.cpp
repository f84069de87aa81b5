// The SQL benchmark: each piece of SQL work on this engine (through the
// query component, its database opened single-user and multi-user) and on
// SQLite in the same run, every one repeated (five repetitions unless
// --benchmark_repetitions says otherwise); after Google Benchmark's own lines
// a table gives the medians with their spread side by side and the ratios
// (this engine's time divided by SQLite's: above 1 means this engine is
// slower). SQLite runs twice: each piece of reading in one read transaction
// (the single-user ratio's base: no lock per statement, as this engine's
// exclusive open), and statement by statement (each read statement taking
// SQLite's shared lock and checking the file, as this engine multi-user
// does per statement), with the multi-user ratio to each. Every repetition goes to a JSON file as well (--benchmark_out, by
// default sql-bench.json beside the executable). Every run checks what it
// found against what the rows hold, so both engines are seen doing the same
// work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "BenchRuns.h"
#include "QUVMain.h"
#include "SQLWork.h"

namespace {

using sqlbench::TSQLEngine;
using sqlbench::TSQLResult;

using bench::MultiUserName;
using bench::SQLiteByStatementName;
using bench::SQLiteName;

std::unique_ptr<TSQLEngine> MakeEngine(const std::string& name) {
    if (name == SQLiteName || name == SQLiteByStatementName)
        return sqlbench::MakeSQLiteSQL(name == SQLiteByStatementName);
    return sqlbench::MakeEngineSQL(name == MultiUserName);
}

std::string FilePath(const std::string& engine, const std::string& use) {
    return bench::EngineFile(engine, "sql-" + use);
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

// Google Benchmark's console lines, then the medians side by side.
class TSideBySideReporter : public bench::TFiguresReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        PrintEngineTable("SQL work");
    }
};

void RegisterAll() {
    const auto add = [](const std::string& work, const std::function<void(benchmark::State&, const std::string&)>& f) {
        for (const std::string engine : bench::SQLEngines)
            bench::Register(work + "/" + engine, [f, engine](benchmark::State& s) { f(s, engine); });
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
    const std::string tables = std::to_string(sqlbench::JoinTableCount) + " tables";
    read("Comma join of " + tables + " in chain order", &TSQLEngine::ChainJoin, x.Chain, sqlbench::JoinRowCount);
    read("Comma join of " + tables + ", odd tables first", &TSQLEngine::ScatteredJoin, x.Chain,
         sqlbench::JoinRowCount);
    read("Comma join of " + tables + ", prepared once, run for each J1 key", &TSQLEngine::ChainJoinByKey, x.Chain,
         sqlbench::JoinRowCount);
    read("GROUP BY prepared once, run for 10 Code ranges", &TSQLEngine::GroupRanges, x.GroupRanges,
         x.GroupRanges.Count);
    read("IN over an uncorrelated subquery", &TSQLEngine::InSubquery, x.InSubquery, bench::RowCount);
    read("Correlated EXISTS, 2,000 outer rows", &TSQLEngine::ExistsSubquery, x.ExistsSubquery,
         sqlbench::SubqueryCodeLimit);
    read("Correlated scalar subquery in the select list, 2,000 rows", &TSQLEngine::ScalarSubquery,
         x.ScalarSubquery, sqlbench::SubqueryCodeLimit);
}

} // namespace

int main(int argc, char** argv) {
    bench::TBenchArgs args(argc, argv, "sql-bench.json");
    benchmark::Initialize(args.Count(), args.Args());
    if (benchmark::ReportUnrecognizedArguments(*args.Count(), args.Args())) return 1;
    // The engine's process-wide objects for the whole run.
    TQUVEngineContext context;
    RegisterAll();
    TSideBySideReporter reporter;
    return bench::RunAll(args, reporter);
}
