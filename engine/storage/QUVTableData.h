// The shared, in-process state of one open table of one database: its field,
// index, constraint and record managers, the cursors open on it, and what
// the cursors need of it: reading records in physical or index order with
// range, filter and sort restrictions, locating and key searches, record
// numbers, definition changes, and the commit or rollback of a session's
// pages. The storage kinds (disk, temporary, in-memory) derive from it.
// Also the filter bitmap that remembers which records pass a cursor's
// restrictions, and the table scan that every restricted read goes through.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QUVConstraintManager.h"
#include "QUVCursor.h"
#include "QUVIndexManager.h"
#include "QUVRecordManager.h"
#include "QUVTypes.h"
#include "QUVStorageErrors.h"

class TQUVBaseSession;
class TQUVDatabaseData;
class TQUVExpression;
class TQUVDiskTableData;
class TQUVKeptScanConditions;
class TQUVKeyPath;
class TQUVLocalBLOBStream;
class TQUVPageManager;
class TQUVScanSearchCondition;
class TQUVScanSearchConditionArray;
class TQUVTableData;

// Native codes of the checks this unit adds.
inline constexpr TQUVError QUVBitmapPositionRangeCode = QUVErrBitmapPositionRange;
inline constexpr TQUVError QUVCursorWithoutSessionCode = QUVErrCursorWithoutSession;
inline constexpr TQUVError QUVTableWithoutManagerCode = QUVErrTableWithoutManager;
inline constexpr TQUVError QUVCursorWithoutSearchKeyCode = QUVErrCursorWithoutSearchKey;
inline constexpr TQUVError QUVCursorWithoutRecordCode = QUVErrCursorWithoutRecord;

// How a stored BLOB value is copied without decompressing it.
struct TQUVBlobDataRecord {
    std::int32_t BlockCount = 0;
    std::int64_t PlainSize = 0;
    std::int64_t RawSize = 0;
};

// The filter bitmap of one cursor: one bit per position, set when the record
// at that position passes the cursor's restrictions. Positions are record
// ordinals of the storage kind, or approximate positions in the cursor's
// index (KeyedByIndex), which every record change moves.
class TQUVRecordBitmap : public TQUVFilterBitmap, public TQUVPathBitmap {
public:
    // Raises 10425 without a table data.
    explicit TQUVRecordBitmap(TQUVTableData* tableData);

    void SetSize(std::int64_t bitCount);
    // Room for positions below `bitCount` (a hint: a count past a bitmap's
    // range reserves nothing).
    void Reserve(std::int64_t bitCount);
    // Not Built, no bits.
    void Invalidate() override;
    TQUVRecordBitmap* AsRecordBitmap() override { return this; }
    // The table's records changed since the bitmap was reset: its change
    // counter moved, or came back to the same value through other records.
    bool IsOutdated() const;
    std::int64_t GetCount() const { return Bits.SetBitCount(); }
    void SetAll() { Bits.SetAll(); }
    // By record ordinal; a bitmap keyed by index is invalidated instead.
    void IncludeRecord(const TQUVRecordId& recordId);
    void ExcludeRecord(const TQUVRecordId& recordId);
    // By the approximate position of a path of the index.
    void IncludeRecordAtPath(std::int32_t indexId, const TQUVKeyPath& path);
    void ExcludeRecordAtPath(std::int32_t indexId, const TQUVKeyPath& path) override;
    bool IsRecordInBitmap(std::int32_t indexId, const TQUVKeyPath& path) override;
    // The 1-based number of the record among the set bits; -1 beyond the bits.
    std::int64_t GetRecNoOfRecord(const TQUVRecordId& recordId) const;
    std::int64_t GetRecNoAtPath(std::int32_t indexId, const TQUVKeyPath& path) const;
    // The record of the recNo-th set bit (recNo from 1 to GetCount()).
    void GetRecordIdByRecNo(TQUVRecordId& recordId, std::int64_t recNo) const;
    void SetPathByRecNo(std::int32_t indexId, TQUVKeyPath& path, std::int64_t recNo) const;
    // The next (or previous) set bit after the current record's ordinal, or
    // the first (last) from the boundary. With `ahead`, also the record of
    // the set bit after that one (PageNo -1 for none), which the bits keep
    // for the next step from the found record.
    bool FindRecord(bool fromBoundary, bool forward, TQUVRecordId& recordId, const TQUVRecordId& current,
                    TQUVRecordId* ahead = nullptr) const;
    bool FindRecordAtPath(bool fromBoundary, bool forward, std::int32_t indexId, TQUVKeyPath& path,
                          const TQUVKeyPath* current) const;

    TQUVBitsArray Bits;
    TQUVTableData* TableData;
    bool Built = false;
    bool KeyedByIndex = false;
    std::int32_t KeyIndexId = -1;     // the index whose positions the bits are; -1 ordinals
    std::int32_t ChangeCounter = -1;  // the record manager's when last reset
    std::int64_t CounterStamp = -1;   // and its counter stamp then

private:
    // A position as a bit number; positions past the bit array's range raise.
    static std::int32_t BitNumber(std::int64_t position);
    void SetBitAt(std::int64_t position, bool value);
    bool FindFrom(bool fromBoundary, bool forward, std::int64_t start, std::int32_t& found) const;
};

// The outcome of merging two conditions on one index (see MergeConditionPair).
enum class TQUVMergeOutcome : std::uint8_t {
    Contradiction,  // no record can satisfy both
    KeepP,          // p stays
    TakeQ,          // p becomes q
    Shorter,        // p becomes the one with fewer key fields (p when equal)
    Longer,         // p becomes the one with more key fields (p when equal)
    LongerEqual,    // as Longer, then its operator becomes =
    NoMerge,        // both stay
};

// The merge table: p already kept, q the candidate, k the order of p's key
// against q's over the smaller key field count, pn and qn the key field
// counts. A pair with operator 0 on either side does not merge.
TQUVMergeOutcome QUVMergeOutcome(std::uint8_t pOperator, std::uint8_t qOperator, std::int32_t k, std::int32_t pn,
                                 std::int32_t qn);

class TQUVTableData {
public:
    explicit TQUVTableData(TQUVDatabaseData& databaseData);
    TQUVTableData(const TQUVTableData&) = delete;
    TQUVTableData& operator=(const TQUVTableData&) = delete;
    virtual ~TQUVTableData();

    // The table data's own kind (asked at every open and close of a cursor,
    // so no dynamic_cast): the disk table data, none for the other kinds;
    // whether it is a temporary table's.
    virtual TQUVDiskTableData* AsDiskTableData() { return nullptr; }
    virtual bool IsTemporaryTableData() const { return false; }

    // ---- operations of the storage kinds -----------------------------------
    virtual void CreateRecordManager() = 0;
    // New object ids; the field manager takes a copy, lays the fields out and
    // sets up the AUTOINC counters.
    virtual void CreateFields(const TQUVFieldDefs& fieldDefs);
    // New object ids; the index manager takes the list.
    virtual void CreateIndexes(const TQUVIndexDefs& indexDefs);
    // New object ids; type 1 or above 4 raises 30058; the constraint manager
    // takes a copy for this table, binds and names it.
    virtual void CreateConstraints(const TQUVConstraintDefs& constraintDefs);
    // The disk and in-memory stores: only primary, unique, not-null and check
    // constraints (30040 otherwise), under a new constraint manager.
    void CreateStoredConstraints(const TQUVConstraintDefs& constraintDefs);
    // DataOffset and CompareSize of the cursor; returns the memory record size.
    virtual std::int32_t GetCursorRecordInfo(TQUVCursor& cursor);
    virtual void CommitSessionPages(std::int32_t sessionId, bool skip);
    virtual void RollbackSessionPages(std::int32_t sessionId, bool skip);
    // Keep or drop the pages that building a search index (GetIndexForFields)
    // changed: CommitSessionPages / RollbackSessionPages here.
    virtual void CommitSearchIndexPages(std::int32_t sessionId, bool skip) { CommitSessionPages(sessionId, skip); }
    virtual void DiscardSearchIndexPages(std::int32_t sessionId, bool skip) { RollbackSessionPages(sessionId, skip); }
    virtual void CreateTable(TQUVCursor& cursor, const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                             const TQUVConstraintDefs& constraintDefs) = 0;
    // Raises 20017 while cursors are open, unless `ignoreCursors`.
    virtual void DeleteTable(TQUVCursor* cursor, bool ignoreCursors);
    // Resets the AUTOINC counters and empties every index.
    virtual void EmptyTable(TQUVCursor* cursor);
    // Raises 10150 while cursors are open.
    virtual void RenameTable(const std::string& newName, TQUVCursor* cursor);
    virtual void AddCursor(TQUVCursor& cursor);
    virtual void RemoveCursor(TQUVCursor& cursor);
    virtual void RenameField(const std::string& oldName, const std::string& newName);
    virtual void AddIndex(TQUVIndexDef& indexDef, TQUVCursor& cursor);
    virtual void DeleteIndex(std::int32_t indexId, TQUVCursor* cursor);
    // Record ordinals the table can use (the bits of a physical filter bitmap).
    virtual std::int64_t GetMaxRecordOrdinal(std::int32_t sessionId) = 0;
    virtual std::int64_t RecordIdToOrdinal(const TQUVRecordId& recordId) = 0;
    virtual void OrdinalToRecordId(TQUVRecordId& recordId, std::int64_t ordinal) = 0;
    // Every ordinal below GetMaxRecordOrdinal names a record, so that a
    // bitmap of every record can be set at once.
    virtual bool OrdinalsAreDense() { return false; }
    virtual void ReleaseRecordBlobCaches(void* record);
    // Reads the current, next or prior record of the cursor's set into its
    // CurrentRecord (QUVRecordFound ... QUVRecordMissing).
    virtual std::uint8_t GetRecord(TQUVCursor& cursor, std::uint8_t mode);
    // GetRecord for a caller that holds the engine lock already; inline, as
    // a table kind's GetRecord runs it on every step.
    std::uint8_t GetRecordLocked(TQUVCursor& cursor, std::uint8_t mode) {
        TQUVBaseRecordManager& records = CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager);
        if (records.RecordCount == 0) return QUVRecordAfterLast;
        if (cursor.HasSortFields() && (mode == QUVNavigateNext || mode == QUVNavigatePrior) && !cursor.Bof &&
            !cursor.Eof)
            return StepAfterPositionKey(cursor, mode, records);
        return NavigateFiltered(cursor, mode, false);
    }
    // Moves the cursor to the first record of its set that the expression
    // accepts; stays where it was when there is none.
    virtual bool LocateRecord(TQUVCursor& cursor, TQUVExpression* expression);
    // Moves the cursor to the first record whose key relates to its SearchKey
    // by `op` in its current index; the record itself is not read.
    virtual bool FindKey(TQUVCursor& cursor, std::uint8_t op);
    virtual void SetBlobFromStream(TQUVCursor& cursor, std::int32_t fieldNo, TQUVLocalBLOBStream& stream) = 0;
    virtual void ReleaseBlob(void* record, std::int32_t fieldNo);
    virtual void ReleaseRecordBlobs(void* record);
    virtual std::unique_ptr<TQUVLocalBLOBStream> OpenBlobStream(TQUVCursor& cursor, bool inserting,
                                                                std::uint8_t mode, std::int32_t fieldNo) = 0;
    // The stored bytes of a BLOB value without decompressing them (a store may
    // note its cached value in `record`); `raw` is
    // released through ReleaseCachedBlob.
    virtual void GetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, std::uint8_t*& raw, TQUVBlobDataRecord& data,
                             void* record) = 0;
    virtual void SetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, const std::uint8_t* raw,
                             const TQUVBlobDataRecord& data, void* record) = 0;
    virtual void ReleaseCachedBlob(void* record, std::int32_t fieldNo, std::uint8_t*& raw) = 0;
    virtual bool InsertRecord(TQUVCursor& cursor) = 0;
    virtual bool DeleteRecord(TQUVCursor& cursor) = 0;
    virtual bool UpdateRecord(TQUVCursor& cursor) = 0;
    // Positions the cursor on the recNo-th record of its set (from 1; a
    // number above the count means the last, below 1 the first).
    virtual void SetRecNo(TQUVCursor& cursor, std::int64_t recNo);
    // The number of the cursor's record in its set; -1 at Bof, Eof or in an empty set.
    virtual std::int64_t GetRecNo(TQUVCursor& cursor);
    virtual void SetPhysicalRecNo(TQUVCursor& cursor, std::int64_t recNo) = 0;
    virtual std::int64_t GetPhysicalRecNo(TQUVCursor& cursor) = 0;
    // All records of the table.
    virtual std::int64_t GetRecordCount(TQUVCursor& cursor) = 0;
    virtual std::int64_t GetLastAutoincValue(std::int32_t fieldNo, TQUVBaseSession* session);
    // The table's AUTOINC counters as they stand, one per field (see
    // TQUVBaseFieldManager::AutoincCounters).
    virtual std::vector<std::int64_t> ReadAutoincCounters(TQUVCursor& cursor);
    // Each field's counter goes on from the value given for it
    // (TQUVBaseFieldManager::ContinueAutoincCounter; none given: it stays),
    // kept as a record change of the cursor is.
    virtual void ContinueAutoincCounters(TQUVCursor& cursor, const std::vector<std::optional<std::int64_t>>& values);
    // Whether the last open that repaired the table found its counters
    // unreadable, or not one a field: none of them tells where the table's
    // values had got to.
    virtual bool AutoincCountersLost() const { return false; }
    // Rebuilds the outdated temporary indexes for every cursor of the session.
    virtual void RefreshSessionIndexes(std::int32_t sessionId);

    // ---- base operations ---------------------------------------------------
    // The database data's lock (re-entrant).
    void Lock();
    void Unlock();
    void AssignObjectIds(TQUVMetaObjectDefs& definitions);
    // The memory record size; 10131 for a table without fields.
    std::int32_t GetRecordBufferSize() const;
    void DeleteAllIndexes(TQUVCursor* cursor);
    // The name of an index of the cursor's session that serves the lists,
    // built as a temporary index when there is none (created true).
    void GetIndexForFields(TQUVCursor& cursor, const std::vector<std::string>& names, std::string& indexName,
                           bool& created, const std::vector<std::string>& orders,
                           const std::vector<std::string>& cases);
    bool HasIndexForFields(TQUVCursor& cursor, const std::vector<std::string>& names,
                           const std::vector<std::string>& orders, const std::vector<std::string>& cases);
    // The cursor's CurrentRecord lies inside its range.
    bool IsInRange(TQUVCursor& cursor);
    // The cursor's CurrentRecord passes its range, filters and callback.
    bool ApplyFilterToRecord(TQUVCursor& cursor);
    // Routes a request to the index manager (index order) or the record manager.
    void ReadRecord(std::int32_t sessionId, TQUVNavigationRequest& request, std::int32_t changeCounter,
                    TQUVIndexPositionCache* cache);
    std::uint8_t NavigateFiltered(TQUVCursor& cursor, std::uint8_t mode, bool buildBitmap);
    // Keeps the record just read into the cursor's CurrentRecord at
    // `recordId` as the place its next step starts from (inline: every
    // step in index order keeps one).
    void KeepPlace(TQUVCursor& cursor, const TQUVRecordId& recordId) {
        const std::int32_t size = cursor.RecordSize;
        if (!cursor.CurrentRecord || size <= 0) return;
        TQUVPlaceRecord& place = cursor.PlaceRecord;
        if (place.Size < size) {
            place.Bytes = TQUVMemoryHolder(size);
            place.Size = size;
        }
        std::memcpy(place.Bytes.get(), cursor.CurrentRecord, static_cast<std::size_t>(size));
        place.RecordId = recordId;
    }
    // The fields of the record the cursor stands on as it read them (nil
    // when it kept no place there): what a step in index order goes on from,
    // whatever the record's slot holds now.
    static const void* KeptPlace(const TQUVCursor& cursor) {
        const TQUVPlaceRecord& place = cursor.PlaceRecord;
        return place.RecordId == cursor.RecordId && place.Bytes ? place.Bytes.get() : nullptr;
    }
    // The kept place, else the cursor's CurrentRecord (nil without one).
    static const void* PlaceOfCurrent(const TQUVCursor& cursor) {
        const void* kept = KeptPlace(cursor);
        return kept ? kept : cursor.CurrentRecord;
    }
    // Where the cursor's record stands in `index` for a step one way: on its
    // own entry (Own, in `path`); gone, after the entry now last before its
    // place in scan direction (Before, in `path`) or at the boundary when
    // none is (Start); nowhere known (Unknown); or read at its id without an
    // entry in the index (NoEntry). `record` receives the fields of the
    // record found at its place (Own) as the cursor read them.
    enum class TCurrentPlace : std::uint8_t { Own, Before, Start, Unknown, NoEntry };
    TCurrentPlace FindCurrentPlace(TQUVCursor& cursor, std::int32_t sessionId, TQUVIndex& index, bool forward,
                                   TQUVKeyPath& path, void* record);
    // GetRecord's step in a sort order: from the current record's key, read
    // first (and freed after the step).
    std::uint8_t StepAfterPositionKey(TQUVCursor& cursor, std::uint8_t mode, TQUVBaseRecordManager& records);
    // The number of records in the cursor's set.
    virtual std::int64_t GetFilteredRecordCount(TQUVCursor& cursor);
    void ResetFilterBitmap(TQUVRecordBitmap& bitmap, std::int32_t indexId);
    void EnsureFilterBitmap(TQUVCursor& cursor);
    virtual void RebuildFilterBitmap(TQUVCursor& cursor);
    // The approximate position of a path of the index, and its inverse.
    std::int64_t GetPathPosition(std::int32_t indexId, const TQUVKeyPath& path);
    void SetPathPosition(std::int32_t indexId, TQUVKeyPath& path, std::int64_t position);
    // Places the path on the record's entry; false when the record no longer exists.
    bool FindRecordPathForRecord(std::int32_t sessionId, std::int32_t indexId, TQUVKeyPath& path,
                                 const TQUVRecordId& recordId);
    void GetRecordIdByPathInIndex(std::int32_t sessionId, std::int32_t indexId, TQUVRecordId& recordId,
                                  const TQUVKeyPath& path);
    // The cursor's filter bitmap, created when it has none (inline: every
    // filtered step asks for it).
    TQUVRecordBitmap& FilterBitmapOf(TQUVCursor& cursor) {
        TQUVRecordBitmap* bitmap = cursor.FilterBitmap ? cursor.FilterBitmap->AsRecordBitmap() : nullptr;
        return bitmap && bitmap->TableData == this ? *bitmap : NewFilterBitmap(cursor);
    }
    TQUVRecordBitmap& NewFilterBitmap(TQUVCursor& cursor);

    // ---- table scans -------------------------------------------------------
    // The first record of the cursor's set in scan direction that also passes
    // `expression` and the key condition, or, with `build`, every such record
    // marked in the bitmap. From the boundary the scan starts at the first
    // (last) record, else after (before) the cursor's current record.
    bool Scan(TQUVCursor& cursor, TQUVExpression* expression, bool build, TQUVRecordBitmap* bitmap,
              TQUVRecordId* foundId, bool forward, bool fromBoundary, const TQUVScanSearchCondition* keyCondition);
    // The conditions of one scan built, given their indexes and merged.
    std::unique_ptr<TQUVScanSearchConditionArray> GatherScanConditions(TQUVCursor& cursor, std::int32_t sessionId,
                                                                       bool forward, TQUVExpression* expression,
                                                                       const TQUVScanSearchCondition* keyCondition,
                                                                       bool& contradiction);
    // The cursor's kept conditions, gathered again when the scan starts from
    // an end or they are out of date; nil while a scan is using them.
    TQUVKeptScanConditions* KeptScanConditions(TQUVCursor& cursor, std::int32_t sessionId, bool fromBoundary);
    void BuildScanConditions(TQUVCursor& cursor, TQUVScanSearchConditionArray& conditions, bool forward,
                             TQUVExpression* expression, const TQUVScanSearchCondition* keyCondition);
    // Merges the index conditions of each index, drops duplicates and puts
    // the filter-bound entries last; `conditions` is kept as it was when
    // they contradict each other.
    void MergeScanConditions(std::unique_ptr<TQUVScanSearchConditionArray>& conditions, bool& contradiction);
    bool CanMergeConditions(const TQUVScanSearchCondition& a, const TQUVScanSearchCondition& b) const;
    void MergeConditionPair(TQUVScanSearchCondition& p, const TQUVScanSearchCondition& q, bool& merged,
                            bool& contradiction);
    bool IsSameCondition(const TQUVScanSearchCondition& a, const TQUVScanSearchCondition& b);
    void RemoveDuplicateConditions(TQUVScanSearchConditionArray& conditions);
    // The condition (P) or range (P, Q) that drives the scan; P = -1 for a full scan.
    void ChooseScanConditions(std::int32_t sessionId, TQUVScanSearchConditionArray& conditions,
                              std::int32_t activeIndexId, const TQUVRecordId& currentId, bool forward,
                              bool hasFilterCallback, std::int32_t& p, std::int32_t& q);
    double EstimateConditionCost(std::int32_t sessionId, TQUVScanSearchConditionArray& conditions,
                                 std::int32_t activeIndexId, bool hasFilterCallback, std::int32_t p, std::int32_t q);
    double EstimateFullScanCost(std::int32_t sessionId, std::int32_t activeIndexId, const TQUVRecordId& currentId);
    bool IsUniqueLikeIndex(std::int32_t indexId);
    bool NeedsRecordCheck(const TQUVScanSearchConditionArray& conditions, std::int32_t p, bool hasFilterCallback,
                          std::int32_t q) const;
    bool CheckRemainingConditions(TQUVScanSearchConditionArray& conditions, std::int32_t p,
                                  const TQUVRecordId& recordId, const void* record, TQUVCursor& owner,
                                  std::int32_t q);
    bool RecordMatchesCondition(const TQUVScanSearchCondition& condition, const void* record);
    bool FindInBitmap(TQUVCursor& cursor, std::int32_t sessionId, bool fromBoundary, std::int32_t indexId,
                      TQUVRecordBitmap& bitmap, TQUVRecordId& recordId, const TQUVRecordId& current, bool forward);

    // ---- members -----------------------------------------------------------
    std::uint8_t RepairOnOpen = 0;
    TQUVPageManager* PageManager = nullptr;
    TQUVDatabaseData* DatabaseData;
    std::string TableName;
    std::unique_ptr<TQUVBaseFieldManager> FieldManager;
    std::unique_ptr<TQUVBaseConstraintManager> ConstraintManager;
    std::unique_ptr<TQUVBaseIndexManager> IndexManager;
    std::unique_ptr<TQUVBaseRecordManager> RecordManager;
    std::vector<TQUVCursor*> Cursors;  // not owned
    std::uint8_t TempStorageMode = 0;

protected:
    // The record changes every kind builds its InsertRecord, UpdateRecord and
    // DeleteRecord on, under the lock. Each stores or removes the record
    // through the record manager and keeps the indexes and the cursor's
    // filter bitmap in step; the record and all its index entries change
    // together or not at all. The kind adds its own steps around them (BLOB
    // values, counters, commits).
    // Stores CurrentRecord as a new record; RecordId names it.
    bool InsertRecordAndKeys(TQUVCursor& cursor);
    // Replaces the record RecordId names by CurrentRecord; OldRecord holds
    // the record as it was read.
    bool UpdateRecordAndKeys(TQUVCursor& cursor);
    // Removes the record RecordId names; CurrentRecord is re-read first.
    bool DeleteRecordAndKeys(TQUVCursor& cursor);
    // A built filter bitmap of the cursor takes the changed record (included
    // when it passes the cursor's restrictions, else excluded); one that was
    // current before the change stays current unless thinned to distinct
    // sort values.
    void KeepFilterBitmapInStep(TQUVCursor& cursor, std::int32_t changeCounterBefore, bool deleted);

    // ContinueAutoincCounters' change of the field manager's counters alone.
    void ContinueCounters(const std::vector<std::optional<std::int64_t>>& values);

    // Requires the managers a read or change needs.
    TQUVBaseRecordManager& CheckedRecordManager(std::int32_t code) const;
    TQUVBaseIndexManager& CheckedIndexManager(std::int32_t code) const;
    static std::int32_t SessionIdOf(const TQUVCursor& cursor);

private:
    struct TRecordChange;
    TRecordChange BeginRecordChange(TQUVCursor& cursor, bool needsOldRecord);
    struct TScanWalk;
    // Walks the candidates of the chosen condition (or range) in `index`
    // from the cursor's record; each one that passes the remaining
    // conditions (read and tested when `check` is set) goes to `visit`,
    // which answers whether to go on. With `readAhead` and no check the
    // entries of one page come without an index step each, the scan
    // standing on the last of them: for a visit that reads no path.
    void WalkIndex(TScanWalk& walk, TQUVIndex& index, bool restart, bool check, bool readAhead,
                   const std::function<bool(const TQUVRecordId&, TQUVIndexScan&)>& visit);
    bool ExecuteScan(TScanWalk& walk);
    bool FullScan(TScanWalk& walk);
    bool ActiveIndexScan(TScanWalk& walk);
    bool PhysicalOrderScan(TScanWalk& walk);
    bool OtherIndexScan(TScanWalk& walk);
    // FindKey's search where the key is all the cursor asks: the first entry
    // the condition admits on the cursor's active index.
    bool FindFirstKeyEntry(TQUVCursor& cursor, const TQUVScanSearchCondition& condition, TQUVRecordId& found);
    // Reads a record by its id into `record`; false when it does not exist.
    bool ReadRecordById(std::int32_t sessionId, const TQUVRecordId& recordId, void* record);
    const TQUVIndexDef& IndexDefOf(std::int32_t indexId) const;
    double PageDataSize() const;

    // Index definitions in step with the record manager's counter before a
    // change, so that a change undone leaves them in step.
    std::vector<std::int32_t> IndexesInStep() const;
    void KeepIndexesInStep(const std::vector<std::int32_t>& indexIds);
    // Puts back the index entries of the cursor's OldRecord after its update failed.
    void RestoreOldKeys(TQUVCursor& cursor);
};
