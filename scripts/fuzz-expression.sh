#!/usr/bin/env bash
# Builds the expression-text fuzz target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs it for a bounded time, starting
# from function calls of every kind and a few date formats.
# Usage: scripts/fuzz-expression.sh [seconds, default 300] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-300}"
shift || true
BUILD=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUV_FUZZ=ON -DQUV_SANITIZE=ON -DQUV_TESTS=OFF -DQUV_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_expression -j "${JOBS:-3}"
CORPUS="$BUILD/corpus-expression"
if [ ! -d "$CORPUS" ]; then
  mkdir -p "$CORPUS"
  i=0
  while IFS= read -r line; do
    printf '%b' "$line" >"$CORPUS/seed-$i"
    i=$((i + 1))
  done <<'SEEDS'
NOW
CURRENT_DATE - 1
ROUND(2.5, 1, HALFUP) + ABS(-3) * SQRT(16) / POWER(2, 3)
CASE WHEN a IS NULL THEN 'x' ELSE UPPER(TRIM(b)) END
CASE 1 WHEN 1 THEN COALESCE(NULL, 2) ELSE 3 END
CAST(12345 AS VARCHAR(3)) || SUBSTRING('abcdef' FROM 2 FOR 3)
POSITION('b' IN 'abc') + LENGTH('xyz')
TOSTRING(DATE '2007-03-05', 'DD MONTH YYYY DAY HH12:NN AMPM')
TODATE('05.03.2007 10:15', 'DD.MM.YYYY HH24:NN')
EXTRACT(MONTH FROM TIMESTAMP '2007-03-05 10:15:00')
MIMETOBIN('YWJj')
DD.MM.YYYY HH24:NN\n05.03.2007 10:15
"Day" DAY MONTH RM Q DY DW\nDay Monday March III 1 64 1
SEEDS
fi
mkdir -p "$BUILD/expression-failures"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$BUILD/fuzz/fuzz_expression" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=4096 \
  -max_len=4096 -artifact_prefix="$BUILD/expression-failures/" "$@" "$CORPUS"
