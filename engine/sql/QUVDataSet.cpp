// The engine's dataset: its errors, properties, database, opening and
// closing, record buffers, navigation, bookmarks and calculated fields.
#include "QUVDataSet.h"

#include <cstring>
#include <exception>
#include <utility>

#include "DBText.h"
#include "LittleEndian.h"
#include "QUVCursor.h"
#include "QUVDatabase.h"
#include "QUVEngineDialogs.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVMemEngine.h"
#include "QUVMemory.h"
#include "QUVSQLErrors.h"

namespace {

constexpr std::int32_t BookmarkDataSize = TQUVRecordId::StoredSize;  // 6
constexpr std::int32_t BookmarkFullSize = BookmarkDataSize + 1;       // with the flag byte

constexpr const char* SDatabaseNameBlank = "DatabaseName property is blank";

struct TEngineErrorText {
    std::int32_t Code;
    const char* Text;
};

constexpr TEngineErrorText EngineErrorTexts[] = {
    {-1, "Error adding record"},
    {-2, "Error updating record"},
    {-3, "Error deleting record"},
    {-4, "Error updating record - record was modified by other process"},
    {-5, "Error deleting record - record was modified by other process"},
    {-6, "Error updating record - record was deleted by other process"},
    {-7, "Error deleting record - record was deleted by other process"},
    {-9, "Cannot update record in temporary mode"},
    {-10, "Cannot delete record in temporary mode"},
    {-11, "Cannot cancel operation in temporary mode"},
    {-12, "Record is locked"},
    {-13, "Table is locked"},
};

// Gives a block of the engine's memory manager back.
void ReleaseBlock(std::uint8_t*& buffer) {
    void* block = buffer;
    buffer = nullptr;
    if (block) QUVMemoryManager.Release(block);
}

} // namespace

// ---- dataset errors ---------------------------------------------------------------

std::string QUVEngineErrorText(std::int32_t code, const std::string& text) {
    if (code == QUVCursorResultCheckFailed) return text;
    for (const TEngineErrorText& entry : EngineErrorTexts)
        if (entry.Code == code) return entry.Text;
    return {};
}

EQUVEngineError::EQUVEngineError(std::int32_t errorCode, const std::string& errorText)
    : db::EDatabaseError(""), ErrorCode(errorCode), ErrorText(QUVEngineErrorText(errorCode, errorText)) {
    Message = "Quvarion Engine Error # " + std::to_string(ErrorCode) + " " + ErrorText;
}

void QUVRaiseEngineError(std::int32_t code, const std::string& text) { throw EQUVEngineError(code, text); }

void QUVCheckEngineResult(std::int32_t code, const std::string& text) {
    if (code != QUVCursorResultDone) QUVRaiseEngineError(code, text);
}

// ---- construction -------------------------------------------------------------------

TQUVDataSet::TQUVDataSet(db::TComponent* owner)
    : db::TDataSet(owner), indexDefs_(this), advIndexDefs_(this), restructureIndexDefs_(this) {
    if (TQUVSession* session = QUVAutoNamedSession(owner)) sessionName_ = session->SessionName();
}

TQUVDataSet::~TQUVDataSet() {
    try {
        SetActive(false);
    } catch (const std::exception&) {
        // The dataset goes whatever closing reported; its cursor goes below.
    }
    FreeOldRecordBuffer();
    FreeKeyBuffers();
    try {
        if (cursor_) {
            DestroyCursor();
        }
    } catch (const std::exception&) {
        // As above.
    }
    if (database_) {
        usageFlags_ = 0;
        ReleaseDatabase();
    }
}

std::string TQUVDataSet::CurrentVersion() { return QUVCurrentVersionText; }

TQUVCursor& TQUVDataSet::CheckedCursor(std::int32_t code) const {
    if (!cursor_) QUVRaiseSQLError({code, QUVDataSetNilPointerMessage});
    return *cursor_;
}

// ---- properties ---------------------------------------------------------------------

void TQUVDataSet::SetDatabaseName(const std::string& value) {
    if (value == databaseName_) return;
    CheckInactive();
    if (database_) db::DatabaseError(SQUVDatabaseOpen, this);
    databaseName_ = value;
    inMemory_ = db::SameText(value, QUVMemoryDatabaseName);
    DataEvent(db::dePropertyChange, 0);
}

void TQUVDataSet::SetInMemory(bool value) {
    CheckInactive();
    inMemory_ = value;
    if (value) SetDatabaseName(QUVMemoryDatabaseName);
}

void TQUVDataSet::SetStatementContext(TQUVSession* session, TQUVDatabase* own) {
    CheckInactive();
    statementSession_ = session;
    statementDatabase_ = own;
}

void TQUVDataSet::SetSessionName(const std::string& name) {
    CheckInactive();
    sessionName_ = name;
    DataEvent(db::dePropertyChange, 0);
}

// ---- the database ---------------------------------------------------------------------

void TQUVDataSet::SetUsageFlag(int flag, bool on) {
    if (flag < 0 || flag >= 16) return;
    const auto bit = static_cast<std::uint16_t>(1u << flag);
    if (on) {
        if (usageFlags_ & bit) return;
        if (usageFlags_ == 0) {
            PrepareSessionDatabase();
            AcquireDatabase();
        }
        usageFlags_ |= bit;
        return;
    }
    if (!(usageFlags_ & bit)) return;
    usageFlags_ &= static_cast<std::uint16_t>(~bit);
    if (usageFlags_ == 0) ReleaseDatabase();
}

void TQUVDataSet::PrepareSessionDatabase() {
    // A database of the default session that names this dataset's session
    // moves there before the dataset looks for it.
    if (sessionName_.empty() || databaseName_.empty() ||
        QUVNamesStatementDatabase(statementSession_, statementDatabase_, databaseName_))
        return;
    TQUVSession* session = statementSession_ ? statementSession_ : QUVSessionList().FindSession(sessionName_);
    if (!session || session->FindDatabaseForOwner(databaseName_, Owner())) return;
    TQUVDatabase* database = QUVDefaultSession().FindDatabase(databaseName_);
    if (!database || database->Connected() || database->Session() == session ||
        !db::SameText(database->SessionName(), session->SessionName()))
        return;
    const std::string name = database->SessionName();
    database->SetSessionName("");
    database->SetSessionName(name);
    session->SetActive(true);
}

void TQUVDataSet::AcquireDatabase() {
    TQUVSession* used = nullptr;
    TQUVDatabase& database =
        statementSession_ || statementDatabase_
            ? QUVOpenStatementDatabase(statementSession_, statementDatabase_, databaseName_, Owner(), used)
            : QUVSessionList().GetSession(sessionName_).OpenDatabase(databaseName_, Owner());
    database_ = &database;
    database.AttachDataSet(this);
}

void TQUVDataSet::ReleaseDatabase() {
    TQUVDatabase* database = std::exchange(database_, nullptr);
    if (!database) return;
    database->DetachDataSet(this);
    // A database that disconnects its datasets closes itself.
    if (disconnecting_) return;
    if (TQUVSession* session = database->Session()) session->CloseDatabase(database);
}

void TQUVDataSet::Disconnect() {
    const TQUVRestoreOnExit disconnecting(disconnecting_, true);
    Close();
    usageFlags_ = 0;
    ReleaseDatabase();
}

// ---- opening and closing ------------------------------------------------------------

void TQUVDataSet::OpenCursor(bool infoQuery) {
    if (databaseName_.empty()) db::DatabaseError(SDatabaseNameBlank, this);
    SetUsageFlag(QUVUsageCursorOpen, true);
    if (!cursor_) {
        if (borrowedCursor_) {
            cursor_ = borrowedCursor_;
        } else {
            // A descendant may lend a cursor of its own instead (a query's result).
            ownCursor_ = CreateCursor();
            cursor_ = ownCursor_ ? ownCursor_.get() : borrowedCursor_;
        }
        if (!cursor_) QUVRaiseSQLError(QUVErrCreateTableHandle);
    }
    db::TDataSet::OpenCursor(infoQuery);
}

void TQUVDataSet::CloseCursor() {
    db::TDataSet::CloseCursor();
    if (cursor_) DestroyCursor();
    SetUsageFlag(QUVUsageCursorOpen, false);
}

std::unique_ptr<TQUVCursor> TQUVDataSet::CreateCursor() { return nullptr; }

void TQUVDataSet::DestroyCursor() {
    if (!borrowedCursor_ && cursor_) {
        cursor_->ProjectionFixed = false;
        ownCursor_.reset();
    }
    cursor_ = nullptr;
    borrowedCursor_ = nullptr;
}

void TQUVDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    if (cursor_) InitFieldDefsFrom(*cursor_);
}

void TQUVDataSet::InitFieldDefsFrom(TQUVCursor& cursor) {
    FieldDefs().Clear();
    cursor.InitFieldDefs();
    engineFieldDefs_.Assign(cursor.VisibleFieldDefs);
    QUVEngineToFieldDefs(cursor.VisibleFieldDefs, cursor.ConstraintDefs, FieldDefs());
    QUVEngineToAdvFieldDefs(cursor.VisibleFieldDefs, cursor.FieldDefs, cursor.ConstraintDefs, advFieldDefs_);
    restructureFieldDefs_.Assign(advFieldDefs_);
}

void TQUVDataSet::InternalOpen() {
    if (!cursor_) return;
    identity_ = std::make_unique<TQUVRecordIdentity>(*cursor_);
    bookmarkSize_ = BookmarkFullSize + identity_->Size();
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    BuildIndexFieldMap();
    FreeOldRecordBuffer();
    for (int i = 0; i < FieldDefs().Count(); ++i)
        if (FieldDefs()[i].DataType == db::ftGuid) FieldDefs()[i].Size = 38;
    if (DefaultFields()) CreateFields();
    BindFields(true);
    if (auto* local = dynamic_cast<TQUVLocalCursor*>(cursor_)) local->OwnerDataSet = this;
    if (Filtered())
        ApplyCursorFilter();
    else
        RemoveCursorFilter();
    if (HasKeyBuffers()) CreateKeyBuffers();
    ClearCurrentRange();
    AfterOpenCursor();
}

void TQUVDataSet::InternalClose() {
    checkGoto_ = false;
    FreeOldRecordBuffer();
    if (cursor_) FreeKeyBuffers();
    BindFields(false);
    advFieldDefs_.Clear();
    engineFieldDefs_.Clear();
    advIndexDefs_.Clear();
    engineIndexDefs_.Clear();
    indexFieldMap_.clear();
    keySize_ = 0;
}

void TQUVDataSet::SetActive(bool value) {
    if (!value && Active() && (State() == db::dsEdit || State() == db::dsInsert)) InternalCancel();
    db::TDataSet::SetActive(value);
}

void TQUVDataSet::BuildIndexFieldMap() {
    indexFieldMap_.clear();
    keySize_ = 0;
    if (!cursor_ || cursor_->IndexName.empty()) return;
    const TQUVIndexDef* index = cursor_->IndexDefs.FindByName(cursor_->IndexName);
    if (!index) QUVRaiseSQLError(QUVErrIndexMapNotFound, {cursor_->IndexName});
    for (const TQUVIndexColumn& column : index->Columns) {
        const std::int32_t field = cursor_->FieldDefs.IndexOfName(column.FieldName);
        if (field < 0) continue;
        indexFieldMap_.push_back(static_cast<std::uint16_t>(field + 1));
        keySize_ += cursor_->FieldDefs.GetItem(field).MemoryDataSize;
    }
}

bool TQUVDataSet::GetIsIndexField(const db::TField* field) const {
    const std::int32_t fieldNo = field ? field->FieldNo() : 0;
    if (fieldNo <= 0) return false;
    for (const std::uint16_t entry : indexFieldMap_)
        if (entry == fieldNo) return true;
    return false;
}

// ---- key buffers ------------------------------------------------------------------------

void TQUVDataSet::ResetKeyBuffer(db::TRecordBuffer buffer) {
    CheckedCursor(QUVErrNilResetKeyBuffer.Code).InitRecordBuffer(buffer);
}

void TQUVDataSet::CreateKeyBuffers() {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilCreateKeyBuffers.Code);
    FreeKeyBuffers();
    try {
        for (db::TRecordBuffer& buffer : keyBuffers_) {
            buffer = cursor.AllocKeyBuffer();
            ResetKeyBuffer(buffer);
        }
    } catch (...) {
        FreeKeyBuffers();
        throw;
    }
}

void TQUVDataSet::FreeKeyBuffers() {
    for (db::TRecordBuffer& buffer : keyBuffers_) {
        ReleaseBlock(buffer);
    }
    setKeyBuffer_ = nullptr;
}

bool TQUVDataSet::ClearCurrentRange() {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilClearCurrentRange.Code);
    const bool hadRange = cursor.HasRange();
    cursor.CancelRange();
    for (TQUVKeyIndex index : {kiCurRangeStart, kiCurRangeEnd})
        if (KeyBuffer(index)) ResetKeyBuffer(KeyBuffer(index));
    return hadRange;
}

// ---- record buffers -----------------------------------------------------------------------

std::int32_t TQUVDataSet::CalcFieldsOffset() const { return cursor_->RecordBufferSize; }

db::TRecordBuffer TQUVDataSet::AllocRecordBuffer() {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilAllocRecordBuffer.Code);
    return static_cast<db::TRecordBuffer>(QUVMemoryManager.AllocateZeroed(cursor.RecordBufferSize + CalcFieldsSize()));
}

void TQUVDataSet::FreeRecordBuffer(db::TRecordBuffer& buffer) {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilFreeRecordBuffer.Code);
    if (cursor.CurrentRecord == buffer) cursor.CurrentRecord = nullptr;
    cursor.FreeRecordBuffer(buffer);
}

void TQUVDataSet::FreeOldRecordBuffer() {
    if (!oldRecordBuffer_) return;
    if (cursor_) {
        if (cursor_->OldRecord == oldRecordBuffer_) cursor_->OldRecord = nullptr;
        FreeRecordBuffer(oldRecordBuffer_);
    } else {
        ReleaseBlock(oldRecordBuffer_);
    }
    oldRecordBuffer_ = nullptr;
}

std::int32_t TQUVDataSet::GetRecordSize() {
    return CheckedCursor(QUVErrNilGetRecordSize.Code).RecordBufferSize - BookmarkFullSize;
}

void TQUVDataSet::InternalInitRecord(db::TRecordBuffer buffer) {
    CheckedCursor(QUVErrNilInitRecord.Code).InitRecord(buffer, true);
}

void TQUVDataSet::InitRecord(db::TRecordBuffer buffer) {
    db::TDataSet::InitRecord(buffer);
    SetBookmarkFlag(buffer, db::bfInserted);
    static constexpr std::uint8_t NewRecord[BookmarkDataSize] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    SetBookmarkData(buffer, NewRecord);
}

void TQUVDataSet::ClearCalcFields(db::TRecordBuffer buffer) {
    if (!buffer) QUVRaiseSQLError(QUVErrNilClearCalcBuffer);
    CheckedCursor(QUVErrNilClearCalcCursor.Code);
    if (CalcFieldsSize() > 0)
        std::memset(buffer + CalcFieldsOffset(), 0, static_cast<std::size_t>(CalcFieldsSize()));
}

db::TRecordBuffer TQUVDataSet::CurrentStateBuffer() const {
    switch (State()) {
    case db::dsBrowse:
    case db::dsEdit:
    case db::dsInsert: return ActiveBuffer();
    case db::dsSetKey: return setKeyBuffer_;
    case db::dsCalcFields: return CalcBuffer();
    case db::dsFilter: return filterBuffer_;
    case db::dsOldValue: return oldRecordBuffer_;
    default: return nullptr;
    }
}

// ---- fetching ---------------------------------------------------------------------------

db::TGetResult TQUVDataSet::GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) {
    // The dataset's read modes and results are the cursor's, in the same order.
    static_assert(db::gmCurrent == QUVNavigateCurrent && db::gmNext == QUVNavigateNext &&
                  db::gmPrior == QUVNavigatePrior);
    static_assert(db::grOK == QUVRecordFound && db::grBOF == QUVRecordBeforeFirst &&
                  db::grEOF == QUVRecordAfterLast);
    TQUVCursor& cursor = CheckedCursor(QUVErrNilGetRecord.Code);
    const bool checkGoto = std::exchange(checkGoto_, false) && mode == db::gmCurrent;
    cursor.CurrentRecord = buffer;
    const std::uint8_t found = cursor.GetRecord(static_cast<std::uint8_t>(mode));
    if (checkGoto && (found != QUVRecordFound || (identity_ && !identity_->Matches(buffer, gotoIdentity_.data())))) {
        // The bookmark's slot is empty or holds another record.
        if (doCheck) db::DatabaseError(SQUVRecordDeletedByOther, this);
        return db::grError;
    }
    if (found == QUVRecordFound) {
        // The bookmark and its flag (bfCurrent) follow the record data, as
        // the cursor wrote them; calculated fields, when there are any,
        // after them.
        static_assert(db::bfCurrent == 0 && BookmarkFullSize == 7, "the cursor's bookmark is the dataset's");
        if (CalcFieldsSize() > 0) {
            ClearCalcFields(buffer);
            GetCalcFields(buffer);
        }
        return db::grOK;
    }
    if (found == QUVRecordBeforeFirst || found == QUVRecordAfterLast) return static_cast<db::TGetResult>(found);
    if (doCheck) QUVRaiseSQLError(QUVErrRetrieveRecord);
    return db::grError;
}

bool TQUVDataSet::GetCurrentRecord(db::TRecordBuffer buffer) {
    if (!cursor_ || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != db::bfCurrent) return false;
    UpdateCursorPos();
    std::uint8_t* saved = std::exchange(cursor_->CurrentRecord, buffer);
    std::uint8_t result = QUVRecordMissing;
    try {
        result = cursor_->GetRecord(QUVNavigateCurrent);
    } catch (...) {
        cursor_->CurrentRecord = saved;
        throw;
    }
    cursor_->CurrentRecord = saved;
    return result == QUVRecordFound;
}

// ---- positioning ---------------------------------------------------------------------------

void TQUVDataSet::InternalFirst() { CheckedCursor(QUVErrNilFirst.Code).SetToBegin(); }

void TQUVDataSet::InternalLast() { CheckedCursor(QUVErrNilLast.Code).SetToEnd(); }

void TQUVDataSet::InternalGotoBookmark(const std::uint8_t* bookmark) {
    if (!bookmark) QUVRaiseSQLError(QUVErrNilGotoBookmark);
    TQUVCursor& cursor = CheckedCursor(QUVErrNilGotoBookmarkCursor.Code);
    cursor.RecordId = TQUVRecordId::Load(bookmark);
    cursor.Bof = false;
    cursor.Eof = false;
    gotoIdentity_.assign(bookmark + BookmarkFullSize, bookmark + BookmarkFullSize + (identity_ ? identity_->Size() : 0));
    checkGoto_ = true;
}

void TQUVDataSet::InternalSetToRecord(db::TRecordBuffer buffer) {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilSetToRecordCursor.Code);
    if (!buffer) QUVRaiseSQLError(QUVErrNilSetToRecordBuffer);
    cursor.RecordId = TQUVRecordId::Load(buffer + GetRecordSize());
    cursor.Bof = false;
    cursor.Eof = false;
}

void TQUVDataSet::GetBookmarkData(db::TRecordBuffer buffer, std::uint8_t* data) {
    if (!buffer) QUVRaiseSQLError(QUVErrNilBookmarkDataBuffer);
    if (!data) QUVRaiseSQLError(QUVErrNilBookmarkDataTarget);
    CheckedCursor(QUVErrNilBookmarkDataCursor.Code);
    std::memcpy(data, buffer + GetRecordSize(), BookmarkDataSize);
    if (identity_) identity_->Write(buffer, data + BookmarkFullSize);
}

void TQUVDataSet::SetBookmarkData(db::TRecordBuffer buffer, const std::uint8_t* data) {
    CheckedCursor(QUVErrNilSetBookmarkDataCursor.Code);
    if (!buffer) QUVRaiseSQLError(QUVErrNilSetBookmarkDataBuffer);
    if (data) std::memcpy(buffer + GetRecordSize(), data, BookmarkDataSize);
}

db::TBookmarkFlag TQUVDataSet::GetBookmarkFlag(db::TRecordBuffer buffer) {
    if (!buffer) QUVRaiseSQLError(QUVErrNilBookmarkFlagBuffer);
    CheckedCursor(QUVErrNilBookmarkFlagCursor.Code);
    return static_cast<db::TBookmarkFlag>(buffer[GetRecordSize() + BookmarkDataSize]);
}

void TQUVDataSet::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag value) {
    CheckedCursor(QUVErrNilSetBookmarkFlag.Code);
    if (buffer && value <= db::bfInserted) buffer[GetRecordSize() + BookmarkDataSize] = value;
}

std::int32_t TQUVDataSet::GetRecordCount() const {
    if (!Active()) return 0;
    const std::int64_t count = CheckedCursor(QUVErrNilRecordCount.Code).GetRecordCount();
    return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
}

void TQUVDataSet::SetRecNo(std::int32_t value) {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilSetRecNo.Code);
    CheckBrowseMode();
    DoBeforeScroll();
    cursor.SetRecNo(value);
    Resync(db::rmExact | db::rmCenter);
    DoAfterScroll();
}

std::int32_t TQUVDataSet::GetRecNo() const {
    if (State() == db::dsInsert) return -1;
    const db::TRecordBuffer buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!buffer) return -1;
    TQUVCursor& cursor = CheckedCursor(QUVErrNilGetRecNo.Code);
    TQUVSavedPosition position(cursor);
    const TQUVRestoreOnExit record(cursor.CurrentRecord);
    cursor.Bof = false;
    cursor.Eof = false;
    cursor.RecordId = TQUVRecordId::Load(buffer + cursor.RecordBufferSize - BookmarkFullSize);
    const std::int64_t recNo = cursor.GetRecNo();
    return recNo > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(recNo);
}

// ---- bookmarks -----------------------------------------------------------------------------

std::int64_t TQUVDataSet::BookmarkPosition(const std::uint8_t* bookmark) {
    TQUVCursor& cursor = *cursor_;
    const TQUVSetAsideRecord aside(cursor);
    cursor.RecordId = TQUVRecordId::Load(bookmark);
    cursor.Bof = false;
    cursor.Eof = false;
    if (cursor.GetRecord(QUVNavigateCurrent) != QUVRecordFound ||
        (identity_ && !identity_->Matches(cursor.CurrentRecord, bookmark + BookmarkFullSize)))
        return -1;
    return cursor.GetRecNo();
}

std::int32_t TQUVDataSet::CompareBookmarks(const std::uint8_t* bookmark1, const std::uint8_t* bookmark2) {
    if (!bookmark1 || !bookmark2) return bookmark1 ? -1 : bookmark2 ? 1 : 0;
    CheckedCursor(QUVErrNilCompareBookmarks.Code);
    const std::int64_t position1 = BookmarkPosition(bookmark1);
    const std::int64_t position2 = BookmarkPosition(bookmark2);
    return position1 == position2 ? 0 : position1 > position2 ? 1 : -1;
}

bool TQUVDataSet::BookmarkValid(const std::uint8_t* bookmark) {
    if (!cursor_ || !bookmark) return false;
    CursorPosChanged();
    return BookmarkPosition(bookmark) >= 0;
}

// ---- refreshing and errors -------------------------------------------------------------------

void TQUVDataSet::InternalRefresh() {
    // A handler's answers may have changed: it is asked again.
    if (Active() && cursor_ && HasFilterHandler()) cursor_->InvalidateFilterBitmap();
}

void TQUVDataSet::InternalHandleException() {
    const std::exception_ptr failure = std::current_exception();
    if (!failure) return;
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    QUVEngineDialogs().Warn(message);
}
