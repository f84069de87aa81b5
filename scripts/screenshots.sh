#!/usr/bin/env bash
# Screenshots of the program's windows on a real (virtual) X display: runs the
# window tests that take them under xvfb-run with Qt's X11 platform, so the
# windows are made, mapped and painted as on the user's screen, once for
# each screen size given: 1024x768 (the smallest screen the program is made
# for) and 1280x800 (a common laptop's) unless others are named. The
# pictures (PNG) of each size go to build/test/screenshots/xvfb-<size>, or
# to <OUT>/<size> when OUT names a folder.
# Usage: [OUT=folder] scripts/screenshots.sh [WIDTHxHEIGHT ...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/test}
SIZES=("$@")
if [[ ${#SIZES[@]} -eq 0 ]]; then
  SIZES=(1024x768 1280x800)
fi
for size in "${SIZES[@]}"; do
  if [[ ! $size =~ ^[0-9]+x[0-9]+$ ]]; then
    echo "a screen size is WIDTHxHEIGHT, such as 1280x800, not \"$size\"" >&2
    exit 2
  fi
done
cmake --build "$BUILD" --target test_app_shell test_app_staff -j "${JOBS:-4}"
for size in "${SIZES[@]}"; do
  if [[ -n ${OUT:-} ]]; then
    dir=$OUT/$size
  else
    dir=$BUILD/screenshots/xvfb-$size
  fi
  mkdir -p "$dir"
  # The desktop bus library keeps an allocation LeakSanitizer reports.
  run() {
    ASAN_OPTIONS=detect_leaks=0 QUV_SCREENSHOT_DIR="$(realpath "$dir")" QT_QPA_PLATFORM=xcb \
      xvfb-run -a -s "-screen 0 ${size}x24" "$@"
  }
  # The main window, its first start, the document preview, a wizard's pages,
  # and every window as it opens on this screen (fit-*.png).
  run "$BUILD/tests/app/shell/test_app_shell" \
    --gtest_filter='ProgramStartTest.FirstStart*:PreviewPrintTest.PreviewShows*:MainWindowTest.EachCategory*:MainWindowTest.AssistanceCentre*:StartUpWizardTest.WalksToFinish*:WindowsFit.*'
  # The progress window of long work on a file, and the maintenance dialog with it.
  run "$BUILD/tests/app/shell/test_app_shell" \
    --gtest_filter='FileProgressWindowsTest.TheProgressWindowReads*:MaintenanceWindowsTest.BackupWith*'
  # A calendar file the reminders cannot be written to, and a member's
  # record another copy holds, as the user is told.
  run "$BUILD/tests/app/shell/test_app_shell" \
    --gtest_filter='StaffCalendarWindowsTest.ACalendarFileReplacedByALink*:OneMemberInTwoCopies.AChangeOfAMemberWhoseRecord*'
  # What the start of a user who may only read the data says, of one who
  # may not write its folder (the data needing a repair), of one who may
  # not read it, of one who may not enter the data folder, and a member's
  # backup refused over another user's file (run as the superuser: the users
  # are other user ids).
  run "$BUILD/tests/app/shell/test_app_shell" \
    --gtest_filter='SharedFolderWindows.AUserWhoMayOnlyRead*:SharedFolderWindows.AUserWhoMayNot*:SharedFolderWindows.AMembersBackupOver*'
  # The staff file manager, the record sheet's pages (and as a full disk left
  # it, and of a member added after one deleted for good), the question
  # before a deletion for good, the staff import and the report preview.
  run "$BUILD/tests/app/staff/test_app_staff" \
    --gtest_filter='StaffWindows.Screenshots:StaffWindows.ASaveTheDiskRefuses*:StaffWindows.AMemberAddedAfterOneDeletedForGood*:ReportWindows.Screenshots:StaffImportWindow.MenuItemImports*'
  echo "Screenshots of a ${size} screen in $dir"
done
