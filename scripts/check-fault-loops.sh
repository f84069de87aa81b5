#!/usr/bin/env bash
# The failing-disk and kill loops, a line each: test program, then the gtest
# filter of one loop's test. Each must FAIL when run with
# QUV_DISK_FAULTS_SABOTAGE=off (the seam left out) and =never (the seam
# asked but failing or killing nothing): a loop that passes then would pass
# as well if its routine stopped meeting the disk's error.
FAULT_LOOPS=(
  # The program's one-commit routines: the record sheet's save, the wizards'
  # new member, the staff CSV import, a company document's save, and the
  # sample business's deletion.
  "tests/app/core/test_app_core RoutineDiskFaultsTest.RecordSheetSave"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.WizardNewMember"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.StaffImport"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.CompanyDocumentSave"
  "tests/app/core/test_app_core RoutineDiskFaultsTest.DeletingTheSampleBusinessOnAFailingDiskTellsTheDisksError"
  # The staff reminders: an appointment forgotten, a birthday recorded, a
  # compliance reminder made and recorded.
  "tests/app/core/test_app_core StaffRemindersMadeTest.AFailingDiskNeverStopsTheStaffWorkNorLeavesATransactionOpen"
  "tests/app/core/test_app_core StaffRemindersMadeTest.AComplianceReminderOnAFailingDiskIsMadeAndRecordedOrNeither"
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
