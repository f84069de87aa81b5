// The engine's dataset: the dataset framework's record-buffer protocol over
// one engine cursor. The table and query components derive from it and only
// supply the cursor (CreateCursor); everything the program does with a
// dataset (opening, navigation, bookmarks, filters, searching, editing,
// field values, BLOB streams) lands here.
//
// Record buffer, as every buffer handed to the framework is laid out:
//   record data   GetRecordSize() bytes: the record in the storage engine's
//                 memory layout (null bitmap, then the fields)
//   bookmark      6 bytes: the record reference (int32, int16); -1 and -1
//                 for a new record
//   flag          1 byte: 0 current, 1 before first, 2 after last, 3 inserted
//   calculated    CalcFieldsSize() bytes: one slot per calculated or lookup
//                 field, a byte that is 0 for Null and the value's native
//                 form behind it (wide text lives in the slot itself)
// A bookmark is those 7 bytes (the 7th unused) followed by the identity of
// the record (QUVCursor.h: TQUVRecordIdentity; its key's bytes): a bookmark
// whose slot holds no record, or another record, leads nowhere.
//
// The dataset holds its database while any usage flag is set (flag 0: the
// cursor is open); it acquires it through its session by DatabaseName and
// lets go through the session, which closes or frees a database nobody
// needs. A database that closes disconnects its datasets first.
//
// Cursor result codes of edits, posts, cancels and deletes become
// EQUVEngineError.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DBError.h"
#include "DataSet.h"
#include "QUVAdvancedDefs.h"
#include "QUVBLOBStream.h"
#include "QUVDefinitions.h"
#include "QUVMain.h"

class TQUVAO;
class TQUVCursor;
class TQUVDatabase;
class TQUVRecordIdentity;
class TQUVExpression;
class TQUVVariant;

// How a field takes a value of the SQL layer straight into the record (see
// TQUVDataSet::WriteStraight): an INTEGER, FLOAT or STRING value into a
// field of the matching column type; None: only through the field.
enum class TQUVStraightWrite : std::uint8_t { None, Integer, Float, Text };

// ---- dataset errors ---------------------------------------------------------------

// The database error of a cursor result code: "Quvarion Engine Error # ",
// the code, one blank and the code's text. Code -8 takes the caller's text
// (the message of the check that failed); every other code its fixed text,
// an unknown code none.
class EQUVEngineError : public db::EDatabaseError {
public:
    EQUVEngineError(std::int32_t errorCode, const std::string& errorText);

    std::int32_t ErrorCode;
    std::string ErrorText;
};

// The fixed text of a result code ("Record is locked" for -12); `text` for -8.
std::string QUVEngineErrorText(std::int32_t code, const std::string& text);
[[noreturn]] void QUVRaiseEngineError(std::int32_t code, const std::string& text);
// Raises EQUVEngineError when the code is not 0.
void QUVCheckEngineResult(std::int32_t code, const std::string& text);

// The dataset error of a bookmark whose record is gone, deleted or replaced
// in its slot by another record.
inline constexpr const char* SQUVRecordDeletedByOther = "The record was deleted by another user.";

// Progress of a row copy; clearing `goOn` stops it.
using TQUVProgressEvent = std::function<void(db::TComponent& sender, std::int32_t percentDone, bool& goOn)>;

// The reasons a dataset holds its database (UsageFlags).
inline constexpr int QUVUsageCursorOpen = 0;
inline constexpr int QUVUsagePrepared = 1;
inline constexpr int QUVUsageExecSQL = 2;
inline constexpr int QUVUsageProvider = 10;
// Held while a projection reopens the dataset on its own cursor.
inline constexpr int QUVUsageProjection = 12;

// The six key buffers of the table component, in this order.
enum TQUVKeyIndex : int {
    kiLookup,
    kiRangeStart,
    kiRangeEnd,
    kiCurRangeStart,
    kiCurRangeEnd,
    kiSave,
};
inline constexpr int QUVKeyBufferCount = 6;

class TQUVDataSet : public db::TDataSet, public TQUVSessionDataSet, public TQUVBlobStreamDataSet {
public:
    // The session name comes from a session on the owner that names itself.
    explicit TQUVDataSet(db::TComponent* owner = nullptr);
    // Closes, lets go of the database, frees the definition lists.
    ~TQUVDataSet() override;

    // ---- properties -------------------------------------------------------------
    // Always "5.13 ".
    static std::string CurrentVersion();
    const std::string& DatabaseName() const { return databaseName_; }
    // Only while closed and holding no database ("Cannot perform this
    // operation on an open database"); "MEMORY" (any case) sets InMemory.
    void SetDatabaseName(const std::string& value);
    bool InMemory() const { return inMemory_; }
    // Only while closed; true also sets DatabaseName to "MEMORY".
    void SetInMemory(bool value);
    // Refuses every change.
    bool ReadOnly = false;
    // The table component writes its FieldDefs with its form only when set.
    bool StoreDefs = false;

    // ---- sessions and databases ---------------------------------------------
    const std::string& GetSessionName() const override { return sessionName_; }
    // Only while closed.
    void SetSessionName(const std::string& name) override;
    void AssignSessionName(const std::string& name) override { sessionName_ = name; }
    bool IsQuery() const override { return false; }
    // Closes the dataset and lets go of its database.
    void Disconnect() override;
    // Only while closed: a statement's table reaches its database through
    // the statement's session and own database component (see
    // QUVOpenStatementDatabase), not by session name. Both must outlive
    // the dataset's use of them (a statement's run, or a kept target the
    // database releases when it closes).
    void SetStatementContext(TQUVSession* session, TQUVDatabase* own);
    // The database while any usage flag is set.
    TQUVDatabase* Database() const { return database_; }
    std::uint16_t UsageFlags() const { return usageFlags_; }
    bool HasUsageFlag(int flag) const { return flag >= 0 && flag < 16 && (usageFlags_ >> flag & 1) != 0; }
    // The first flag set acquires the database, the last one cleared lets
    // it go. Flags outside 0..15 are ignored.
    virtual void SetUsageFlag(int flag, bool on);

    // ---- the cursor -------------------------------------------------------------
    TQUVCursor* Cursor() const { return cursor_; }
    // The record buffer every field access reads and writes now (none when
    // the state has none, or the dataset is empty while browsing).
    db::TRecordBuffer CurrentStateBuffer() const;

    // ---- definitions ----------------------------------------------------------
    db::TIndexDefs& IndexDefs() { return indexDefs_; }
    // The visible fields as the cursor reports them.
    TQUVFieldDefs& EngineFieldDefs() { return engineFieldDefs_; }
    TQUVIndexDefs& EngineIndexDefs() { return engineIndexDefs_; }
    TQUVConstraintDefs& ConstraintDefs() { return constraintDefs_; }
    // Rebuilt at every open, cleared at close.
    TQUVAdvFieldDefs& AdvFieldDefs() { return advFieldDefs_; }
    TQUVAdvIndexDefs& AdvIndexDefs() { return advIndexDefs_; }
    // Copies of the advanced lists that survive a close: the table
    // component's restructure edits them.
    TQUVAdvFieldDefs& RestructureFieldDefs() { return restructureFieldDefs_; }
    TQUVAdvIndexDefs& RestructureIndexDefs() { return restructureIndexDefs_; }

    // ---- operations of the SQL layer ---------------------------------------------
    // Hands a built expression to the cursor as its filter, bound to the cursor.
    void SetFilterExpression(TQUVExpression* expression, TQUVAO* op = nullptr, TQUVCursor* outerCursor = nullptr);
    // Whether the cursor scans by the leading columns of a sort index.
    bool HasScanConditions() const;
    // The current range goes, the cursor's position is forgotten, the index
    // (empty: natural order) becomes current and the index field map follows.
    void ChangeCurrentIndex(const std::string& indexName);
    // Field `index` (of the record's fields with recordNumbering, else of the
    // visible ones) of the current state's buffer. A BLOB value is read whole
    // through its stream; an empty one is Null.
    void GetFieldValueAsVariant(TQUVVariant& value, std::int32_t index, bool recordNumbering);
    // Writes the value into the field; a BLOB value through a writing stream.
    void SetFieldValueFromVariant(TQUVVariant& value, std::int32_t index, bool recordNumbering);
    // How the field (of this open dataset) takes a value straight: settled
    // by the field's class and type and its column's type, which stay while
    // the dataset is open.
    TQUVStraightWrite StraightWriteFor(const db::TField& field) const;
    // Writes a value of the type `kind` stands for into the field as the
    // field's own setters would store it (a text up to its first zero and the
    // field's size, an empty one as Null), with the field-change event as
    // they give it. False, nothing written, for a value the field's own way
    // must take: Null or of another type, a read-only field, one with
    // OnValidate or a range of its own, a state other than insert or edit.
    bool WriteStraight(db::TField& field, TQUVStraightWrite kind, const TQUVVariant& value);
    // Copies a field of this dataset's current state buffer into field
    // `targetIndex` of the target's, through the two cursors.
    void CopyFieldValue(std::int32_t sourceIndex, bool recordNumbering, TQUVDataSet* target, std::int32_t targetIndex);
    // The table component names its table here (row copy messages and
    // matching fields by id); other datasets have no table name.
    virtual bool GetTableName(std::string& name) const {
        (void)name;
        return false;
    }

    // ---- the framework's public slots -----------------------------------------
    // Closing in edit or insert state cancels the edit first (its locks go).
    void SetActive(bool value) override;
    void SetRecNo(std::int32_t value) override;
    // By record number under the current order; a bookmark whose record is
    // gone (or replaced in its slot) counts as before every record. Either
    // may be none.
    std::int32_t CompareBookmarks(const std::uint8_t* bookmark1, const std::uint8_t* bookmark2) override;
    // False for a record gone or replaced in its slot by another record.
    bool BookmarkValid(const std::uint8_t* bookmark) override;
    bool Locate(std::string_view keyFields, const rtl::Variant& keyValues, db::TLocateOptions options) override;
    // The current record stays; no scroll events.
    rtl::Variant Lookup(std::string_view keyFields, const rtl::Variant& keyValues,
                        std::string_view resultFields) override;
    void SetFiltered(bool value) override;
    void SetFilterText(const std::string& value) override;
    void SetFilterOptions(db::TFilterOptions value) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;
    bool GetFieldData(db::TField* field, void* buffer) override;
    void SetFieldData(db::TField* field, const void* buffer) override;
    // Time stamps: the stored pair of day and milliseconds as the native
    // form, the time stamp record as the value form. The rest as the framework.
    void DataConvert(db::TField* field, const void* source, void* target, bool toNative) override;
    std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) override;
    void CloseBlob(db::TField* field) override;
    bool GetIsIndexField(const db::TField* field) const override;
    bool GetCurrentRecord(db::TRecordBuffer buffer) override;

    // ---- what the dataset BLOB stream asks --------------------------------------
    bool BlobsReadOnly() const override { return ReadOnly; }
    TQUVLocalBLOBStream* OpenFieldBlob(db::TField& field, db::TBlobStreamMode mode) override;
    void CloseFieldBlob(db::TField& field) override;
    void BlobFieldChanged(db::TField& field) override;
    void HandleBlobException() override { InternalHandleException(); }

    // ---- the filter -------------------------------------------------------------
    // The record callback of the cursor while an OnFilterRecord handler is
    // hooked: the handler judges the record in state dsFilter; an error it
    // raises is reported and the record judged as the handler left Accept.
    bool AcceptFilterRecord(db::TRecordBuffer buffer);

protected:
    friend void QUVDataSetSetProjection(TQUVDataSet& dataSet, const std::vector<std::string>& fieldNames,
                                        const std::vector<std::string>& aliases);

    // ---- what descendants supply ---------------------------------------------
    // The cursor to open, bound to its table; none here.
    virtual std::unique_ptr<TQUVCursor> CreateCursor();
    // Frees the cursor unless it is borrowed; forgets it either way.
    virtual void DestroyCursor();
    // After the cursor is open and the buffers made (the table applies its
    // master range here).
    virtual void AfterOpenCursor() {}
    // FieldDefs, the engine field definitions and both advanced field lists
    // from the definitions `cursor` builds (the table component reads them
    // through a cursor of its own while closed).
    void InitFieldDefsFrom(TQUVCursor& cursor);
    // A cursor that belongs to someone else: the dataset opens on it and
    // never frees it.
    TQUVCursor* borrowedCursor_ = nullptr;

    // ---- key buffers (the table component's) ------------------------------------
    // Whether an open makes the key buffers (only the table component reads
    // or writes them; elsewhere they stay null).
    virtual bool HasKeyBuffers() const { return false; }
    db::TRecordBuffer KeyBuffer(TQUVKeyIndex index) const { return keyBuffers_[static_cast<std::size_t>(index)]; }
    // The key buffer being edited in state dsSetKey.
    db::TRecordBuffer setKeyBuffer_ = nullptr;
    // Zero-filled, then every field Null.
    void ResetKeyBuffer(db::TRecordBuffer buffer);
    // Cancels the cursor's range and resets the current range keys; whether
    // a range was in force.
    bool ClearCurrentRange();
    // The 1-based record field numbers of the current index's columns.
    const std::vector<std::uint16_t>& IndexFieldMap() const { return indexFieldMap_; }
    std::int32_t KeySize() const { return keySize_; }
    void BuildIndexFieldMap();

    // ---- the framework's protected slots ----------------------------------------
    db::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(db::TRecordBuffer& buffer) override;
    db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) override;
    std::int32_t GetRecordSize() override;
    void InitRecord(db::TRecordBuffer buffer) override;
    void InternalInitRecord(db::TRecordBuffer buffer) override;
    void InternalFirst() override;
    void InternalLast() override;
    // The next read of the current record (the framework's Resync) checks
    // that it is the bookmark's record, else raises SQUVRecordDeletedByOther.
    void InternalGotoBookmark(const std::uint8_t* bookmark) override;
    void InternalSetToRecord(db::TRecordBuffer buffer) override;
    void GetBookmarkData(db::TRecordBuffer buffer, std::uint8_t* data) override;
    void SetBookmarkData(db::TRecordBuffer buffer, const std::uint8_t* data) override;
    db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
    void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag value) override;
    // "DatabaseName property is blank" without a name; then the database and
    // the cursor (20001 when none comes).
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    // Shows the message of the exception being handled through the engine's dialogs.
    void InternalHandleException() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalCancel() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalAddRecord(db::TRecordBuffer buffer, bool append) override;
    void InternalRefresh() override;
    bool GetCanModify() const override { return db::TDataSet::GetCanModify() && !ReadOnly; }
    std::int32_t GetRecordCount() const override;
    std::int32_t GetRecNo() const override;
    bool FindRecord(bool restart, bool goForward) override;
    void ClearCalcFields(db::TRecordBuffer buffer) override;

    // ---- filters ---------------------------------------------------------------
    // The Filter text (foCaseInsensitive, partial compare unless
    // foNoPartialCompare) and the OnFilterRecord handler become the cursor's.
    void ApplyCursorFilter();
    // The cursor shows every record again.
    void RemoveCursorFilter();
    bool HasFilterHandler() const { return static_cast<bool>(OnFilterRecord()); }
    // Searches the cursor in state dsFilter on the temporary buffer.
    bool LocateInCursor(std::string_view keyFields, const rtl::Variant& keyValues, db::TLocateOptions options);

private:
    void AcquireDatabase();
    void ReleaseDatabase();
    void PrepareSessionDatabase();
    void CreateKeyBuffers();
    void FreeKeyBuffers();
    void FreeOldRecordBuffer();
    // The cursor; the error `code` (a "Nil pointer occured") without one.
    TQUVCursor& CheckedCursor(std::int32_t code) const;
    // Offset of the calculated-field area in a record buffer.
    std::int32_t CalcFieldsOffset() const;
    void ChangeFilter(const std::string& text, db::TFilterOptions options);
    // Reads the record of `bookmark` into a scratch buffer, the cursor's
    // position and buffer restored afterwards; its record number, or -1
    // when it cannot be read or is not the bookmark's record.
    std::int64_t BookmarkPosition(const std::uint8_t* bookmark);
    // The dataset field showing record field (or visible field) `index`.
    db::TField* FieldOfIndex(std::int32_t index, bool recordNumbering) const;

    TQUVCursor* cursor_ = nullptr;
    std::unique_ptr<TQUVCursor> ownCursor_;
    // Of the cursor's table, settled at open; written behind the record id
    // of every bookmark.
    std::unique_ptr<TQUVRecordIdentity> identity_;
    // The identity the read after InternalGotoBookmark must find; set for
    // that one read.
    std::vector<std::uint8_t> gotoIdentity_;
    bool checkGoto_ = false;
    std::string sessionName_;
    std::string databaseName_;
    bool inMemory_ = false;
    std::uint16_t usageFlags_ = 0;
    TQUVDatabase* database_ = nullptr;
    TQUVSession* statementSession_ = nullptr;
    TQUVDatabase* statementDatabase_ = nullptr;
    // Set while the database disconnects the dataset: it closes itself, so
    // the dataset only leaves it.
    bool disconnecting_ = false;
    db::TRecordBuffer filterBuffer_ = nullptr;
    db::TRecordBuffer oldRecordBuffer_ = nullptr;
    std::vector<std::uint16_t> indexFieldMap_;
    std::int32_t keySize_ = 0;
    std::array<db::TRecordBuffer, QUVKeyBufferCount> keyBuffers_{};
    bool refreshing_ = false;
    db::TIndexDefs indexDefs_;
    TQUVFieldDefs engineFieldDefs_;
    TQUVIndexDefs engineIndexDefs_;
    TQUVConstraintDefs constraintDefs_;
    TQUVAdvFieldDefs advFieldDefs_;
    TQUVAdvIndexDefs advIndexDefs_;
    TQUVAdvFieldDefs restructureFieldDefs_;
    TQUVAdvIndexDefs restructureIndexDefs_;
};

// Restricts the dataset's cursor to the listed fields under the aliases and
// reopens the dataset on that same cursor (used by the relational
// operators). When reopening fails the dataset is opened again on a new
// cursor before the error passes on.
void QUVDataSetSetProjection(TQUVDataSet& dataSet, const std::vector<std::string>& fieldNames,
                             const std::vector<std::string>& aliases);

// Copies every row of `source` into `target` (import, copy and restructure
// of tables): fields by name, or with matchByFieldId between two tables by
// the source's restructure list. Failures are written to `log`; without
// ignoreErrors the first one ends the copy, with it the copy goes on and
// the result is false. The progress event runs between progressStart and
// progressEnd and may stop the copy ("Terminated by User."). The source
// returns to its record. An engine target is written a batch of rows at a
// time, outside a transaction too; the rows posted before an error that
// ends the copy are written all the same.
bool QUVCopyDataSetRows(db::TDataSet* nameSource, db::TDataSet& source, db::TDataSet& target, std::string& log,
                        bool& goOn, bool ignoreErrors, bool matchByFieldId, const TQUVProgressEvent& onProgress,
                        std::int32_t progressStart, std::int32_t progressEnd);
