#!/usr/bin/env bash
# Builds a release build of its own (build/bench) and runs the storage
# benchmark and then the SQL benchmark: the same work on this engine
# (single-user and multi-user) and on SQLite, each repeated five times; the
# medians with their spread and the ratios are printed at the end of each,
# and every repetition is written to build/bench/bench/storage-bench.json
# and build/bench/bench/sql/sql-bench.json.
# Usage: scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=BLOB]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUV_TESTS=OFF -DQUV_BENCH=ON >/dev/null
cmake --build "$BUILD" --target quv_bench -j "${JOBS:-3}"
"$BUILD/bench/quv_bench" "$@"
cmake --build "$BUILD" --target quv_sql_bench -j "${JOBS:-3}" && "$BUILD/bench/sql/quv_sql_bench" "$@"
