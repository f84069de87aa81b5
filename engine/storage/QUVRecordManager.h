// Records as every storage kind keeps them, and the managers a table data
// owns for them: the abstract record manager, the field manager (record
// layouts, comparison, AUTOINC counters, defaults, session sequence values)
// and the free routines that read and write values in a record buffer.
//
// Memory record: a null bitmap of (n + 7) div 8 bytes (bit i of the record
// set = field i is Null), then each field at its MemoryOffset with
// MemoryDataSize bytes, no padding. Stored record: the same bitmap, then each
// field at its DiskOffset with DiskDataSize bytes; the two differ only for
// BLOB fields (10 bytes in memory: the 6-byte stored reference and a 32-bit
// handle; 6 stored).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "LittleEndian.h"
#include "QUVDefinitions.h"

class TQUVBaseSession;
class TQUVTableData;

// Names a record: int32 then 16-bit, 6 bytes in stored forms. Its meaning
// belongs to the record manager that issued it (disk: page and slot).
struct TQUVRecordId {
    std::int32_t PageNo = 0;
    std::uint16_t SlotNo = 0;

    static constexpr std::int32_t StoredSize = 6;
    // Inline: every record a cursor reads stores its id as the bookmark.
    static TQUVRecordId Load(const void* buffer) { return {rtl::LoadI32(buffer, 0), rtl::LoadU16(buffer, 4)}; }
    void Store(void* buffer) const {
        rtl::StoreI32(buffer, 0, PageNo);
        rtl::StoreU16(buffer, 4, SlotNo);
    }
    bool operator==(const TQUVRecordId&) const = default;
};

inline constexpr std::uint8_t QUVNavigateCurrent = 0;
inline constexpr std::uint8_t QUVNavigateNext = 1;
inline constexpr std::uint8_t QUVNavigatePrior = 2;

inline constexpr std::uint8_t QUVRecordFound = 0;
inline constexpr std::uint8_t QUVRecordBeforeFirst = 1;
inline constexpr std::uint8_t QUVRecordAfterLast = 2;  // also for an empty table
inline constexpr std::uint8_t QUVRecordMissing = 3;

// A read request exchanged between cursor, table data, record managers and indexes.
struct TQUVNavigationRequest {
    std::uint8_t Mode = QUVNavigateCurrent;
    std::int32_t IndexId = -1;  // -1: physical order; record managers ignore it
    TQUVRecordId RecordId;      // in: the reference record; out: the record found
    void* Buffer = nullptr;     // memory record to fill; nil to position only
    // The reference record's fields as the cursor read it: a step in index
    // order goes on from its place (key, then record reference) whether the
    // record is still there, gone, or its slot holds another record now.
    // Nil: the record at RecordId is read for its place (Buffer holds its
    // fields when it is gone).
    const void* Place = nullptr;
    bool GoFirst = false;       // the reference position is before the first record
    bool GoLast = false;        // the reference position is after the last record
    std::uint8_t Result = QUVRecordFound;
};

class TQUVBaseRecordManager {
public:
    TQUVBaseRecordManager() = default;
    TQUVBaseRecordManager(const TQUVBaseRecordManager&) = delete;
    TQUVBaseRecordManager& operator=(const TQUVBaseRecordManager&) = delete;
    virtual ~TQUVBaseRecordManager() = default;

    // Removes every record; RecordCount and ChangeCounter become 0.
    virtual void EmptyRecords(std::int32_t sessionId) = 0;
    // Stores a new record; storage failures give false.
    virtual bool InsertRecord(std::int32_t sessionId, const void* record, TQUVRecordId& recordId) = 0;
    // False when the record does not exist.
    virtual bool UpdateRecord(std::int32_t sessionId, const void* record, const TQUVRecordId& recordId) = 0;
    virtual bool DeleteRecord(std::int32_t sessionId, const TQUVRecordId& recordId) = 0;
    virtual void GetRecord(std::int32_t sessionId, TQUVNavigationRequest& request) = 0;
    // A hint that GetRecord will soon read the record: a storage kind may
    // start fetching what that read touches into the processor's cache. It
    // changes nothing and reads nothing from the store; kinds without a use
    // for it ignore it.
    virtual void PrefetchRecord(std::int32_t, const TQUVRecordId&) const {}
    // -1, 0 or 1.
    virtual std::int32_t CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) = 0;
    // An estimate of the record's position in physical order, for costs only.
    virtual std::int64_t GetApproximateRecordNo(std::int32_t sessionId, const TQUVRecordId& recordId) = 0;

    std::int64_t RecordCount = 0;
    std::int32_t ChangeCounter = 0;  // +1 per insert, update and delete; 0 after emptying
    // Stands beside the change counter and moves on, never to a value any
    // record manager had, whenever the counter may have come back to a value
    // it had with other records behind it: the table emptied, or a counter
    // loaded that this process's own changes did not make (another process's
    // commit, a change rolled back). What is kept at one counter value
    // (temporary indexes, filter bitmaps) is current only at the same stamp.
    std::int64_t CounterStamp = NewCounterStamp();
    void RenewCounterStamp() { CounterStamp = NewCounterStamp(); }
    std::int32_t RecordBufferSize = 0;

private:
    static std::int64_t NewCounterStamp();
};

class TQUVBaseFieldManager {
public:
    explicit TQUVBaseFieldManager(TQUVTableData* tableData) : TableData(tableData) {}
    TQUVBaseFieldManager(const TQUVBaseFieldManager&) = delete;
    TQUVBaseFieldManager& operator=(const TQUVBaseFieldManager&) = delete;
    virtual ~TQUVBaseFieldManager() = default;

    // Reads the field definitions, lays them out and resets the counters.
    void LoadMetadata(rtl::TStream& stream);
    void SaveMetadata(rtl::TStream& stream) const;
    void CalculateOffsets() { FieldDefs.CalculateFieldOffsets(); }
    // One counter per field: AutoincInitialValue for AUTOINC fields, else 0.
    void InitAutoincCounters();
    // Stored counters at `offset` of a block of `size` bytes: int32 N, then N
    // int64 counters; the offset advances past them. A block that cannot hold
    // what it announces raises 30417 and changes nothing.
    void LoadAutoincValues(const void* buffer, std::int64_t size, std::int32_t& offset);
    // Writes the counters in that form; the buffer must hold AutoincValuesSize() bytes from `offset`.
    void SaveAutoincValues(void* buffer, std::int32_t& offset) const;
    // Whether the block at `offset` is what SaveAutoincValues would write
    // (it holds AutoincValuesSize() bytes from there); the offset advances past it.
    // Asked before every multi-user record read: inline.
    bool SameAutoincValues(const void* buffer, std::int32_t& offset) const {
        const auto at = static_cast<std::size_t>(offset);
        offset += AutoincValuesSize();
        if (rtl::LoadI32(buffer, at) != static_cast<std::int32_t>(autoincCounters_.size())) return false;
        // Mostly one or two counters: compared in place, without a library call.
        const auto* values = static_cast<const std::uint8_t*>(buffer) + at + 4;
        for (std::size_t i = 0; i < autoincCounters_.size(); ++i)
            if (rtl::LoadI64(values, 8 * i) != autoincCounters_[i]) return false;
        return true;
    }
    std::int32_t AutoincValuesSize() const { return 4 + 8 * static_cast<std::int32_t>(autoincCounters_.size()); }
    // One counter per field (see InitAutoincCounters).
    const std::vector<std::int64_t>& AutoincCounters() const { return autoincCounters_; }
    // The counters, to be changed at once: the version moves on first.
    std::vector<std::int64_t>& ChangeAutoincCounters() {
        autoincVersion_ = QUVNewStamp();
        return autoincCounters_;
    }
    // Moves on, never to a value any field manager had, at every change of
    // the counters: counters compared at one version are the same while it stays.
    std::uint64_t AutoincVersion() const { return autoincVersion_; }

    // Layout conversions between a stored and a memory record.
    void DiskToMemoryRecord(const void* stored, void* memory) const;
    void MemoryToDiskRecord(const void* memory, void* stored) const;
    // Equal null bitmaps and, field by field, equal DiskDataSize bytes at MemoryOffset.
    bool CompareRecordBuffers(const void* a, const void* b) const;
    // True at the first BLOB field; 10421 when that field's block size is 0.
    // Asked before every record read: a table without BLOB fields answers inline.
    bool HasBlobFields() const {
        if (kinds_.Stamp == FieldDefs.Stamp() && kinds_.FirstBlob < 0) return false;
        return CheckFirstBlobField();
    }
    // The first BLOB field's number, -1 for none.
    std::int32_t FirstBlobField() const { return Kinds().FirstBlob; }
    bool HasAutoincFields() const { return !(kinds_.Stamp == FieldDefs.Stamp() ? kinds_ : Kinds()).Autoinc.empty(); }
    // Moves the counter up to `value` (never down); the session remembers it.
    void RaiseAutoincCounter(TQUVBaseSession* session, std::int32_t fieldNo, std::int64_t value);
    // The field's counter goes on from `value`, the counter of the table
    // this one is rebuilt from: a cycling field's becomes it (the cycle goes
    // on where it stood), any other's only moves up to it. Nothing for a
    // field that is not AUTOINC.
    void ContinueAutoincCounter(std::int32_t fieldNo, std::int64_t value);

    // Advances and returns the field's counter. The counter stops at the
    // field's maximum: the smaller of AutoincMaxValue (0: none) and the
    // largest value of the field's type. Past it a cycling field restarts at
    // AutoincMinValue and any other raises 20160.
    virtual std::int64_t GetNextAutoincValue(std::int32_t fieldNo);
    // Writes every field's default (its expression evaluated now, or its
    // value) into a fresh record: converted to the field's type, cut to the
    // field. A default that comes out Null leaves the field Null; BLOB
    // fields take no default.
    virtual void ApplyDefaultValues(void* record);
    // Null AUTOINC fields get their next values; given values move the counters.
    virtual void AssignAutoincValues(TQUVBaseSession* session, void* record);
    virtual std::int64_t NextAutoincForSession(TQUVBaseSession* session, std::int32_t fieldNo);
    // The session's last value of the field; without one 30012 in multi-user
    // mode, else the counter of an AUTOINC field and 0 for any other field.
    virtual std::int64_t GetSequenceLastValue(TQUVBaseSession* session, std::int32_t fieldNo);

    TQUVFieldDefs FieldDefs;
    TQUVTableData* TableData;

private:
    std::vector<std::int64_t> autoincCounters_;
    std::uint64_t autoincVersion_ = QUVNewStamp();
    // Which fields the per-record loops have work for (the first BLOB field
    // or -1, the AUTOINC fields in order), settled at a FieldDefs stamp.
    struct TFieldKinds {
        std::uint64_t Stamp = 0;
        std::int32_t FirstBlob = -1;
        std::vector<std::int32_t> Autoinc;
    };
    const TFieldKinds& Kinds() const;
    bool CheckFirstBlobField() const;

    mutable TFieldKinds kinds_;
    TQUVFieldDef& CheckedField(std::int32_t fieldNo) const;
    std::int64_t& CheckedCounter(std::int32_t fieldNo);
    void RememberSequenceValue(TQUVBaseSession* session, std::int32_t fieldNo, std::int64_t value);
};

// The largest value AUTOINC field `f` hands out: the smaller of its
// AutoincMaxValue (0: none) and the largest value its type holds.
std::int64_t QUVAutoincMaximum(const TQUVFieldDef& f);
// Whether AUTOINC field `f` can go on from counter `counter`: its type holds
// the counter and the counter is not above the field's maximum, nor, unless
// the field cycles, so near it that the next value would pass it (every
// insert would then raise 20160).
bool QUVAutoincCanGoOnFrom(const TQUVFieldDef& f, std::int64_t counter);

// Copies field `fieldNo` of a memory record into `value` (nothing with a nil
// value or for a BLOB field) in the form the dataset layer expects:
// SHORTINT as a 16-bit integer, CARDINAL as an int64, SINGLE and EXTENDED as
// a double, every other type as its MemoryDataSize bytes. False when the
// field is Null. Raises 10000 for a field number outside the list and 10003
// for a nil record.
bool QUVRecordGetFieldValue(std::int32_t fieldNo, const TQUVFieldDefs& fieldDefs, void* value, const void* record);
// Writes a value in the same forms (other types: MemoryDataSize bytes), or
// Null for a nil value and for an empty text. Raises 10004 for a field number
// outside the list.
void QUVRecordSetFieldValue(std::int32_t fieldNo, const TQUVFieldDefs& fieldDefs, const void* value, void* record);
// True when the first `count` bytes are equal; 10122 / 10123 for a nil buffer.
bool QUVCompareMemory(const void* a, const void* b, std::int32_t count);
