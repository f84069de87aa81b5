// The table data of a table in a database file: one object per open table,
// shared by every cursor of the process on it. When its last cursor goes
// through QUVReleaseTableData the object stays open, idle: its managers,
// decoded definitions and temporary indexes wait for the next cursor, which
// finds the table's entry and stored metadata unchanged (else the table is
// built afresh from the file, so that a change by any session or process is
// seen) and loads the most-updated data as every open does. It creates, opens, empties,
// renames and deletes the stored table, keeps its three internal files
// (metadata, most-updated data, table locks), routes record and BLOB work
// to its managers and, in multi-user mode, wraps every read in a read lock
// after loading what other processes changed.
//
// Metadata (internal file of page type 8, compressed): field definitions,
// persistent index definitions, constraint definitions, int32 root of the
// record-page index, int32 root of the BLOB-page index.
// Most-updated data (internal file of page type 9, plain): int32 N, N int64
// AUTOINC counters, int32 ChangeCounter, int32 RecordCount.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QUVTableData.h"
#include "QUVStorageErrors.h"

class TQUVDatabaseFile;
class TQUVDatabaseTableLockManager;
class TQUVDiskBlobManager;
class TQUVDTPCSessionInfo;
class TQUVDTPCTableInfo;
class TQUVDiskDatabaseData;
class TQUVDiskPageManager;
class TQUVDiskRecordManager;
class TQUVInternalDBTransactedAccessFile;
class TQUVTableLocksFile;
class TQUVTemporaryPageManager;
class TQUVReadPositionsAhead;

// A read whose lock cannot be had (GetRecord; the other reads have codes of their own).
inline constexpr TQUVError QUVReadRecordTableLockedCode = QUVErrReadRecordTableLocked;

class TQUVDiskTableData : public TQUVTableData {
public:
    explicit TQUVDiskTableData(TQUVDiskDatabaseData& databaseData);
    ~TQUVDiskTableData() override;
    TQUVDiskTableData* AsDiskTableData() override { return this; }

    // ---- internal files and stored state ------------------------------------
    void CreateFiles();
    void OpenFiles(std::int32_t metadataPage, std::int32_t mostUpdatedPage, std::int32_t locksPage);
    void FreeFiles();
    // Schedules the pages of all three files to be freed under the system session.
    void DropFiles();
    void LoadMetadata(std::int32_t sessionId);
    void SaveMetadata(std::int32_t sessionId);
    // `counterUnderLock`: the file's change counter (IdleChangeCounter) read
    // under the table lock the session holds now, or -1.
    void LoadMostUpdatedInfo(std::int32_t sessionId, std::int64_t counterUnderLock = -1);
    void SaveMostUpdatedInfo(std::int32_t sessionId);
    // 20142 for a table without fields.
    std::int32_t GetStoredRecordSize() const;
    void CreateBlobManager();
    // Rebuilds the record-page index from the table's pages (10512 for records
    // that need pages of their own), then stores the new root and count.
    void RepairRecordPageIndex(std::int32_t sessionId);
    // LoadMostUpdatedInfo and CheckRecordCount; a failure of either repairs
    // the record-page index instead of passing on. Counters that could not
    // be read, or were stored as other than one a field, are said lost
    // (AutoincCountersLost); the repair stores lost counters as none at all,
    // never as values that would pass for the table's own, so that a repair
    // cut short after it and run again finds them lost again (and an insert
    // meanwhile is refused rather than given a value handed out before).
    void LoadMostUpdatedInfoChecked(std::int32_t sessionId);
    void CheckRecordCount(std::int32_t sessionId);
    // Drops every cached BLOB value of the record, modified ones too (an edit
    // is cancelled).
    void ForceReleaseRecordBlobs(void* record);

    // ---- table and record locks (single-user: always granted) --------------
    bool LockTable(std::int32_t sessionId, std::uint8_t lockType, const TQUVLockWait& wait);
    bool UnlockTable(std::int32_t sessionId, std::uint8_t lockType, bool tolerateMissing);
    // A cursor opened under the read lock (TQUVCursor::OpenReadLocked) keeps
    // the open lock it stood in for and lets the read lock go; false, with
    // the read lock still held, when its release failed.
    bool KeepOpenLockOnly(TQUVCursor& cursor);
    bool LockRecord(std::int32_t sessionId, const TQUVRecordId& recordId, const TQUVLockWait& wait);
    bool UnlockRecord(std::int32_t sessionId, const TQUVRecordId& recordId);

    // ---- operations of the table data --------------------------------------
    void CreateRecordManager() override;
    void CreateFields(const TQUVFieldDefs& fieldDefs) override;
    void CreateIndexes(const TQUVIndexDefs& indexDefs) override;
    // Constraint types other than 0, 2, 3 and 4 raise 30040.
    void CreateConstraints(const TQUVConstraintDefs& constraintDefs) override;
    void CommitSessionPages(std::int32_t sessionId, bool skip) override;
    void RollbackSessionPages(std::int32_t sessionId, bool skip) override;
    // Writes the whole table under the system session; nothing of it stays
    // when a step fails. The object is left closed.
    void CreateTable(TQUVCursor& cursor, const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                     const TQUVConstraintDefs& constraintDefs) override;
    // Drops the table through a short exclusive open; a failed drop leaves the
    // table as it was.
    void DeleteTable(TQUVCursor* cursor, bool ignoreCursors) override;
    void EmptyTable(TQUVCursor* cursor) override;
    // Renames the table-list entry after proving through an exclusive open
    // that nobody has the table open; this object keeps its name.
    void RenameTable(const std::string& newName, TQUVCursor* cursor) override;
    // Opens the table for the cursor (built from the stored table for the
    // first one) and takes its open or exclusive table lock.
    void AddCursor(TQUVCursor& cursor) override;
    // Releases the cursor's table lock; the last cursor closes the table.
    void RemoveCursor(TQUVCursor& cursor) override;
    void RenameField(const std::string& oldName, const std::string& newName) override;
    void AddIndex(TQUVIndexDef& indexDef, TQUVCursor& cursor) override;
    void DeleteIndex(std::int32_t indexId, TQUVCursor* cursor) override;
    // Under the session's stamp of the table (the base reads its pages outside any read of its own).
    void RebuildFilterBitmap(TQUVCursor& cursor) override;
    std::int64_t GetMaxRecordOrdinal(std::int32_t sessionId) override;
    std::int64_t RecordIdToOrdinal(const TQUVRecordId& recordId) override;
    void OrdinalToRecordId(TQUVRecordId& recordId, std::int64_t ordinal) override;
    void ReleaseRecordBlobCaches(void* record) override;
    std::uint8_t GetRecord(TQUVCursor& cursor, std::uint8_t mode) override;
    bool LocateRecord(TQUVCursor& cursor, TQUVExpression* expression) override;
    bool FindKey(TQUVCursor& cursor, std::uint8_t op) override;
    void SetBlobFromStream(TQUVCursor& cursor, std::int32_t fieldNo, TQUVLocalBLOBStream& stream) override;
    void ReleaseBlob(void* record, std::int32_t fieldNo) override;
    std::unique_ptr<TQUVLocalBLOBStream> OpenBlobStream(TQUVCursor& cursor, bool inserting, std::uint8_t mode,
                                                        std::int32_t fieldNo) override;
    void GetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, std::uint8_t*& raw, TQUVBlobDataRecord& data,
                     void* record) override;
    void SetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, const std::uint8_t* raw,
                     const TQUVBlobDataRecord& data, void* record) override;
    void ReleaseCachedBlob(void* record, std::int32_t fieldNo, std::uint8_t*& raw) override;
    bool InsertRecord(TQUVCursor& cursor) override;
    bool DeleteRecord(TQUVCursor& cursor) override;
    bool UpdateRecord(TQUVCursor& cursor) override;
    void SetRecNo(TQUVCursor& cursor, std::int64_t recNo) override;
    std::int64_t GetRecNo(TQUVCursor& cursor) override;
    void SetPhysicalRecNo(TQUVCursor& cursor, std::int64_t recNo) override;
    std::int64_t GetPhysicalRecNo(TQUVCursor& cursor) override;
    std::int64_t GetRecordCount(TQUVCursor& cursor) override;
    // Multi-user: a read as GetRecordCount's, which loads what other
    // processes committed before the filter's bitmap is counted.
    std::int64_t GetFilteredRecordCount(TQUVCursor& cursor) override;
    std::int64_t GetLastAutoincValue(std::int32_t fieldNo, TQUVBaseSession* session) override;
    // Multi-user: read as GetRecordCount reads, the counters loaded afresh.
    std::vector<std::int64_t> ReadAutoincCounters(TQUVCursor& cursor) override;
    // Stored and committed as a record change is; multi-user, the cursor
    // holds the table's write lock and the counters are loaded first.
    void ContinueAutoincCounters(TQUVCursor& cursor, const std::vector<std::optional<std::int64_t>>& values) override;
    bool AutoincCountersLost() const override { return autoincLost_; }
    void RefreshSessionIndexes(std::int32_t sessionId) override;
    // A search index of a disk table lives in the temporary store, so only
    // that store's pages are the build's: the file's pages of the session
    // stay as they are (in single-user mode the sessions of the process
    // share one id, and those pages may be another session's open
    // transaction).
    void CommitSearchIndexPages(std::int32_t sessionId, bool skip) override;
    void DiscardSearchIndexPages(std::int32_t sessionId, bool skip) override;

    TQUVDiskDatabaseData& DiskDatabase() const;
    TQUVDiskPageManager& DiskPages() const;
    TQUVDiskRecordManager& DiskRecords() const;
    bool IsOpen() const { return RecordManager != nullptr; }

    std::int32_t TableId = 0;
    std::unique_ptr<TQUVTableLocksFile> TableLocksFile;
    std::unique_ptr<TQUVInternalDBTransactedAccessFile> MetadataFile;
    std::unique_ptr<TQUVInternalDBTransactedAccessFile> MostUpdatedFile;
    std::unique_ptr<TQUVDiskBlobManager> BlobManager;
    std::unique_ptr<TQUVTemporaryPageManager> TemporaryPageManager;
    bool OpenedExclusive = false;
    bool InStructureChange = false;
    std::int32_t SeenChangeCounter = -1;

private:
    bool MultiUserMode() const;
    // The database's table lock manager in multi-user mode, else nullptr
    // (every lock is granted); 20365 when the table's locks file is missing.
    TQUVDatabaseTableLockManager* MultiUserLocks();
    // Whether the session holds a lock on the table that no other session's
    // lock of `writeType` may stand beside: with the write lock, no commit of
    // the table's records runs meanwhile; with the exclusive lock, no change
    // of its definitions.
    bool WritersBarred(std::int32_t sessionId, std::uint8_t writeType);
    // The table's stored metadata, read whole: another process commits a
    // change of it (under the table's exclusive lock) writing under the
    // database lock, so it is read under that lock unless the session's own
    // lock on the table bars such a change.
    void ReadStoredMetadata(std::int32_t sessionId, std::vector<std::uint8_t>& stored, std::uint8_t& algorithm,
                            std::int32_t& size);
    // The pages cache counts each session's read and write locks on the table.
    void CountTableLock(std::int32_t sessionId, std::uint8_t lockType, bool taken);
    // A read lock in two steps (TQUVDatabaseTableLockManager::TakeReadPosition):
    // the position taken, then, when the write side was not found free after
    // it, the table's own bytes looked at; a position that does not stand is
    // let go of with UnlockTable.
    bool TakeReadPosition(std::int32_t sessionId);
    bool ReadPositionStands(std::int32_t sessionId);
    // Builds managers and files from the stored table for its first cursor;
    // the most-updated data is loaded unless `loadMostUpdated` is false (the
    // caller loads it once it holds the table lock).
    void OpenStoredTable(TQUVCursor& cursor, bool loadMostUpdated);
    // For the first cursor of an idle table: true when the table's entry and
    // stored metadata are those the managers were built from, the most-updated
    // data then loaded as for OpenStoredTable; false when the table was
    // closed to be built afresh.
    bool ReopenIdleTable(TQUVCursor& cursor, bool loadMostUpdated);
    // Multi-user: whether the table's entry and stored metadata on the file
    // are still those the managers were built from (read again only when the
    // file's change counter moved since they were last found equal).
    // `counter`: IdleChangeCounter, read by the caller just before.
    bool StoredAsBuilt(std::int32_t sessionId, std::int64_t counter);
    // Multi-user, the first cursor of an idle table that opens it under the
    // read lock: the lock is taken first, and under it the file's change
    // counter shows the table's entry and metadata unchanged without the
    // tables lock, which is taken (one try) only when some commit came
    // between. False with nothing held when the cursor must be added the
    // usual way.
    bool ReopenIdleUnderReadLock(TQUVCursor& cursor);
    // For TQUVReadPositionsAhead: an idle table that may reopen under its
    // read lock takes that lock (one try) for the batch; the batch's one
    // probe and counter read are then handed to it, and the lock itself to
    // the cursor that reopens it; LetAheadGo releases the lock of a table
    // the batch still holds and leaves it.
    friend class TQUVReadPositionsAhead;
    friend class TQUVLetGoBatch;
    bool TakeReadPositionAhead(TQUVReadPositionsAhead& batch, std::int32_t sessionId);
    // False when the release failed.
    bool LetAheadGo();
    // LetAheadGo for a table that closes: the batch forgets it.
    void LeaveAhead() noexcept;
    // Multi-user: the file's change counter when no commit was under way, read
    // before the table's entry and stored metadata were last found to be
    // those the managers were built from; -1 when unknown.
    std::int64_t IdleChangeCounter();
    // The most-updated data for the table's first cursor (checked when the
    // table is opened to be repaired); the open is exclusive when the cursor's is.
    void LoadMostUpdatedFor(const TQUVCursor& cursor, std::int32_t sessionId);
    // Frees managers and files; the table is closed.
    void CloseTable();
    void NewTemporaryIndexManager();
    // A read in multi-user mode: under a read lock (refused: `lockedCode`,
    // "Table is locked"), after loading what other processes changed.
    // With `markSettled`, a read that found the checks settled marks the
    // table for the next record read (see readMark_).
    template <class Read>
    auto MultiUserRead(TQUVCursor& cursor, std::int32_t lockedCode, bool registerRead, Read read,
                       bool markSettled = false);
    // Rebuilds the cursor's outdated temporary indexes and commits their pages.
    void RefreshTemporaryIndexes(TQUVCursor& cursor);
    // Inserts or updates CurrentRecord with its changed BLOB values, which
    // are written first and undone when the record change fails.
    bool StoreWithBlobs(TQUVCursor& cursor, bool insert);
    // Commits a record change unless the cursor is in a batch.
    void FinishRecordChange(TQUVCursor& cursor);
    void DiscardAfterFailure(std::int32_t sessionId, bool inTransaction);
    // Whether the counters held now are what loading `bytes` (most-updated
    // data) would give, so that a reload where nothing changed decodes nothing.
    bool HoldsMostUpdated(const std::vector<std::uint8_t>& bytes);
    // A read of the session under a read or write lock it already held, with
    // the most-updated data loaded for it under that lock: true when loading
    // again would change nothing (see loadedFor_).
    bool MostUpdatedHeldFor(std::int32_t sessionId, const TQUVDTPCTableInfo& info);
    // Records that a read of the session found the checks before a
    // multi-user read settled (see readMark_); forgotten by ForgetReadMark.
    void MarkReadSettled(std::int32_t sessionId, TQUVDTPCSessionInfo& session, TQUVDTPCTableInfo& info);
    void ForgetReadMark();
    // The record read that asks every check first; out of line, so that the
    // settled read before it stays small.
    [[gnu::noinline]] std::uint8_t GetRecordChecked(TQUVCursor& cursor, std::uint8_t mode);
    // Whether a read of the session would find the checks before a
    // multi-user read settled as they were when marked: the session's table
    // entry when so, else nullptr.
    TQUVDTPCTableInfo* SettledReadInfo(std::int32_t sessionId) const;

    // Buffers of LoadMostUpdatedInfo, kept between loads.
    std::vector<std::uint8_t> mostUpdatedBytes_;
    // The table's counters when HoldsMostUpdated last found mostUpdatedBytes_
    // matching them: while they stay and no load rewrites the bytes, it would
    // find the same. Valid false when none.
    struct THeldMatch {
        bool Valid = false;
        std::int32_t ChangeCounter = 0;
        std::int64_t RecordCount = 0;
        std::uint64_t AutoincVersion = 0;
        bool operator==(const THeldMatch&) const = default;
    };
    THeldMatch heldMatch_;
    // A record read of the session that found its read lock held before it
    // and the most-updated data standing for it (MostUpdatedHeldFor), and
    // brought the temporary indexes up to the records' counters, with what
    // those checks depended on then. While the session keeps that lock and
    // stamp and these values stay, the next read would find the same: it
    // goes straight to the record. What the checks read besides these (the
    // load of the most-updated data, the managers) changes only where the
    // mark is forgotten. Info nullptr when none.
    struct TReadMark {
        TQUVDTPCSessionInfo* Session = nullptr;
        TQUVDTPCTableInfo* Info = nullptr;
        std::int32_t SessionId = 0;
        std::int32_t ChangeCounter = 0;
        std::int64_t RecordCount = 0;
        std::int64_t CounterStamp = 0;
        std::uint64_t AutoincVersion = 0;
        std::uint64_t Discards = 0;
        std::uint64_t IndexDefsStamp = 0;
    } readMark_;
    // The counters as written at each record change, kept between changes.
    std::vector<std::uint8_t> savedBytes_;
    // The last repair on open could not read the AUTOINC counters.
    bool autoincLost_ = false;
    // The stamp the pages cache tags this table's pages with, and the change
    // counter and the most-updated data's first page and its change stamp
    // it was taken at; -1 before the first load under a lock.
    std::int64_t pagesStamp_ = -1;
    std::int32_t pagesStampCounter_ = -1;
    std::int32_t pagesStampPage_ = -1;
    std::int32_t pagesStampPageStamp_ = -1;
    // The file's change counter read under a table lock of the session when
    // the most-updated data's first page was last checked against the file
    // under that lock; -1 when unknown.
    std::int64_t firstPageCheckedAt_ = -1;
    // The last load of the most-updated data: for which session (-1: none
    // since a write or a close), and the page manager's DiscardCount then.
    // While the session keeps the lock it was loaded under, no other session
    // or process can change that data; only the session's own work can, and
    // it either writes it (SaveMostUpdatedInfo forgets the load), changes
    // the counters held (a failure on the way: they then differ from the
    // bytes loaded) or drops its changed pages (a discard, a rollback).
    struct TLoadedFor {
        std::int32_t Session = -1;
        std::uint64_t Discards = 0;
    } loadedFor_;
    // That load's capacity asked for, the size it found and the first page's
    // change stamp: what a later load at the same counter reuses in place of
    // reading the bytes again.
    struct TLoadedBytes {
        std::int32_t Capacity = -1;
        std::int32_t Size = 0;
        std::int32_t FirstPageStamp = 0;
    } loadedBytes_;
    // What the open managers were built from: the table's entry and its
    // stored metadata (cleared when this object stores new metadata).
    struct TBuiltFrom {
        std::int32_t LocksPage = -1, MostUpdatedPage = -1, MetadataPage = -1;
        std::uint8_t Algorithm = 0;
        std::int32_t OriginalSize = 0;
        std::vector<std::uint8_t> Stored;
        // The file's change counter (IdleChangeCounter) read before the entry
        // and the metadata were last compared with the file and found equal:
        // while the file's counter stays there, no commit has changed either.
        std::int64_t CheckedAtCounter = -1;
    } builtFrom_;
    // The read position a TQUVReadPositionsAhead took for the session and
    // holds; once vouched for, what the tables lock probe and the file's
    // change counter showed after the batch's last position was taken.
    struct TAhead {
        TQUVReadPositionsAhead* Batch = nullptr;
        std::int32_t Session = -1;
        bool Vouched = false;
        bool ListFree = false;
        std::int64_t Counter = -1;
    } ahead_;
};

// Multi-user: the read positions of a statement's idle tables, taken before
// any of them opens, so that one probe of the tables lock and one read of the
// file's change counter, made after the last of them, vouch for every one
// (see TQUVDiskTableData::ReopenIdleUnderReadLock). A table whose reopen does
// not go that way lets every position of the batch go before it opens the
// usual way, which may wait; Release lets go of the positions no reopened
// cursor took over as its lock.
class TQUVReadPositionsAhead {
public:
    TQUVReadPositionsAhead() = default;
    ~TQUVReadPositionsAhead();
    TQUVReadPositionsAhead(const TQUVReadPositionsAhead&) = delete;
    TQUVReadPositionsAhead& operator=(const TQUVReadPositionsAhead&) = delete;

    // The table of that name held idle by `database`, when it may reopen
    // under its read lock and that lock is free at once; false when its
    // position was not taken (a table taken before counts as taken).
    // `known`: the table the caller read last, looked for by address before
    // the names are compared (only compared, never followed).
    bool Take(TQUVDatabaseData* database, std::int32_t sessionId, const std::string& tableName,
              const TQUVTableData* known = nullptr);
    // Room for `count` tables, taken before the first Take.
    void Reserve(std::size_t count) { tables_.reserve(count); }
    // After the last Take: the tables lock probed and the change counter
    // read once (the tables are of one database file).
    void Vouch();
    // False when some position could not be released.
    bool Release();
    // Every position goes; a failed release is reported by Release.
    void Abandon() noexcept;

private:
    friend class TQUVDiskTableData;
    void Forget(TQUVDiskTableData* table) noexcept;

    TQUVDatabaseData* database_ = nullptr;
    std::vector<TQUVDiskTableData*> tables_;
    bool failed_ = false;
};

// The let-gos of a statement's tables in one batch. The first multi-user
// disk table that joins binds the batch to its database file: while the
// batch lives, the open and read positions let go of on that file leave the
// lock lists and the handle's registry one by one as ever, and the kernel
// all at once when it ends (TQUVDatabaseFile::OpenUnlockBatch), before the
// statement returns. Tables of other databases let go as ever. The database
// stays locked for the process's other threads meanwhile.
class TQUVLetGoBatch {
public:
    TQUVLetGoBatch() = default;
    ~TQUVLetGoBatch();
    TQUVLetGoBatch(const TQUVLetGoBatch&) = delete;
    TQUVLetGoBatch& operator=(const TQUVLetGoBatch&) = delete;

    // Before the table's cursor lets its lock go: true when the table is a
    // multi-user one of the batch's database (the first such table binds
    // it), whose let-go belongs inside the batch; false for any other
    // (nullptr too), which, once the batch is bound, is let go of after
    // Release, so that the batch's database is never held locked while
    // another database's table is let go of.
    bool Join(TQUVDiskTableData* table);
    // False when some position could not be let go of.
    bool Release();
    // A table has joined and the batch is not released.
    bool Bound() const { return file_ != nullptr; }

private:
    TQUVDatabaseData* database_ = nullptr;
    TQUVDatabaseFile* file_ = nullptr;
};

// Frees a table data whose last cursor has gone.
void FreeTableDataIfUnused(TQUVTableData* tableData);
// After its last cursor: an open disk table data stays idle for the next
// one; any other is freed. A database keeps QUVMaxIdleTables idle tables at
// most, the one idle longest being freed first.
void QUVReleaseTableData(TQUVTableData* tableData);
inline constexpr std::size_t QUVMaxIdleTables = 32;
