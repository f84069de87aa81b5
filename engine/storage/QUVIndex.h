// The abstract index object of a table, and what an index asks of the table
// it belongs to and of the filter bitmaps it thins out. The B-tree record
// index (QUVBTree.h) is the one implementation.
#pragma once

#include <cstdint>
#include <memory>

#include "QUVDefinitions.h"
#include "QUVRecordManager.h"

class TQUVBaseFieldManager;
class TQUVCursor;
class TQUVIndexPositionCache;
class TQUVKeyPath;
class TQUVPageManager;
class TQUVScanSearchCondition;

// The table side of an index: the index manager of a table answers for its
// table data.
class TQUVIndexedTable {
public:
    virtual ~TQUVIndexedTable() = default;
    // The table's field manager (field definitions and record layout), or nil.
    virtual TQUVBaseFieldManager* GetFieldManager() = 0;
    // The table's record manager, or nil; an index reads records through it
    // in physical order when it is built.
    virtual TQUVBaseRecordManager* GetRecordManager() = 0;
    // The page manager that keeps the pages of the index: the temporary one
    // for a temporary index, else the table's.
    virtual TQUVPageManager* GetPageManagerForIndex(const TQUVIndexDef& indexDef) = 0;
};

// A filter bitmap whose positions stand for entries of an index.
class TQUVPathBitmap {
public:
    virtual ~TQUVPathBitmap() = default;
    virtual bool IsRecordInBitmap(std::int32_t indexId, const TQUVKeyPath& path) = 0;
    virtual void ExcludeRecordAtPath(std::int32_t indexId, const TQUVKeyPath& path) = 0;
};

// The state of one range scan over an index, made by BeginScan.
class TQUVIndexScan {
public:
    virtual ~TQUVIndexScan() = default;
    // The scan may keep the page it stands on between steps: set only while
    // nothing between the steps reads or changes the table's pages but the
    // scan's own session (no record read, no owner's filter).
    bool HoldPage = false;
};

class TQUVIndex {
public:
    explicit TQUVIndex(TQUVIndexedTable* indexManager) : IndexManager(indexManager) {}
    TQUVIndex(const TQUVIndex&) = delete;
    TQUVIndex& operator=(const TQUVIndex&) = delete;
    virtual ~TQUVIndex();

    // Builds the index over the table's records (none without a cursor) and
    // stores its root page number in `definition`. The base keeps a copy of
    // the definition.
    virtual void CreateIndex(TQUVCursor* cursor, TQUVIndexDef& definition);
    virtual void DropIndex(std::int32_t sessionId) = 0;
    virtual void EmptyIndex(std::int32_t sessionId) = 0;
    // Binds the object to an existing index. The base keeps a copy of the definition.
    virtual void OpenIndex(const TQUVIndexDef& definition);
    virtual void RebuildIndex(TQUVCursor& cursor) = 0;
    // The same for the records the session sees, with no cursor at hand.
    virtual void RebuildForSession(std::int32_t sessionId) = 0;
    // Next, prior, first or last record in index order from the request's record id.
    virtual void GetRecord(std::int32_t sessionId, TQUVNavigationRequest& request, TQUVIndexPositionCache* cache,
                           std::int32_t changeCounter) = 0;
    // The same from the key held in the request's buffer.
    virtual void GetRecordByKey(std::int32_t sessionId, TQUVNavigationRequest& request,
                                TQUVIndexPositionCache* cache, std::int32_t changeCounter) = 0;
    virtual std::unique_ptr<TQUVKeyPath> NewKeyPath() = 0;
    virtual void FreeKeyPath(std::unique_ptr<TQUVKeyPath>& path) = 0;
    virtual bool FindRecordPath(std::int32_t sessionId, const TQUVRecordId& recordId, TQUVKeyPath& path,
                                const void* record) = 0;
    // The entry next to the place the record's entry has in index order,
    // whether or not the entry is there (the record may be gone since):
    // the first entry after that place (`after`) or the last before it;
    // false when none lies that side. `record` holds the record's fields.
    virtual bool FindEntryNextToPlace(std::int32_t sessionId, const TQUVRecordId& recordId, const void* record,
                                      bool after, TQUVKeyPath& path) = 0;
    virtual std::int32_t ComparePaths(const TQUVKeyPath* a, const TQUVKeyPath* b) = 0;
    virtual std::int64_t GetRecNo(std::int32_t sessionId, const TQUVRecordId& recordId, const void* record) = 0;
    virtual void GetRecordIdByRecNo(std::int32_t sessionId, TQUVRecordId& recordId, std::int64_t recNo) = 0;
    virtual void BuildDistinctBitmap(std::int32_t sessionId, TQUVPathBitmap& bitmap, std::int32_t columnCount) = 0;
    virtual std::unique_ptr<TQUVIndexScan> BeginScan() = 0;
    virtual void EndScan(std::unique_ptr<TQUVIndexScan>& scan) = 0;
    virtual bool ScanNext(std::int32_t sessionId, bool restart, TQUVIndexScan* scan, TQUVRecordId& recordId,
                          const void* record, const TQUVScanSearchCondition* startCondition,
                          const TQUVScanSearchCondition* endCondition, bool forward) = 0;
    // After a forward ScanNext that found an entry on a scan holding its
    // page: the record ids of up to `capacity` entries that follow it in
    // the same page within the scan's end, the scan moved onto the last of
    // them, so that the next ScanNext goes on after it. 0 when there are none
    // here: ScanNext steps on as ever.
    virtual std::int32_t ScanReadAhead(TQUVIndexScan* scan, TQUVRecordId* recordIds, std::int32_t capacity) = 0;
    // The entry a forward scan bounded by the condition alone gives first
    // (from a fresh start); false when there is none. With a cache, an index
    // that knows the entry's place leaves it there as reading the entry at
    // the change counter would, so that a step from the entry starts there.
    virtual bool FindFirstEntry(std::int32_t sessionId, const TQUVScanSearchCondition& condition,
                                TQUVRecordId& recordId, const void* record, TQUVIndexPositionCache* cache,
                                std::int32_t changeCounter);
    // Whether FindFirstEntry reads records into the scratch `record` it is
    // given; one that works from the keys alone is given none.
    virtual bool FindFirstEntryReadsRecord() const { return true; }
    virtual std::int32_t CompareKeys(const void* recordA, const void* recordB, std::int32_t columnCount) = 0;
    virtual std::int32_t CompareConditions(const TQUVScanSearchCondition& a, const TQUVScanSearchCondition& b) = 0;
    virtual std::int64_t EstimateRangeCount(std::int32_t sessionId, const TQUVScanSearchCondition& a,
                                            const TQUVScanSearchCondition* b, std::int64_t recordCount) = 0;
    virtual bool IsKeyAbsent(std::int32_t sessionId, const void* record) = 0;
    virtual bool IsKeyAbsentOnUpdate(std::int32_t sessionId, const void* oldRecord, const void* newRecord) = 0;
    virtual void InsertEntry(TQUVCursor& cursor) = 0;
    virtual void DeleteEntry(TQUVCursor& cursor) = 0;
    virtual void UpdateEntry(TQUVCursor& cursor, bool removeOld) = 0;
    virtual std::int32_t GetFanOut() = 0;
    virtual void GetRecordIdByPath(std::int32_t sessionId, const TQUVKeyPath& path, TQUVRecordId& recordId) = 0;

    std::unique_ptr<TQUVIndexDef> IndexDef;
    TQUVIndexedTable* IndexManager;

private:
    void KeepDefinition(const TQUVIndexDef& definition);
};
