#!/usr/bin/env bash
# Checks the failing-disk and kill loops themselves: each runs four times,
# as it is (it must pass), with its fault seam left out
# (QUV_DISK_FAULTS_SABOTAGE=off), with the seam asked but never failing
# or killing (=never), and with the seam saying each point failed while the
# operation goes through (=ignored; a kill seam then kills nothing). A loop
# that passes when nothing failed would also pass if the routine stopped
# failing at all, so each sabotaged run must fail. Prints per loop what each
# run did; fails if a loop failed as it is or passed a sabotaged run.
# Usage: scripts/check-fault-loops.sh [built test folder, default build/test]
# The test programs must be built (cmake --build <folder> --target <program>).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/test}"

# One loop a line: the test program under the build folder, then the gtest
# filter of its loop test.
LOOPS=(
  # A file the user saves (a backup, an export, a PDF, a CSV file).
  "tests/platform/os/test_os SavedFileOnAFailingDisk.*"
  # The engine's transactions, through its components and its SQL statements.
  "tests/engine/sql/test_sql Transactions/QUVTransactionFaultTest.EveryFailurePointEndsTheTransaction/*"
  "tests/engine/sql/test_sql Transactions/QUVTransactionFaultTest.AFullDiskGetsBackWhatTheTransactionTook/*"
  # What a table left open across a failed commit or statement reads.
  "tests/engine/sql/test_sql Users/QUVRollbackFaultTest.AFailedCommitLeavesTheOpenTableReadingTheFile/*"
  "tests/engine/sql/test_sql Users/QUVRollbackFaultTest.AFailedStatementLeavesTheOpenTableCountingWhatItReads/*"
  # ALTER TABLE, table copies, compaction and repair: on a failing disk, killed.
  "tests/engine/sql/test_sql Routines/TableWorkDiskFaults.*"
  "tests/engine/sql/test_sql DamagedTableWorkDiskFaults.*"
  "tests/engine/sql/test_sql TableWorkKills.ARestructureKilledAnywhereLeavesTheWholeTableUnderItsName"
  "tests/engine/sql/test_sql TableWorkKills.ACopyKilledAnywhereIsWholeOrNotThereInTheSameFileAndInAnother"
  "tests/engine/sql/test_sql TableWorkKills.ARebuildKilledAtItsCrashPointsLeavesNothingThatTheNextOpenOrRebuildKeeps"
  # A reader that may not write, beside a writer killed at each access of its commit.
  "tests/engine/sql/test_sql JournalRows.AReaderBesideAKilledWriterReadsTheLastFinishedCommit"
  # The program's one-commit routines: the record sheet's save, the wizards'
  # new member, the staff CSV import, a company document's save, and the
  # sample business's deletion.
  "tests/app/core/test_app_core RoutineDiskFaultsTest.RecordSheetSave"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.WizardNewMember"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.StaffImport"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.CompanyDocumentSave"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.DeletingTheSampleBusinessOnAFailingDiskTellsTheDisksError"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.ACriticalDateOnAFailingDiskIsStoredWholeOrNotAtAll"
  # A member deleted for good, and the start's removal of rows that name no member.
  "tests/app/core/test_app_core StaffDeletion.OnAFailingDiskAMemberStaysWholeOrGoesWhole"
  # The staff reminders: an appointment forgotten, a birthday recorded, a
  # compliance reminder made and recorded, a critical date moved off its day.
  "tests/app/core/test_app_core StaffRemindersMadeTest.AFailingDiskNeverStopsTheStaffWorkNorLeavesATransactionOpen"
  "tests/app/core/test_app_core StaffRemindersMadeTest.AComplianceReminderOnAFailingDiskIsMadeAndRecordedOrNeither"
  "tests/app/core/test_app_core StaffRemindersMadeTest.AnEditMovingADateOffItsDayOnAFailingDiskLeavesEachStepWhole"
  # The reminders' calendar file rewritten in place through its journal.
  "tests/platform/ui/store/test_ui_store CalendarStore.ADiskFailingUnderAChangeLeavesTheOldCalendarOrTheNewAndNoJournalCutShort"
  # Files from outside on a failing disk: a package, update files, an
  # export opened, documents exported and a backup made, a restore.
  "tests/app/core/test_app_core DiskFaultsTest.APackageInstalledOnAFailingDiskIsNotInstalledAndLeavesNothing"
  "tests/app/core/test_app_core DiskFaultsTest.AnUpdateFileAppliedOnAFailingDiskStaysForTheNextStartAndChangesNothing"
  "tests/app/core/test_app_core DiskFaultsTest.AnExportOpenedOnAFailingDiskReadsNothingAndLeavesNoList"
  "tests/app/core/test_app_core DiskFaultsTest.DocumentsExportedOrABackupMadeOnAFailingDiskLeaveTheChosenFileAsItWas"
  "tests/app/core/test_app_core DiskFaultsTest.ARestoreOnAFailingDiskSaysHowMuchRoomItNeedsAndKeepsTheDatabase"
  # The same work killed midway.
  "tests/app/core/test_app_core DiskFaultsTest.APackageInstallKilledLeavesTheRowsBeforeOrAfterAndNoTableItMade"
  "tests/app/core/test_app_core DiskFaultsTest.AnExportOpenKilledLeavesTheRowsBeforeOrAfterAndNoList"
  "tests/app/core/test_app_core DiskFaultsTest.AnUpdateKilledAtTheStartIsAppliedWholeAtTheNextStart"
  "tests/app/core/test_app_core DiskFaultsTest.AnExportKilledLeavesNoFileUnderTheChosenNameThatIsNotWhole"
  "tests/app/core/test_app_core DiskFaultsTest.ABackupOrRestoreKilledLeavesTheDatabaseBeforeOrAfterAndNoBackupThatIsNotWhole"
)

LOGS=$(mktemp -d "${TMPDIR:-/tmp}/quv-fault-loops-XXXXXX")
status=0
n=0
# Runs the tests $2 of program $1 one by one with QUV_DISK_FAULTS_SABOTAGE=$3
# and prints a line per test: whether it passed as it should ($4), and the
# loop's own counts.
run() {
  local program=$1 tests=$2 sabotage=$3 want=$4
  local test log result
  for test in $tests; do
    n=$((n + 1))
    log="$LOGS/$n.log"
    if QUV_DISK_FAULTS_SABOTAGE="$sabotage" QT_QPA_PLATFORM=offscreen \
        "$program" --gtest_filter="$test" >"$log" 2>&1; then
      result=passed
    else
      result=failed
    fi
    local mark=ok
    if [ "$result" != "$want" ]; then
      mark=WRONG
      status=1
    fi
    printf '  %-7s %-7s %-6s %s\n' "${sabotage:-as-is}" "$result" "$mark" "$test"
    grep -E '^\[ (disk|kills) ' "$log" | sed 's/^/           /' || true
  done
}

for loop in "${LOOPS[@]}"; do
  program="$BUILD/${loop%% *}"
  filter="${loop#* }"
  if [ ! -x "$program" ]; then
    echo "== $program is not built"
    status=1
    continue
  fi
  echo "== $(basename "$program") $filter"
  tests=$("$program" --gtest_list_tests --gtest_filter="$filter" | awk '
    /^[^ ]/ { suite = $1; next }
    /^  / { print suite $1 }')
  if [ -z "$tests" ]; then
    echo "  no test matches"
    status=1
    continue
  fi
  run "$program" "$tests" "" passed
  run "$program" "$tests" off failed
  run "$program" "$tests" never failed
  run "$program" "$tests" ignored failed
done
echo "logs in $LOGS"
if [ "$status" -ne 0 ]; then
  echo "some loop failed its check: WRONG or no test above"
fi
exit "$status"
