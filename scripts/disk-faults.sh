#!/usr/bin/env bash
# Runs the disk-fault loops the long way: each routine that writes is run
# with the disk failing (full or failing device) at its 1st, 2nd, ... write,
# growth, cut and flush until it completes, trying every failure point
# (QUV_DISK_FAULTS=all) where the test run tries the first 40, the last few
# and a spread between. Each test prints how many points it tried and how
# the failures ended.
# Usage: scripts/disk-faults.sh [gtest filter, default: every disk-fault loop]
# QUV_DISK_FAULTS_BUILD=release runs an optimised build without the
# sanitizers (build/release); the default is the sanitizer build of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ "${QUV_DISK_FAULTS_BUILD:-test}" = release ]; then
  BUILD=build/release
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUV_SANITIZE=OFF >/dev/null
else
  BUILD=build/test
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON >/dev/null
fi
# The loops: test program, then the gtest filter of its disk-fault tests.
LOOPS=(
  "tests/engine/sql/test_sql Transactions/QUVTransactionFaultTest.*"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.*"
)
targets=()
for loop in "${LOOPS[@]}"; do targets+=("$(basename "${loop%% *}")"); done
cmake --build "$BUILD" --target "${targets[@]}" -j "${JOBS:-4}"
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/quv-disk-faults-XXXXXX")
status=0
for loop in "${LOOPS[@]}"; do
  program="$BUILD/${loop%% *}"
  filter="${1:-${loop#* }}"
  log="$LOGS/$(basename "$program").log"
  echo "== $program --gtest_filter=$filter"
  if ! QUV_DISK_FAULTS=all QT_QPA_PLATFORM=offscreen "$program" --gtest_filter="$filter" >"$log" 2>&1; then
    status=1
  fi
  grep -E '^\[ (disk|kills) |^\[  (FAILED|PASSED) ' "$log" || true
done
echo "logs in $LOGS"
exit "$status"
