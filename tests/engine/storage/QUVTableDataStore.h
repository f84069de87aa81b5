// The smallest store on which the table data runs end to end in tests:
// records in memory slots, B-tree indexes in an in-memory page store, a
// database data that hands out object ids, and a cursor that works through
// the table data as the SQL layer's local cursor does. Faults can be
// injected into the index entry operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QUVBTree.h"
#include "QUVCursor.h"
#include "QUVDatabaseData.h"
#include "QUVMemEngine.h"
#include "QUVTableData.h"
#include "QUVTestDoubles.h"

// Counts the entry operations of every index of a table and fails the one
// numbered FailAt (0 the first; -1 never).
struct TIndexFaults {
    std::int32_t FailAt = -1;
    std::int32_t Calls = 0;
    void Step();
};

// Records in slots, ids {slot, 0}; a deleted slot stays empty so ids do not move.
class TSlotRecordManager : public TQUVBaseRecordManager {
public:
    explicit TSlotRecordManager(std::int32_t recordSize) { RecordBufferSize = recordSize; }

    void EmptyRecords(std::int32_t sessionId) override;
    bool InsertRecord(std::int32_t sessionId, const void* record, TQUVRecordId& recordId) override;
    bool UpdateRecord(std::int32_t sessionId, const void* record, const TQUVRecordId& recordId) override;
    bool DeleteRecord(std::int32_t sessionId, const TQUVRecordId& recordId) override;
    void GetRecord(std::int32_t sessionId, TQUVNavigationRequest& request) override;
    std::int32_t CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) override;
    std::int64_t GetApproximateRecordNo(std::int32_t sessionId, const TQUVRecordId& recordId) override;

    bool Live(std::int32_t slot) const;
    std::vector<std::optional<std::vector<std::uint8_t>>> Slots;
    std::int64_t Reads = 0;  // GetRecord calls
};

class TFaultyIndex : public TQUVBTreeRecordIndex {
public:
    TFaultyIndex(TQUVIndexedTable* manager, TIndexFaults& faults) : TQUVBTreeRecordIndex(manager), faults_(faults) {}
    void InsertEntry(TQUVCursor& cursor) override;
    void DeleteEntry(TQUVCursor& cursor) override;
    void UpdateEntry(TQUVCursor& cursor, bool removeOld) override;

private:
    TIndexFaults& faults_;
};

class TTestIndexManager : public TQUVBaseIndexManager {
public:
    TTestIndexManager(TQUVTableData* tableData, TQUVPageManager* temporaryPages, TIndexFaults& faults)
        : TQUVBaseIndexManager(tableData, temporaryPages), faults_(faults) {}
    std::unique_ptr<TQUVIndex> NewIndexObject() override { return std::make_unique<TFaultyIndex>(this, faults_); }

private:
    TIndexFaults& faults_;
};

class TSlotTableData : public TQUVTableData {
public:
    explicit TSlotTableData(TQUVDatabaseData& databaseData);
    ~TSlotTableData() override;

    void CreateRecordManager() override;
    void CreateTable(TQUVCursor& cursor, const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                     const TQUVConstraintDefs& constraintDefs) override;
    std::int64_t GetMaxRecordOrdinal(std::int32_t sessionId) override;
    std::int64_t RecordIdToOrdinal(const TQUVRecordId& recordId) override { return recordId.PageNo; }
    void OrdinalToRecordId(TQUVRecordId& recordId, std::int64_t ordinal) override;
    bool OrdinalsAreDense() override;
    // The temporary indexes' pages go with the table's.
    void CommitSessionPages(std::int32_t sessionId, bool skip) override;
    void RollbackSessionPages(std::int32_t sessionId, bool skip) override;
    void SetBlobFromStream(TQUVCursor&, std::int32_t, TQUVLocalBLOBStream&) override;
    std::unique_ptr<TQUVLocalBLOBStream> OpenBlobStream(TQUVCursor&, bool, std::uint8_t, std::int32_t) override;
    void GetBlobData(TQUVCursor&, std::int32_t, std::uint8_t*&, TQUVBlobDataRecord&, void*) override;
    void SetBlobData(TQUVCursor&, std::int32_t, const std::uint8_t*, const TQUVBlobDataRecord&, void*) override;
    void ReleaseCachedBlob(void*, std::int32_t, std::uint8_t*&) override;
    bool InsertRecord(TQUVCursor& cursor) override;
    bool DeleteRecord(TQUVCursor& cursor) override;
    bool UpdateRecord(TQUVCursor& cursor) override;
    void SetPhysicalRecNo(TQUVCursor& cursor, std::int64_t recNo) override;
    std::int64_t GetPhysicalRecNo(TQUVCursor& cursor) override;
    std::int64_t GetRecordCount(TQUVCursor& cursor) override;

    TSlotRecordManager& Records() const { return static_cast<TSlotRecordManager&>(*RecordManager); }
    void Commit(TQUVCursor& cursor);

    TQUVMemoryPageManager Pages;
    TQUVMemoryPageManager TemporaryPages;
    TIndexFaults Faults;
};

class TTestDatabaseData : public TQUVDatabaseData {
public:
    TQUVTableData& CreateTableData(TQUVCursor& cursor) override;
    std::int32_t NewObjectId() override { return ++ObjectIdCounter; }

    std::int32_t ObjectIdCounter = 0;
};

// Works through a table data of its database as the local cursor does.
// Filters are test expressions ("field op constant").
class TTableCursor : public TQUVCursor {
public:
    TTableCursor(TQUVDatabaseData& databaseData, TQUVBaseSession& session, const std::string& tableName);
    ~TTableCursor() override;

    void CreateTable(const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                     const TQUVConstraintDefs& constraintDefs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(const std::string& newName) override;
    void InitFieldDefs() override;
    void OpenTable(const TQUVFieldDefs*, const TQUVIndexDefs*, const TQUVConstraintDefs*) override;
    // Unregisters and frees the definitions, filter and BLOB streams it built.
    void CloseTable() override;
    void LockTableData() override { Table->Lock(); }
    void UnlockTableData() override { Table->Unlock(); }
    bool LockTable(std::int32_t, const TQUVLockWait&) override { return true; }
    bool UnlockTable(std::int32_t, bool) override { return true; }
    void AddIndex(const TQUVIndexDef& indexDef) override;
    void DeleteIndex(const std::string& indexName) override;
    void DeleteAllIndexes() override;
    void GetIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                           const std::vector<std::string>& cases, std::string& indexName, bool& created) override;
    bool HasIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                           const std::vector<std::string>& cases) override;
    void CopyFieldValue(std::int32_t, bool, TQUVCursor&, std::int32_t) override;
    void InitRecord(void* record, bool applyDefaults) override;
    std::int64_t GetRecordCount() override { return Table->GetFilteredRecordCount(*this); }
    std::uint8_t GetRecord(std::uint8_t mode) override { return Table->GetRecord(*this, mode); }
    void SetRecNo(std::int64_t recNo) override { Table->SetRecNo(*this, recNo); }
    std::int64_t GetRecNo() override { return Table->GetRecNo(*this); }
    void SetToBegin() override;
    void SetToEnd() override;
    void BeginInsert() override {}
    // Keeps the record as it was read in OldRecord.
    void BeginEdit() override;
    // Drops the open BLOB streams.
    void Cancel(bool) override { BlobStreams.clear(); }
    // Checks the constraints (raising), then inserts or updates.
    void PostRecord(bool insert) override;
    void DeleteRecord() override;
    void SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                      const std::vector<std::string>& cases) override;
    void SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare) override;
    void ClearFilter() override;
    bool Locate(const std::vector<std::string>&, const std::vector<rtl::Variant>&, bool, bool) override;
    bool FindKeyInTable(std::uint8_t mode) override { return Table->FindKey(*this, mode); }
    bool LocateByComparison(const std::string&, std::int32_t, const TQUVVariant&) override;
    // A stream from the table data over BLOB field `fieldNo` of CurrentRecord.
    TQUVLocalBLOBStream* OpenBlob(bool inserting, bool editing, bool browsing, std::uint8_t mode,
                                  std::int32_t fieldNo) override;
    // Hands the field's writable streams back to the table data and closes them.
    void CloseBlob(std::int32_t fieldNo) override;
    void FreeBlobStreams(bool) override { BlobStreams.clear(); }
    std::int64_t GetLastAutoinc(std::int32_t fieldNo) override;
    void BeginBatch() override { InBatch = true; }
    void CommitBatch() override { InBatch = false; }
    void RollbackBatch() override { InBatch = false; }
    bool CheckConstraints(bool insert) override;

    // Locates the first record of the set for which the expression text holds.
    bool LocateText(const std::string& text);
    // Sets the Int field `fieldNo` of the current record (Null with no value).
    void SetInt(std::int32_t fieldNo, std::optional<std::int32_t> value);
    std::optional<std::int32_t> Int(std::int32_t fieldNo) const;

    TQUVDatabaseData& DatabaseData;
    TQUVTableData* Table = nullptr;

private:
    void Bind(TQUVTableData& table);
    std::unique_ptr<TQUVExpression> Expression(const std::string& text);
};
