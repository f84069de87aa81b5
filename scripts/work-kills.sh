#!/usr/bin/env bash
# Kills long work on a database file with SIGKILL the long way
# (QUV_KILLS=all): a restructure of 25,000 rows with three indexes behind
# ALTER TABLE and a table copy of them (into its own file and into another)
# at nine moments of their progress and at every fourth of their last 45
# file accesses, and a compaction and a repair (of a sound file and of
# damaged ones) at every one of their accesses; after each kill the next user
# of the file must find every table whole (a damaged file repaired as the
# repair not killed repairs it) and nothing left beside the file.
# Usage: scripts/work-kills.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON >/dev/null
cmake --build "$BUILD" --target test_sql quv_sql_test_helper -j "${JOBS:-4}"
QUV_KILLS=all "$BUILD/tests/engine/sql/test_sql" --gtest_filter='TableWorkKills.*'
