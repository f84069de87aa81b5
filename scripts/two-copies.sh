#!/usr/bin/env bash
# Two copies of the program on one data folder, free-running, the long way:
# one copy compacts and repairs the data again and again (30 times each by
# default, each tried until no other copy has the file open) while another
# copy starts over and over and saves a business at each start. Every
# business saved must be in the file at the end, no start may fail or show a
# message, and the compactions and repairs may meet nothing but the refusal
# while the other copy has the data open. Each run prints how many starts
# saved a row, how many of them waited for the other copy's work, and how
# many rows were lost. `make test` makes one compaction and one repair.
# Usage: scripts/two-copies.sh [compactions and repairs, default 30] [runs, default 1]
# QUV_TEST_BUILD names the built test folder (default build/test).
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS="${1:-30}"
RUNS="${2:-1}"
BUILD="${QUV_TEST_BUILD:-build/test}"
bash scripts/install-deps.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON >/dev/null
cmake --build "$BUILD" --target test_app_core -j "${JOBS:-4}"
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/quv-two-copies-XXXXXX")
passed=0
for run in $(seq "$RUNS"); do
  if QT_QPA_PLATFORM=offscreen QUV_TWO_COPIES_ROUNDS="$ROUNDS" "$BUILD/tests/app/core/test_app_core" \
       --gtest_filter='TwoCopies.ACopyStartingOverAndOverBesideCompactionsAndRepairsLosesNothing' \
       >"$LOGS/run-$run.log" 2>&1; then
    passed=$((passed + 1))
    echo "run $run passed: $(sed -n 's/^\[ two copies \] //p' "$LOGS/run-$run.log")"
  else
    echo "run $run failed:"
    grep -h -e '^\[ two copies' -e 'Failure' -A4 "$LOGS/run-$run.log" | sed 's/^/  /'
  fi
done
echo "$passed of $RUNS runs passed; logs in $LOGS"
[ "$passed" -eq "$RUNS" ]
