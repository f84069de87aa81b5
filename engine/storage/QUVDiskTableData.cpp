#include "QUVDiskTableData.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

#include "CaseMapping.h"
#include "QUVDiskBlobManager.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskRecordManager.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVInternalFiles.h"
#include "QUVLocalBLOBStream.h"
#include "QUVMemory.h"
#include "QUVStreams.h"
#include "QUVSystemFiles.h"
#include "QUVTableLockManager.h"
#include "QUVTempEngine.h"
#include "QUVTypesRoutines.h"
#include "QUVStorageErrors.h"

namespace {

constexpr const char* TableLockedMessage = "Table is locked";
// The metadata is stored compressed with ZLIB at level 1.
constexpr std::uint8_t MetadataAlgorithm = 1;
constexpr std::uint8_t MetadataLevel = 1;
// Waits of the table locks taken here.
constexpr TQUVLockWait OpenLockWait{.Tries = 50, .DelayMs = 100};
constexpr TQUVLockWait ReadLockWait{.Tries = 2250, .DelayMs = 40};

// The table-list lock for one scope, unless the caller holds it already.
class TTablesLock {
public:
    TTablesLock(TQUVDiskDatabaseData& database, bool take) : database_(database), held_(take) {
        if (take) database_.LockTables();
    }
    ~TTablesLock() {
        if (!held_) return;
        try {
            database_.UnlockTables();
        } catch (const rtl::Exception&) {
            // Reported by Release when the scope ends normally.
        }
    }
    TTablesLock(const TTablesLock&) = delete;
    TTablesLock& operator=(const TTablesLock&) = delete;
    // One try, no wait: whether the lock is held now.
    bool TryTake() {
        held_ = held_ || database_.TryLockTables();
        return held_;
    }
    // Releases now, so that a failed release is reported (20211).
    void Release() {
        if (!std::exchange(held_, false)) return;
        database_.UnlockTables();
    }

private:
    TQUVDiskDatabaseData& database_;
    bool held_;
};

// A change of the table's structure (a drop, a rename): the table list
// locked, the table opened exclusively by the cursor and marked as changing;
// all of it put back when the change ends, whichever way it ends.
class TStructureChange {
public:
    TStructureChange(TQUVDiskDatabaseData& database, bool& inStructureChange, TQUVCursor& cursor)
        : tablesLock_(database, true), changing_(inStructureChange, true), exclusive_(cursor.Exclusive, true) {}
    // Releases the table list now, so that a failed release is reported (20211).
    void Release() { tablesLock_.Release(); }

private:
    TTablesLock tablesLock_;
    TQUVRestoreOnExit<bool> changing_;
    TQUVRestoreOnExit<bool> exclusive_;
};

TQUVLockRecordId LockRecordIdOf(const TQUVRecordId& recordId) {
    return {recordId.PageNo, static_cast<std::int16_t>(recordId.SlotNo)};
}

bool InTransaction(const TQUVCursor& cursor) { return cursor.Session && cursor.Session->InTransaction; }

} // namespace

TQUVDiskTableData::TQUVDiskTableData(TQUVDiskDatabaseData& databaseData) : TQUVTableData(databaseData) {
    PageManager = databaseData.DiskPageManager();
}

TQUVDiskTableData::~TQUVDiskTableData() {
    DiskDatabase().ForgetIdleTable(*this);
    // An idle table closes as its last cursor used to close it.
    try {
        if (IsOpen()) CloseTable();
    } catch (const std::exception&) {
        // What remains is freed below.
    }
    // The managers use each other and the temporary pages: the users go first.
    BlobManager.reset();
    IndexManager.reset();
    TemporaryPageManager.reset();
}

TQUVDiskDatabaseData& TQUVDiskTableData::DiskDatabase() const { return static_cast<TQUVDiskDatabaseData&>(*DatabaseData); }

TQUVDiskPageManager& TQUVDiskTableData::DiskPages() const {
    TQUVDiskPageManager* pages = DiskDatabase().DiskPageManager();
    if (!pages) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    return *pages;
}

TQUVDiskRecordManager& TQUVDiskTableData::DiskRecords() const {
    if (!RecordManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    return static_cast<TQUVDiskRecordManager&>(*RecordManager);
}

bool TQUVDiskTableData::MultiUserMode() const { return DatabaseData->MultiUser; }

// ---- internal files --------------------------------------------------------

void TQUVDiskTableData::CreateFiles() {
    TableLocksFile = std::make_unique<TQUVTableLocksFile>(&DiskPages());
    TableLocksFile->CreateFile(DiskDatabase().MaxSessionCount);
    MetadataFile = std::make_unique<TQUVInternalDBTransactedAccessFile>(PageManager, QUVPageTypeTableMetaData);
    MetadataFile->CreateFile(QUVDirectSessionId);
    MostUpdatedFile = std::make_unique<TQUVInternalDBTransactedAccessFile>(PageManager, QUVPageTypeTableMostUpdated);
    MostUpdatedFile->CreateFile(QUVDirectSessionId);
}

void TQUVDiskTableData::OpenFiles(std::int32_t metadataPage, std::int32_t mostUpdatedPage, std::int32_t locksPage) {
    MetadataFile = std::make_unique<TQUVInternalDBTransactedAccessFile>(PageManager, QUVPageTypeTableMetaData);
    MetadataFile->Open(metadataPage);
    MostUpdatedFile = std::make_unique<TQUVInternalDBTransactedAccessFile>(PageManager, QUVPageTypeTableMostUpdated);
    MostUpdatedFile->Open(mostUpdatedPage);
    TableLocksFile = std::make_unique<TQUVTableLocksFile>(&DiskPages());
    TableLocksFile->Open(locksPage);
}

void TQUVDiskTableData::FreeFiles() {
    TableLocksFile.reset();
    MetadataFile.reset();
    MostUpdatedFile.reset();
}

void TQUVDiskTableData::DropFiles() {
    if (TableLocksFile) TableLocksFile->DropFile();
    if (MetadataFile) MetadataFile->DeleteFile(QUVDirectSessionId, -1);
    if (MostUpdatedFile) MostUpdatedFile->DeleteFile(QUVDirectSessionId, -1);
}

void TQUVDiskTableData::SaveMetadata(std::int32_t sessionId) {
    if (!MetadataFile) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    // Stored metadata of a change that may yet be rolled back or fail on the
    // way (the definitions held may then differ from the file's): the next
    // open after an idle spell builds the table afresh.
    builtFrom_.Stored.clear();
    builtFrom_.CheckedAtCounter = -1;
    TQUVMemoryStream stream;
    FieldManager->SaveMetadata(stream);
    CheckedIndexManager(QUVTableWithoutManagerCode).SaveMetadata(stream);
    ConstraintManager->SaveMetadata(stream);
    DiskRecords().SaveMetadata(stream);
    BlobManager->SaveMetadata(stream);
    MetadataFile->WriteFile(sessionId, stream.Buffer(), MetadataLevel, MetadataAlgorithm,
                            static_cast<std::int32_t>(stream.Size()));
}

void TQUVDiskTableData::LoadMetadata(std::int32_t sessionId) {
    if (!MetadataFile) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    std::vector<std::uint8_t> stored;
    std::uint8_t algorithm = 0;
    std::int32_t size = 0;
    ReadStoredMetadata(sessionId, stored, algorithm, size);
    if (size <= 0)
        throw EQUVException(QUVDiskTableDamagedCode, QUVDiskTableDamagedMessage, {std::string("no table metadata")});
    // Stored bytes expanded before by any open of the table need not be expanded again.
    TQUVTableMetadataCache& cache = DiskDatabase().MetadataCache;
    const std::vector<std::uint8_t>* contents = cache.Find(TableId, algorithm, size, stored);
    if (!contents) {
        std::vector<std::uint8_t> expanded(static_cast<std::size_t>(size));
        TQUVInternalDBTransactedAccessFile::Expand(algorithm, stored.data(), static_cast<std::int32_t>(stored.size()),
                                                   size, expanded.data(), size);
        contents = &cache.Store(TableId, algorithm, size, stored, std::move(expanded));
    }
    builtFrom_.Algorithm = algorithm;
    builtFrom_.OriginalSize = size;
    builtFrom_.Stored = std::move(stored);
    TQUVMemoryHolder bytes(size);
    std::memcpy(bytes.get(), contents->data(), static_cast<std::size_t>(size));
    TQUVMemoryStream stream(bytes.release(), size);
    FieldManager->LoadMetadata(stream);
    CheckedIndexManager(QUVTableWithoutManagerCode).LoadMetadata(stream);
    ConstraintManager->LoadMetadata(stream);
    DiskRecords().LoadMetadata(stream);
    BlobManager->LoadMetadata(stream);
}

void TQUVDiskTableData::SaveMostUpdatedInfo(std::int32_t sessionId) {
    if (!MostUpdatedFile) throw EQUVException(QUVErrDiskTableDataSaveMostUpdatedInfoNoMostUpdatedFile, "Pointer is nil");
    const std::int32_t capacity = (8 * FieldManager->FieldDefs.GetCount() + 8) * 4;
    if (FieldManager->AutoincValuesSize() + 8 > capacity) throw EQUVException(QUVErrDiskTableDataSaveMostUpdatedInfoInvalidTable, "Invalid table header data");
    savedBytes_.assign(static_cast<std::size_t>(capacity), 0);
    std::int32_t offset = 0;
    FieldManager->SaveAutoincValues(savedBytes_.data(), offset);
    DiskRecords().SaveMostUpdated(savedBytes_.data(), offset);
    loadedFor_.Session = -1;
    firstPageCheckedAt_ = -1;
    ForgetReadMark();
    MostUpdatedFile->WriteFile(sessionId, savedBytes_.data(), 0, 0, offset);
    SeenChangeCounter = RecordManager->ChangeCounter;
}

void TQUVDiskTableData::LoadMostUpdatedInfo(std::int32_t sessionId, std::int64_t counterUnderLock) {
    if (!MostUpdatedFile) throw EQUVException(QUVErrDiskTableDataSaveMostUpdatedInfoNoMostUpdatedFile, "Pointer is nil");
    TQUVDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache;
    // A stamp counts only while the session holds a read or write lock on the
    // table: a value loaded without one (at open) may be stale by the next read.
    const TQUVDTPCTableInfo& info = cache.SessionInfo(sessionId).TableInfo(this);
    const bool locked = info.Type1LockCount + info.Type4LockCount > 0;
    // Every commit moves the file's change counter on: read under the lock at
    // the value it had when the first page was last checked against the file
    // under a lock, it shows that no commit has rewritten the page since.
    const bool unchanged = locked && counterUnderLock >= 0 && counterUnderLock == firstPageCheckedAt_;
    const bool revalidate = !(locked && info.HasStamp) && !unchanged;
    const std::int32_t capacity = (8 * FieldManager->FieldDefs.GetCount() + 8) * 4;
    std::int32_t originalSize = 0;
    TQUVInternalDBTransactedAccessFile::TFirstPage first;
    // The last load was this session's, under a lock at this same counter:
    // no commit since, and no write or discard of this process since (each
    // forgets the load), so the bytes held are what a read would give now.
    // Single-user, only this process changes the file, and every change of
    // the data goes through this object or a discard: the same holds with
    // no counter and no lock.
    const bool bytesHeld = loadedFor_.Session == sessionId && loadedFor_.Discards == PageManager->DiscardCount() &&
                           loadedBytes_.Capacity == capacity && (unchanged || !MultiUserMode());
    loadedFor_.Session = -1;
    firstPageCheckedAt_ = -1;
    heldMatch_.Valid = false;
    ForgetReadMark();
    const auto readContents = [&] {
        if (bytesHeld) {
            originalSize = loadedBytes_.Size;
            first.Stamp = loadedBytes_.FirstPageStamp;
            return true;
        }
        return MostUpdatedFile->ReadContents(sessionId, revalidate, capacity, mostUpdatedBytes_, originalSize, &first);
    };
    // Unless the session holds a lock on the table that bars other writers
    // (a read or write lock, or a transaction's), another process may be
    // committing the table and writing these pages meanwhile, and a read of
    // them may find a page half written; every commit writes under the
    // database lock, so they are then read under it.
    const bool read = locked || !MultiUserMode() || WritersBarred(sessionId, QUVLockWrite)
                          ? readContents()
                          : DiskPages().UnderDatabaseLock(QUVErrDiskPageManagerGetPageCountDatabaseLocked, readContents);
    if (!read || originalSize < 8)
        throw EQUVException(QUVDiskTableDamagedCode, QUVDiskTableDamagedMessage,
                            {rtl::Format("most-updated data of %d bytes", {originalSize})});
    if (locked && counterUnderLock >= 0 && (revalidate || unchanged)) firstPageCheckedAt_ = counterUnderLock;
    // A counter this process's own changes did not leave here (another
    // process's commit, a change rolled back), or data read from the file
    // again (another process may have emptied and refilled the table back to
    // the same counter: each write moves the page's stamp on, and a cached
    // page is read again when its stamp in the file moved), may stand for
    // other records at a counter value seen before.
    const bool held = HoldsMostUpdated(mostUpdatedBytes_);
    if (!held) {
        std::int32_t offset = 0;
        FieldManager->LoadAutoincValues(mostUpdatedBytes_.data(), originalSize, offset);
        DiskRecords().LoadMostUpdated(mostUpdatedBytes_.data(), originalSize, offset);
    }
    if (!held || first.JustRead) RecordManager->RenewCounterStamp();
    SeenChangeCounter = RecordManager->ChangeCounter;
    loadedFor_ = {sessionId, PageManager->DiscardCount()};
    loadedBytes_ = {capacity, originalSize, first.Stamp};
    if (!locked || info.HasStamp) return;
    // Every committed change of the table rewrites its most-updated data, and
    // each write of a page moves the page's change stamp on. The first page
    // was just checked against the file: when it and its stamp are those the
    // table stamp was taken at, and so is the counter, no one changed the
    // table since, and pages tagged with the stamp still hold what the file
    // holds.
    const std::int32_t firstPage = MostUpdatedFile->FirstPage;
    if (pagesStamp_ < 0 || pagesStampCounter_ != RecordManager->ChangeCounter || pagesStampPage_ != firstPage ||
        pagesStampPageStamp_ != first.Stamp) {
        pagesStamp_ = cache.NewStamp();
        pagesStampCounter_ = RecordManager->ChangeCounter;
        pagesStampPage_ = firstPage;
        pagesStampPageStamp_ = first.Stamp;
    }
    cache.SetStamp(sessionId, this, pagesStamp_);
}

// Inline: asked before every multi-user record read, and only in this file.
inline bool TQUVDiskTableData::MostUpdatedHeldFor(std::int32_t sessionId, const TQUVDTPCTableInfo& info) {
    if (!(info.HasStamp && info.Type1LockCount + info.Type4LockCount > 0 && loadedFor_.Session == sessionId &&
          loadedFor_.Discards == PageManager->DiscardCount()))
        return false;
    // Asked before every multi-user record read: counters that stayed since
    // the bytes last matched them still match, without comparing them again.
    const THeldMatch now{true, RecordManager->ChangeCounter, RecordManager->RecordCount, FieldManager->AutoincVersion()};
    if (heldMatch_ == now) return true;
    if (!HoldsMostUpdated(mostUpdatedBytes_)) return false;
    heldMatch_ = now;
    return true;
}

bool TQUVDiskTableData::HoldsMostUpdated(const std::vector<std::uint8_t>& bytes) {
    const std::int64_t recordCount = RecordManager->RecordCount;
    // A count beyond 32 bits would not load back as it is held.
    if (recordCount != static_cast<std::int32_t>(recordCount)) return false;
    const std::int32_t size = FieldManager->AutoincValuesSize() + 8;
    if (std::cmp_greater(size, bytes.size())) return false;
    // Compared in place, value by value: the same as writing them out and comparing the bytes.
    std::int32_t offset = 0;
    return FieldManager->SameAutoincValues(bytes.data(), offset) && DiskRecords().SameMostUpdated(bytes.data(), offset);
}

std::int32_t TQUVDiskTableData::GetStoredRecordSize() const {
    if (!FieldManager || FieldManager->FieldDefs.GetCount() == 0)
        throw EQUVException(QUVErrDiskTableDataGetStoredRecordSizeCreatingTable, "Error creating table - no fields were specified");
    return FieldManager->FieldDefs.GetDiskRecordSize();
}

void TQUVDiskTableData::CreateBlobManager() {
    BlobManager = std::make_unique<TQUVDiskBlobManager>(PageManager, RecordManager.get(), FieldManager.get());
}

void TQUVDiskTableData::CheckRecordCount(std::int32_t sessionId) { DiskRecords().CheckRecordCount(sessionId); }

void TQUVDiskTableData::RepairRecordPageIndex(std::int32_t sessionId) {
    if (GetStoredRecordSize() >= PageManager->PageDataSize)
        throw EQUVException(QUVErrDiskTableDataRepairRecordPageIndexCannotRepair, "Cannot repair table pages index for larg records table. Table name: \"%s\"",
                            {TableName});
    DiskRecords().RebuildRecordPageIndex(sessionId);
    SaveMetadata(sessionId);
    SaveMostUpdatedInfo(sessionId);
    TQUVTableData::CommitSessionPages(sessionId, false);
}

void TQUVDiskTableData::LoadMostUpdatedInfoChecked(std::int32_t sessionId) {
    autoincLost_ = false;
    const std::uint64_t countersBefore = FieldManager ? FieldManager->AutoincVersion() : 0;
    bool loaded = false, damaged = false;
    try {
        LoadMostUpdatedInfo(sessionId);
        loaded = true;
        CheckRecordCount(sessionId);
    } catch (const EQUVException& e) {
        // Only damaged data is repaired: a refused lock or a failed read or
        // write passes on as it is.
        if (e.Kind() != TQUVErrorKind::Damaged) throw;
        damaged = true;
    }
    // A load that failed before it reached the counters left those the
    // table opened with; counters stored other than one a field (none at
    // all where an earlier repair lost them) are no table's either.
    autoincLost_ = FieldManager && FieldManager->HasAutoincFields() &&
                   ((!loaded && FieldManager->AutoincVersion() == countersBefore) ||
                    FieldManager->AutoincCounters().size() !=
                        static_cast<std::size_t>(FieldManager->FieldDefs.GetCount()));
    if (!damaged) return;
    if (autoincLost_) FieldManager->ChangeAutoincCounters().clear();
    // The repair replaces what could not be trusted; its own failure passes on.
    RepairRecordPageIndex(sessionId);
}

void TQUVDiskTableData::ForceReleaseRecordBlobs(void* record) {
    if (!BlobManager || !FieldManager || !FieldManager->HasBlobFields()) return;
    const TQUVFieldDefs& fields = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i)
        if (fields.GetItem(i).IsBlob()) BlobManager->ReleaseBlob(record, i, true);
}

// ---- locks -----------------------------------------------------------------

TQUVDatabaseTableLockManager* TQUVDiskTableData::MultiUserLocks() {
    if (!MultiUserMode()) return nullptr;
    if (!TableLocksFile || !DiskDatabase().TableLockManager)
        throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    return DiskDatabase().TableLockManager.get();
}

bool TQUVDiskTableData::WritersBarred(std::int32_t sessionId, std::uint8_t writeType) {
    TQUVDatabaseTableLockManager* locks = MultiUserLocks();
    return locks && locks->HoldsLockBarring(sessionId, writeType, TableLocksFile->GetFirstPage());
}

void TQUVDiskTableData::ReadStoredMetadata(std::int32_t sessionId, std::vector<std::uint8_t>& stored,
                                           std::uint8_t& algorithm, std::int32_t& size) {
    const auto read = [&] { MetadataFile->ReadStored(sessionId, true, stored, algorithm, size); };
    if (!MultiUserMode() || WritersBarred(sessionId, QUVLockExclusive))
        read();
    else
        DiskPages().UnderDatabaseLock(QUVErrDiskPageManagerGetPageCountDatabaseLocked, read);
}

void TQUVDiskTableData::CountTableLock(std::int32_t sessionId, std::uint8_t lockType, bool taken) {
    TQUVDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache;
    if (lockType == QUVLockRead) taken ? cache.Type1Locked(sessionId, this) : cache.Type1Unlocked(sessionId, this);
    if (lockType == QUVLockWrite) taken ? cache.Type4Locked(sessionId, this) : cache.Type4Unlocked(sessionId, this);
}

bool TQUVDiskTableData::LockTable(std::int32_t sessionId, std::uint8_t lockType, const TQUVLockWait& wait) {
    TQUVDatabaseTableLockManager* locks = MultiUserLocks();
    if (!locks) return true;
    if (!locks->LockTable(sessionId, lockType, wait, false, *TableLocksFile)) return false;
    CountTableLock(sessionId, lockType, true);
    return true;
}

bool TQUVDiskTableData::UnlockTable(std::int32_t sessionId, std::uint8_t lockType, bool tolerateMissing) {
    TQUVDatabaseTableLockManager* locks = MultiUserLocks();
    if (!locks) return true;
    if (!locks->UnlockTable(sessionId, lockType, false, tolerateMissing, *TableLocksFile)) return false;
    CountTableLock(sessionId, lockType, false);
    return true;
}

bool TQUVDiskTableData::TakeReadPosition(std::int32_t sessionId) {
    TQUVDatabaseTableLockManager* locks = MultiUserLocks();
    if (!locks || !locks->TakeReadPosition(sessionId, *TableLocksFile)) return false;
    CountTableLock(sessionId, QUVLockRead, true);
    return true;
}

bool TQUVDiskTableData::ReadPositionStands(std::int32_t sessionId) {
    TQUVDatabaseTableLockManager* locks = MultiUserLocks();
    return locks && locks->ReadPositionStands(sessionId, *TableLocksFile);
}

bool TQUVDiskTableData::KeepOpenLockOnly(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!cursor.TableLockHeld || cursor.TableLockType != QUVLockRead) return true;
    const std::int32_t sessionId = SessionIdOf(cursor);
    // The read lock covers the open lock: taken now, the open lock stays in
    // this process, and the read lock's release puts it into the file first.
    if (!LockTable(sessionId, QUVLockOpen, QUVLockOneTry)) return false;
    if (!UnlockTable(sessionId, QUVLockRead, false)) {
        UnlockTable(sessionId, QUVLockOpen, true);
        return false;
    }
    cursor.TableLockType = QUVLockOpen;
    return true;
}

bool TQUVDiskTableData::LockRecord(std::int32_t sessionId, const TQUVRecordId& recordId, const TQUVLockWait& wait) {
    TQUVDatabaseTableLockManager* locks = MultiUserLocks();
    return !locks || locks->LockRecord(sessionId, *TableLocksFile, wait, LockRecordIdOf(recordId));
}

bool TQUVDiskTableData::UnlockRecord(std::int32_t sessionId, const TQUVRecordId& recordId) {
    TQUVDatabaseTableLockManager* locks = MultiUserLocks();
    return !locks || locks->UnlockRecord(sessionId, *TableLocksFile, LockRecordIdOf(recordId));
}

// ---- managers --------------------------------------------------------------

void TQUVDiskTableData::CreateRecordManager() {
    ForgetReadMark();
    RecordManager = std::make_unique<TQUVDiskRecordManager>(&DiskPages(), TableId, FieldManager.get());
    DiskRecords().Init(GetRecordBufferSize(), GetStoredRecordSize(), FieldManager->FieldDefs.GetCount());
}

void TQUVDiskTableData::CreateFields(const TQUVFieldDefs& fieldDefs) {
    ForgetReadMark();
    FieldManager = std::make_unique<TQUVBaseFieldManager>(this);
    TQUVTableData::CreateFields(fieldDefs);
}

void TQUVDiskTableData::NewTemporaryIndexManager() {
    ForgetReadMark();
    IndexManager.reset();
    TemporaryPageManager = std::make_unique<TQUVTemporaryPageManager>(TempStorageMode != 0);
    TemporaryPageManager->CallerLock = &DatabaseData->EngineLock;
    IndexManager = std::make_unique<TQUVBaseIndexManager>(this, TemporaryPageManager.get());
}

void TQUVDiskTableData::CreateIndexes(const TQUVIndexDefs& indexDefs) {
    NewTemporaryIndexManager();
    TQUVTableData::CreateIndexes(indexDefs);
}

void TQUVDiskTableData::CreateConstraints(const TQUVConstraintDefs& constraintDefs) {
    CreateStoredConstraints(constraintDefs);
}

void TQUVDiskTableData::CommitSessionPages(std::int32_t sessionId, bool skip) {
    TQUVTableData::CommitSessionPages(sessionId, skip);
    if (TemporaryPageManager) TemporaryPageManager->CommitSessionPages(sessionId);
}

void TQUVDiskTableData::RollbackSessionPages(std::int32_t sessionId, bool skip) {
    TQUVFirstFailure failure;
    failure.Run([&] { TQUVTableData::RollbackSessionPages(sessionId, skip); });
    if (TemporaryPageManager) failure.Run([&] { TemporaryPageManager->DiscardSessionPages(sessionId); });
    failure.Rethrow();
}

void TQUVDiskTableData::CommitSearchIndexPages(std::int32_t sessionId, bool) {
    if (TemporaryPageManager) TemporaryPageManager->CommitSessionPages(sessionId);
}

void TQUVDiskTableData::DiscardSearchIndexPages(std::int32_t sessionId, bool) {
    if (TemporaryPageManager) TemporaryPageManager->DiscardSessionPages(sessionId);
}

void TQUVDiskTableData::CloseTable() {
    LeaveAhead();
    builtFrom_ = TBuiltFrom();
    loadedFor_ = TLoadedFor();
    firstPageCheckedAt_ = -1;
    ForgetReadMark();
    // The sessions' lock counts and stamps of this object end with it.
    if (TQUVDiskPageManager* pages = DiskDatabase().DiskPageManager()) pages->TablePagesCache.ForgetTable(this);
    BlobManager.reset();
    RecordManager.reset();
    ConstraintManager.reset();
    IndexManager.reset();
    TemporaryPageManager.reset();
    FieldManager.reset();
    FreeFiles();
}

// ---- table life ------------------------------------------------------------

void TQUVDiskTableData::CreateTable(TQUVCursor& cursor, const TQUVFieldDefs& fieldDefs,
                                    const TQUVIndexDefs& indexDefs, const TQUVConstraintDefs& constraintDefs) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (fieldDefs.GetCount() == 0) throw EQUVException(QUVErrDiskTableDataCreateTableCreatingTable, "Error creating table - no fields were specified");
    // An idle table of that name was dropped by another process: it is built afresh.
    if (IsOpen() && Cursors.empty()) CloseTable();
    // An open table of that name exists: its managers must not be replaced.
    if (IsOpen() || !Cursors.empty())
        throw EQUVException(QUVErrDiskTableDataCreateTableCannotCreate, "Cannot create table. Table '%s' already exists", {TableName});
    TableName = cursor.TableName;
    TempStorageMode = cursor.TempStorageMode;
    TableId = DatabaseData->NewObjectId();
    TTablesLock tablesLock(DiskDatabase(), true);
    try {
        CreateFiles();
        CreateFields(fieldDefs);
        CreateIndexes(indexDefs);
        CreateConstraints(constraintDefs);
        CreateRecordManager();
        CreateBlobManager();
        SaveMostUpdatedInfo(QUVDirectSessionId);
        DiskRecords().CreatePageIndex();
        if (FieldManager->HasBlobFields()) BlobManager->CreatePageIndex();
        IndexManager->CreateAllIndexes(nullptr);
        SaveMetadata(QUVDirectSessionId);
        DiskDatabase().AddTableEntry(TableId, TableName, TableLocksFile->GetFirstPage(), MostUpdatedFile->FirstPage,
                                     MetadataFile->FirstPage);
        CloseTable();
        PageManager->CommitSessionPages(QUVDirectSessionId);
    } catch (...) {
        CloseTable();
        PageManager->DiscardSessionPages(QUVDirectSessionId);
        throw;
    }
    tablesLock.Release();
}

void TQUVDiskTableData::LoadMostUpdatedFor(const TQUVCursor& cursor, std::int32_t sessionId) {
    if (RepairOnOpen) LoadMostUpdatedInfoChecked(sessionId);
    else LoadMostUpdatedInfo(sessionId);
    OpenedExclusive = cursor.Exclusive;
}

std::int64_t TQUVDiskTableData::IdleChangeCounter() {
    std::int32_t counter = 0;
    return MultiUserMode() && DiskPages().ReadIdleChangeCounter(counter) ? counter : -1;
}

void TQUVDiskTableData::OpenStoredTable(TQUVCursor& cursor, bool loadMostUpdated) {
    const std::int32_t sessionId = SessionIdOf(cursor);
    TempStorageMode = cursor.TempStorageMode;
    // Read before the entry and the metadata, so that a commit ending after
    // them moves the file's counter past it.
    const std::int64_t counter = IdleChangeCounter();
    std::int32_t locksPage = -1, mostUpdatedPage = -1, metadataPage = -1;
    DiskDatabase().FindTableEntry(TableName, TableId, locksPage, mostUpdatedPage, metadataPage);
    ForgetReadMark();
    try {
        OpenFiles(metadataPage, mostUpdatedPage, locksPage);
        builtFrom_.LocksPage = locksPage;
        builtFrom_.MostUpdatedPage = mostUpdatedPage;
        builtFrom_.MetadataPage = metadataPage;
        FieldManager = std::make_unique<TQUVBaseFieldManager>(this);
        NewTemporaryIndexManager();
        ConstraintManager = std::make_unique<TQUVBaseConstraintManager>(this);
        RecordManager = std::make_unique<TQUVDiskRecordManager>(&DiskPages(), TableId, FieldManager.get());
        CreateBlobManager();
        LoadMetadata(sessionId);
        DiskRecords().Init(GetRecordBufferSize(), GetStoredRecordSize(), FieldManager->FieldDefs.GetCount());
        builtFrom_.CheckedAtCounter = counter;
        if (loadMostUpdated) LoadMostUpdatedFor(cursor, sessionId);
    } catch (...) {
        CloseTable();
        throw;
    }
}

bool TQUVDiskTableData::StoredAsBuilt(std::int32_t sessionId, std::int64_t counter) {
    // Every change of the entry or the metadata is a commit, and every commit
    // moves the file's change counter on: while it stays where it was when
    // they were last found equal, they still are.
    if (counter >= 0 && counter == builtFrom_.CheckedAtCounter) return true;
    builtFrom_.CheckedAtCounter = -1;
    std::int32_t tableId = 0, locksPage = -1, mostUpdatedPage = -1, metadataPage = -1;
    DiskDatabase().FindTableEntry(TableName, tableId, locksPage, mostUpdatedPage, metadataPage);
    bool current = tableId == TableId && locksPage == builtFrom_.LocksPage &&
                   mostUpdatedPage == builtFrom_.MostUpdatedPage && metadataPage == builtFrom_.MetadataPage;
    if (current) {
        std::vector<std::uint8_t> stored;
        std::uint8_t algorithm = 0;
        std::int32_t size = 0;
        ReadStoredMetadata(sessionId, stored, algorithm, size);
        current = algorithm == builtFrom_.Algorithm && size == builtFrom_.OriginalSize && stored == builtFrom_.Stored;
    }
    if (current) builtFrom_.CheckedAtCounter = counter;
    return current;
}

bool TQUVDiskTableData::ReopenIdleTable(TQUVCursor& cursor, bool loadMostUpdated) {
    const std::int32_t sessionId = SessionIdOf(cursor);
    try {
        bool current = !builtFrom_.Stored.empty() && cursor.TempStorageMode == TempStorageMode;
        // Single-user, no other process changes the file, and every change
        // of this process goes through this object (a stored change of the
        // metadata clears what it was built from; a drop or rename frees it).
        if (current && MultiUserMode()) current = StoredAsBuilt(sessionId, IdleChangeCounter());
        if (!current) {
            CloseTable();
            return false;
        }
        if (loadMostUpdated) LoadMostUpdatedFor(cursor, sessionId);
    } catch (...) {
        CloseTable();
        throw;
    }
    return true;
}

bool TQUVDiskTableData::ReopenIdleUnderReadLock(TQUVCursor& cursor) {
    if (!cursor.OpenReadLocked || cursor.Exclusive || !Cursors.empty() || InStructureChange || !MultiUserMode() ||
        RepairOnOpen != 0 || !IsOpen() || builtFrom_.Stored.empty() || cursor.TempStorageMode != TempStorageMode)
        return false;
    const std::int32_t sessionId = SessionIdOf(cursor);
    // A vouched batch's read position is the cursor's lock: it is handed
    // over, not taken a second time, once the cursor is added.
    const bool ahead = ahead_.Batch && ahead_.Vouched && ahead_.Session == sessionId;
    // Alone, the table takes its read position first, and one probe after it
    // finds the write side and the tables lock free together; only when it
    // finds either held are the table's own bytes and the tables lock looked
    // at one by one. A session already holding a lock that covers reading
    // takes the lock the usual way.
    const bool positioned = !ahead && TakeReadPosition(sessionId);
    if (!ahead && !positioned && !LockTable(sessionId, QUVLockRead, QUVLockOneTry)) return false;
    bool locked = !ahead;  // a count of the lock this call holds itself
    TTablesLock tablesLock(DiskDatabase(), false);
    bool reopened = false;
    try {
        // The read position refuses the exclusive lock a drop or a rename of
        // the table needs. One that had it before lets it go ahead of its
        // commit, but holds the tables lock until after: with that lock found
        // free first, such a change has committed before the counter is read.
        // A batch's probe and counter read came after this table's position
        // was taken (and it is held since): they serve as this table's own.
        std::int64_t counter = -1;
        bool granted = true, listFree = false;
        if (ahead) {
            listFree = ahead_.ListFree;
        } else if (positioned && !DiskPages().IsWriteSideOrTablesByteHeld()) {
            listFree = true;
        } else {
            granted = !positioned || ReadPositionStands(sessionId);
            listFree = granted && !DiskPages().IsTablesByteLocked();
        }
        if (listFree) counter = ahead ? ahead_.Counter : IdleChangeCounter();
        reopened = granted && counter >= 0 && counter == builtFrom_.CheckedAtCounter;
        // Some commit came between: the entry and the metadata are compared
        // under the tables lock, when it is free now.
        if (!reopened && listFree && tablesLock.TryTake()) reopened = StoredAsBuilt(sessionId, counter);
        tablesLock.Release();
        if (reopened) {
            if (ahead) {
                ahead_.Batch->Forget(this);
                ahead_ = TAhead();
                locked = true;
            }
            TQUVTableData::AddCursor(cursor);
            try {
                LoadMostUpdatedInfo(sessionId, counter);
            } catch (...) {
                TQUVTableData::RemoveCursor(cursor);
                throw;
            }
            OpenedExclusive = false;
        }
    } catch (...) {
        try {
            if (locked) UnlockTable(sessionId, QUVLockRead, false);
        } catch (const rtl::Exception&) {
            // The failure that brought us here is the one to report.
        }
        if (Cursors.empty()) CloseTable();
        throw;
    }
    if (!reopened) {
        // Opened the usual way, which waits for the tables lock without
        // holding the table and builds it afresh when it changed (the batch
        // still holds its position, let go of before that open).
        if (locked) UnlockTable(sessionId, QUVLockRead, false);
        return false;
    }
    cursor.ReadLockRefused = false;
    cursor.TableLockHeld = true;
    cursor.TableLockType = QUVLockRead;
    return true;
}

void TQUVDiskTableData::AddCursor(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (ReopenIdleUnderReadLock(cursor)) return;
    // The usual open may wait: the session's batch this table was taken
    // ahead in holds no position meanwhile.
    if (ahead_.Batch && ahead_.Session == SessionIdOf(cursor)) ahead_.Batch->Abandon();
    TTablesLock tablesLock(DiskDatabase(), !InStructureChange);
    if (!Cursors.empty() && cursor.Exclusive && !OpenedExclusive)
        throw EQUVException(QUVErrDiskTableDataAddCursorCannotAccessTableExclusiveModeProbablyTableOpenSecond,
                            "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
                            {TableName});
    const std::int32_t sessionId = SessionIdOf(cursor);
    // Until the open lock is granted, another process may hold the table
    // exclusively and change its definitions: the first cursor whose lock was
    // not granted at once checks them again under it, and when they changed,
    // lets the lock go and opens the table afresh.
    for (;;) {
        std::uint8_t lockType = cursor.Exclusive ? QUVLockExclusive : QUVLockOpen;
        const bool readLockFirst = lockType == QUVLockOpen && cursor.OpenReadLocked;
        const bool first = Cursors.empty();
        // The first cursor of a table opened under the read lock loads the
        // most-updated data once that lock is held (or refused): loaded before,
        // its first read would have to check it against the file again.
        bool loadMostUpdated = false;
        if (first) {
            loadMostUpdated = readLockFirst && MultiUserMode() && RepairOnOpen == 0;
            if (!(IsOpen() && ReopenIdleTable(cursor, !loadMostUpdated))) OpenStoredTable(cursor, !loadMostUpdated);
        }
        TQUVTableData::AddCursor(cursor);
        bool locked = false, changed = false;
        cursor.ReadLockRefused = false;
        try {
            if (readLockFirst) {
                // One try: a refused read lock must not hold up the open.
                if (LockTable(sessionId, QUVLockRead, QUVLockOneTry)) {
                    lockType = QUVLockRead;
                    locked = true;
                } else {
                    cursor.ReadLockRefused = true;
                }
            }
            if (loadMostUpdated) LoadMostUpdatedFor(cursor, sessionId);
            if (!locked) locked = LockTable(sessionId, lockType, QUVLockOneTry);
            if (!locked) {
                locked = LockTable(sessionId, lockType, OpenLockWait);
                changed = locked && first && MultiUserMode() && !StoredAsBuilt(sessionId, IdleChangeCounter());
            }
            if (changed) {
                locked = false;
                UnlockTable(sessionId, lockType, false);
            }
        } catch (...) {
            if (locked) {
                try {
                    UnlockTable(sessionId, lockType, false);
                } catch (const rtl::Exception&) {
                    // The failure that brought us here is the one to report.
                }
            }
            TQUVTableData::RemoveCursor(cursor);
            if (Cursors.empty()) CloseTable();
            throw;
        }
        if (!locked) {
            // A refused cursor does not stay listed, and the table it opened closes again.
            TQUVTableData::RemoveCursor(cursor);
            if (Cursors.empty()) CloseTable();
            if (changed) continue;
            if (cursor.Exclusive)
                throw EQUVException(QUVErrDiskTableDataAddCursorCannotAccessTableExclusiveModeProbablyTableOpen,
                                    "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
                                    {TableName});
            throw EQUVException(QUVErrDiskTableDataAddCursorCannotOpen, "Cannot open table '%s'. Table is locked", {TableName});
        }
        cursor.TableLockHeld = true;
        cursor.TableLockType = lockType;
        break;
    }
    tablesLock.Release();
}

bool TQUVDiskTableData::TakeReadPositionAhead(TQUVReadPositionsAhead& batch, std::int32_t sessionId) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (ahead_.Batch) return ahead_.Batch == &batch && ahead_.Session == sessionId;
    if (!Cursors.empty() || InStructureChange || !MultiUserMode() || RepairOnOpen != 0 || !IsOpen() ||
        builtFrom_.Stored.empty() || !TakeReadPosition(sessionId))
        return false;
    ahead_ = TAhead();
    ahead_.Batch = &batch;
    ahead_.Session = sessionId;
    batch.tables_.push_back(this);
    return true;
}

bool TQUVDiskTableData::LetAheadGo() {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!ahead_.Batch) return true;
    const std::int32_t sessionId = ahead_.Session;
    ahead_ = TAhead();
    return UnlockTable(sessionId, QUVLockRead, false);
}

void TQUVDiskTableData::LeaveAhead() noexcept {
    TQUVReadPositionsAhead* batch = ahead_.Batch;
    if (!batch) return;
    bool released = false;
    try {
        released = LetAheadGo();
    } catch (const std::exception&) {
        // Reported by the batch's Release.
    }
    batch->failed_ = batch->failed_ || !released;
    batch->Forget(this);
}

TQUVReadPositionsAhead::~TQUVReadPositionsAhead() { Abandon(); }

bool TQUVReadPositionsAhead::Take(TQUVDatabaseData* database, std::int32_t sessionId, const std::string& tableName,
                                  const TQUVTableData* known) {
    // One database file: one probe and one counter read.
    if (!database || (database_ && database != database_)) return false;
    database_ = database;
    TQUVEngineLockGuard guard(*database);
    const auto take = [&](TQUVTableData& table) {
        TQUVDiskTableData* disk = table.AsDiskTableData();
        return disk && disk->TakeReadPositionAhead(*this, sessionId);
    };
    // A table is listed once under its name: the known one, still listed
    // under this name, is the one the names would find.
    if (known) {
        for (const auto& table : database->Tables) {
            if (table.get() != known) continue;
            if (rtl::AnsiSameText(table->TableName, tableName)) return take(*table);
            break;
        }
    }
    for (const auto& table : database->Tables)
        if (rtl::AnsiSameText(table->TableName, tableName)) return take(*table);
    return false;
}

void TQUVReadPositionsAhead::Vouch() {
    if (tables_.empty()) return;
    TQUVEngineLockGuard guard(*database_);
    // As ReopenIdleUnderReadLock probes and reads for one table, once every
    // position is taken: one probe finds the write side and the tables lock
    // free together, or each table's own bytes are looked at, and a position
    // that does not stand sends the whole batch back (its tables then open
    // the usual way), and the tables lock is probed alone.
    TQUVDiskTableData& first = *tables_.front();
    bool listFree = !first.DiskPages().IsWriteSideOrTablesByteHeld();
    if (!listFree) {
        for (TQUVDiskTableData* table : tables_) {
            if (!table->ReadPositionStands(table->ahead_.Session)) {
                Abandon();
                return;
            }
        }
        listFree = !first.DiskPages().IsTablesByteLocked();
    }
    const std::int64_t counter = listFree ? first.IdleChangeCounter() : -1;
    for (TQUVDiskTableData* table : tables_) {
        table->ahead_.Vouched = true;
        table->ahead_.ListFree = listFree;
        table->ahead_.Counter = counter;
    }
}

bool TQUVReadPositionsAhead::Release() {
    Abandon();
    return !std::exchange(failed_, false);
}

void TQUVReadPositionsAhead::Abandon() noexcept {
    if (tables_.empty()) return;
    TQUVEngineLockGuard guard(*database_);
    while (!tables_.empty()) tables_.back()->LeaveAhead();
}

void TQUVReadPositionsAhead::Forget(TQUVDiskTableData* table) noexcept {
    // A table joins a batch once (TakeReadPositionAhead).
    if (const auto it = std::find(tables_.begin(), tables_.end(), table); it != tables_.end()) tables_.erase(it);
}

// Left by a failure: the failure is the one reported.
TQUVLetGoBatch::~TQUVLetGoBatch() { Release(); }

bool TQUVLetGoBatch::Join(TQUVDiskTableData* table) {
    if (!table || !table->MultiUserMode()) return false;
    if (file_) return table->DatabaseData == database_;
    database_ = table->DatabaseData;
    database_->Lock();
    file_ = &table->DiskPages().File;
    file_->OpenUnlockBatch();
    return true;
}

bool TQUVLetGoBatch::Release() {
    if (!file_) return true;
    const bool released = std::exchange(file_, nullptr)->CloseUnlockBatch();
    std::exchange(database_, nullptr)->Unlock();
    return released;
}

void TQUVDiskTableData::RemoveCursor(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (std::find(Cursors.begin(), Cursors.end(), &cursor) == Cursors.end()) return;
    std::exception_ptr failure;
    if (TableLocksFile && cursor.TableLockHeld) {
        try {
            UnlockTable(SessionIdOf(cursor), cursor.TableLockType, false);
        } catch (...) {
            failure = std::current_exception();
        }
        cursor.TableLockHeld = false;
    }
    TQUVTableData::RemoveCursor(cursor);
    // The last cursor leaves the table open, idle, for QUVReleaseTableData to
    // keep or free; a table whose cached BLOB values a record buffer still
    // holds closes: the values are gone with it.
    if (Cursors.empty() && IsOpen() && BlobManager && BlobManager->CachedBlobCount() > 0) {
        CloseTable();
        if (!failure) throw EQUVException(QUVErrDiskBlobManagerCheckCacheReleasedBlobCache, "Blob cache not released");
    }
    if (failure) std::rethrow_exception(failure);
}

void TQUVDiskTableData::DeleteTable(TQUVCursor* cursor, bool ignoreCursors) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVTableData::DeleteTable(cursor, ignoreCursors);
    if (!cursor) throw EQUVException(QUVCursorWithoutSessionCode, QUVNilPointerMessage);
    TStructureChange change(DiskDatabase(), InStructureChange, *cursor);
    try {
        AddCursor(*cursor);
        // Everything goes under the system session, so that a failure can drop it all.
        try {
            DeleteAllIndexes(nullptr);
            BlobManager->DropStorage(QUVDirectSessionId);
            DiskRecords().DropStorage(QUVDirectSessionId);
            UnlockTable(SessionIdOf(*cursor), QUVLockExclusive, false);
            cursor->TableLockHeld = false;
            DropFiles();
            FreeFiles();
        } catch (...) {
            PageManager->DiscardSessionPages(QUVDirectSessionId);
            RemoveCursor(*cursor);
            throw;
        }
        RemoveCursor(*cursor);
        DiskDatabase().DeleteTableEntry(TableName);
        PageManager->CommitSessionPages(QUVDirectSessionId);
        DiskDatabase().MetadataCache.Forget(TableId);
    } catch (...) {
        PageManager->DiscardSessionPages(QUVDirectSessionId);
        throw;
    }
    change.Release();
}

void TQUVDiskTableData::EmptyTable(TQUVCursor* cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!cursor) throw EQUVException(QUVCursorWithoutSessionCode, QUVNilPointerMessage);
    const TQUVRestoreOnExit exclusive(cursor->Exclusive, true);
    AddCursor(*cursor);
    const std::int32_t sessionId = SessionIdOf(*cursor);
    try {
        TQUVTableData::EmptyTable(cursor);
        BlobManager->FreeAllBlobs(sessionId);
        DiskRecords().EmptyRecords(sessionId);
        SaveMostUpdatedInfo(sessionId);
        CommitSessionPages(sessionId, false);
    } catch (...) {
        // Half an emptied table is never committed later.
        if (!InTransaction(*cursor)) PageManager->DiscardSessionPages(sessionId);
        try {
            RemoveCursor(*cursor);
        } catch (const rtl::Exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
    RemoveCursor(*cursor);
}

void TQUVDiskTableData::RenameTable(const std::string& newName, TQUVCursor* cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!cursor) throw EQUVException(QUVCursorWithoutSessionCode, QUVNilPointerMessage);
    TStructureChange change(DiskDatabase(), InStructureChange, *cursor);
    try {
        // Proves that nobody else has the table open.
        AddCursor(*cursor);
        RemoveCursor(*cursor);
        DiskDatabase().RenameTableEntry(TableName, newName);
        PageManager->CommitSessionPages(QUVDirectSessionId);
    } catch (...) {
        PageManager->DiscardSessionPages(QUVDirectSessionId);
        throw;
    }
    change.Release();
}

void TQUVDiskTableData::RenameField(const std::string& oldName, const std::string& newName) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVTableData::RenameField(oldName, newName);
    try {
        SaveMetadata(QUVDirectSessionId);
        PageManager->CommitSessionPages(QUVDirectSessionId);
    } catch (...) {
        PageManager->DiscardSessionPages(QUVDirectSessionId);
        throw;
    }
}

void TQUVDiskTableData::AddIndex(TQUVIndexDef& indexDef, TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVTableData::AddIndex(indexDef, cursor);
    const std::int32_t sessionId = SessionIdOf(cursor);
    SaveMetadata(sessionId);
    CommitSessionPages(sessionId, InTransaction(cursor));
}

void TQUVDiskTableData::DeleteIndex(std::int32_t indexId, TQUVCursor* cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    const auto* indexDef =
        static_cast<const TQUVIndexDef*>(CheckedIndexManager(QUVTableWithoutManagerCode).IndexDefs.GetByObjectId(indexId));
    const bool temporary = indexDef && indexDef->Temporary != 0;
    TQUVTableData::DeleteIndex(indexId, cursor);
    if (!cursor) return;
    const std::int32_t sessionId = SessionIdOf(*cursor);
    if (!temporary) SaveMetadata(sessionId);
    CommitSessionPages(sessionId, InTransaction(*cursor));
}

// ---- record ordinals -------------------------------------------------------

void TQUVDiskTableData::RebuildFilterBitmap(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    // The pages read belong to this table: while the session's read or write
    // lock on it keeps the stamp it recorded, cached pages tagged with that
    // stamp are used without asking the file again.
    const bool pushed = MultiUserMode();
    TQUVDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache;
    const std::int32_t sessionId = SessionIdOf(cursor);
    if (pushed) cache.PushTable(sessionId, this);
    const TQUVOnExit pop([&] {
        if (pushed) cache.PopTable(sessionId, this);
    });
    // The scan walks the cursor's index: a temporary index built before
    // another process's commit is built again first, as for a record read,
    // or the bitmap would miss the records committed since.
    if (pushed) RefreshTemporaryIndexes(cursor);
    TQUVTableData::RebuildFilterBitmap(cursor);
}

std::int64_t TQUVDiskTableData::GetMaxRecordOrdinal(std::int32_t sessionId) {
    std::int32_t lastPage = -1;
    if (!DiskRecords().PageIndex().GetLastPageNo(sessionId, lastPage)) return 1;
    return (std::int64_t(lastPage) + 1) * DiskRecords().RecordsPerPage();
}

std::int64_t TQUVDiskTableData::RecordIdToOrdinal(const TQUVRecordId& recordId) {
    return std::int64_t(recordId.PageNo) * DiskRecords().RecordsPerPage() + recordId.SlotNo;
}

void TQUVDiskTableData::OrdinalToRecordId(TQUVRecordId& recordId, std::int64_t ordinal) {
    const std::int32_t perPage = DiskRecords().RecordsPerPage();
    recordId.PageNo = static_cast<std::int32_t>(ordinal / perPage);
    recordId.SlotNo = static_cast<std::uint16_t>(ordinal % perPage);
}

// ---- reads -----------------------------------------------------------------

template <class Read>
auto TQUVDiskTableData::MultiUserRead(TQUVCursor& cursor, std::int32_t lockedCode, bool registerRead, Read read,
                                      bool markSettled) {
    TQUVEngineLockGuard guard(*DatabaseData);
    const std::int32_t sessionId = SessionIdOf(cursor);
    TQUVDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache;
    TQUVDTPCSessionInfo& session = cache.SessionInfo(sessionId);
    TQUVDTPCTableInfo& info = session.TableInfo(this);
    // A read lock the session holds on the table already stands for this
    // read's own (taking it again would only count it up and down).
    const bool lockHeld = info.Type1LockCount > 0;
    if (!lockHeld && !LockTable(sessionId, QUVLockRead, ReadLockWait))
        throw EQUVException(lockedCode, TableLockedMessage);
    bool pushed = false;
    auto finish = [&] {
        if (pushed) session.PopTable(this);
        if (!lockHeld) UnlockTable(sessionId, QUVLockRead, false);
    };
    try {
        // Under a lock the session held before this read, the data loaded
        // then still stands unless the session's own work changed it.
        if (!MostUpdatedHeldFor(sessionId, info))
            LoadMostUpdatedInfo(sessionId);
        else if (markSettled && lockHeld && IndexManager && !IndexManager->Rebuilding)
            MarkReadSettled(sessionId, session, info);
        if (registerRead) {
            session.CurrentTables.push_back(&info);
            pushed = true;
        }
        if constexpr (std::is_void_v<decltype(read())>) {
            read();
            finish();
        } else {
            auto result = read();
            finish();
            return result;
        }
    } catch (...) {
        // A read that failed may have left a temporary index behind.
        if (markSettled) ForgetReadMark();
        try {
            finish();
        } catch (const rtl::Exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

void TQUVDiskTableData::MarkReadSettled(std::int32_t sessionId, TQUVDTPCSessionInfo& session, TQUVDTPCTableInfo& info) {
    // The read marked goes on to bring the temporary indexes up to the
    // records' counters (or fails, and the mark goes): while the counters and
    // the index list stay, the next look would find them current.
    readMark_ = {&session,
                 &info,
                 sessionId,
                 RecordManager->ChangeCounter,
                 RecordManager->RecordCount,
                 RecordManager->CounterStamp,
                 FieldManager->AutoincVersion(),
                 PageManager->DiscardCount(),
                 IndexManager->IndexDefs.Stamp()};
    // The session's record reads check their pages through the entry from now on.
    DiskRecords().SetStampSource({sessionId, &session, &info});
}

void TQUVDiskTableData::ForgetReadMark() {
    readMark_.Info = nullptr;
    // The entry may go with the mark (a table that closes drops it).
    if (RecordManager) DiskRecords().SetStampSource({});
}

// Inline: asked before every multi-user record read, and only in this file.
inline TQUVDTPCTableInfo* TQUVDiskTableData::SettledReadInfo(std::int32_t sessionId) const {
    const TReadMark& mark = readMark_;
    TQUVDTPCTableInfo* info = mark.Info;
    if (!info || mark.SessionId != sessionId || info->Type1LockCount <= 0 || !info->HasStamp) return nullptr;
    if (mark.ChangeCounter != RecordManager->ChangeCounter || mark.RecordCount != RecordManager->RecordCount ||
        mark.CounterStamp != RecordManager->CounterStamp || mark.AutoincVersion != FieldManager->AutoincVersion() ||
        mark.Discards != PageManager->DiscardCount() || mark.IndexDefsStamp != IndexManager->IndexDefs.Stamp())
        return nullptr;
    return info;
}

void TQUVDiskTableData::RefreshTemporaryIndexes(TQUVCursor& cursor) {
    if (IndexManager && IndexManager->RebuildOutdatedTemporaryIndexes(cursor) && TemporaryPageManager)
        TemporaryPageManager->CommitSessionPages(SessionIdOf(cursor));
}

std::uint8_t TQUVDiskTableData::GetRecord(TQUVCursor& cursor, std::uint8_t mode) {
    TQUVEngineLockGuard guard(*DatabaseData);
    // The record about to be read replaces the buffer's BLOB handles: their values go first.
    if (cursor.CurrentRecord && FieldManager && FieldManager->HasBlobFields()) ReleaseRecordBlobs(cursor.CurrentRecord);
    // Single-user: the base's read under the lock taken above.
    if (!MultiUserMode()) return GetRecordLocked(cursor, mode);
    // Settled by the session's read before: only the table's registration
    // for the page reads remains.
    if (TQUVDTPCTableInfo* info = cursor.Session ? SettledReadInfo(cursor.Session->SessionId) : nullptr) {
        TQUVDTPCSessionInfo& session = *readMark_.Session;
        std::vector<TQUVDTPCTableInfo*>& current = session.CurrentTables;
        current.push_back(info);
        std::uint8_t result = QUVRecordMissing;
        try {
            // The engine lock is held since the top of this call.
            result = GetRecordLocked(cursor, mode);
        } catch (...) {
            ForgetReadMark();
            session.PopTable(this);
            throw;
        }
        // Mostly the one table of the read, as PopTable finds it.
        if (current.size() == 1 && current.front() == info)
            current.pop_back();
        else
            session.PopTable(this);
        return result;
    }
    return GetRecordChecked(cursor, mode);
}

std::uint8_t TQUVDiskTableData::GetRecordChecked(TQUVCursor& cursor, std::uint8_t mode) {
    // A table that stays locked is an error, never an empty read.
    return MultiUserRead(
        cursor, QUVReadRecordTableLockedCode, true,
        [&] {
            RefreshTemporaryIndexes(cursor);
            return TQUVTableData::GetRecord(cursor, mode);
        },
        true);
}

bool TQUVDiskTableData::LocateRecord(TQUVCursor& cursor, TQUVExpression* expression) {
    if (!MultiUserMode()) return TQUVTableData::LocateRecord(cursor, expression);
    return MultiUserRead(cursor, QUVErrDiskTableDataLocateRecordTableLockedReturnTQUVTableData, true, [&] {
        RefreshTemporaryIndexes(cursor);
        return TQUVTableData::LocateRecord(cursor, expression);
    });
}

bool TQUVDiskTableData::FindKey(TQUVCursor& cursor, std::uint8_t op) {
    if (!MultiUserMode()) return TQUVTableData::FindKey(cursor, op);
    return MultiUserRead(cursor, QUVErrDiskTableDataFindKeyTableLockedReturnTQUVTableData, true, [&] {
        RefreshTemporaryIndexes(cursor);
        return TQUVTableData::FindKey(cursor, op);
    });
}

void TQUVDiskTableData::SetRecNo(TQUVCursor& cursor, std::int64_t recNo) {
    if (!MultiUserMode()) return TQUVTableData::SetRecNo(cursor, recNo);
    MultiUserRead(cursor, QUVErrDiskTableDataSetRecNoTableLockedTQUVTableDataSetRecNo, true, [&] {
        RefreshTemporaryIndexes(cursor);
        TQUVTableData::SetRecNo(cursor, recNo);
    });
}

std::int64_t TQUVDiskTableData::GetRecNo(TQUVCursor& cursor) {
    if (!MultiUserMode()) return TQUVTableData::GetRecNo(cursor);
    return MultiUserRead(cursor, QUVErrDiskTableDataGetRecNoTableLockedReturnTQUVTableData, true, [&] {
        RefreshTemporaryIndexes(cursor);
        return TQUVTableData::GetRecNo(cursor);
    });
}

void TQUVDiskTableData::SetPhysicalRecNo(TQUVCursor& cursor, std::int64_t recNo) {
    auto set = [&] {
        TQUVEngineLockGuard guard(*DatabaseData);
        DiskRecords().SetPhysicalRecNo(SessionIdOf(cursor), cursor.RecordId, recNo);
    };
    if (!MultiUserMode()) return set();
    MultiUserRead(cursor, QUVErrDiskTableDataSetPhysicalRecNoTableLockedSet, true, set);
}

std::int64_t TQUVDiskTableData::GetPhysicalRecNo(TQUVCursor& cursor) {
    auto get = [&] {
        TQUVEngineLockGuard guard(*DatabaseData);
        return DiskRecords().GetPhysicalRecNo(SessionIdOf(cursor), cursor.RecordId);
    };
    if (!MultiUserMode()) return get();
    return MultiUserRead(cursor, QUVErrDiskTableDataGetPhysicalRecNoTableLocked, true, get);
}

std::int64_t TQUVDiskTableData::GetRecordCount(TQUVCursor& cursor) {
    auto count = [&] {
        TQUVEngineLockGuard guard(*DatabaseData);
        return DiskRecords().RecordCount;
    };
    if (!MultiUserMode()) return count();
    return MultiUserRead(cursor, QUVErrDiskTableDataGetRecordCountTableLockedCount, false, count);
}

std::int64_t TQUVDiskTableData::GetFilteredRecordCount(TQUVCursor& cursor) {
    // Unfiltered, the count is GetRecordCount's read.
    if (!MultiUserMode() || !cursor.IsFiltered()) return TQUVTableData::GetFilteredRecordCount(cursor);
    // The bitmap is built by reading records: the read is registered.
    return MultiUserRead(cursor, QUVErrDiskTableDataGetRecordCountTableLockedCount, true, [&] {
        RefreshTemporaryIndexes(cursor);
        return TQUVTableData::GetFilteredRecordCount(cursor);
    });
}

std::int64_t TQUVDiskTableData::GetLastAutoincValue(std::int32_t fieldNo, TQUVBaseSession* session) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    return FieldManager->GetSequenceLastValue(session, fieldNo);
}

std::vector<std::int64_t> TQUVDiskTableData::ReadAutoincCounters(TQUVCursor& cursor) {
    const auto read = [&] { return TQUVTableData::ReadAutoincCounters(cursor); };
    if (!MultiUserMode()) return read();
    // The counters live beside the record count in the most-updated data.
    return MultiUserRead(cursor, QUVErrDiskTableDataGetRecordCountTableLockedCount, false, read);
}

void TQUVDiskTableData::ContinueAutoincCounters(TQUVCursor& cursor,
                                                const std::vector<std::optional<std::int64_t>>& values) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    const std::int32_t sessionId = SessionIdOf(cursor);
    // Counters other processes moved come first.
    if (MultiUserMode()) LoadMostUpdatedInfo(sessionId);
    try {
        ContinueCounters(values);
        SaveMostUpdatedInfo(sessionId);
        FinishRecordChange(cursor);
    } catch (...) {
        DiscardAfterFailure(sessionId, InTransaction(cursor) || cursor.InBatch);
        throw;
    }
}

void TQUVDiskTableData::RefreshSessionIndexes(std::int32_t sessionId) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!IsOpen()) return;
    LoadMostUpdatedInfo(sessionId);
    if (TemporaryPageManager) TemporaryPageManager->DiscardSessionPages(sessionId);
    TQUVTableData::RefreshSessionIndexes(sessionId);
    if (TemporaryPageManager) TemporaryPageManager->CommitSessionPages(sessionId);
}

// ---- BLOB values -----------------------------------------------------------

void TQUVDiskTableData::ReleaseRecordBlobCaches(void* record) {
    TQUVEngineLockGuard guard(*DatabaseData);
    ReleaseRecordBlobs(record);
}

void TQUVDiskTableData::SetBlobFromStream(TQUVCursor& cursor, std::int32_t fieldNo, TQUVLocalBLOBStream& stream) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!BlobManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    BlobManager->SetBlobFromStream(cursor.CurrentRecord, fieldNo, stream, stream.Compressed());
}

void TQUVDiskTableData::ReleaseBlob(void* record, std::int32_t fieldNo) {
    if (BlobManager) BlobManager->ReleaseBlob(record, fieldNo, false);
}

std::unique_ptr<TQUVLocalBLOBStream> TQUVDiskTableData::OpenBlobStream(TQUVCursor& cursor, bool, std::uint8_t mode,
                                                                       std::int32_t fieldNo) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!BlobManager || !FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    const TQUVFieldDef& field = FieldManager->FieldDefs.GetItem(fieldNo);
    if (field.BlobBlockSize == 0) throw EQUVException(QUVErrDiskTableDataOpenBlobStreamStreamBlock, "Stream block size = 0 is not allowed");
    TQUVBlobDescriptor descriptor;
    descriptor.BlockSize = field.BlobBlockSize;
    descriptor.Algorithm = field.BlobCompressionAlgorithm;
    descriptor.Level = field.BlobCompressionMode;
    descriptor.StartOffset = 0;
    std::unique_ptr<TQUVStream> raw;
    std::unique_ptr<TQUVCompressedBLOBStream> compressed;
    if (mode == QUVBlobOpenWrite || !cursor.CurrentRecord || QUVGetNullBit(fieldNo, cursor.CurrentRecord)) {
        raw = std::make_unique<TQUVTemporaryStream>(TempStorageMode != 0);
        compressed = std::make_unique<TQUVCompressedBLOBStream>(*raw, descriptor, true);
    } else {
        try {
            // The value's pages belong to this table: while the session's read
            // or write lock on it keeps the stamp it recorded, cached pages
            // tagged with that stamp are used without asking the file again.
            const bool pushed = MultiUserMode();
            TQUVDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache;
            if (pushed) cache.PushTable(SessionIdOf(cursor), this);
            const TQUVOnExit pop([&] {
                if (pushed) cache.PopTable(SessionIdOf(cursor), this);
            });
            // A stream that only reads reads the cached value in place.
            if (mode == QUVBlobOpenRead) {
                raw = BlobManager->OpenBlobForReadOnly(SessionIdOf(cursor), cursor.CurrentRecord, descriptor, fieldNo);
            } else {
                raw = std::make_unique<TQUVTemporaryStream>(TempStorageMode != 0);
                BlobManager->OpenBlobForRead(SessionIdOf(cursor), cursor.CurrentRecord, *raw, descriptor, fieldNo);
                raw->SetPosition(0);
            }
            if (descriptor.PlainSize < 0) throw EQUVException(QUVErrDiskTableDataOpenBlobStreamInvalidBlob, "Invalid blob field size");
            compressed = std::make_unique<TQUVCompressedBLOBStream>(*raw, descriptor, false);
        } catch (...) {
            BlobManager->ReleaseBlob(cursor.CurrentRecord, fieldNo, true);
            throw;
        }
    }
    return std::make_unique<TQUVLocalBLOBStream>(std::move(raw), std::move(compressed), fieldNo, mode, &cursor);
}

void TQUVDiskTableData::GetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, std::uint8_t*& raw,
                                    TQUVBlobDataRecord& data, void* record) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!BlobManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    const std::uint8_t* bytes = nullptr;
    BlobManager->GetBlobData(SessionIdOf(cursor), record, bytes, data, fieldNo);
    raw = const_cast<std::uint8_t*>(bytes);
}

void TQUVDiskTableData::SetBlobData(TQUVCursor&, std::int32_t fieldNo, const std::uint8_t* raw,
                                    const TQUVBlobDataRecord& data, void* record) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!BlobManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    BlobManager->SetBlobData(record, raw, data, fieldNo);
}

void TQUVDiskTableData::ReleaseCachedBlob(void* record, std::int32_t fieldNo, std::uint8_t*& raw) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (BlobManager) BlobManager->ReleaseBlob(record, fieldNo, false);
    raw = nullptr;
}

// ---- record changes --------------------------------------------------------

void TQUVDiskTableData::FinishRecordChange(TQUVCursor& cursor) {
    if (!cursor.InBatch) CommitSessionPages(SessionIdOf(cursor), InTransaction(cursor));
}

void TQUVDiskTableData::DiscardAfterFailure(std::int32_t sessionId, bool inTransaction) {
    // Inside a transaction or a batch the session's rollback drops the change.
    if (inTransaction) return;
    try {
        PageManager->DiscardSessionPages(sessionId);
        if (TemporaryPageManager) TemporaryPageManager->DiscardSessionPages(sessionId);
        // The counters go back to what the file holds.
        LoadMostUpdatedInfo(sessionId);
    } catch (const rtl::Exception&) {
        // The failure that brought us here is the one to report.
    }
}

bool TQUVDiskTableData::StoreWithBlobs(TQUVCursor& cursor, bool insert) {
    const std::int32_t sessionId = SessionIdOf(cursor);
    TQUVPendingBlobs blobs;
    BlobManager->WriteRecordBlobs(sessionId, cursor.CurrentRecord, blobs);
    bool stored = false;
    try {
        stored = insert ? InsertRecordAndKeys(cursor) : UpdateRecordAndKeys(cursor);
    } catch (...) {
        BlobManager->RevertRecordBlobs(sessionId, cursor.CurrentRecord, blobs);
        throw;
    }
    if (!stored) {
        BlobManager->RevertRecordBlobs(sessionId, cursor.CurrentRecord, blobs);
        return false;
    }
    try {
        // The values a change replaced go only now that no record refers to them.
        BlobManager->CompleteRecordBlobs(sessionId, cursor.CurrentRecord, blobs);
        SaveMostUpdatedInfo(sessionId);
        FinishRecordChange(cursor);
    } catch (...) {
        DiscardAfterFailure(sessionId, InTransaction(cursor) || cursor.InBatch);
        throw;
    }
    return true;
}

bool TQUVDiskTableData::InsertRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrDiskTableDataInsertRecordNoRecordManager, QUVNilPointerMessage);
    if (!cursor.CurrentRecord) throw EQUVException(QUVErrDiskTableDataInsertRecordNoCurrentRecord, QUVNilPointerMessage);
    if (MultiUserMode()) IndexManager->RebuildOutdatedTemporaryIndexes(cursor);
    if (!StoreWithBlobs(cursor, true)) return false;
    cursor.Bof = false;
    cursor.Eof = false;
    return true;
}

bool TQUVDiskTableData::UpdateRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrDiskTableDataUpdateRecordNoRecordManager, QUVNilPointerMessage);
    if (!cursor.CurrentRecord) throw EQUVException(QUVErrDiskTableDataUpdateRecordNoCurrentRecord, QUVNilPointerMessage);
    if (MultiUserMode()) {
        LoadMostUpdatedInfo(SessionIdOf(cursor));
        IndexManager->RebuildOutdatedTemporaryIndexes(cursor);
    }
    return StoreWithBlobs(cursor, false);
}

bool TQUVDiskTableData::DeleteRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrDiskTableDataDeleteRecordNoRecordManager, QUVNilPointerMessage);
    if (!cursor.CurrentRecord) throw EQUVException(QUVCursorWithoutRecordCode, QUVNilPointerMessage);
    const std::int32_t sessionId = SessionIdOf(cursor);
    if (MultiUserMode()) {
        LoadMostUpdatedInfo(sessionId);
        IndexManager->RebuildOutdatedTemporaryIndexes(cursor);
    }
    // The record to stand on afterwards: the next one, else the prior one.
    bool hasNeighbour = false;
    TQUVRecordId neighbour;
    {
        TQUVSetAsideRecord aside(cursor);
        if (TQUVTableData::GetRecord(cursor, QUVNavigateNext) == QUVRecordFound) {
            hasNeighbour = true;
        } else {
            aside.RestorePosition();
            hasNeighbour = TQUVTableData::GetRecord(cursor, QUVNavigatePrior) == QUVRecordFound;
        }
        neighbour = cursor.RecordId;
    }
    // The record is read again from storage: cached values of this buffer go first.
    ForceReleaseRecordBlobs(cursor.CurrentRecord);
    if (!DeleteRecordAndKeys(cursor)) return false;
    try {
        BlobManager->FreeRecordBlobs(sessionId, cursor.CurrentRecord);
        SaveMostUpdatedInfo(sessionId);
        FinishRecordChange(cursor);
    } catch (...) {
        DiscardAfterFailure(sessionId, InTransaction(cursor) || cursor.InBatch);
        throw;
    }
    if (RecordManager->RecordCount == 0 || !hasNeighbour) {
        cursor.Bof = true;
        cursor.Eof = false;
    } else {
        cursor.Bof = false;
        cursor.Eof = false;
        cursor.RecordId = neighbour;
    }
    return true;
}

void FreeTableDataIfUnused(TQUVTableData* tableData) {
    if (tableData && tableData->Cursors.empty()) tableData->DatabaseData->FreeTableData(*tableData);
}

void QUVReleaseTableData(TQUVTableData* tableData) {
    if (!tableData || !tableData->Cursors.empty()) return;
    TQUVDiskTableData* disk = tableData->AsDiskTableData();
    if (!disk || !disk->IsOpen() || disk->InStructureChange) {
        FreeTableDataIfUnused(tableData);
        return;
    }
    static_cast<TQUVDiskDatabaseData&>(*tableData->DatabaseData).KeepIdleTable(*disk);
}
