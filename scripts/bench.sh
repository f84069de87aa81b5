#!/usr/bin/env bash
# Builds a release build of its own (build/bench) and runs the storage
# benchmark, the SQL benchmark and the program's start-up benchmark. The
# first two do the same work on this engine
# (single-user and multi-user) and on SQLite, each repeated five times (the
# SQL benchmark runs SQLite twice: each piece of reading in one read
# transaction, and each read statement on its own); the
# medians with their spread and the ratios are printed at the end of each,
# and every repetition is written to build/bench/bench/storage-bench.json
# and build/bench/bench/sql/sql-bench.json. The start-up benchmark times the
# program from its process start to its main window shown (offscreen), first
# and second start on a database of 2,000 documents and 500 staff, beside the
# engine alone reading the same rows (medians of five runs). The tree
# benchmark fills the main window's busiest category (2,000 company
# documents) and switches through every category, beside the same
# statements through the engine alone. The import benchmark reads and
# refuses a file of one 31 MB line, reads a file of hostile quotes, then
# checks and imports a staff CSV file of 10,000 lines into one business.
# The journeys benchmark times the journeys' main steps through the program (2,000
# company documents, 1,000 staff) beside the same reads and writes through
# the engine alone (five repetitions, medians with their spread, every
# repetition in build/bench/bench/app/journeys-bench.json). The file-steps
# benchmark installs a package, applies an update file, opens an export of
# documents (each of about a million rows) and restores a backup of the
# result, each beside the engine alone copying the same tables, in rows per
# second (FILE_ROWS sets the rows).
# Usage: scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=BLOB]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUV_TESTS=OFF -DQUV_BENCH=ON >/dev/null
cmake --build "$BUILD" --target quv_bench -j "${JOBS:-3}"
"$BUILD/bench/quv_bench" "$@"
cmake --build "$BUILD" --target quv_sql_bench -j "${JOBS:-3}" && "$BUILD/bench/sql/quv_sql_bench" "$@"
cmake --build "$BUILD" --target tessaline_startup_bench -j "${JOBS:-3}" && "$BUILD/bench/app/tessaline_startup_bench"
cmake --build "$BUILD" --target tessaline_tree_bench -j "${JOBS:-3}" && "$BUILD/bench/app/tessaline_tree_bench"
cmake --build "$BUILD" --target tessaline_import_bench -j "${JOBS:-3}" && "$BUILD/bench/app/tessaline_import_bench"
cmake --build "$BUILD" --target tessaline_journeys_bench -j "${JOBS:-3}" && "$BUILD/bench/app/tessaline_journeys_bench"
cmake --build "$BUILD" --target tessaline_files_bench -j "${JOBS:-3}" && "$BUILD/bench/app/tessaline_files_bench" "${FILE_ROWS:-1000000}"
