#!/usr/bin/env bash
# Runs the random-kill load test many times, several at once, as a busy
# machine would: each run kills a writer process at 100 random moments and
# checks every file it leaves. A failing run keeps its damaged file and
# prints where (see the run's log).
# Usage: scripts/stress-kills.sh [runs, default 50] [at once, default 8]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-50}"
PARALLEL="${2:-8}"
bash scripts/install-deps.sh
BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON >/dev/null
cmake --build "$BUILD" --target test_storage quv_test_helper -j "${JOBS:-4}"
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/quv-kills-XXXXXX")
TEST="$BUILD/tests/engine/storage/test_storage"
# One line a run: "pass <n>" or "fail <n>".
seq "$RUNS" | xargs -P "$PARALLEL" -I{} sh -c \
  'if "$1" --gtest_filter="LoadedTable.AProcessKilled*" >"$2/run-$3.log" 2>&1; then echo "pass $3"; else echo "fail $3"; fi' \
  sh "$TEST" "$LOGS" {} >"$LOGS/results"
passed=$(grep -c '^pass' "$LOGS/results" || true)
for n in $(sed -n 's/^fail //p' "$LOGS/results"); do
  echo "run $n failed:"
  grep -h -e 'Failure' -A3 -e '\[ kept' -e '\[ killed' "$LOGS/run-$n.log" | sed 's/^/  /'
done
echo "$passed of $RUNS runs passed, $PARALLEL at a time; logs in $LOGS"
[ "$passed" -eq "$RUNS" ]
