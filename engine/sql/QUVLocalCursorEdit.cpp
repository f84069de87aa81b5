// The local cursor: table and record locks, editing, posting, deleting and
// the constraint check.
#include <exception>
#include <utility>

#include "Clock.h"
#include "QUVAssert.h"
#include "QUVDatabaseData.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskTableData.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVSQLErrors.h"
#include "QUVTableData.h"
#include "QUVTableLockManager.h"
#include "QUVTempEngine.h"

namespace {

// Runs `work`, then `release`, also when `work` raises: its error is the one reported.
template <class Work, class Release>
void ThenRelease(Work work, Release release) {
    // Built before the work starts, so that its destructor runs the release on a normal return and
    // during unwinding alike.
    const TQUVOnExit guard(std::move(release));
    work();
}

} // namespace

// ---- locks ----------------------------------------------------------------------

void TQUVLocalCursor::LockTableData() { Bound(QUVErrLockTableDataUnbound.Code).Lock(); }

void TQUVLocalCursor::UnlockTableData() { Bound(QUVErrUnlockTableDataUnbound.Code).Unlock(); }

bool TQUVLocalCursor::LockTable(std::int32_t lockType, const TQUVLockWait& wait) {
    // Called only for its check: a closed cursor raises here, before the missing disk table data
    // below could pass for a granted lock.
    Bound(QUVErrLockTableUnbound.Code);
    TQUVDiskTableData* disk = DiskTableData();
    return !disk || disk->LockTable(SessionId(), static_cast<std::uint8_t>(lockType), wait);
}

bool TQUVLocalCursor::UnlockTable(std::int32_t lockType, bool tolerateMissing) {
    Bound(QUVErrUnlockTableUnbound.Code);
    TQUVDiskTableData* disk = DiskTableData();
    // A table that is not on disk has no table locks, so giving one back succeeds just as taking
    // one did.
    return !disk || disk->UnlockTable(SessionId(), static_cast<std::uint8_t>(lockType), tolerateMissing);
}

bool TQUVLocalCursor::KeepOpenLockOnly() {
    TQUVDiskTableData* disk = DiskTableData();
    return !disk || disk->KeepOpenLockOnly(*this);
}

// Holding a table lock of another type still counts as awaiting; only a held read lock makes this
// false.
bool TQUVLocalCursor::AwaitsReadLock() const {
    return DiskTableData() && !(TableLockHeld && TableLockType == QUVLockRead);
}

// Serves the write locks of posting, deleting and continuing counters. The caller already holds
// the engine lock through TTableDataLock, perhaps several levels deep, and gets it back at the
// same depth whether the lock was granted or not.
bool TQUVLocalCursor::LockTableWaiting(std::uint8_t lockType, const TQUVLockWait& wait) {
    rtl::TCriticalSection& section = tableData_->DatabaseData->EngineLock;
    // Other cursors of the process go on while this one sleeps.
    const auto sleepOutside = [&section](std::int32_t ms) {
        // One Leave would not free a lock entered more than once, so all levels are left and their
        // number kept: at depth 2, both are given up for the sleep and both are taken again after
        // it.
        const std::int32_t depth = section.LeaveAll();
        try {
            rtl::Sleep(ms);
        } catch (...) {
            // The callers' guards leave the lock as they unwind, so it must be held again before
            // the error travels on.
            section.EnterAgain(depth);
            throw;
        }
        section.EnterAgain(depth);
    };
    // Each attempt asks LockTable for one try only. With the full wait passed on, the sleeping
    // would happen inside LockTable, where the engine lock is still held.
    return QUVRetry(
        wait.Tries, [&wait] { return wait.DelayMs; }, sleepOutside,
        [&] { return LockTable(lockType, QUVLockOneTry); });
}

// Takes the table lock first and the record lock second, noting each in editLocks_ as soon as it
// is granted. A refusal leaves its result code in LastResult and none of the edit's notes behind.
bool TQUVLocalCursor::LockEditRecord() {
    TQUVDiskTableData& disk = *DiskTableData();
    const std::uint8_t type = InTransaction() ? QUVLockTransaction : QUVLockEdit;
    if (!LockTable(type, QUVEditLockWait)) {
        LastResult = QUVCursorResultTableLocked;
        return false;
    }
    // Noted before the record lock is tried, since ReleaseEditLocks gives back only what is noted
    // here.
    editLocks_.TableLocked = true;
    editLocks_.TableLockType = type;
    if (!disk.LockRecord(SessionId(), RecordId, QUVRecordLockWait)) {
        ReleaseEditLocks();
        LastResult = QUVCursorResultRecordLocked;
        return false;
    }
    editLocks_.RecordLocked = true;
    editLocks_.Record = RecordId;
    return true;
}

void TQUVLocalCursor::ReleaseEditLocks() {
    // The notes are cleared before anything is unlocked, so a second call, or one after an unlock
    // that raised, does not release the same lock twice.
    const TEditLocks held = std::exchange(editLocks_, TEditLocks());
    TQUVDiskTableData* disk = DiskTableData();
    if (!disk) return;
    // Unlocks the record noted when the lock was taken; RecordId may name another one by now.
    if (held.RecordLocked) disk->UnlockRecord(SessionId(), held.Record);
    // A transaction's lock stays until the transaction ends.
    if (held.TableLocked && held.TableLockType == QUVLockEdit) disk->UnlockTable(SessionId(), QUVLockEdit, false);
}

// ---- reading the stored record --------------------------------------------------

bool TQUVLocalCursor::ReadStoredRecord(const std::uint8_t* against, bool& equal) {
    // Stays false when the record is missing, so callers must look at the return value before they
    // look at this one.
    equal = false;
    std::uint8_t* scratch = AllocRecordBuffer();
    // GetRecord reads into CurrentRecord, so the scratch buffer stands in for it and the user's
    // edited values are not overwritten. A caller may pass CurrentRecord as `against`: that
    // pointer was taken before the exchange and still means the user's buffer.
    std::uint8_t* own = std::exchange(CurrentRecord, scratch);
    void* position = SavePosition();
    // Undoes the detour on both ways out. CurrentRecord points to the user's buffer again before
    // the scratch buffer is freed, so it is not left pointing at freed memory.
    const auto putBack = [&] {
        RestorePosition(position);
        FreePosition(position);
        CurrentRecord = own;
        FreeRecordBuffer(scratch);
    };
    bool found = false;
    try {
        Bof = false;
        Eof = false;
        found = tableData_->GetRecord(*this, QUVNavigateCurrent) == QUVRecordFound;
        // Compared through the field manager: BLOB values a buffer holds
        // beside its record are no change.
        if (found) equal = tableData_->FieldManager->CompareRecordBuffers(scratch, against);
    } catch (...) {
        putBack();
        throw;
    }
    putBack();
    return found;
}

// ---- editing --------------------------------------------------------------------

void TQUVLocalCursor::BeginEdit() {
    TTableDataLock lock(*this);
    LastResult = QUVCursorResultDone;
    LastError.clear();
    if (IsTemporaryTableData()) {
        LastResult = QUVCursorResultTemporaryEdit;
        return;
    }
    // Without other users on a disk table there is nothing to lock or compare, and the edit starts
    // with LastResult 0.
    if (!MultiUserDisk()) return;
    // Whatever an edit left unfinished goes before this one locks.
    ReleaseEditLocks();
    if (!LockEditRecord()) return;
    bool equal = false;
    // Tells a finished read from one that raised. After a raise LastResult is still Done, and
    // without this flag the locks would be kept for an edit that never began.
    bool read = false;
    ThenRelease(
        [&] {
            if (!ReadStoredRecord(CurrentRecord, equal))
                LastResult = QUVCursorResultDeleted;
            else if (!equal)
                LastResult = QUVCursorResultChanged;
            read = true;
        },
        // The locks stay for Post or Cancel only when the record is as it was read.
        [&] {
            if (!read || LastResult != QUVCursorResultDone) ReleaseEditLocks();
        });
}

void TQUVLocalCursor::Cancel(bool wasInsert) {
    TTableDataLock lock(*this);
    LastResult = QUVCursorResultDone;
    LastError.clear();
    // Each of the three steps runs in its own try, so a failing one does not keep the next from
    // running. The first error is held and raised at the end; later ones are dropped.
    std::exception_ptr failure;
    try {
        FreeBlobStreams(true);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        // A disk table gives up the buffer's BLOB values after an insert and an edit alike; other
        // tables do so only for an insert.
        if (CurrentRecord) {
            if (TQUVDiskTableData* disk = DiskTableData())
                disk->ForceReleaseRecordBlobs(CurrentRecord);
            else if (wasInsert)
                tableData_->ReleaseRecordBlobs(CurrentRecord);
        }
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // Only the locks still held: a post that failed has released them.
    try {
        ReleaseEditLocks();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

// Does the storing for PostRecord, which holds any locks needed. Failures come back in LastResult,
// but an error raised after the checks passes through to the caller.
void TQUVLocalCursor::StoreRecord(bool insert) {
    TQUVTableData& table = *tableData_;
    // Covers only numbering and checking, so that an error of the storage itself is not reported
    // as a failed check.
    try {
        if (insert) {
            // Counters other processes moved come first.
            if (TQUVDiskTableData* disk = DiskTableData()) disk->LoadMostUpdatedInfo(SessionId());
            // Numbers are given before the constraints are checked, so the check sees the row as
            // it will be stored.
            table.FieldManager->AssignAutoincValues(Session, CurrentRecord);
        }
        if (!IsTemporaryTableData() && table.ConstraintManager)
            table.ConstraintManager->CheckRecord(SessionId(), CurrentRecord, true, RecordId, insert, OldRecord);
    } catch (const std::exception& e) {
        LastResult = QUVCursorResultCheckFailed;
        LastError = e.what();
        return;
    }
    // Closing the writing streams attaches their values to CurrentRecord, which must happen before
    // it is stored. It waits for the checks to pass: after a failed one the edit goes on with its
    // streams open.
    FreeBlobStreams(true);
    if (insert) {
        if (!table.InsertRecord(*this)) {
            LastResult = QUVCursorResultInsertRefused;
            return;
        }
        WriteBookmark(3);
        return;
    }
    bool equal = false;
    // Compared with OldRecord because CurrentRecord already holds the new values. If OldRecord has
    // a quantity of 5 and another user has stored 6 since, the result is -4 and nothing is
    // written.
    if (!ReadStoredRecord(OldRecord, equal))
        LastResult = QUVCursorResultDeleted;
    else if (!equal)
        LastResult = QUVCursorResultChanged;
    else if (!table.UpdateRecord(*this))
        LastResult = QUVCursorResultUpdateRefused;
}

void TQUVLocalCursor::PostRecord(bool insert) {
    TTableDataLock lock(*this);
    LastResult = QUVCursorResultDone;
    LastError.clear();
    // A new row of a temporary table with no index, no AUTOINC field (no
    // check applies to temporary tables) and no BLOB stream to close is only
    // stored: a statement's result table, row after row.
    if (insert && temporaryTableData_ && BlobStreams.empty()) {
        // The cast needs no check: the flag was set from the table's kind when the cursor was
        // bound.
        auto& temporary = static_cast<TQUVTemporaryTableData&>(*tableData_);
        if (temporary.StoresPlainRecords()) {
            if (!temporary.InsertPlainRecord(*this)) {
                LastResult = QUVCursorResultInsertRefused;
                return;
            }
            WriteBookmark(3);
            return;
        }
    }
    if (!insert) {
        // Raised before any lock is taken, so there is nothing to give back.
        if (!OldRecord) QUVRaiseSQLError(QUVErrUpdateWithoutOldRecord);
        // Sets RecordId to the row in CurrentRecord, wherever the cursor stands. The record lock,
        // the comparison with editLocks_ and the re-read below all go by it.
        TakeBookmark();
    }
    if (!MultiUserDisk()) {
        StoreRecord(insert);
        return;
    }
    TQUVDiskTableData& disk = *DiskTableData();
    const bool inTransaction = InTransaction();
    const std::uint8_t writeType = inTransaction ? QUVLockTransaction : QUVLockWrite;
    // Up to 2250 tries 40 ms apart, about 90 seconds, with the engine lock left during each sleep.
    if (!LockTableWaiting(writeType, QUVPostLockWait)) {
        LastResult = QUVCursorResultTableLocked;
        return;
    }
    // An update outside an edit takes its record lock now; one whose edit
    // holds it does not ask for it again.
    bool ownRecordLock = false;
    if (!insert && !(editLocks_.RecordLocked && editLocks_.Record == RecordId)) {
        bool locked = false;
        // If the record lock is refused or raises, the write lock just taken goes back, except in
        // a transaction, whose table lock stays until its end.
        ThenRelease([&] { locked = disk.LockRecord(SessionId(), RecordId, QUVRecordLockWait); },
                    [&] {
                        if (!locked && !inTransaction) disk.UnlockTable(SessionId(), QUVLockWrite, false);
                    });
        if (!locked) {
            LastResult = QUVCursorResultRecordLocked;
            return;
        }
        ownRecordLock = true;
    }
    ThenRelease([&] { StoreRecord(insert); },
                [&] {
                    if (ownRecordLock) disk.UnlockRecord(SessionId(), RecordId);
                    // A failed check keeps the edit's locks so that the values can be corrected
                    // and posted again. Every other outcome of an update, conflicts and raised
                    // errors included, ends them.
                    if (!insert && LastResult != QUVCursorResultCheckFailed) ReleaseEditLocks();
                    if (!inTransaction) disk.UnlockTable(SessionId(), QUVLockWrite, false);
                });
}

std::vector<std::int64_t> TQUVLocalCursor::ReadAutoincCounters() {
    return Bound(QUVErrCursorNotOpen.Code).ReadAutoincCounters(*this);
}

void TQUVLocalCursor::ContinueAutoincCounters(const std::vector<std::optional<std::int64_t>>& values) {
    TTableDataLock lock(*this);
    LastResult = QUVCursorResultDone;
    LastError.clear();
    if (!MultiUserDisk()) {
        tableData_->ContinueAutoincCounters(*this, values);
        return;
    }
    const bool inTransaction = InTransaction();
    if (!LockTableWaiting(inTransaction ? QUVLockTransaction : QUVLockWrite, QUVPostLockWait)) {
        LastResult = QUVCursorResultTableLocked;
        return;
    }
    ThenRelease([&] { tableData_->ContinueAutoincCounters(*this, values); },
                [&] {
                    // The transaction's own lock is left in place; only a write lock taken for
                    // this call is returned.
                    if (!inTransaction) DiskTableData()->UnlockTable(SessionId(), QUVLockWrite, false);
                });
}

bool TQUVLocalCursor::AutoincCountersLost() const { return tableData_ && tableData_->AutoincCountersLost(); }

// Stricter than the short path in PostRecord, which only needs no BLOB stream to be open: here the
// table may not have a BLOB field at all.
bool TQUVLocalCursor::StoresPlainRecords() {
    TTableDataLock lock(*this);
    if (!temporaryTableData_) return false;
    const auto& temporary = static_cast<const TQUVTemporaryTableData&>(*tableData_);
    return temporary.StoresPlainRecords() && !temporary.FieldManager->HasBlobFields();
}

std::int32_t TQUVLocalCursor::PostPlainRecords(std::uint8_t* records, std::int32_t count, std::size_t stride) {
    TTableDataLock lock(*this);
    LastResult = QUVCursorResultDone;
    LastError.clear();
    QUV_ASSERT(temporaryTableData_ && BlobStreams.empty(), "plain rows go to a temporary table without BLOB fields");
    const std::int32_t stored =
        static_cast<TQUVTemporaryTableData&>(*tableData_).InsertPlainRecords(*this, records, count, stride);
    // A partial result is kept, not undone: with 10 rows given and 7 stored, LastResult is -1, the
    // 7 rows stay and 7 is returned.
    if (stored < count) LastResult = QUVCursorResultInsertRefused;
    if (stored > 0) WriteBookmark(3);
    return stored;
}

// ---- deleting -------------------------------------------------------------------

void TQUVLocalCursor::DeleteStoredRecord() {
    bool equal = false;
    // CurrentRecord holds the row as it was read, so it serves as the reference here, where an
    // update needs OldRecord.
    if (!ReadStoredRecord(CurrentRecord, equal))
        LastResult = QUVCursorResultDeletedOnDelete;
    else if (!equal)
        LastResult = QUVCursorResultChangedOnDelete;
    else if (!tableData_->DeleteRecord(*this))
        LastResult = QUVCursorResultDeleteRefused;
}

void TQUVLocalCursor::DeleteRecord() {
    TTableDataLock lock(*this);
    LastResult = QUVCursorResultDone;
    LastError.clear();
    if (IsTemporaryTableData()) {
        LastResult = QUVCursorResultTemporaryDelete;
        return;
    }
    // Makes the bookmarked row the one to lock, compare and delete, not the row the cursor was
    // last positioned on.
    TakeBookmark();
    if (!MultiUserDisk()) {
        DeleteStoredRecord();
        return;
    }
    TQUVDiskTableData& disk = *DiskTableData();
    const bool inTransaction = InTransaction();
    const std::uint8_t writeType = inTransaction ? QUVLockTransaction : QUVLockWrite;
    if (!LockTableWaiting(writeType, QUVDeleteLockWait)) {
        LastResult = QUVCursorResultTableLocked;
        return;
    }
    // Copied so that the unlock below names the record that was locked, even if RecordId changes
    // during the delete.
    const TQUVRecordId record = RecordId;
    const bool editHolds = editLocks_.RecordLocked && editLocks_.Record == record;
    if (!editHolds && !disk.LockRecord(SessionId(), record, QUVRecordLockWait)) {
        LastResult = QUVCursorResultRecordLocked;
        disk.UnlockTable(SessionId(), writeType, false);
        return;
    }
    ThenRelease([&] { DeleteStoredRecord(); },
                [&] {
                    // A record lock taken by BeginEdit is given back together with that edit's
                    // table lock; one taken here is released alone. Either way the record goes
                    // before the write lock.
                    if (editHolds)
                        ReleaseEditLocks();
                    else
                        disk.UnlockRecord(SessionId(), record);
                    if (!inTransaction) disk.UnlockTable(SessionId(), QUVLockWrite, false);
                });
}

bool TQUVLocalCursor::CheckConstraints(bool insert) {
    TQUVTableData& table = Bound(QUVErrCursorNotOpen.Code);
    if (!table.ConstraintManager) return true;
    // Passes false where StoreRecord passes true: a violated constraint is answered by the return
    // value here, while a post needs the error's message for LastError.
    return table.ConstraintManager->CheckRecord(SessionId(), CurrentRecord, false, RecordId, insert, OldRecord);
}
