// Stand-ins for the SQL layer in the storage engine's tests: an expression
// that knows constants and "field op constant", the services that hand them
// out, a session, and a cursor over a table kept in the test itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "QUVCursor.h"
#include "QUVDefinitions.h"
#include "QUVEngineServices.h"
#include "QUVRecordManager.h"
#include "QUVScanConditions.h"
#include "QUVSession.h"
#include "QUVVariant.h"

// Understands, with blanks between the parts:
//   NULL | integer | 'text' | NEXTVAL      constants; NEXTVAL counts 1, 2, 3 ...
//                                          on every evaluation (a value of
//                                          the moment, like the current time)
//   field op constant                      op one of = <> < > <= >=; Null when
//                                          the field is Null
// A comparison is the expression's one scan node: once bound, it serves index
// conditions on an index whose column (the first, or a further one for "="
// on an equality) is its field, and it can be taken out and put back.
class TTestExpression : public TQUVExpression {
public:
    bool ParseText(const std::string& text) override;
    TQUVVariant* GetValue(bool keepNull) override;
    bool GetBooleanValue() override;
    void SetRecordBuffer(const void* recordBuffer, std::int32_t sourceNumber) override;
    void BindToCursor(TQUVCursor* cursor, TQUVOperatorHandle* op, TQUVCursor* outerCursor) override;
    bool IsEmpty() override { return kind_ == TKind::None || detached_; }
    void CollectScanConditions(const TQUVIndexDefs& indexDefs, TQUVScanSearchConditionArray& conditions,
                               std::int32_t sessionId) override;
    bool ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef& indexDef) override;
    void DetachScanNodes(TQUVScanSearchConditionArray& conditions, std::int32_t chosen1,
                         std::int32_t chosen2) override;
    void AttachScanNode(TQUVScanNodeHandle* node) override;

    bool HasFieldReference() const { return kind_ == TKind::Comparison; }
    std::int32_t Evaluations() const { return evaluations_; }
    // The handle of the comparison node.
    TQUVScanNodeHandle* Node() { return &node_; }

private:
    enum class TKind { None, Constant, Counter, Comparison };

    // Whether the comparison can key column `column` of the index.
    bool Serves(const TQUVIndexDef& indexDef, std::int32_t column) const;

    TKind kind_ = TKind::None;
    bool detached_ = false;
    TQUVScanNodeHandle node_;
    TQUVCursor* cursor_ = nullptr;
    std::unique_ptr<TQUVVariant> constant_;
    std::string fieldName_;
    std::string op_;
    // The bound field: its null bit, offset, size and base type in the record.
    std::int32_t fieldNo_ = -1;
    std::int32_t fieldOffset_ = 0;
    std::int32_t fieldSize_ = 0;
    QUVBaseDataType fieldType_ = bdtUnknown;
    const void* record_ = nullptr;
    std::int64_t counter_ = 0;
    std::int32_t evaluations_ = 0;
    TQUVVariant result_;
};

class TTestTable;

// Registers itself for the life of the object; keeps the tables the test
// cursors open by name.
class TTestServices : public TQUVEngineServices {
public:
    // How the test cursors turn a filter text into an expression bound to
    // them. None: a TTestExpression. A test program of the SQL layer puts its
    // own expressions here to run the same tests with them.
    using TFilterMaker = std::function<std::unique_ptr<TQUVExpression>(TQUVCursor& cursor, const std::string& text)>;
    static TFilterMaker FilterMaker;
    static std::unique_ptr<TQUVExpression> MakeFilter(TQUVCursor& cursor, const std::string& text);

    TTestServices();
    ~TTestServices() override;

    std::unique_ptr<TQUVExpression> CreateExpression() override;
    bool IsDefaultValueExpression(const TQUVVariant& value) override;
    // A test cursor on the test table of that name; the table data is not used.
    std::unique_ptr<TQUVCursor> CreateBoundCursor(TQUVBaseSession* session, const std::string& tableName,
                                                  TQUVTableData* tableData) override;

    TTestTable& AddTable(const std::string& name);
    TTestTable* FindTable(const std::string& name);
    void DropTable(const std::string& name);
    void RenameTable(const std::string& oldName, const std::string& newName);

private:
    std::map<std::string, std::unique_ptr<TTestTable>> tables_;  // by upper-case name
};

// A table held in the test: field manager and definitions, and records in
// memory layout by slot; a deleted slot stays empty so ids do not move.
class TTestTable {
public:
    explicit TTestTable(std::string name) : Name(std::move(name)) {}

    // Copies the definitions, lays the fields out and sets up the counters.
    void Define(const TQUVFieldDefs& fields, const TQUVIndexDefs& indexes, const TQUVConstraintDefs& constraints);
    // Appends a record (memory layout, RecordSize bytes); returns its slot.
    std::int32_t Append(const std::uint8_t* record);
    std::int32_t RecordSize() const { return FieldManager.FieldDefs.GetMemoryRecordSize(); }

    std::string Name;
    TQUVBaseFieldManager FieldManager{nullptr};
    TQUVIndexDefs IndexDefs;
    TQUVConstraintDefs ConstraintDefs;
    std::vector<std::optional<std::vector<std::uint8_t>>> Records;
    std::int32_t OpenCursors = 0;
    std::recursive_mutex Lock;
};

class TTestSession : public TQUVBaseSession {
public:
    bool GetConnected() override { return Connected; }
    void SetConnected(bool connected) override { Connected = connected; }
    std::uint8_t GetDatabaseFlag() override { return DatabaseFlag; }
    void SetDatabaseFlag(std::uint8_t flag) override { DatabaseFlag = flag; }
    void CreateDatabase() override { DatabaseCreated = true; }
    void GetTableNames(std::vector<std::string>& names) override { names = TableNames; }
    bool TableExists(const std::string& tableName) override;
    void StartTransaction() override { InTransaction = true; }
    // Outside a transaction 20229, as the session above raises it.
    void Commit(bool flush) override;
    void Rollback() override;
    void FlushBuffers() override { ++Flushes; }

    bool Connected = false;
    std::uint8_t DatabaseFlag = 0;
    bool DatabaseCreated = false;
    std::vector<std::string> TableNames;
    std::int32_t Commits = 0;
    std::int32_t Rollbacks = 0;
    std::int32_t Flushes = 0;
};

// Counts its invalidations.
class TTestFilterBitmap : public TQUVFilterBitmap {
public:
    void Invalidate() override { ++Invalidations; }
    std::int32_t Invalidations = 0;
};

// A cursor over a TTestTable found through the registered TTestServices.
// It reads in slot order, or in the order of its current index, skipping
// records that its filters reject. Key searches, BLOB streams, locating
// and constraint checks are not provided and raise std::logic_error.
class TTestCursor : public TQUVCursor {
public:
    ~TTestCursor() override;

    void CreateTable(const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                     const TQUVConstraintDefs& constraintDefs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(const std::string& newName) override;
    void InitFieldDefs() override;
    void OpenTable(const TQUVFieldDefs* fieldDefs, const TQUVIndexDefs* indexDefs,
                   const TQUVConstraintDefs* constraintDefs) override;
    void CloseTable() override;
    void LockTableData() override { table().Lock.lock(); }
    void UnlockTableData() override { table().Lock.unlock(); }
    bool LockTable(std::int32_t, const TQUVLockWait&) override { return true; }
    bool UnlockTable(std::int32_t, bool) override { return true; }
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
    std::int64_t GetRecordCount() override;
    std::uint8_t GetRecord(std::uint8_t mode) override;
    void SetRecNo(std::int64_t recNo) override;
    std::int64_t GetRecNo() override;
    void SetToBegin() override;
    void SetToEnd() override;
    void BeginInsert() override {}
    void BeginEdit() override { LastResult = 0; }
    void Cancel(bool) override { LastResult = 0; }
    void PostRecord(bool insert) override;
    void DeleteRecord() override;
    void SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                      const std::vector<std::string>& cases) override;
    void SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare) override;
    void ClearFilter() override;
    bool Locate(const std::vector<std::string>&, const std::vector<rtl::Variant>&, bool, bool) override;
    bool FindKeyInTable(std::uint8_t mode) override;
    bool LocateByComparison(const std::string&, std::int32_t, const TQUVVariant&) override;
    TQUVLocalBLOBStream* OpenBlob(bool, bool, bool, std::uint8_t, std::int32_t) override;
    void CloseBlob(std::int32_t) override;
    void FreeBlobStreams(bool) override { BlobStreams.clear(); }
    std::int64_t GetLastAutoinc(std::int32_t fieldNo) override;
    void BeginBatch() override;
    void CommitBatch() override;
    void RollbackBatch() override;
    bool CheckConstraints(bool insert) override;

    TTestTable* Table = nullptr;

private:
    TTestTable& table();
    // Slots of the records that pass range-free filters, in the cursor's order.
    std::vector<std::int32_t> Visible();
    bool Passes(std::int32_t slot);
    void Read(std::int32_t slot);
    void Bind(TTestTable& t);
};

// Opens a test cursor on the named test table with the session set, its
// definitions built and a current record buffer.
std::unique_ptr<TTestCursor> OpenTestCursor(TQUVBaseSession& session, const std::string& tableName);

// Builds memory records for a field list in tests.
class TRecordBuilder {
public:
    explicit TRecordBuilder(const TQUVFieldDefs& fields);
    TRecordBuilder& Null(std::int32_t field);
    TRecordBuilder& Int(std::int32_t field, std::int32_t value);
    TRecordBuilder& Text(std::int32_t field, const std::string& value);
    std::vector<std::uint8_t> Bytes() const { return bytes_; }

private:
    const TQUVFieldDefs& fields_;
    std::vector<std::uint8_t> bytes_;
};

// A field list built from (name, advanced type, size) triples, laid out.
void DefineFields(TQUVFieldDefs& fields,
                  const std::vector<std::tuple<std::string, QUVAdvancedDataType, std::int32_t>>& columns);
