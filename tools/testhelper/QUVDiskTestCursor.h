// A session and a cursor that drive disk tables the way the SQL layer's
// local session and cursor do: connecting to a database file, opening,
// creating and dropping tables, reading and changing records with the table
// and record locks of multi-user mode, and BLOB values through streams. Used
// by the storage tests and by the multi-process test helper.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QUVCursor.h"
#include "QUVSession.h"

class TQUVDiskDatabaseData;
class TQUVDiskTableData;

// The result codes the cursor leaves in LastResult.
inline constexpr std::int32_t QUVResultRecordChanged = -4;
inline constexpr std::int32_t QUVResultRecordGone = -6;
inline constexpr std::int32_t QUVResultRecordLocked = -12;
inline constexpr std::int32_t QUVResultTableLocked = -13;

class TQUVDiskTestSession : public TQUVBaseSession {
public:
    explicit TQUVDiskTestSession(TQUVDiskDatabaseData& database, bool multiUser = false);
    ~TQUVDiskTestSession() override;

    bool GetConnected() override { return connected_; }
    void SetConnected(bool connected) override;
    std::uint8_t GetDatabaseFlag() override;
    void SetDatabaseFlag(std::uint8_t flag) override;
    void CreateDatabase() override;
    void GetTableNames(TQUVStringList& names) override;
    bool TableExists(const std::string& tableName) override;
    void StartTransaction() override { InTransaction = true; }
    void Commit(bool flush) override;
    // Outside a transaction 20229.
    void Rollback() override;
    void FlushBuffers() override;

    TQUVDiskDatabaseData& Database;

private:
    bool connected_ = false;
};

class TQUVDiskTestCursor : public TQUVCursor {
public:
    TQUVDiskTestCursor(TQUVDiskTestSession& session, const std::string& tableName);
    // A cursor of any session connected to `database`.
    TQUVDiskTestCursor(TQUVBaseSession& session, TQUVDiskDatabaseData& database, const std::string& tableName);
    ~TQUVDiskTestCursor() override;

    void CreateTable(const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                     const TQUVConstraintDefs& constraintDefs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(const std::string& newName) override;
    void InitFieldDefs() override;
    void OpenTable(const TQUVFieldDefs* fieldDefs, const TQUVIndexDefs* indexDefs,
                   const TQUVConstraintDefs* constraintDefs) override;
    void CloseTable() override;
    void LockTableData() override;
    void UnlockTableData() override;
    bool LockTable(std::int32_t lockType, const TQUVLockWait& wait) override;
    bool UnlockTable(std::int32_t lockType, bool tolerateMissing) override;
    void AddIndex(const TQUVIndexDef& indexDef) override;
    void DeleteIndex(const std::string& indexName) override;
    void DeleteAllIndexes() override;
    void GetIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                           const std::vector<std::string>& cases, std::string& indexName, bool& created) override;
    bool HasIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                           const std::vector<std::string>& cases) override;
    void CopyFieldValue(std::int32_t fieldNo, bool visibleList, TQUVCursor& target,
                        std::int32_t targetFieldNo) override;
    void InitRecord(void* record, bool applyDefaults) override;
    void FreeRecordBuffer(std::uint8_t*& buffer) override;
    std::int64_t GetRecordCount() override;
    std::uint8_t GetRecord(std::uint8_t mode) override;
    void SetRecNo(std::int64_t recNo) override;
    std::int64_t GetRecNo() override;
    void SetToBegin() override;
    void SetToEnd() override;
    void BeginInsert() override;
    // Takes the edit and record locks and reads the record again: LastResult
    // 0, or -13, -12, -6 (gone) or -4 (changed) with no lock kept.
    void BeginEdit() override;
    void Cancel(bool flag) override;
    // Inserts or updates CurrentRecord under the write lock; LastResult as for BeginEdit.
    void PostRecord(bool insert) override;
    void DeleteRecord() override;
    void SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                      const std::vector<std::string>& cases) override;
    void SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare) override;
    void ClearFilter() override;
    bool Locate(const std::vector<std::string>& fieldNames, const std::vector<rtl::Variant>& values,
                bool caseInsensitive, bool partialKey) override;
    bool FindKeyInTable(std::uint8_t mode) override;
    bool LocateByComparison(const std::string& fieldName, std::int32_t comparison, const TQUVVariant& value) override;
    TQUVLocalBLOBStream* OpenBlob(bool inserting, bool editing, bool browsing, std::uint8_t mode,
                                  std::int32_t fieldNo) override;
    // Hands a changed stream's value to the record.
    void CloseBlob(std::int32_t fieldNo) override;
    void FreeBlobStreams(bool writingOnly) override;
    std::int64_t GetLastAutoinc(std::int32_t fieldNo) override;
    void BeginBatch() override;
    void CommitBatch() override;
    void RollbackBatch() override;
    bool CheckConstraints(bool insert) override;

    // INTEGER fields of CurrentRecord; none for Null.
    void SetInt(std::int32_t fieldNo, std::optional<std::int32_t> value);
    std::optional<std::int32_t> Int(std::int32_t fieldNo) const;
    // Text fields of CurrentRecord.
    void SetText(std::int32_t fieldNo, const std::string& value);
    std::string Text(std::int32_t fieldNo) const;
    // Moves to the first record whose INTEGER field `fieldNo`, the first
    // field of the current index, relates to `value` by `op` (a condition of
    // QUVBTree.h), and reads it; false when there is none.
    bool FindInt(std::int32_t fieldNo, std::int32_t value, std::uint8_t op);
    // The whole plain value of a BLOB field of the current record; a Null field gives none.
    std::optional<std::vector<std::uint8_t>> ReadBlob(std::int32_t fieldNo);
    // The same into `value`, reusing its buffer; false (value emptied) for Null.
    bool ReadBlob(std::int32_t fieldNo, std::vector<std::uint8_t>& value);
    void WriteBlob(std::int32_t fieldNo, const std::vector<std::uint8_t>& value);

    TQUVDiskDatabaseData& Database;
    TQUVDiskTableData* Table = nullptr;

private:
    TQUVDiskTableData& Open() const;
    TQUVDiskTableData& TableData();
    // Runs `work` on the cursor's table data and frees it when no cursor is left.
    void WithTableData(const std::function<void(TQUVDiskTableData&)>& work);
    void Unbind();
    bool MultiUser() const;
    // The locks of an edit: type 3 in a transaction, else 2, then the record.
    bool LockForEdit();
    void ReleaseEditLocks();
    std::int32_t SessionId() const { return Session->SessionId; }

    // BeginEdit holds the record lock until the edit is posted or cancelled.
    bool editLocked_ = false;
};

// Drops the table and makes it again with INTEGER fields of these names and
// no index, as a table dropped and created anew under its name.
void QUVRemakeWithIntegerFields(TQUVDiskTestSession& session, const std::string& tableName,
                                const std::vector<std::string>& fieldNames);
