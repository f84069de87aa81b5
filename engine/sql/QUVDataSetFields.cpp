// The engine's dataset: the edit cycle through the cursor, field values
// between the framework's native buffers and the record, BLOB streams and
// the value operations of the SQL layer.
//
// Field values: the cursor reads and writes a field in its value form (the
// record's bytes, except SHORTINT as 16 bits, CARDINAL as 64 bits, SINGLE
// and EXTENDED as a double). The framework's native forms differ for the
// narrow integers (BYTE and the smaller AUTOINC types are 16 or 32 bits
// there), for dates and times (a date-time is a double of milliseconds),
// and for byte strings (the engine keeps them zero-terminated, the
// framework as fixed bytes or with a 16-bit length); each is converted
// here, and a value beyond the engine type's range is refused.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "DBConsts.h"
#include "Format.h"
#include "LittleEndian.h"
#include "QUVBLOBStream.h"
#include "QUVConverts.h"
#include "QUVCursor.h"
#include "QUVDataSet.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVMemory.h"
#include "QUVSQLErrors.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"
#include "SqlTimeStamp.h"

namespace {

// What a value is, on either side.
enum class TKind { Integer, Float, Boolean, Date, Time, DateTime, TimeStamp, Text, WideText, Bytes, VarBytes, Blob, None };

// The advanced type is tested first, so a TIMESTAMP column gets its own kind whatever its base
// type is. A base type not listed gives None, which Compatible matches only with a field that is
// None as well.
TKind EngineKind(const TQUVFieldDef& def) {
    if (def.AdvancedType == adtTimeStamp) return TKind::TimeStamp;
    switch (def.BaseType) {
    case bdtShortInt:
    case bdtSmallInt:
    case bdtInteger:
    case bdtLargeInt:
    case bdtByte:
    case bdtWord:
    case bdtCardinal: return TKind::Integer;
    case bdtSingle:
    case bdtFloat:
    case bdtExtended:
    case bdtCurrency: return TKind::Float;
    case bdtLogical: return TKind::Boolean;
    case bdtDate: return TKind::Date;
    case bdtTime: return TKind::Time;
    case bdtDateTime: return TKind::DateTime;
    case bdtChar:
    case bdtString: return TKind::Text;
    case bdtWideChar:
    case bdtWideString: return TKind::WideText;
    case bdtBytes: return TKind::Bytes;
    case bdtVarBytes: return TKind::VarBytes;
    case bdtBlob:
    case bdtMemo:
    case bdtWideMemo: return TKind::Blob;
    default: return TKind::None;
    }
}

// IsBlob is asked before the type, so the BLOB-like field types need no cases of their own. An
// unlisted type gives None, and FieldKindFor then raises the access error for any column with a
// real kind.
TKind NativeKind(const db::TField& field) {
    if (field.IsBlob()) return TKind::Blob;
    switch (field.DataType()) {
    case db::ftSmallint:
    case db::ftWord:
    case db::ftInteger:
    case db::ftAutoInc:
    case db::ftLargeint: return TKind::Integer;
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD:
    case db::ftFMTBcd: return TKind::Float;
    case db::ftBoolean: return TKind::Boolean;
    case db::ftDate: return TKind::Date;
    case db::ftTime: return TKind::Time;
    case db::ftDateTime: return TKind::DateTime;
    case db::ftTimeStamp: return TKind::TimeStamp;
    case db::ftString:
    case db::ftFixedChar:
    case db::ftGuid: return TKind::Text;
    case db::ftWideString: return TKind::WideText;
    case db::ftBytes: return TKind::Bytes;
    case db::ftVarBytes: return TKind::VarBytes;
    default: return TKind::None;
    }
}

// TimeStamp is left out on purpose: its stored pair is copied as bytes, while these three kinds
// are converted through a platform date-time and can therefore stand in for one another.
bool IsDateKind(TKind kind) { return kind == TKind::Date || kind == TKind::Time || kind == TKind::DateTime; }

// Whether values of the engine kind can be shown by a field of the native kind.
bool Compatible(TKind engine, TKind native) {
    if (engine == native) return true;
    // This goes one way only. A float field can show an integer column, but an integer field over
    // a FLOAT column would lose the fraction, so that pair ends in the access error.
    if (engine == TKind::Integer && native == TKind::Float) return true;
    // Any of the three pairs with any other, for example a DATE column under a date-time field,
    // because both directions pass through the platform date-time.
    return IsDateKind(engine) && IsDateKind(native);
}

// The message names the field's type in the engine's terms: the framework type is mapped to an
// advanced type first and that one's name is shown.
[[noreturn]] void AccessError(const db::TField& field) {
    db::DatabaseErrorFmt(db::SFieldAccessError, {field.DisplayName(), std::string(QUVAdvancedTypeName(
                                                                          QUVFieldTypeToAdvancedType(field.DataType())))},
                         field.DataSet());
}

// What the native buffer of each integer field type can hold. EngineToNative checks against it
// before StoreNativeInteger narrows: a CARDINAL 3000000000 under an ftInteger field is refused
// here, where the bare cast would give -1294967296.
TQUVIntegerRange NativeRange(db::TFieldType type) {
    switch (type) {
    case db::ftSmallint: return {INT16_MIN, INT16_MAX};
    case db::ftWord: return {0, UINT16_MAX};
    case db::ftInteger:
    case db::ftAutoInc: return {INT32_MIN, INT32_MAX};
    default: return {INT64_MIN, INT64_MAX};
    }
}

void CheckRange(std::int64_t value, TQUVIntegerRange range, const db::TField& field) {
    QUVCheckValueRange(value, field.DisplayName(), range);
}

// ---- the cursor's value form ----------------------------------------------------------

std::int64_t LoadEngineInteger(const TQUVFieldDef& def, const std::uint8_t* value) {
    // The value form of these two is wider than the record's own bytes (16 and 64 bits), so they
    // must be caught before the base type. The bdtShortInt and bdtCardinal cases below read only 1
    // and 4 bytes.
    if (def.AdvancedType == adtShortInt) return rtl::LoadI16(value);
    if (def.AdvancedType == adtCardinal) return rtl::LoadI64(value);
    switch (def.BaseType) {
    case bdtShortInt: return rtl::Load<std::int8_t>(value);
    case bdtSmallInt: return rtl::LoadI16(value);
    case bdtInteger: return rtl::LoadI32(value);
    case bdtByte: return rtl::LoadU8(value);
    case bdtWord: return rtl::LoadU16(value);
    case bdtCardinal: return rtl::LoadU32(value);
    default: return rtl::LoadI64(value);
    }
}

// The counterpart of LoadEngineInteger, with the same widths in the same order of tests. The casts
// drop high bits silently (300 stored as bdtByte would become 44), so the caller has to check the
// range first, as NativeToEngine does.
void StoreEngineInteger(const TQUVFieldDef& def, std::int64_t v, std::uint8_t* value) {
    if (def.AdvancedType == adtShortInt) return rtl::StoreI16(value, 0, static_cast<std::int16_t>(v));
    if (def.AdvancedType == adtCardinal) return rtl::StoreI64(value, 0, v);
    switch (def.BaseType) {
    case bdtShortInt: return rtl::Store(value, 0, static_cast<std::int8_t>(v));
    case bdtSmallInt: return rtl::StoreI16(value, 0, static_cast<std::int16_t>(v));
    case bdtInteger: return rtl::StoreI32(value, 0, static_cast<std::int32_t>(v));
    case bdtByte: return rtl::StoreU8(value, 0, static_cast<std::uint8_t>(v));
    case bdtWord: return rtl::StoreU16(value, 0, static_cast<std::uint16_t>(v));
    case bdtCardinal: return rtl::StoreU32(value, 0, static_cast<std::uint32_t>(v));
    default: return rtl::StoreI64(value, 0, v);
    }
}

// SINGLE and EXTENDED come as a double, FLOAT and CURRENCY are one.
double LoadEngineFloat(const std::uint8_t* value) { return rtl::LoadF64(value); }

// ---- the framework's native forms ---------------------------------------------------------

std::int64_t LoadNativeInteger(db::TFieldType type, const std::uint8_t* native) {
    switch (type) {
    case db::ftSmallint: return rtl::LoadI16(native);
    case db::ftWord: return rtl::LoadU16(native);
    case db::ftInteger:
    case db::ftAutoInc: return rtl::LoadI32(native);
    default: return rtl::LoadI64(native);
    }
}

// Narrows without a check of its own; v must already lie within NativeRange(type).
void StoreNativeInteger(db::TFieldType type, std::int64_t v, std::uint8_t* native) {
    switch (type) {
    case db::ftSmallint: return rtl::StoreI16(native, 0, static_cast<std::int16_t>(v));
    case db::ftWord: return rtl::StoreU16(native, 0, static_cast<std::uint16_t>(v));
    case db::ftInteger:
    case db::ftAutoInc: return rtl::StoreI32(native, 0, static_cast<std::int32_t>(v));
    default: return rtl::StoreI64(native, 0, v);
    }
}

// Both BCD field types use a 64-bit integer scaled by VariantCurrencyScale as their native form,
// not a double. The two native float functions must agree on this test, or one would read the
// other's bits as the wrong type.
bool IsCurrencyAmount(db::TFieldType type) { return type == db::ftBCD || type == db::ftFMTBcd; }

double LoadNativeFloat(db::TFieldType type, const std::uint8_t* native) {
    if (IsCurrencyAmount(type))
        return static_cast<double>(rtl::LoadI64(native)) / static_cast<double>(rtl::VariantCurrencyScale);
    return rtl::LoadF64(native);
}

void StoreNativeFloat(db::TFieldType type, double v, std::uint8_t* native) {
    if (IsCurrencyAmount(type)) {
        // Rounding before the cast keeps an amount whose scaled double falls just below a whole
        // number from losing its last digit, as plain truncation would do.
        const double scaled = std::nearbyint(v * static_cast<double>(rtl::VariantCurrencyScale));
        // The limits are -2^63 and 2^63. The upper one is exclusive because 2^63 exists as a
        // double but not as an int64. Written as a negated range, the test also refuses NaN, for
        // which every comparison is false; casting any of these would be undefined.
        if (!(scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18)) throw rtl::EInvalidOp();
        return rtl::StoreI64(native, 0, static_cast<std::int64_t>(scaled));
    }
    rtl::StoreF64(native, 0, v);
}

// The platform date-time of an engine date, time or date-time value.
double LoadEngineDateTime(TKind kind, const std::uint8_t* value) {
    // The kind must be the column's, since it decides how much is read: DATE and TIME are one
    // int32 each, a date-time is two, the day at offset 0 and the milliseconds at offset 4.
    switch (kind) {
    case TKind::Date: return QUVDateToDateTime(rtl::LoadI32(value));
    case TKind::Time: return QUVTimeToDateTime(rtl::LoadI32(value));
    default: return QUVTimeStampToDateTime({rtl::LoadI32(value), rtl::LoadI32(value, 4)});
    }
}

// The kind is again the column's, not the field's. DATE and TIME write 4 bytes and a date-time
// writes 8, so a wrong kind would leave half of the value unset or write past it.
void StoreEngineDateTime(TKind kind, double dateTime, std::uint8_t* value) {
    switch (kind) {
    case TKind::Date: return rtl::StoreI32(value, 0, QUVDateTimeToDate(dateTime));
    case TKind::Time: return rtl::StoreI32(value, 0, QUVDateTimeToTime(dateTime));
    default: {
        const TQUVTimeStamp stamp = QUVDateTimeToTimeStamp(dateTime);
        rtl::StoreI32(value, 0, stamp.Date);
        rtl::StoreI32(value, 4, stamp.Time);
    }
    }
}

// Here the kind is the field's: the framework keeps dates and times as int32 and a date-time as a
// double, each in its own encoding, which the framework's helpers turn into the platform
// date-time.
double LoadNativeDateTime(TKind kind, const std::uint8_t* native) {
    switch (kind) {
    case TKind::Date: return db::NativeDateToDateTime(rtl::LoadI32(native));
    case TKind::Time: return db::NativeTimeToDateTime(rtl::LoadI32(native));
    default: return db::NativeDateTimeToDateTime(rtl::LoadF64(native));
    }
}

void StoreNativeDateTime(TKind kind, double dateTime, std::uint8_t* native) {
    switch (kind) {
    case TKind::Date: return rtl::StoreI32(native, 0, db::DateTimeToNativeDate(dateTime));
    case TKind::Time: return rtl::StoreI32(native, 0, db::DateTimeToNativeTime(dateTime));
    default: return rtl::StoreF64(native, 0, db::DateTimeToNativeDateTime(dateTime));
    }
}

// Code units of a zero-terminated text of at most `capacity` units.
std::size_t TextUnits(const std::uint8_t* text, std::size_t capacity, std::size_t unit) {
    // The capacity is tested before the unit is read, so a text that fills its buffer without a
    // terminator is not read past the end. The result counts units, not bytes: the wide text "AB"
    // gives 2, and callers multiply by the unit to get 4 bytes.
    std::size_t n = 0;
    while (n < capacity && (unit == 1 ? text[n] != 0 : rtl::LoadU16(text, 2 * n) != 0)) ++n;
    return n;
}

// The field's kind; the field cannot show the engine's kind: its access error.
TKind FieldKindFor(const TQUVFieldDef& def, const db::TField& field, TKind& engine) {
    // Both kinds go back to the caller because a conversion needs both: the field's kind selects
    // the branch, while the column's tells how the record side is laid out when the two differ.
    engine = EngineKind(def);
    const TKind kind = NativeKind(field);
    if (!Compatible(engine, kind)) AccessError(field);
    return kind;
}

// The record's value (value form, `engineSize` bytes) into the field's native buffer.
void EngineToNative(const TQUVFieldDef& def, const std::uint8_t* value, std::int32_t engineSize, db::TField& field,
                    std::uint8_t* native) {
    TKind engine;
    const TKind kind = FieldKindFor(def, field, engine);
    // For texts this size includes the terminator, and for variable byte strings the 16-bit length
    // in front, so each branch takes off what its form needs.
    const auto nativeSize = static_cast<std::size_t>(field.DataSize());
    switch (kind) {
    case TKind::Integer: {
        const std::int64_t v = LoadEngineInteger(def, value);
        // The column may be wider than the field showing it, so reading can fail too: a value that
        // does not fit is refused, not cut to the low bits.
        CheckRange(v, NativeRange(field.DataType()), field);
        return StoreNativeInteger(field.DataType(), v, native);
    }
    case TKind::Float:
        return StoreNativeFloat(field.DataType(),
                                engine == TKind::Integer ? static_cast<double>(LoadEngineInteger(def, value))
                                                         : LoadEngineFloat(value),
                                native);
    // Any nonzero value becomes -1, so a stored 1 and a stored -1 look the same to the framework.
    case TKind::Boolean: return rtl::StoreI16(native, 0, rtl::LoadI16(value) != 0 ? -1 : 0);
    case TKind::Date:
    case TKind::Time:
    // The value is read by the column's kind and written by the field's. Swapping them would, for
    // a DATE column under a date-time field, read 8 bytes of a 4-byte value.
    case TKind::DateTime: return StoreNativeDateTime(kind, LoadEngineDateTime(engine, value), native);
    case TKind::TimeStamp:
        // The stored pair; DataConvert makes the time stamp record of it.
        std::memset(native, 0, nativeSize);
        // The 8 bytes are the day and the milliseconds, which DataConvert later loads at offsets 0
        // and 4. The rest of the native buffer stays zero.
        std::memcpy(native, value, 8);
        return;
    case TKind::Text:
    case TKind::WideText: {
        const std::size_t unit = kind == TKind::Text ? 1 : 2;
        // One unit is kept for the terminator, which the memset below supplies. A native buffer of
        // 21 bytes takes 20 characters, and one of 42 bytes takes 42 / 2 - 1 = 20 wide ones.
        const std::size_t capacity = nativeSize / unit - 1;
        const std::size_t n = TextUnits(value, std::min(capacity, static_cast<std::size_t>(engineSize) / unit), unit);
        std::memset(native, 0, nativeSize);
        std::memcpy(native, value, n * unit);
        return;
    }
    case TKind::Bytes: {
        // The column's last byte is the engine's terminator and is not part of the value. Fixed
        // bytes are copied without looking for a zero, so zeros inside the value survive.
        const std::size_t n = std::min(nativeSize, static_cast<std::size_t>(engineSize - 1));
        std::memset(native, 0, nativeSize);
        std::memcpy(native, value, n);
        return;
    }
    case TKind::VarBytes: {
        // Two bytes of the native form are taken by the length in front of the data.
        const std::size_t capacity = nativeSize - 2;
        // The record keeps no length for this type, so the length is the number of bytes before
        // the first zero, limited by the room on both sides. The bytes 41 42 00 give a length of
        // 2.
        const std::size_t n = TextUnits(value, std::min(capacity, static_cast<std::size_t>(engineSize - 1)), 1);
        std::memset(native, 0, nativeSize);
        rtl::StoreU16(native, 0, static_cast<std::uint16_t>(n));
        std::memcpy(native + 2, value, n);
        return;
    }
    default: return;
    }
}

// The field's native buffer into the record's value form (`engineSize` bytes, zeroed).
void NativeToEngine(const TQUVFieldDef& def, const std::uint8_t* native, db::TField& field, std::uint8_t* value,
                    std::int32_t engineSize) {
    // The copying branches below write no terminator and no padding: they count on the caller
    // passing a zeroed value buffer, as TValueBuffer provides.
    TKind engine;
    const TKind kind = FieldKindFor(def, field, engine);
    const auto nativeSize = static_cast<std::size_t>(field.DataSize());
    switch (kind) {
    case TKind::Integer: {
        const std::int64_t v = LoadNativeInteger(field.DataType(), native);
        // The range is the column's, not the field's: an integer field may accept a number its
        // narrower column cannot hold, and StoreEngineInteger would cut it silently.
        CheckRange(v, QUVIntegerTypeRange(def.BaseType), field);
        return StoreEngineInteger(def, v, value);
    }
    case TKind::Float: {
        const double v = LoadNativeFloat(field.DataType(), native);
        // The value form of every float column is a double, SINGLE and EXTENDED included, so no
        // narrowing is done here.
        if (engine == TKind::Float) return rtl::StoreF64(value, 0, v);
        // A whole number into an integer field.
        const double rounded = std::nearbyint(v);
        // The same guard as in StoreNativeFloat: NaN and anything outside the int64 range must not
        // reach the cast. The column's own, usually narrower range is checked after it. In the
        // default rounding mode halves go to the even neighbour, so 2.5 is stored as 2 and 3.5 as
        // 4.
        if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18)) throw rtl::EInvalidOp();
        const auto whole = static_cast<std::int64_t>(rounded);
        CheckRange(whole, QUVIntegerTypeRange(def.BaseType), field);
        return StoreEngineInteger(def, whole, value);
    }
    case TKind::Boolean: return rtl::StoreI16(value, 0, rtl::LoadI16(native) != 0 ? -1 : 0);
    case TKind::Date:
    case TKind::Time:
    // The mirror of EngineToNative: read by the field's kind, written by the column's.
    case TKind::DateTime: return StoreEngineDateTime(engine, LoadNativeDateTime(kind, native), value);
    case TKind::TimeStamp: std::memcpy(value, native, 8); return;
    case TKind::Text:
    case TKind::WideText: {
        const std::size_t unit = kind == TKind::Text ? 1 : 2;
        // One unit stays free so that the zeroed buffer ends the text. A column of 11 bytes takes
        // 10 characters, and a longer text is cut there without an error.
        const std::size_t capacity = static_cast<std::size_t>(engineSize) / unit - 1;
        const std::size_t n = TextUnits(native, std::min(capacity, nativeSize / unit), unit);
        std::memcpy(value, native, n * unit);
        return;
    }
    case TKind::Bytes:
        // A field shorter than the column leaves zeros behind its bytes; the column's last byte is
        // never written, so the terminator stays.
        std::memcpy(value, native, std::min(nativeSize, static_cast<std::size_t>(engineSize - 1)));
        return;
    case TKind::VarBytes: {
        // The length in the native buffer is not taken at its word: it is limited by the bytes
        // that buffer can hold and by the column less its terminator. With a length of 12, a
        // native size of 12 and a column size of 9, the minimum of 12, 10 and 8 copies 8 bytes.
        const std::size_t n = std::min<std::size_t>({rtl::LoadU16(native), nativeSize - 2,
                                                     static_cast<std::size_t>(engineSize - 1)});
        std::memcpy(value, native + 2, n);
        return;
    }
    default: return;
    }
}

// A zeroed buffer for the cursor's value form of a field: on the stack for
// the fixed-size types, on the heap for long texts.
class TValueBuffer {
public:
    explicit TValueBuffer(const TQUVFieldDef& def) {
        // At least 8 bytes, because the value form can be larger than the record's field: a SINGLE
        // comes back as an 8-byte double and a CARDINAL as 64 bits.
        const auto size = static_cast<std::size_t>(std::max(def.MemoryDataSize, 8));
        // Up to 64 bytes stay in the array. Both stores start zeroed, which the conversions rely
        // on for terminators and padding.
        if (size > small_.size()) large_.resize(size, 0);
    }
    // The heap buffer is non-empty only when the constructor chose it, so emptiness alone tells
    // which store is in use.
    std::uint8_t* Get() { return large_.empty() ? small_.data() : large_.data(); }

private:
    std::array<std::uint8_t, 64> small_{};
    std::vector<std::uint8_t> large_;
};

} // namespace

// ---- editing ---------------------------------------------------------------------------

void TQUVDataSet::InternalInsert() {
    if (ReadOnly) return;
    TQUVCursor& cursor = CheckedCursor(QUVErrNilEdit.Code);
    // The cursor edits the dataset's own buffer in place, so it has to point there before
    // BeginInsert prepares the new record.
    cursor.CurrentRecord = ActiveBuffer();
    cursor.BeginInsert();
}

void TQUVDataSet::InternalEdit() {
    if (ReadOnly) return;
    TQUVCursor& cursor = CheckedCursor(QUVErrNilEdit.Code);
    const db::TRecordBuffer active = ActiveBuffer();
    if (!active) QUVRaiseSQLError(QUVErrNilEditBuffer);
    // A copy left from an earlier edit is dropped first; otherwise the pointer would be
    // overwritten and the buffer lost.
    FreeOldRecordBuffer();
    try {
        oldRecordBuffer_ = AllocRecordBuffer();
        // The record as it was before the edit. InternalPost hands it to the cursor as OldRecord,
        // so it has to be taken before the user can change the active buffer.
        std::memcpy(oldRecordBuffer_, active, static_cast<std::size_t>(cursor.RecordBufferSize));
        cursor.CurrentRecord = active;
        // The framework reads ahead into several buffers, so the cursor may stand on another
        // record than the active one. The record reference stored right behind the record data
        // brings it back before the edit begins.
        cursor.RecordId = TQUVRecordId::Load(active + GetRecordSize());
        cursor.BeginEdit();
        QUVCheckEngineResult(cursor.LastResult, cursor.LastError);
    } catch (...) {
        // A refused edit leaves no old copy behind, whether the cursor threw or reported a result
        // code.
        FreeOldRecordBuffer();
        throw;
    }
}

void TQUVDataSet::InternalPost() {
    db::TDataSet::InternalPost();
    if (!Active()) QUVRaiseSQLError(QUVErrPostClosed);
    if (State() != db::dsInsert && State() != db::dsEdit) QUVRaiseSQLError(QUVErrPostState);
    if (ReadOnly) QUVRaiseSQLError(QUVErrPostReadOnly);
    TQUVCursor& cursor = CheckedCursor(QUVErrNilPost.Code);
    const bool inserting = State() == db::dsInsert;
    cursor.CurrentRecord = CurrentStateBuffer();
    // Only an edit has an earlier version of the record. The cursor merely borrows the buffer: the
    // pointer is cleared again on success and on failure, so it cannot outlive
    // FreeOldRecordBuffer.
    if (!inserting) cursor.OldRecord = oldRecordBuffer_;
    try {
        cursor.PostRecord(inserting);
    } catch (...) {
        cursor.OldRecord = nullptr;
        throw;
    }
    cursor.OldRecord = nullptr;
    // The copy is freed only when the post went through. After a refusal the dataset is still in
    // edit state and the next attempt needs the same old record, so the result is turned into an
    // error only after this decision.
    if (!inserting && cursor.LastResult == QUVCursorResultDone) FreeOldRecordBuffer();
    QUVCheckEngineResult(cursor.LastResult, cursor.LastError);
}

void TQUVDataSet::InternalCancel() {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilCancel.Code);
    FreeOldRecordBuffer();
    cursor.CurrentRecord = CurrentStateBuffer();
    // The flag tells the cursor whether a new record is being given up or an edit of an existing
    // one. State() still holds the old state at this point.
    cursor.Cancel(State() == db::dsInsert);
    QUVCheckEngineResult(cursor.LastResult, cursor.LastError);
}

void TQUVDataSet::InternalDelete() {
    if (!Active()) QUVRaiseSQLError(QUVErrDeleteClosed);
    if (ReadOnly) QUVRaiseSQLError(QUVErrDeleteReadOnly);
    TQUVCursor& cursor = CheckedCursor(QUVErrNilDelete.Code);
    const db::TRecordBuffer active = ActiveBuffer();
    if (!active) QUVRaiseSQLError(QUVErrNilDeleteBuffer);
    // The closed, read-only and missing-buffer cases are refused above, before the cursor's
    // current record is touched.
    cursor.CurrentRecord = active;
    cursor.DeleteRecord();
    QUVCheckEngineResult(cursor.LastResult, cursor.LastError);
}

void TQUVDataSet::InternalAddRecord(db::TRecordBuffer buffer, bool append) {
    (void)append;  // the cursor's order places the record
    if (!Active()) QUVRaiseSQLError(QUVErrAddRecordClosed);
    if (State() != db::dsInsert) QUVRaiseSQLError(QUVErrAddRecordState);
    if (ReadOnly) QUVRaiseSQLError(QUVErrAddRecordReadOnly);
    TQUVCursor& cursor = CheckedCursor(QUVErrNilAddRecord.Code);
    // The record comes from the caller's buffer, not from the active one, so the cursor is pointed
    // at it directly.
    cursor.CurrentRecord = buffer;
    cursor.PostRecord(true);
    // This one refusal is raised as a plain database error that names the dataset; the other codes
    // become EQUVEngineError below.
    if (cursor.LastResult == QUVCursorResultInsertRefused)
        db::DatabaseError(QUVEngineErrorText(QUVCursorResultInsertRefused, ""), this);
    // Every other refusal is reported too: nothing was stored.
    QUVCheckEngineResult(cursor.LastResult, cursor.LastError);
}

// ---- field data --------------------------------------------------------------------------

bool TQUVDataSet::GetFieldData(db::TField* field, void* buffer) {
    // False means Null to the framework, so a closed dataset or a state without a record buffer
    // shows every field as Null and raises nothing.
    const db::TRecordBuffer record = Active() ? CurrentStateBuffer() : nullptr;
    if (!record) return false;
    TQUVCursor& cursor = CheckedCursor(QUVErrNilGetFieldData.Code);
    if (field->Calculated()) {
        const std::uint8_t* slot = record + CalcFieldsOffset() + field->Offset();
        // The slot's first byte is the null flag and the value starts one byte behind it, already
        // in native form, so no conversion is needed.
        if (slot[0] == 0) return false;
        if (buffer) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
        return true;
    }
    // FieldNo counts from 1, the cursor's visible list from 0.
    const std::int32_t index = field->FieldNo() - 1;
    if (!buffer && !field->IsBlob() && index >= 0 && index < cursor.VisibleFieldDefs.GetCount()) {
        // Only whether there is a value (IsNull): the record field's null bit.
        const std::int32_t fieldNo = cursor.VisibleFieldDefs.GetItem(index).FieldNo;
        // The null bits are numbered by the record's fields, not by the visible ones, hence the
        // detour through the visible definition. A number outside the record's list falls through
        // to the cursor.
        if (fieldNo >= 0 && fieldNo < cursor.FieldDefs.GetCount()) return !QUVGetNullBit(fieldNo, record);
    }
    // For a BLOB only the presence of a value is answered here; its content is read through a
    // stream.
    if (!buffer || field->IsBlob()) return cursor.GetFieldValue(index, nullptr, record);
    // Two steps lead to the definition. If a projection shows record fields 2 and 5, the field
    // with FieldNo 2 has index 1, whose visible definition names record field 5.
    const TQUVFieldDef& def = cursor.FieldDefs.GetItem(cursor.VisibleFieldDefs.GetItem(index).FieldNo);
    TValueBuffer value(def);
    // A Null value returns before the conversion, so the caller's buffer is left as it was.
    if (!cursor.GetFieldValue(index, value.Get(), record)) return false;
    EngineToNative(def, value.Get(), def.MemoryDataSize, *field, static_cast<std::uint8_t*>(buffer));
    return true;
}

void TQUVDataSet::SetFieldData(db::TField* field, const void* buffer) {
    const db::TDataSetState state = State();
    // The range test relies on the order of the state enumerators: everything from dsEdit to
    // dsNewValue may write, and dsInternalCalc lies outside that run.
    if (!((state >= db::dsEdit && state <= db::dsNewValue) || state == db::dsInternalCalc))
        QUVRaiseSQLError(QUVErrSetFieldDataState);
    // While a key is being set, only columns of the current index make sense. An empty index map
    // (no index columns) lets every field with a number of its own through.
    if (state == db::dsSetKey &&
        (field->FieldNo() < 0 || (!indexFieldMap_.empty() && !GetIsIndexField(field))))
        QUVRaiseSQLError(QUVErrKeyFieldNotInIndex, {field->DisplayName()});
    const db::TRecordBuffer record = CurrentStateBuffer();
    TQUVCursor& cursor = CheckedCursor(QUVErrNilSetFieldData.Code);
    if (!record) QUVRaiseSQLError(QUVErrNilSetFieldData);
    if (field->Calculated()) {
        std::uint8_t* slot = record + CalcFieldsOffset() + field->Offset();
        slot[0] = buffer ? 1 : 0;
        if (buffer) std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->DataSize()));
    } else {
        // Validation comes before anything is stored, so an error it raises leaves the record
        // unchanged.
        field->Validate(buffer);
        const std::int32_t index = field->FieldNo() - 1;
        if (!buffer || field->IsBlob()) {
            // A BLOB value is written through its stream; here it can only become Null.
            if (!buffer) cursor.SetFieldValue(index, nullptr, record);
        } else {
            const TQUVFieldDef& def = cursor.FieldDefs.GetItem(cursor.VisibleFieldDefs.GetItem(index).FieldNo);
            TValueBuffer value(def);
            NativeToEngine(def, static_cast<const std::uint8_t*>(buffer), *field, value.Get(), def.MemoryDataSize);
            cursor.SetFieldValue(index, value.Get(), record);
        }
    }
    // Values written while calculating, filtering or supplying new values raise no field-change
    // event; in the other writing states the event tells the framework about the change.
    if (state != db::dsCalcFields && state != db::dsFilter && state != db::dsNewValue)
        DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

TQUVStraightWrite TQUVDataSet::StraightWriteFor(const db::TField& field) const {
    const std::int32_t index = field.FieldNo() - 1;
    // Fields of another dataset, calculated fields and numbers outside the visible list have no
    // column to write to directly.
    if (!cursor_ || field.DataSet() != this || field.Calculated() || index < 0 ||
        index >= cursor_->VisibleFieldDefs.GetCount())
        return TQUVStraightWrite::None;
    const TQUVFieldDef& def = cursor_->FieldDefs.GetItem(cursor_->VisibleFieldDefs.GetItem(index).FieldNo);
    // Exact classes: a subclass may store through setters of its own.
    const std::type_info& type = typeid(field);
    // Advanced type, stored size, field type and class must all agree, because WriteStraight
    // passes the value's bytes to the cursor without conversion. An autoinc column or a subclass
    // of TIntegerField therefore takes the ordinary way.
    if (def.AdvancedType == adtInteger && def.MemoryDataSize == 4 && field.DataType() == db::ftInteger &&
        type == typeid(db::TIntegerField))
        return TQUVStraightWrite::Integer;
    if (def.AdvancedType == adtFloat && def.MemoryDataSize == 8 && field.DataType() == db::ftFloat &&
        type == typeid(db::TFloatField))
        return TQUVStraightWrite::Float;
    // More than one byte is required, so that there is room for at least one character and the
    // terminator; WriteStraight subtracts that byte from the size.
    if (def.AdvancedType == adtString && def.MemoryDataSize > 1 && field.DataType() == db::ftString &&
        type == typeid(db::TStringField))
        return TQUVStraightWrite::Text;
    return TQUVStraightWrite::None;
}

bool TQUVDataSet::WriteStraight(db::TField& field, TQUVStraightWrite kind, const TQUVVariant& value) {
    // False means that nothing was written and the caller must use the field itself. Read-only
    // fields and OnValidate are left to the field's setters, which handle them.
    if (kind == TQUVStraightWrite::None || value.IsNull() || field.ReadOnly || field.OnValidate) return false;
    const db::TDataSetState state = State();
    if (state != db::dsInsert && state != db::dsEdit) return false;
    // The range checks of the field's setters pass every value of the
    // column's type unless the field has a range of its own.
    switch (kind) {
    case TQUVStraightWrite::Integer: {
        const auto& numeric = static_cast<const db::TIntegerField&>(field);
        // Both limits at 0 stand for no range. A field with a minimum of 1 and a maximum of 0
        // already has one and is sent back to its own setter.
        if (value.DataType() != bdtInteger || numeric.MinValue != 0 || numeric.MaxValue != 0) return false;
        break;
    }
    case TQUVStraightWrite::Float: {
        const auto& numeric = static_cast<const db::TFloatField&>(field);
        if (value.DataType() != bdtFloat || numeric.MinValue != 0 || numeric.MaxValue != 0) return false;
        break;
    }
    case TQUVStraightWrite::Text:
        if (value.DataType() != bdtString) return false;
        break;
    default: return false;
    }
    const db::TRecordBuffer record = CurrentStateBuffer();
    if (!cursor_ || !record) return false;
    const std::int32_t index = field.FieldNo() - 1;
    if (kind == TQUVStraightWrite::Text) {
        // As the field's text setter and its native buffer keep it: the
        // characters before the first zero, at most the field's size and the
        // column's, zero-filled behind.
        const TQUVFieldDef& def = cursor_->FieldDefs.GetItem(cursor_->VisibleFieldDefs.GetItem(index).FieldNo);
        const std::string_view text = QUVAnsiTextView(value.Data(), value.DataSize());
        // The shortest of three limits wins: a text of 12 characters, a field size of 10 and a
        // column of 11 bytes give min(12, 10, 10) = 10 characters.
        const std::size_t n = std::min({text.size(), static_cast<std::size_t>(std::max(field.Size(), 0)),
                                        static_cast<std::size_t>(def.MemoryDataSize - 1)});
        TValueBuffer buffer(def);
        std::memcpy(buffer.Get(), text.data(), n);
        cursor_->SetFieldValue(index, buffer.Get(), record);
    } else {
        // The value form of INTEGER and FLOAT is the column's stored form.
        cursor_->SetFieldValue(index, value.Data(), record);
    }
    // The write went past SetFieldData, so the change event it would have raised is raised here.
    DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(&field));
    return true;
}

void TQUVDataSet::DataConvert(db::TField* field, const void* source, void* target, bool toNative) {
    if (field->DataType() != db::ftTimeStamp) {
        db::TDataSet::DataConvert(field, source, target, toNative);
        return;
    }
    if (toNative) {
        // The value form is the time stamp record, the native form the engine's pair of day and
        // milliseconds; the platform date-time is the bridge between them. A time of 06:00 becomes
        // 21600000 in the second number.
        const TQUVTimeStamp stamp = QUVDateTimeToTimeStamp(db::SQLTimeStampToDateTime(db::LoadSQLTimeStamp(source)));
        // The pair fills only the first 8 bytes; the rest is cleared, matching what EngineToNative
        // produces for the same field.
        std::memset(target, 0, static_cast<std::size_t>(field->DataSize()));
        rtl::StoreI32(target, 0, stamp.Date);
        rtl::StoreI32(target, 4, stamp.Time);
    } else {
        const double dateTime = QUVTimeStampToDateTime({rtl::LoadI32(source), rtl::LoadI32(source, 4)});
        db::StoreSQLTimeStamp(target, db::DateTimeToSQLTimeStamp(dateTime));
    }
}

// ---- BLOB fields -----------------------------------------------------------------------------

std::unique_ptr<rtl::TStream> TQUVDataSet::CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) {
    if (mode != db::TBlobStreamMode::bmRead && ReadOnly) QUVRaiseSQLError(QUVErrBlobReadOnly);
    auto stream = std::make_unique<TQUVBLOBStream>(*field, mode);
    // The record is gone: the dataset shows what is there now.
    if (!stream->EngineStream() && !refreshing_ && CurrentStateBuffer() && State() == db::dsBrowse) {
        // The refresh can make the framework read BLOB fields again and come back here. The flag
        // stops such a nested call from refreshing once more, and the guard resets it even when
        // Refresh throws.
        const TQUVRestoreOnExit refreshing(refreshing_, true);
        Refresh();
    }
    return stream;
}

TQUVLocalBLOBStream* TQUVDataSet::OpenFieldBlob(db::TField& field, db::TBlobStreamMode mode) {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilFieldBlob.Code);
    const std::uint8_t engineMode = mode == db::TBlobStreamMode::bmRead    ? QUVBlobOpenRead
                                    : mode == db::TBlobStreamMode::bmWrite ? QUVBlobOpenWrite
                                                                           : QUVBlobOpenReadWrite;
    const db::TDataSetState state = State();
    // Reading is possible in any state with a record; writing needs an edit or insert in progress,
    // since the new value belongs to the record being changed.
    if (engineMode != QUVBlobOpenRead && state != db::dsInsert && state != db::dsEdit)
        QUVRaiseSQLError(QUVErrBlobWriteState);
    const db::TRecordBuffer record = CurrentStateBuffer();
    // Without a record there is no value to stream.
    if (!record) return nullptr;
    // The cursor is only borrowed for this call: its record buffer and position are saved here,
    // and the lambda below puts them back on both the normal and the failing path.
    std::uint8_t* savedRecord = std::exchange(cursor.CurrentRecord, record);
    void* position = cursor.SavePosition();
    const auto restore = [&] {
        // The saved position must be applied before it is freed.
        cursor.RestorePosition(position);
        cursor.FreePosition(position);
        cursor.CurrentRecord = savedRecord;
    };
    TQUVLocalBLOBStream* stream = nullptr;
    try {
        // The shown record need not be the one the cursor stands on, so its reference is loaded
        // from the bookmark area of the buffer. Bof and Eof are cleared because they describe the
        // cursor's former place.
        cursor.RecordId = TQUVRecordId::Load(record + GetRecordSize());
        cursor.Bof = false;
        cursor.Eof = false;
        // Three flags say whether the dataset inserts, edits or browses; in any other state all of
        // them are false. The field is given by its visible index.
        stream = cursor.OpenBlob(state == db::dsInsert, state == db::dsEdit, state == db::dsBrowse, engineMode,
                                 field.FieldNo() - 1);
    } catch (...) {
        restore();
        throw;
    }
    // The stream stays open after the cursor has gone back. It is not the caller's to delete:
    // CloseFieldBlob ends it by field number.
    restore();
    return stream;
}

void TQUVDataSet::CloseFieldBlob(db::TField& field) {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilFieldBlob.Code);
    // Closing may attach the written value to the record, so the cursor has to see the buffer of
    // the current state; the previous one is put back even when the close fails.
    std::uint8_t* savedRecord = std::exchange(cursor.CurrentRecord, CurrentStateBuffer());
    try {
        cursor.CloseBlob(field.FieldNo() - 1);
    } catch (...) {
        cursor.CurrentRecord = savedRecord;
        throw;
    }
    cursor.CurrentRecord = savedRecord;
}

void TQUVDataSet::CloseBlob(db::TField* field) {
    if (field) CloseFieldBlob(*field);
}

void TQUVDataSet::BlobFieldChanged(db::TField& field) {
    DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(&field));
}

// ---- values for the SQL layer ------------------------------------------------------------------

db::TField* TQUVDataSet::FieldOfIndex(std::int32_t index, bool recordNumbering) const {
    std::int32_t visible = index;
    if (recordNumbering) {
        // Stays -1 when no visible field shows this record field, as with one hidden by a
        // projection, and the result is then null. If a record field is shown twice, the last one
        // is taken, since the loop runs to its end.
        visible = -1;
        for (std::int32_t i = 0; i < cursor_->VisibleFieldDefs.GetCount(); ++i)
            if (cursor_->VisibleFieldDefs.GetItem(i).FieldNo == index) visible = i;
    }
    return visible < 0 ? nullptr : Fields().FieldByNumber(visible + 1);
}

void TQUVDataSet::GetFieldValueAsVariant(TQUVVariant& value, std::int32_t index, bool recordNumbering) {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilGetFieldVariant.Code);
    cursor.CurrentRecord = CurrentStateBuffer();
    const TQUVFieldDefs& list = recordNumbering ? cursor.FieldDefs : cursor.VisibleFieldDefs;
    // Everything but a BLOB is read by the cursor directly. An index outside the list goes there
    // too, so the list is never asked for an item it lacks.
    if (index < 0 || index >= list.GetCount() || !list.GetItem(index).IsBlob()) {
        cursor.GetFieldAsVariant(value, index, recordNumbering);
        return;
    }
    const QUVBaseDataType type = list.GetItem(index).BaseType;
    // The variant takes the column's type before anything is read, so each early or empty outcome
    // below leaves a Null of the right type.
    value.Clear(type);
    if (!cursor.CurrentRecord) return;
    std::string bytes;
    if (db::TField* field = FieldOfIndex(index, recordNumbering)) {
        TQUVBLOBStream stream(*field, db::TBlobStreamMode::bmRead);
        const std::int64_t size = stream.Size();
        // The variant and the checked read take a 32-bit size, so a larger BLOB is refused before
        // any memory is reserved for it.
        if (size > INT32_MAX)
            QUVRaiseSQLError({QUVBlobCopyReadCode, TQUVErrorKind::Limit, "BLOB value of %d bytes is too large"}, {size});
        bytes.resize(static_cast<std::size_t>(size));
        stream.SetPosition(0);
        if (size > 0) ReadStreamChecked(bytes.data(), static_cast<std::int32_t>(size), stream, QUVBlobCopyReadCode);
    } else if (auto* local = dynamic_cast<TQUVLocalCursor*>(&cursor); local && recordNumbering) {
        // A field the projection hides: read through the table's list.
        TQUVLocalBLOBStream* stream = local->OpenRecordFieldBlob(false, false, true, QUVBlobOpenRead, index);
        // Without a stream the value stays Null. With one, it is closed on success and on failure,
        // as it belongs to the cursor and would otherwise stay open.
        if (stream) {
            try {
                bytes.resize(static_cast<std::size_t>(stream->Size()));
                stream->SetPosition(0);
                if (!bytes.empty())
                    ReadStreamChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream, QUVBlobCopyReadCode);
            } catch (...) {
                local->CloseRecordFieldBlob(index);
                throw;
            }
            local->CloseRecordFieldBlob(index);
        }
    }
    // A BLOB of length zero never gets here, which is how an empty value ends up as Null.
    if (!bytes.empty()) value.SetAsBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), type, true);
}

void TQUVDataSet::SetFieldValueFromVariant(TQUVVariant& value, std::int32_t index, bool recordNumbering) {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilSetFieldVariant.Code);
    cursor.CurrentRecord = CurrentStateBuffer();
    const TQUVFieldDefs& list = recordNumbering ? cursor.FieldDefs : cursor.VisibleFieldDefs;
    // Null is also left to the cursor, even for a BLOB: clearing a field needs no stream.
    if (index < 0 || index >= list.GetCount() || !list.GetItem(index).IsBlob() || value.IsNull()) {
        cursor.SetFieldFromVariant(value, index, nullptr, recordNumbering);
        return;
    }
    db::TField* field = FieldOfIndex(index, recordNumbering);
    // A BLOB can only be written through a dataset field, so one hidden by a projection is an
    // error here, whereas reading has a way around it.
    if (!field) QUVRaiseSQLError(QUVErrNilSetFieldVariant);
    TQUVBLOBStream stream(*field, db::TBlobStreamMode::bmWrite);
    // An empty value writes nothing, but the stream is still opened and closed, so the old content
    // is replaced.
    if (value.DataSize() > 0) WriteStreamChecked(value.Data(), value.DataSize(), stream, QUVBlobCopyWriteCode);
    // Closing the stream attaches the value to the record and marks the field.
    stream.CloseEngineStream();
}

void TQUVDataSet::CopyFieldValue(std::int32_t sourceIndex, bool recordNumbering, TQUVDataSet* target,
                                 std::int32_t targetIndex) {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilCopyFieldValue.Code);
    if (!target) QUVRaiseSQLError(QUVErrNilCopyTarget);
    TQUVCursor& targetCursor = target->CheckedCursor(QUVErrNilCopyTargetCursor.Code);
    cursor.CurrentRecord = CurrentStateBuffer();
    // Each cursor must look at the buffer of its own dataset's state before the copy: the source
    // is read from the first, the value lands in the second. This method itself calls no Validate
    // and raises no change event on the target.
    targetCursor.CurrentRecord = target->CurrentStateBuffer();
    cursor.CopyFieldValue(sourceIndex, recordNumbering, targetCursor, targetIndex);
}
