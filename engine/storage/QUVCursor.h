// The storage engine's view of one open table through one dataset or query:
// record buffers, the definitions as this cursor sees them, the current
// index, range, filters, position and session. The table data objects read
// and write these members directly. The SQL layer's local cursor implements
// the abstract operations; the base implements field access by number,
// record and key buffers, saved positions, projection, range and filter
// settings.
//
// CurrentRecord: the memory record, then the record id (6 bytes) and one
// state byte. A saved position is an 8-byte block of the engine memory
// manager: byte Bof, byte Eof, int32 and int16 of the record id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QUVDefinitions.h"
#include "QUVGuards.h"
#include "QUVLocalBLOBStream.h"
#include "QUVLockWait.h"
#include "QUVMemory.h"
#include "QUVRecordManager.h"
#include "QUVStreams.h"
#include "Variant.h"

class TQUVBaseSession;
class TQUVExpression;
class TQUVIndexPositionCache;
class TQUVKeptScanConditions;
class TQUVOperatorHandle;
class TQUVVariant;
class TQUVCursor;

// What the cursor base asks of its filter bitmap (the table data's record
// bitmap): to be rebuilt before its next use.
class TQUVRecordBitmap;

class TQUVFilterBitmap {
public:
    virtual ~TQUVFilterBitmap() = default;
    virtual void Invalidate() = 0;
    // The table data's own kind of bitmap, none for any other (asked on
    // every filtered step, so no dynamic_cast).
    virtual TQUVRecordBitmap* AsRecordBitmap() { return nullptr; }
};

// The owner's record filter: true when the cursor's current record passes.
using TQUVFilterCallback = std::function<bool(TQUVCursor& cursor)>;

inline constexpr std::int32_t QUVSavedPositionSize = 8;

// The record a step in index order read last, kept with its id (PageNo -1:
// none): the next step goes on from its place in the order (its key, then
// its id) whether that record is still there, gone, or its slot holds a new
// record that another cursor or process inserted since.
struct TQUVPlaceRecord {
    TQUVMemoryHolder Bytes;
    std::int32_t Size = 0;  // of Bytes
    TQUVRecordId RecordId{-1, 0};
};

class TQUVCursor {
public:
    TQUVCursor();
    TQUVCursor(const TQUVCursor&) = delete;
    TQUVCursor& operator=(const TQUVCursor&) = delete;
    virtual ~TQUVCursor();

    // ---- operations of the local cursor -------------------------------------
    // Creates the table; a table of that name that exists is refused, never replaced.
    virtual void CreateTable(const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                             const TQUVConstraintDefs& constraintDefs) = 0;
    virtual void DeleteTable() = 0;
    virtual void EmptyTable() = 0;
    virtual void RenameTable(const std::string& newName) = 0;
    // Copies the table's fields with offsets and sizes, rebuilds the visible
    // fields (unless ProjectionFixed) and the constraints.
    virtual void InitFieldDefs() = 0;
    // Finds the table data (creating a missing in-memory or temporary table
    // from the definitions when CreateIfMissing is set), registers, sets Bof.
    virtual void OpenTable(const TQUVFieldDefs* fieldDefs, const TQUVIndexDefs* indexDefs,
                           const TQUVConstraintDefs* constraintDefs) = 0;
    virtual void CloseTable() = 0;
    virtual void LockTableData() = 0;
    virtual void UnlockTableData() = 0;
    // Table locks of disk tables; always true for the other kinds.
    virtual bool LockTable(std::int32_t lockType, const TQUVLockWait& wait) = 0;
    virtual bool UnlockTable(std::int32_t lockType, bool tolerateMissing) = 0;
    // Renames a field of FieldDefs: 30345 when there is none of the old name,
    // 30346 when the new name exists already or is longer than 255 characters.
    virtual void RenameField(const std::string& oldName, const std::string& newName);
    virtual TQUVIndexDefs& GetIndexDefs() { return IndexDefs; }
    virtual void AddIndex(const TQUVIndexDef& indexDef) = 0;
    virtual void DeleteIndex(const std::string& indexName) = 0;
    virtual void DeleteAllIndexes() = 0;
    // Finds an index that serves the lists or builds a temporary one.
    virtual void GetIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                   const std::vector<std::string>& cases, std::string& indexName, bool& created) = 0;
    virtual bool HasIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                   const std::vector<std::string>& cases) = 0;
    // Field `fieldNo` of the table list (`recordNumbering`) or of the visible
    // list into visible field `targetFieldNo` of the target's CurrentRecord.
    virtual void CopyFieldValue(std::int32_t fieldNo, bool recordNumbering, TQUVCursor& target,
                                std::int32_t targetFieldNo) = 0;
    // Every field Null, the field bytes up to the memory record size 0, and
    // with `applyDefaults` (not on a temporary table) the default values.
    virtual void InitRecord(void* record, bool applyDefaults) = 0;
    // Releases the buffer through the engine memory manager and clears it.
    virtual void FreeRecordBuffer(std::uint8_t*& buffer);
    virtual std::int64_t GetRecordCount() = 0;
    // Reads the current, next or prior record into CurrentRecord; QUVRecordFound,
    // QUVRecordBeforeFirst (prior), QUVRecordAfterLast (next) or QUVRecordMissing.
    // A record found is followed in CurrentRecord by its bookmark: RecordId
    // stored at RecordBufferSize - 7 and a flag byte 0 after it.
    virtual std::uint8_t GetRecord(std::uint8_t mode) = 0;
    virtual void SetRecNo(std::int64_t recNo) = 0;
    virtual std::int64_t GetRecNo() = 0;
    virtual void SetToBegin() = 0;
    virtual void SetToEnd() = 0;
    virtual void BeginInsert() = 0;
    virtual void BeginEdit() = 0;
    virtual void Cancel(bool flag) = 0;
    virtual void PostRecord(bool insert) = 0;
    virtual void DeleteRecord() = 0;
    // Makes the index for the fields current; SortFieldCount := number of names.
    virtual void SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                              const std::vector<std::string>& cases) = 0;
    // Parses FilterExpression; invalidates the filter bitmap.
    virtual void SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare) = 0;
    virtual void ClearFilter() = 0;
    virtual bool Locate(const std::vector<std::string>& fieldNames, const std::vector<rtl::Variant>& values,
                        bool caseInsensitive, bool partialKey) = 0;
    virtual bool FindKeyInTable(std::uint8_t mode) = 0;
    virtual bool LocateByComparison(const std::string& fieldName, std::int32_t comparison,
                                    const TQUVVariant& value) = 0;
    // A stream over BLOB field `fieldNo` (visible list) of the current
    // record in mode QUVBlobOpenWrite, Read or ReadWrite, kept in
    // BlobStreams; none when the record cannot be read.
    virtual TQUVLocalBLOBStream* OpenBlob(bool inserting, bool editing, bool browsing, std::uint8_t mode,
                                          std::int32_t fieldNo) = 0;
    // Hands the field's written streams back to the table data and closes them.
    virtual void CloseBlob(std::int32_t fieldNo) = 0;
    virtual void FreeBlobStreams(bool writingOnly) = 0;
    virtual std::int64_t GetLastAutoinc(std::int32_t fieldNo) = 0;
    virtual void BeginBatch() = 0;
    virtual void CommitBatch() = 0;
    virtual void RollbackBatch() = 0;
    // Checks the current record against the constraints without raising.
    virtual bool CheckConstraints(bool insert) = 0;

    // ---- base operations ----------------------------------------------------
    // IndexId := the ObjectId of the index of that name, or -1.
    void SetIndexName(const std::string& name);
    bool HasActiveIndex() const { return IndexId != -1; }
    bool HasSortFields() const { return SortFieldCount > 0; }
    bool HasFilter() const { return FilterExpression || FilterCallback || BoundFilterExpression; }
    bool HasRange() const { return RangeStartKey || RangeEndKey; }
    bool IsFiltered() const { return HasFilter() || HasRange() || HasSortFields(); }
    // Stores the bounds (the buffers stay the caller's) and invalidates the bitmap.
    void SetRange(const std::uint8_t* startKey, const std::uint8_t* endKey, std::int32_t startKeyFieldCount,
                  std::int32_t endKeyFieldCount, bool startExclusive, bool endExclusive);
    void CancelRange();
    // Stores the expression (not owned) and binds it to this cursor.
    void SetFilterExpression(TQUVExpression* expression, TQUVOperatorHandle* op, TQUVCursor* outerCursor);
    // Also a change of what the cursor's scans are restricted by.
    void InvalidateFilterBitmap();
    // The filters, range or index changed (or the cursor closed): the scan
    // conditions kept from them are out of date.
    void ScanSettingsChanged();

    // Visible field `fieldNo` of `record` through its table field; false when
    // Null. A number outside the visible list raises 10005 (get) / 10006 (set).
    bool GetFieldValue(std::int32_t fieldNo, void* value, const void* record) const;
    void SetFieldValue(std::int32_t fieldNo, const void* value, void* record) const;
    // Field `fieldNo` of CurrentRecord as an owned copy; Null when the field is.
    // Numbers outside the list raise 20191 (table list) / 10317 (visible list).
    void GetFieldAsVariant(TQUVVariant& value, std::int32_t fieldNo, bool tableList) const;
    // Converts the value in place to the field's type and writes it into the
    // record (nil: CurrentRecord); a Null value only sets the null bit.
    // Numbers outside the list raise 20192 (table list) / 20193 (visible list).
    void SetFieldFromVariant(TQUVVariant& value, std::int32_t fieldNo, void* record, bool tableList) const;
    // Zeroes the bytes behind the terminator of every text field and the
    // whole of every Null text field, so equal values give equal bytes.
    void ClearStringTails(void* record) const;
    // A zero-filled block of RecordBufferSize bytes.
    std::uint8_t* AllocRecordBuffer() const;
    // A block of KeyBufferSize bytes, not cleared.
    std::uint8_t* AllocKeyBuffer() const;
    // Zeroes KeyBufferSize bytes, then InitRecord without defaults.
    void InitRecordBuffer(std::uint8_t* buffer);
    void* SavePosition() const;
    // Stores the position again in a block SavePosition gave.
    void SavePositionTo(void* position) const;
    void RestorePosition(const void* position);
    void FreePosition(void*& position) const;
    // Rebuilds VisibleFieldDefs from the named table fields, renamed to their
    // aliases where given.
    void SetProjection(const std::vector<std::string>& names, const std::vector<std::string>& aliases);

    // ---- members ------------------------------------------------------------
    bool ProjectionFixed = false;
    std::string TableName;
    std::string IndexName;
    std::int32_t IndexId = -1;
    bool ReadOnly = false;
    bool Exclusive = false;
    bool InMemory = false;
    bool TemporaryTable = false;  // also suppresses default values in InitRecord
    TQUVBaseSession* Session = nullptr;
    bool TableDataBound = false;
    std::uint8_t* CurrentRecord = nullptr;
    std::uint8_t* PositionKey = nullptr;
    TQUVPlaceRecord PlaceRecord;
    // The cursor moved without reading its record (or read it in physical
    // order): its next step in index order reads the record at RecordId
    // for its place.
    void ForgetPlace() { PlaceRecord.RecordId = {-1, 0}; }
    std::uint8_t* OldRecord = nullptr;
    TQUVConstraintDefs ConstraintDefs;
    TQUVFieldDefs FieldDefs;
    TQUVFieldDefs VisibleFieldDefs;  // FieldNo of each is its table field
    TQUVIndexDefs IndexDefs;
    std::vector<std::unique_ptr<TQUVLocalBLOBStream>> BlobStreams;  // open on the current record
    std::unique_ptr<TQUVFilterBitmap> FilterBitmap;
    std::unique_ptr<TQUVIndexPositionCache> IndexPositionCache;  // last position in the current index
    // Renewed by ScanSettingsChanged; the kept scan conditions carry the
    // stamp they were drawn at.
    std::uint64_t ScanSettingsStamp = QUVNewStamp();
    std::unique_ptr<TQUVKeptScanConditions> KeptScanConditions;
    // Asks an open in multi-user mode for the read lock in place of the open
    // lock (it covers it) when it can be had at once: a statement about to
    // read the table saves a lock and its release. ReadLockRefused tells
    // that the open took the open lock instead.
    bool OpenReadLocked = false;
    bool ReadLockRefused = false;
    bool TableLockHeld = false;
    std::uint8_t TableLockType = 0;  // the lock TableLockHeld names
    bool InBatch = false;
    std::uint8_t TempStorageMode = 0;
    std::uint8_t TableDataFlag = 0;
    std::int32_t LastResult = 0;
    std::string LastError;
    bool CreateIfMissing = false;
    std::int32_t RecordBufferSize = 0;  // memory record size + 7
    std::int32_t CompareSize = 0;
    std::int32_t KeyBufferSize = 0;  // memory record size + 6
    std::int32_t RecordSize = 0;
    std::int32_t* SearchKeyFieldCount = nullptr;
    std::int32_t DataOffset = 0;  // offset of the first field; 0 without fields
    std::int32_t CalcFieldsOffset = 0;
    std::int32_t RecordEnd = 0;
    std::unique_ptr<TQUVExpression> FilterExpression;
    TQUVExpression* BoundFilterExpression = nullptr;
    std::uint8_t* SearchKey = nullptr;
    const std::uint8_t* RangeStartKey = nullptr;
    const std::uint8_t* RangeEndKey = nullptr;
    bool RangeStartExclusive = false;
    bool RangeEndExclusive = false;
    std::int32_t RangeStartKeyFieldCount = 0;
    std::int32_t RangeEndKeyFieldCount = 0;
    std::int32_t SortFieldCount = 0;
    TQUVRecordId RecordId;
    bool Bof = false;
    bool Eof = false;
    TQUVFilterCallback FilterCallback;

private:
    // The field of a list with its null-bit number, or `code` for a bad number.
    const TQUVFieldDef& ListField(std::int32_t fieldNo, bool tableList, std::int32_t tableCode,
                                  std::int32_t visibleCode, std::int32_t& nullBit) const;
};

// What tells a record of the cursor's table from any record that takes its
// slot after it is deleted: the fields of its primary key, else its AUTOINC
// fields, else the fields of its first unique index, else every field. BLOB
// fields never count (a memory record holds handles for them). Written
// behind a bookmark's record id and compared when the bookmark is used, so
// that a bookmark never leads to another record.
//
// Layout: per field, one byte 1 for Null (then the field's bytes zero) or 0,
// then the field's memory bytes, a text field's zero behind its terminator.
class TQUVRecordIdentity {
public:
    TQUVRecordIdentity() = default;
    // Chosen from the cursor's field, index and constraint definitions.
    explicit TQUVRecordIdentity(const TQUVCursor& cursor);

    std::int32_t Size() const { return size_; }
    // The identity of the memory record into Size() bytes.
    void Write(const std::uint8_t* record, std::uint8_t* identity) const;
    // Whether the memory record has this identity.
    bool Matches(const std::uint8_t* record, const std::uint8_t* identity) const;

private:
    struct TPart {
        std::int32_t FieldNo = 0;  // its null bit
        std::int32_t Offset = 0;   // in the memory record
        std::int32_t Size = 0;
        std::int32_t TextUnit = 0;  // bytes per character of a text field; 0 for others
    };
    // Adds the fields of those names; false, nothing added, when one is
    // missing or none may count.
    bool UseFields(const TQUVFieldDefs& fields, const std::vector<std::string>& names);
    void Add(const TQUVFieldDefs& fields, std::int32_t fieldNo);

    std::vector<TPart> parts_;
    std::int32_t size_ = 0;
};

// The cursor's position (Bof, Eof, RecordId) saved for one scope. Restore
// puts it back at any moment; the end of the scope puts it back too, unless
// Keep was called, and frees the saved block.
class TQUVSavedPosition {
public:
    explicit TQUVSavedPosition(TQUVCursor& cursor) : cursor_(cursor) { cursor.SavePositionTo(position_); }
    ~TQUVSavedPosition() {
        if (!kept_) Restore();
    }
    TQUVSavedPosition(const TQUVSavedPosition&) = delete;
    TQUVSavedPosition& operator=(const TQUVSavedPosition&) = delete;

    void Restore() { cursor_.RestorePosition(position_); }
    // The position the cursor has when the scope ends stays.
    void Keep() { kept_ = true; }

private:
    TQUVCursor& cursor_;
    // Held here: a position is saved and dropped at every search.
    alignas(8) std::uint8_t position_[QUVSavedPositionSize] = {};
    bool kept_ = false;
};

// The cursor's record buffer and position set aside for one scope: meanwhile
// CurrentRecord is a zero-filled scratch buffer of the cursor that reads may
// fill; at the end the position and the cursor's own buffer come back and the
// scratch buffer goes through FreeRecordBuffer (a failure of which passes on
// only when the scope ends normally).
class TQUVSetAsideRecord {
public:
    explicit TQUVSetAsideRecord(TQUVCursor& cursor);
    ~TQUVSetAsideRecord() noexcept(false);
    TQUVSetAsideRecord(const TQUVSetAsideRecord&) = delete;
    TQUVSetAsideRecord& operator=(const TQUVSetAsideRecord&) = delete;

    // Puts the saved position back now.
    void RestorePosition() { position_.Restore(); }

private:
    TQUVCursor& cursor_;
    TQUVUnwindCheck unwind_;
    TQUVSavedPosition position_;
    std::uint8_t* scratch_;
    std::uint8_t* own_;
};
