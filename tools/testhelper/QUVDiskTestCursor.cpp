#include "QUVDiskTestCursor.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "LittleEndian.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskTableData.h"
#include "QUVEngineServices.h"
#include "QUVExcept.h"
#include "QUVLocalBLOBStream.h"
#include "QUVTableLockManager.h"
#include "QUVScanConditions.h"
#include "QUVTypesRoutines.h"

namespace {

[[noreturn]] void NotProvided(const char* what) {
    throw std::logic_error(std::string("the disk test cursor does not provide ") + what);
}

// Waits of the locks the cursor takes around edits and changes.
constexpr TQUVLockWait EditLockWait{.Tries = 900, .DelayMs = 100};
constexpr TQUVLockWait RecordLockWait{.Tries = 15, .DelayMs = 100};
// Write locks are tried once per sleep.
constexpr TQUVLockWait InsertLockWait{.Tries = 2250, .DelayMs = 40};
constexpr TQUVLockWait UpdateLockWait{.Tries = 900, .DelayMs = 100};
constexpr TQUVLockWait BlobLockWait{.Tries = 2250, .DelayMs = 40};

} // namespace

// ---- session ---------------------------------------------------------------

TQUVDiskTestSession::TQUVDiskTestSession(TQUVDiskDatabaseData& database, bool multiUser) : Database(database) {
    MultiUser = multiUser;
}

TQUVDiskTestSession::~TQUVDiskTestSession() {
    if (!connected_) return;
    try {
        SetConnected(false);
    } catch (const rtl::Exception&) {
        // A session that goes leaves its database whatever the file says.
    }
}

void TQUVDiskTestSession::SetConnected(bool connected) {
    if (connected == connected_) return;
    if (connected) {
        Database.AddSession(*this);
        ReadOnly = Database.ReadOnly;
        connected_ = true;
    } else {
        connected_ = false;
        Database.RemoveSession(*this);
    }
}

std::uint8_t TQUVDiskTestSession::GetDatabaseFlag() { return Database.GetDatabaseFlag(); }

void TQUVDiskTestSession::SetDatabaseFlag(std::uint8_t flag) { Database.SetDatabaseFlag(flag); }

void TQUVDiskTestSession::CreateDatabase() { Database.CreateDatabase(); }

void TQUVDiskTestSession::GetTableNames(TQUVStringList& names) { Database.GetTableNames(names); }

bool TQUVDiskTestSession::TableExists(const std::string& tableName) { return Database.TableExists(tableName); }

void TQUVDiskTestSession::Commit(bool flush) {
    if (!InTransaction) throw EQUVException(20229, "Database is not in transaction. Cannot perform operation");
    Database.CommitSessionPages(SessionId, flush);
    InTransaction = false;
}

void TQUVDiskTestSession::Rollback() {
    if (!InTransaction) throw EQUVException(20229, "Database is not in transaction. Cannot perform operation");
    Database.RollbackSessionPages(SessionId);
    InTransaction = false;
}

void TQUVDiskTestSession::FlushBuffers() { Database.FlushBuffers(); }

// ---- cursor: tables --------------------------------------------------------

TQUVDiskTestCursor::TQUVDiskTestCursor(TQUVDiskTestSession& session, const std::string& tableName)
    : TQUVDiskTestCursor(session, session.Database, tableName) {}

TQUVDiskTestCursor::TQUVDiskTestCursor(TQUVBaseSession& session, TQUVDiskDatabaseData& database,
                                       const std::string& tableName)
    : Database(database) {
    Session = &session;
    TableName = tableName;
}

TQUVDiskTestCursor::~TQUVDiskTestCursor() {
    try {
        CloseTable();
    } catch (const rtl::Exception&) {
        // Nothing can be reported from here.
    }
}

TQUVDiskTableData& TQUVDiskTestCursor::Open() const {
    if (!Table) throw std::logic_error("the cursor has no table open");
    return *Table;
}

TQUVDiskTableData& TQUVDiskTestCursor::TableData() {
    return static_cast<TQUVDiskTableData&>(Database.GetTableData(*this));
}

bool TQUVDiskTestCursor::MultiUser() const { return Database.MultiUser; }

void TQUVDiskTestCursor::WithTableData(const std::function<void(TQUVDiskTableData&)>& work) {
    TQUVDiskTableData& table = TableData();
    try {
        work(table);
    } catch (...) {
        FreeTableDataIfUnused(&table);
        throw;
    }
    FreeTableDataIfUnused(&table);
}

void TQUVDiskTestCursor::CreateTable(const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                                     const TQUVConstraintDefs& constraintDefs) {
    WithTableData([&](TQUVDiskTableData& table) { table.CreateTable(*this, fieldDefs, indexDefs, constraintDefs); });
}

void TQUVDiskTestCursor::OpenTable(const TQUVFieldDefs*, const TQUVIndexDefs*, const TQUVConstraintDefs*) {
    if (Table) return;
    TQUVDiskTableData& table = TableData();
    table.RepairOnOpen = TableDataFlag;
    try {
        table.AddCursor(*this);
    } catch (...) {
        FreeTableDataIfUnused(&table);
        throw;
    }
    Table = &table;
    Bof = true;
    Eof = false;
    IndexDefs.Assign(table.IndexManager->IndexDefs);
    InitFieldDefs();
    FilterBitmap = std::make_unique<TQUVRecordBitmap>(&table);
    IndexPositionCache = std::make_unique<TQUVIndexPositionCache>();
    CurrentRecord = AllocRecordBuffer();
}

void TQUVDiskTestCursor::Unbind() {
    BlobStreams.clear();
    FreeRecordBuffer(CurrentRecord);
    FreeRecordBuffer(OldRecord);
    FreeRecordBuffer(PositionKey);
    FilterBitmap.reset();
    TQUVDiskTableData* table = std::exchange(Table, nullptr);
    try {
        table->RemoveCursor(*this);
    } catch (...) {
        FreeTableDataIfUnused(table);
        throw;
    }
    // As the engine's cursors close: the table stays idle for the next one.
    QUVReleaseTableData(table);
}

void TQUVDiskTestCursor::CloseTable() {
    if (Table) Unbind();
}

void TQUVDiskTestCursor::DeleteTable() {
    CloseTable();
    WithTableData([&](TQUVDiskTableData& table) { table.DeleteTable(this, false); });
}

void TQUVDiskTestCursor::EmptyTable() {
    CloseTable();
    WithTableData([&](TQUVDiskTableData& table) { table.EmptyTable(this); });
}

void TQUVDiskTestCursor::RenameTable(const std::string& newName) {
    CloseTable();
    WithTableData([&](TQUVDiskTableData& table) { table.RenameTable(newName, this); });
    TableName = newName;
}

void TQUVDiskTestCursor::InitFieldDefs() {
    TQUVDiskTableData& table = Open();
    FieldDefs.Assign(table.FieldManager->FieldDefs);
    FieldDefs.CalculateFieldOffsets();
    VisibleFieldDefs.Assign(FieldDefs);
    for (std::int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetItem(i).FieldNo = i;
    RecordSize = FieldDefs.GetMemoryRecordSize();
    RecordEnd = RecordSize;
    KeyBufferSize = RecordSize + TQUVRecordId::StoredSize;
    RecordBufferSize = RecordSize + TQUVRecordId::StoredSize + 1;
    CalcFieldsOffset = RecordBufferSize;
    ConstraintDefs.Assign(table.ConstraintManager->ConstraintDefs);
    table.GetCursorRecordInfo(*this);
}

void TQUVDiskTestCursor::LockTableData() { Open().Lock(); }

void TQUVDiskTestCursor::UnlockTableData() { Open().Unlock(); }

bool TQUVDiskTestCursor::LockTable(std::int32_t lockType, const TQUVLockWait& wait) {
    return Open().LockTable(SessionId(), static_cast<std::uint8_t>(lockType), wait);
}

bool TQUVDiskTestCursor::UnlockTable(std::int32_t lockType, bool tolerateMissing) {
    return Open().UnlockTable(SessionId(), static_cast<std::uint8_t>(lockType), tolerateMissing);
}

void TQUVDiskTestCursor::AddIndex(const TQUVIndexDef& indexDef) {
    TQUVIndexDef copy;
    copy.Assign(indexDef);
    Open().AddIndex(copy, *this);
    IndexDefs.Assign(Open().IndexManager->IndexDefs);
}

void TQUVDiskTestCursor::DeleteIndex(const std::string& indexName) {
    const TQUVIndexDef* indexDef = Open().IndexManager->IndexDefs.FindByName(indexName);
    if (!indexDef) throw std::logic_error("no index " + indexName);
    Open().DeleteIndex(indexDef->ObjectId, this);
    IndexDefs.Assign(Open().IndexManager->IndexDefs);
}

void TQUVDiskTestCursor::DeleteAllIndexes() {
    Open().DeleteAllIndexes(this);
    IndexDefs.Clear();
}

void TQUVDiskTestCursor::GetIndexForFields(const std::vector<std::string>& names,
                                           const std::vector<std::string>& orders,
                                           const std::vector<std::string>& cases, std::string& indexName,
                                           bool& created) {
    Open().GetIndexForFields(*this, names, indexName, created, orders, cases);
    IndexDefs.Assign(Open().IndexManager->IndexDefs);
}

bool TQUVDiskTestCursor::HasIndexForFields(const std::vector<std::string>& names,
                                           const std::vector<std::string>& orders,
                                           const std::vector<std::string>& cases) {
    return Open().HasIndexForFields(*this, names, orders, cases);
}

void TQUVDiskTestCursor::CopyFieldValue(std::int32_t, bool, TQUVCursor&, std::int32_t) {
    NotProvided("CopyFieldValue");
}

void TQUVDiskTestCursor::InitRecord(void* record, bool applyDefaults) {
    const std::int32_t bitmap = QUVNullBitmapSize(FieldDefs.GetCount());
    std::memset(record, 0xFF, static_cast<std::size_t>(bitmap));
    std::memset(static_cast<std::uint8_t*>(record) + bitmap, 0, static_cast<std::size_t>(RecordSize - bitmap));
    if (applyDefaults && !TemporaryTable) Open().FieldManager->ApplyDefaultValues(record);
}

void TQUVDiskTestCursor::FreeRecordBuffer(std::uint8_t*& buffer) {
    if (buffer && Table) Table->ReleaseRecordBlobCaches(buffer);
    TQUVCursor::FreeRecordBuffer(buffer);
}

// ---- cursor: reading -------------------------------------------------------

std::int64_t TQUVDiskTestCursor::GetRecordCount() { return Open().GetFilteredRecordCount(*this); }

std::uint8_t TQUVDiskTestCursor::GetRecord(std::uint8_t mode) { return Open().GetRecord(*this, mode); }

void TQUVDiskTestCursor::SetRecNo(std::int64_t recNo) { Open().SetRecNo(*this, recNo); }

std::int64_t TQUVDiskTestCursor::GetRecNo() { return Open().GetRecNo(*this); }

void TQUVDiskTestCursor::SetToBegin() {
    Bof = true;
    Eof = false;
}

void TQUVDiskTestCursor::SetToEnd() {
    Bof = false;
    Eof = true;
}

void TQUVDiskTestCursor::SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                      const std::vector<std::string>& cases) {
    std::string indexName;
    bool created = false;
    GetIndexForFields(names, orders, cases, indexName, created);
    SetIndexName(indexName);
    SortFieldCount = static_cast<std::int32_t>(names.size());
    InvalidateFilterBitmap();
}

void TQUVDiskTestCursor::SetFilter(const std::string&, bool, bool) { NotProvided("filters"); }

void TQUVDiskTestCursor::ClearFilter() {
    FilterExpression.reset();
    InvalidateFilterBitmap();
}

bool TQUVDiskTestCursor::Locate(const std::vector<std::string>&, const std::vector<rtl::Variant>&, bool, bool) {
    NotProvided("Locate");
}

bool TQUVDiskTestCursor::FindKeyInTable(std::uint8_t mode) { return Open().FindKey(*this, mode); }

bool TQUVDiskTestCursor::LocateByComparison(const std::string&, std::int32_t, const TQUVVariant&) {
    NotProvided("LocateByComparison");
}

std::int64_t TQUVDiskTestCursor::GetLastAutoinc(std::int32_t fieldNo) {
    return Open().GetLastAutoincValue(fieldNo, Session);
}

bool TQUVDiskTestCursor::CheckConstraints(bool insert) {
    return Open().ConstraintManager->CheckRecord(SessionId(), CurrentRecord, false, RecordId, insert, OldRecord);
}

// ---- cursor: changes -------------------------------------------------------

bool TQUVDiskTestCursor::LockForEdit() {
    const std::uint8_t editType = Session->InTransaction ? QUVLockTransaction : QUVLockEdit;
    if (!Open().LockTable(SessionId(), editType, EditLockWait)) {
        LastResult = QUVResultTableLocked;
        return false;
    }
    if (!Open().LockRecord(SessionId(), RecordId, RecordLockWait)) {
        Open().UnlockTable(SessionId(), editType, false);
        LastResult = QUVResultRecordLocked;
        return false;
    }
    editLocked_ = true;
    return true;
}

void TQUVDiskTestCursor::ReleaseEditLocks() {
    editLocked_ = false;
    Open().UnlockRecord(SessionId(), RecordId);
    if (!Session->InTransaction) Open().UnlockTable(SessionId(), QUVLockEdit, true);
}

void TQUVDiskTestCursor::BeginInsert() {
    InitRecord(CurrentRecord, true);
    LastResult = 0;
}

void TQUVDiskTestCursor::BeginEdit() {
    LastResult = 0;
    if (MultiUser() && !LockForEdit()) return;
    // The record as it is stored now: gone or changed since it was read?
    std::uint8_t* read = AllocRecordBuffer();
    std::uint8_t* own = std::exchange(CurrentRecord, read);
    const std::uint8_t result = Open().GetRecord(*this, QUVNavigateCurrent);
    const bool changed =
        result == QUVRecordFound && !Open().FieldManager->CompareRecordBuffers(own, CurrentRecord);
    CurrentRecord = own;
    if (result != QUVRecordFound || changed) {
        Open().ReleaseRecordBlobCaches(CurrentRecord);
        std::memcpy(CurrentRecord, read, static_cast<std::size_t>(RecordBufferSize));
        LastResult = result != QUVRecordFound ? QUVResultRecordGone : QUVResultRecordChanged;
        FreeRecordBuffer(read);
        if (MultiUser()) {
            editLocked_ = false;
            Open().UnlockRecord(SessionId(), RecordId);
            Open().UnlockTable(SessionId(), Session->InTransaction ? QUVLockTransaction : QUVLockEdit, true);
        }
        return;
    }
    FreeRecordBuffer(OldRecord);
    OldRecord = read;
}

void TQUVDiskTestCursor::Cancel(bool) {
    Open().ForceReleaseRecordBlobs(CurrentRecord);
    if (MultiUser()) ReleaseEditLocks();
    LastResult = 0;
}

void TQUVDiskTestCursor::PostRecord(bool insert) {
    LastResult = 0;
    TQUVDiskTableData& table = Open();
    const bool inTransaction = Session->InTransaction;
    const std::uint8_t writeType = inTransaction ? QUVLockTransaction : QUVLockWrite;
    if (MultiUser()) {
        const bool locked = QUVRetry(insert ? InsertLockWait : UpdateLockWait,
                                     [&] { return table.LockTable(SessionId(), writeType, QUVLockOneTry); });
        if (!locked) {
            LastResult = QUVResultTableLocked;
            return;
        }
        if (!insert && !editLocked_ && !table.LockRecord(SessionId(), RecordId, RecordLockWait)) {
            if (!inTransaction) table.UnlockTable(SessionId(), writeType, false);
            LastResult = QUVResultRecordLocked;
            return;
        }
    }
    auto release = [&] {
        if (!MultiUser()) return;
        editLocked_ = false;
        table.UnlockRecord(SessionId(), RecordId);
        table.UnlockTable(SessionId(), QUVLockEdit, true);
        if (!inTransaction) table.UnlockTable(SessionId(), writeType, false);
    };
    try {
        // The change itself goes under the database data's lock, as the
        // local cursor's does; the waits for the table locks come before it.
        TQUVEngineLockGuard guard(*table.DatabaseData);
        if (insert) {
            // Counters other processes moved come first.
            if (MultiUser()) table.LoadMostUpdatedInfo(SessionId());
            table.FieldManager->AssignAutoincValues(Session, CurrentRecord);
        }
        table.ConstraintManager->CheckRecord(SessionId(), CurrentRecord, true, RecordId, insert, OldRecord);
        const bool done = insert ? table.InsertRecord(*this) : table.UpdateRecord(*this);
        LastResult = done ? 0 : -1;
    } catch (...) {
        release();
        throw;
    }
    release();
}

void TQUVDiskTestCursor::DeleteRecord() {
    LastResult = 0;
    TQUVDiskTableData& table = Open();
    const bool inTransaction = Session->InTransaction;
    const std::uint8_t writeType = inTransaction ? QUVLockTransaction : QUVLockWrite;
    if (MultiUser()) {
        if (!QUVRetry(UpdateLockWait, [&] { return table.LockTable(SessionId(), writeType, QUVLockOneTry); })) {
            LastResult = QUVResultTableLocked;
            return;
        }
        if (!table.LockRecord(SessionId(), RecordId, RecordLockWait)) {
            if (!inTransaction) table.UnlockTable(SessionId(), writeType, false);
            LastResult = QUVResultRecordLocked;
            return;
        }
    }
    const TQUVRecordId deleted = RecordId;
    auto release = [&] {
        if (!MultiUser()) return;
        table.UnlockRecord(SessionId(), deleted);
        if (!inTransaction) table.UnlockTable(SessionId(), writeType, false);
    };
    try {
        TQUVEngineLockGuard guard(*table.DatabaseData);
        LastResult = table.DeleteRecord(*this) ? 0 : -1;
    } catch (...) {
        release();
        throw;
    }
    release();
}

void TQUVDiskTestCursor::BeginBatch() { InBatch = true; }

void TQUVDiskTestCursor::CommitBatch() {
    InBatch = false;
    TQUVEngineLockGuard guard(*Open().DatabaseData);
    Open().CommitSessionPages(SessionId(), Session->InTransaction);
}

void TQUVDiskTestCursor::RollbackBatch() {
    InBatch = false;
    TQUVEngineLockGuard guard(*Open().DatabaseData);
    Open().RollbackSessionPages(SessionId(), Session->InTransaction);
}

// ---- cursor: BLOB values ---------------------------------------------------

TQUVLocalBLOBStream* TQUVDiskTestCursor::OpenBlob(bool inserting, bool editing, bool, std::uint8_t mode,
                                                  std::int32_t fieldNo) {
    TQUVDiskTableData& table = Open();
    const bool locked = MultiUser();
    if (locked && !table.LockTable(SessionId(), QUVLockRead, BlobLockWait))
        throw EQUVException(20214, "Table is locked");
    std::unique_ptr<TQUVLocalBLOBStream> stream;
    try {
        if (locked && !inserting && !editing && BlobStreams.empty() &&
            table.GetRecord(*this, QUVNavigateCurrent) != QUVRecordFound) {
            table.UnlockTable(SessionId(), QUVLockRead, false);
            return nullptr;
        }
        stream = table.OpenBlobStream(*this, inserting, mode, fieldNo);
    } catch (...) {
        if (locked) table.UnlockTable(SessionId(), QUVLockRead, false);
        throw;
    }
    if (locked) table.UnlockTable(SessionId(), QUVLockRead, false);
    BlobStreams.push_back(std::move(stream));
    return BlobStreams.back().get();
}

void TQUVDiskTestCursor::CloseBlob(std::int32_t fieldNo) {
    const auto it = std::find_if(BlobStreams.begin(), BlobStreams.end(),
                                 [&](const auto& s) { return s->FieldNo() == fieldNo; });
    if (it == BlobStreams.end()) return;
    std::unique_ptr<TQUVLocalBLOBStream> stream = std::move(*it);
    BlobStreams.erase(it);
    if (stream->Modified) Open().SetBlobFromStream(*this, fieldNo, *stream);
}

void TQUVDiskTestCursor::FreeBlobStreams(bool) { BlobStreams.clear(); }

bool TQUVDiskTestCursor::FindInt(std::int32_t fieldNo, std::int32_t value, std::uint8_t op) {
    struct TSearchKey {
        TQUVDiskTestCursor& Cursor;
        std::uint8_t* Buffer;
        std::int32_t Fields = 1;
        ~TSearchKey() {
            Cursor.SearchKey = nullptr;
            Cursor.SearchKeyFieldCount = nullptr;
            Cursor.FreeRecordBuffer(Buffer);
        }
    } key{*this, AllocKeyBuffer()};
    InitRecordBuffer(key.Buffer);
    SetFieldValue(fieldNo, &value, key.Buffer);
    SearchKey = key.Buffer;
    SearchKeyFieldCount = &key.Fields;
    return FindKeyInTable(op) && GetRecord(QUVNavigateCurrent) == QUVRecordFound;
}

std::optional<std::vector<std::uint8_t>> TQUVDiskTestCursor::ReadBlob(std::int32_t fieldNo) {
    std::vector<std::uint8_t> bytes;
    if (!ReadBlob(fieldNo, bytes)) return std::nullopt;
    return bytes;
}

bool TQUVDiskTestCursor::ReadBlob(std::int32_t fieldNo, std::vector<std::uint8_t>& value) {
    TQUVLocalBLOBStream* stream =
        QUVGetNullBit(fieldNo, CurrentRecord) ? nullptr : OpenBlob(false, false, true, QUVBlobOpenRead, fieldNo);
    if (!stream) {
        value.clear();
        return false;
    }
    // Same size as the last read: no fill of bytes the read overwrites anyway.
    value.resize(static_cast<std::size_t>(stream->Size()));
    stream->SetPosition(0);
    ReadStreamChecked(value.data(), static_cast<std::int32_t>(value.size()), *stream, 10000);
    CloseBlob(fieldNo);
    return true;
}

void TQUVDiskTestCursor::WriteBlob(std::int32_t fieldNo, const std::vector<std::uint8_t>& value) {
    TQUVLocalBLOBStream* stream = OpenBlob(false, true, false, QUVBlobOpenWrite, fieldNo);
    WriteStreamChecked(value.data(), static_cast<std::int32_t>(value.size()), *stream, 10000);
    stream->Modified = true;
    CloseBlob(fieldNo);
}

void TQUVDiskTestCursor::SetInt(std::int32_t fieldNo, std::optional<std::int32_t> value) {
    const TQUVFieldDef& field = FieldDefs.GetItem(fieldNo);
    QUVSetNullBit(!value.has_value(), fieldNo, CurrentRecord);
    rtl::StoreI32(CurrentRecord, static_cast<std::size_t>(field.MemoryOffset), value.value_or(0));
}

std::optional<std::int32_t> TQUVDiskTestCursor::Int(std::int32_t fieldNo) const {
    if (QUVGetNullBit(fieldNo, CurrentRecord)) return std::nullopt;
    return rtl::LoadI32(CurrentRecord, static_cast<std::size_t>(FieldDefs.GetItem(fieldNo).MemoryOffset));
}

void TQUVDiskTestCursor::SetText(std::int32_t fieldNo, const std::string& value) {
    const TQUVFieldDef& field = FieldDefs.GetItem(fieldNo);
    if (static_cast<std::int32_t>(value.size()) >= field.MemoryDataSize) throw std::invalid_argument("text too long");
    std::memset(CurrentRecord + field.MemoryOffset, 0, static_cast<std::size_t>(field.MemoryDataSize));
    std::memcpy(CurrentRecord + field.MemoryOffset, value.data(), value.size());
    QUVSetNullBit(false, fieldNo, CurrentRecord);
}

std::string TQUVDiskTestCursor::Text(std::int32_t fieldNo) const {
    const TQUVFieldDef& field = FieldDefs.GetItem(fieldNo);
    const char* text = reinterpret_cast<const char*>(CurrentRecord + field.MemoryOffset);
    return std::string(text, strnlen(text, static_cast<std::size_t>(field.MemoryDataSize)));
}

void QUVRemakeWithIntegerFields(TQUVDiskTestSession& session, const std::string& tableName,
                                const std::vector<std::string>& fieldNames) {
    TQUVDiskTestCursor(session, tableName).DeleteTable();
    TQUVFieldDefs fields;
    for (const std::string& name : fieldNames) {
        TQUVFieldDef& f = fields.AddFieldDef();
        f.Name = name;
        f.SetDataType(adtInteger, 0);
    }
    fields.CalculateFieldOffsets();
    TQUVDiskTestCursor(session, tableName).CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
}
