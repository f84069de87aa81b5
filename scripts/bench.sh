#!/usr/bin/env bash
# Builds a release build of its own (build/bench) and runs the storage
# benchmark: the same work on this engine and on SQLite, both figures and
# their ratio printed at the end.
# Usage: scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=BLOB]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUV_TESTS=OFF -DQUV_BENCH=ON >/dev/null
cmake --build "$BUILD" --target quv_bench -j "${JOBS:-3}"
"$BUILD/bench/quv_bench" "$@"
cmake --build "$BUILD" --target quv_sql_bench -j "${JOBS:-3}" && "$BUILD/bench/sql/quv_sql_bench" "$@"
