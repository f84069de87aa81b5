#!/usr/bin/env bash
# Runs the disk-fault loops the long way: each routine that writes is run
# with the disk failing (full or failing device) at its 1st, 2nd, ... write,
# growth, cut and flush until it completes, trying every failure point
# (QUV_DISK_FAULTS=all) where make test tries a spread of them; the
# routines' kill loops likewise try every kill point. Each test prints, per
# routine, how many points it tried and how the failures ended. Every loop
# runs, then the script fails if one of them failed.
# Usage: scripts/disk-faults.sh [gtest filter, default: every loop]
# QUV_DISK_FAULTS_BUILD=release runs an optimised build without the
# sanitizers (build/optimised); the default is the sanitizer build of the tests.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
if [ "${QUV_DISK_FAULTS_BUILD:-test}" = release ]; then
  BUILD=build/optimised
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUV_SANITIZE=OFF >/dev/null || exit 1
else
  BUILD=build/test
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON >/dev/null || exit 1
fi
# The loops: test program, then the gtest filter of its disk-fault tests.
LOOPS=(
  # The engine's transactions, through its components and its SQL statements.
  "tests/engine/sql/test_sql Transactions/QUVTransactionFaultTest.*"
  # ALTER TABLE, table copies, compaction and repair.
  "tests/engine/sql/test_sql *TableWorkDiskFaults*"
  # The record sheet's save, the wizards' new member, the staff import and a
  # company document's save.
  "tests/app/core/test_app_core RoutineDiskFaultsTest.*"
  # Files from outside: packages, update files, exports, backups and restores.
  "tests/app/core/test_app_core DiskFaultsTest.*"
)
targets=()
for loop in "${LOOPS[@]}"; do targets+=("$(basename "${loop%% *}")"); done
cmake --build "$BUILD" --target $(printf '%s\n' "${targets[@]}" | sort -u) -j "${JOBS:-4}" || exit 1
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/quv-disk-faults-XXXXXX")
status=0
n=0
for loop in "${LOOPS[@]}"; do
  program="$BUILD/${loop%% *}"
  filter="${1:-${loop#* }}"
  n=$((n + 1))
  log="$LOGS/$n-$(basename "$program").log"
  echo "== $program --gtest_filter=$filter"
  if ! QUV_DISK_FAULTS=all QT_QPA_PLATFORM=offscreen "$program" --gtest_filter="$filter" >"$log" 2>&1; then
    status=1
  fi
  grep -E '^\[ (disk|kills)|^\[  (FAILED|PASSED) ' "$log" || true
done
echo "logs in $LOGS"
exit "$status"
