#!/usr/bin/env bash
# Runs the disk-fault loops the long way: every failure point of each
# routine that writes (QUV_DISK_FAULTS=all), where make test tries a spread
# of them, and every kill point of the routines killed midway. Each test
# prints, per routine, the failure or kill points it tried. All runs are
# made, then the script fails if one of them failed.
# Usage: scripts/disk-faults.sh
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON >/dev/null || exit 1
export QUV_DISK_FAULTS=all QT_QPA_PLATFORM=offscreen
failed=0
# run <test program under build/test/tests> <gtest filter>
run() {
  cmake --build "$BUILD" --target "$(basename "$1")" -j "${JOBS:-4}" >/dev/null || { failed=1; return; }
  "$BUILD/tests/$1" --gtest_filter="$2" || failed=1
}
# The program's files from outside: packages, update files, exports, backups.
run app/core/test_app_core 'DiskFaultsTest.*'
exit "$failed"
