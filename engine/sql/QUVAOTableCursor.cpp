// The tables of the relational operators: opening through the session,
// navigation with the dataset's rules, reading and writing whole values,
// result tables of "TEMP"; the names the operators make; sort lists.
#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "CaseMapping.h"
#include "QUVAdvancedDefs.h"
#include "QUVBTree.h"
#include "QUVDatabase.h"
#include "QUVDiskTableData.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVMain.h"
#include "QUVMemEngine.h"
#include "QUVRelationalAlgebra.h"
#include "QUVScanConditions.h"
#include "QUVSQLErrors.h"
#include "QUVTempEngine.h"
#include "QUVTypesRoutines.h"
#include "RtlExcept.h"

// ---- names --------------------------------------------------------------------------

std::string QUVMakeCountedName(const std::string& prefix, const std::function<bool(const std::string&)>& taken) {
    // The counter is shared by every prefix and thread in the process, so two calls with the same
    // prefix never try the same number, but the numbers under one prefix can have gaps. A name
    // that `taken` refuses uses up its number.
    static std::atomic<std::uint64_t> counter{0};
    for (;;) {
        std::string name = prefix + std::to_string(++counter);
        if (!taken(name)) return name;
    }
}

// ---- sort lists -----------------------------------------------------------------------

std::vector<std::string> QUVParseFieldList(const std::string& text) {
    // Names come back in their written order, upper-cased and trimmed of spaces and tabs.
    // Duplicates stay and blank items are dropped, so " a; ;B" gives A and B, and an empty text
    // gives an empty list.
    std::vector<std::string> names;
    std::size_t start = 0;
    // For "A;B" `start` goes 0, 2, 4 and the loop ends. With a trailing ';' it equals the size
    // once, where substr still returns an empty item, which is then dropped. One step further
    // substr would throw.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const auto first = item.find_first_not_of(" \t");
        if (first != std::string::npos) {
            const auto last = item.find_last_not_of(" \t");
            names.push_back(rtl::AnsiUpperCase(item.substr(first, last - first + 1)));
        }
        start = end + 1;
    }
    return names;
}

namespace {

// The comparison is exact, which is enough because both sides come upper-cased from
// QUVParseFieldList.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& candidate : names)
        if (candidate == name) return true;
    return false;
}

} // namespace

// Turns three ';' lists into parallel vectors with one direction and one case rule per field.
// Fields "Name;Age" with descending "age" give NAME ascending and AGE descending, both case
// sensitive. A name in the descending or no-case text that is not among the fields has no effect.
void QUVMakeSortLists(const std::string& fieldsText, const std::string& descText, const std::string& noCaseText,
                      std::vector<std::string>& fields, std::vector<std::string>& directions,
                      std::vector<std::string>& cases) {
    fields = QUVParseFieldList(fieldsText);
    const std::vector<std::string> descending = QUVParseFieldList(descText);
    const std::vector<std::string> noCase = QUVParseFieldList(noCaseText);
    directions.clear();
    cases.clear();
    for (const std::string& field : fields) {
        directions.emplace_back(Contains(descending, field) ? QUVSortDescending : QUVSortAscending);
        cases.emplace_back(Contains(noCase, field) ? QUVSortNoCase : QUVSortCaseSensitive);
    }
}

// The reverse of QUVMakeSortLists: the fields keep their order, and those sorted descending or
// without case are named again in their own lists. Directions or cases shorter than `fields` are
// allowed; the fields beyond their end count as ascending and case sensitive.
void QUVJoinSortLists(const std::vector<std::string>& fields, const std::vector<std::string>& directions,
                      const std::vector<std::string>& cases, std::string& fieldsText, std::string& descText,
                      std::string& noCaseText) {
    std::vector<std::string> descending;
    std::vector<std::string> noCase;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < directions.size() && directions[i] == QUVSortDescending) descending.push_back(fields[i]);
        if (i < cases.size() && cases[i] == QUVSortNoCase) noCase.push_back(fields[i]);
    }
    fieldsText = QUVJoinFieldList(fields);
    descText = QUVJoinFieldList(descending);
    noCaseText = QUVJoinFieldList(noCase);
}

// ---- bookmarks -------------------------------------------------------------------------

namespace {

// Serves both ways, from cursor to bookmark and back. It fills an existing object, so neither side
// gives up its own cache.
void CopyIndexPlace(TQUVIndexPositionCache& to, const TQUVIndexPositionCache& from) {
    to.IndexID = from.IndexID;
    to.RecordID = from.RecordID;
    to.ChangeCounter = from.ChangeCounter;
    to.CounterStamp = from.CounterStamp;
    to.KeyPath.Assign(from.KeyPath);
}

} // namespace

// These are defined here, where TQUVIndexPositionCache is a complete type, because destroying the
// unique_ptr that holds one needs it.
TQUVAOBookmark::TQUVAOBookmark() = default;
TQUVAOBookmark::~TQUVAOBookmark() = default;
TQUVAOBookmark::TQUVAOBookmark(TQUVAOBookmark&& other) noexcept = default;
TQUVAOBookmark& TQUVAOBookmark::operator=(TQUVAOBookmark&& other) noexcept = default;

// ---- opening -------------------------------------------------------------------------------

TQUVAOTableCursor::TQUVAOTableCursor() = default;

// Close rethrows a cursor's error only after the spare cursor and the database have been let go,
// so swallowing it here loses the report and not the release. An exception leaving a destructor
// would end the program.
TQUVAOTableCursor::~TQUVAOTableCursor() {
    try {
        Close();
    } catch (const std::exception&) {
        // A table that goes lets go of what it holds whatever reports an error.
    }
}

// InMemory wins over DatabaseName, which is then ignored.
std::string TQUVAOTableCursor::EffectiveDatabaseName() const { return InMemory ? QUVMemoryDatabaseName : DatabaseName; }

// Does nothing while a database is attached, so a table closed with CloseKeepingDatabase opens
// again on the same one. Each attach is paired with the detach in LeaveDatabase, which also closes
// the database through session_.
void TQUVAOTableCursor::AttachDatabase(const std::string& databaseName) {
    if (database_) return;
    database_ = &QUVOpenStatementDatabase(Session, OwnDatabase, databaseName, nullptr, session_);
    database_->AttachOperatorTable(this);
}

// Prepares a cursor but does not open it; the database must be attached already, since the
// connection is taken from it. A spare cursor is recycled in preference to building one, and the
// set-up kept for a detached cursor ends first, because a recycled cursor starts afresh.
void TQUVAOTableCursor::NewCursor(bool readLocked) {
    if (detached_) EndSetUp();
    std::unique_ptr<TQUVLocalCursor> cursor = std::move(spareCursor_);
    if (cursor)
        cursor->Recycle();
    else
        cursor = std::make_unique<TQUVLocalCursor>();
    // The cursor gets only a raw pointer to the keeper, which this object owns and hands to one
    // cursor after another. Close calls Drop on it and does not destroy it, so the pointer in a
    // spare cursor stays valid.
    if (!keptDefinitions_) keptDefinitions_ = std::make_unique<TQUVKeptDefinitions>();
    cursor->DefinitionsKeeper = keptDefinitions_.get();
    cursor->OpenReadLocked = readLocked;
    cursor->Session = database_->Connection();
    cursor->TableName = TableName;
    cursor->InMemory = InMemory;
    cursor->TemporaryTable = temporary_;
    cursor->TempStorageMode = DisableTempFiles ? 1 : 0;
    cursor_ = std::move(cursor);
}

// With a cursor already open this does nothing, and `readLocked` is then ignored.
void TQUVAOTableCursor::Open(bool readLocked) {
    if (!cursor_) Bind(nullptr, false, readLocked);
}

void TQUVAOTableCursor::CreateTable(const TQUVFieldDefs& fields, const TQUVIndexDefs& indexes,
                                    const TQUVConstraintDefs& constraints) {
    Close();
    const TDefinitions definitions{fields, indexes, constraints};
    Bind(&definitions, false);
}

// DatabaseName and InMemory are changed for good, and before Bind, because EffectiveDatabaseName
// reads them to choose the database.
void TQUVAOTableCursor::CreateTemporary(const TQUVFieldDefs& fields, const TQUVIndexDefs& indexes,
                                        const TQUVConstraintDefs& constraints) {
    Close();
    DatabaseName = QUVTemporaryDatabaseName;
    InMemory = false;
    const TDefinitions definitions{fields, indexes, constraints};
    Bind(&definitions, true);
}

// The one path by which a table is opened, with or without creating it first. The order is fixed:
// the database gives the connection, the connection checks the name, and the cursor takes both. If
// a step fails, Close undoes those before it and the error goes on to the caller.
void TQUVAOTableCursor::Bind(const TDefinitions* create, bool temporary, bool readLocked) {
    try {
        AttachDatabase(EffectiveDatabaseName());
        if (temporary) {
            TQUVLocalSession* connection = database_->Connection();
            TableName = QUVMakeCountedName(
                "TEMPORARY_TABLE_", [connection](const std::string& name) { return connection->TableExists(name); });
            // Set before NewCursor, which copies it to the cursor, and before the table exists, so
            // that a failure while creating it makes CloseCursor try to delete it.
            temporary_ = true;
        }
        NewCursor(readLocked);
        if (create) cursor_->CreateTable(create->Fields, create->Indexes, create->Constraints);
        cursor_->OpenTable(nullptr, nullptr, nullptr);
        // This buffer belongs to whoever lets the cursor go: CloseCursor frees it, or
        // DropSpareCursor when the cursor was detached.
        cursor_->CurrentRecord = cursor_->AllocRecordBuffer();
    } catch (...) {
        Close();
        throw;
    }
    Unsettle();
}

// Releases everything, the database last because the cursor still works through its connection. An
// error from closing the cursor is held back until the rest is done, then rethrown.
void TQUVAOTableCursor::Close() {
    std::exception_ptr failure;
    try {
        CloseCursor();
    } catch (...) {
        failure = std::current_exception();
    }
    if (keptDefinitions_) keptDefinitions_->Drop();
    DropSpareCursor();
    LeaveDatabase(false);
    if (failure) std::rethrow_exception(failure);
}

// Unlike Close, this leaves the database attached and the kept definitions in place, and may leave
// a spare cursor, all of which Reopen can use.
void TQUVAOTableCursor::CloseKeepingDatabase() { CloseCursor(true); }

void TQUVAOTableCursor::DropSpareCursor() noexcept {
    if (!spareCursor_) return;
    // A detached cursor still has its record buffer.
    spareCursor_->FreeRecordBuffer(spareCursor_->CurrentRecord);
    spareCursor_.reset();
}

// Unlike Close, this reports no error and does not ask the session to close the database, which is
// already on its way out. The table must still detach itself, or the database would keep a pointer
// to it.
void TQUVAOTableCursor::DatabaseClosing() noexcept {
    try {
        CloseCursor();
    } catch (const std::exception&) {
        // The database goes whatever its table reported.
    }
    DropSpareCursor();
    LeaveDatabase(true);
}

void TQUVAOTableCursor::LeaveDatabase(bool closing) {
    if (!database_) return;
    // Both members are emptied before any call is made, so a nested call that comes back here
    // finds no database and returns.
    TQUVDatabase* database = std::exchange(database_, nullptr);
    TQUVSession* session = std::exchange(session_, nullptr);
    database->DetachOperatorTable(this);
    // A closing database is not asked for anything more.
    if (!closing) session->CloseDatabase(database);
}

// Ends in one of three ways. A detached cursor becomes the spare with its record buffer and set-up
// intact; a cleanly closed one becomes the spare without them; otherwise the cursor is destroyed.
// Only `keepObject` allows the first two, and a temporary table is never kept.
void TQUVAOTableCursor::CloseCursor(bool keepObject) {
    std::exception_ptr failure;
    bool detached = false;
    if (cursor_) {
        try {
            // A table let go of until its next open (a kept tree's) keeps
            // what its open built, and its set-up with it, when it can.
            if (keepObject && !temporary_ && hiddenList_ == THiddenList::None)
                cursor_->Detach();
            else
                cursor_->CloseTable();
            // The table is deleted only after it has been closed. If closing throws, the deletion
            // is skipped and the error dropped.
            if (temporary_) cursor_->DeleteTable();
        } catch (...) {
            // A result table of "TEMP" is let go of whatever happens.
            if (!temporary_) failure = std::current_exception();
        }
        // Detach may decline, so the cursor is asked for its state afterwards. If it is not
        // detached, its record buffer is freed here, whether or not the object is kept.
        detached = !failure && cursor_->Detached();
        if (!detached) cursor_->FreeRecordBuffer(cursor_->CurrentRecord);
        // A cursor closed cleanly serves the next open of the table.
        if (keepObject && !failure && !temporary_ && !cursor_->TableData())
            spareCursor_ = std::move(cursor_);
        else
            cursor_.reset();
    }
    // The state is reset even after a failure. Both ends set at once is how this class marks
    // having no row.
    temporary_ = false;
    bof_ = eof_ = true;
    unsettled_ = false;
    // Returning before EndSetUp is what keeps the projection and order for Reopen. No error is
    // lost, since `detached` is true only without one.
    if (detached) {
        detached_ = true;
        return;
    }
    EndSetUp();
    if (failure) std::rethrow_exception(failure);
}

// Ends the set-up of one open table, but first moves the lists of its sort order to sortLookup_,
// so that KeptSortIndex can find the index by them at the next open. That is done only if the
// order in force came from that lookup and the lists are not there already.
void TQUVAOTableCursor::EndSetUp() {
    detached_ = false;
    if (sortApplied_ && setUp_.Order == TSetUp::TOrder::Sort && sortIndex_ == sortLookup_.IndexName &&
        !sortLookup_.HasLists) {
        sortLookup_.Names = std::move(setUp_.OrderNames);
        sortLookup_.Directions = std::move(setUp_.OrderDirections);
        sortLookup_.Cases = std::move(setUp_.OrderCases);
        sortLookup_.HasLists = true;
    }
    setUp_ = TSetUp();
    sortApplied_ = false;
    ForgetHiddenList();
}

void TQUVAOTableCursor::RaiseNotOpen() { QUVRaiseSQLError(QUVErrOperatorNoResultTable); }

// ---- navigation ------------------------------------------------------------------------------

void TQUVAOTableCursor::ReadRecord(std::uint8_t mode) const {
    // Flags of the opposite end are left alone when no row is found. MoveFirst and Last depend on
    // this: they set their own end first, so a failed read leaves both set, which means an empty
    // table.
    const std::uint8_t result = Local().GetRecord(mode);
    if (result == QUVRecordFound) {
        bof_ = eof_ = false;
        return;
    }
    if (mode == QUVNavigatePrior)
        bof_ = true;
    else
        eof_ = true;
}

void TQUVAOTableCursor::First() { MoveFirst(); }

// After a successful read both flags are false, even on the first row: bof_ says that no row lies
// there, not that the current row is the first. It is const, as is ReadRecord, so the position can
// be set from const methods.
void TQUVAOTableCursor::MoveFirst() const {
    TQUVLocalCursor& cursor = Local();
    unsettled_ = false;
    cursor.SetToBegin();
    bof_ = true;
    eof_ = false;
    ReadRecord(QUVNavigateNext);  // none: both ends
}

void TQUVAOTableCursor::Next() {
    // Settling comes before the test because eof_ may be out of date after a change of index,
    // filter or order.
    Settle();
    if (eof_) return;
    ReadRecord(QUVNavigateNext);
}

void TQUVAOTableCursor::Last() {
    Local().SetToEnd();
    unsettled_ = false;
    bof_ = false;
    eof_ = true;
    ReadRecord(QUVNavigatePrior);  // none: both ends
}

void TQUVAOTableCursor::Prior() {
    if (IsEmpty()) return;
    ReadRecord(QUVNavigatePrior);
}

std::int64_t TQUVAOTableCursor::RecordCount() { return Local().GetRecordCount(); }

void TQUVAOTableCursor::EmptyTable() {
    TQUVLocalCursor& cursor = Local();
    // A temporary table is emptied while it stays open, so its index need not be chosen again.
    if (cursor.IsTemporaryTableData()) {
        cursor.EmptyOpenTemporaryTable();
        Unsettle();
        return;
    }
    // A copy, because the cursor is closed and opened again before the name is used.
    const std::string indexName = cursor.IndexName;
    // The cursor lets go of its table to empty it and opens it again; its
    // visible fields stay (they are fixed) and its index is chosen again.
    cursor.EmptyTable();
    cursor.OpenTable(nullptr, nullptr, nullptr);
    cursor.SetIndexName(indexName);
    Unsettle();
}

// A detached cursor is reattached if it still belongs to the current connection, and its set-up
// then stands. Otherwise the table is opened anew and the recorded projection and order are
// applied again. The filter is not part of the set-up, so the caller has to give it again, as
// TQUVAOTable::Open does.
void TQUVAOTableCursor::Reopen(bool readLocked) {
    if (detached_ && !cursor_ && spareCursor_ && database_ && spareCursor_->Session == database_->Connection()) {
        TQUVLocalCursor& spare = *spareCursor_;
        spare.OpenReadLocked = readLocked;
        bool reattached = false;
        try {
            reattached = spare.Reattach();
        } catch (...) {
            // After an error the kept set-up no longer describes a usable cursor, so the next open
            // must not rely on it.
            EndSetUp();
            throw;
        }
        if (reattached) {
            // Set up as it was: its projection, index and order stand.
            detached_ = false;
            cursor_ = std::move(spareCursor_);
            Unsettle();
            return;
        }
    }
    // Copied first, because CloseCursor and NewCursor both can call EndSetUp, which clears setUp_.
    const TSetUp setUp = setUp_;
    CloseCursor();
    Bind(nullptr, false, readLocked);
    if (!setUp.ProjectionNames.empty()) SetProjection(setUp.ProjectionNames, setUp.ProjectionAliases);
    if (setUp.Order == TSetUp::TOrder::Sort) SetSortOrder(setUp.OrderNames, setUp.OrderDirections, setUp.OrderCases);
    if (setUp.Order == TSetUp::TOrder::Distinct)
        SetDistinctOrder(setUp.OrderNames, setUp.OrderDirections, setUp.OrderCases);
}

bool TQUVAOTableCursor::ReadLockRefused() const { return cursor_ && cursor_->ReadLockRefused; }

// Answers false unless the table is closed but still attached to its database, the state
// CloseKeepingDatabase leaves.
bool TQUVAOTableCursor::TakeReadPositionAhead(TQUVReadPositionsAhead& ahead) {
    // The table Reopen opens: this database's, not in memory, not made here.
    if (cursor_ || !database_ || InMemory || temporary_) return false;
    TQUVLocalSession* connection = database_->Connection();
    return connection && ahead.Take(connection->DatabaseData(), connection->SessionId, TableName,
                                    spareCursor_ ? spareCursor_->DetachedFrom() : nullptr);
}

// Without a cursor the answer is true, whereas ReadLockRefused and AwaitsReadLock answer false.
bool TQUVAOTableCursor::KeepOpenLockOnly() { return !cursor_ || cursor_->KeepOpenLockOnly(); }

bool TQUVAOTableCursor::AwaitsReadLock() const { return cursor_ && cursor_->AwaitsReadLock(); }

// hiddenList_ names the list lying in hiddenVisible_, not the one shown. The first call stores the
// projection there and builds the full list; after that this method and ShowProjection only swap
// the two.
void TQUVAOTableCursor::ShowEveryField() {
    TQUVLocalCursor& cursor = Local();
    // Both lists are made once per open table and then exchanged.
    if (hiddenList_ == THiddenList::Projection) return;
    if (hiddenList_ == THiddenList::EveryField) {
        cursor.VisibleFieldDefs.SwapItems(hiddenVisible_);
        hiddenList_ = THiddenList::Projection;
        return;
    }
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < FieldCount(); ++i) names.push_back(Field(i).Name);
    // The projection is moved out before the cursor builds the full list over it. The cursor's own
    // SetProjection is called because this class's would forget the hidden list and overwrite the
    // projection recorded in setUp_.
    hiddenVisible_.SwapItems(cursor.VisibleFieldDefs);
    hiddenList_ = THiddenList::Projection;
    cursor.SetProjection(names, std::vector<std::string>(names.size()));
}

void TQUVAOTableCursor::ShowProjection() {
    if (hiddenList_ == THiddenList::Projection) {
        Local().VisibleFieldDefs.SwapItems(hiddenVisible_);
        hiddenList_ = THiddenList::EveryField;
        return;
    }
    // Nothing has been swapped yet, so the recorded projection is applied directly. If the full
    // list is the hidden one, the projection already shows and nothing is done.
    if (hiddenList_ == THiddenList::None && !setUp_.ProjectionNames.empty())
        Local().SetProjection(setUp_.ProjectionNames, setUp_.ProjectionAliases);
}

// Both lists belong to one open table and one projection, so they go when either is replaced.
void TQUVAOTableCursor::ForgetHiddenList() {
    hiddenList_ = THiddenList::None;
    hiddenVisible_.Clear();
}

TQUVAOBookmark TQUVAOTableCursor::GetBookmark() {
    TQUVAOBookmark bookmark;
    SetBookmark(bookmark);
    return bookmark;
}

// Refills an existing bookmark, so a caller that marks row after row reuses its storage, including
// the index place once allocated. hasPlace_ and not the pointer tells whether that place is valid.
void TQUVAOTableCursor::SetBookmark(TQUVAOBookmark& bookmark) {
    static_assert(sizeof(bookmark.position_) >= QUVSavedPositionSize);
    TQUVLocalCursor& cursor = Cursor();
    bookmark.Reset();
    const TQUVIndexPositionCache* place = cursor.IndexPositionCache.get();
    // The index place is saved only if it is for the record the cursor stands on; one left from
    // another record would send later reading to the wrong spot in the index.
    if (place && !cursor.Bof && !cursor.Eof && place->RecordID == cursor.RecordId) {
        if (!bookmark.place_) bookmark.place_ = std::make_unique<TQUVIndexPositionCache>();
        CopyIndexPlace(*bookmark.place_, *place);
        bookmark.hasPlace_ = true;
    }
    cursor.SavePositionTo(bookmark.position_);
    bookmark.table_ = this;
    bookmark.set_ = true;
}

// A bookmark holds only for the table cursor that set it; an unset one or one from another table
// raises an error.
void TQUVAOTableCursor::GotoBookmark(const TQUVAOBookmark& bookmark) {
    if (!bookmark.IsSet() || bookmark.table_ != this) QUVRaiseSQLError(QUVErrOperatorNoResultTable);
    TQUVLocalCursor& cursor = Local();
    cursor.RestorePosition(bookmark.position_);
    // The index reading on from here checks the place against the table's
    // change counter before it trusts it.
    if (TQUVIndexPositionCache* place = cursor.IndexPositionCache.get(); place && bookmark.hasPlace_)
        CopyIndexPlace(*place, *bookmark.place_);
    unsettled_ = false;
    bof_ = cursor.Bof;
    eof_ = cursor.Eof;
    // The row is read again because only its position was saved. If it can't be read, ReadRecord
    // sets eof_.
    if (!bof_ && !eof_) ReadRecord(QUVNavigateCurrent);
}

// Goes to the first row in the active index whose key is not below the values, given in parallel
// with the field numbers. With keys 10, 20 and 30 ascending, 25 lands on 30, while 31 returns
// false and leaves the cursor past the end. Without an active index, or with lists of different
// lengths, it raises an error.
bool TQUVAOTableCursor::SeekAtLeast(const std::vector<std::int32_t>& fieldNos,
                                    const std::vector<std::unique_ptr<TQUVVariant>>& values) {
    TQUVLocalCursor& cursor = Local();
    if (!cursor.HasActiveIndex() || fieldNos.size() != values.size()) QUVRaiseSQLError(QUVErrOperatorNoResultTable);
    // Keys of fields other than BLOBs leave nothing in the buffer to let go
    // of: the buffer is kept for the next search.
    const bool keepKey = std::none_of(fieldNos.begin(), fieldNos.end(), [&cursor](std::int32_t fieldNo) {
        return fieldNo >= 0 && fieldNo < cursor.FieldDefs.GetCount() && cursor.FieldDefs.GetItem(fieldNo).IsBlob();
    });
    std::uint8_t* key = nullptr;
    if (keepKey) {
        // The larger of the two sizes is taken because the buffer is filled like a record and then
        // searched with as a key. assign also zeroes what the last search left.
        seekKey_.assign(static_cast<std::size_t>(std::max(cursor.RecordBufferSize, cursor.KeyBufferSize)), 0);
        key = seekKey_.data();
    } else {
        key = cursor.AllocRecordBuffer();
    }
    std::int32_t keyFields = static_cast<std::int32_t>(fieldNos.size());
    bool found = false;
    {
        // The cursor is given pointers to the key and to the local `keyFields`. They must be taken
        // back before this scope ends, also when a call throws, or the cursor would keep pointers
        // to memory that is gone.
        const TQUVOnExit forget([&cursor, &key, keepKey] {
            cursor.SearchKey = nullptr;
            cursor.SearchKeyFieldCount = nullptr;
            if (!keepKey) cursor.FreeRecordBuffer(key);
        });
        cursor.InitRecordBuffer(key);
        for (std::size_t i = 0; i < fieldNos.size(); ++i) cursor.SetFieldFromVariant(*values[i], fieldNos[i], key, true);
        cursor.ClearStringTails(key);
        cursor.SearchKey = key;
        cursor.SearchKeyFieldCount = &keyFields;
        found = cursor.FindKeyInTable(QUVConditionGreaterOrEqual);
    }
    unsettled_ = false;
    if (!found) {
        cursor.SetToEnd();
        bof_ = false;
        eof_ = true;
        return false;
    }
    bof_ = eof_ = false;
    ReadRecord(QUVNavigateCurrent);
    // The row found by its key may still fail to be read, and then eof_ was set by ReadRecord.
    return !eof_;
}

// ---- fields ------------------------------------------------------------------------------------

std::int32_t TQUVAOTableCursor::FieldCount() const { return Local().FieldDefs.GetCount(); }

const TQUVFieldDef& TQUVAOTableCursor::Field(std::int32_t fieldNo) const { return Local().FieldDefs.GetItem(fieldNo); }

std::int32_t TQUVAOTableCursor::FieldIndex(const std::string& name) const {
    return Local().FieldDefs.IndexOfName(name);
}

std::int32_t TQUVAOTableCursor::VisibleFieldCount() const { return Local().VisibleFieldDefs.GetCount(); }

const TQUVFieldDef& TQUVAOTableCursor::VisibleField(std::int32_t visibleNo) const {
    return Local().VisibleFieldDefs.GetItem(visibleNo);
}

void TQUVAOTableCursor::GetFieldValue(TQUVVariant& value, std::int32_t fieldNo) {
    TQUVLocalCursor& cursor = Cursor();
    // A value other than a BLOB is copied straight from the record, into the
    // buffer `value` already holds when it has the size (row after row of one
    // column); anything else is read into a cleared value.
    if (fieldNo >= 0 && fieldNo < cursor.FieldDefs.GetCount() && !cursor.FieldDefs.GetItem(fieldNo).IsBlob() &&
        !QUVGetNullBit(fieldNo, cursor.CurrentRecord)) {
        cursor.GetFieldAsVariant(value, fieldNo, true);
        return;
    }
    // NULLs, BLOBs and field numbers out of range come this way. Clearing first keeps the value of
    // the row before from showing through.
    value.Clear(bdtUnknown);
    cursor.ReadFieldValue(value, fieldNo);
}

// ---- writing --------------------------------------------------------------------------------------

void TQUVAOTableCursor::Append() {
    // Starts a row that SetFieldValue or another cursor's CopyFieldTo fills and Post stores.
    TQUVLocalCursor& cursor = Cursor();
    cursor.BeginInsert();
    cursor.InitRecord(cursor.CurrentRecord, false);
}

void TQUVAOTableCursor::SetFieldValue(TQUVVariant& value, std::int32_t fieldNo) {
    // A computed value never wraps into a column too narrow for it.
    if (!value.FitsIntegerType(QUVAdvancedToBaseType(Field(fieldNo).AdvancedType))) throw rtl::EIntOverflow();
    Cursor().WriteFieldValue(value, fieldNo);
}

void TQUVAOTableCursor::CopyFieldTo(std::int32_t fieldNo, TQUVAOTableCursor& target, std::int32_t targetFieldNo) {
    Cursor().CopyFieldValue(fieldNo, true, target.Cursor(), targetFieldNo);
}

// With `unique`, a row that fails the constraints is cancelled and the answer is false, so the
// caller can skip it and go on. Any other refusal raises an error, and without `unique` the answer
// is never false.
bool TQUVAOTableCursor::Post(bool unique) {
    TQUVLocalCursor& cursor = Cursor();
    if (unique && !cursor.CheckConstraints(true)) {
        cursor.Cancel(true);
        return false;
    }
    cursor.PostRecord(true);
    if (cursor.LastResult != QUVCursorResultDone) RaiseRowRefused();
    return true;
}

bool TQUVAOTableCursor::StoresPlainRows() { return Cursor().StoresPlainRecords(); }

// Stores `count` rows lying `stride` bytes apart in one call. Unlike Post it has no quiet way to
// skip a row: a refusal raises an error.
void TQUVAOTableCursor::PostRows(std::uint8_t* rows, std::int32_t count, std::size_t stride) {
    TQUVLocalCursor& cursor = Cursor();
    cursor.PostPlainRecords(rows, count, stride);
    if (cursor.LastResult != QUVCursorResultDone) RaiseRowRefused();
}

void TQUVAOTableCursor::RaiseRowRefused() {
    TQUVLocalCursor& cursor = Cursor();
    // The reason is copied before Cancel, which works on the same cursor that holds LastError.
    const std::string reason =
        cursor.LastError.empty() ? "result code " + std::to_string(cursor.LastResult) : cursor.LastError;
    cursor.Cancel(true);
    QUVRaiseSQLError(QUVErrResultRowRefused, {TableName, reason});
}

// ---- order, filter, projection, locks ------------------------------------------------------------------

void TQUVAOTableCursor::SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                     const std::vector<std::string>& cases) {
    // The same order asked again of the same open table (a kept tree's run
    // after the table was opened again with it) finds the same index.
    if (sortApplied_ && setUp_.Order == TSetUp::TOrder::Sort && setUp_.OrderNames == names &&
        setUp_.OrderDirections == orders && setUp_.OrderCases == cases && Local().IndexName == sortIndex_)
        return;
    std::string indexName;
    if (const std::string* kept = KeptSortIndex(names, orders, cases)) {
        indexName = *kept;
    } else {
        TQUVLocalCursor& cursor = Local();
        bool created = false;
        cursor.GetIndexForFields(names, orders, cases, indexName, created);
        // The lists stay in setUp_ while this order is in force and are moved here by EndSetUp.
        // Until then HasLists is false, so KeptSortIndex does not match the new index against old
        // lists.
        sortLookup_.HasLists = false;
        sortLookup_.IndexName = indexName;
        sortLookup_.TableIndexes = cursor.TableIndexesStamp();
        sortLookup_.SessionId = cursor.Session ? cursor.Session->SessionId : 0;
    }
    SelectIndex(indexName);
    // Must follow SelectIndex, which clears sortApplied_. The order is recorded only after the
    // index has been selected, so a failure does not record an order that was never applied.
    sortApplied_ = true;
    sortIndex_ = indexName;
    setUp_.Order = TSetUp::TOrder::Sort;
    setUp_.OrderNames = names;
    setUp_.OrderDirections = orders;
    setUp_.OrderCases = cases;
}

const std::string* TQUVAOTableCursor::KeptSortIndex(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& orders,
                                                    const std::vector<std::string>& cases) {
    // The kept index is used only if the lists, the session and the table's index stamp are all
    // unchanged and the cursor still knows an index of that name. A stamp of 0 never matches.
    // Returning null sends SetSortOrder to the full search.
    TQUVLocalCursor& cursor = Local();
    if (!sortLookup_.HasLists || sortLookup_.TableIndexes == 0 || sortLookup_.Names != names || sortLookup_.Directions != orders ||
        sortLookup_.Cases != cases || sortLookup_.SessionId != (cursor.Session ? cursor.Session->SessionId : 0) ||
        sortLookup_.TableIndexes != cursor.TableIndexesStamp() || !cursor.IndexDefs.FindByName(sortLookup_.IndexName))
        return nullptr;
    // Names the cursor shows under aliases are looked up as the table's own.
    for (const std::string& name : names)
        if (cursor.FieldDefs.IndexOfName(name) < 0) return nullptr;
    return &sortLookup_.IndexName;
}

void TQUVAOTableCursor::SetDistinctOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                         const std::vector<std::string>& cases) {
    // Cleared so that a later SetSortOrder does not take its early return while the DISTINCT order
    // is in force.
    sortApplied_ = false;
    Local().SetSortOrder(names, orders, cases);
    Unsettle();
    setUp_.Order = TSetUp::TOrder::Distinct;
    setUp_.OrderNames = names;
    setUp_.OrderDirections = orders;
    setUp_.OrderCases = cases;
}

bool TQUVAOTableCursor::HasIndexForFields(const std::vector<std::string>& names,
                                          const std::vector<std::string>& orders,
                                          const std::vector<std::string>& cases) {
    return Local().HasIndexForFields(names, orders, cases);
}

bool TQUVAOTableCursor::HasSelectedIndex() const { return Local().HasActiveIndex(); }

// Only an open table made by CreateTemporary can be sorted this way. On false the position is left
// as it was, and the caller needs another way to order the rows.
bool TQUVAOTableCursor::SortRowsByInteger(std::int32_t fieldNo) {
    if (!temporary_ || !Active() || !Local().SortTemporaryRecordsByInteger(fieldNo)) return false;
    Unsettle();
    return true;
}

void TQUVAOTableCursor::AddIndex(const TQUVIndexDef& indexDef) { Local().AddIndex(indexDef); }

void TQUVAOTableCursor::DeleteIndex(const std::string& indexName) {
    // The index deleted may be the one behind the current sort order, so the next SetSortOrder has
    // to look for one again.
    sortApplied_ = false;
    Local().DeleteIndex(indexName);
    Unsettle();
}

// An index chosen here directly is not recorded in setUp_, so a Reopen that has to open the table
// anew does not choose it again. SetSortOrder records its field lists for that purpose.
void TQUVAOTableCursor::SelectIndex(const std::string& indexName) {
    TQUVLocalCursor& cursor = Local();
    sortApplied_ = false;
    cursor.SetIndexName(indexName);
    cursor.SortFieldCount = 0;
    cursor.InvalidateFilterBitmap();
    Unsettle();
}

void TQUVAOTableCursor::SetFilterExpression(TQUVSQLExpression* expression, TQUVAO* outerOperator,
                                            TQUVCursor* outerCursor) {
    TQUVLocalCursor& cursor = Local();
    // The filter bitmap was built for the previous condition, so it is invalidated once the new
    // one is in place.
    cursor.SetFilterExpression(expression, outerOperator, outerCursor);
    cursor.InvalidateFilterBitmap();
    Unsettle();
}

void TQUVAOTableCursor::SetProjection(const std::vector<std::string>& names, const std::vector<std::string>& aliases) {
    TQUVLocalCursor& cursor = Local();
    // A list put aside by ShowEveryField belongs to the old projection; swapping it back later
    // would undo this one.
    ForgetHiddenList();
    // Every field in order under its own name (a statement's result table)
    // is the list the open made already.
    if (!cursor.ShowsProjection(names, aliases)) cursor.SetProjection(names, aliases);
    cursor.ProjectionFixed = true;
    // Recorded even if the cursor already showed these fields, because Reopen and ShowProjection
    // take the projection from here.
    setUp_.ProjectionNames = names;
    setUp_.ProjectionAliases = aliases;
}

bool TQUVAOTableCursor::LockTable(std::int32_t lockType, const TQUVLockWait& wait) {
    return Local().LockTable(lockType, wait);
}

bool TQUVAOTableCursor::UnlockTable(std::int32_t lockType) { return Local().UnlockTable(lockType, false); }
