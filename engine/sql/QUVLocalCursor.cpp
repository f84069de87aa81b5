// The local cursor: construction, tables, binding, definitions, indexes,
// reading, filters and locating, batches.
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "CaseMapping.h"
#include "QUVDatabaseData.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskTableData.h"
#include "QUVExcept.h"
#include "QUVExpressions.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVScanConditions.h"
#include "QUVSQLErrors.h"
#include "QUVTableData.h"
#include "QUVTempEngine.h"
#include "QUVTypesRoutines.h"

namespace {

// The answer decides who ends a table data's life: a disk one is freed or kept idle through the
// free functions, any other one is freed by its database data.
bool IsDisk(TQUVTableData* tableData) { return tableData->AsDiskTableData() != nullptr; }

// A disk table data stands for an open table: when no cursor uses it any
// more it goes. An in-memory or temporary table data made by a call whose
// table could not be created goes too.
void LetGo(TQUVTableData& tableData, bool madeHere) {
    // The two branches differ on purpose: a disk table data is only the open side of a file, while
    // one in memory that was there before the call stays, even when no cursor is on it. So
    // `madeHere` must be true only when the running call made the table data itself.
    if (IsDisk(&tableData))
        FreeTableDataIfUnused(&tableData);
    else if (madeHere && tableData.Cursors.empty())
        tableData.DatabaseData->FreeTableData(tableData);
}

// Runs `work` on the table data, letting it go afterwards (also on error).
template <class Work>
void WithTableData(TQUVTableData& tableData, bool madeHere, Work work) {
    try {
        work();
    } catch (...) {
        // `madeHere` is passed on only here, so that a table data whose creation failed goes
        // again.
        LetGo(tableData, madeHere);
        throw;
    }
    // After success the flag is false whatever the caller said: a table just created in memory has
    // no cursor yet and would otherwise be thrown away at once. A disk table data is still let go.
    LetGo(tableData, false);
}

} // namespace

// Bound raises before Lock is reached, so an unbound cursor leaves nothing to unlock. Methods that
// take this lock first may therefore use `tableData_` afterwards without testing it.
TQUVLocalCursor::TTableDataLock::TTableDataLock(TQUVLocalCursor& cursor)
    : database_(*cursor.Bound(QUVErrLockTableDataUnbound.Code).DatabaseData) {
    database_.Lock();
}

// Unlocks the database noted at construction and does not ask the cursor again, so the pair stays
// matched even when the cursor loses its table in between.
TQUVLocalCursor::TTableDataLock::~TTableDataLock() { database_.Unlock(); }

// Made once and kept as long as the cursor: Recycle and EmptyOpenTemporaryTable reset its contents
// and use the pointer without a test.
TQUVLocalCursor::TQUVLocalCursor() { IndexPositionCache = std::make_unique<TQUVIndexPositionCache>(); }

// CloseTable rethrows the first failure it met after finishing its work, and an exception leaving
// a destructor would end the program.
TQUVLocalCursor::~TQUVLocalCursor() {
    try {
        CloseTable();
    } catch (const std::exception&) {
        // A cursor that goes lets go of its table whatever the table reports.
    }
}

// ---- bound objects ---------------------------------------------------------------

TQUVTableData& TQUVLocalCursor::Bound(std::int32_t code) const {
    // The caller passes the error code, so the same missing table is reported differently by
    // operation. The reference holds only until the cursor is closed or detached.
    if (!tableData_) QUVRaiseSQLError({code, QUVNilPointerMessage});
    return *tableData_;
}

// Closing and detaching reset only `tableData_`; `diskTableData_` keeps its old pointer until the
// next Bind or Recycle. Asking `tableData_` first keeps that old pointer from being handed out.
TQUVDiskTableData* TQUVLocalCursor::DiskTableData() const { return tableData_ ? diskTableData_ : nullptr; }

bool TQUVLocalCursor::IsTemporaryTableData() const { return tableData_ && temporaryTableData_; }

// Looks in three places in order: the bound table's database, then that of a local session, then
// the cursor's own DatabaseData. The last one still answers after a close, because ReleaseState
// leaves it set.
TQUVDatabaseData& TQUVLocalCursor::Database() {
    if (tableData_) return *tableData_->DatabaseData;
    // A local connection's database data is the one it is attached to now.
    TQUVDatabaseData* database = DatabaseData;
    // A local session overrides the cursor's member even when it is attached to nothing; the null
    // result then raises below instead of falling back to a former database. With no session the
    // cast gives null and the member counts.
    if (auto* connection = dynamic_cast<TQUVLocalSession*>(Session)) database = connection->DatabaseData();
    if (!database) QUVRaiseSQLError(QUVErrCursorWithoutDatabase);
    return *database;
}

std::int32_t TQUVLocalCursor::SessionId() const { return Session ? Session->SessionId : 0; }

bool TQUVLocalCursor::InTransaction() const { return Session && Session->InTransaction; }

bool TQUVLocalCursor::MultiUserDisk() const {
    return DiskTableData() && Session && Session->MultiUser && tableData_->DatabaseData->MultiUser;
}

// ---- tables ---------------------------------------------------------------------

void TQUVLocalCursor::CreateTable(const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                                  const TQUVConstraintDefs& constraintDefs) {
    TQUVDatabaseData& database = Database();
    // The lock spans the existence test and the creation, so no other holder of the lock can
    // create a table of that name between the two.
    TQUVEngineLockGuard guard(database);
    CloseTable();
    // An existing table is never dropped to make room: whoever means to
    // replace a table drops it first.
    if (database.TableExists(TableName)) QUVRaiseSQLError(QUVErrCreateTableExists, {TableName});
    // Has to be asked before GetTableData: it tells WithTableData whether a failed creation should
    // also take the table data away.
    const bool madeHere = database.FindOpenTableData(*this) == nullptr;
    TQUVTableData& table = database.GetTableData(*this);
    WithTableData(table, madeHere, [&] { table.CreateTable(*this, fieldDefs, indexDefs, constraintDefs); });
}

void TQUVLocalCursor::DeleteTable() {
    TQUVDatabaseData& database = Database();
    TQUVEngineLockGuard guard(database);
    CloseTable();
    if (!database.TableExists(TableName)) QUVRaiseSQLError(QUVErrDeleteTableNotFound, {TableName});
    TQUVTableData& table = database.GetTableData(*this);
    // Read now because an in-memory or temporary table data no longer exists after DeleteTable and
    // could not be asked then.
    const bool disk = IsDisk(&table);
    try {
        // The connection's last AUTOINC values of the table's fields go with
        // it; a disk table nobody has open is opened for its definitions.
        const bool opened = disk && !table.FieldManager;
        // The cursor is added without Bind, only to make the field definitions available;
        // `tableData_` stays null throughout.
        if (opened) table.AddCursor(*this);
        if (table.FieldManager && Session) {
            const TQUVFieldDefs& fields = table.FieldManager->FieldDefs;
            for (std::int32_t i = 0; i < fields.GetCount(); ++i) Session->DeleteNamedObject(fields.GetItem(i).ObjectId);
        }
        // Taken off before the delete, so that this helper use does not count among the table's
        // cursors when the table goes.
        if (opened) table.RemoveCursor(*this);
        table.DeleteTable(this, false);
    } catch (...) {
        if (disk) FreeTableDataIfUnused(&table);
        throw;
    }
    // An in-memory or temporary table data is gone with its table.
    if (disk) FreeTableDataIfUnused(&table);
}

void TQUVLocalCursor::EmptyTable() {
    TQUVDatabaseData& database = Database();
    TQUVEngineLockGuard guard(database);
    CloseTable();
    if (!database.TableExists(TableName)) QUVRaiseSQLError(QUVErrEmptyTableNotFound, {TableName});
    TQUVTableData& table = database.GetTableData(*this);
    // False because the table existed before this call: if emptying fails, a table data in memory
    // stays in place with its table.
    WithTableData(table, false, [&] { table.EmptyTable(this); });
}

// False means that nothing was sorted and the caller needs another way to get the order. An active
// index rules the sort out because the rows are then read in the index's order. The test for a
// temporary table is also what makes the static_cast valid.
bool TQUVLocalCursor::SortTemporaryRecordsByInteger(std::int32_t fieldNo) {
    if (!IsTemporaryTableData() || HasActiveIndex()) return false;
    return static_cast<TQUVTemporaryTableData&>(*tableData_).SortRecordsByInteger(*this, fieldNo);
}

// Empties the table while the cursor stays bound, which saves a close and an open. Each piece of
// state that refers to the old records therefore has to be reset by hand here; state added to the
// cursor later that depends on records needs its line here too.
void TQUVLocalCursor::EmptyOpenTemporaryTable() {
    TQUVTableData& table = Bound(QUVErrCursorNotOpen.Code);
    if (!IsTemporaryTableData()) QUVRaiseSQLError(QUVErrCursorNotOpen);
    TQUVEngineLockGuard guard(*table.DatabaseData);
    try {
        // Locks and blob streams belong to records that are about to vanish, so they go before the
        // table is emptied.
        ReleaseEditLocks();
        DropBlobStreams();
        table.EmptyTable(this);
        // What a close and an open would have renewed; the definitions are
        // the table's as before (its index list again for the root pages).
        if (table.IndexManager) IndexDefs.Assign(table.IndexManager->IndexDefs);
        editLocks_ = TEditLocks();
        FilterExpression.reset();
        FilterBitmap = std::make_unique<TQUVRecordBitmap>(&table);
        // The cached place points into an index tree that has just been emptied. With -1 in the
        // index ids and counters it matches no real index, so the next search starts afresh.
        IndexPositionCache->IndexID = -1;
        IndexPositionCache->RecordID = TQUVRecordId();
        IndexPositionCache->ChangeCounter = -1;
        IndexPositionCache->CounterStamp = -1;
        IndexPositionCache->Leaf.IndexID = -1;
        IndexPositionCache->KeyPath.Clear();
        // The name is set again to itself because the index list it was resolved against has just
        // been assigned anew.
        SetIndexName(IndexName);
        RecordId = TQUVRecordId();
        ForgetPlace();
        Bof = true;
        Eof = false;
    } catch (...) {
        try {
            // A failure halfway leaves the cursor partly reset, so it is closed rather than left
            // open in that state.
            CloseTable();
        } catch (const std::exception&) {
            // The failure to empty is the one to report.
        }
        throw;
    }
}

void TQUVLocalCursor::RenameTable(const std::string& newName) {
    TQUVDatabaseData& database = Database();
    TQUVEngineLockGuard guard(database);
    CloseTable();
    if (!database.TableExists(TableName)) QUVRaiseSQLError(QUVErrRenameTableNotFound, {TableName});
    // Renaming "Orders" to "ORDERS" changes only the case: both upper-case to the same name, so
    // the existence test, which would find the table itself, is skipped. Renaming "Orders" to
    // "Orders" also passes here and is refused by the next test.
    if (rtl::AnsiUpperCase(newName) != rtl::AnsiUpperCase(TableName) && database.TableExists(newName))
        QUVRaiseSQLError(QUVErrRenameTableExists, {newName});
    if (newName == TableName) QUVRaiseSQLError(QUVErrRenameTableIntoItself, {TableName});
    TQUVTableData& table = database.GetTableData(*this);
    // A disk table data keeps the old name and goes; the table is found by its new one.
    WithTableData(table, false, [&] { table.RenameTable(newName, this); });
    // Changed only after the rename succeeded, so that a cursor whose rename failed still names
    // the existing table.
    TableName = newName;
}

// ---- binding --------------------------------------------------------------------

void TQUVLocalCursor::Bind(TQUVTableData& tableData) {
    // Expects the cursor to be in the table's cursor list already; a caller that gets an exception
    // from here must reset `tableData_` and remove the cursor itself. The pointer is set first
    // because InitFieldDefs reaches the table through it.
    tableData_ = &tableData;
    diskTableData_ = tableData.AsDiskTableData();
    // Asked once per binding, so that GetRecord can choose its path for each row from a plain
    // flag.
    temporaryTableData_ = tableData.IsTemporaryTableData();
    DatabaseData = tableData.DatabaseData;
    Bof = true;
    Eof = false;
    BlobStreams.clear();
    wrappers_.clear();
    editLocks_ = TEditLocks();
    TableDataBound = true;
    // The constraints come with the fields.
    if (tableData.IndexManager) CopyIndexDefs(tableData.IndexManager->IndexDefs);
    InitFieldDefs();
    FilterBitmap = std::make_unique<TQUVRecordBitmap>(&tableData);
}

void TQUVLocalCursor::AssignTableData(TQUVTableData& tableData) {
    TQUVEngineLockGuard guard(*tableData.DatabaseData);
    CloseTable();
    tableData.AddCursor(*this);
    try {
        Bind(tableData);
    } catch (...) {
        // The pointer is dropped before the cursor is removed, and the definitions copied so far
        // go last, so a failed assignment ends like a closed cursor.
        tableData_ = nullptr;
        TableDataBound = false;
        tableData.RemoveCursor(*this);
        ReleaseState();
        throw;
    }
}

void TQUVLocalCursor::OpenTable(const TQUVFieldDefs* fieldDefs, const TQUVIndexDefs* indexDefs,
                                const TQUVConstraintDefs* constraintDefs) {
    // A cursor that is already open is left alone, and the definitions passed in are ignored. They
    // are also unused when the table is already open elsewhere or lives on disk: they matter only
    // where a missing in-memory or temporary table is created below.
    if (tableData_) return;
    TQUVDatabaseData& database = Database();
    TQUVEngineLockGuard guard(database);
    TQUVTableData* table = database.FindOpenTableData(*this);
    bool madeHere = false;
    if (!table) {
        if (!dynamic_cast<TQUVDiskDatabaseData*>(&database)) {
            // Outside a disk database no open table data means no table, so the open fails unless
            // the cursor was told to create it. For a disk database, AddCursor further down does
            // the opening and reports what it finds.
            if (!CreateIfMissing) QUVRaiseSQLError(QUVErrOpenTableNotFound, {TableName});
            const TQUVFieldDefs noFields;
            const TQUVIndexDefs noIndexes;
            const TQUVConstraintDefs noConstraints;
            table = &database.CreateTableData(*this);
            madeHere = true;
            try {
                table->CreateTable(*this, fieldDefs ? *fieldDefs : noFields, indexDefs ? *indexDefs : noIndexes,
                                   constraintDefs ? *constraintDefs : noConstraints);
            } catch (...) {
                LetGo(*table, true);
                throw;
            }
        } else {
            table = &database.CreateTableData(*this);
        }
    }
    // Set before AddCursor, since that is the call that opens a disk table.
    table->RepairOnOpen = TableDataFlag;
    try {
        table->AddCursor(*this);
    } catch (...) {
        LetGo(*table, madeHere);
        throw;
    }
    try {
        Bind(*table);
    } catch (...) {
        tableData_ = nullptr;
        TableDataBound = false;
        try {
            table->RemoveCursor(*this);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        // Undoes the open in reverse order. A table data in memory goes only if this call made it;
        // one that was found open stays for its other users.
        LetGo(*table, madeHere);
        ReleaseState();
        throw;
    }
}

// Pairs the two lists by position, so both must hold the same indexes in the same order. The
// callers make sure of it by comparing stamps first.
void TQUVLocalCursor::TakeIndexPositions(const TQUVIndexDefs& tableIndexes) {
    // The index objects move a tree's root page and a temporary index's
    // counters in the table's definitions in place: taken over as they are now.
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TQUVIndexDef& copy = IndexDefs.GetIndexDef(i);
        const TQUVIndexDef& source = tableIndexes.GetIndexDef(i);
        copy.RootPageNo = source.RootPageNo;
        copy.ChangeCounter = source.ChangeCounter;
        copy.CounterStamp = source.CounterStamp;
    }
}

// Notes the table's stamp and the copy's own stamp as a pair. For example, with the table's list
// at stamp 40 and the copy at 57, the close keeps the copy if it is still at 57, and the next open
// takes it back if the table is still at 40; at 41 it copies anew.
void TQUVLocalCursor::CopyIndexDefs(const TQUVIndexDefs& tableIndexes) {
    copiedIndexes_ = TCopiedIndexes();
    TQUVKeptDefinitions* keeper = DefinitionsKeeper;
    const std::uint64_t tableStamp = tableIndexes.Stamp();
    if (keeper && keeper->IndexesHeld && keeper->TableIndexes == tableStamp &&
        keeper->Indexes.GetCount() == tableIndexes.GetCount()) {
        // Swapping takes the kept list without copying its items. The equal stamp vouches for the
        // definitions but not for root pages and counters, which move in place, so these are
        // fetched separately.
        IndexDefs.SwapItems(keeper->Indexes);
        TakeIndexPositions(tableIndexes);
    } else {
        IndexDefs.Assign(tableIndexes);
    }
    if (keeper) {
        // Cleared in both cases: the kept list was either swapped away or is out of date.
        keeper->IndexesHeld = false;
        copiedIndexes_ = {tableStamp, IndexDefs.Stamp()};
    }
}

void TQUVLocalCursor::KeepDefinitions() {
    // Taking the note and leaving an empty one makes a second call harmless: with zero stamps
    // nothing is handed to the keeper again.
    const TCopiedIndexes indexes = std::exchange(copiedIndexes_, TCopiedIndexes());
    TQUVKeptDefinitions* keeper = DefinitionsKeeper;
    if (keeper && indexes.Own != 0) {
        // A copy renewed or changed here since Bind is not kept.
        keeper->IndexesHeld = IndexDefs.Stamp() == indexes.Own;
        if (keeper->IndexesHeld) {
            keeper->Indexes.SwapItems(IndexDefs);
            keeper->TableIndexes = indexes.Table;
        }
    }
    const TCopiedStamps copied = std::exchange(copied_, TCopiedStamps());
    if (!keeper || copied.Fields == 0) return;
    keeper->DropFieldLists();
    // A copy renamed, reloaded or otherwise changed here is not kept.
    if (FieldDefs.Stamp() != copied.Fields || ConstraintDefs.Stamp() != copied.Constraints) return;
    // The swap moves the lists out and leaves the keeper's former contents in the cursor, which
    // ReleaseState then clears.
    keeper->Fields.SwapItems(FieldDefs);
    keeper->Constraints.SwapItems(ConstraintDefs);
    // The visible list goes along while it is still every field in order.
    if (copied.Visible != 0 && !ProjectionFixed && VisibleFieldDefs.Stamp() == copied.Visible)
        keeper->Visible.SwapItems(VisibleFieldDefs);
    keeper->TableFields = copied.TableFields;
    keeper->TableConstraints = copied.TableConstraints;
    keeper->Held = true;
}

void TQUVLocalCursor::ReleaseState() {
    // Must come before the lists are cleared below, or there would be nothing left to keep.
    KeepDefinitions();
    TableDataBound = false;
    editLocks_ = TEditLocks();
    BlobStreams.clear();
    wrappers_.clear();
    FilterBitmap.reset();
    FilterExpression.reset();
    ScanSettingsChanged();
    FieldDefs.Clear();
    // A fixed projection was set by the cursor's user and not copied from the table, so it
    // outlives the close and is used again at the next open.
    if (!ProjectionFixed) VisibleFieldDefs.Clear();
    IndexDefs.Clear();
    ConstraintDefs.Clear();
}

void TQUVLocalCursor::Recycle() {
    // A detached cursor has no table but still holds its lists, so it needs CloseTable as well.
    // This runs while DefinitionsKeeper is still set, so the lists can be kept for another cursor.
    if (tableData_ || detachedFrom_) CloseTable();
    // What ReleaseState leaves, the base class's members, then this class's.
    ProjectionFixed = false;
    TableName.clear();
    IndexName.clear();
    IndexId = -1;
    ReadOnly = false;
    Exclusive = false;
    InMemory = false;
    TemporaryTable = false;
    Session = nullptr;
    FreeRecordBuffer(CurrentRecord);
    PositionKey = nullptr;
    OldRecord = nullptr;
    // ReleaseState emptied the lists (the visible one unless fixed).
    for (TQUVMetaObjectDefs* list :
         std::initializer_list<TQUVMetaObjectDefs*>{&FieldDefs, &VisibleFieldDefs, &IndexDefs, &ConstraintDefs})
        if (list->GetCount() != 0) list->Clear();
    TQUVIndexPositionCache& place = *IndexPositionCache;
    place.KeyPath.Clear();
    place.IndexID = -1;
    place.RecordID = TQUVRecordId();
    place.ChangeCounter = -1;
    place.CounterStamp = -1;
    // The entry buffer is moved out, emptied and put back, so its allocated memory survives the
    // reset of the leaf and need not be allocated again.
    std::vector<std::uint8_t> entries = std::move(place.Leaf.Entries);
    entries.clear();
    place.Leaf = TQUVIndexPositionCache::TLeaf();
    place.Leaf.Entries = std::move(entries);
    KeptScanConditions.reset();
    OpenReadLocked = false;
    ReadLockRefused = false;
    TableLockHeld = false;
    TableLockType = 0;
    InBatch = false;
    TempStorageMode = 0;
    TableDataFlag = 0;
    LastResult = 0;
    LastError.clear();
    CreateIfMissing = false;
    RecordBufferSize = CompareSize = KeyBufferSize = RecordSize = 0;
    SearchKeyFieldCount = nullptr;
    DataOffset = CalcFieldsOffset = RecordEnd = 0;
    BoundFilterExpression = nullptr;
    SearchKey = nullptr;
    RangeStartKey = RangeEndKey = nullptr;
    RangeStartExclusive = RangeEndExclusive = false;
    RangeStartKeyFieldCount = RangeEndKeyFieldCount = 0;
    SortFieldCount = 0;
    RecordId = TQUVRecordId();
    ForgetPlace();
    Bof = Eof = false;
    FilterCallback = nullptr;
    OwnerDataSet = nullptr;
    DatabaseData = nullptr;
    DefinitionsKeeper = nullptr;
    diskTableData_ = nullptr;
    temporaryTableData_ = false;
}

// Every step is tried even when an earlier one failed; the first exception is held and rethrown
// only after the state is released. The cursor is therefore closed in either case, and a caller
// that catches the error need not close it again.
void TQUVLocalCursor::CloseTable() {
    TQUVTableData* table = tableData_;
    detachedFrom_ = nullptr;
    // Without a table there may still be lists left from Detach, and releasing them here is what
    // ends a detached state.
    if (!table) {
        ReleaseState();
        return;
    }
    TQUVEngineLockGuard guard(*table->DatabaseData);
    std::exception_ptr failure;
    try {
        ReleaseEditLocks();
    } catch (...) {
        failure = std::current_exception();
    }
    DropBlobStreams();
    tableData_ = nullptr;
    TableDataBound = false;
    // Asked while the table data surely exists, as the steps below may free it.
    const bool disk = IsDisk(table);
    try {
        table->RemoveCursor(*this);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        if (disk)
            QUVReleaseTableData(table);  // kept idle for the next cursor, or freed
        else if (CreateIfMissing)
            table->DeleteTable(this, true);  // gone with the last cursor
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    ReleaseState();
    if (failure) std::rethrow_exception(failure);
}

// Compares both sides: the table's lists must be the ones once copied, and the cursor's copies
// must be untouched since. A zero own stamp means that no copy was noted, as happens without a
// keeper. A table without a constraint manager counts as stamp 0, the same value InitFieldDefs
// notes.
bool TQUVLocalCursor::ListsAsCopied(const TQUVTableData& table) const {
    if (!table.FieldManager || !table.IndexManager || copied_.Fields == 0 || copiedIndexes_.Own == 0) return false;
    const std::uint64_t constraints = table.ConstraintManager ? table.ConstraintManager->ConstraintDefs.Stamp() : 0;
    return table.FieldManager->FieldDefs.Stamp() == copied_.TableFields && constraints == copied_.TableConstraints &&
           FieldDefs.Stamp() == copied_.Fields && ConstraintDefs.Stamp() == copied_.Constraints &&
           table.IndexManager->IndexDefs.Stamp() == copiedIndexes_.Table && IndexDefs.Stamp() == copiedIndexes_.Own;
}

// A close that keeps the copied lists and the filter bitmap object, so that Reattach can skip
// copying them. It applies only to a plain disk table with nothing pending: held locks, open blob
// streams, blob fields, a table to be deleted on close or lists that no longer match lead to a
// full CloseTable.
void TQUVLocalCursor::Detach() {
    TQUVTableData* table = tableData_;
    if (!table || !IsDisk(table) || CreateIfMissing || !DefinitionsKeeper || !FilterBitmap || !BlobStreams.empty() ||
        editLocks_.TableLocked || editLocks_.RecordLocked || table->FieldManager == nullptr ||
        table->FieldManager->HasBlobFields() || !ListsAsCopied(*table)) {
        CloseTable();
        return;
    }
    TQUVEngineLockGuard guard(*table->DatabaseData);
    tableData_ = nullptr;
    TableDataBound = false;
    std::exception_ptr failure;
    try {
        table->RemoveCursor(*this);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        QUVReleaseTableData(table);  // kept idle for the next cursor, or freed
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) {
        ReleaseState();
        std::rethrow_exception(failure);
    }
    // Kept only to be compared, and never followed: the release above may have freed the table
    // data. Should another one come to lie at the same address, the stamps checked in Reattach
    // tell them apart.
    detachedFrom_ = table;
    // The next open sets its own filter, as on a fresh cursor.
    FilterExpression.reset();
    BoundFilterExpression = nullptr;
    ScanSettingsChanged();
}

// True means the cursor is open as if by OpenTable, without its definitions being copied. False
// means it is closed and the caller has to open it in full. The note is taken out at once, so each
// Detach allows one attempt.
bool TQUVLocalCursor::Reattach() {
    TQUVTableData* const had = std::exchange(detachedFrom_, nullptr);
    if (!had) return false;
    TQUVDatabaseData& database = Database();
    TQUVEngineLockGuard guard(database);
    TQUVTableData* table = database.FindOpenTableData(*this);
    if (table != had || !ListsAsCopied(*table)) {
        ReleaseState();
        return false;
    }
    table->RepairOnOpen = TableDataFlag;
    try {
        table->AddCursor(*this);
    } catch (...) {
        LetGo(*table, false);
        ReleaseState();
        throw;
    }
    tableData_ = table;
    TableDataBound = true;
    // The open may have found the table changed in the file and built it
    // afresh: the cursor lets it go again, for a full open.
    if (!ListsAsCopied(*table)) {
        CloseTable();
        return false;
    }
    DatabaseData = table->DatabaseData;
    Bof = true;
    Eof = false;
    RecordId = TQUVRecordId();
    TakeIndexPositions(table->IndexManager->IndexDefs);
    // Noted again after the positions were written into the list, so that later comparisons start
    // from its present stamp.
    copiedIndexes_.Own = IndexDefs.Stamp();
    // The bitmap object survived the detach, but its contents describe the rows as they were
    // before.
    InvalidateFilterBitmap();
    return true;
}

// ---- definitions ----------------------------------------------------------------

void TQUVLocalCursor::InitFieldDefs() {
    TQUVTableData& table = Bound(QUVErrCursorNotOpen.Code);
    if (!table.FieldManager) QUVRaiseSQLError(QUVErrCursorNotOpen);
    const TQUVFieldDefs& tableFields = table.FieldManager->FieldDefs;
    const TQUVConstraintDefs* tableConstraints =
        table.ConstraintManager ? &table.ConstraintManager->ConstraintDefs : nullptr;
    const std::uint64_t fieldsStamp = tableFields.Stamp();
    const std::uint64_t constraintsStamp = tableConstraints ? tableConstraints->Stamp() : 0;
    // A list's stamp is never handed out again, so equal stamps mean the
    // very lists the copies were made from, unchanged since: the cursor's
    // own copies (asked again while open) or the kept ones.
    const TCopiedStamps had = std::exchange(copied_, TCopiedStamps());
    TQUVKeptDefinitions* keeper = DefinitionsKeeper;
    // A fixed projection is left out of the comparison because it never came from the table.
    // Otherwise a changed visible list is enough to have all lists made again.
    const bool ownCurrent = keeper && had.Fields != 0 && had.TableFields == fieldsStamp &&
                            had.TableConstraints == constraintsStamp && FieldDefs.Stamp() == had.Fields &&
                            ConstraintDefs.Stamp() == had.Constraints &&
                            (ProjectionFixed || (had.Visible != 0 && VisibleFieldDefs.Stamp() == had.Visible));
    const bool takeKept = !ownCurrent && keeper && keeper->Held && keeper->TableFields == fieldsStamp &&
                          keeper->TableConstraints == constraintsStamp;
    if (keeper && !ownCurrent) keeper->Held = false;
    if (!ownCurrent) {
        if (takeKept)
            FieldDefs.SwapItems(keeper->Fields);
        else
            FieldDefs.Assign(tableFields);
        FieldDefs.CalculateFieldOffsets();
        if (!ProjectionFixed) {
            // KeepDefinitions leaves the visible list out when it was no longer every field in
            // order; its count then differs from that of the fields, and the list is built below.
            if (takeKept && keeper->Visible.GetCount() == FieldDefs.GetCount()) {
                VisibleFieldDefs.SwapItems(keeper->Visible);
            } else {
                // Copied item by item: the names are known to be unique.
                VisibleFieldDefs.Clear();
                for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i)
                    static_cast<TQUVFieldDef&>(VisibleFieldDefs.AddCopy(FieldDefs.GetItem(i))).FieldNo = i;
            }
        }
    }
    const std::int32_t count = FieldDefs.GetCount();
    if (count == 0) {
        DataOffset = 0;
        RecordEnd = 0;
    } else {
        // The last field ends the record only because CalculateFieldOffsets has laid the fields
        // out in list order.
        const TQUVFieldDef& last = FieldDefs.GetItem(count - 1);
        DataOffset = FieldDefs.GetItem(0).MemoryOffset;
        RecordEnd = last.MemoryOffset + last.MemoryDataSize;
    }
    RecordSize = RecordEnd;
    // The buffer holds the field data, the stored record id, a one-byte flag and then the
    // calculated fields. With RecordEnd at 40 the id starts at 40, the flag stands at 40 +
    // StoredSize, and calculated fields start one byte later. WriteBookmark and TakeBookmark rely
    // on this layout.
    KeyBufferSize = RecordEnd + TQUVRecordId::StoredSize;
    RecordBufferSize = KeyBufferSize + 1;
    CompareSize = RecordBufferSize;
    CalcFieldsOffset = RecordBufferSize;
    if (ownCurrent) {
        copied_ = had;
        return;
    }
    if (takeKept)
        ConstraintDefs.SwapItems(keeper->Constraints);
    else if (tableConstraints)
        ConstraintDefs.Assign(*tableConstraints);
    else
        ConstraintDefs.Clear();
    // Without a keeper the note stays empty, so the next call copies again and Detach turns into a
    // full close.
    if (keeper)
        copied_ = {fieldsStamp, constraintsStamp, FieldDefs.Stamp(), ProjectionFixed ? 0 : VisibleFieldDefs.Stamp(),
                   ConstraintDefs.Stamp()};
}

// Tells whether the visible list already is the wanted projection, so that it need not be built.
// With fields ID and Name, the names {ID, Name} without aliases give true; {Name, ID}, a missing
// field or any alias gives false. Names are compared exactly, so a difference in case also gives
// false, which only costs the rebuild.
bool TQUVLocalCursor::ShowsProjection(const std::vector<std::string>& names,
                                      const std::vector<std::string>& aliases) const {
    if (ProjectionFixed || copied_.Visible == 0 || VisibleFieldDefs.Stamp() != copied_.Visible ||
        FieldDefs.Stamp() != copied_.Fields)
        return false;
    const std::int32_t count = FieldDefs.GetCount();
    if (VisibleFieldDefs.GetCount() != count || names.size() != static_cast<std::size_t>(count) ||
        aliases.size() != names.size())
        return false;
    // A table's field names differ ignoring case, so each name finds its own field.
    for (std::int32_t i = 0; i < count; ++i) {
        const auto n = static_cast<std::size_t>(i);
        const TQUVFieldDef& visible = VisibleFieldDefs.GetItem(i);
        if (!aliases[n].empty() || visible.FieldNo != i || visible.Name != names[n] ||
            FieldDefs.GetItem(i).Name != names[n])
            return false;
    }
    return true;
}

void TQUVLocalCursor::RenameField(const std::string& oldName, const std::string& newName) {
    // The rename changes the table's own list, so the copies are out of date until InitFieldDefs
    // has run.
    Bound(QUVErrCursorNotOpen.Code).RenameField(oldName, newName);
    InitFieldDefs();
}

// ---- indexes --------------------------------------------------------------------

void TQUVLocalCursor::RefreshIndexDefs() {
    if (!tableData_) return;
    if (tableData_->IndexManager) IndexDefs.Assign(tableData_->IndexManager->IndexDefs);
    if (tableData_->ConstraintManager) ConstraintDefs.Assign(tableData_->ConstraintManager->ConstraintDefs);
}

// Returns the cursor's own list, brought up to date. The next refresh fills it anew, so pointers
// to its items should not be kept.
TQUVIndexDefs& TQUVLocalCursor::GetIndexDefs() {
    RefreshIndexDefs();
    return IndexDefs;
}

void TQUVLocalCursor::AddIndex(const TQUVIndexDef& indexDef) {
    TQUVTableData& table = Bound(QUVErrCursorNotOpen.Code);
    // Refreshed before the name test, so that indexes added through other cursors are seen too.
    RefreshIndexDefs();
    if (IndexDefs.FindByName(indexDef.Name)) QUVRaiseSQLError(QUVErrIndexExists, {indexDef.Name});
    TQUVIndexDef copy;
    // The table works on a private copy, which leaves the caller's definition as it was.
    copy.Assign(indexDef);
    try {
        table.AddIndex(copy, *this);
    } catch (...) {
        RefreshIndexDefs();
        throw;
    }
    RefreshIndexDefs();
}

void TQUVLocalCursor::DeleteIndex(const std::string& indexName) {
    TQUVTableData& table = Bound(QUVErrCursorNotOpen.Code);
    RefreshIndexDefs();
    const TQUVIndexDef* indexDef = IndexDefs.FindByName(indexName);
    if (!indexDef) QUVRaiseSQLError(QUVErrIndexNotFound, {indexName});
    // Copied out because `indexDef` points into IndexDefs, which the refresh below fills anew.
    const std::int32_t indexId = indexDef->ObjectId;
    table.DeleteIndex(indexId, this);
    RefreshIndexDefs();
    // Only the index this cursor reads by matters here: without it the cursor goes back to no
    // index, and a bitmap built under the old order is discarded.
    if (IndexId == indexId) {
        SetIndexName("");
        SortFieldCount = 0;
        InvalidateFilterBitmap();
    }
}

void TQUVLocalCursor::DeleteAllIndexes() {
    Bound(QUVErrCursorNotOpen.Code).DeleteAllIndexes(this);
    RefreshIndexDefs();
    if (IndexId != -1) {
        SetIndexName("");
        SortFieldCount = 0;
        InvalidateFilterBitmap();
    }
}

namespace {

// The table's names for field names that may be a projection's aliases.
std::vector<std::string> TableFieldNames(const TQUVCursor& cursor, const std::vector<std::string>& names) {
    std::vector<std::string> result = names;
    for (std::string& name : result) {
        // A real field name wins over an alias of the same spelling. If field CustNo is shown as
        // Customer, the name Customer is found in the visible list and its FieldNo leads back to
        // CustNo. A name found in neither list stays as it is for the table to deal with.
        if (cursor.FieldDefs.IndexOfName(name) >= 0) continue;
        const std::int32_t visible = cursor.VisibleFieldDefs.IndexOfName(name);
        if (visible < 0) continue;
        const std::int32_t field = cursor.VisibleFieldDefs.GetItem(visible).FieldNo;
        if (field >= 0 && field < cursor.FieldDefs.GetCount()) name = cursor.FieldDefs.GetItem(field).Name;
    }
    return result;
}

} // namespace

void TQUVLocalCursor::GetIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                        const std::vector<std::string>& cases, std::string& indexName,
                                        bool& created) {
    TQUVTableData& table = Bound(QUVErrCursorNotOpen.Code);
    try {
        table.GetIndexForFields(*this, TableFieldNames(*this, names), indexName, created, orders, cases);
    } catch (...) {
        // Refreshed on failure as well, so the cursor's list matches the table's whatever the
        // attempt left behind.
        RefreshIndexDefs();
        throw;
    }
    RefreshIndexDefs();
}

bool TQUVLocalCursor::HasIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                        const std::vector<std::string>& cases) {
    return Bound(QUVErrCursorNotOpen.Code).HasIndexForFields(*this, TableFieldNames(*this, names), orders, cases);
}

std::uint64_t TQUVLocalCursor::TableIndexesStamp() {
    // Tested before the lock is taken, because the lock raises on an unbound cursor while this
    // question is simply answered with 0.
    if (!tableData_ || !tableData_->IndexManager) return 0;
    TTableDataLock lock(*this);
    return tableData_->IndexManager->IndexDefs.Stamp();
}

void TQUVLocalCursor::SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                   const std::vector<std::string>& cases) {
    TTableDataLock lock(*this);
    std::string indexName;
    bool created = false;
    GetIndexForFields(names, orders, cases, indexName, created);
    SetIndexName(indexName);
    // Counts the fields asked for, not those of the index found, so two names give 2 whichever
    // index serves them.
    SortFieldCount = static_cast<std::int32_t>(names.size());
    InvalidateFilterBitmap();
}

// ---- records --------------------------------------------------------------------

std::span<const std::uint8_t> TQUVLocalCursor::BlankRecord() {
    const std::int32_t fieldCount = FieldDefs.GetCount();
    // The blank depends only on the number of fields and the record's end, so it is built once per
    // layout and then copied for each new record.
    if (blank_.FieldCount != fieldCount || blank_.RecordEnd != RecordEnd) {
        const std::int32_t bitmap = QUVNullBitmapSize(fieldCount);
        // The larger of the two sizes is taken so that filling the bitmap stays inside the buffer.
        // All its bits are set, which makes every field Null, and the field data behind it is
        // zero.
        blank_.Bytes.assign(static_cast<std::size_t>(std::max(bitmap, RecordEnd)), 0);
        std::fill_n(blank_.Bytes.begin(), bitmap, std::uint8_t(0xFF));
        blank_.FieldCount = fieldCount;
        blank_.RecordEnd = RecordEnd;
    }
    return blank_.Bytes;
}

void TQUVLocalCursor::InitRecord(void* record, bool applyDefaults) {
    // The blank made again only when the layout changed (kept out of line).
    if (blank_.FieldCount != FieldDefs.GetCount() || blank_.RecordEnd != RecordEnd) BlankRecord();
    // The target needs room for the whole blank. The record id, the flag and the calculated fields
    // behind RecordEnd are not touched.
    std::memcpy(record, blank_.Bytes.data(), blank_.Bytes.size());
    if (applyDefaults && !TemporaryTable) {
        TQUVTableData& table = Bound(QUVErrCursorNotOpen.Code);
        if (table.FieldManager) table.FieldManager->ApplyDefaultValues(record);
    }
}

void TQUVLocalCursor::FreeRecordBuffer(std::uint8_t*& buffer) {
    // The blob caches hang on the record's contents, so they are released before the base class
    // frees the buffer and its bytes are lost.
    if (buffer && tableData_) tableData_->ReleaseRecordBlobCaches(buffer);
    TQUVCursor::FreeRecordBuffer(buffer);
}

void TQUVLocalCursor::WriteBookmark(std::uint8_t flag) {
    if (!CurrentRecord) return;
    // Stores the id and flag directly behind the field data, where TakeBookmark reads the id back.
    RecordId.Store(CurrentRecord + RecordEnd);
    CurrentRecord[RecordEnd + TQUVRecordId::StoredSize] = flag;
}

void TQUVLocalCursor::TakeBookmark() {
    if (CurrentRecord) RecordId = TQUVRecordId::Load(CurrentRecord + RecordEnd);
}

std::int64_t TQUVLocalCursor::GetRecordCount() {
    TTableDataLock lock(*this);
    return tableData_->GetFilteredRecordCount(*this);
}

std::uint8_t TQUVLocalCursor::GetRecord(std::uint8_t mode) {
    TTableDataLock lock(*this);
    std::uint8_t result;
    if (temporaryTableData_) {
        // A result table's next row comes from memory under the lock held
        // here, into the buffer the step has checked, so its bookmark goes
        // straight after it; any other read goes the general way at once
        // (the table's own GetRecord would only try the same step again).
        const auto& temporary = static_cast<const TQUVTemporaryTableData&>(*tableData_);
        if (temporary.StepForwardUnderLock(*this, mode)) {
            RecordId.Store(CurrentRecord + RecordEnd);
            CurrentRecord[RecordEnd + TQUVRecordId::StoredSize] = 0;
            return QUVRecordFound;
        }
        // The qualified call runs the base class's version directly instead of the temporary
        // table's override.
        result = tableData_->TQUVTableData::GetRecord(*this, mode);
    } else {
        result = tableData_->GetRecord(*this, mode);
    }
    // On any other result the buffer keeps its former bookmark.
    if (result == QUVRecordFound) WriteBookmark(0);
    return result;
}

void TQUVLocalCursor::SetRecNo(std::int64_t recNo) {
    TTableDataLock lock(*this);
    tableData_->SetRecNo(*this, recNo);
}

std::int64_t TQUVLocalCursor::GetRecNo() {
    TTableDataLock lock(*this);
    return tableData_->GetRecNo(*this);
}

void TQUVLocalCursor::SetToBegin() {
    // Only the flags move; nothing is read until the next GetRecord, and no lock is needed.
    Bof = true;
    Eof = false;
}

void TQUVLocalCursor::SetToEnd() {
    Bof = false;
    Eof = true;
}

bool TQUVLocalCursor::FindKeyInTable(std::uint8_t mode) {
    TTableDataLock lock(*this);
    return tableData_->FindKey(*this, mode);
}

// ---- filters and locating ---------------------------------------------------------

void TQUVLocalCursor::SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare) {
    // Parsed first: a text that does not parse leaves the filter as it was.
    auto filter = std::make_unique<TQUVSQLExpression>();
    filter->ParseFilter(this, text, partialCompare, caseInsensitive);
    FilterExpression = std::move(filter);
    // The bitmap still reflects the former filter and would let the wrong rows through.
    InvalidateFilterBitmap();
}

void TQUVLocalCursor::ClearFilter() {
    FilterExpression.reset();
    InvalidateFilterBitmap();
}

bool TQUVLocalCursor::Locate(const std::vector<std::string>& fieldNames, const std::vector<rtl::Variant>& values,
                             bool caseInsensitive, bool partialKey) {
    std::string names;
    // Joins the names into one list, so {"City", "Name"} becomes "City;Name". The values are
    // matched to the names in that order.
    for (const std::string& name : fieldNames) names += (names.empty() ? "" : ";") + name;
    TQUVSQLExpression expression;
    expression.CreateLocateExpression(this, names, partialKey, caseInsensitive, values);
    TTableDataLock lock(*this);
    const bool found = tableData_->LocateRecord(*this, &expression);
    // Only a hit writes the bookmark, because only then does RecordId stand for the record in the
    // buffer.
    if (found) WriteBookmark(0);
    return found;
}

bool TQUVLocalCursor::LocateByComparison(const std::string& fieldName, std::int32_t comparison,
                                         const TQUVVariant& value) {
    TQUVSQLExpression expression;
    expression.CreateFieldComparison(this, fieldName, value, static_cast<std::uint8_t>(comparison));
    TTableDataLock lock(*this);
    const bool found = tableData_->LocateRecord(*this, &expression);
    if (found) WriteBookmark(0);
    return found;
}

// ---- batches and counters -----------------------------------------------------------

std::int64_t TQUVLocalCursor::GetLastAutoinc(std::int32_t fieldNo) {
    return Bound(QUVErrCursorNotOpen.Code).GetLastAutoincValue(fieldNo, Session);
}

void TQUVLocalCursor::BeginBatch() {
    // Inside a transaction the call does nothing: the changes belong to the transaction, and the
    // matching CommitBatch and RollbackBatch then leave the pages alone.
    if (!InTransaction()) InBatch = true;
}

void TQUVLocalCursor::CommitBatch() {
    TTableDataLock lock(*this);
    // The batch stays open until its commit is done, so that a failed commit
    // leaves it to the caller's RollbackBatch: left in the session, its
    // changes would be written by the next commit.
    if (InBatch && !InTransaction() && DiskTableData()) tableData_->CommitSessionPages(SessionId(), false);
    InBatch = false;
}

void TQUVLocalCursor::RollbackBatch() {
    TTableDataLock lock(*this);
    // Read before InBatch is cleared on the next line, or the rollback would never run.
    const bool open = InBatch && !InTransaction();
    InBatch = false;
    TQUVDiskTableData* disk = DiskTableData();
    if (!open || !disk) return;
    // The counters and temporary indexes go back to what the file holds,
    // also where pages of the batch could not be given back.
    TQUVFirstFailure failure;
    failure.Run([&] { disk->RollbackSessionPages(SessionId(), false); });
    failure.Run([&] { disk->RefreshSessionIndexes(SessionId()); });
    InvalidateFilterBitmap();
    // Comes last, so that the bitmap is discarded even when one of the steps failed.
    failure.Rethrow();
}
