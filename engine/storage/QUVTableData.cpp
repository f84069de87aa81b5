/*
 * Ties a table's field, record, index and constraint managers together: it sets up definitions,
 * moves cursors and carries each record change through records, indexes and the cursor's filter
 * bitmap. A bitmap numbers positions by record ordinal or, under an active index, by key path, and
 * from it come filtered counts, record numbers and steps. The record manager's ChangeCounter and
 * CounterStamp tell whether an index or bitmap is current, so a change notes them before it
 * starts. Public operations take the engine lock and call one another while holding it, so the
 * lock must allow nesting.
 */
#include "QUVTableData.h"

#include "QUVAssert.h"

#include <algorithm>
#include <climits>

#include "QUVBTree.h"
#include "QUVDatabaseData.h"
#include "QUVEngineServices.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVMemory.h"
#include "QUVPage.h"
#include "QUVScanConditions.h"
#include "QUVSession.h"
#include "QUVTypes.h"
#include "QUVStorageErrors.h"

namespace {

// A zero-filled block of the engine memory manager for one scope.
TQUVMemoryHolder ScratchBuffer(std::int32_t size) { return TQUVMemoryHolder(QUVMemoryManager.AllocateZeroed(size)); }

} // namespace

// ---- TQUVRecordBitmap ------------------------------------------------------

TQUVRecordBitmap::TQUVRecordBitmap(TQUVTableData* tableData) : TableData(tableData) {
    // The other methods use TableData without a check, so a null table is refused here.
    if (!tableData) throw EQUVException(QUVErrRecordBitmapTQUVRecordBitmapNoTableData, QUVNilPointerMessage);
}

// Turns a 64-bit position into a bit number or throws. INT32_MAX itself is refused as well,
// because SetBitAt needs the position plus one to fit in 32 bits.
std::int32_t TQUVRecordBitmap::BitNumber(std::int64_t position) {
    if (position < 0 || position >= INT32_MAX)
        throw EQUVException(QUVBitmapPositionRangeCode, "Record position %d is outside the range of a filter bitmap",
                            {static_cast<long long>(position)});
    return static_cast<std::int32_t>(position);
}

// A count of 0 or less empties the bitmap; a larger one passes the same range check as a position,
// so an oversized table throws here instead of being cut short.
void TQUVRecordBitmap::SetSize(std::int64_t bitCount) { Bits.SetSize(bitCount <= 0 ? 0 : BitNumber(bitCount)); }

// Only prepares memory, so a count out of range is ignored here, while SetSize would throw for it.
void TQUVRecordBitmap::Reserve(std::int64_t bitCount) {
    if (bitCount > 0 && bitCount < INT32_MAX) Bits.Reserve(static_cast<std::int32_t>(bitCount));
}

// Leaves the counters and the key mode as they are; clearing Built is what makes
// EnsureFilterBitmap build the bits again for a filtered cursor.
void TQUVRecordBitmap::Invalidate() {
    Built = false;
    Bits.SetSize(0);
}

// Both values must match. The counter alone is not enough: it starts again from 0 when the table
// is emptied and can come back to an old value, but the stamp differs by then.
bool TQUVRecordBitmap::IsOutdated() const {
    const TQUVBaseRecordManager* records = TableData->RecordManager.get();
    return !records || records->ChangeCounter != ChangeCounter || records->CounterStamp != CounterStamp;
}

// Grows only to set a bit: with 100 bits, setting position 120 makes 121 bits, while clearing it
// changes nothing. A negative position throws in either case.
void TQUVRecordBitmap::SetBitAt(std::int64_t position, bool value) {
    const std::int32_t bit = BitNumber(position);
    if (bit >= Bits.BitCount()) {
        // Positions past the end are clear already.
        if (!value) return;
        Bits.SetSize(bit + 1);
    }
    Bits.SetBit(bit, value);
}

void TQUVRecordBitmap::IncludeRecord(const TQUVRecordId& recordId) {
    // Positions here follow the index path and not the record's ordinal, so a record id alone does
    // not say which bit to change. The bitmap is dropped and built again when it is next needed.
    if (KeyedByIndex) {
        Invalidate();
        return;
    }
    SetBitAt(TableData->RecordIdToOrdinal(recordId), true);
}

void TQUVRecordBitmap::ExcludeRecord(const TQUVRecordId& recordId) {
    // The same holds for taking a record out: under an index the whole bitmap goes, and only one
    // kept by ordinals can clear a single bit.
    if (KeyedByIndex) {
        Invalidate();
        return;
    }
    SetBitAt(TableData->RecordIdToOrdinal(recordId), false);
}

void TQUVRecordBitmap::IncludeRecordAtPath(std::int32_t indexId, const TQUVKeyPath& path) {
    SetBitAt(TableData->GetPathPosition(indexId, path), true);
}

void TQUVRecordBitmap::ExcludeRecordAtPath(std::int32_t indexId, const TQUVKeyPath& path) {
    SetBitAt(TableData->GetPathPosition(indexId, path), false);
}

// A position outside the bits reads as not in the set, matching SetBitAt, which stores nothing for
// a clear bit past the end.
bool TQUVRecordBitmap::IsRecordInBitmap(std::int32_t indexId, const TQUVKeyPath& path) {
    const std::int64_t position = TableData->GetPathPosition(indexId, path);
    return position >= 0 && position < Bits.BitCount() && Bits.GetBit(static_cast<std::int32_t>(position));
}

// Record numbers count from 1. With bits 2, 5 and 9 set, the record at ordinal 5 has one set bit
// before it and gets number 2; a position outside the bits gives -1.
std::int64_t TQUVRecordBitmap::GetRecNoOfRecord(const TQUVRecordId& recordId) const {
    const std::int64_t position = TableData->RecordIdToOrdinal(recordId);
    if (position < 0 || position >= Bits.BitCount()) return -1;
    return Bits.CountSetBitsBefore(static_cast<std::int32_t>(position)) + 1;
}

std::int64_t TQUVRecordBitmap::GetRecNoAtPath(std::int32_t indexId, const TQUVKeyPath& path) const {
    const std::int64_t position = TableData->GetPathPosition(indexId, path);
    if (position < 0 || position >= Bits.BitCount()) return -1;
    return Bits.CountSetBitsBefore(static_cast<std::int32_t>(position)) + 1;
}

// Turns a record number back into a record: number 1 asks for set bit 0, the first. Number 0
// becomes -1, which BitNumber refuses with an exception.
void TQUVRecordBitmap::GetRecordIdByRecNo(TQUVRecordId& recordId, std::int64_t recNo) const {
    TableData->OrdinalToRecordId(recordId, Bits.GetSetBitPosition(BitNumber(recNo - 1)));
}

void TQUVRecordBitmap::SetPathByRecNo(std::int32_t indexId, TQUVKeyPath& path, std::int64_t recNo) const {
    TableData->SetPathPosition(indexId, path, Bits.GetSetBitPosition(BitNumber(recNo - 1)));
}

bool TQUVRecordBitmap::FindFrom(bool fromBoundary, bool forward, std::int64_t start, std::int32_t& found) const {
    // A start outside the bits still finds the set bits on its side.
    start = std::clamp<std::int64_t>(start, -1, Bits.BitCount());
    // After the clamp the start lies between -1 and the bit count, so narrowing it to 32 bits
    // cannot change its value.
    return Bits.FindNext(fromBoundary, forward, static_cast<std::int32_t>(start), found);
}

bool TQUVRecordBitmap::FindRecord(bool fromBoundary, bool forward, TQUVRecordId& recordId,
                                  const TQUVRecordId& current, TQUVRecordId* ahead) const {
    // The current record is looked at only when the search does not start from a boundary, so it
    // need not be valid at either end of the set.
    const std::int64_t start = fromBoundary ? 0 : TableData->RecordIdToOrdinal(current);
    std::int32_t found = 0;
    if (!FindFrom(fromBoundary, forward, start, found)) return false;
    TableData->OrdinalToRecordId(recordId, found);
    // Also reports the record after the found one in the same direction, so that a caller can
    // fetch it early. Page -1 says there is none.
    if (ahead) {
        std::int32_t next = 0;
        if (Bits.FindNextAhead(forward, found, next)) TableData->OrdinalToRecordId(*ahead, next);
        else ahead->PageNo = -1;
    }
    return true;
}

bool TQUVRecordBitmap::FindRecordAtPath(bool fromBoundary, bool forward, std::int32_t indexId, TQUVKeyPath& path,
                                        const TQUVKeyPath* current) const {
    // A missing current path has the same effect as starting from the boundary, and the same test
    // is repeated in the search below so that both agree.
    const std::int64_t start = fromBoundary || !current ? 0 : TableData->GetPathPosition(indexId, *current);
    std::int32_t found = 0;
    if (!FindFrom(fromBoundary || !current, forward, start, found)) return false;
    TableData->SetPathPosition(indexId, path, found);
    return true;
}

// ---- TQUVTableData: construction and definitions ---------------------------

TQUVTableData::TQUVTableData(TQUVDatabaseData& databaseData) : DatabaseData(&databaseData) {}

TQUVTableData::~TQUVTableData() {
    // Indexes read the other managers while they go.
    IndexManager.reset();
    ConstraintManager.reset();
    RecordManager.reset();
    FieldManager.reset();
}

void TQUVTableData::Lock() { DatabaseData->Lock(); }

void TQUVTableData::Unlock() { DatabaseData->Unlock(); }

// Gives every definition a new object id, so ids that came with copied definitions are not carried
// over. The stamp is renewed afterwards to show that the definitions changed.
void TQUVTableData::AssignObjectIds(TQUVMetaObjectDefs& definitions) {
    for (std::int32_t i = 0; i < definitions.GetCount(); ++i)
        definitions.GetItem(i).ObjectId = DatabaseData->NewObjectId();
    definitions.RenewStamp();
}

// The definitions are copied into the manager first, since offsets and counters are worked out for
// the manager's own copy and not for the caller's.
void TQUVTableData::CreateFields(const TQUVFieldDefs& fieldDefs) {
    if (!FieldManager) FieldManager = std::make_unique<TQUVBaseFieldManager>(this);
    FieldManager->FieldDefs.Assign(fieldDefs);
    AssignObjectIds(FieldManager->FieldDefs);
    FieldManager->CalculateOffsets();
    FieldManager->InitAutoincCounters();
}

void TQUVTableData::CreateIndexes(const TQUVIndexDefs& indexDefs) {
    // The ids are set on a copy, so the caller's definitions keep the ones they had.
    TQUVIndexDefs copy;
    copy.Assign(indexDefs);
    AssignObjectIds(copy);
    CheckedIndexManager(QUVTableWithoutManagerCode).AssignIndexDefs(copy);
}

void TQUVTableData::CreateConstraints(const TQUVConstraintDefs& constraintDefs) {
    // All types are checked before anything is changed, so a refused list leaves the table's
    // existing constraints as they were.
    for (std::int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        const std::uint8_t type = constraintDefs.GetItem(i).ConstraintType;
        if (type == 1 || type > QUVConstraintTypeCheck) throw EQUVException(QUVErrTableDataCreateConstraintsImplementedYet, "Not implemented yet");
    }
    if (!ConstraintManager) ConstraintManager = std::make_unique<TQUVBaseConstraintManager>(this);
    TQUVConstraintDefs& constraints = ConstraintManager->ConstraintDefs;
    constraints.Assign(constraintDefs);
    AssignObjectIds(constraints);
    // Every constraint takes this table's name, whatever table the given definitions were made
    // for.
    for (std::int32_t i = 0; i < constraints.GetCount(); ++i) constraints.GetItem(i).TableName = TableName;
    ConstraintManager->PrepareUniqueConstraints();
    ConstraintManager->NameConstraints();
    // AssignObjectIds has renewed the stamp already, but table names, unique constraints and
    // constraint names were set after that, so it is renewed once more.
    constraints.RenewStamp();
}

// Accepts only the four listed types and starts with a new constraint manager, so earlier
// constraints do not survive. The types are checked before the old manager is replaced.
void TQUVTableData::CreateStoredConstraints(const TQUVConstraintDefs& constraintDefs) {
    for (std::int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        const std::uint8_t type = constraintDefs.GetItem(i).ConstraintType;
        if (type != QUVConstraintTypePrimary && type != QUVConstraintTypeUnique && type != QUVConstraintTypeNotNull &&
            type != QUVConstraintTypeCheck)
            throw EQUVException(QUVErrTableDataCreateStoredConstraintsImplementedYet, "Not implemented yet");
    }
    ConstraintManager = std::make_unique<TQUVBaseConstraintManager>(this);
    // The qualified name runs this class's version even when a derived class has its own.
    TQUVTableData::CreateConstraints(constraintDefs);
}

std::int32_t TQUVTableData::GetCursorRecordInfo(TQUVCursor& cursor) {
    // Asked first on purpose: GetRecordBufferSize throws when there is no field manager or no
    // field, and the next line relies on both.
    const std::int32_t size = GetRecordBufferSize();
    cursor.DataOffset = FieldManager->FieldDefs.GetItem(0).MemoryOffset;
    cursor.CompareSize = size;
    return size;
}

std::int32_t TQUVTableData::GetRecordBufferSize() const {
    if (!FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    if (FieldManager->FieldDefs.GetCount() == 0)
        throw EQUVException(QUVErrTableDataGetRecordBufferSizeCreatingTable, "Error creating table - no fields were specified");
    return FieldManager->FieldDefs.GetMemoryRecordSize();
}

// Does nothing when told to skip or when the table has no page manager; RollbackSessionPages
// follows the same rule.
void TQUVTableData::CommitSessionPages(std::int32_t sessionId, bool skip) {
    if (!skip && PageManager) PageManager->CommitSessionPages(sessionId);
}

void TQUVTableData::RollbackSessionPages(std::int32_t sessionId, bool skip) {
    if (!skip && PageManager) PageManager->DiscardSessionPages(sessionId);
}

// At this level only the check for open cursors is made. With ignoreCursors the table may go while
// cursors are still listed.
void TQUVTableData::DeleteTable(TQUVCursor*, bool ignoreCursors) {
    if (!Cursors.empty() && !ignoreCursors)
        throw EQUVException(QUVErrTableDataDeleteTableCannotDelete, "Cannot delete table '%s'. Table is open by another dataset", {TableName});
}

// Restarts the autoincrement counters, renews the counter stamp and empties the indexes. The new
// stamp makes filter bitmaps built before this outdated, even if later changes bring the counter
// to the same number. Without a cursor the index work runs under the direct session id.
void TQUVTableData::EmptyTable(TQUVCursor* cursor) {
    if (FieldManager) FieldManager->InitAutoincCounters();
    // The change counter starts again from 0.
    if (RecordManager) RecordManager->RenewCounterStamp();
    CheckedIndexManager(QUVTableWithoutManagerCode).EmptyAllIndexes(cursor ? SessionIdOf(*cursor) : QUVDirectSessionId);
}

// Any open cursor blocks the rename, the caller's own included if it is listed in Cursors.
void TQUVTableData::RenameTable(const std::string& newName, TQUVCursor*) {
    if (!Cursors.empty())
        throw EQUVException(QUVErrTableDataRenameTableCannotRename, "Cannot rename table '%s'. Table is open by another dataset", {TableName});
    TableName = newName;
}

void TQUVTableData::AddCursor(TQUVCursor& cursor) { Cursors.push_back(&cursor); }

// A cursor that is not in the list is ignored, so removing one twice does no harm.
void TQUVTableData::RemoveCursor(TQUVCursor& cursor) {
    const auto it = std::find(Cursors.begin(), Cursors.end(), &cursor);
    if (it != Cursors.end()) Cursors.erase(it);
}

// Checks everything before it changes anything: an unknown old name or a new name already in use
// throws with the definitions untouched.
void TQUVTableData::RenameField(const std::string& oldName, const std::string& newName) {
    if (!FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    TQUVFieldDef* field = FieldManager->FieldDefs.FindByName(oldName);
    if (!field) throw EQUVException(QUVErrTableDataRenameFieldFieldFound, QUVFieldNameNotFoundMessage, {oldName});
    // Cut before the search for duplicates, so that the comparison uses the name as it will be
    // stored. Two long names that differ only past the limit count as the same. The search can
    // also find the field itself, so renaming a field to its present name is refused.
    const std::string name = newName.substr(0, static_cast<std::size_t>(QUVMaxNameLength));
    if (FieldManager->FieldDefs.FindByName(name))
        throw EQUVException(QUVErrTableDataRenameFieldCannotRename, "Cannot rename field '%s'. Field '%s' already exists", {oldName, newName});
    field->Name = name;
    FieldManager->FieldDefs.RenewStamp();
    // Indexes refer to fields by name, so they have to follow; they get the cut name, the same one
    // the field now has.
    CheckedIndexManager(QUVTableWithoutManagerCode).RenameFieldInIndexes(oldName, name);
}

void TQUVTableData::AddIndex(TQUVIndexDef& indexDef, TQUVCursor& cursor) {
    // Building the index reads the table through this cursor, so its position is held here and
    // restored when the method ends, by return or by exception.
    const TQUVSavedPosition position(cursor);
    TQUVBaseIndexManager& indexes = CheckedIndexManager(QUVTableWithoutManagerCode);
    indexes.AddIndex(&cursor, indexDef);
    // Temporary indexes and temporary tables take no part in constraints. For the others the index
    // comes first and the constraint second, because the constraint is made from the finished
    // definition with its object id.
    if (indexDef.Temporary == 0 && !cursor.TemporaryTable && ConstraintManager) {
        try {
            ConstraintManager->AddIndexConstraint(indexDef);
        } catch (...) {
            // An index without the constraint it implies is not left behind.
            indexes.DropIndex(SessionIdOf(cursor), indexDef.ObjectId);
            throw;
        }
    }
}

// With a cursor, the constraint that belongs to a permanent index is removed before the index.
// Without one, only the index is dropped, under the direct session id, and the constraints are
// left alone.
void TQUVTableData::DeleteIndex(std::int32_t indexId, TQUVCursor* cursor) {
    TQUVBaseIndexManager& indexes = CheckedIndexManager(QUVTableWithoutManagerCode);
    std::int32_t sessionId = QUVDirectSessionId;
    if (cursor) {
        // The definition can be null for an unknown id; the constraint step is then skipped and
        // DropIndex deals with the id.
        const auto* indexDef = static_cast<const TQUVIndexDef*>(indexes.IndexDefs.GetByObjectId(indexId));
        if (indexDef && indexDef->Temporary == 0 && !cursor->TemporaryTable && ConstraintManager)
            ConstraintManager->DeleteIndexConstraint(indexId);
        sessionId = SessionIdOf(*cursor);
    }
    indexes.DropIndex(sessionId, indexId);
}

// Takes the first index again and again, since the list shrinks with each deletion. The loop ends
// only because each DeleteIndex removes a definition, so one that returned without doing so would
// keep it running.
void TQUVTableData::DeleteAllIndexes(TQUVCursor* cursor) {
    TQUVBaseIndexManager& indexes = CheckedIndexManager(QUVTableWithoutManagerCode);
    while (indexes.IndexDefs.GetCount() > 0) DeleteIndex(indexes.IndexDefs.GetIndexDef(0).ObjectId, cursor);
}

void TQUVTableData::ReleaseRecordBlobCaches(void*) {}

// Does nothing at this level. ReleaseRecordBlobs calls it once for each blob field, so a table
// kind that keeps blobs in its records can do its releasing here.
void TQUVTableData::ReleaseBlob(void*, std::int32_t) {}

void TQUVTableData::ReleaseRecordBlobs(void* record) {
    // Tables without blob fields leave at once and are spared the walk over all fields for each
    // record.
    if (!FieldManager || !FieldManager->HasBlobFields()) return;
    const TQUVFieldDefs& fields = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i)
        if (fields.GetItem(i).IsBlob()) ReleaseBlob(record, i);
}

std::int64_t TQUVTableData::GetLastAutoincValue(std::int32_t, TQUVBaseSession*) { return 0; }

std::vector<std::int64_t> TQUVTableData::ReadAutoincCounters(TQUVCursor&) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    return FieldManager->AutoincCounters();
}

void TQUVTableData::ContinueAutoincCounters(TQUVCursor&, const std::vector<std::optional<std::int64_t>>& values) {
    TQUVEngineLockGuard guard(*DatabaseData);
    ContinueCounters(values);
}

// Takes no lock itself; ContinueAutoincCounters calls it under the engine lock. The place in the
// vector is the field number, and empty places are skipped: for {none, 7} only the counter of
// field 1 goes on from 7.
void TQUVTableData::ContinueCounters(const std::vector<std::optional<std::int64_t>>& values) {
    if (!FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i]) FieldManager->ContinueAutoincCounter(static_cast<std::int32_t>(i), *values[i]);
}

void TQUVTableData::RefreshSessionIndexes(std::int32_t sessionId) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!IndexManager) return;
    // The rollback put the change counter back. A temporary index that took
    // the rolled-back changes, left as it is, would look current again once
    // new changes bring the counter back to its value, while holding entries
    // of records that are gone: it is built again now, whether or not a cursor
    // of the session is open on the table.
    IndexManager->RebuildOutdatedTemporaryIndexes(sessionId);
}

// Finds an index for the fields or creates one, and returns its name; created tells which it was.
// The cursor's position is held meanwhile, since a new index has to read the table.
void TQUVTableData::GetIndexForFields(TQUVCursor& cursor, const std::vector<std::string>& names,
                                      std::string& indexName, bool& created, const std::vector<std::string>& orders,
                                      const std::vector<std::string>& cases) {
    TQUVEngineLockGuard guard(*DatabaseData);
    const TQUVSavedPosition position(cursor);
    const std::int32_t sessionId = SessionIdOf(cursor);
    // Read once before the work, so that the commit and the discard below act on the same answer.
    const bool inTransaction = cursor.Session->InTransaction;
    try {
        TQUVBaseIndexManager& indexes = CheckedIndexManager(QUVTableWithoutManagerCode);
        const std::int32_t indexId = indexes.FindOrCreateIndex(cursor, names, created, orders, cases);
        const TQUVMetaObjectDef* indexDef = indexes.IndexDefs.GetByObjectId(indexId);
        if (!indexDef) throw EQUVException(QUVErrTableDataGetIndexForFieldsCannotFind, "Cannot find index by ID = %d", {indexId});
        indexName = indexDef->Name;
        CommitSearchIndexPages(sessionId, inTransaction);
    } catch (...) {
        // Pages written for a half-built index are given up before the exception goes on, so that
        // they are not committed with later work of the session.
        DiscardSearchIndexPages(sessionId, inTransaction);
        throw;
    }
}

// Only looks for an index and never creates one, unlike GetIndexForFields.
bool TQUVTableData::HasIndexForFields(TQUVCursor& cursor, const std::vector<std::string>& names,
                                      const std::vector<std::string>& orders, const std::vector<std::string>& cases) {
    TQUVEngineLockGuard guard(*DatabaseData);
    return CheckedIndexManager(QUVTableWithoutManagerCode)
        .HasSuitableIndex(&names, &orders, &cases, cursor.FieldDefs, SessionIdOf(cursor));
}

// ---- filters and navigation ------------------------------------------------

bool TQUVTableData::IsInRange(TQUVCursor& cursor) {
    // Without a range every record is in it. Otherwise CurrentRecord must already hold the record
    // to test, because the keys are compared with that buffer.
    if (!cursor.HasRange()) return true;
    TQUVIndex& index = CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(cursor.IndexId);
    if (cursor.RangeStartKey) {
        const std::int32_t c = index.CompareKeys(cursor.CurrentRecord, cursor.RangeStartKey,
                                                 cursor.RangeStartKeyFieldCount);
        // A result of 0 means the record equals the start key: it stays in an inclusive range and
        // falls out of an exclusive one. Only the given number of key fields is compared, so a
        // start on the first of three index fields admits every value of the other two.
        if (cursor.RangeStartExclusive ? c <= 0 : c < 0) return false;
    }
    if (cursor.RangeEndKey) {
        const std::int32_t c = index.CompareKeys(cursor.CurrentRecord, cursor.RangeEndKey,
                                                 cursor.RangeEndKeyFieldCount);
        if (cursor.RangeEndExclusive ? c >= 0 : c > 0) return false;
    }
    return true;
}

// Tests the record in CurrentRecord, in the order range, cursor filter, bound filter, callback,
// and stops at the first refusal. The callback therefore sees only records that passed all the
// rest.
bool TQUVTableData::ApplyFilterToRecord(TQUVCursor& cursor) {
    if (!IsInRange(cursor)) return false;
    for (TQUVExpression* expression : {cursor.FilterExpression.get(), cursor.BoundFilterExpression}) {
        if (!expression) continue;
        expression->SetRecordBuffer(cursor.CurrentRecord, 0);
        if (!expression->GetBooleanValue()) return false;
    }
    return !cursor.FilterCallback || cursor.FilterCallback(cursor);
}

void TQUVTableData::ReadRecord(std::int32_t sessionId, TQUVNavigationRequest& request, std::int32_t changeCounter,
                               TQUVIndexPositionCache* cache) {
    if (!RecordManager) throw EQUVException(QUVErrTableDataReadRecordNoRecordManager, QUVNilPointerMessage);
    if (!IndexManager) throw EQUVException(QUVErrTableDataReadRecordNoIndexManager, QUVNilPointerMessage);
    if (!request.Buffer) throw EQUVException(QUVErrTableDataReadRecordNoBuffer, QUVNilPointerMessage);
    // The index is used only to move in its order. Reading the current record goes by record id
    // even when an index is active.
    if (request.IndexId != -1 && request.Mode != QUVNavigateCurrent)
        IndexManager->GetRecordByIndex(sessionId, request, changeCounter, cache);
    else
        RecordManager->GetRecord(sessionId, request);
}

// Moves the cursor one step or rereads its record. Next and prior on a filtered cursor find the
// record through the bitmap or a scan and then read it by id; all other requests go to ReadRecord
// with the cursor's own position. The outcome is written back to the cursor at the end.
std::uint8_t TQUVTableData::NavigateFiltered(TQUVCursor& cursor, std::uint8_t mode, bool buildBitmap) {
    const std::int32_t sessionId = SessionIdOf(cursor);
    TQUVBaseRecordManager& records = CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager);
    TQUVNavigationRequest request;
    if ((mode == QUVNavigateNext || mode == QUVNavigatePrior) && cursor.IsFiltered()) {
        const bool forward = mode == QUVNavigateNext;
        // Past an end there is nothing further that way, as in an unfiltered set.
        if (forward ? cursor.Eof : cursor.Bof) return forward ? QUVRecordAfterLast : QUVRecordBeforeFirst;
        TQUVRecordBitmap& bitmap = FilterBitmapOf(cursor);
        // A cursor before the first record moving forward, or after the last moving back, has no
        // current record to go on from, so the search starts at that end.
        const bool fromBoundary = cursor.Bof || cursor.Eof;
        TQUVRecordId found;
        // The scan does not fill this in, so it starts with page -1 and nothing is fetched early
        // on that path.
        TQUVRecordId ahead{-1, 0};
        // A bitmap of record ordinals built for this order that the table's
        // changes left as it is gives the record straight away, as the scan
        // would find it there.
        const bool asBuilt = !buildBitmap && records.RecordCount != 0 && bitmap.Built && !bitmap.KeyedByIndex &&
                             bitmap.KeyIndexId == cursor.IndexId && !bitmap.IsOutdated();
        if (!(asBuilt ? bitmap.FindRecord(fromBoundary, forward, found, cursor.RecordId, &ahead)
                      : Scan(cursor, nullptr, buildBitmap, &bitmap, &found, forward, fromBoundary, nullptr)))
            return forward ? QUVRecordAfterLast : QUVRecordBeforeFirst;
        // The record the next step reads lies elsewhere in memory: its
        // fetch starts now, alongside this read.
        if (ahead.PageNo >= 0) records.PrefetchRecord(sessionId, ahead);
        // The search has settled which record comes next, so it is read directly by id, with no
        // further step and no second filter test.
        request.Mode = QUVNavigateCurrent;
        request.RecordId = found;
        request.Buffer = cursor.CurrentRecord;
        records.GetRecord(sessionId, request);
    } else {
        request.Mode = mode;
        request.IndexId = cursor.IndexId;
        request.RecordId = cursor.RecordId;
        request.Buffer = cursor.CurrentRecord;
        // The flags go in as the starting point of the step and come back below as its outcome, so
        // a step from before the first record begins at the first.
        request.GoFirst = cursor.Bof;
        request.GoLast = cursor.Eof;
        // A step in index order goes on from the record the cursor read.
        if (mode != QUVNavigateCurrent && cursor.IndexId != -1) request.Place = KeptPlace(cursor);
        ReadRecord(sessionId, request, records.ChangeCounter, cursor.IndexPositionCache.get());
        // Reading the current record does not go through the filter, so the test is made here. A
        // record changed so that it no longer passes is reported missing, although it still exists
        // in the table.
        if (mode == QUVNavigateCurrent && request.Result == QUVRecordFound && cursor.IsFiltered() &&
            !ApplyFilterToRecord(cursor))
            request.Result = QUVRecordMissing;
    }
    // The record just read is kept as the place where the next step in index order goes on.
    // Without an index a step goes by record id, and an old place would only mislead a later one.
    if (request.Result == QUVRecordFound) {
        if (cursor.IndexId != -1)
            KeepPlace(cursor, request.RecordId);
        else
            cursor.ForgetPlace();
    }
    // Position and flags are taken over whatever the result was, so a step that found nothing
    // still moves the cursor to where the request ended.
    cursor.RecordId = request.RecordId;
    cursor.Bof = request.GoFirst;
    cursor.Eof = request.GoLast;
    return request.Result;
}

std::uint8_t TQUVTableData::GetRecord(TQUVCursor& cursor, std::uint8_t mode) {
    TQUVEngineLockGuard guard(*DatabaseData);
    return GetRecordLocked(cursor, mode);
}

// Copies the current record into PositionKey, which the scan uses as its starting point, and then
// steps in the given mode. The key lives only for this call.
std::uint8_t TQUVTableData::StepAfterPositionKey(TQUVCursor& cursor, std::uint8_t mode,
                                                 TQUVBaseRecordManager& records) {
    // A scan in a sort order resumes after the key of the current record.
    struct TPositionKey {
        // Frees the key on every way out, exceptions included, so that no later scan finds an old
        // key in the cursor.
        TQUVCursor* cursor = nullptr;
        ~TPositionKey() {
            if (cursor) cursor->FreeRecordBuffer(cursor->PositionKey);
        }
    } positionKey;
    cursor.FreeRecordBuffer(cursor.PositionKey);
    cursor.PositionKey = cursor.AllocRecordBuffer();
    // Set only after the allocation succeeded; until then there is nothing to free.
    positionKey.cursor = &cursor;
    TQUVNavigationRequest request;
    // The key as the cursor read it says where the order goes on, whatever
    // the record's slot holds now; without one, the record there now, or
    // the cursor's buffer when it is gone.
    const void* place = KeptPlace(cursor);
    if (!place) {
        request.Mode = QUVNavigateCurrent;
        request.RecordId = cursor.RecordId;
        request.Buffer = cursor.PositionKey;
        records.GetRecord(SessionIdOf(cursor), request);
        // The record was read straight into PositionKey, so the key is complete and needs no copy.
        if (request.Result == QUVRecordFound) return NavigateFiltered(cursor, mode, false);
        place = cursor.CurrentRecord;
        if (!place) return QUVRecordMissing;
    }
    // The step overwrites CurrentRecord while the scan still compares with the key, so the key
    // must be a copy of its own.
    std::memcpy(cursor.PositionKey, place, static_cast<std::size_t>(cursor.RecordSize));
    return NavigateFiltered(cursor, mode, false);
}

// Scans from the first record for one that meets the expression and moves the cursor there. When
// nothing is found or an error occurs, the cursor goes back to where it stood.
bool TQUVTableData::LocateRecord(TQUVCursor& cursor, TQUVExpression* expression) {
    if (!expression) throw EQUVException(QUVErrTableDataLocateRecordNoExpression, QUVNilPointerMessage);
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVSavedPosition position(cursor);
    TQUVRecordId found;
    if (!Scan(cursor, expression, false, nullptr, &found, true, true, nullptr)) return false;
    cursor.Bof = false;
    cursor.Eof = false;
    cursor.RecordId = found;
    GetRecord(cursor, QUVNavigateCurrent);
    // Comes only after the record was read, so a failing read still returns the cursor to its old
    // position.
    position.Keep();
    return true;
}

// Moves the cursor to the first record that meets the search key under the given operator. Only
// the record id is set; the record itself is not read into the cursor's buffer, so the caller has
// to fetch it.
bool TQUVTableData::FindKey(TQUVCursor& cursor, std::uint8_t op) {
    if (!cursor.SearchKey) throw EQUVException(QUVCursorWithoutSearchKeyCode, QUVNilPointerMessage);
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVSavedPosition position(cursor);
    TQUVScanSearchCondition condition(true);
    condition.Operator = op;
    condition.KeyBuffer = cursor.SearchKey;
    condition.KeySize = cursor.KeyBufferSize;
    // An unset field count is passed on as 0, which leaves it to the search to decide how many
    // fields of the key count.
    condition.KeyFieldCount = cursor.SearchKeyFieldCount ? *cursor.SearchKeyFieldCount : 0;
    condition.IndexID = cursor.IndexId;
    TQUVRecordId found;
    // With nothing but the key to meet (no filter, range or sort fields),
    // the first entry the key admits on the active index is what the
    // general scan would find first: the index is asked directly.
    const bool keyOnly = !cursor.IsFiltered() && cursor.IndexId != -1;
    if (!(keyOnly ? FindFirstKeyEntry(cursor, condition, found)
                  : Scan(cursor, nullptr, false, nullptr, &found, true, true, &condition)))
        return false;
    cursor.Bof = false;
    cursor.Eof = false;
    cursor.RecordId = found;
    // The place kept in the cursor belongs to the record it stood on before; a step from it would
    // go on from the wrong key.
    cursor.ForgetPlace();
    position.Keep();
    return true;
}

bool TQUVTableData::FindFirstKeyEntry(TQUVCursor& cursor, const TQUVScanSearchCondition& condition,
                                      TQUVRecordId& found) {
    const TQUVBaseRecordManager& records = CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager);
    // An empty table has no entry to find, so the index is not opened at all.
    if (records.RecordCount == 0) return false;
    TQUVIndex& index = CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(cursor.IndexId);
    // Some indexes must read the record to compare keys and need a buffer for it; for the others
    // the holder stays empty and the search is given its empty pointer.
    const TQUVMemoryHolder record =
        index.FindFirstEntryReadsRecord() ? ScratchBuffer(GetRecordBufferSize()) : TQUVMemoryHolder();
    found = cursor.RecordId;
    // The entry's place is kept for the cursor, which the search moves onto it.
    return index.FindFirstEntry(SessionIdOf(cursor), condition, found, record.get(), cursor.IndexPositionCache.get(),
                                records.ChangeCounter);
}

// ---- record numbers and filter bitmaps -------------------------------------

std::int64_t TQUVTableData::GetFilteredRecordCount(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    // Without a filter the record manager's side knows the count, and no bitmap is built for it.
    if (!cursor.IsFiltered()) return GetRecordCount(cursor);
    // The bits are brought up to date first, since the count is simply the number of set bits and
    // would otherwise miss recent changes.
    EnsureFilterBitmap(cursor);
    return FilterBitmapOf(cursor).GetCount();
}

// Puts the cursor on the record with the given number. Counting first also refreshes the filter
// bitmap, and the filtered branches below rely on that. Only the record id is set; reading the
// record is left to the caller. An empty set leaves the cursor unchanged.
void TQUVTableData::SetRecNo(TQUVCursor& cursor, std::int64_t recNo) {
    TQUVEngineLockGuard guard(*DatabaseData);
    // A kind's own count reads as SetRecNo does: the base's is the one here.
    const std::int64_t count = TQUVTableData::GetFilteredRecordCount(cursor);
    if (count == 0) return;
    // Numbers count from 1: a number past either end means the record at that end.
    recNo = std::clamp<std::int64_t>(recNo, 1, count);
    cursor.Bof = false;
    cursor.Eof = false;
    // The record there now is the cursor's, whatever it read there before.
    cursor.ForgetPlace();
    const std::int32_t sessionId = SessionIdOf(cursor);
    const bool filtered = cursor.IsFiltered();
    // Four cases follow from index and filter. With both, the bitmap gives a position in the
    // index, which becomes a path and then a record id; with a filter alone, the bit number is the
    // record's ordinal.
    if (cursor.HasActiveIndex()) {
        TQUVIndex& index = CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(cursor.IndexId);
        if (filtered) {
            std::unique_ptr<TQUVKeyPath> path = index.NewKeyPath();
            FilterBitmapOf(cursor).SetPathByRecNo(cursor.IndexId, *path, recNo);
            GetRecordIdByPathInIndex(sessionId, cursor.IndexId, cursor.RecordId, *path);
        } else {
            index.GetRecordIdByRecNo(sessionId, cursor.RecordId, recNo);
        }
    } else if (filtered) {
        FilterBitmapOf(cursor).GetRecordIdByRecNo(cursor.RecordId, recNo);
    } else {
        SetPhysicalRecNo(cursor, recNo);
    }
}

// Gives the number SetRecNo would take to come back to this record. The answer is -1 before the
// first or after the last record, in an empty set, and when the record is gone.
std::int64_t TQUVTableData::GetRecNo(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (cursor.Bof || cursor.Eof) return -1;
    if (TQUVTableData::GetFilteredRecordCount(cursor) == 0) return -1;
    EnsureFilterBitmap(cursor);
    const std::int32_t sessionId = SessionIdOf(cursor);
    const bool filtered = cursor.IsFiltered();
    if (!cursor.HasActiveIndex())
        return filtered ? FilterBitmapOf(cursor).GetRecNoOfRecord(cursor.RecordId) : GetPhysicalRecNo(cursor);
    // The index finds an entry by its key, so the record's contents are needed. They go into a
    // separate buffer, because the cursor's own may hold changes not yet stored.
    TQUVMemoryHolder record = ScratchBuffer(GetRecordBufferSize());
    TQUVNavigationRequest request;
    request.Mode = QUVNavigateCurrent;
    request.RecordId = cursor.RecordId;
    request.Buffer = record.get();
    CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager).GetRecord(sessionId, request);
    if (request.Result != QUVRecordFound) return -1;
    TQUVIndex& index = CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(cursor.IndexId);
    if (!filtered) return index.GetRecNo(sessionId, cursor.RecordId, record.get());
    std::unique_ptr<TQUVKeyPath> path = index.NewKeyPath();
    // The path leads to the record's position in the index, the same numbering the bitmap was
    // built with, so the set bits before it give the record number.
    if (!FindRecordPathForRecord(sessionId, cursor.IndexId, *path, cursor.RecordId)) return -1;
    return FilterBitmapOf(cursor).GetRecNoAtPath(cursor.IndexId, *path);
}

// Replaces the cursor's bitmap, so a reference to the former one must not be used afterwards. The
// returned reference stays valid because only the ownership moves, not the object.
TQUVRecordBitmap& TQUVTableData::NewFilterBitmap(TQUVCursor& cursor) {
    auto fresh = std::make_unique<TQUVRecordBitmap>(this);
    TQUVRecordBitmap& bitmap = *fresh;
    cursor.FilterBitmap = std::move(fresh);
    return bitmap;
}

// Prepares the bitmap for a new build: no bits, not yet built, and marked with the counters as
// they are now. Taking them before the build means that a change made during it leaves the bitmap
// outdated.
void TQUVTableData::ResetFilterBitmap(TQUVRecordBitmap& bitmap, std::int32_t indexId) {
    bitmap.Invalidate();
    const TQUVBaseRecordManager& records = CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager);
    bitmap.ChangeCounter = records.ChangeCounter;
    bitmap.CounterStamp = records.CounterStamp;
    bitmap.KeyedByIndex = indexId != -1;
    bitmap.KeyIndexId = indexId;
}

// Builds when the bits are older than the table's last change, or when a filtered cursor has none
// yet. An unfiltered cursor without a bitmap costs nothing here.
void TQUVTableData::EnsureFilterBitmap(TQUVCursor& cursor) {
    TQUVRecordBitmap& bitmap = FilterBitmapOf(cursor);
    if ((bitmap.Built && bitmap.IsOutdated()) || (!bitmap.Built && cursor.IsFiltered())) RebuildFilterBitmap(cursor);
}

void TQUVTableData::RebuildFilterBitmap(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVRecordBitmap& bitmap = FilterBitmapOf(cursor);
    bitmap.Invalidate();
    // Sized for the highest ordinal at once, so that setting bits during the scan seldom has to
    // grow the bitmap.
    bitmap.SetSize(GetMaxRecordOrdinal(SessionIdOf(cursor)));
    // No record can pass, so no scan is needed. The bitmap stays marked as not built and is looked
    // at again on the next call.
    if (CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager).RecordCount == 0) return;
    // The scan runs from the boundary with the cursor's record set aside.
    const TQUVRestoreOnExit record(cursor.CurrentRecord, nullptr);
    const TQUVRestoreOnExit bof(cursor.Bof, true);
    const TQUVRestoreOnExit eof(cursor.Eof, false);
    const TQUVRestoreOnExit recordId(cursor.RecordId);
    Scan(cursor, nullptr, true, &bitmap, nullptr, true, true, nullptr);
}

// The position depends on the index's fan-out. SetPathPosition undoes it only with the same
// fan-out, so a position must be used with the index it was taken from.
std::int64_t TQUVTableData::GetPathPosition(std::int32_t indexId, const TQUVKeyPath& path) {
    return path.GetApproxPosition(CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(indexId).GetFanOut());
}

void TQUVTableData::SetPathPosition(std::int32_t indexId, TQUVKeyPath& path, std::int64_t position) {
    path.SetApproxPosition(position, CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(indexId).GetFanOut());
}

// Reads the record to learn its key and then looks for its entry in the index. A record that is
// gone gives false; a record that exists but has no entry means index and table disagree, and that
// throws.
bool TQUVTableData::FindRecordPathForRecord(std::int32_t sessionId, std::int32_t indexId, TQUVKeyPath& path,
                                            const TQUVRecordId& recordId) {
    TQUVMemoryHolder record = ScratchBuffer(GetRecordBufferSize());
    TQUVNavigationRequest request;
    request.Mode = QUVNavigateCurrent;
    request.RecordId = recordId;
    request.Buffer = record.get();
    CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager).GetRecord(sessionId, request);
    if (request.Result != QUVRecordFound) return false;
    TQUVIndex& index = CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(indexId);
    if (!index.FindRecordPath(sessionId, recordId, path, record.get()))
        throw EQUVException(QUVErrTableDataFindRecordPathForRecordCannotRetreive, "Cannot retreive record for index");
    return true;
}

void TQUVTableData::GetRecordIdByPathInIndex(std::int32_t sessionId, std::int32_t indexId, TQUVRecordId& recordId,
                                             const TQUVKeyPath& path) {
    CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(indexId).GetRecordIdByPath(sessionId, path, recordId);
}

// ---- record changes --------------------------------------------------------

std::vector<std::int32_t> TQUVTableData::IndexesInStep() const {
    std::vector<std::int32_t> ids;
    if (!IndexManager || !RecordManager) return ids;
    // Taken at every record change: one allocation for all of them.
    ids.reserve(static_cast<std::size_t>(IndexManager->IndexDefs.GetCount()));
    for (std::int32_t i = 0; i < IndexManager->IndexDefs.GetCount(); ++i) {
        const TQUVIndexDef& indexDef = IndexManager->IndexDefs.GetIndexDef(i);
        // An index is in step when it has seen every change up to the current counter. A temporary
        // index must match the stamp too, since the counter can reach an old value again after the
        // table was emptied.
        if (indexDef.ChangeCounter == RecordManager->ChangeCounter &&
            (indexDef.Temporary == 0 || indexDef.CounterStamp == RecordManager->CounterStamp))
            ids.push_back(indexDef.ObjectId);
    }
    return ids;
}

// Marks the given indexes as current after a change was undone. The attempt may have moved the
// record counter although the contents are back as they were, and without this the indexes would
// look outdated. Indexes that lagged before are not in the list and stay so; an id without a
// definition is skipped.
void TQUVTableData::KeepIndexesInStep(const std::vector<std::int32_t>& indexIds) {
    for (std::int32_t id : indexIds)
        if (auto* indexDef = static_cast<TQUVIndexDef*>(IndexManager->IndexDefs.GetByObjectId(id)))
            indexDef->ChangeCounter = RecordManager->ChangeCounter;
}

// Adjusts the one bit of the changed record instead of building the bitmap again. It needs the
// cursor to hold the new contents and the record's id, so it runs after the change has succeeded.
void TQUVTableData::KeepFilterBitmapInStep(TQUVCursor& cursor, std::int32_t changeCounterBefore, bool deleted) {
    TQUVRecordBitmap& bitmap = FilterBitmapOf(cursor);
    if (!bitmap.Built) return;
    // Tells whether the bitmap was complete before this change. If it already lagged, the bit is
    // still set or cleared, but the counter stays old and the next use builds it again.
    const bool current = bitmap.ChangeCounter == changeCounterBefore && bitmap.CounterStamp == RecordManager->CounterStamp;
    bool passes = false;
    // A deleted record is taken out without a test, since its contents no longer matter.
    if (!deleted) {
        try {
            passes = ApplyFilterToRecord(cursor);
        } catch (...) {
            // The next read meets the same failure; until then the bitmap is rebuilt.
            bitmap.Invalidate();
            return;
        }
    }
    if (passes)
        bitmap.IncludeRecord(cursor.RecordId);
    else
        bitmap.ExcludeRecord(cursor.RecordId);
    // A bitmap by ordinals stays complete; one thinned to distinct sort values does not.
    if (current && bitmap.Built && !cursor.HasSortFields()) bitmap.ChangeCounter = RecordManager->ChangeCounter;
}

// What every record change needs, taken before it starts.
struct TQUVTableData::TRecordChange {
    // The managers are held by reference once both have been checked, so the steps of a change
    // need no further null tests.
    TQUVBaseRecordManager& records;
    TQUVBaseIndexManager& indexes;
    std::int32_t sessionId;
    // Indexes that matched the record manager before the change; only these may be marked current
    // again when it is undone.
    std::vector<std::int32_t> inStep;
    // The counter before the change. KeepFilterBitmapInStep compares the bitmap with it, because
    // the record manager's own counter has moved on by then.
    std::int32_t changeCounter;
};

TQUVTableData::TRecordChange TQUVTableData::BeginRecordChange(TQUVCursor& cursor, bool needsOldRecord) {
    TQUVBaseRecordManager& records = CheckedRecordManager(QUVTableWithoutManagerCode);
    TQUVBaseIndexManager& indexes = CheckedIndexManager(QUVTableWithoutManagerCode);
    // Only an update needs the old record, to restore it and its keys when a later step fails.
    if (!cursor.CurrentRecord || (needsOldRecord && !cursor.OldRecord))
        throw EQUVException(QUVCursorWithoutRecordCode, QUVNilPointerMessage);
    return TRecordChange{records, indexes, SessionIdOf(cursor), IndexesInStep(), records.ChangeCounter};
}

// Stores the record first and its keys second, because the index entries point to the record id
// that storing it yields. When the keys fail, the record is deleted again, so that no record stays
// without its entries.
bool TQUVTableData::InsertRecordAndKeys(TQUVCursor& cursor) {
    QUV_ASSERT(DatabaseData->EngineLock.HeldByThisThread(), "records change under the database data's lock");
    TQUVEngineLockGuard guard(*DatabaseData);
    TRecordChange change = BeginRecordChange(cursor, false);
    // A refused insert ends here with the indexes and the bitmap untouched.
    if (!change.records.InsertRecord(change.sessionId, cursor.CurrentRecord, cursor.RecordId)) return false;
    try {
        change.indexes.InsertRecordIntoIndexes(cursor);
    } catch (...) {
        try {
            // Uses the id that the insert has just written to the cursor, so it must run before
            // anything else moves the cursor.
            change.records.DeleteRecord(change.sessionId, cursor.RecordId);
        } catch (...) {
            // The first failure is the one to report.
        }
        KeepIndexesInStep(change.inStep);
        throw;
    }
    KeepFilterBitmapInStep(cursor, change.changeCounter, false);
    // The cursor stands on the record it stored: its next step in index
    // order finds the record's place by reading it.
    cursor.ForgetPlace();
    return true;
}

// Puts the old keys back into the indexes. The index step takes its keys from CurrentRecord, so
// the two buffers trade places for the call and are swapped back afterwards, even when it fails,
// or the caller would be left with the old contents as its new record.
void TQUVTableData::RestoreOldKeys(TQUVCursor& cursor) {
    std::swap(cursor.CurrentRecord, cursor.OldRecord);
    try {
        IndexManager->UpdateRecordInIndexes(cursor, false);
    } catch (...) {
        // The first failure is the one to report.
    }
    std::swap(cursor.CurrentRecord, cursor.OldRecord);
}

// Works in three steps: the indexes are prepared with flag true while the old record is still
// stored, the record is overwritten, and the indexes are completed with flag false. Each failure
// after the first step undoes the steps before it, in the record and in the keys, and then marks
// the indexes as in step.
bool TQUVTableData::UpdateRecordAndKeys(TQUVCursor& cursor) {
    QUV_ASSERT(DatabaseData->EngineLock.HeldByThisThread(), "records change under the database data's lock");
    TQUVEngineLockGuard guard(*DatabaseData);
    TRecordChange change = BeginRecordChange(cursor, true);
    change.indexes.UpdateRecordInIndexes(cursor, true);
    bool updated = false;
    try {
        updated = change.records.UpdateRecord(change.sessionId, cursor.CurrentRecord, cursor.RecordId);
    } catch (...) {
        RestoreOldKeys(cursor);
        KeepIndexesInStep(change.inStep);
        throw;
    }
    // A refusal without an exception needs the same undoing, since the first index step has
    // already been made.
    if (!updated) {
        RestoreOldKeys(cursor);
        KeepIndexesInStep(change.inStep);
        return false;
    }
    try {
        change.indexes.UpdateRecordInIndexes(cursor, false);
    } catch (...) {
        try {
            // The old contents go back into the record before its keys are restored, so that
            // entries and record belong together again.
            change.records.UpdateRecord(change.sessionId, cursor.OldRecord, cursor.RecordId);
        } catch (...) {
            // The first failure is the one to report.
        }
        RestoreOldKeys(cursor);
        KeepIndexesInStep(change.inStep);
        throw;
    }
    KeepFilterBitmapInStep(cursor, change.changeCounter, false);
    // The kept place holds the key from before the update, and the record may now stand elsewhere
    // in index order.
    cursor.ForgetPlace();
    return true;
}

// Takes the keys out first, while the record they are made from still exists, and deletes the
// record second. If the record stays, by refusal or by exception, its keys are put back.
bool TQUVTableData::DeleteRecordAndKeys(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TRecordChange change = BeginRecordChange(cursor, false);
    const bool removed = change.indexes.DeleteRecordFromIndexes(cursor);
    // Entries taken out for a record that stays go back in.
    auto putBack = [&] {
        // Entries are put back only if some were taken out; otherwise the insert could add entries
        // the indexes never lost.
        if (removed) {
            try {
                change.indexes.InsertRecordIntoIndexes(cursor);
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        KeepIndexesInStep(change.inStep);
    };
    bool deleted = false;
    try {
        deleted = change.records.DeleteRecord(change.sessionId, cursor.RecordId);
    } catch (...) {
        putBack();
        throw;
    }
    if (!deleted) {
        putBack();
        return false;
    }
    // The flag says the record is gone, so its bit is cleared, or a bitmap kept by index order is
    // dropped.
    KeepFilterBitmapInStep(cursor, change.changeCounter, true);
    return true;
}

// ---- helpers ---------------------------------------------------------------

TQUVBaseRecordManager& TQUVTableData::CheckedRecordManager(std::int32_t code) const {
    // The caller chooses the code, so the same missing manager can be told apart by the operation
    // that met it; CheckedIndexManager works alike.
    if (!RecordManager) throw EQUVException(code, QUVNilPointerMessage);
    return *RecordManager;
}

TQUVBaseIndexManager& TQUVTableData::CheckedIndexManager(std::int32_t code) const {
    if (!IndexManager) throw EQUVException(code, QUVNilPointerMessage);
    return *IndexManager;
}

// Every cursor used for reading or changing records needs a session, because pages are read and
// written under its id. A cursor without one throws here.
std::int32_t TQUVTableData::SessionIdOf(const TQUVCursor& cursor) {
    if (!cursor.Session) throw EQUVException(QUVCursorWithoutSessionCode, QUVNilPointerMessage);
    return cursor.Session->SessionId;
}
