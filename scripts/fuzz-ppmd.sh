#!/usr/bin/env bash
# Builds the PPMd decoder's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs it for a bounded time.
# Usage: scripts/fuzz-ppmd.sh [seconds, default 120] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
# clang, the sanitizer runtimes and the libraries may not be there yet on a fresh machine.
bash scripts/install-deps.sh
SECONDS_TO_RUN="${1:-120}"
shift || true
BUILD=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUV_FUZZ=ON -DQUV_SANITIZE=ON -DQUV_TESTS=OFF -DQUV_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_ppmd -j "${JOBS:-3}"
CORPUS="$BUILD/corpus-ppmd"
if [ ! -d "$CORPUS" ]; then
  # Seeds: the first bytes of a few source files give the round-trip half text to work on.
  mkdir -p "$CORPUS"
  for f in README.md engine/foundation/QUVPPMd.cpp engine/foundation/QUVPPMd.h; do
    head -c 4096 "$f" > "$CORPUS/seed-$(basename "$f")"
  done
fi
cd "$BUILD"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./fuzz/fuzz_ppmd -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=4096 "$@" corpus-ppmd
