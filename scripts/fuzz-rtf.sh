#!/usr/bin/env bash
# Builds the RTF reader's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs it for a bounded time over mutated
# documents, starting from the seeds in fuzz/rtf-seeds/ and the test samples.
# Inputs that fail are written to build/fuzz/rtf-failures/; keep each one as a
# case of the document tests.
# Usage: scripts/fuzz-rtf.sh [seconds, default 300] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-300}"
shift || true
BUILD=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUV_FUZZ=ON -DQUV_SANITIZE=ON -DQUV_TESTS=OFF -DQUV_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_rtf -j "${JOBS:-3}"
CORPUS="$BUILD/corpus-rtf"
if [ ! -d "$CORPUS" ]; then
  mkdir -p "$CORPUS"
  cp fuzz/rtf-seeds/*.rtf "$CORPUS/"
fi
mkdir -p "$BUILD/rtf-failures"
cd "$BUILD"
# -timeout: one input taking this long counts as a hang.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen \
  ./fuzz/fuzz_rtf -max_total_time="$SECONDS_TO_RUN" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
  -dict=../../fuzz/rtf.dict -artifact_prefix=rtf-failures/ "$@" corpus-rtf
