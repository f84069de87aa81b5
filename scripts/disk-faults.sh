#!/usr/bin/env bash
# Runs the failing-disk tests with every failure point: each routine that
# writes is run with the nth write, growth, cut or flush failing (ENOSPC or
# EIO) for n = 1, 2, ... until it completes (QUV_DISK_FAULTS=all; the test
# run tries a spread of them). The test cases run side by side.
# Usage: scripts/disk-faults.sh [at once, default 4]
set -euo pipefail
cd "$(dirname "$0")/.."
PARALLEL="${1:-4}"
bash scripts/install-deps.sh
BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON >/dev/null
cmake --build "$BUILD" --target test_sql -j "${JOBS:-4}"
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/quv-disk-faults-XXXXXX")
# Each line: a test program and a filter of its failing-disk tests.
cat >"$LOGS/programs" <<LIST
$BUILD/tests/engine/sql/test_sql *TableWorkDiskFaults*
LIST
while read -r program filter; do
  "$program" --gtest_list_tests --gtest_filter="$filter" |
    awk -v p="$program" '/^[^ ]/ { suite = $1 } /^  / { print p, suite $1 }'
done <"$LOGS/programs" >"$LOGS/cases"
# One line a case: "pass <case>" or "fail <case>".
xargs -P "$PARALLEL" -L 1 sh -c '
  log="$0/$(echo "$2" | tr "/" "_").log"
  if QUV_DISK_FAULTS=all "$1" --gtest_filter="$2" >"$log" 2>&1; then echo "pass $2"; else echo "fail $2"; fi' \
  "$LOGS" <"$LOGS/cases" >"$LOGS/results"
grep -h '^\[ disk' "$LOGS"/*.log || true
failed=$(grep -c '^fail' "$LOGS/results" || true)
grep '^fail' "$LOGS/results" || true
echo "$(grep -c '^pass' "$LOGS/results" || true) of $(wc -l <"$LOGS/cases") cases passed; logs in $LOGS"
[ "$failed" -eq 0 ]
