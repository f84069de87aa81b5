/*
 * Carries a record change from a cursor down to memory slots and B-tree entries. A cursor's post
 * checks the constraints, then hands itself to the table data, which takes the engine lock, runs
 * the inherited record-and-key routine and commits the session's pages unless a batch or
 * transaction holds them back. Index entry operations pass through one fault counter per table, so
 * a test can break a change partway. A cursor has to be bound by creating or opening a table
 * before it can navigate or edit, and closing it drops that binding along with the definitions
 * copied from the table.
 */
#include "QUVTableDataStore.h"

#include <cstring>
#include <stdexcept>

#include "LittleEndian.h"
#include "QUVExcept.h"
#include "QUVLocalBLOBStream.h"
#include "QUVScanConditions.h"
#include "QUVTypesRoutines.h"

namespace {

// Throws instead of returning a made-up result, so a test that strays into an unsupported
// operation stops there. Being noreturn, it lets callers with a return type end on this call.
[[noreturn]] void NotProvided(const char* what) {
    throw std::logic_error(std::string("the test store does not provide ") + what);
}

} // namespace

// The count is compared before it is advanced: with FailAt = 2, calls 0 and 1 pass and the third
// throws. It advances on the throw too, so a retry passes. Nothing here resets Calls, so entry
// operations made during setup count towards FailAt.
void TIndexFaults::Step() {
    if (Calls++ == FailAt) throw EQUVException(99001, "Injected index fault");
}

// ---- TSlotRecordManager ----------------------------------------------------

bool TSlotRecordManager::Live(std::int32_t slot) const {
    // The range test comes first because navigation probes slots -1 and Slots.size() when it runs
    // off either end.
    return slot >= 0 && slot < static_cast<std::int32_t>(Slots.size()) && Slots[static_cast<std::size_t>(slot)];
}

// Numbering restarts at slot 0, so an id kept from before this call may later name a different
// record.
void TSlotRecordManager::EmptyRecords(std::int32_t) {
    Slots.clear();
    RecordCount = 0;
    ChangeCounter = 0;
}

// Copies RecordBufferSize bytes, so the caller's buffer must be at least that long. New records go
// at the end and empty slots are not refilled: after inserting slots 0 to 2 and deleting 1, the
// next id is {3, 0}.
bool TSlotRecordManager::InsertRecord(std::int32_t, const void* record, TQUVRecordId& recordId) {
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    Slots.emplace_back(std::vector<std::uint8_t>(bytes, bytes + RecordBufferSize));
    recordId = TQUVRecordId{static_cast<std::int32_t>(Slots.size()) - 1, 0};
    ++RecordCount;
    ++ChangeCounter;
    return true;
}

bool TSlotRecordManager::UpdateRecord(std::int32_t, const void* record, const TQUVRecordId& recordId) {
    // An id that is out of range or already deleted is refused before it is used as an index, and
    // the change counter stays as it was.
    if (!Live(recordId.PageNo)) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    Slots[static_cast<std::size_t>(recordId.PageNo)] = std::vector<std::uint8_t>(bytes, bytes + RecordBufferSize);
    ++ChangeCounter;
    return true;
}

bool TSlotRecordManager::DeleteRecord(std::int32_t, const TQUVRecordId& recordId) {
    if (!Live(recordId.PageNo)) return false;
    // Emptying the slot rather than erasing it keeps later ids valid. RecordCount then falls below
    // Slots.size(), which is how OrdinalsAreDense notices the gap.
    Slots[static_cast<std::size_t>(recordId.PageNo)].reset();
    --RecordCount;
    ++ChangeCounter;
    return true;
}

// Picks a slot in one of three ways (from an end, the current one, or a neighbour), then shares
// the copy-out at the bottom. When no record is found, only Result is written; RecordId, the
// buffer and the GoFirst/GoLast flags keep their values.
void TSlotRecordManager::GetRecord(std::int32_t, TQUVNavigationRequest& request) {
    ++Reads;
    const auto count = static_cast<std::int32_t>(Slots.size());
    // Besides answering for an empty table, this guarantees a live slot further down, which the
    // unbounded search from either end relies on to stop.
    if (RecordCount == 0) {
        request.Result = QUVRecordAfterLast;
        return;
    }
    std::int32_t slot = -1;
    if (request.GoFirst || request.GoLast) {
        // GoFirst stands before the first record and GoLast after the last, so just one direction
        // leads to a record. GoFirst with a prior move gives BeforeFirst, GoLast with a next move
        // gives AfterLast, and asking for the current record gives Missing.
        const bool wanted = request.GoFirst ? request.Mode == QUVNavigateNext : request.Mode == QUVNavigatePrior;
        if (!wanted) {
            request.Result = request.Mode == QUVNavigateCurrent ? QUVRecordMissing
                             : request.GoFirst                  ? QUVRecordBeforeFirst
                                                                : QUVRecordAfterLast;
            return;
        }
        slot = request.GoFirst ? 0 : count - 1;
        const std::int32_t step = request.GoFirst ? 1 : -1;
        while (!Live(slot)) slot += step;
    } else if (request.Mode == QUVNavigateCurrent) {
        if (!Live(request.RecordId.PageNo)) {
            request.Result = QUVRecordMissing;
            return;
        }
        slot = request.RecordId.PageNo;
    } else {
        // The starting slot need not be live, so a cursor can move on from a record that was
        // deleted under it. With slots 0 and 2 live and 1 deleted, next from 1 finds 2, and next
        // from 2 reaches 3, the slot count, and reports AfterLast.
        const std::int32_t step = request.Mode == QUVNavigateNext ? 1 : -1;
        slot = request.RecordId.PageNo + step;
        while (slot >= 0 && slot < count && !Live(slot)) slot += step;
        if (!Live(slot)) {
            request.Result = step > 0 ? QUVRecordAfterLast : QUVRecordBeforeFirst;
            return;
        }
    }
    // A null buffer asks for the position alone.
    if (request.Buffer)
        std::memcpy(request.Buffer, Slots[static_cast<std::size_t>(slot)]->data(),
                    static_cast<std::size_t>(RecordBufferSize));
    request.RecordId = TQUVRecordId{slot, 0};
    // The position is now a real record, so a reused request must move relative to RecordId and
    // not start from an end again.
    request.GoFirst = false;
    request.GoLast = false;
    request.Result = QUVRecordFound;
}

// Slots are handed out in increasing order, so id order is insertion order. The second part of the
// id is not compared.
std::int32_t TSlotRecordManager::CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) {
    return a.PageNo < b.PageNo ? -1 : a.PageNo > b.PageNo ? 1 : 0;
}

// Counts live slots up to and including the given one, which makes the result 1-based: with slots
// 0, 2 and 3 live, the id {2, 0} gives 2.
std::int64_t TSlotRecordManager::GetApproximateRecordNo(std::int32_t, const TQUVRecordId& recordId) {
    std::int64_t n = 0;
    for (std::int32_t slot = 0; slot <= recordId.PageNo && slot < static_cast<std::int32_t>(Slots.size()); ++slot)
        n += Live(slot) ? 1 : 0;
    return n;
}

// ---- TFaultyIndex ----------------------------------------------------------

void TFaultyIndex::InsertEntry(TQUVCursor& cursor) {
    // The fault fires before the base call, so the failed operation has not touched this B-tree.
    // Entry operations that ran earlier in the same change have already taken effect.
    faults_.Step();
    TQUVBTreeRecordIndex::InsertEntry(cursor);
}

void TFaultyIndex::DeleteEntry(TQUVCursor& cursor) {
    faults_.Step();
    TQUVBTreeRecordIndex::DeleteEntry(cursor);
}

void TFaultyIndex::UpdateEntry(TQUVCursor& cursor, bool removeOld) {
    faults_.Step();
    TQUVBTreeRecordIndex::UpdateEntry(cursor, removeOld);
}

// ---- TSlotTableData --------------------------------------------------------

TSlotTableData::TSlotTableData(TQUVDatabaseData& databaseData) : TQUVTableData(databaseData) {
    // Pages is a member of this class and is constructed after the base, so its address is handed
    // over here.
    PageManager = &Pages;
}

// IndexManager is inherited, so without the reset it would be destroyed after Pages and
// TemporaryPages, which are members of this class.
TSlotTableData::~TSlotTableData() {
    // The indexes go before the page stores they live in.
    IndexManager.reset();
}

void TSlotTableData::CreateRecordManager() {
    RecordManager = std::make_unique<TSlotRecordManager>(GetRecordBufferSize());
}

// The order matters: the record manager fixes its record size when it is built, so the fields come
// first, and the indexes are created once both managers exist.
void TSlotTableData::CreateTable(TQUVCursor& cursor, const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                                 const TQUVConstraintDefs& constraintDefs) {
    TableName = cursor.TableName;
    CreateFields(fieldDefs);
    // The manager and its indexes hold a reference to Faults, so a test can set FailAt after the
    // table exists and it applies to indexes already made.
    IndexManager = std::make_unique<TTestIndexManager>(this, &TemporaryPages, Faults);
    CreateIndexes(indexDefs);
    CreateConstraints(constraintDefs);
    CreateRecordManager();
    GetCursorRecordInfo(cursor);
    IndexManager->CreateAllIndexes(&cursor);
    Commit(cursor);
}

// Counts empty slots too, so it bounds the ordinals from above: four slots have ordinals 0 to 3
// whatever was deleted.
std::int64_t TSlotTableData::GetMaxRecordOrdinal(std::int32_t) {
    return static_cast<std::int64_t>(Records().Slots.size());
}

// Does not check that the slot is live; an ordinal may land on a deleted record.
void TSlotTableData::OrdinalToRecordId(TQUVRecordId& recordId, std::int64_t ordinal) {
    recordId = TQUVRecordId{static_cast<std::int32_t>(ordinal), 0};
}

// Three inserts and one delete leave 2 records in 3 slots, so the answer is false. It stays false
// until the records are emptied, because inserts do not fill gaps.
bool TSlotTableData::OrdinalsAreDense() {
    return Records().RecordCount == static_cast<std::int64_t>(Records().Slots.size());
}

void TSlotTableData::SetBlobFromStream(TQUVCursor&, std::int32_t, TQUVLocalBLOBStream&) { NotProvided("BLOBs"); }

std::unique_ptr<TQUVLocalBLOBStream> TSlotTableData::OpenBlobStream(TQUVCursor&, bool, std::uint8_t, std::int32_t) {
    NotProvided("BLOBs");
}

void TSlotTableData::GetBlobData(TQUVCursor&, std::int32_t, std::uint8_t*&, TQUVBlobDataRecord&, void*) {
    NotProvided("BLOBs");
}

void TSlotTableData::SetBlobData(TQUVCursor&, std::int32_t, const std::uint8_t*, const TQUVBlobDataRecord&, void*) {
    NotProvided("BLOBs");
}

void TSlotTableData::ReleaseCachedBlob(void*, std::int32_t, std::uint8_t*&) { NotProvided("BLOBs"); }

void TSlotTableData::CommitSessionPages(std::int32_t sessionId, bool skip) {
    TQUVTableData::CommitSessionPages(sessionId, skip);
    // Temporary index pages must follow the same decision as the table's pages, or the two page
    // stores would disagree after a commit.
    if (!skip) TemporaryPages.CommitSessionPages(sessionId);
}

void TSlotTableData::RollbackSessionPages(std::int32_t sessionId, bool skip) {
    TQUVTableData::RollbackSessionPages(sessionId, skip);
    if (!skip) TemporaryPages.DiscardSessionPages(sessionId);
}

// Inside a batch nothing is committed here. Inside a transaction the call still goes through, with
// skip set, so the temporary pages stay uncommitted.
void TSlotTableData::Commit(TQUVCursor& cursor) {
    if (!cursor.InBatch) CommitSessionPages(cursor.Session->SessionId, cursor.Session->InTransaction);
}

// The lock covers both the change and its commit. A false result or an exception leaves before
// Commit, so this method does not commit a partial change.
bool TSlotTableData::InsertRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!InsertRecordAndKeys(cursor)) return false;
    // The cursor now stands on the new record, so it can be at neither end.
    cursor.Bof = false;
    cursor.Eof = false;
    Commit(cursor);
    return true;
}

bool TSlotTableData::UpdateRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!UpdateRecordAndKeys(cursor)) return false;
    Commit(cursor);
    return true;
}

bool TSlotTableData::DeleteRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!DeleteRecordAndKeys(cursor)) return false;
    Commit(cursor);
    return true;
}

// Record numbers are 1-based over live slots: with 0, 2 and 3 live, number 2 selects slot 2. A
// number out of range leaves the cursor's RecordId unchanged.
void TSlotTableData::SetPhysicalRecNo(TQUVCursor& cursor, std::int64_t recNo) {
    std::int64_t n = 0;
    for (std::int32_t slot = 0; slot < static_cast<std::int32_t>(Records().Slots.size()); ++slot)
        if (Records().Live(slot) && ++n == recNo) {
            cursor.RecordId = TQUVRecordId{slot, 0};
            return;
        }
}

// The inverse of SetPhysicalRecNo, with -1 when the cursor's record is deleted or its id is out of
// range.
std::int64_t TSlotTableData::GetPhysicalRecNo(TQUVCursor& cursor) {
    if (!Records().Live(cursor.RecordId.PageNo)) return -1;
    return Records().GetApproximateRecordNo(0, cursor.RecordId);
}

std::int64_t TSlotTableData::GetRecordCount(TQUVCursor&) { return Records().RecordCount; }

// ---- TTestDatabaseData -----------------------------------------------------

TQUVTableData& TTestDatabaseData::CreateTableData(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*this);
    auto table = std::make_unique<TSlotTableData>(*this);
    table->TableName = cursor.TableName;
    Tables.push_back(std::move(table));
    return *Tables.back();
}

// ---- TTableCursor ----------------------------------------------------------

TTableCursor::TTableCursor(TQUVDatabaseData& databaseData, TQUVBaseSession& session, const std::string& tableName)
    : DatabaseData(databaseData) {
    Session = &session;
    TableName = tableName;
    IndexPositionCache = std::make_unique<TQUVIndexPositionCache>();
}

// CloseTable leaves these record buffers allocated, so they are released here.
TTableCursor::~TTableCursor() {
    CloseTable();
    FreeRecordBuffer(CurrentRecord);
    FreeRecordBuffer(OldRecord);
    FreeRecordBuffer(PositionKey);
}

// Shared by create, open and rename. The cursor keeps its own copy of the index definitions, which
// is why the index methods below assign them again after a change.
void TTableCursor::Bind(TQUVTableData& table) {
    Table = &table;
    table.AddCursor(*this);
    Bof = true;
    Eof = false;
    IndexDefs.Assign(table.IndexManager->IndexDefs);
    InitFieldDefs();
    FilterBitmap = std::make_unique<TQUVRecordBitmap>(&table);
    FreeRecordBuffer(CurrentRecord);
    // The buffer size comes from InitFieldDefs, so allocation has to follow it.
    CurrentRecord = AllocRecordBuffer();
}

// Table is set by Bind, after the table data has finished creating; if creation throws, a new
// cursor stays unbound.
void TTableCursor::CreateTable(const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                               const TQUVConstraintDefs& constraintDefs) {
    TQUVTableData& table = DatabaseData.GetTableData(*this);
    table.CreateTable(*this, fieldDefs, indexDefs, constraintDefs);
    Bind(table);
}

// Opening an already open cursor does nothing, and the definitions passed in are ignored.
void TTableCursor::OpenTable(const TQUVFieldDefs*, const TQUVIndexDefs*, const TQUVConstraintDefs*) {
    if (Table) return;
    TQUVTableData* table = DatabaseData.FindOpenTableData(*this);
    if (!table) throw std::logic_error("the test store opens only tables it created");
    Bind(*table);
}

void TTableCursor::CloseTable() {
    // Makes closing repeatable, which the destructor and DeleteTable depend on.
    if (!Table) return;
    BlobStreams.clear();
    Table->RemoveCursor(*this);
    Table = nullptr;
    FilterBitmap.reset();
    FilterExpression.reset();
    ScanSettingsChanged();
    FieldDefs.Clear();
    VisibleFieldDefs.Clear();
    IndexDefs.Clear();
}

void TTableCursor::DeleteTable() {
    // CloseTable clears Table, so the pointer is saved first. This cursor is unregistered before
    // the table is deleted and freed.
    TQUVTableData* table = Table;
    CloseTable();
    if (!table) return;
    table->DeleteTable(this, false);
    DatabaseData.FreeTableData(*table);
}

void TTableCursor::EmptyTable() { Table->EmptyTable(this); }

// Needs an open table. Closing and binding again means the cursor comes back at the beginning
// without its filter.
void TTableCursor::RenameTable(const std::string& newName) {
    TQUVTableData* table = Table;
    CloseTable();
    table->RenameTable(newName, this);
    TableName = newName;
    Bind(*table);
}

// Sizes build on each other: if a record took 20 bytes and a stored id 6, the key buffer would be
// 26 and the record buffer 27. Each visible field maps to the table field of the same position,
// the mapping the BLOB methods go through.
void TTableCursor::InitFieldDefs() {
    FieldDefs.Assign(Table->FieldManager->FieldDefs);
    FieldDefs.CalculateFieldOffsets();
    VisibleFieldDefs.Assign(FieldDefs);
    for (std::int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetItem(i).FieldNo = i;
    RecordSize = FieldDefs.GetMemoryRecordSize();
    RecordEnd = RecordSize;
    KeyBufferSize = RecordSize + TQUVRecordId::StoredSize;
    RecordBufferSize = RecordSize + TQUVRecordId::StoredSize + 1;
    CalcFieldsOffset = RecordBufferSize;
    CompareSize = RecordBufferSize;
    DataOffset = FieldDefs.GetCount() > 0 ? FieldDefs.GetItem(0).MemoryOffset : 0;
    ConstraintDefs.Assign(Table->ConstraintManager->ConstraintDefs);
}

void TTableCursor::AddIndex(const TQUVIndexDef& indexDef) {
    // Table->AddIndex works on a copy, so the caller's definition stays as it was.
    TQUVIndexDef copy;
    copy.Assign(indexDef);
    Table->AddIndex(copy, *this);
    IndexDefs.Assign(Table->IndexManager->IndexDefs);
}

void TTableCursor::DeleteIndex(const std::string& indexName) {
    // Looks in the table's own list, not this cursor's copy, so an index added through another
    // cursor is found.
    const TQUVIndexDef* indexDef = Table->IndexManager->IndexDefs.FindByName(indexName);
    if (!indexDef) throw std::logic_error("no index " + indexName);
    Table->DeleteIndex(indexDef->ObjectId, this);
    IndexDefs.Assign(Table->IndexManager->IndexDefs);
}

void TTableCursor::DeleteAllIndexes() {
    Table->DeleteAllIndexes(this);
    IndexDefs.Clear();
}

void TTableCursor::GetIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                     const std::vector<std::string>& cases, std::string& indexName, bool& created) {
    Table->GetIndexForFields(*this, names, indexName, created, orders, cases);
    IndexDefs.Assign(Table->IndexManager->IndexDefs);
}

bool TTableCursor::HasIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                     const std::vector<std::string>& cases) {
    return Table->HasIndexForFields(*this, names, orders, cases);
}

void TTableCursor::CopyFieldValue(std::int32_t, bool, TQUVCursor&, std::int32_t) { NotProvided("CopyFieldValue"); }

// The null bitmap leads the record and a set bit means null, so the fields start out null with
// zeroed data. Bytes beyond RecordSize, where the buffer has room for the id, are not written.
void TTableCursor::InitRecord(void* record, bool applyDefaults) {
    const std::int32_t bitmap = QUVNullBitmapSize(FieldDefs.GetCount());
    std::memset(record, 0xFF, static_cast<std::size_t>(bitmap));
    std::memset(static_cast<std::uint8_t*>(record) + bitmap, 0, static_cast<std::size_t>(RecordSize - bitmap));
    if (applyDefaults && !TemporaryTable) Table->FieldManager->ApplyDefaultValues(record);
}

void TTableCursor::SetToBegin() {
    Bof = true;
    Eof = false;
}

void TTableCursor::SetToEnd() {
    Bof = false;
    Eof = true;
}

// Keeps the whole buffer, not just the fields, for the constraint checks that take OldRecord.
void TTableCursor::BeginEdit() {
    FreeRecordBuffer(OldRecord);
    OldRecord = AllocRecordBuffer();
    std::memcpy(OldRecord, CurrentRecord, static_cast<std::size_t>(RecordBufferSize));
}

// Constraints are checked before the table data is called, so a violation raises with no record or
// key changed by this post.
void TTableCursor::PostRecord(bool insert) {
    Table->ConstraintManager->CheckRecord(Session->SessionId, CurrentRecord, true, RecordId, insert, OldRecord);
    const bool done = insert ? Table->InsertRecord(*this) : Table->UpdateRecord(*this);
    LastResult = done ? 0 : -1;
}

void TTableCursor::DeleteRecord() { LastResult = Table->DeleteRecord(*this) ? 0 : -1; }

// Sorting is done by an index: one is found or created for the fields, then selected by name.
// SortFieldCount records how many fields were asked for.
void TTableCursor::SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                const std::vector<std::string>& cases) {
    std::string indexName;
    bool created = false;
    GetIndexForFields(names, orders, cases, indexName, created);
    SetIndexName(indexName);
    SortFieldCount = static_cast<std::int32_t>(names.size());
    InvalidateFilterBitmap();
}

std::unique_ptr<TQUVExpression> TTableCursor::Expression(const std::string& text) {
    return TTestServices::MakeFilter(*this, text);
}

void TTableCursor::SetFilter(const std::string& text, bool, bool) {
    // The expression is built before the old one is replaced, so a text that fails to parse with
    // an exception leaves the previous filter in place.
    FilterExpression = Expression(text);
    InvalidateFilterBitmap();
}

void TTableCursor::ClearFilter() {
    FilterExpression.reset();
    InvalidateFilterBitmap();
}

bool TTableCursor::LocateText(const std::string& text) {
    const std::unique_ptr<TQUVExpression> expression = Expression(text);
    return Table->LocateRecord(*this, expression.get());
}

bool TTableCursor::Locate(const std::vector<std::string>&, const std::vector<rtl::Variant>&, bool, bool) {
    NotProvided("Locate");
}

bool TTableCursor::LocateByComparison(const std::string&, std::int32_t, const TQUVVariant&) {
    NotProvided("LocateByComparison");
}

// BlobStreams owns the stream; the returned pointer is good until the field is closed or the
// streams are cleared, as Cancel and CloseTable do.
TQUVLocalBLOBStream* TTableCursor::OpenBlob(bool inserting, bool, bool, std::uint8_t mode, std::int32_t fieldNo) {
    const std::int32_t tableField = VisibleFieldDefs.GetItem(fieldNo).FieldNo;
    BlobStreams.push_back(Table->OpenBlobStream(*this, inserting, mode, tableField));
    return BlobStreams.back().get();
}

void TTableCursor::CloseBlob(std::int32_t fieldNo) {
    const std::int32_t tableField = VisibleFieldDefs.GetItem(fieldNo).FieldNo;
    for (auto it = BlobStreams.begin(); it != BlobStreams.end();) {
        if ((*it)->FieldNo() != tableField) {
            ++it;
            continue;
        }
        // Writable contents go back to the table data before the erase destroys the stream.
        if ((*it)->Writable()) Table->SetBlobFromStream(*this, tableField, **it);
        it = BlobStreams.erase(it);
    }
}

std::int64_t TTableCursor::GetLastAutoinc(std::int32_t fieldNo) { return Table->GetLastAutoincValue(fieldNo, Session); }

bool TTableCursor::CheckConstraints(bool insert) {
    // Passes false where PostRecord passes true, so the outcome comes back as the return value.
    return Table->ConstraintManager->CheckRecord(Session->SessionId, CurrentRecord, false, RecordId, insert,
                                                 OldRecord);
}

// A null also stores 0, so no old value lingers in the data bytes.
void TTableCursor::SetInt(std::int32_t fieldNo, std::optional<std::int32_t> value) {
    const TQUVFieldDef& field = FieldDefs.GetItem(fieldNo);
    QUVSetNullBit(!value.has_value(), fieldNo, CurrentRecord);
    rtl::StoreI32(CurrentRecord, static_cast<std::size_t>(field.MemoryOffset), value.value_or(0));
}

std::optional<std::int32_t> TTableCursor::Int(std::int32_t fieldNo) const {
    // The null bit has to be tested first, since a null field's stored 0 would otherwise read as a
    // real zero.
    if (QUVGetNullBit(fieldNo, CurrentRecord)) return std::nullopt;
    return rtl::LoadI32(CurrentRecord, static_cast<std::size_t>(FieldDefs.GetItem(fieldNo).MemoryOffset));
}
