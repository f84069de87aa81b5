/*
 * Converts records between their stored and in-memory layouts, reads and writes single fields in a
 * record buffer, and runs the autoincrement counters that number new records. The field
 * definitions drive all of it: they give each field's offsets, sizes and types, so a record buffer
 * means something only together with the definitions it was laid out by. A counter holds the last
 * value given out. Filling a record either takes the next value or raises the counter to a value
 * the record brings along, and the value is noted in the session so that it can be asked for
 * later. Metadata is loaded before counter values, because loading metadata resets the counters.
 */
#include "QUVRecordManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "Extended.h"
#include "LittleEndian.h"
#include "QUVExcept.h"
#include "QUVEngineServices.h"
#include "QUVSession.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"
#include "QUVStorageErrors.h"

namespace {

constexpr const char* kInvalidFieldNumber = "Invalid field number - FieldNo = %d, FieldCount = %d";

std::uint8_t* At(void* buffer, std::int32_t offset) { return static_cast<std::uint8_t*>(buffer) + offset; }
const std::uint8_t* At(const void* buffer, std::int32_t offset) {
    return static_cast<const std::uint8_t*>(buffer) + offset;
}

// Rounds to single precision; beyond its range the value becomes an infinity.
float ToSingle(double v) {
    // A finite double beyond the float range has no defined conversion in C++, so it is turned
    // into an infinity by hand: 1e39 gives plus infinity, -1e39 minus infinity. NaN and infinities
    // fail this test and go through the plain cast.
    if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Largest value the base type of an AUTOINC field can hold.
std::int64_t TypeMaximum(QUVBaseDataType type) {
    switch (type) {
    case bdtShortInt: return INT8_MAX;
    case bdtSmallInt: return INT16_MAX;
    case bdtInteger: return INT32_MAX;
    case bdtByte: return UINT8_MAX;
    case bdtWord: return UINT16_MAX;
    case bdtCardinal: return UINT32_MAX;
    // Types not listed, the 64-bit integer among them, get the full 64-bit range.
    default: return INT64_MAX;
    }
}

// Smallest value the base type of an AUTOINC field can hold.
std::int64_t TypeMinimum(QUVBaseDataType type) {
    switch (type) {
    case bdtShortInt: return INT8_MIN;
    case bdtSmallInt: return INT16_MIN;
    case bdtInteger: return INT32_MIN;
    case bdtByte:
    case bdtWord:
    case bdtCardinal: return 0;
    default: return INT64_MIN;
    }
}

// An increment of 0 counts as 1, since a counter that stood still would give out the same value
// again and again. Negative increments pass through and count down.
std::int64_t AutoincStep(const TQUVFieldDef& f) { return f.AutoincIncrement == 0 ? 1 : f.AutoincIncrement; }

// A field's integer value, sign-extended for the signed types.
std::int64_t ReadInteger(const std::uint8_t* bytes, const TQUVFieldDef& f) {
    switch (f.BaseType) {
    case bdtShortInt: return rtl::Load<std::int8_t>(bytes);
    case bdtSmallInt: return rtl::LoadI16(bytes);
    case bdtInteger: return rtl::LoadI32(bytes);
    case bdtLargeInt: return rtl::LoadI64(bytes);
    // The remaining types are zero-extended: a one-byte field holding 0xFF gives 255 here, where
    // bdtShortInt gives -1. The bytes land in the low end of a zeroed 64-bit value, which relies
    // on a little-endian machine, and the clamp keeps a field wider than 8 bytes from writing past
    // it.
    default: {
        std::uint64_t v = 0;
        std::memcpy(&v, bytes, static_cast<std::size_t>(std::clamp(f.MemoryDataSize, 0, 8)));
        return static_cast<std::int64_t>(v);
    }
    }
}

// Copies a value into a field of a record: the field's bytes are cleared
// first, a longer value is cut to the field and a cut text keeps its
// terminator.
void CopyIntoField(const TQUVVariant& value, const TQUVFieldDef& f, void* record) {
    std::uint8_t* field = At(record, f.MemoryOffset);
    std::memset(field, 0, static_cast<std::size_t>(f.MemoryDataSize));
    // The value may be shorter or longer than the field. A shorter one leaves the rest of the
    // field at the zeros just written, so no bytes of an earlier value remain behind it.
    const std::int32_t n = std::min(value.DataSize(), f.MemoryDataSize);
    if (n > 0) std::memcpy(field, value.Data(), static_cast<std::size_t>(n));
    if (value.DataSize() > f.MemoryDataSize && QUVIsStringType(f.BaseType)) {
        // A wide text needs a two-byte terminator. A text of 12 bytes cut to a 10-byte wide field
        // keeps bytes 0 to 7 and gets zeros in bytes 8 and 9.
        const std::int32_t unit = QUVIsWideStringType(f.BaseType) ? 2 : 1;
        std::memset(field + f.MemoryDataSize - unit, 0, static_cast<std::size_t>(unit));
    }
}

} // namespace

std::int64_t TQUVBaseRecordManager::NewCounterStamp() {
    // Shared by every database of the process: a table data object may be
    // closed and opened again on another file while a cursor keeps its bitmap.
    static std::atomic<std::int64_t> last{0};
    // The atomic increment gives every caller a different number, also across threads. The first
    // one is 1, so 0 is never handed out.
    return ++last;
}

// ---- TQUVBaseFieldManager --------------------------------------------------

void TQUVBaseFieldManager::LoadMetadata(rtl::TStream& stream) {
    FieldDefs.LoadFromStream(stream);
    // The offsets depend on the definitions just read, and the record routines below depend on the
    // offsets.
    CalculateOffsets();
    InitAutoincCounters();
}

void TQUVBaseFieldManager::SaveMetadata(rtl::TStream& stream) const { FieldDefs.SaveToStream(stream); }

// Makes one counter per field, so that a field number indexes the counters directly; fields that
// are not autoincrement keep an unused 0. The initial value counts as already given out: with
// initial value 0 and increment 1 the first record gets 1. Whatever the counters held before is
// lost.
void TQUVBaseFieldManager::InitAutoincCounters() {
    std::vector<std::int64_t>& counters = ChangeAutoincCounters();
    counters.assign(static_cast<std::size_t>(FieldDefs.GetCount()), 0);
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQUVFieldDef& f = FieldDefs.GetItem(i);
        if (QUVIsAutoincAdvancedType(f.AdvancedType)) counters[static_cast<std::size_t>(i)] = f.AutoincInitialValue;
    }
}

// Reads a 4-byte count and then 8 bytes per counter, the layout SaveAutoincValues writes, and
// moves the offset past them. The count comes from stored data and is checked against the bytes
// left before anything is allocated. On an error both the counters and the offset stay as they
// were.
void TQUVBaseFieldManager::LoadAutoincValues(const void* buffer, std::int64_t size, std::int32_t& offset) {
    const std::int64_t left = size - offset;
    if (offset < 0 || left < 4)
        throw EQUVException(QUVErrBaseFieldManagerLoadAutoincValuesTableMetadata, QUVDamagedMetadataMessage, {rtl::Format("no counter count at offset %d", {offset})});
    const std::int32_t count = rtl::LoadI32(buffer, static_cast<std::size_t>(offset));
    // Dividing the space left, instead of multiplying the count, keeps a huge count from
    // overflowing the test. With 28 bytes left, (28 - 4) / 8 allows at most 3 counters.
    if (count < 0 || count > (left - 4) / 8)
        throw EQUVException(QUVErrBaseFieldManagerLoadAutoincValuesTableMetadata, QUVDamagedMetadataMessage,
                            {rtl::Format("%d counters announced in %d bytes", {count, left - 4})});
    std::vector<std::int64_t> counters(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        counters[static_cast<std::size_t>(i)] = rtl::LoadI64(buffer, static_cast<std::size_t>(offset + 4 + 8 * i));
    // The counters are replaced only once all of them have been read. Their number may differ from
    // the field count, which is why CheckedCounter checks both.
    ChangeAutoincCounters() = std::move(counters);
    offset += 4 + 8 * count;
}

// The buffer must have room from the offset on for 4 bytes plus 8 per counter; nothing here checks
// it.
void TQUVBaseFieldManager::SaveAutoincValues(void* buffer, std::int32_t& offset) const {
    rtl::StoreI32(buffer, static_cast<std::size_t>(offset), static_cast<std::int32_t>(autoincCounters_.size()));
    for (std::size_t i = 0; i < autoincCounters_.size(); ++i)
        rtl::StoreI64(buffer, static_cast<std::size_t>(offset) + 4 + 8 * i, autoincCounters_[i]);
    offset += AutoincValuesSize();
}

void TQUVBaseFieldManager::DiskToMemoryRecord(const void* stored, void* memory) const {
    // When the definitions offer a plan, its steps do the whole conversion: each copies a run of
    // bytes and then zeroes the bytes behind it. Nothing else is written on this path, so the
    // steps have to cover the null bitmap and every gap too.
    if (const auto* plan = FieldDefs.StoredToMemoryPlan()) {
        for (const auto& step : *plan) {
            if (step.Copy > 0)
                std::memcpy(At(memory, step.Memory), At(stored, step.Stored), static_cast<std::size_t>(step.Copy));
            if (step.Zero > 0) std::memset(At(memory, step.Memory + step.Copy), 0, static_cast<std::size_t>(step.Zero));
        }
        return;
    }
    // Clearing the whole record first gives defined contents to the gaps between fields and to the
    // part of a field that is longer in memory than on disk.
    std::memset(memory, 0, static_cast<std::size_t>(FieldDefs.GetMemoryRecordSize()));
    // The null bitmap leads the record in both layouts and is copied unchanged.
    std::memcpy(memory, stored, static_cast<std::size_t>(QUVNullBitmapSize(FieldDefs.GetCount())));
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQUVFieldDef& f = FieldDefs.GetItem(i);
        std::memcpy(At(memory, f.MemoryOffset), At(stored, f.DiskOffset), static_cast<std::size_t>(f.DiskDataSize));
    }
}

void TQUVBaseFieldManager::MemoryToDiskRecord(const void* memory, void* stored) const {
    // The stored record is cleared first so that padding never carries leftover bytes of the
    // buffer into the store. Only DiskDataSize bytes of each field are kept.
    std::memset(stored, 0, static_cast<std::size_t>(FieldDefs.GetDiskRecordSize()));
    std::memcpy(stored, memory, static_cast<std::size_t>(QUVNullBitmapSize(FieldDefs.GetCount())));
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQUVFieldDef& f = FieldDefs.GetItem(i);
        std::memcpy(At(stored, f.DiskOffset), At(memory, f.MemoryOffset), static_cast<std::size_t>(f.DiskDataSize));
    }
}

// Compares two in-memory records by what would be stored of them: the null bitmap, then
// DiskDataSize bytes of each field. Padding and memory-only bytes do not count, but the bytes of a
// field that is null in both records do.
bool TQUVBaseFieldManager::CompareRecordBuffers(const void* a, const void* b) const {
    if (std::memcmp(a, b, static_cast<std::size_t>(QUVNullBitmapSize(FieldDefs.GetCount()))) != 0) return false;
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQUVFieldDef& f = FieldDefs.GetItem(i);
        if (std::memcmp(At(a, f.MemoryOffset), At(b, f.MemoryOffset), static_cast<std::size_t>(f.DiskDataSize)) != 0)
            return false;
    }
    return true;
}

// Remembers the first BLOB field and the autoincrement fields, so that work done per record need
// not scan all definitions. The list is rebuilt when the stamp of the definitions has changed; a
// reference returned earlier then shows the new contents.
const TQUVBaseFieldManager::TFieldKinds& TQUVBaseFieldManager::Kinds() const {
    if (kinds_.Stamp == FieldDefs.Stamp()) return kinds_;
    kinds_.FirstBlob = -1;
    kinds_.Autoinc.clear();
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQUVFieldDef& f = FieldDefs.GetItem(i);
        if (f.IsBlob() && kinds_.FirstBlob < 0) kinds_.FirstBlob = i;
        if (QUVIsAutoincAdvancedType(f.AdvancedType)) kinds_.Autoinc.push_back(i);
    }
    // The stamp is taken last: if building the list throws, the old stamp still mismatches and the
    // next call starts over.
    kinds_.Stamp = FieldDefs.Stamp();
    return kinds_;
}

// Tells whether the table has a BLOB field, and raises an error when the first one has no block
// size. Later BLOB fields are not looked at.
bool TQUVBaseFieldManager::CheckFirstBlobField() const {
    const std::int32_t first = Kinds().FirstBlob;
    if (first < 0) return false;
    const TQUVFieldDef& f = FieldDefs.GetItem(first);
    if (f.BlobBlockSize == 0) throw EQUVException(QUVErrBaseFieldManagerHasBlobFieldsBLOBBlock, "BLOB block size should be > 0 for field %s", {f.Name});
    return true;
}

TQUVFieldDef& TQUVBaseFieldManager::CheckedField(std::int32_t fieldNo) const {
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount()) throw EQUVException(QUVErrBaseFieldManagerCheckedFieldFieldFound, QUVFieldIdNotFoundMessage, {fieldNo});
    return FieldDefs.GetItem(fieldNo);
}

std::int64_t& TQUVBaseFieldManager::CheckedCounter(std::int32_t fieldNo) {
    CheckedField(fieldNo);
    if (static_cast<std::size_t>(fieldNo) >= autoincCounters_.size())
        throw EQUVException(QUVErrBaseFieldManagerCheckedCounterFieldFound, QUVFieldIdNotFoundMessage, {fieldNo});
    // Handed out for a change (a read moving the version on only costs a later check).
    return ChangeAutoincCounters()[static_cast<std::size_t>(fieldNo)];
}

// Without a session nothing is noted. The value is filed under the field's object id, the key
// GetSequenceLastValue looks it up by.
void TQUVBaseFieldManager::RememberSequenceValue(TQUVBaseSession* session, std::int32_t fieldNo, std::int64_t value) {
    if (session)
        session->AddNamedObject(
            std::make_unique<TQUVSessionNamedObjectSequenceValue>(FieldDefs.GetItem(fieldNo).ObjectId, value));
}

// Lifts the counter to a value that was stored explicitly, so that later generated values continue
// behind it. With the counter at 10, a 15 moves it to 15, while a 7 changes nothing and is not
// noted in the session either.
void TQUVBaseFieldManager::RaiseAutoincCounter(TQUVBaseSession* session, std::int32_t fieldNo, std::int64_t value) {
    std::int64_t& counter = CheckedCounter(fieldNo);
    if (counter >= value) return;
    counter = value;
    RememberSequenceValue(session, fieldNo, value);
}

void TQUVBaseFieldManager::ContinueAutoincCounter(std::int32_t fieldNo, std::int64_t value) {
    const TQUVFieldDef& f = CheckedField(fieldNo);
    if (!QUVIsAutoincAdvancedType(f.AdvancedType)) return;
    std::int64_t& counter = CheckedCounter(fieldNo);
    // A cycling counter takes the value even when it is lower, because after a restart the lower
    // value is the later one. Other counters only move up.
    if (f.AutoincCycled || counter < value) counter = value;
}

std::int64_t TQUVBaseFieldManager::GetNextAutoincValue(std::int32_t fieldNo) {
    std::int64_t& counter = CheckedCounter(fieldNo);
    const TQUVFieldDef& f = FieldDefs.GetItem(fieldNo);
    const std::int64_t increment = AutoincStep(f);
    const std::int64_t maximum = QUVAutoincMaximum(f);
    std::int64_t next = 0;
    // Signed overflow is undefined in C++, so the addition is checked. This matters for 64-bit
    // fields, where the maximum can be the largest value the type holds.
    const bool overflow = __builtin_add_overflow(counter, increment, &next);
    if (overflow || next > maximum) {
        if (!f.AutoincCycled) {
            // The counter stays past its maximum, so further calls with a positive increment fail
            // as well: a bdtShortInt field at 127 with increment 1 moves to 128 and raises the
            // error. After an overflow the sum is meaningless and the counter is left alone.
            if (!overflow) counter = next;
            throw EQUVException(QUVErrBaseFieldManagerGetNextAutoincValueAutoincMax, "Autoinc max value exceeded for field '%s'", {f.Name});
        }
        next = f.AutoincMinValue;
    }
    counter = next;
    return counter;
}

std::int64_t TQUVBaseFieldManager::NextAutoincForSession(TQUVBaseSession* session, std::int32_t fieldNo) {
    const std::int64_t value = GetNextAutoincValue(fieldNo);
    RememberSequenceValue(session, fieldNo, value);
    return value;
}

// Completes the autoincrement fields of a record about to be added. A null field gets the next
// value and loses its null bit; a field that already has a value keeps it and raises the counter
// instead. Values taken are not given back if a later field fails.
void TQUVBaseFieldManager::AssignAutoincValues(TQUVBaseSession* session, void* record) {
    for (const std::int32_t i : Kinds().Autoinc) {
        const TQUVFieldDef& f = FieldDefs.GetItem(i);
        std::uint8_t* bytes = At(record, f.MemoryOffset);
        if (QUVGetNullBit(i, record)) {
            const std::int64_t value = NextAutoincForSession(session, i);
            // Copies the low bytes of the 64-bit value, as many as the field holds.
            std::memcpy(bytes, &value, static_cast<std::size_t>(std::clamp(f.MemoryDataSize, 0, 8)));
            QUVSetNullBit(false, i, record);
        } else {
            RaiseAutoincCounter(session, i, ReadInteger(bytes, f));
        }
    }
}

// Answers with the value this session last noted for the field. A multi-user session without one
// gets an error, because the shared counter may show a value another session took. Otherwise the
// counter itself answers, or 0 for a field that is not autoincrement.
std::int64_t TQUVBaseFieldManager::GetSequenceLastValue(TQUVBaseSession* session, std::int32_t fieldNo) {
    const TQUVFieldDef& f = CheckedField(fieldNo);
    if (session)
        if (const auto* v = dynamic_cast<const TQUVSessionNamedObjectSequenceValue*>(
                session->FindNamedObjectById(f.ObjectId)))
            return v->LastValue;
    if (session && session->MultiUser)
        throw EQUVException(QUVErrBaseFieldManagerGetSequenceLastValueNoSequenceLastValue, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                            {f.Name});
    if (!QUVIsAutoincAdvancedType(f.AdvancedType)) return 0;
    return CheckedCounter(fieldNo);
}

// Writes defaults over whatever the record holds in those fields, so it has to run before the
// record's own values are set. BLOB fields and fields whose default is null are left alone.
void TQUVBaseFieldManager::ApplyDefaultValues(void* record) {
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQUVFieldDef& f = FieldDefs.GetItem(i);
        if (f.DefaultValue->IsNull() || f.IsBlob()) continue;
        const TQUVVariant* source = f.DefaultExpression ? f.DefaultExpression->GetValue(true) : f.DefaultValue.get();
        if (!source || source->IsNull()) continue;  // a default that comes out Null leaves the field Null
        // The conversion to the field's type works on a separate variant, so the default kept in
        // the definition keeps its own type.
        TQUVVariant value;
        value.Assign(*source, true);
        value.ConvertTo(f.BaseType);
        CopyIntoField(value, f, record);
        QUVSetNullBit(false, i, record);
    }
}

// ---- record buffer routines ------------------------------------------------

bool QUVRecordGetFieldValue(std::int32_t fieldNo, const TQUVFieldDefs& fieldDefs, void* value, const void* record) {
    // The record and the field number are checked before the null bit is read.
    if (!record) throw EQUVException(QUVErrRecordManagerRecordGetFieldValueNoRecord, QUVNilPointerMessage);
    if (fieldNo < 0 || fieldNo >= fieldDefs.GetCount())
        throw EQUVException(QUVErrRecordManagerRecordGetFieldValueInvalidField, {fieldNo, fieldDefs.GetCount()});
    if (QUVGetNullBit(fieldNo, record)) return false;
    const TQUVFieldDef& f = fieldDefs.GetItem(fieldNo);
    // With a null value pointer the call only tells whether the field is set. BLOB data is not
    // copied out here, so for a BLOB field the caller's buffer stays untouched.
    if (!value || QUVIsBlobAdvancedType(f.AdvancedType)) return true;
    try {
        const std::uint8_t* bytes = At(record, f.MemoryOffset);
        // Some types are handed out wider than they are stored: adtShortInt as 2 bytes,
        // adtCardinal as 8, adtSingle and adtExtended as a double. The caller's buffer must fit
        // the wider form; the other types need MemoryDataSize bytes.
        switch (f.AdvancedType) {
        case adtShortInt: rtl::StoreI16(value, 0, rtl::Load<std::int8_t>(bytes)); break;
        case adtCardinal: rtl::StoreI64(value, 0, rtl::LoadU32(bytes)); break;
        case adtSingle: rtl::StoreF64(value, 0, rtl::Load<float>(bytes)); break;
        case adtExtended: rtl::StoreF64(value, 0, static_cast<double>(rtl::LoadExtended(bytes))); break;
        default: std::memcpy(value, bytes, static_cast<std::size_t>(f.MemoryDataSize)); break;
        }
    } catch (const std::exception&) {
        throw EQUVException(QUVErrRecordManagerRecordGetFieldValueGettingField,
                            "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                            {fieldNo, f.MemoryOffset, f.MemoryDataSize});
    }
    return true;
}

// The counterpart of QUVRecordGetFieldValue, taking values in the same wider forms. A null pointer
// or an empty text makes the field null, so an empty string cannot be told from null afterwards.
// The old bytes stay in the record then; only the null bit marks them as void.
void QUVRecordSetFieldValue(std::int32_t fieldNo, const TQUVFieldDefs& fieldDefs, const void* value, void* record) {
    if (fieldNo < 0 || fieldNo >= fieldDefs.GetCount())
        throw EQUVException(QUVErrRecordManagerRecordSetFieldValueInvalidField, kInvalidFieldNumber, {fieldNo, fieldDefs.GetCount()});
    const TQUVFieldDef& f = fieldDefs.GetItem(fieldNo);
    bool empty = !value;
    if (!empty && QUVIsStringAdvancedType(f.AdvancedType))
        empty = QUVIsWideStringAdvancedType(f.AdvancedType) ? rtl::LoadU16(value) == 0
                                                             : *static_cast<const char*>(value) == '\0';
    if (empty) {
        QUVSetNullBit(true, fieldNo, record);
        return;
    }
    QUVSetNullBit(false, fieldNo, record);
    std::uint8_t* bytes = At(record, f.MemoryOffset);
    switch (f.AdvancedType) {
    // Narrowing keeps the low bits without a range check: 300 is stored as 44.
    case adtShortInt: rtl::Store(bytes, 0, static_cast<std::int8_t>(rtl::LoadI16(value))); break;
    case adtCardinal: rtl::StoreU32(bytes, 0, static_cast<std::uint32_t>(rtl::LoadI64(value))); break;
    case adtSingle: rtl::Store(bytes, 0, ToSingle(rtl::LoadF64(value))); break;
    case adtExtended: rtl::StoreExtended(bytes, 0, rtl::LoadF64(value)); break;
    // Reads the full field size from the caller's buffer, also for a short text, so that buffer
    // must be at least as long as the field.
    default: std::memcpy(bytes, value, static_cast<std::size_t>(f.MemoryDataSize)); break;
    }
}

bool QUVCompareMemory(const void* a, const void* b, std::int32_t count) {
    if (!a) throw EQUVException(QUVErrRecordManagerCompareMemoryNoA, QUVNilPointerMessage);
    if (!b) throw EQUVException(QUVErrRecordManagerCompareMemoryNoB, QUVNilPointerMessage);
    // The pointers are checked before the count, so a null pointer is an error even for a
    // comparison of no bytes, which otherwise counts as equal.
    return count <= 0 || std::memcmp(a, b, static_cast<std::size_t>(count)) == 0;
}

// A maximum of 0 means the field sets none of its own. Otherwise the lower limit wins: for
// bdtSmallInt a maximum of 500 gives 500, and one of 100000 gives 32767.
std::int64_t QUVAutoincMaximum(const TQUVFieldDef& f) {
    const std::int64_t maximum = TypeMaximum(f.BaseType);
    return f.AutoincMaxValue != 0 ? std::min(maximum, f.AutoincMaxValue) : maximum;
}

// Tells whether the counter lies in the range of the field's type and can give out another value,
// without changing it. For a bdtByte field with increment 10 and no maximum of its own, 245 can go
// on to 255, but 246 cannot, as 256 no longer fits.
bool QUVAutoincCanGoOnFrom(const TQUVFieldDef& f, std::int64_t counter) {
    const std::int64_t maximum = QUVAutoincMaximum(f);
    if (counter < TypeMinimum(f.BaseType) || counter > maximum) return false;
    // A cycling field restarts where the next value would pass its maximum;
    // a counting-down one never meets it.
    const std::int64_t step = AutoincStep(f);
    if (f.AutoincCycled || step < 0) return true;
    std::int64_t next = 0;
    return !__builtin_add_overflow(counter, step, &next) && next <= maximum;
}
