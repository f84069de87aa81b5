// Record references, key paths and the key descriptions of the trees.
#include <cmath>
#include <cstring>

#include "LittleEndian.h"
#include "QUVBTree.h"
#include "QUVExcept.h"
#include "RtlExcept.h"

namespace {

std::int32_t Sign(std::int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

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

void CheckFanOut(std::int32_t fanOut) {
    if (fanOut < 1) throw EQUVException(QUVBTreeInvalidFanOutCode, "Invalid index fan-out = %d", {fanOut});
}

} // namespace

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
    for (std::int32_t i = 0; i < LevelCount && i < QUVMaxKeyPathLevels; ++i) Levels[i] = source.Levels[i];
}

void TQUVKeyPath::PushLevel(std::int32_t pageNo, std::int32_t entryNo, std::int32_t entryCount) {
    if (CurrentLevel < 0 || CurrentLevel >= QUVMaxKeyPathLevels || LevelCount >= QUVMaxKeyPathLevels)
        throw EQUVException(QUVBTreeKeyPathFullCode, "Index key path is deeper than %d levels", {QUVMaxKeyPathLevels});
    Levels[CurrentLevel] = {pageNo, entryNo, entryCount};
    ++CurrentLevel;
    ++LevelCount;
}

void TQUVKeyPath::PopLevel() {
    if (LevelCount <= 0) throw EQUVException(QUVBTreeKeyPathLevelCode, "Invalid index key path");
    --CurrentLevel;
    --LevelCount;
}

TQUVKeyPathLevel& TQUVKeyPath::Current() {
    if (CurrentLevel < 0 || CurrentLevel >= LevelCount || CurrentLevel >= QUVMaxKeyPathLevels)
        throw EQUVException(QUVBTreeKeyPathLevelCode, "Invalid index key path");
    return Levels[CurrentLevel];
}

std::int32_t TQUVKeyPath::GetCurrentPageNo() const { return const_cast<TQUVKeyPath*>(this)->Current().PageNo; }

bool TQUVKeyPath::ContainsPage(std::int32_t pageNo) const {
    for (std::int32_t i = 0; i < LevelCount; ++i)
        if (Levels[i].PageNo == pageNo) return true;
    return false;
}

std::int32_t TQUVKeyPath::Compare(const TQUVKeyPath& other) const {
    if (LevelCount != other.LevelCount) throw EQUVException(20051, "Invalid index key path");
    for (std::int32_t i = 0; i < LevelCount; ++i) {
        if (Levels[i].PageNo != other.Levels[i].PageNo) throw EQUVException(20052, "Invalid index key path");
        if (Levels[i].EntryNo < other.Levels[i].EntryNo) return -1;
        if (Levels[i].EntryNo > other.Levels[i].EntryNo) return 1;
    }
    return 0;
}

double TQUVKeyPath::GetRelativePosition() const {
    // The fraction is built in floating point: a product of the page fan-outs
    // of a deep path does not fit 64 bits.
    double a = 1;
    double c = 0;
    for (std::int32_t n = LevelCount - 1; n >= 0; --n) {
        c += double(Levels[n].EntryNo) * a;
        a *= double(Levels[n].EntryCount);
    }
    return a == 0 ? 0 : c / a;
}

std::int64_t TQUVKeyPath::GetApproxPosition(std::int32_t fanOut) const {
    CheckFanOut(fanOut);
    const std::int64_t base = std::int64_t(fanOut) + 1;
    std::int64_t result = 0;
    for (std::int32_t level = 0; level < LevelCount; ++level)
        result = CheckedAdd(CheckedMul(result, base), std::int64_t(Levels[level].EntryNo) + 1);
    return result;
}

void TQUVKeyPath::SetApproxPosition(std::int64_t position, std::int32_t fanOut) {
    CheckFanOut(fanOut);
    const std::int64_t base = std::int64_t(fanOut) + 1;
    Clear();
    if (position < 1) return;
    std::int32_t digits = 0;
    for (std::int64_t p = position; p > 0; p /= base) ++digits;
    if (digits > QUVMaxKeyPathLevels)
        throw EQUVException(QUVBTreeKeyPathFullCode, "Index key path is deeper than %d levels", {QUVMaxKeyPathLevels});
    LevelCount = digits;
    for (std::int32_t level = digits - 1; level >= 0; --level) {
        Levels[level] = {-1, static_cast<std::int32_t>(position % base) - 1, 0};
        position /= base;
    }
}

// ---------------------------------------------------------------------------
// Key descriptions

void TQUVBTreeKeyRef::SetColumnCount(std::int32_t count) { Columns.resize(static_cast<std::size_t>(count)); }

void TQUVBTreeKeyRef::CheckKeyFits(std::int32_t pageDataSize) const {
    const std::int64_t entry = std::int64_t(KeySize) + std::max<std::int32_t>(ValueSize, 4);
    if (KeySize <= 0 || KeySize > 0xFFFF || 3 * entry + QUVBTreeHeaderSize > pageDataSize)
        throw EQUVException(QUVBTreeKeyTooLargeCode, "Index key is too large. Key size = %d, Page data size = %d",
                            {KeySize, pageDataSize});
}

TQUVPageKeyRef::TQUVPageKeyRef() {
    SetColumnCount(1);
    Columns[0].DataType = 7;  // INTEGER
    Columns[0].KeyPartSize = Columns[0].FullPartSize = 4;
    KeySize = FullKeySize = 4;
    ValueSize = 2;
    CompareColumnCount = 1;
}

std::int32_t TQUVPageKeyRef::CompareKeys(const std::uint8_t* givenKey, const std::uint8_t* entryKey,
                                         const std::uint8_t*, const std::uint8_t*, std::int32_t, bool) {
    return CompareFullKeys(givenKey, entryKey);
}

std::int32_t TQUVPageKeyRef::CompareFullKeys(const std::uint8_t* keyA, const std::uint8_t* keyB) {
    return Sign(std::int64_t(rtl::LoadI32(keyA)) - rtl::LoadI32(keyB));
}
