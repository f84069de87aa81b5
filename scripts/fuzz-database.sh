#!/usr/bin/env bash
# Builds the database file fuzz target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs it for a bounded time over mutated
# database files, starting from small valid files with and without a password.
# Inputs that fail are written to build/fuzz/database-failures/; keep each one
# as a regression fixture in tests/engine/storage/hostile-files/.
# Usage: scripts/fuzz-database.sh [seconds, default 300] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
# clang, the sanitizer runtimes and the libraries may not be there yet on a fresh machine.
bash scripts/install-deps.sh
SECONDS_TO_RUN="${1:-300}"
shift || true
BUILD=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUV_FUZZ=ON -DQUV_SANITIZE=ON -DQUV_TESTS=OFF -DQUV_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_database fuzz_database_seeds -j "${JOBS:-3}"
cd "$BUILD"
CORPUS=corpus-database
if [ ! -d "$CORPUS" ]; then
  mkdir -p "$CORPUS"
  ./fuzz/fuzz_database_seeds "$CORPUS"
fi
mkdir -p database-failures
# -timeout: one input taking this long counts as a hang.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./fuzz/fuzz_database -max_total_time="$SECONDS_TO_RUN" -timeout=30 -rss_limit_mb=4096 \
  -max_len=262144 -artifact_prefix=database-failures/ "$@" "$CORPUS"
