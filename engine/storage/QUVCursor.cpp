/*
 * Translates between a caller's view of a record and its bytes in memory, and keeps the settings
 * and position that scans of the table depend on. Field access by visible number goes through
 * FieldNo to the table field behind it; SetProjection builds that mapping. Changes of index, range
 * or filter expression end in ScanSettingsChanged, whose new stamp outdates the kept scan
 * conditions. Saved positions carry Bof, Eof and RecordId but no record bytes. A record identity
 * reduces a record to comparable bytes: the constructor picks the fields, Write lays them out and
 * Matches compares them.
 */
#include "QUVCursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "LittleEndian.h"
#include "QUVEngineServices.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVScanConditions.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"
#include "QUVStorageErrors.h"

namespace {

constexpr const char* kInvalidFieldNumber = "Invalid field number - FieldNo = %d, FieldCount = %d";

// Zeroes the bytes of a text field behind its terminator (`unit` bytes per
// character); a field without a terminator is left as it is.
void ClearTail(std::uint8_t* field, std::int32_t size, std::int32_t unit) {
    // Steps by whole characters, and the bound keeps field[i + 1] inside the field when `unit` is
    // 2.
    for (std::int32_t i = 0; i + unit <= size; i += unit) {
        // A wide terminator needs both bytes of one character to be zero. In 41 00 00 42 the two
        // middle bytes belong to different characters, so nothing is cleared; in 41 00 00 00 the
        // match is at i = 2 and clearing starts at byte 4.
        if (field[i] == 0 && (unit == 1 || field[i + 1] == 0)) {
            std::memset(field + i + unit, 0, static_cast<std::size_t>(size - i - unit));
            return;
        }
    }
}

} // namespace

TQUVCursor::TQUVCursor() = default;

TQUVCursor::~TQUVCursor() = default;

void TQUVCursor::RenameField(const std::string& oldName, const std::string& newName) {
    TQUVFieldDef* field = FieldDefs.FindByName(oldName);
    if (!field) throw EQUVException(QUVErrCursorRenameFieldFieldFound, QUVFieldNameNotFoundMessage, {oldName});
    // Renaming a field to the name it already has is refused too, because the lookup finds the
    // field itself. All checks come before the assignment, so a refusal leaves the definitions
    // unchanged.
    if (FieldDefs.FindByName(newName))
        throw EQUVException(QUVErrCursorRenameFieldCannotRename, "Cannot rename field '%s'. Field '%s' already exists", {oldName, newName});
    // The length is counted in bytes of the string, and the message quotes only the first 32 of
    // them.
    if (static_cast<std::int64_t>(newName.size()) > QUVMaxNameLength)
        throw EQUVException(QUVErrCursorRenameFieldCannotRename, QUVNameTooLongMessage,
                            {newName.substr(0, 32) + "...", static_cast<std::int32_t>(newName.size()), QUVMaxNameLength});
    field->Name = newName;
    // The name was assigned straight into the field, so the list's stamp has to be renewed by
    // hand.
    FieldDefs.RenewStamp();
}

void TQUVCursor::FreeRecordBuffer(std::uint8_t*& buffer) {
    if (!buffer) return;
    void* block = buffer;
    // Cleared before the release, so the caller's pointer does not dangle if Release throws, and a
    // second call does nothing.
    buffer = nullptr;
    QUVMemoryManager.Release(block);
}

void TQUVCursor::SetIndexName(const std::string& name) {
    IndexName = name;
    const TQUVIndexDef* index = IndexDefs.FindByName(name);
    // An unknown name is no error here: IndexId becomes -1 and HasActiveIndex gives false, while
    // IndexName keeps the text.
    IndexId = index ? index->ObjectId : -1;
    ScanSettingsChanged();
}

void TQUVCursor::SetRange(const std::uint8_t* startKey, const std::uint8_t* endKey, std::int32_t startKeyFieldCount,
                          std::int32_t endKeyFieldCount, bool startExclusive, bool endExclusive) {
    // Only the pointers are kept, so the key buffers must stay valid until CancelRange or another
    // SetRange replaces them. One key may be null; HasRange needs just one of the two.
    RangeStartKey = startKey;
    RangeEndKey = endKey;
    RangeStartKeyFieldCount = startKeyFieldCount;
    RangeEndKeyFieldCount = endKeyFieldCount;
    RangeStartExclusive = startExclusive;
    RangeEndExclusive = endExclusive;
    InvalidateFilterBitmap();
}

void TQUVCursor::CancelRange() {
    // Clearing the two pointers is enough to end the range, as HasRange looks at nothing else; the
    // field counts and exclusive flags keep their old values until the next SetRange.
    RangeStartKey = nullptr;
    RangeEndKey = nullptr;
    InvalidateFilterBitmap();
}

void TQUVCursor::SetFilterExpression(TQUVExpression* expression, TQUVOperatorHandle* op, TQUVCursor* outerCursor) {
    BoundFilterExpression = expression;
    ScanSettingsChanged();
    if (expression) expression->BindToCursor(this, op, outerCursor);
}

void TQUVCursor::InvalidateFilterBitmap() {
    if (FilterBitmap) FilterBitmap->Invalidate();
    ScanSettingsChanged();
}

void TQUVCursor::ScanSettingsChanged() {
    // The stamp is renewed even when the kept conditions stay in memory because a scan is using
    // them: the stamp they carry then no longer matches, which marks them as out of date.
    ScanSettingsStamp = QUVNewStamp();
    // Memory goes at the next First, or now when no scan is using it.
    if (KeptScanConditions && !KeptScanConditions->InUse) KeptScanConditions.reset();
}

bool TQUVCursor::GetFieldValue(std::int32_t fieldNo, void* value, const void* record) const {
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.GetCount())
        throw EQUVException(QUVErrCursorGetFieldValueInvalidField, kInvalidFieldNumber, {fieldNo, VisibleFieldDefs.GetCount()});
    // With a projection of table fields 3 and 1, visible number 0 reads table field 3 and visible
    // number 1 reads table field 1.
    return QUVRecordGetFieldValue(VisibleFieldDefs.GetItem(fieldNo).FieldNo, FieldDefs, value, record);
}

void TQUVCursor::SetFieldValue(std::int32_t fieldNo, const void* value, void* record) const {
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.GetCount())
        throw EQUVException(QUVErrCursorSetFieldValueInvalidField, kInvalidFieldNumber, {fieldNo, VisibleFieldDefs.GetCount()});
    QUVRecordSetFieldValue(VisibleFieldDefs.GetItem(fieldNo).FieldNo, FieldDefs, value, record);
}

const TQUVFieldDef& TQUVCursor::ListField(std::int32_t fieldNo, bool tableList, std::int32_t tableCode,
                                          std::int32_t visibleCode, std::int32_t& nullBit) const {
    const TQUVFieldDefs& list = tableList ? FieldDefs : VisibleFieldDefs;
    if (fieldNo < 0 || fieldNo >= list.GetCount())
        throw EQUVException(tableList ? tableCode : visibleCode, kInvalidFieldNumber, {fieldNo, list.GetCount()});
    const TQUVFieldDef& field = list.GetItem(fieldNo);
    // Null bits are numbered by table field. In the table list the position is that number; a
    // visible field's position may differ, so its FieldNo is used instead.
    nullBit = tableList ? fieldNo : field.FieldNo;
    return field;
}

void TQUVCursor::GetFieldAsVariant(TQUVVariant& value, std::int32_t fieldNo, bool tableList) const {
    std::int32_t nullBit = 0;
    const TQUVFieldDef& field = ListField(fieldNo, tableList, QUVErrCursorGetFieldAsVariantInvalidFieldFieldTable, QUVErrCursorGetFieldAsVariantInvalidFieldFieldVisible, nullBit);
    if (QUVGetNullBit(nullBit, CurrentRecord)) {
        value.SetNull();
        return;
    }
    // The value owns its copy, so it stays valid when the next read overwrites CurrentRecord.
    value.SetAsBuffer(CurrentRecord + field.MemoryOffset, field.MemoryDataSize, field.BaseType, true);
}

void TQUVCursor::SetFieldFromVariant(TQUVVariant& value, std::int32_t fieldNo, void* record, bool tableList) const {
    std::int32_t nullBit = 0;
    const TQUVFieldDef& field = ListField(fieldNo, tableList, QUVErrCursorSetFieldFromVariantInvalidFieldFieldTable, QUVErrCursorSetFieldFromVariantInvalidFieldFieldVisible, nullBit);
    auto* target = static_cast<std::uint8_t*>(record ? record : CurrentRecord);
    if (value.IsNull()) {
        QUVSetNullBit(true, nullBit, target);
        return;
    }
    // Converted and measured before the record changes, so a failure leaves the field as it was.
    value.ConvertTo(field.BaseType);
    // A zeroed scratch copy: on the stack for the usual field sizes.
    const auto size = static_cast<std::size_t>(std::max(field.MemoryDataSize, 1));
    std::array<std::uint8_t, 64> small;
    std::vector<std::uint8_t> large;
    std::uint8_t* bytes = small.data();
    // Only the bytes the field needs are zeroed, not the whole array; fields over 64 bytes go to
    // the heap.
    if (size <= small.size()) {
        std::memset(bytes, 0, size);
    } else {
        large.assign(size, 0);
        bytes = large.data();
    }
    const bool copied = value.GetAsBuffer(bytes, field.MemoryDataSize);  // 20056 when it does not fit
    QUVSetNullBit(false, nullBit, target);
    // Only DataSize() bytes are written. If a value takes 5 bytes of an 11-byte field, the last 6
    // keep what they held before; ClearStringTails removes such leftovers from text fields.
    if (copied) std::memcpy(target + field.MemoryOffset, bytes, static_cast<std::size_t>(value.DataSize()));
}

void TQUVCursor::ClearStringTails(void* record) const {
    auto* bytes = static_cast<std::uint8_t*>(record);
    // Walks the table list rather than the visible one, so text fields outside the projection are
    // cleaned too, and `i` serves directly as the null bit number.
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQUVFieldDef& f = FieldDefs.GetItem(i);
        if (!QUVIsStringType(f.BaseType)) continue;
        std::uint8_t* field = bytes + f.MemoryOffset;
        if (QUVGetNullBit(i, record))
            std::memset(field, 0, static_cast<std::size_t>(f.MemoryDataSize));
        else
            ClearTail(field, f.MemoryDataSize, QUVIsWideStringType(f.BaseType) ? 2 : 1);
    }
}

std::uint8_t* TQUVCursor::AllocRecordBuffer() const {
    return static_cast<std::uint8_t*>(QUVMemoryManager.AllocateZeroed(RecordBufferSize));
}

std::uint8_t* TQUVCursor::AllocKeyBuffer() const {
    return static_cast<std::uint8_t*>(QUVMemoryManager.Allocate(KeyBufferSize));
}

void TQUVCursor::InitRecordBuffer(std::uint8_t* buffer) {
    // KeyBufferSize is one byte less than RecordBufferSize, so this fits both kinds of buffer; in
    // a record buffer the final state byte is not touched.
    std::memset(buffer, 0, static_cast<std::size_t>(KeyBufferSize));
    InitRecord(buffer, false);
}

void* TQUVCursor::SavePosition() const {
    // The caller owns the block and hands it back through FreePosition.
    void* block = QUVMemoryManager.Allocate(QUVSavedPositionSize);
    SavePositionTo(block);
    return block;
}

void TQUVCursor::SavePositionTo(void* position) const {
    rtl::StoreU8(position, 0, Bof ? 1 : 0);
    rtl::StoreU8(position, 1, Eof ? 1 : 0);
    RecordId.Store(static_cast<std::uint8_t*>(position) + 2);
}

// CurrentRecord is not read again, so after a restore its bytes may belong to another record than
// RecordId names.
void TQUVCursor::RestorePosition(const void* position) {
    Bof = rtl::LoadU8(position, 0) != 0;
    Eof = rtl::LoadU8(position, 1) != 0;
    RecordId = TQUVRecordId::Load(static_cast<const std::uint8_t*>(position) + 2);
}

void TQUVCursor::FreePosition(void*& position) const {
    if (position) QUVMemoryManager.Release(position);
}

TQUVSetAsideRecord::TQUVSetAsideRecord(TQUVCursor& cursor)
    : cursor_(cursor), position_(cursor), scratch_(cursor.AllocRecordBuffer()),
      own_(std::exchange(cursor.CurrentRecord, scratch_)) {}

TQUVSetAsideRecord::~TQUVSetAsideRecord() noexcept(false) {
    // The destructor of position_ restores once more afterwards, which changes nothing.
    position_.Restore();
    // Put back before the scratch buffer is released, so the cursor has its own buffer again even
    // when the release fails.
    cursor_.CurrentRecord = own_;
    try {
        cursor_.FreeRecordBuffer(scratch_);
    } catch (...) {
        // The failure that unwinds the scope is the one to report.
        if (!unwind_.Unwinding()) throw;
    }
}

void TQUVCursor::SetProjection(const std::vector<std::string>& names, const std::vector<std::string>& aliases) {
    const auto count = static_cast<std::int32_t>(names.size());
    if (aliases.size() != names.size())
        throw EQUVException(QUVErrCursorSetProjectionDifferentLists, QUVListLengthMessage, {count, static_cast<std::int32_t>(aliases.size())});
    if (names.empty()) throw EQUVException(QUVErrCursorSetProjectionNoFields, "No fields were specified while setting projection");
    // The two checks on the lists come first, so a failure there keeps the former projection.
    VisibleFieldDefs.Clear();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        const std::int32_t tableField = FieldDefs.IndexOfName(name);
        if (tableField < 0) throw EQUVException(QUVErrCursorSetProjectionCannotFind, "Cannot find field %s", {name});
        const std::string& alias = aliases[static_cast<std::size_t>(i)];
        std::string visibleName = FieldDefs.GetItem(tableField).Name;
        // Only aliases are made distinct; a field without one takes its table name even if that
        // name is already in the list.
        if (!alias.empty()) {
            // The alias itself, then the alias with "_1", "_2", ... up to the
            // number of names; the last candidate when all are taken.
            visibleName = alias;
            // Three names that all have the alias "X" become "X", "X_1" and "X_2".
            for (std::int32_t k = 1; k <= count && VisibleFieldDefs.IndexOfName(visibleName) >= 0; ++k)
                visibleName = alias + "_" + std::to_string(k);
        }
        TQUVFieldDef& copy = VisibleFieldDefs.AddFieldDef();
        copy.Assign(FieldDefs.GetItem(tableField));
        // FieldNo and Name are set after Assign, which would otherwise overwrite them with the
        // table field's own. FieldNo is the link that every access by visible number follows.
        copy.FieldNo = tableField;
        copy.Name = visibleName;
    }
}

// ---- record identity ------------------------------------------------------------------

TQUVRecordIdentity::TQUVRecordIdentity(const TQUVCursor& cursor) {
    const TQUVFieldDefs& fields = cursor.FieldDefs;
    const auto columnsOf = [](const TQUVIndexDef& index) {
        std::vector<std::string> names;
        for (const TQUVIndexColumn& column : index.Columns) names.push_back(column.FieldName);
        return names;
    };
    // Tries the indexes first, then the constraints, and stops at the first key UseFields accepts.
    // Temporary indexes are passed over, and so is a key with an unknown field or with BLOB fields
    // only.
    const auto keyOf = [&](bool primary) {
        for (std::int32_t i = 0; i < cursor.IndexDefs.GetCount(); ++i) {
            const TQUVIndexDef& index = cursor.IndexDefs.GetItem(i);
            if (index.Temporary == 0 && (primary ? index.Primary : index.Unique) && UseFields(fields, columnsOf(index)))
                return true;
        }
        const std::uint8_t wanted = primary ? QUVConstraintTypePrimary : QUVConstraintTypeUnique;
        for (std::int32_t i = 0; i < cursor.ConstraintDefs.GetCount(); ++i) {
            const TQUVConstraintDef& constraint = cursor.ConstraintDefs.GetItem(i);
            // The type test must precede the cast below, which is not checked at run time.
            if (constraint.ConstraintType != wanted) continue;
            std::vector<std::string> names;
            for (const TQUVConstraintColumn& column : static_cast<const TQUVConstraintDefUnique&>(constraint).Columns)
                names.push_back(column.FieldName);
            if (UseFields(fields, names)) return true;
        }
        return false;
    };
    if (keyOf(true)) return;
    // All AUTOINC fields are taken together, not just the first.
    for (std::int32_t i = 0; i < fields.GetCount(); ++i)
        if (QUVIsAutoincAdvancedType(fields.GetItem(i).AdvancedType)) Add(fields, i);
    // Parts present here can only come from the AUTOINC fields, because a key that was turned down
    // adds none.
    if (!parts_.empty() || keyOf(false)) return;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i)
        if (!fields.GetItem(i).IsBlob()) Add(fields, i);
}

bool TQUVRecordIdentity::UseFields(const TQUVFieldDefs& fields, const std::vector<std::string>& names) {
    // Numbers are collected before anything is added, so a missing name leaves parts_ and size_
    // untouched for the next candidate.
    std::vector<std::int32_t> numbers;
    for (const std::string& name : names) {
        const std::int32_t fieldNo = fields.IndexOfName(name);
        if (fieldNo < 0) return false;
        // A BLOB column is left out while the rest of the key still counts: a key on an integer
        // and a BLOB is represented by the integer alone.
        if (!fields.GetItem(fieldNo).IsBlob()) numbers.push_back(fieldNo);
    }
    for (const std::int32_t fieldNo : numbers) Add(fields, fieldNo);
    return !numbers.empty();
}

void TQUVRecordIdentity::Add(const TQUVFieldDefs& fields, std::int32_t fieldNo) {
    const TQUVFieldDef& field = fields.GetItem(fieldNo);
    const std::int32_t unit = !QUVIsStringType(field.BaseType) ? 0 : QUVIsWideStringType(field.BaseType) ? 2 : 1;
    // Offset and size are copied from the definition, so the identity fits only records with the
    // layout the cursor had at construction.
    parts_.push_back({fieldNo, field.MemoryOffset, field.MemoryDataSize, unit});
    // The extra byte is the null flag. A 4-byte integer and a 21-byte text field give 5 + 22 = 27
    // bytes.
    size_ += 1 + field.MemoryDataSize;
}

void TQUVRecordIdentity::Write(const std::uint8_t* record, std::uint8_t* identity) const {
    for (const TPart& part : parts_) {
        // The flag keeps Null apart from a stored zero: a Null 4-byte integer gives 01 00 00 00
        // 00, the value 0 gives 00 00 00 00 00.
        const bool null = QUVGetNullBit(part.FieldNo, record);
        *identity++ = null ? 1 : 0;
        const auto size = static_cast<std::size_t>(part.Size);
        if (null) {
            std::memset(identity, 0, size);
        } else {
            std::memcpy(identity, record + part.Offset, size);
            // The tail is cleared in the copy, so the record stays unchanged and equal texts with
            // different leftovers still give equal bytes.
            if (part.TextUnit) ClearTail(identity, part.Size, part.TextUnit);
        }
        identity += size;
    }
}

bool TQUVRecordIdentity::Matches(const std::uint8_t* record, const std::uint8_t* identity) const {
    // Without any part, as with a default-constructed identity or a table of BLOB fields only,
    // there is nothing to compare and every record matches.
    if (size_ == 0) return true;
    std::vector<std::uint8_t> own(static_cast<std::size_t>(size_));
    // Going through Write gives both sides the same normal form, which is what lets a plain byte
    // comparison decide. `identity` must hold at least Size() bytes written with the same choice
    // of fields.
    Write(record, own.data());
    return std::memcmp(own.data(), identity, own.size()) == 0;
}
