#!/usr/bin/env bash
# Screenshots of the program's windows on a real (virtual) X display: runs the
# window tests that take them under xvfb-run with Qt's X11 platform, so the
# windows are made, mapped and painted as on the user's screen. The pictures
# (PNG) go to build/test/screenshots/xvfb-<screen>, or the folder given.
# The virtual screen is 1024x768 unless SCREEN gives another size, such as
# a laptop's 1366x768.
# Usage: [SCREEN=WIDTHxHEIGHT] scripts/screenshots.sh [folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/test}
SCREEN=${SCREEN:-1024x768}
if [[ ! $SCREEN =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "SCREEN must be WIDTHxHEIGHT, such as 1366x768" >&2
  exit 2
fi
OUT=${1:-$BUILD/screenshots/xvfb-$SCREEN}
mkdir -p "$OUT"
cmake --build "$BUILD" --target test_app_shell test_app_staff -j "${JOBS:-4}"
# The desktop bus library keeps an allocation LeakSanitizer reports.
run() {
  ASAN_OPTIONS=detect_leaks=0 QUV_SCREENSHOT_DIR="$(realpath "$OUT")" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 ${SCREEN}x24" "$@"
}
# The main window, its first start, the document preview, a wizard's pages,
# and every window as it opens on this screen (fit-*.png).
run "$BUILD/tests/app/shell/test_app_shell" \
  --gtest_filter='ProgramStartTest.FirstStart*:PreviewPrintTest.PreviewShows*:MainWindowTest.EachCategory*:MainWindowTest.AssistanceCentre*:StartUpWizardTest.WalksToFinish*:WindowsFit.*'
# The progress window of long work on a file, and the maintenance dialog with it.
run "$BUILD/tests/app/shell/test_app_shell" \
  --gtest_filter='FileProgressWindowsTest.TheProgressWindowReads*:MaintenanceWindowsTest.BackupWith*'
# The staff file manager, the record sheet's pages (and as a full disk left
# it) and the report preview.
run "$BUILD/tests/app/staff/test_app_staff" \
  --gtest_filter='StaffWindows.Screenshots:StaffWindows.ASaveTheDiskRefuses*:ReportWindows.Screenshots'
echo "Screenshots in $OUT"
