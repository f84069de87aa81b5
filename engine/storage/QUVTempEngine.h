// The temporary database "TEMP": append-only tables whose records and index
// pages stay in memory up to a budget and go to private temporary files
// beyond it, unless the table keeps everything in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "QUVAssert.h"
#include "QUVDatabaseData.h"
#include "QUVMemEngine.h"
#include "QUVMemory.h"
#include "QUVPage.h"
#include "QUVRecordManager.h"
#include "QUVStreams.h"
#include "QUVTableData.h"
#include "QUVTypes.h"

// Makes the file that a temporary store spills to.
using TQUVSpillFileFactory = std::function<std::unique_ptr<TQUVStream>()>;

// An anonymous temporary file in the temporary folder: prefix "QUV", mode
// 0600 and no name left from the start, so no other user can read what a
// store spills and the file goes when its stream closes. A file that
// cannot be made raises 10104.
std::unique_ptr<TQUVStream> QUVCreateSpillFile();

// Where a temporary store keeps what does not fit in memory.
struct TQUVTemporaryStorage {
    // Bytes of memory a record or page store may use; below 0 one tenth of
    // the memory available when the store is created.
    std::int64_t MemoryBudget = -1;
    // None: QUVCreateSpillFile.
    TQUVSpillFileFactory CreateSpillFile;

    // The budget in bytes, taken now.
    std::int64_t Budget() const;
    std::unique_ptr<TQUVStream> NewSpillFile() const;
};

inline constexpr std::int32_t QUVTemporaryPageSize = 4096;
// Bytes of a full chunk of a temporary table's records in memory.
inline constexpr std::int32_t QUVTemporaryChunkSize = 256 * 1024;
// Bytes of whole chunks the process keeps after their tables let them go,
// for the next tables of the same record size: memory the system has
// already mapped is filled several times faster than fresh memory.
inline constexpr std::int64_t QUVSpareChunkBytes = 8 * 1024 * 1024;

// A whole chunk of `size` bytes: a spare one of that size, else a new block.
TQUVMemoryHolder QUVTakeChunk(std::int64_t size);
// Keeps the chunk as a spare (the oldest spares go beyond
// QUVSpareChunkBytes) or frees it.
void QUVGiveBackChunk(TQUVMemoryHolder chunk);
// Bytes of the spares kept now.
std::int64_t QUVSpareChunkBytesHeld();

// Records of a temporary table, numbered 0, 1, 2 ... in insertion order;
// the record id is the number in its low 6 bytes. Records 0 ..
// MemoryLimit - 1 live in memory chunks of ChunkRecords records each
// (record n in chunk n / ChunkRecords), whose capacity grows GrowthStep
// records at a time. The first chunk is reserved ahead, doubling up to a
// full chunk; every later one is taken whole (within the budget), so that a
// growing table never copies the records it holds. Emptying the table keeps
// the first chunk for the next rows. Later records go to SpillStream at (n - MemoryLimit) x RecordSize,
// through a write-behind buffer that reaches the file at the next spilled
// insert or before the next read from the file. Records are never changed
// or deleted.
//
// While a transaction is open (StartJournal) its end keeps the records
// added (CommitJournal) or takes the table back to what it was
// (RollbackJournal).
class TQUVTemporaryRecordManager : public TQUVBaseRecordManager {
public:
    // A record size of 0 raises 10124; 0 write-buffer records become 1.
    TQUVTemporaryRecordManager(std::int32_t recordSize, bool memoryOnly, std::int32_t growthStep,
                               std::int32_t writeBufferRecords, const TQUVTemporaryStorage& storage = {});
    ~TQUVTemporaryRecordManager() override;

    void EmptyRecords(std::int32_t sessionId) override;
    // False, leaving the table as it was, when the record cannot be stored.
    bool InsertRecord(std::int32_t sessionId, const void* record, TQUVRecordId& recordId) override;
    // InsertRecord for `count` records lying `stride` bytes apart from
    // `records`, one after the other: the records stored, fewer when one
    // cannot be; `recordId` names the last stored. Those that go to memory
    // already reserved are copied in without the per-record steps.
    std::int32_t InsertRecords(const std::uint8_t* records, std::int32_t count, std::size_t stride,
                               TQUVRecordId& recordId);
    bool UpdateRecord(std::int32_t, const void*, const TQUVRecordId&) override { return false; }
    bool DeleteRecord(std::int32_t, const TQUVRecordId&) override { return false; }
    void GetRecord(std::int32_t sessionId, TQUVNavigationRequest& request) override;
    std::int32_t CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) override;
    std::int64_t GetApproximateRecordNo(std::int32_t sessionId, const TQUVRecordId& recordId) override;

    // Record number n into `buffer` (RecordSize bytes).
    void ReadRecord(std::int64_t n, void* buffer);
    // The record after `recordId` into `buffer`, `recordId` naming it, when
    // it exists and is held in memory; else false and nothing changed.
    // Inline: a result's rows are read one by one through it. Memory holds
    // records 0 .. MemoryCount - 1, never more than the table holds nor, when
    // it may spill, past MemoryLimit: one bound covers them all.
    bool StepForwardInMemory(TQUVRecordId& recordId, void* buffer) const {
        QUV_ASSERT(MemoryCount <= RecordCount && (MemoryOnly || MemoryCount <= MemoryLimit),
                   "the records in memory are the table's first ones, within its budget");
        const std::int64_t n = RecordNumber(recordId) + 1;
        if (n >= MemoryCount) return false;
        std::memcpy(buffer, RecordAt(n), static_cast<std::size_t>(RecordSize));
        recordId = RecordIdOf(n);
        return true;
    }
    // Writes the buffered records to the file.
    void FlushWriteBuffer();
    // Puts the records in the order an ascending index over one integer
    // field reads them: the field's Nulls (null bit `fieldNo`) first, then
    // the values (base type `type` at `offset`) from the lowest, equal keys
    // in the order they had. False, the records left as they were, unless
    // every record is held in memory and no transaction journals them.
    bool SortByInteger(std::int32_t fieldNo, std::int32_t offset, QUVBaseDataType type);

    static std::int64_t RecordNumber(const TQUVRecordId& id) {
        return std::int64_t(static_cast<std::uint32_t>(id.PageNo)) | (std::int64_t(id.SlotNo) << 32);
    }
    static TQUVRecordId RecordIdOf(std::int64_t n) {
        return {static_cast<std::int32_t>(static_cast<std::uint32_t>(n)), static_cast<std::uint16_t>(n >> 32)};
    }

    void StartJournal();
    void CommitJournal();
    void RollbackJournal();
    bool Journaling() const { return journaling_; }
    // Drops the records from number `count` on.
    void Truncate(std::int64_t count);

    std::int32_t RecordSize;
    std::int32_t WriteBufferRecords;
    std::int32_t WriteBufferSize;
    std::int32_t MemoryCount = 0;
    std::vector<TQUVMemoryHolder> Chunks;
    std::int32_t ChunkRecords;  // records of a full chunk
    std::int32_t MemoryCapacity = 0;
    TQUVMemoryHolder WriteBuffer;
    std::int32_t BufferedCount = 0;
    std::unique_ptr<TQUVStream> SpillStream;
    std::int32_t MemoryLimit;
    std::int32_t GrowthStep;
    bool MemoryOnly;
    TQUVTemporaryStorage Storage;

private:
    struct TState;

    // Makes the chunks hold at least `records` records, reserving ahead.
    void ReserveRecords(std::int64_t records);
    // Lets every chunk past the first `keep` go, the whole ones as spares.
    static void DropChunks(std::vector<TQUVMemoryHolder>& chunks, std::size_t keep);
    std::uint8_t* RecordAt(std::int64_t n) const {
        return Chunks[static_cast<std::size_t>(n / ChunkRecords)].get() + (n % ChunkRecords) * RecordSize;
    }

    bool journaling_ = false;
    std::int64_t journalCount_ = 0;
    std::int32_t journalCounter_ = 0;
    // The table as it was when the journal's first EmptyRecords cleared it.
    std::unique_ptr<TState> emptied_;
};

// Pages of temporary tables and of the temporary indexes of disk tables.
// Pages below MemoryPageLimit live in MemoryPages; later ones in
// SpillStream at n x 4096, whose numbers are never reused.
class TQUVTemporaryPageManager : public TQUVPageManager {
public:
    explicit TQUVTemporaryPageManager(bool memoryOnly, const TQUVTemporaryStorage& storage = {});
    ~TQUVTemporaryPageManager() override;

    void AllocatePageNo(TQUVPage& page) override;
    void FreePageNo(std::int32_t pageNo) override;
    bool ReadPage(TQUVPage& page) override;
    void WritePage(TQUVPage& page) override;

    bool IsMemoryPage(std::int32_t pageNo) const { return MemoryOnly || pageNo < MemoryPageLimit; }
    bool IsAllocated(std::int32_t pageNo) const {
        return pageNo >= 0 && pageNo < UsedPages.BitCount() && UsedPages.GetBit(pageNo);
    }

    TQUVBitsArray UsedPages;
    std::int32_t HighWater = 0;
    std::unique_ptr<TQUVStream> SpillStream;
    std::int32_t MemoryPageLimit;
    std::unique_ptr<TQUVMemoryPageManager> MemoryPages;
    bool MemoryOnly;
    TQUVTemporaryStorage Storage;

private:
    void CheckAllocated(std::int32_t pageNo, std::int32_t code) const;
    void GrowUsedPages();
};

class TQUVTemporaryDatabaseData;

// One table of the temporary database. Records are appended and read back,
// never changed or deleted; each BLOB value is appended to BlobStream as
// int32 block count, int64 plain size, int64 raw size R and the R raw bytes
// of its compressed block chain, and a record names it by the int64
// position of that header in the first 8 bytes of the field.
//
// Records added inside a transaction are kept or dropped as it ends. The
// sessions of "TEMP" share one session id, so the table notes the session
// whose transaction changed it first: only that transaction's end keeps or
// drops the changes (a second session's changes inside its own transaction
// go with the first one's).
class TQUVTemporaryTableData : public TQUVTableData {
public:
    TQUVTemporaryTableData(TQUVTemporaryDatabaseData& databaseData, std::int32_t growthStep,
                           std::int32_t writeBufferRecords, const TQUVTemporaryStorage& storage);
    ~TQUVTemporaryTableData() override;
    bool IsTemporaryTableData() const override { return true; }

    void CreateRecordManager() override;
    void CreateFields(const TQUVFieldDefs& fieldDefs) override;
    void CreateIndexes(const TQUVIndexDefs& indexDefs) override;
    void CreateConstraints(const TQUVConstraintDefs& constraintDefs) override;
    // No fields raise 10132. The table keeps everything in memory when the
    // cursor's TempStorageMode is set.
    void CreateTable(TQUVCursor& cursor, const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                     const TQUVConstraintDefs& constraintDefs) override;
    // The base check; then the table data frees itself (and must not be used
    // again) unless `ignoreCursors` is set and cursors remain.
    void DeleteTable(TQUVCursor* cursor, bool ignoreCursors) override;
    void EmptyTable(TQUVCursor* cursor) override;
    void AddCursor(TQUVCursor& cursor) override;
    void AddIndex(TQUVIndexDef& indexDef, TQUVCursor& cursor) override;
    void DeleteIndex(std::int32_t indexId, TQUVCursor* cursor) override;
    std::int64_t GetMaxRecordOrdinal(std::int32_t sessionId) override;
    std::int64_t RecordIdToOrdinal(const TQUVRecordId& recordId) override;
    void OrdinalToRecordId(TQUVRecordId& recordId, std::int64_t ordinal) override;
    bool OrdinalsAreDense() override { return true; }
    void SetBlobFromStream(TQUVCursor& cursor, std::int32_t fieldNo, TQUVLocalBLOBStream& stream) override;
    std::unique_ptr<TQUVLocalBLOBStream> OpenBlobStream(TQUVCursor& cursor, bool inserting, std::uint8_t mode,
                                                        std::int32_t fieldNo) override;
    void GetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, std::uint8_t*& raw, TQUVBlobDataRecord& data,
                     void* record) override;
    void SetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, const std::uint8_t* raw,
                     const TQUVBlobDataRecord& data, void* record) override;
    void ReleaseCachedBlob(void* record, std::int32_t fieldNo, std::uint8_t*& raw) override;
    // False, leaving the table as it was, when the record or one of its keys
    // cannot be stored.
    bool InsertRecord(TQUVCursor& cursor) override;
    // A new record that needs nothing but storing: the table keeps no index
    // and has no AUTOINC field (a statement's result table).
    bool StoresPlainRecords() const;
    // InsertRecord for such a table, under the database data's lock the
    // caller holds: the same checks, errors and outcome, without the steps
    // for indexes and counters.
    bool InsertPlainRecord(TQUVCursor& cursor);
    // InsertPlainRecord for `count` records lying `stride` bytes apart from
    // `records` (whole record buffers of the cursor), one after the other,
    // committed once after the last: the records stored, fewer when one
    // cannot be (the table then holds those before it). The cursor is left
    // on the last record stored, its own buffer as it was.
    std::int32_t InsertPlainRecords(TQUVCursor& cursor, std::uint8_t* records, std::int32_t count,
                                    std::size_t stride);
    // Reorders the records by one integer field as an ascending index over
    // it would read them (SortByInteger), for a table without indexes or
    // BLOB fields that only `cursor` has open, unfiltered; the cursor is then
    // before the first record. False, the table as it was, otherwise.
    bool SortRecordsByInteger(TQUVCursor& cursor, std::int32_t fieldNo);
    bool DeleteRecord(TQUVCursor&) override { return false; }
    bool UpdateRecord(TQUVCursor&) override { return false; }
    void SetPhysicalRecNo(TQUVCursor& cursor, std::int64_t recNo) override;
    std::int64_t GetPhysicalRecNo(TQUVCursor& cursor) override;
    std::int64_t GetRecordCount(TQUVCursor& cursor) override;
    // A step forward of an unfiltered cursor in physical order reads the
    // next record straight from memory; any other read goes the general way.
    std::uint8_t GetRecord(TQUVCursor& cursor, std::uint8_t mode) override;
    // The read from memory GetRecord takes for `mode`, for a caller that
    // holds the database data's lock: true, the next record in the cursor's
    // buffer and the cursor on it, when it applies; else false and the
    // cursor as it was (GetRecord then reads it the general way).
    bool StepForwardUnderLock(TQUVCursor& cursor, std::uint8_t mode) const {
        return StepsForwardInMemory(cursor, mode) && StepForwardInMemoryLocked(cursor);
    }
    std::int64_t GetLastAutoincValue(std::int32_t fieldNo, TQUVBaseSession* session) override;
    // Inside a transaction, undone by its rollback.
    void ContinueAutoincCounters(TQUVCursor& cursor, const std::vector<std::optional<std::int64_t>>& values) override;

    // Keeps or drops what was changed inside the transaction of the session
    // id; given the session, a table another session's open transaction
    // changed is left alone.
    void EndTransaction(std::int32_t sessionId, const TQUVBaseSession* session, bool commit);

    TQUVTemporaryRecordManager& Records() const;
    TQUVTemporaryPageManager& Pages() const { return *OwnPages; }

    std::unique_ptr<TQUVTemporaryPageManager> OwnPages;
    std::unique_ptr<TQUVStream> BlobStream;
    std::int32_t WriteBufferRecords;
    std::int32_t GrowthStep;
    TQUVTemporaryStorage Storage;

private:
    const TQUVFieldDefs& Fields() const;
    // A new, empty BlobStream when the table has BLOB fields.
    void NewBlobStream();
    TQUVStream& CheckedBlobStream(std::int32_t code) const;
    // Appends a value's header and raw bytes to BlobStream; its position.
    std::int64_t AppendBlob(std::int32_t blockCount, std::int64_t plainSize, TQUVStream* rawStream,
                            const std::uint8_t* raw, std::int64_t rawSize, std::int32_t seekCode,
                            std::int32_t writeCode);
    // Reads the header of the value at `position`; raw size R is checked
    // against the stream.
    TQUVBlobDataRecord ReadBlobHeader(std::int64_t position, std::int32_t seekCode, std::int32_t readCode);
    // Whether a read of `mode` is a step forward from a record of an
    // unfiltered cursor in physical order, with a session and a buffer:
    // what the general path sends unchanged to the record manager.
    static bool StepsForwardInMemory(const TQUVCursor& cursor, std::uint8_t mode) {
        return mode == QUVNavigateNext && !cursor.Bof && !cursor.Eof && !cursor.HasActiveIndex() &&
               !cursor.IsFiltered() && cursor.Session && cursor.CurrentRecord;
    }
    // The record after the cursor's into its buffer when the manager holds
    // it in memory; else false and the cursor as it was. The caller holds
    // the database data's lock.
    bool StepForwardInMemoryLocked(TQUVCursor& cursor) const {
        QUV_ASSERT(DatabaseData->EngineLock.HeldByThisThread(), "records are read under the database data's lock");
        return RecordManager && IndexManager &&
               static_cast<const TQUVTemporaryRecordManager&>(*RecordManager)
                   .StepForwardInMemory(cursor.RecordId, cursor.CurrentRecord);
    }
    // StepForwardInMemoryLocked under the lock.
    bool StepForwardInMemory(TQUVCursor& cursor);
    // A new record stored (by InsertRecordAndKeys, or only stored when
    // `plain`), journalled, and committed outside a transaction; the table as
    // it was when storing fails or throws.
    bool StoreNewRecord(TQUVCursor& cursor, bool plain);
    // The record stored and the filter bitmap kept in step: no index, no counter.
    bool StorePlainRecord(TQUVCursor& cursor);
    void JournalChange(TQUVCursor& cursor);
    void CommitOutsideTransaction(TQUVCursor& cursor);
    // Notes the cursor's session as the one whose transaction changes the
    // table, unless another's already does.
    void JoinTransaction(const TQUVCursor& cursor);

    // BlobStream as it was when the open transaction emptied the table.
    std::unique_ptr<TQUVStream> emptiedBlobStream_;
    std::vector<std::int64_t> transactionCounters_;
    // The session whose open transaction changed the table; none outside one.
    const TQUVBaseSession* transactionSession_ = nullptr;
};

// The process-wide temporary database "TEMP".
class TQUVTemporaryDatabaseData : public TQUVDatabaseData {
public:
    TQUVTemporaryDatabaseData();
    ~TQUVTemporaryDatabaseData() override;

    TQUVTableData& CreateTableData(TQUVCursor& cursor) override;
    std::int32_t NewObjectId() override;
    // Every table keeps or drops what was changed inside a transaction of
    // the session id (of any session: they all have id 0).
    void CommitSessionPages(std::int32_t sessionId, bool flag) override;
    void RollbackSessionPages(std::int32_t sessionId) override;
    // Every table the session's transaction changed keeps or drops its changes.
    void CommitSession(TQUVBaseSession& session, bool flag) override;
    void RollbackSession(TQUVBaseSession& session) override;

    std::int32_t ObjectIdCounter = 0;
    // Budget and spill files of the tables created from now on.
    TQUVTemporaryStorage Storage;

private:
    // Each table's EndTransaction; the caller holds the engine lock.
    void EndTransactions(std::int32_t sessionId, const TQUVBaseSession* session, bool commit);
};

inline constexpr const char* QUVTemporaryDatabaseName = "TEMP";
