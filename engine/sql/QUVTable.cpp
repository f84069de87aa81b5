// The table component: properties, opening, index selection, keys, ranges,
// master and detail, and the cursor operations of the SQL layer.
#include "QUVTable.h"

#include <cstring>
#include <filesystem>
#include <utility>

#include "DBConsts.h"
#include "DBError.h"
#include "DBText.h"
#include "LittleEndian.h"
#include "QUVBTree.h"
#include "QUVCursor.h"
#include "QUVDatabase.h"
#include "QUVLocalEngine.h"
#include "QUVMain.h"
#include "QUVSQLErrors.h"
#include "QUVTableLockManager.h"
#include "QUVTableLockWaits.h"
#include "QUVTempEngine.h"

namespace {

// The key header behind the record part of a key buffer.
constexpr std::int32_t KeyHeaderSize = TQUVRecordId::StoredSize;
// The header starts with two one-byte flags, followed by a 32-bit field count at offset 2, so it
// must be at least six bytes long. The count is not aligned, which is why it is read and written
// through LoadI32 and StoreI32.
constexpr std::size_t KeyInUseByte = 0;
constexpr std::size_t KeyExclusiveByte = 1;
constexpr std::size_t KeyFieldCountOffset = 2;

// Whether the database the table's session would open for it is a file
// that is not there.
bool DatabaseFileMissing(const TQUVTable& table) {
    // A table that already has a database, or whose session or database cannot be found, is not
    // reported as missing; nor is one in a connected or temporary database.
    if (table.Database()) return false;
    TQUVSession* session = QUVSessionList().FindSession(table.GetSessionName());
    const TQUVDatabase* database = session ? session->FindDatabaseForOwner(table.DatabaseName(), table.Owner()) : nullptr;
    if (!database || database->Connected() || database->Temporary) return false;
    // The error_code overload makes a failed file check return false instead of throwing, so a
    // path that cannot be examined counts as missing.
    std::error_code ec;
    return !std::filesystem::is_regular_file(database->DatabaseFileName(), ec);
}

// The values of the fields, in order.
std::vector<rtl::Variant> ValuesOf(const std::vector<db::TField*>& fields) {
    std::vector<rtl::Variant> values;
    values.reserve(fields.size());
    for (const db::TField* field : fields) values.push_back(field->AsVariant());
    return values;
}

} // namespace

// ---- construction -------------------------------------------------------------------

TQUVTable::TQUVTable(db::TComponent* owner)
    : TQUVDataSet(owner), masterLink_(std::make_unique<db::TMasterDataLink>(this)) {
    masterLink_->OnMasterChange = [this] { MasterChanged(); };
    masterLink_->OnMasterDisable = [this] { MasterDisabled(); };
}

TQUVTable::~TQUVTable() {
    // An exception leaving a destructor would end the program, so a failed close is swallowed
    // here.
    try {
        Close();
    } catch (const std::exception&) {
        // The table goes whatever closing reported.
    }
    // The link's callbacks call into this table, so it is detached while the table's members still
    // exist.
    masterLink_->SetDataSource(nullptr);
}

// ---- names and options ----------------------------------------------------------------

void TQUVTable::SetTableName(const std::string& value) {
    // Setting the same name again is accepted even while the table is open. A different name
    // requires a closed table, and the property event then marks the field and index definitions
    // as outdated.
    if (value == tableName_) return;
    CheckInactive();
    tableName_ = value;
    DataEvent(db::dePropertyChange, 0);
}

void TQUVTable::CheckTableName() const {
    if (db::Trim(tableName_).empty()) db::DatabaseError(SQUVTableNameMissing, this);
}

// Setting the flag also moves the table to the temporary database. Clearing it leaves the database
// name as it is.
void TQUVTable::SetTemporary(bool value) {
    CheckInactive();
    temporary_ = value;
    if (value) SetDatabaseName(QUVTemporaryDatabaseName);
}

bool TQUVTable::Exists() {
    // Both early answers come before the usage hold, so a table with no database name or no
    // database file is answered without taking the hold.
    if (DatabaseName().empty() || DatabaseFileMissing(*this)) return false;
    TUsageHold hold(*this, QUVUsageTableOperation);
    const bool exists = Database()->TableExists(tableName_);
    hold.Release();
    return exists;
}

void TQUVTable::DataEvent(db::TDataEvent event, std::intptr_t info) {
    // Another table or database: the definitions read so far are another table's.
    if (event == db::dePropertyChange) {
        IndexDefs().SetUpdated(false);
        FieldDefs().SetUpdated(false);
    }
    TQUVDataSet::DataEvent(event, info);
}

void TQUVTable::DefChanged(void* sender) {
    (void)sender;
    StoreDefs = true;
}

// ---- the cursor ---------------------------------------------------------------------------

TQUVCursor& TQUVTable::TableCursor(std::int32_t code) const {
    // The caller's code tells which operation found no cursor; the message text is the same for
    // each of them.
    if (!Cursor()) QUVRaiseSQLError({code, QUVDataSetNilPointerMessage});
    return *Cursor();
}

// An in-memory table has temporary files disabled whatever the settings say. Without a database,
// or in a temporary one, the table's own setting counts; in any other database, the database's
// setting decides and the table's is ignored.
bool TQUVTable::TempFilesDisabled() const {
    if (InMemory()) return true;
    const TQUVDatabase* database = Database();
    if (!database || database->Temporary) return DisableTempFiles;
    return database->DisableTempFiles;
}

// Returns a cursor that is filled in but not yet open. It uses the database's connection, so a
// missing database or connection is an error before anything is built.
std::unique_ptr<TQUVLocalCursor> TQUVTable::NewTableCursor(bool exclusive, bool readOnly) const {
    TQUVDatabase* database = Database();
    if (!database || !database->Connection()) QUVRaiseSQLError(QUVErrCreateTableHandle);
    // A statement's target kept open gives way to the table's own work.
    database->ReleaseKeptTarget();
    auto cursor = std::make_unique<TQUVLocalCursor>();
    cursor->Session = database->Connection();
    cursor->TableName = tableName_;
    cursor->Exclusive = exclusive;
    cursor->ReadOnly = readOnly;
    cursor->InMemory = InMemory();
    cursor->TemporaryTable = temporary_;
    cursor->TempStorageMode = TempFilesDisabled() ? 1 : 0;
    cursor->TableDataFlag = RepairMode ? 1 : 0;
    return cursor;
}

std::unique_ptr<TQUVLocalCursor> TQUVTable::OpenTableCursor() {
    // The table is opened read-only if either the table or its database is read-only.
    auto cursor = NewTableCursor(Exclusive, ReadOnly || Database()->ReadOnly);
    AddPersistentFieldDefs();
    cursor->OpenTable(nullptr, nullptr, nullptr);
    return cursor;
}

void TQUVTable::AddPersistentFieldDefs() {
    // Adds a definition for each data field that has none under its name. Existing definitions
    // stay untouched, so calling this before every open does not add duplicates.
    for (const db::TField* field : Fields().List())
        if (field->FieldKind() == db::TFieldKind::fkData && FieldDefs().IndexOf(field->FieldName()) < 0)
            FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required);
}

std::unique_ptr<TQUVCursor> TQUVTable::CreateCursor() {
    CheckTableName();
    IndexDefs().SetUpdated(false);
    std::unique_ptr<TQUVLocalCursor> cursor = OpenTableCursor();
    // The property takes over the mode the cursor really has: with ReadOnly false on a read-only
    // database, the cursor was asked for read-only access and the property follows it.
    ReadOnly = cursor->ReadOnly;
    // Cursor() does not return this cursor yet. UpdateIndexDefs, reached through the next Update,
    // reads from openingCursor_ instead of opening a second cursor. The pointer is borrowed and
    // must be cleared on both ways out, since after a failure the cursor is destroyed.
    openingCursor_ = cursor.get();
    try {
        IndexDefs().Update();
        const std::string indexName = ResolveIndexName(indexText_, indexByFields_);
        if (!indexName.empty()) cursor->SetIndexName(indexName);
    } catch (...) {
        openingCursor_ = nullptr;
        throw;
    }
    openingCursor_ = nullptr;
    return cursor;
}

// The range is in place before the first records are read, so no move to the first record is
// needed here as it is in MasterChanged.
void TQUVTable::AfterOpenCursor() { ApplyMasterRange(); }

void TQUVTable::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    CheckTableName();
    TUsageHold hold(*this, QUVUsageFieldDefs);
    std::unique_ptr<TQUVLocalCursor> cursor = OpenTableCursor();
    InitFieldDefsFrom(*cursor);
    // The cursor works on the database's connection, so it is destroyed before the hold on the
    // database is released.
    cursor.reset();
    hold.Release();
}

void TQUVTable::UpdateIndexDefs() {
    if (IndexDefs().Updated()) return;
    // The definitions come from the table's cursor, else from the one CreateCursor is opening,
    // else from a cursor opened for this call alone.
    if (TQUVCursor* cursor = Cursor() ? Cursor() : openingCursor_) {
        LoadIndexDefs(*cursor);
    } else {
        CheckTableName();
        FieldDefs().Update();
        TUsageHold hold(*this, QUVUsageIndexDefs);
        std::unique_ptr<TQUVLocalCursor> own = OpenTableCursor();
        LoadIndexDefs(*own);
        own.reset();
        hold.Release();
    }
    // The flag is set last, so a failure while loading leaves the definitions marked as outdated
    // and the next call tries again.
    IndexDefs().SetUpdated(true);
}

// The engine's definitions are converted to the advanced form first; the plain index definitions
// and those used for restructuring are both derived from that, so the three lists agree.
void TQUVTable::LoadIndexDefs(TQUVCursor& cursor) {
    TQUVAdvIndexDefs all;
    QUVEngineToAdvIndexDefs(cursor.GetIndexDefs(), all);
    AdvIndexDefs().Assign(all, true);
    QUVAdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    RestructureIndexDefs().Assign(AdvIndexDefs());
}

// ---- index selection ------------------------------------------------------------------------

void TQUVTable::SetIndexName(const std::string& value) { SetIndex(value, false); }

// An empty list is stored as an empty index name, so clearing either property leaves the same
// state and SetIndex sees no change between them.
void TQUVTable::SetIndexFieldNames(const std::string& value) { SetIndex(value, !value.empty()); }

// An empty text means no named index. A name is returned unchecked, and SetIndex verifies it
// itself; a field list is looked up in the index definitions, which are brought up to date first.
std::string TQUVTable::ResolveIndexName(const std::string& text, bool byFields) {
    if (text.empty()) return {};
    IndexDefs().Update();
    return byFields ? IndexDefs().FindIndexForFields(text).Name : text;
}

void TQUVTable::SetIndex(const std::string& text, bool byFields) {
    if (Active()) CheckBrowseMode();
    if (text == indexText_ && byFields == indexByFields_) return;
    if (Active()) {
        const std::string indexName = ResolveIndexName(text, byFields);
        // An unknown name changes nothing.
        if (!indexName.empty() && !Cursor()->GetIndexDefs().FindByName(indexName))
            QUVRaiseSQLError(QUVErrIndexMapNotFound, {indexName});
        // The cursor is first placed on the table's current record, so that the order changes
        // around that record and the Resync at the end can show it again. The master range follows
        // the index change because its keys are laid out by the fields of the current index.
        UpdateCursorPos();
        ChangeCurrentIndex(indexName);
        ApplyMasterRange();
    }
    // Stored after the switch, so an error on an open table leaves the old property values. On a
    // closed table this is the whole effect, and CreateCursor resolves the text when the table
    // opens.
    indexText_ = text;
    indexByFields_ = byFields;
    if (Active()) Resync(0);
}

// ---- keys -------------------------------------------------------------------------------------

std::uint8_t* TQUVTable::KeyHeader(db::TRecordBuffer key) const {
    // The header occupies the last bytes of the key buffer, behind the record image. The size
    // comes from the cursor, so the table must be open.
    return key + Cursor()->KeyBufferSize - KeyHeaderSize;
}

std::int32_t TQUVTable::KeyFieldsOf(db::TRecordBuffer key) const {
    // A count of zero or less stands for the whole index. With three index fields, a stored 2
    // gives 2 and a stored 0 gives 3.
    const std::int32_t count = rtl::LoadI32(KeyHeader(key), KeyFieldCountOffset);
    return count > 0 ? count : IndexFieldCount();
}

void TQUVTable::SetKeyBuffer(TQUVKeyIndex kind, bool clear) {
    const TQUVCursor& cursor = TableCursor(QUVErrNilSetKeyBuffer.Code);
    CheckBrowseMode();
    setKeyBuffer_ = KeyBuffer(kind);
    // The key is saved before it is cleared, so that Cancel can restore it. There is one save
    // buffer for the lookup key and both range bounds, so one key can be edited at a time.
    std::memcpy(KeyBuffer(kiSave), setKeyBuffer_, static_cast<std::size_t>(cursor.KeyBufferSize));
    if (clear) ResetKeyBuffer(setKeyBuffer_);
    SetState(db::dsSetKey);
    // Modified starts from the in-use flag because PostKeyBuffer writes Modified back into that
    // flag. A key that was in use therefore stays in use when it is edited and posted without a
    // change.
    SetModified(KeyHeader(setKeyBuffer_)[KeyInUseByte] != 0);
    DataEvent(db::deDataSetChange, 0);
}

void TQUVTable::PostKeyBuffer(bool commit) {
    // Sent before Modified is read, so that a value written by a listener in answer to this event
    // still counts as part of the key.
    DataEvent(db::deCheckBrowseMode, 0);
    if (commit)
        KeyHeader(setKeyBuffer_)[KeyInUseByte] = Modified() ? 1 : 0;
    else
        std::memcpy(setKeyBuffer_, KeyBuffer(kiSave), static_cast<std::size_t>(Cursor()->KeyBufferSize));
    SetState(db::dsBrowse);
    DataEvent(db::deDataSetChange, 0);
}

void TQUVTable::Post() {
    // The base class runs first. If the table is in the set-key state afterwards, the edited key
    // is committed; Cancel follows the same order and puts the saved key back.
    TQUVDataSet::Post();
    if (State() == db::dsSetKey) PostKeyBuffer(true);
}

void TQUVTable::Cancel() {
    TQUVDataSet::Cancel();
    if (State() == db::dsSetKey) PostKeyBuffer(false);
}

void TQUVTable::CheckSetKeyMode() const {
    if (State() != db::dsSetKey) db::DatabaseError(db::SNotEditing, this);
}

bool TQUVTable::KeyExclusive() const {
    CheckSetKeyMode();
    // The flag belongs to the buffer that setKeyBuffer_ points to, so the same property serves the
    // lookup key and either range bound, whichever is being edited.
    return KeyHeader(setKeyBuffer_)[KeyExclusiveByte] != 0;
}

void TQUVTable::SetKeyExclusive(bool value) {
    CheckSetKeyMode();
    KeyHeader(setKeyBuffer_)[KeyExclusiveByte] = value ? 1 : 0;
}

std::int32_t TQUVTable::KeyFieldCount() const {
    CheckSetKeyMode();
    // This is the stored number: a 0 is returned as 0, not replaced by the index's field count as
    // KeyFieldsOf does.
    return rtl::LoadI32(KeyHeader(setKeyBuffer_), KeyFieldCountOffset);
}

void TQUVTable::SetKeyFieldCount(std::int32_t value) {
    CheckSetKeyMode();
    rtl::StoreI32(KeyHeader(setKeyBuffer_), KeyFieldCountOffset, value);
}

// The Set variants start from a reset key, the Edit variants from the key's present values. Each
// leaves the table in the set-key state until Post or Cancel.
void TQUVTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TQUVTable::EditKey() { SetKeyBuffer(kiLookup, false); }
void TQUVTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TQUVTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TQUVTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TQUVTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

void TQUVTable::SetKeyFields(TQUVKeyIndex kind, const std::vector<rtl::Variant>& values) {
    db::TDataSetState savedState;
    const bool modified = Modified();
    // The index fields write into the key buffer while the state is dsSetKey, so the state and the
    // buffer pointer are switched for the assignments below. Both are put back on success and on
    // failure; the contents of the key buffer are not.
    SetTempState(db::dsSetKey, savedState);
    const db::TRecordBuffer savedKey = std::exchange(setKeyBuffer_, KeyBuffer(kind));
    const auto restore = [&] {
        setKeyBuffer_ = savedKey;
        SetModified(modified);
        RestoreState(savedState);
    };
    try {
        ResetKeyBuffer(setKeyBuffer_);
        for (std::size_t i = 0; i < values.size(); ++i)
            GetIndexField(static_cast<std::int32_t>(i)).SetAsVariant(values[i]);
        std::uint8_t* header = KeyHeader(setKeyBuffer_);
        header[KeyInUseByte] = 1;
        // The count limits the comparison to the fields given. One value on a two-field index
        // stores 1, so the second field is not part of the key; an empty list stores 0, which
        // KeyFieldsOf reads as the whole index.
        rtl::StoreI32(header, KeyFieldCountOffset, static_cast<std::int32_t>(values.size()));
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

bool TQUVTable::SearchKey(std::uint8_t condition) {
    TQUVCursor& cursor = *Cursor();
    const db::TRecordBuffer key = KeyBuffer(kiLookup);
    cursor.ClearStringTails(key);
    // The cursor receives a pointer to the count, so it is kept in a member. Both borrowed
    // pointers are taken back after the search, whether it succeeds or throws, so no later
    // operation works with an old key.
    searchKeyFields_ = KeyFieldsOf(key);
    cursor.SearchKey = key;
    cursor.SearchKeyFieldCount = &searchKeyFields_;
    const auto forget = [&cursor] {
        cursor.SearchKey = nullptr;
        cursor.SearchKeyFieldCount = nullptr;
    };
    bool found = false;
    try {
        found = cursor.FindKeyInTable(condition);
    } catch (...) {
        forget();
        throw;
    }
    forget();
    return found;
}

bool TQUVTable::GotoKey() {
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    // A key that is not found returns before the Resync and the after-scroll event, although the
    // before-scroll event has already run.
    if (!SearchKey(QUVConditionEqual)) return false;
    Resync(db::rmExact | db::rmCenter);
    DoAfterScroll();
    return true;
}

void TQUVTable::GotoNearest() {
    CheckBrowseMode();
    CursorPosChanged();
    // For ascending keys 10, 20 and 30, a lookup of 20 lands on 20, or on 30 if the key is
    // exclusive. A lookup of 35 finds nothing and goes to the last record.
    const bool exclusive = KeyHeader(KeyBuffer(kiLookup))[KeyExclusiveByte] != 0;
    if (!SearchKey(exclusive ? QUVConditionGreater : QUVConditionGreaterOrEqual)) InternalLast();
    Resync(db::rmCenter);
}

bool TQUVTable::FindKey(const std::vector<rtl::Variant>& keyValues) {
    CheckBrowseMode();
    if (IndexFieldCount() == 0) db::DatabaseError(SQUVNoIndexActive, this);
    // This overwrites the lookup key that SetKey and EditKey work on, so a later EditKey starts
    // from these values.
    SetKeyFields(kiLookup, keyValues);
    return GotoKey();
}

void TQUVTable::FindNearest(const std::vector<rtl::Variant>& keyValues) {
    CheckBrowseMode();
    if (IndexFieldCount() == 0) db::DatabaseError(SQUVNoIndexActive, this);
    SetKeyFields(kiLookup, keyValues);
    GotoNearest();
}

db::TField& TQUVTable::GetIndexField(std::int32_t index) const {
    if (index < 0 || index >= IndexFieldCount()) db::DatabaseError(db::SFieldIndexError, this);
    // The map holds field numbers counted from 1, while FieldDefs counts from 0. For an index over
    // fields 3 and 1, position 0 gives field number 3, which is item 2 of FieldDefs. The second
    // error arises when the table has no field object for that number.
    const std::uint16_t fieldNo = IndexFieldMap()[static_cast<std::size_t>(index)];
    db::TField* field = Fields().FieldByNumber(fieldNo);
    if (!field) db::DatabaseErrorFmt(SQUVIndexFieldAccess, {Cursor()->FieldDefs.GetItem(fieldNo - 1).Name}, this);
    return *field;
}

// ---- ranges ------------------------------------------------------------------------------------

bool TQUVTable::SetCursorRange() {
    TQUVCursor& cursor = TableCursor(QUVErrNilSetCursorRange.Code);
    const auto size = static_cast<std::size_t>(cursor.KeyBufferSize);
    // The keys are compared byte by byte below. Leftover bytes behind a shorter string would make
    // equal keys look different, so the tails are cleared in all four buffers first.
    for (TQUVKeyIndex kind : {kiRangeStart, kiCurRangeStart, kiRangeEnd, kiCurRangeEnd})
        cursor.ClearStringTails(KeyBuffer(kind));
    const db::TRecordBuffer start = KeyBuffer(kiRangeStart);
    const db::TRecordBuffer end = KeyBuffer(kiRangeEnd);
    // False means the range in force already has these bounds, and ApplyRange then leaves the
    // position alone. The headers are compared too, so a changed exclusive flag or field count
    // counts as a new range.
    if (std::memcmp(start, KeyBuffer(kiCurRangeStart), size) == 0 &&
        std::memcmp(end, KeyBuffer(kiCurRangeEnd), size) == 0)
        return false;
    const bool startInUse = KeyHeader(start)[KeyInUseByte] != 0;
    const bool endInUse = KeyHeader(end)[KeyInUseByte] != 0;
    // Checked before the current keys are overwritten, so this error leaves the range in force as
    // it was. With neither bound in use no index is needed, as the call then just removes the
    // range.
    if ((startInUse || endInUse) && !cursor.HasActiveIndex()) db::DatabaseError(SQUVNoIndexActive, this);
    // The cursor keeps the current range keys: the bounds may be edited
    // again while the range stays in force.
    const db::TRecordBuffer curStart = KeyBuffer(kiCurRangeStart);
    const db::TRecordBuffer curEnd = KeyBuffer(kiCurRangeEnd);
    std::memcpy(curStart, start, size);
    std::memcpy(curEnd, end, size);
    // A bound that is not in use is passed as null, so one side can be limited without the other.
    cursor.SetRange(startInUse ? curStart : nullptr, endInUse ? curEnd : nullptr, KeyFieldsOf(curStart),
                    KeyFieldsOf(curEnd), KeyHeader(curStart)[KeyExclusiveByte] != 0,
                    KeyHeader(curEnd)[KeyExclusiveByte] != 0);
    return true;
}

template <class Move>
void TQUVTable::UnderRangeLock(Move move) {
    TQUVCursor& cursor = *Cursor();
    // The move runs even if the lock was not obtained; the result is kept so that a lock is
    // released exactly when it was taken.
    const bool locked = cursor.LockTable(QUVLockRead, QUVRangeLockWait);
    try {
        move();
    } catch (...) {
        if (locked) {
            try {
                cursor.UnlockTable(QUVLockRead, false);
            } catch (const std::exception&) {
                // The move's failure is the one to report.
            }
        }
        // The inner handler has finished by now, so this rethrows the exception of the move, not
        // one raised by the unlock.
        throw;
    }
    if (locked) cursor.UnlockTable(QUVLockRead, false);
}

void TQUVTable::ApplyRange() {
    CheckBrowseMode();
    // A new range puts the table on its first record; an unchanged one does not move it.
    if (SetCursorRange()) UnderRangeLock([this] { First(); });
}

void TQUVTable::CancelRange() {
    CheckBrowseMode();
    // The cursor is placed on the current record before the range goes, so the Resync can keep
    // that record instead of jumping to the first one.
    UpdateCursorPos();
    if (ClearCurrentRange()) UnderRangeLock([this] { Resync(0); });
}

void TQUVTable::SetRange(const std::vector<rtl::Variant>& startValues, const std::vector<rtl::Variant>& endValues) {
    CheckBrowseMode();
    if (IndexFieldCount() == 0) db::DatabaseError(SQUVNoIndexActive, this);
    // Each bound may give fewer values than the index has fields. On a two-field index, {10} and
    // {20} compare the first field alone, whatever the second holds.
    SetKeyFields(kiRangeStart, startValues);
    SetKeyFields(kiRangeEnd, endValues);
    ApplyRange();
}

// ---- master and detail ----------------------------------------------------------------------------

void TQUVTable::SetMasterSource(db::TDataSource* source) {
    // Checked before the link is changed, so a refused source leaves the present one in place.
    if (source && IsLinkedTo(source)) db::DatabaseError(db::SCircularDataLink, this);
    masterLink_->SetDataSource(source);
}

void TQUVTable::SetMasterFields(const std::string& value) { masterLink_->SetFieldNames(value); }

void TQUVTable::SetLinkRanges(const std::vector<db::TField*>& masterFields) {
    const TQUVCursor& cursor = TableCursor(QUVErrNilSetLinkRanges.Code);
    // Start and end are the same key, header included, so the range holds the records whose
    // leading index fields equal the master's values. A master value of 7 in one linked field
    // gives a range from 7 to 7 with a field count of 1.
    SetKeyFields(kiRangeStart, ValuesOf(masterFields));
    std::memcpy(KeyBuffer(kiRangeEnd), KeyBuffer(kiRangeStart), static_cast<std::size_t>(cursor.KeyBufferSize));
}

void TQUVTable::ApplyMasterRange() {
    if (!masterLink_->Active() || masterLink_->Fields().empty()) return;
    SetLinkRanges(masterLink_->Fields());
    // Sets the range without moving or locking; the callers read the records afterwards, SetIndex
    // through its Resync.
    SetCursorRange();
}

void TQUVTable::MasterChanged() {
    CheckBrowseMode();
    // A link without fields restricts nothing.
    if (masterLink_->Fields().empty()) return;
    SetLinkRanges(masterLink_->Fields());
    // When the master moves to a record with the same link values, the bounds are unchanged and
    // the detail table keeps its position.
    ApplyRange();
}

void TQUVTable::MasterDisabled() { CancelRange(); }

void TQUVTable::DoOnNewRecord() {
    if (masterLink_->Active()) {
        // The master's values are copied into the index fields by position before the base class
        // runs, so its new-record handling already finds the link filled in.
        const std::vector<db::TField*>& fields = masterLink_->Fields();
        for (std::size_t i = 0; i < fields.size(); ++i)
            GetIndexField(static_cast<std::int32_t>(i)).SetAsVariant(fields[i]->AsVariant());
    }
    TQUVDataSet::DoOnNewRecord();
}

// ---- operations of the SQL layer -------------------------------------------------------------------

bool TQUVTable::FindKeyValues(const std::vector<const TQUVVariant*>& values) {
    TQUVCursor& cursor = TableCursor(QUVErrNilFindKeyValues.Code);
    CheckBrowseMode();
    // The check also guards the index into IndexFieldMap below. Fewer values than index fields are
    // allowed and search by the leading fields.
    if (static_cast<std::int32_t>(values.size()) > IndexFieldCount()) db::DatabaseError(db::SFieldIndexError, this);
    const db::TRecordBuffer key = KeyBuffer(kiLookup);
    ResetKeyBuffer(key);
    for (std::size_t i = 0; i < values.size(); ++i) {
        TQUVVariant value;
        value.Assign(*values[i], true);
        // Written through the cursor rather than the field objects, so an index field without a
        // field object can be searched too, unlike in FindKey. The map counts fields from 1, the
        // cursor from 0.
        cursor.SetFieldFromVariant(value, IndexFieldMap()[i] - 1, key, true);
    }
    std::uint8_t* header = KeyHeader(key);
    header[KeyInUseByte] = 1;
    rtl::StoreI32(header, KeyFieldCountOffset, static_cast<std::int32_t>(values.size()));
    // Unlike GotoKey, this search raises no scroll events of its own.
    CursorPosChanged();
    if (!SearchKey(QUVConditionEqual)) return false;
    Resync(db::rmExact | db::rmCenter);
    return true;
}

bool TQUVTable::CompareKeys(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                            const std::vector<std::string>& cases) {
    return TableCursor(QUVErrNilCompareKeys.Code).HasIndexForFields(names, orders, cases);
}

void TQUVTable::SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                             const std::vector<std::string>& cases) {
    TQUVCursor& cursor = TableCursor(QUVErrNilSortOrder.Code);
    cursor.SetSortOrder(names, orders, cases);
    // The cursor has chosen its index by now and holds the name. The table adopts it as if it had
    // been set by name, and marks its definitions as outdated because sorting may have added an
    // index.
    ChangeCurrentIndex(cursor.IndexName);
    indexText_ = cursor.IndexName;
    indexByFields_ = false;
    IndexDefs().SetUpdated(false);
}

void TQUVTable::CopyIndexState(TQUVTable& source) {
    TQUVCursor& cursor = TableCursor(QUVErrNilSortOrder.Code);
    const TQUVCursor& other = source.TableCursor(QUVErrNilSortOrder.Code);
    // A temporary index of the other cursor is one of the same connection's.
    cursor.GetIndexDefs();
    // The order is taken over by index name, together with the sort field count; the other table's
    // range, keys and position are not copied.
    ChangeCurrentIndex(other.IndexName);
    cursor.SortFieldCount = other.SortFieldCount;
    indexText_ = other.IndexName;
    indexByFields_ = false;
}

std::int64_t TQUVTable::GetLastAutoinc(const std::string& fieldName) {
    const TQUVCursor& cursor = TableCursor(QUVErrNilLastAutoinc.Code);
    // The name is looked up in the cursor's definitions, so the column does not need a field
    // object in the table. The resulting index counts from 0, as GetLastAutoincByIndex expects.
    const std::int32_t index = cursor.FieldDefs.IndexOfName(fieldName);
    if (index < 0) db::DatabaseErrorFmt(db::SFieldNotFound, {fieldName}, this);
    return GetLastAutoincByIndex(index);
}

std::int64_t TQUVTable::GetLastAutoincByIndex(std::int32_t fieldIndex) {
    return TableCursor(QUVErrNilLastAutoinc.Code).GetLastAutoinc(fieldIndex);
}
