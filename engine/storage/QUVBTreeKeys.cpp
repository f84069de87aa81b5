// Record references, key paths and the key descriptions of the trees.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "LittleEndian.h"
#include "QUVBTree.h"
#include "QUVExcept.h"
#include "QUVRecordManager.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"
#include "RtlExcept.h"
#include "QUVStorageErrors.h"

namespace {

// Works on a 64-bit difference, so callers can subtract two int32 values without overflow:
// -2147483648 minus 1 still comes out negative.
std::int32_t Sign(std::int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Throws rather than wrapping, because a wrapped approximate position would look valid and decode
// to a different path.
std::int64_t CheckedMul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) throw rtl::EIntOverflow();
    return r;
}

std::int64_t CheckedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) throw rtl::EIntOverflow();
    return r;
}

// A fan-out of at least 1 gives the position code a number base of at least 2. With base 1 the
// digit count in SetApproxPosition would divide by 1 and not end.
void CheckFanOut(std::int32_t fanOut) {
    if (fanOut < 1) throw EQUVException(QUVBTreeInvalidFanOutCode, {fanOut});
}

} // namespace

// A record reference is compared as a signed 32-bit number, then as the unsigned 16-bit number at
// byte 4. Plain byte order would be wrong for little-endian numbers: 256 is stored as 00 01 00 00
// and would sort before 1, stored as 01 00 00 00. Values of another size are compared byte by byte
// as unsigned bytes, and a size of 0 yields equal.
std::int32_t QUVCompareRecordRefs(const void* a, const void* b, std::int32_t size) {
    if (size == QUVRecordRefSize) {
        const std::int32_t c = Sign(std::int64_t(rtl::LoadI32(a)) - rtl::LoadI32(b));
        if (c != 0) return c;
        return Sign(std::int64_t(rtl::LoadU16(a, 4)) - rtl::LoadU16(b, 4));
    }
    const auto* pa = static_cast<const std::uint8_t*>(a);
    const auto* pb = static_cast<const std::uint8_t*>(b);
    for (std::int32_t i = 0; i < size; ++i)
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------------------------
// TQUVKeyPath

void TQUVKeyPath::Assign(const TQUVKeyPath& source) {
    LevelCount = source.LevelCount;
    CurrentLevel = source.CurrentLevel;
    // Slots past LevelCount keep their old contents, so they must not be read after an assignment.
    for (std::int32_t i = 0; i < LevelCount && i < QUVMaxKeyPathLevels; ++i) Levels[i] = source.Levels[i];
}

void TQUVKeyPath::PushLevel(std::int32_t pageNo, std::int32_t entryNo, std::int32_t entryCount) {
    // CurrentLevel and LevelCount are tested separately since they are public to the walking code
    // and need not be equal. The test comes before the write, so a failed push leaves the path
    // unchanged.
    if (CurrentLevel < 0 || CurrentLevel >= QUVMaxKeyPathLevels || LevelCount >= QUVMaxKeyPathLevels)
        throw EQUVException(QUVBTreeKeyPathFullCode, "Index key path is deeper than %d levels", {QUVMaxKeyPathLevels});
    Levels[CurrentLevel] = {pageNo, entryNo, entryCount};
    // CurrentLevel now names the slot after the one just written, not the pushed level itself.
    ++CurrentLevel;
    ++LevelCount;
}

void TQUVKeyPath::PopLevel() {
    // An empty path cannot be popped. Otherwise the two counters step back together, and the
    // slot's data stays behind until another push overwrites it.
    if (LevelCount <= 0) throw EQUVException(QUVBTreeKeyPathLevelCode, "Invalid index key path");
    --CurrentLevel;
    --LevelCount;
}

TQUVKeyPathLevel& TQUVKeyPath::Current() {
    // When CurrentLevel equals LevelCount, as after pushes that started with both equal, no level
    // is current and this throws. The caller has to set CurrentLevel to a filled slot first.
    if (CurrentLevel < 0 || CurrentLevel >= LevelCount || CurrentLevel >= QUVMaxKeyPathLevels)
        throw EQUVException(QUVBTreeKeyPathLevelCode, "Invalid index key path");
    return Levels[CurrentLevel];
}

// The cast lets a const path share the range check of Current(); nothing is changed through it.
std::int32_t TQUVKeyPath::GetCurrentPageNo() const { return const_cast<TQUVKeyPath*>(this)->Current().PageNo; }

bool TQUVKeyPath::ContainsPage(std::int32_t pageNo) const {
    for (std::int32_t i = 0; i < LevelCount; ++i)
        if (Levels[i].PageNo == pageNo) return true;
    return false;
}

// Orders two positions of one tree from the root down; the first level with different entry
// numbers decides. Entry 2 of page 5 against entry 3 of page 5 gives -1, and the pages below are
// not looked at, as they differ rightly. Paths of unequal depth, or with different pages reached
// through equal entries, cannot belong to the same state of one tree and raise an exception.
std::int32_t TQUVKeyPath::Compare(const TQUVKeyPath& other) const {
    if (LevelCount != other.LevelCount) throw EQUVException(QUVErrKeyPathCompareInvalidIndexKeyPath, "Invalid index key path");
    for (std::int32_t i = 0; i < LevelCount; ++i) {
        if (Levels[i].PageNo != other.Levels[i].PageNo) throw EQUVException(QUVErrKeyPathCompareInvalidIndexKeyPathSecond, "Invalid index key path");
        if (Levels[i].EntryNo < other.Levels[i].EntryNo) return -1;
        if (Levels[i].EntryNo > other.Levels[i].EntryNo) return 1;
    }
    return 0;
}

// Estimates how far through the tree the path lies, from 0 up to but not including 1 for valid
// entries, taking sibling subtrees as equally large. For entry 1 of 4 at the root and entry 2 of
// 10 in the leaf, the leaf step gives c = 2 and a = 10, the root step c = 12 and a = 40, so the
// result is 0.3.
double TQUVKeyPath::GetRelativePosition() const {
    // The fraction is built in floating point: a product of the page fan-outs
    // of a deep path does not fit 64 bits.
    double a = 1;
    double c = 0;
    for (std::int32_t n = LevelCount - 1; n >= 0; --n) {
        c += double(Levels[n].EntryNo) * a;
        a *= double(Levels[n].EntryCount);
    }
    // A level with an entry count of 0 makes the product 0; such paths come from
    // SetApproxPosition. They yield 0 instead of a division by zero. An empty path also gives 0,
    // from 0 / 1.
    return a == 0 ? 0 : c / a;
}

// Packs the entry numbers into one integer, a digit per level in base fanOut + 1. Each digit is
// the entry number plus 1, which keeps a leading entry 0 visible: with fan-out 9, entries 0 and 4
// become digits 1 and 5, so 15. Entry numbers must stay below fanOut, or a digit carries into the
// level above and the number no longer decodes to the same path.
std::int64_t TQUVKeyPath::GetApproxPosition(std::int32_t fanOut) const {
    CheckFanOut(fanOut);
    const std::int64_t base = std::int64_t(fanOut) + 1;
    std::int64_t result = 0;
    for (std::int32_t level = 0; level < LevelCount; ++level)
        result = CheckedAdd(CheckedMul(result, base), std::int64_t(Levels[level].EntryNo) + 1);
    return result;
}

// Reverses GetApproxPosition with the same fan-out: 15 with fan-out 9 has two digits, 15 % 10 - 1
// = 4 for the lower level and 1 - 1 = 0 for the upper. A position below 1 leaves the path cleared.
void TQUVKeyPath::SetApproxPosition(std::int64_t position, std::int32_t fanOut) {
    CheckFanOut(fanOut);
    const std::int64_t base = std::int64_t(fanOut) + 1;
    Clear();
    if (position < 1) return;
    // The depth is not stored in the number, so the digits are counted first. This also lets a too
    // deep position fail before a level is written.
    std::int32_t digits = 0;
    for (std::int64_t p = position; p > 0; p /= base) ++digits;
    if (digits > QUVMaxKeyPathLevels)
        throw EQUVException(QUVBTreeKeyPathFullCode, "Index key path is deeper than %d levels", {QUVMaxKeyPathLevels});
    LevelCount = digits;
    for (std::int32_t level = digits - 1; level >= 0; --level) {
        // The number carries entry numbers alone, so the page is set to -1 and the entry count to
        // 0. A zero digit decodes to entry -1.
        Levels[level] = {-1, static_cast<std::int32_t>(position % base) - 1, 0};
        position /= base;
    }
}

// ---------------------------------------------------------------------------
// Key descriptions

void TQUVBTreeKeyRef::SetColumnCount(std::int32_t count) {
    Columns.resize(static_cast<std::size_t>(count));
    // The int32 shortcut describes the previous columns, so it must be chosen again once the new
    // ones are filled in.
    Int32Key = TQUVInt32Key::None;
}

// Requires room for three entries beside the page header. What accompanies a key is counted as at
// least 4 bytes: a 4-byte key with a 2-byte value counts as 8, so 24 bytes plus the header must
// fit. The key size itself must fit an unsigned 16-bit number.
void TQUVBTreeKeyRef::CheckKeyFits(std::int32_t pageDataSize) const {
    const std::int64_t entry = std::int64_t(KeySize) + std::max<std::int32_t>(ValueSize, 4);
    if (KeySize < 0 || KeySize > 0xFFFF || 3 * entry + QUVBTreeHeaderSize > pageDataSize)
        throw EQUVException(QUVBTreeKeyTooLargeCode, {KeySize, pageDataSize});
}

TQUVPageKeyRef::TQUVPageKeyRef() {
    // This call comes first: it creates the column filled in below and resets Int32Key, which the
    // last line then sets.
    SetColumnCount(1);
    Columns[0].DataType = 7;  // INTEGER
    // A page number cannot be Null, so the part has no flag byte. The number starts at byte 0,
    // hence Plain and not AfterNullFlag below.
    Columns[0].KeyPartSize = Columns[0].FullPartSize = 4;
    KeySize = FullKeySize = 4;
    ValueSize = 2;
    CompareColumnCount = 1;
    Int32Key = TQUVInt32Key::Plain;
}

std::int32_t TQUVPageKeyRef::CompareKeys(const std::uint8_t* givenKey, const std::uint8_t* entryKey,
                                         const std::uint8_t*, const std::uint8_t*, std::int32_t, bool) {
    // The page number is the whole key, so the entry values, the session and the request for a
    // full comparison have no influence.
    return CompareFullKeys(givenKey, entryKey);
}

std::int32_t TQUVPageKeyRef::CompareFullKeys(const std::uint8_t* keyA, const std::uint8_t* keyB) {
    return Sign(std::int64_t(rtl::LoadI32(keyA)) - rtl::LoadI32(keyB));
}

// ---------------------------------------------------------------------------
// Record keys

namespace {

bool IsTextType(QUVBaseDataType type) { return QUVIsStringType(type); }

// Character and byte columns may keep only a prefix of their values.
bool MayBePrefix(QUVBaseDataType type) { return IsTextType(type) || type == bdtBytes || type == bdtVarBytes; }

// Byte columns also get 1, so their lengths and prefixes are counted in bytes by the same
// formulas.
std::int32_t CharSize(QUVBaseDataType type) { return QUVIsWideStringType(type) ? 2 : 1; }

// Compares instead of subtracting, since the difference of two int64 values can overflow and that
// of two unsigned values wraps.
template <typename T>
std::int32_t Order(const std::uint8_t* a, const std::uint8_t* b) {
    const T x = rtl::Load<T>(a), y = rtl::Load<T>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Integer columns, the keys most trees hold, compare here without the
// general value comparison (the same order: their loaded values).
bool CompareIntegerValues(const std::uint8_t* a, const std::uint8_t* b, QUVBaseDataType type, std::int32_t& c) {
    switch (type) {
    case bdtInteger:
    case bdtDate:
    case bdtTime: c = Order<std::int32_t>(a, b); return true;
    case bdtLargeInt: c = Order<std::int64_t>(a, b); return true;
    case bdtSmallInt: c = Order<std::int16_t>(a, b); return true;
    // Read as unsigned, 0xFFFFFFFF sorts last; as an int32 it would be -1 and sort before 0.
    case bdtCardinal: c = Order<std::uint32_t>(a, b); return true;
    // c stays unset here, so a caller may read it only after a result of true.
    default: return false;
    }
}

} // namespace

void TQUVRecordKeyRef::SetColumnCount(std::int32_t count) {
    TQUVBTreeKeyRef::SetColumnCount(count);
    // -1 means that no partial length limits the column. The comparisons index this list with the
    // column number, so its size must match Columns.
    PartialLengths.assign(static_cast<std::size_t>(count), -1);
}

// Lays out two forms of the key side by side: the stored key, which may cut text and bytes to a
// prefix, and the full key with whole values. Each part starts with a Null flag byte. A 4-byte
// integer followed by a 21-byte text indexed to 10 bytes gives stored parts of 5 and 13 bytes, the
// second at offset 5, so KeySize is 18; the full parts are 5 and 22 bytes, so FullKeySize is 27.
void TQUVRecordKeyRef::BuildFromIndexDef(const TQUVIndexDef& indexDef, TQUVIndexedTable* tableData) {
    TableData = tableData;
    SetColumnCount(indexDef.GetColumnCount());
    CompareColumnCount = GetColumnCount();
    KeySize = FullKeySize = 0;
    TQUVBaseFieldManager* fieldManager = tableData ? tableData->GetFieldManager() : nullptr;
    // A null tableData ends here too, which is why it is used below without another test.
    if (!fieldManager) throw EQUVException(QUVErrRecordKeyRefBuildFromIndexDefNoFieldManager, "Pointer is nil");
    const TQUVFieldDefs& fields = fieldManager->FieldDefs;
    for (std::int32_t i = 0; i < GetColumnCount(); ++i) {
        const TQUVIndexColumn& indexColumn = indexDef.GetColumn(i);
        TQUVBTreeKeyColumn& column = Columns[static_cast<std::size_t>(i)];
        // The offsets are taken before this column's sizes are added, so a part begins where the
        // previous one ends.
        column.KeyOffset = KeySize;
        column.FullKeyOffset = FullKeySize;
        const std::int32_t fieldNo = fields.IndexOfName(indexColumn.FieldName);
        if (fieldNo < 0) throw EQUVException(QUVErrRecordKeyRefBuildFromIndexDefCannotFind, "Cannot find index field '%s'", {indexColumn.FieldName});
        const TQUVFieldDef& field = fields.GetItem(fieldNo);
        if (QUVIsBlobType(field.BaseType))
            throw EQUVException(QUVErrRecordKeyRefBuildFromIndexDefCannotIndex,
                                "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, "
                                "please use CAST(blob_field, string) function to convert BLOB field to a string "
                                "expression before indexing.",
                                {field.Name});
        column.RecordOffset = field.MemoryOffset;
        column.FieldNo = fieldNo;
        // Cleared explicitly because resizing Columns keeps entries of an earlier build, whose
        // suffix may have been 2.
        column.SuffixSize = 0;
        column.KeyPartSize = field.MemoryDataSize + 1;
        // Only text and bytes keep a prefix, of one byte at least and of whole
        // characters; any other field is always kept whole.
        if (MayBePrefix(field.BaseType) && indexColumn.MaxIndexedSize < field.MemoryDataSize) {
            // An odd size for a wide text, such as 5, would cut a character in half and is
            // refused.
            if (indexColumn.MaxIndexedSize < 1 || indexColumn.MaxIndexedSize % CharSize(field.BaseType) != 0)
                throw EQUVException(QUVBTreeInvalidPrefixCode, "Invalid indexed size %d of index field '%s'",
                                    {indexColumn.MaxIndexedSize, field.Name});
            column.SuffixSize = 2;
            // The 3 bytes are the Null flag and a two-byte suffix. BuildKey leaves the suffix
            // zero, so a text that fills its prefix still ends in a terminator, narrow or wide.
            column.KeyPartSize = indexColumn.MaxIndexedSize + 3;
        }
        column.FullPartSize = field.MemoryDataSize + 1;
        KeySize += column.KeyPartSize;
        FullKeySize += column.FullPartSize;
        column.DataType = field.BaseType;
        column.Descending = indexColumn.Descending;
        column.NoCase = indexColumn.CaseInsensitive;
    }
    // One whole ascending integer, date or time column orders as its int32.
    if (GetColumnCount() == 1) {
        const TQUVBTreeKeyColumn& only = Columns[0];
        const bool int32 = only.DataType == bdtInteger || only.DataType == bdtDate || only.DataType == bdtTime;
        // Five bytes are the Null flag and a four-byte value. If a condition fails, Int32Key keeps
        // the None that SetColumnCount gave it.
        if (int32 && !only.Descending && only.SuffixSize == 0 && only.KeyOffset == 0 && only.KeyPartSize == 5)
            Int32Key = TQUVInt32Key::AfterNullFlag;
    }
    // Every leaf entry carries a record reference; the entries must fit the
    // index's pages three times over.
    ValueSize = QUVRecordRefSize;
    TQUVPageManager* pages = tableData->GetPageManagerForIndex(indexDef);
    if (!pages) throw EQUVException(QUVErrRecordKeyRefBuildFromIndexDefNoFieldManager, "Pointer is nil");
    // Checked last, since it needs the final KeySize and ValueSize.
    CheckKeyFits(pages->PageDataSize);
}

// Writes the stored form of the key into a buffer of KeySize bytes. The record's address is
// remembered, not its contents: CompareKeysFrom may read the record again through LastRecordData,
// so it must stay alive and unchanged as long as the key is used for full comparisons.
void TQUVRecordKeyRef::BuildKey(const std::uint8_t* record, std::uint8_t* key) {
    LastRecordData = record;
    for (const TQUVBTreeKeyColumn& column : Columns) {
        std::uint8_t* part = key + column.KeyOffset;
        // Zeroing the part first gives Null columns a fixed content and leaves the suffix bytes as
        // terminator.
        std::memset(part, 0, static_cast<std::size_t>(column.KeyPartSize));
        if (QUVGetNullBit(column.FieldNo, record)) {
            part[0] = 1;
            continue;
        }
        // The count leaves out flag and suffix: a part of 13 bytes with a suffix of 2 takes 10
        // bytes from the record. For a column kept whole it is the entire field.
        std::memcpy(part + 1, record + column.RecordOffset,
                    static_cast<std::size_t>(column.KeyPartSize - column.SuffixSize - 1));
    }
}

// Same flag and value layout as BuildKey, but at the full offsets and without cutting. It leaves
// LastRecordData alone, so building the key of a fetched record does not displace the record being
// searched for.
void TQUVRecordKeyRef::BuildFullKey(const std::uint8_t* record, std::uint8_t* key) const {
    for (const TQUVBTreeKeyColumn& column : Columns) {
        std::uint8_t* part = key + column.FullKeyOffset;
        std::memset(part, 0, static_cast<std::size_t>(column.FullPartSize));
        if (QUVGetNullBit(column.FieldNo, record)) {
            part[0] = 1;
            continue;
        }
        std::memcpy(part + 1, record + column.RecordOffset, static_cast<std::size_t>(column.FullPartSize - 1));
    }
}

// Fetches the record a reference points to and builds its full key while the temporary buffer
// still exists. Each call costs a record read, so the comparison comes here only when the prefixes
// cannot decide. A record that is not found raises an exception, as the index order could not be
// determined without it.
void TQUVRecordKeyRef::ReadRecordFullKey(const std::uint8_t* recordRef, std::uint8_t* fullKey, std::int32_t sessionId) {
    TQUVBaseFieldManager* fieldManager = TableData ? TableData->GetFieldManager() : nullptr;
    TQUVBaseRecordManager* records = TableData ? TableData->GetRecordManager() : nullptr;
    if (!fieldManager || !records) throw EQUVException(QUVErrRecordKeyRefReadRecordFullKeyCannotRetreive, "Cannot retreive record for index");
    TQUVMemoryHolder buffer(fieldManager->FieldDefs.GetMemoryRecordSize(), true);
    TQUVNavigationRequest request;
    request.Mode = QUVNavigateCurrent;
    request.RecordId = TQUVRecordId::Load(recordRef);
    request.Buffer = buffer.get();
    records->GetRecord(sessionId, request);
    if (request.Result != QUVRecordFound) throw EQUVException(QUVErrRecordKeyRefReadRecordFullKeyCannotRetreive, "Cannot retreive record for index");
    BuildFullKey(buffer.get(), fullKey);
}

// Sets how many characters of each text column later comparisons consider, taken from the length
// of the search text: "abc" limits its column to 3. Null columns and other types stay unlimited.
// The limits last until the next call or SetColumnCount, so a call with partial false is needed
// before exact comparisons.
void TQUVRecordKeyRef::SetPartialLengths(const std::uint8_t* record, bool partial) {
    PartialLengths.assign(Columns.size(), -1);
    if (!partial || !record) return;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const TQUVBTreeKeyColumn& column = Columns[i];
        if (!IsTextType(column.DataType) || QUVGetNullBit(column.FieldNo, record)) continue;
        const std::uint8_t* value = record + column.RecordOffset;
        const std::int32_t size = CharSize(column.DataType);
        // The field's size without its flag byte, in characters; it stops the scan for a text that
        // has no terminator.
        const std::int32_t capacity = (column.FullPartSize - 1) / size;
        std::int32_t length = 0;
        while (length < capacity &&
               (size == 1 ? value[length] != 0 : rtl::LoadU16(value, static_cast<std::size_t>(length) * 2) != 0))
            ++length;
        PartialLengths[i] = length;
    }
}

// Turns a requested length into a character count that stays inside the part. For 20 bytes of wide
// text the capacity is 10, so -1 gives 10, 3 stays 3 and 21 becomes 10. Types other than text and
// bdtBytes get their length back unchanged.
std::int32_t TQUVRecordKeyRef::TextLimit(const TQUVBTreeKeyColumn& column, std::int32_t valueBytes,
                                         std::int32_t length) const {
    if (!IsTextType(column.DataType) && column.DataType != bdtBytes) return length;
    // A key's text stops at its terminator; bounding the characters read keeps
    // a damaged key without one inside its own part.
    const std::int32_t capacity = valueBytes / CharSize(column.DataType);
    return length < 0 ? capacity : std::min(length, capacity);
}

// Tells whether the value may continue beyond its stored prefix. With a narrow prefix of 4, "abc"
// has a zero in the fourth byte and is complete, while "abcd" has none and may be the start of a
// longer text. A Null has nothing to continue.
bool TQUVRecordKeyRef::FillsPrefix(const TQUVBTreeKeyColumn& column, const std::uint8_t* key) const {
    if (key[column.KeyOffset] == 1) return false;
    const std::uint8_t* value = key + column.KeyOffset + 1;
    const std::int32_t bytes = column.KeyPartSize - column.SuffixSize - 1;
    if (CharSize(column.DataType) == 2) {
        // Wide text is tested two bytes at a time, because a single zero byte is an ordinary half
        // of many characters.
        for (std::int32_t i = 0; i + 1 < bytes; i += 2)
            if (rtl::LoadU16(value, static_cast<std::size_t>(i)) == 0) return false;
        return true;
    }
    return std::memchr(value, 0, static_cast<std::size_t>(bytes)) == nullptr;
}

std::int32_t TQUVRecordKeyRef::CompareKeys(const std::uint8_t* givenKey, const std::uint8_t* entryKey,
                                           const std::uint8_t* entryValue, const std::uint8_t* otherValue,
                                           std::int32_t sessionId, bool full) {
    // Non-Null integer columns, kept whole, decide by their order alone; the
    // first other column hands the rest of the comparison to the general loop.
    const std::int32_t count = std::min<std::int32_t>(CompareColumnCount, GetColumnCount());
    for (std::int32_t i = 0; i < count; ++i) {
        const TQUVBTreeKeyColumn& column = Columns[static_cast<std::size_t>(i)];
        const std::uint8_t* given = givenKey + column.KeyOffset;
        const std::uint8_t* entry = entryKey + column.KeyOffset;
        std::int32_t c;
        // Column i is passed on because the columns before it are already known to be equal. The
        // Null tests come first, so the value bytes of a Null are not compared as a number.
        if (given[0] == 1 || entry[0] == 1 || !CompareIntegerValues(given + 1, entry + 1, column.DataType, c))
            return CompareKeysFrom(i, givenKey, entryKey, entryValue, otherValue, sessionId, full);
        if (c != 0) return column.Descending ? -c : c;
    }
    return 0;
}

// Compares from column first on; a negative result puts the given key before the entry. Stored
// parts are used as long as they decide. With full set, equal prefixes can lead to reading the
// records behind the keys: entryValue refers to the entry's record, otherValue to the given key's,
// or null when the given key came from the last BuildKey.
std::int32_t TQUVRecordKeyRef::CompareKeysFrom(std::int32_t first, const std::uint8_t* givenKey,
                                               const std::uint8_t* entryKey, const std::uint8_t* entryValue,
                                               const std::uint8_t* otherValue, std::int32_t sessionId, bool full) {
    const std::int32_t count = std::min<std::int32_t>(CompareColumnCount, GetColumnCount());
    for (std::int32_t i = first; i < count; ++i) {
        const TQUVBTreeKeyColumn& column = Columns[static_cast<std::size_t>(i)];
        const bool givenNull = givenKey[column.KeyOffset] == 1;
        const bool entryNull = entryKey[column.KeyOffset] == 1;
        const std::uint8_t* given = givenKey + column.KeyOffset + 1;
        const std::uint8_t* entry = entryKey + column.KeyOffset + 1;
        std::int32_t c;
        if (!givenNull && !entryNull && CompareIntegerValues(given, entry, column.DataType, c)) {
            if (c != 0) return column.Descending ? -c : c;
            continue;
        }
        const std::int32_t valueBytes = column.KeyPartSize - column.SuffixSize - 1;
        const std::int32_t partial = PartialLengths[static_cast<std::size_t>(i)];
        // The cap of valueBytes + 1 stays above the prefix's capacity, so a longer search text
        // still counts as unlimited below. With a narrow prefix of 10, a length of 25 becomes 11
        // and exceeds 10, while 4 stays 4 and limits the comparison.
        const std::int32_t length = partial < 0 ? -1 : std::min(partial, valueBytes + 1);
        // A Null sorts before every value and equals Null, whatever the type.
        if (givenNull || entryNull) c = givenNull == entryNull ? 0 : (givenNull ? -1 : 1);
        else if (!QUVCompareFixedValues(given, entry, column.DataType, c))
            c = QUVCompareValuesResult(given, entry, column.DataType, column.DataType, false, false,
                                       TextLimit(column, valueBytes, length), column.NoCase, QUVDefaultLocale);
        if (c == 0 && column.SuffixSize != 0) {
            // Equal prefixes count as a match here. Later columns must not decide, because they
            // are ordered only among entries whose whole value in this column is equal.
            if (!full) return 0;
            // Equal prefixes decide nothing when the given value fills its
            // prefix (and the comparison is not limited to fewer characters).
            const bool limited = length >= 0 && length <= valueBytes / CharSize(column.DataType);
            // With a prefix of 4, "abcde" and "abcdz" are both stored as "abcd", so the records
            // have to settle it. Without entryValue there is no record to read, and the next
            // column is compared.
            if (entryValue && !limited && FillsPrefix(column, givenKey)) {
                TQUVMemoryHolder givenFull = AllocFullKey(), entryFull = AllocFullKey();
                if (otherValue) {
                    ReadRecordFullKey(otherValue, givenFull.get(), sessionId);
                } else {
                    if (!LastRecordData) throw EQUVException(QUVErrRecordKeyRefReadRecordFullKeyCannotRetreive, "Cannot retreive record for index");
                    BuildFullKey(LastRecordData, givenFull.get());
                }
                ReadRecordFullKey(entryValue, entryFull.get(), sessionId);
                // The full comparison starts again at the first column and applies the descending
                // order itself, so its result is returned without another change of sign.
                return CompareFullKeys(givenFull.get(), entryFull.get());
            }
            continue;
        }
        if (column.Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

// Both keys must have the layout of BuildFullKey. The partial lengths apply here as well, so a
// partial search stays partial when it falls back to whole values.
std::int32_t TQUVRecordKeyRef::CompareFullKeys(const std::uint8_t* keyA, const std::uint8_t* keyB) {
    // CompareColumnCount can restrict the comparison to the leading columns; the minimum keeps a
    // larger setting from reading past Columns.
    const std::int32_t count = std::min<std::int32_t>(CompareColumnCount, GetColumnCount());
    for (std::int32_t i = 0; i < count; ++i) {
        const TQUVBTreeKeyColumn& column = Columns[static_cast<std::size_t>(i)];
        const std::uint8_t* a = keyA + column.FullKeyOffset;
        const std::uint8_t* b = keyB + column.FullKeyOffset;
        std::int32_t c = QUVCompareValuesResult(a + 1, b + 1, column.DataType, column.DataType, a[0] == 1, b[0] == 1,
                                                TextLimit(column, column.FullPartSize - 1,
                                                          PartialLengths[static_cast<std::size_t>(i)]),
                                                column.NoCase, QUVDefaultLocale);
        if (column.Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}
