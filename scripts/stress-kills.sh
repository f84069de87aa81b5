#!/usr/bin/env bash
# Runs the crash tests the long way, many times and several at once, as a
# busy machine would. Each run kills a writer process at 100 random moments
# and checks every file it leaves, then checks every ending of one of the
# crash-point tests (QUV_CRASH_POINTS=all): the runs take the workloads and
# ways of ending in turn, each with power losses of its own seed
# (QUV_CRASH_SEED, the run's number). A failing run keeps the damaged file and
# prints where (see the run's log); QUV_CRASH_AT=<access> with the same seed
# checks that one ending again.
# Usage: scripts/stress-kills.sh [runs, default 50] [at once, default 8]
# QUV_STRESS_BUILD=release runs an optimised build without the sanitizers
# (build/optimised), several times faster; the default is the sanitizer build
# of the tests (build/test).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-50}"
PARALLEL="${2:-8}"
bash scripts/install-deps.sh
if [ "${QUV_STRESS_BUILD:-test}" = release ]; then
  BUILD=build/optimised
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUV_SANITIZE=OFF >/dev/null
else
  BUILD=build/test
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON >/dev/null
fi
cmake --build "$BUILD" --target test_storage test_sql quv_test_helper -j "${JOBS:-4}"
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/quv-kills-XXXXXX")
STORAGE="$BUILD/tests/engine/storage/test_storage"
SQL="$BUILD/tests/engine/sql/test_sql"
# The crash-point tests, one a line; run n checks line n (from the first again past the last).
QUV_CRASH_POINTS=all "$SQL" --gtest_list_tests --gtest_filter='Workloads/*CrashPoints.*' |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' >"$LOGS/crash-points"
POINTS=$(wc -l <"$LOGS/crash-points")
# One line a run: "pass <n>" or "fail <n>".
seq "$RUNS" | xargs -P "$PARALLEL" -I{} sh -c '
  points=$(sed -n "$(( ($3 - 1) % $4 + 1 ))p" "$2/crash-points")
  if "$0" --gtest_filter="LoadedTable.AProcessKilled*" >"$2/run-$3.log" 2>&1 &&
     QUV_CRASH_POINTS=all QUV_CRASH_SEED="$3" "$1" --gtest_filter="$points" >>"$2/run-$3.log" 2>&1
  then echo "pass $3"; else echo "fail $3"; fi' \
  "$STORAGE" "$SQL" "$LOGS" {} "$POINTS" >"$LOGS/results"
passed=$(grep -c '^pass' "$LOGS/results" || true)
for n in $(sed -n 's/^fail //p' "$LOGS/results"); do
  echo "run $n failed:"
  grep -h -e 'Failure' -A3 -e '\[ kept' -e '\[ killed' -e 'ending at access' "$LOGS/run-$n.log" | sed 's/^/  /'
done
echo "$passed of $RUNS runs passed, $PARALLEL at a time; logs in $LOGS"
[ "$passed" -eq "$RUNS" ]
