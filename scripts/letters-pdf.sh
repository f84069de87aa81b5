#!/usr/bin/env bash
# Every letter the wizards merge (the letters of offer for each choice that
# changes their wording, the certificate of service), written as PDF by the
# program's own PDF output and read back as text, to read them as a user would.
# The PDFs and their texts go to build/test/letters, or the folder given.
# Usage: scripts/letters-pdf.sh [folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/test}
OUT=${1:-$BUILD/letters}
mkdir -p "$OUT"
cmake --build "$BUILD" --target test_app_shell -j "${JOBS:-4}"
QUV_LETTER_PDF_DIR="$(realpath "$OUT")" QT_QPA_PLATFORM=offscreen \
  "$BUILD/tests/app/shell/test_app_shell" --gtest_filter='LetterWording.*'
for pdf in "$OUT"/*.pdf; do
  pdftotext -layout "$pdf" "${pdf%.pdf}.txt"
done
echo "Letters in $OUT"
