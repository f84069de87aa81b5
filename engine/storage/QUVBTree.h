// B-trees of fixed-size keys in pages of type 12: the key descriptions, key
// paths, the page views with their leaf and node controllers (search, insert
// with splits, delete with merges, lookups, integrity check), the
// page-number trees of record and BLOB pages, and the record index.
//
// Page data area (little-endian, packed):
//   0 uint8 IsRoot | 1 uint8 IsLeaf | 2 int32 PrevPageNo | 6 int32 NextPageNo |
//   10 uint8 RootInitFlag | 11 uint8 HasEntryRefs | 12 uint16 KeySize |
//   14 uint16 EntryCount | 16 uint16 ExtraHeaderSize | 18 entries.
// A leaf entry is the key followed by the tree's value (a 6-byte record
// reference or a 2-byte counter); a node entry is the separator key followed
// by the int32 number of the child page.
//
// Invariants (the integrity check raises the named error where one fails):
//   1. The keys of a leaf ascend; where keys are equal, the record
//      references ascend (BTreeLeafKeysOutOfOrder).
//   2. The separators of a node ascend (BTreeNodeKeysOutOfOrder). The
//      separator of entry 0 is never compared: the first child holds every
//      key below the separator of entry 1.
//   3. Separator i of a node is not above the last key of child i - 1
//      (BTreeNodeKeyAboveChild) and not below the first key of child i
//      (BTreeNodeKeyBelowChild); where full keys are equal across the
//      boundary, the record references still ascend (BTreeNodeFirstKeyAboveLast).
//   4. The children of a node are mutual siblings: the prior link of child i
//      is child i - 1 and its next link is child i + 1 (BTreeChildPriorLink,
//      BTreeChildNextLink).
//   5. No page stands twice on one path from the root (BTreeCircularPath);
//      every walk is bounded (BTreeEndlessWalk).
//   6. Every level below the root holds at least two pages: a split makes two,
//      and a merge that would leave one page on a level lowers the tree
//      instead (BTreeLevelWithOnePage: the first page of a level has no next
//      page). A tree that breaks it is still searched correctly.
//
// Pages read from a store can come from outside: every page header is checked
// against the tree before use, and every walk is bounded, so a damaged page
// raises an EQUVException instead of reading out of bounds or looping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "LittleEndian.h"
#include "QUVIndex.h"
#include "QUVMemory.h"
#include "QUVPage.h"
#include "QUVStorageErrors.h"

// Native codes of the checks that guard the trees against damaged pages and
// unsound arguments.
inline constexpr TQUVError QUVBTreeCorruptPageCode = QUVErrBTreeCorruptPage;
inline constexpr TQUVError QUVBTreeKeyPathFullCode = QUVErrBTreeKeyPathFull;
inline constexpr TQUVError QUVBTreeKeyPathLevelCode = QUVErrBTreeKeyPathLevel;
inline constexpr TQUVError QUVBTreeKeyTooLargeCode = QUVErrBTreeKeyTooLarge;
inline constexpr TQUVError QUVBTreeInvalidPrefixCode = QUVErrBTreeInvalidPrefix;
inline constexpr TQUVError QUVBTreeEndlessWalkCode = QUVErrBTreeEndlessWalk;
inline constexpr TQUVError QUVBTreeInvalidRecNoCode = QUVErrBTreeInvalidRecNo;
inline constexpr TQUVError QUVBTreeInvalidLocateRecNoCode = QUVErrBTreeInvalidLocateRecNo;
inline constexpr TQUVError QUVBTreeCounterUnderflowCode = QUVErrBTreeCounterUnderflow;
inline constexpr TQUVError QUVBTreeInvalidFanOutCode = QUVErrBTreeInvalidFanOut;

inline constexpr std::int16_t QUVBTreePageType = 12;

// ---------------------------------------------------------------------------
// Record references

// The 6-byte name of a record: int32 page number, uint16 slot.
inline constexpr std::int32_t QUVRecordRefSize = 6;

// With size 6: page numbers as signed int32, then slots as uint16; any other
// size compares the bytes unsigned from the first. Result -1, 0 or 1.
std::int32_t QUVCompareRecordRefs(const void* a, const void* b, std::int32_t size);

// ---------------------------------------------------------------------------
// Key paths

inline constexpr std::int32_t QUVMaxKeyPathLevels = 32;

struct TQUVKeyPathLevel {
    std::int32_t PageNo = 0;
    std::int32_t EntryNo = 0;
    std::int32_t EntryCount = 0;
};

// A position in one tree: the page and entry taken at every level, from the
// root (level 0) down to a leaf entry.
class TQUVKeyPath {
public:
    void Clear() { LevelCount = CurrentLevel = 0; }
    void Assign(const TQUVKeyPath& source);
    // Writes level CurrentLevel and moves one level down; a path that is
    // already 32 levels deep refuses it.
    void PushLevel(std::int32_t pageNo, std::int32_t entryNo, std::int32_t entryCount);
    void PopLevel();
    void StepUp() { --CurrentLevel; }
    void StepDown() { ++CurrentLevel; }
    // The page of level CurrentLevel; a level outside the used ones is refused.
    std::int32_t GetCurrentPageNo() const;
    TQUVKeyPathLevel& Current();
    bool ContainsPage(std::int32_t pageNo) const;
    // -1, 0 or 1 by the entry numbers, level by level. Paths of different
    // depth raise 20051, paths through different pages 20052.
    std::int32_t Compare(const TQUVKeyPath& other) const;
    // The position as a fraction in [0, 1): every level adds its entry number
    // as a fraction of its page.
    double GetRelativePosition() const;
    // A sparse ordinal that grows with the key order: the entry numbers + 1
    // as digits in base fan-out + 1, the root's the most significant.
    std::int64_t GetApproxPosition(std::int32_t fanOut) const;
    // Rebuilds the entry numbers of an ordinal (page numbers -1, counts 0).
    void SetApproxPosition(std::int64_t position, std::int32_t fanOut);

    TQUVKeyPathLevel Levels[QUVMaxKeyPathLevels];
    std::int32_t LevelCount = 0;
    std::int32_t CurrentLevel = 0;
};

// ---------------------------------------------------------------------------
// Key descriptions

struct TQUVBTreeKeyColumn {
    std::int32_t KeyOffset = 0;
    std::int32_t FullKeyOffset = 0;
    std::int32_t RecordOffset = 0;
    std::int32_t FieldNo = 0;
    std::int32_t KeyPartSize = 0;
    std::int32_t FullPartSize = 0;
    std::int32_t SuffixSize = 0;  // 2 for a prefix column
    std::uint8_t DataType = 0;
    bool Descending = false;
    bool NoCase = false;
};

// What a tree's keys look like and how two of them compare. The pages never
// look inside a key: they copy KeySize bytes and ask this object.
class TQUVBTreeKeyRef {
public:
    TQUVBTreeKeyRef() = default;
    TQUVBTreeKeyRef(const TQUVBTreeKeyRef&) = delete;
    TQUVBTreeKeyRef& operator=(const TQUVBTreeKeyRef&) = delete;
    virtual ~TQUVBTreeKeyRef() = default;

    virtual void SetColumnCount(std::int32_t count);
    // Compares a given key with the key of an entry: -1, 0 or 1. The entry's
    // value, the given key's own value, the session and the full flag matter
    // only to record keys with prefix columns.
    virtual std::int32_t CompareKeys(const std::uint8_t* givenKey, const std::uint8_t* entryKey,
                                     const std::uint8_t* entryValue, const std::uint8_t* otherValue,
                                     std::int32_t sessionId, bool full) = 0;
    virtual std::int32_t CompareFullKeys(const std::uint8_t* keyA, const std::uint8_t* keyB) = 0;

    std::int32_t GetColumnCount() const { return static_cast<std::int32_t>(Columns.size()); }
    TQUVMemoryHolder AllocKey() const { return TQUVMemoryHolder(KeySize, true); }
    TQUVMemoryHolder AllocFullKey() const { return TQUVMemoryHolder(FullKeySize, true); }
    TQUVMemoryHolder AllocValue() const { return TQUVMemoryHolder(ValueSize, true); }
    // Refuses a key whose node or leaf entry cannot be held three times by a
    // page of this data size, so that no insert can split without end.
    void CheckKeyFits(std::int32_t pageDataSize) const;

    enum class TQUVInt32Key : std::uint8_t { None, Plain, AfterNullFlag };

    // CompareKeys where both keys are one signed int32 in ascending order:
    // true with `c` set, without a call; false leaves it to CompareKeys (a
    // Null, a key of any other kind, no column compared).
    bool CompareInt32Keys(const std::uint8_t* givenKey, const std::uint8_t* entryKey, std::int32_t& c) const {
        if (Int32Key == TQUVInt32Key::None || CompareColumnCount < 1) return false;
        std::size_t at = 0;
        if (Int32Key == TQUVInt32Key::AfterNullFlag) {
            if (givenKey[0] == 1 || entryKey[0] == 1) return false;
            at = 1;
        }
        const std::int32_t a = rtl::LoadI32(givenKey, at), b = rtl::LoadI32(entryKey, at);
        c = a < b ? -1 : (a > b ? 1 : 0);
        return true;
    }

    std::int32_t KeySize = 0;
    std::int32_t FullKeySize = 0;
    std::uint16_t ValueSize = 0;
    std::int32_t CompareColumnCount = 0;
    std::vector<TQUVBTreeKeyColumn> Columns;
    // Set by the key kinds whose CompareKeys is exactly the order of
    // CompareInt32Keys: the number alone, or after a record key's Null flag.
    TQUVInt32Key Int32Key = TQUVInt32Key::None;
};

// Lowers CompareColumnCount for one operation and restores the column count
// when it ends, also when it fails.
class TQUVCompareColumnsScope {
public:
    TQUVCompareColumnsScope(TQUVBTreeKeyRef& keyRef, std::int32_t count) : keyRef_(keyRef) {
        keyRef_.CompareColumnCount = count;
    }
    ~TQUVCompareColumnsScope() { keyRef_.CompareColumnCount = keyRef_.GetColumnCount(); }
    TQUVCompareColumnsScope(const TQUVCompareColumnsScope&) = delete;
    TQUVCompareColumnsScope& operator=(const TQUVCompareColumnsScope&) = delete;

private:
    TQUVBTreeKeyRef& keyRef_;
};


// The key of a page-number tree: the page number itself, int32 little-endian;
// the value is a 16-bit counter.
class TQUVPageKeyRef final : public TQUVBTreeKeyRef {
public:
    TQUVPageKeyRef();

    std::int32_t CompareKeys(const std::uint8_t* givenKey, const std::uint8_t* entryKey, const std::uint8_t* entryValue,
                             const std::uint8_t* otherValue, std::int32_t sessionId, bool full) override;
    std::int32_t CompareFullKeys(const std::uint8_t* keyA, const std::uint8_t* keyB) override;
};

// The key of a record index, built from an index definition over a table's
// memory record layout. Each column's part of a compact key is a null flag
// (1 = Null, then zero bytes), the field's first n bytes in memory layout, and
// for a prefix column two more bytes, 0 in every stored key. A whole column
// keeps the field's MemoryDataSize bytes; a prefix column of a character or
// byte field keeps MaxIndexedSize. Full keys keep every column whole and live
// only in memory.
class TQUVRecordKeyRef : public TQUVBTreeKeyRef {
public:
    void SetColumnCount(std::int32_t count) override;
    // With the full flag, a prefix column whose given value fills the prefix
    // is decided by the full keys: the given key's from the record of
    // `otherValue` when given (else from LastRecordData), the entry's from
    // the record of `entryValue`.
    std::int32_t CompareKeys(const std::uint8_t* givenKey, const std::uint8_t* entryKey, const std::uint8_t* entryValue,
                             const std::uint8_t* otherValue, std::int32_t sessionId, bool full) override;
    std::int32_t CompareFullKeys(const std::uint8_t* keyA, const std::uint8_t* keyB) override;

    // Describes the keys of the index over the table. Refuses an unknown
    // field (20043), a BLOB field (20295), a prefix size below 1 or on a field
    // that is neither text nor bytes, and a key too large for the index's pages.
    void BuildFromIndexDef(const TQUVIndexDef& indexDef, TQUVIndexedTable* tableData);
    // Writes the compact key of a record and remembers the record in LastRecordData.
    void BuildKey(const std::uint8_t* record, std::uint8_t* key);
    void BuildFullKey(const std::uint8_t* record, std::uint8_t* key) const;
    // Reads the record named by a 6-byte reference and builds its full key;
    // 20170 when it cannot be read.
    void ReadRecordFullKey(const std::uint8_t* recordRef, std::uint8_t* fullKey, std::int32_t sessionId);
    // With the flag, limits the comparison of every non-Null text column to
    // the length of the record's value; without it, compares whole values.
    void SetPartialLengths(const std::uint8_t* record, bool partial);

    TQUVIndexedTable* TableData = nullptr;
    const std::uint8_t* LastRecordData = nullptr;
    std::vector<std::int32_t> PartialLengths;

private:
    // CompareKeys from column `first` on, every column of any type; kept out
    // of line so that integer keys compare without its frame.
    [[gnu::noinline]] std::int32_t CompareKeysFrom(std::int32_t first, const std::uint8_t* givenKey,
                                                   const std::uint8_t* entryKey, const std::uint8_t* entryValue,
                                                   const std::uint8_t* otherValue, std::int32_t sessionId, bool full);
    // The characters a column's part can hold, which bounds every text comparison.
    std::int32_t TextLimit(const TQUVBTreeKeyColumn& column, std::int32_t valueBytes, std::int32_t length) const;
    bool FillsPrefix(const TQUVBTreeKeyColumn& column, const std::uint8_t* key) const;
};

// Sets a record key's partial lengths from a search key for one search and
// compares whole values again when it ends, also when it fails.
class TQUVPartialLengthsScope {
public:
    TQUVPartialLengthsScope(TQUVRecordKeyRef& keyRef, const std::uint8_t* record, bool partial) : keyRef_(keyRef) {
        keyRef_.SetPartialLengths(record, partial);
    }
    ~TQUVPartialLengthsScope() { keyRef_.SetPartialLengths(nullptr, false); }
    TQUVPartialLengthsScope(const TQUVPartialLengthsScope&) = delete;
    TQUVPartialLengthsScope& operator=(const TQUVPartialLengthsScope&) = delete;

private:
    TQUVRecordKeyRef& keyRef_;
};

// ---------------------------------------------------------------------------
// Pages

// Condition codes: an entry satisfies a condition when (entry key) OP (key).
inline constexpr std::uint8_t QUVConditionNone = 0;
inline constexpr std::uint8_t QUVConditionEqual = 1;
inline constexpr std::uint8_t QUVConditionLess = 2;
inline constexpr std::uint8_t QUVConditionGreater = 3;
inline constexpr std::uint8_t QUVConditionLessOrEqual = 4;
inline constexpr std::uint8_t QUVConditionGreaterOrEqual = 5;

// Search result codes and walk modes of TQUVBTreePageController::Search.
inline constexpr std::int32_t QUVSearchFound = 1;
inline constexpr std::int32_t QUVSearchNotFound = 2;
inline constexpr std::int32_t QUVSearchEmptyPage = 5;
inline constexpr std::int32_t QUVWalkFirst = 0;
inline constexpr std::int32_t QUVWalkLast = 1;
inline constexpr std::int32_t QUVWalkNone = 2;

inline constexpr std::int32_t QUVBTreeHeaderSize = 18;

class TQUVBTreePage;
using TQUVBTreePagePtr = std::unique_ptr<TQUVBTreePage>;

// What a page is expected to be when it is loaded.
enum class TQUVBTreePageRole : std::uint8_t { Any, Root, NonRoot };

// The logic of one kind of page. Controllers are stateless: they work on the
// page view that owns them.
class TQUVBTreePageController {
public:
    explicit TQUVBTreePageController(TQUVBTreePage* page) : Page(page) {}
    TQUVBTreePageController(const TQUVBTreePageController&) = delete;
    TQUVBTreePageController& operator=(const TQUVBTreePageController&) = delete;
    virtual ~TQUVBTreePageController() = default;

    // Entries with keys equal to K are told apart by V.
    virtual std::int32_t CompareEntry(bool full, std::int32_t sessionId, std::int32_t n, const std::uint8_t* value,
                                      const std::uint8_t* key) = 0;
    virtual void Insert(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                        const std::uint8_t* value) = 0;
    virtual bool Delete(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                        const std::uint8_t* value) = 0;
    // Schedules every page of the subtree for freeing; the root stays when
    // `keepRoot` is set.
    virtual void Drop(std::int32_t sessionId, bool keepRoot) = 0;
    virtual void CheckIntegrity(std::int32_t sessionId, TQUVKeyPath& path) = 0;
    virtual bool Find(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                      const std::uint8_t* value) = 0;
    // The path down to where an entry of K and V stands or would be
    // inserted: its leaf level takes the position of the first entry not
    // before it (the leaf's entry count when none in that leaf is). True
    // when that entry is K and V's own.
    virtual bool FindPlace(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                           const std::uint8_t* value) = 0;
    virtual bool First(std::int32_t sessionId, TQUVKeyPath& path) = 0;
    virtual bool Last(std::int32_t sessionId, TQUVKeyPath& path) = 0;
    virtual bool FindByCondition(std::int32_t sessionId, bool first, TQUVKeyPath& path, std::uint8_t condition,
                                 const std::uint8_t* key) = 0;
    virtual void GetFirstKey(std::int32_t sessionId, std::uint8_t* key) = 0;
    virtual void GetLastKey(std::int32_t sessionId, std::uint8_t* key) = 0;
    virtual void GetFirstKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) = 0;
    virtual void GetLastKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) = 0;

    std::int32_t CompareKeyAt(bool full, std::int32_t sessionId, std::int32_t n, const std::uint8_t* key);
    // Binary search from `first`: the position of an equal entry (walked to
    // the first or last of an equal run by `walk`) with code 1, or the
    // insertion position with code 2; 0 with code 5 on an empty page.
    std::uint16_t Search(bool full, std::int32_t sessionId, const std::uint8_t* key, const std::uint8_t* value,
                         std::int32_t first, std::int32_t* code, std::int32_t walk);
    void InsertAt(const std::uint8_t* key, const std::uint8_t* value, std::int32_t n);
    void RemoveAt(std::int32_t n);
    void Split(std::int32_t sessionId, TQUVKeyPath& path);
    bool FindEntryWithValue(std::int32_t sessionId, const std::uint8_t* key, std::int32_t& n,
                            const std::uint8_t* value);
    bool TryMerge(std::int32_t sessionId, TQUVKeyPath& path);

    TQUVBTreePage* Page;

protected:
    void RootSplit(std::int32_t sessionId, TQUVKeyPath& path);
    void SiblingSplit(std::int32_t sessionId, TQUVKeyPath& path);
    bool MergeWith(std::int32_t sessionId, std::int32_t siblingNo, TQUVKeyPath& path);
    void MergeIntoPrev(std::int32_t sessionId, TQUVBTreePage& prev, TQUVKeyPath& path);
    void MergeIntoNext(std::int32_t sessionId, TQUVBTreePage& next, TQUVKeyPath& path);
};

class TQUVBTreeLeafController final : public TQUVBTreePageController {
public:
    using TQUVBTreePageController::TQUVBTreePageController;

    std::int32_t CompareEntry(bool full, std::int32_t sessionId, std::int32_t n, const std::uint8_t* value,
                              const std::uint8_t* key) override;
    void Insert(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                const std::uint8_t* value) override;
    bool Delete(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                const std::uint8_t* value) override;
    void Drop(std::int32_t sessionId, bool keepRoot) override;
    void CheckIntegrity(std::int32_t sessionId, TQUVKeyPath& path) override;
    bool Find(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, const std::uint8_t* value) override;
    bool FindPlace(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                   const std::uint8_t* value) override;
    bool First(std::int32_t sessionId, TQUVKeyPath& path) override;
    bool Last(std::int32_t sessionId, TQUVKeyPath& path) override;
    bool FindByCondition(std::int32_t sessionId, bool first, TQUVKeyPath& path, std::uint8_t condition,
                         const std::uint8_t* key) override;
    void GetFirstKey(std::int32_t sessionId, std::uint8_t* key) override;
    void GetLastKey(std::int32_t sessionId, std::uint8_t* key) override;
    void GetFirstKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) override;
    void GetLastKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) override;

    bool FindFirstInPage(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, std::uint8_t condition);
    bool FindLastInPage(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, std::uint8_t condition);
};

class TQUVBTreeNodeController final : public TQUVBTreePageController {
public:
    using TQUVBTreePageController::TQUVBTreePageController;

    std::int32_t CompareEntry(bool full, std::int32_t sessionId, std::int32_t n, const std::uint8_t* value,
                              const std::uint8_t* key) override;
    void Insert(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                const std::uint8_t* value) override;
    bool Delete(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                const std::uint8_t* value) override;
    void Drop(std::int32_t sessionId, bool keepRoot) override;
    void CheckIntegrity(std::int32_t sessionId, TQUVKeyPath& path) override;
    bool Find(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, const std::uint8_t* value) override;
    bool FindPlace(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                   const std::uint8_t* value) override;
    bool First(std::int32_t sessionId, TQUVKeyPath& path) override;
    bool Last(std::int32_t sessionId, TQUVKeyPath& path) override;
    bool FindByCondition(std::int32_t sessionId, bool first, TQUVKeyPath& path, std::uint8_t condition,
                         const std::uint8_t* key) override;
    void GetFirstKey(std::int32_t sessionId, std::uint8_t* key) override;
    void GetLastKey(std::int32_t sessionId, std::uint8_t* key) override;
    void GetFirstKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) override;
    void GetLastKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) override;

    // The child an entry of K and V belongs under, its level pushed on the path.
    TQUVBTreePagePtr ChildFor(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                              const std::uint8_t* value);
    void GetChildRange(std::int32_t sessionId, const std::uint8_t* key, std::int32_t& low, std::int32_t& high,
                       std::uint8_t condition);
    bool FindInChildren(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, const std::uint8_t* value,
                        std::int32_t low, std::int32_t high);
    bool FindByConditionInChildren(std::int32_t sessionId, bool first, TQUVKeyPath& path, std::uint8_t condition,
                                   const std::uint8_t* key, std::int32_t low, std::int32_t high);
    void InsertChildEntry(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, std::int32_t childNo);
    // `nextFirstKey`, after a merge into the next page: the first key of
    // that page's subtree, which bounds it from below.
    void RemoveChildEntry(std::int32_t sessionId, TQUVKeyPath& path, bool mergedIntoPrev,
                          const std::uint8_t* nextFirstKey = nullptr);
    void CollapseRoot(std::int32_t sessionId);

private:
    // The first or last key and value of the subtree, from its leftmost or
    // rightmost leaf (a damaged tree deeper than a key path can be is refused).
    void EdgeKeyAndValue(std::int32_t sessionId, bool last, std::uint8_t* key, std::uint8_t* value);
    void DropSubtree(std::int32_t sessionId, bool keepRoot, std::unordered_set<std::int32_t>& visited,
                     std::int32_t depth);
    // Invariant 6, from a root node: the first page of every level below it
    // has a next page.
    void CheckLevelsBelowRoot(std::int32_t sessionId);
};

// A short-lived view of one cached B-tree page. The page it holds is released
// when the view is destroyed.
class TQUVBTreePage : public TQUVPageController {
public:
    TQUVBTreePage(TQUVPageManager& pageManager, TQUVBTreeKeyRef& keyRef);
    ~TQUVBTreePage() override;
    TQUVBTreePage(const TQUVBTreePage&) = delete;
    TQUVBTreePage& operator=(const TQUVBTreePage&) = delete;
    // A view is made and dropped for every page a tree operation passes:
    // their memory is kept in a short list per thread for the next view.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;

    // A view of a new page of the store, with InitHeader applied.
    static TQUVBTreePagePtr New(TQUVPageManager& pageManager, TQUVBTreeKeyRef& keyRef, std::int32_t sessionId);
    // A view of a stored page, whose header is checked against the tree and
    // the expected role (a bad page raises QUVBTreeCorruptPageCode).
    static TQUVBTreePagePtr Load(TQUVPageManager& pageManager, TQUVBTreeKeyRef& keyRef, std::int32_t sessionId,
                                 std::int32_t pageNo, TQUVBTreePageRole role);
    TQUVBTreePagePtr NewPage(std::int32_t sessionId) { return New(*PageManager, *KeyRef, sessionId); }
    TQUVBTreePagePtr LoadPage(std::int32_t sessionId, std::int32_t pageNo,
                              TQUVBTreePageRole role = TQUVBTreePageRole::NonRoot) {
        return Load(*PageManager, *KeyRef, sessionId, pageNo, role);
    }
    void FreePage(std::int32_t sessionId, std::int32_t pageNo) { PageManager->ScheduleFreePage(sessionId, pageNo); }

    std::uint8_t GetIsRoot() const;
    void SetIsRoot(std::uint8_t value);
    std::uint8_t GetIsLeaf() const;
    void SetIsLeaf(std::uint8_t value);
    std::int32_t GetPrevPageNo() const;
    void SetPrevPageNo(std::int32_t value);
    std::int32_t GetNextPageNo() const;
    void SetNextPageNo(std::int32_t value);
    std::uint8_t GetRootInitFlag() const;
    void SetRootInitFlag(std::uint8_t value);
    std::uint8_t GetHasEntryRefs() const;
    void SetHasEntryRefs(std::uint8_t value);
    std::uint16_t GetKeySize() const;
    void SetKeySize(std::uint16_t value);
    std::uint16_t GetEntryCount() const;
    void SetEntryCount(std::int32_t value);
    std::uint16_t GetExtraHeaderSize() const;
    void SetExtraHeaderSize(std::uint16_t value);

    std::int32_t GetValueSize() const;
    std::int32_t GetEntrySize() const;
    std::int32_t GetFirstEntryOffset() const { return QUVBTreeHeaderSize + GetExtraHeaderSize(); }
    // The entries the buffer holds: as many as the data area takes, and
    // one more while an insert waits for the split of a full page.
    std::int32_t GetCapacity() const;
    // Entry n; n = GetCapacity() gives the end of the buffer's entries.
    std::uint8_t* KeyAt(std::int32_t n) const;
    std::uint8_t* ValueAt(std::int32_t n) const;
    void SetKey(std::int32_t n, const std::uint8_t* key);
    void SetValue(std::int32_t n, const std::uint8_t* value);
    // The child page number of node entry n.
    std::int32_t ChildAt(std::int32_t n) const;

    void InitHeader();
    void InitRoot();
    void CopyFrom(const TQUVBTreePage& source, std::int32_t first, std::int32_t count);
    void AppendFrom(const TQUVBTreePage& source, std::int32_t first, std::int32_t count);
    void PrependFrom(const TQUVBTreePage& source, std::int32_t first, std::int32_t count);

    bool HasRoomForOne() const;
    bool Overflows() const;
    bool IsUnderfull() const;
    bool MayMergeInto(const TQUVBTreePage& sibling) const;

    TQUVBTreePageController& Controller();
    std::int32_t CompareEntry(bool full, std::int32_t sessionId, std::int32_t n, const std::uint8_t* value,
                              const std::uint8_t* key) {
        return Controller().CompareEntry(full, sessionId, n, value, key);
    }
    void Insert(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, const std::uint8_t* value) {
        Controller().Insert(sessionId, key, path, value);
    }
    bool Delete(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, const std::uint8_t* value) {
        return Controller().Delete(sessionId, key, path, value);
    }
    void Drop(std::int32_t sessionId, bool keepRoot) { Controller().Drop(sessionId, keepRoot); }
    void CheckIntegrity(std::int32_t sessionId, TQUVKeyPath& path) { Controller().CheckIntegrity(sessionId, path); }
    bool Find(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, const std::uint8_t* value) {
        return Controller().Find(sessionId, key, path, value);
    }
    bool FindPlace(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, const std::uint8_t* value) {
        return Controller().FindPlace(sessionId, key, path, value);
    }
    bool First(std::int32_t sessionId, TQUVKeyPath& path) { return Controller().First(sessionId, path); }
    bool Last(std::int32_t sessionId, TQUVKeyPath& path) { return Controller().Last(sessionId, path); }
    bool FindByCondition(std::int32_t sessionId, bool first, TQUVKeyPath& path, std::uint8_t condition,
                         const std::uint8_t* key) {
        if (GetEntryCount() == 0) return false;
        return Controller().FindByCondition(sessionId, first, path, condition, key);
    }
    void GetFirstKey(std::int32_t sessionId, std::uint8_t* key) { Controller().GetFirstKey(sessionId, key); }
    void GetLastKey(std::int32_t sessionId, std::uint8_t* key) { Controller().GetLastKey(sessionId, key); }
    void GetFirstKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) {
        Controller().GetFirstKeyAndValue(sessionId, key, value);
    }
    void GetLastKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) {
        Controller().GetLastKeyAndValue(sessionId, key, value);
    }
    // Node pages only: 20020 / 20024 on a leaf.
    void InsertChildEntry(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path, std::int32_t childNo);
    void RemoveChildEntry(std::int32_t sessionId, TQUVKeyPath& path, bool mergedIntoPrev,
                          const std::uint8_t* nextFirstKey = nullptr);

    // Raises QUVBTreeCorruptPageCode for this page.
    [[noreturn]] void RaiseCorrupt() const;
    // The header checks made when a page is loaded.
    void CheckHeader(TQUVBTreePageRole role) const;

    TQUVBTreeKeyRef* KeyRef;
    TQUVPageManager* PageManager;
    TQUVBTreeLeafController LeafController;
    TQUVBTreeNodeController NodeController;

private:
    void Bind(TQUVPage* page);
    void CheckFits(std::int32_t count) const;

    TQUVPageGuard guard_;
};

// Steps a key path to the next (or previous) leaf entry: the deepest level
// that can move moves, and every level below it follows the level links to
// the neighbouring page. False at the end; an empty path raises
// `emptyPathCode`, a missing neighbour page `noPageCode`.
bool QUVBTreePathStep(TQUVPageManager& pageManager, TQUVBTreeKeyRef& keyRef, std::int32_t sessionId,
                      TQUVKeyPath& path, bool forward, std::int32_t emptyPathCode, std::int32_t noPageCode);

// Counts the leaf pages a walk visits and refuses a walk that visits more
// pages than the store holds (the level links of a damaged tree form a cycle).
class TQUVBTreeWalkGuard {
public:
    explicit TQUVBTreeWalkGuard(TQUVPageManager& pageManager) : limit_(std::int64_t(pageManager.GetPageCount()) + 1) {}
    void Visit(std::int32_t pageNo);

private:
    std::int64_t limit_;
    std::int64_t visited_ = 0;
};

// ---------------------------------------------------------------------------
// Page-number trees

// A tree that lists pages of a table by page number, each with a 16-bit
// counter (records on a record page, bytes used on a BLOB page). A page with
// counter 0 has no entry.
class TQUVBTreePageIndex {
public:
    explicit TQUVBTreePageIndex(TQUVPageManager* pageManager) : PageManager(pageManager) {}
    TQUVBTreePageIndex(const TQUVBTreePageIndex&) = delete;
    TQUVBTreePageIndex& operator=(const TQUVBTreePageIndex&) = delete;
    virtual ~TQUVBTreePageIndex() = default;

    virtual bool HasRoom(std::uint16_t counter, std::int32_t amount) = 0;
    // Where HasRoom is `counter < limit` for a limit that depends on the
    // amount alone: true with the limit, which a search for room then
    // compares every counter with in place of a call.
    virtual bool RoomBelow(std::int32_t, std::int64_t&) { return false; }

    void CreateRoot(std::int32_t sessionId);
    void Drop(std::int32_t sessionId);
    void Clear(std::int32_t sessionId);
    void SetRootPageNo(std::int32_t pageNo) { RootPageNo = pageNo; }

    bool PathFirst(std::int32_t sessionId, TQUVKeyPath& path);
    bool PathLast(std::int32_t sessionId, TQUVKeyPath& path);
    bool PathNext(std::int32_t sessionId, TQUVKeyPath& path);
    bool PathPrior(std::int32_t sessionId, TQUVKeyPath& path);
    bool FindPage(std::int32_t sessionId, std::int32_t pageNo, TQUVKeyPath& path);
    std::uint16_t GetCounterAt(std::int32_t sessionId, const TQUVKeyPath& path);
    void SetCounterAt(std::int32_t sessionId, const TQUVKeyPath& path, std::uint16_t counter);
    std::int32_t GetPageNoAt(std::int32_t sessionId, const TQUVKeyPath& path);

    // Looks at the entries of the last leaf (from its end) and then of the
    // first leaf (from its start) for a page with room for `amount`; `found`,
    // where given, receives the path to the page's entry, and `leaf`, where
    // given too, that entry's leaf, still held.
    bool FindPageWithRoom(std::int32_t sessionId, std::int32_t amount, std::int32_t& pageNo,
                          TQUVKeyPath* found = nullptr, TQUVBTreePagePtr* leaf = nullptr);
    // `known`, where given, is a path found earlier to the page's entry: it is
    // used when its leaf entry still names the page, else the page is searched.
    // `held`, where given, is the path's leaf as FindPageWithRoom handed it
    // out, used instead of loading the leaf again.
    void AddToCounter(std::int32_t sessionId, std::int32_t amount, std::int32_t pageNo,
                      const TQUVKeyPath* known = nullptr, TQUVBTreePagePtr* held = nullptr);
    // With newValue < 0 lowers the counter by `amount`, else sets it to
    // newValue; a counter of 0 removes the page's entry.
    void SubtractFromCounter(std::int32_t sessionId, std::int32_t amount, std::int32_t newValue, std::int32_t pageNo);

    std::int32_t RootPageNo = -1;
    TQUVPageKeyRef KeyRef;
    TQUVPageManager* PageManager;
    // The owner's counter stamp, which moves when another process's change
    // is seen or a change is rolled back; without it the walks to the last
    // leaf keep no path (see lastLeaf_).
    const std::int64_t* CounterStamp = nullptr;

protected:
    TQUVBTreePagePtr LoadRoot(std::int32_t sessionId);
    // The first or last leaf, `path` set as PathFirst or PathLast sets it;
    // none when the tree is empty.
    TQUVBTreePagePtr EdgeLeaf(std::int32_t sessionId, bool last, TQUVKeyPath& path);
    // Loads the leaf named by the path's last level and checks its entry number.
    TQUVBTreePagePtr LoadEntryPage(std::int32_t sessionId, const TQUVKeyPath& path, std::int32_t emptyPathCode,
                                   std::int32_t& entryNo);
    // The leaf of a path found earlier when its entry still names the page
    // (`held`, where it is that leaf, taken over rather than loaded again); none otherwise.
    TQUVBTreePagePtr KnownEntryLeaf(std::int32_t sessionId, const TQUVKeyPath& path, std::int32_t pageNo,
                                    std::int32_t& entryNo, TQUVBTreePagePtr* held = nullptr);
    // Hands page number and counter of the path's entry and of every entry
    // after it (or before it) to `visit` until it answers false.
    void WalkEntries(std::int32_t sessionId, TQUVKeyPath& path, bool forward,
                     const std::function<bool(std::int32_t, std::uint16_t)>& visit);

private:
    // The path to the last leaf that EdgeLeaf last walked, for the walks to
    // the last leaf after it (every insert looks there for a page with room)
    // while the root, the store's layout stamp and the owner's counter stamp
    // stand still: no page was added, freed, read again or rolled back and
    // no other process's change was seen since, so the leaf is still the
    // last one and the levels above it still lead there.
    struct TLastLeafPath {
        std::int32_t RootPageNo = -1;
        std::uint64_t LayoutStamp = 0;
        std::int64_t CounterStamp = 0;
        TQUVKeyPath Path;
    };
    std::unique_ptr<TLastLeafPath> lastLeaf_;
    // The last leaf through lastLeaf_ with `path` set as the walk sets it;
    // none when it is not proved to be the last leaf (or is empty).
    TQUVBTreePagePtr KnownLastLeaf(std::int32_t sessionId, TQUVKeyPath& path);
};

class TQUVBTreeRecordPageIndex : public TQUVBTreePageIndex {
public:
    using TQUVBTreePageIndex::TQUVBTreePageIndex;

    bool HasRoom(std::uint16_t counter, std::int32_t amount) override;
    bool RoomBelow(std::int32_t amount, std::int64_t& limit) override;

    bool FindPageWithFreeSlot(std::int32_t sessionId, std::int32_t& pageNo, TQUVKeyPath* found = nullptr,
                              TQUVBTreePagePtr* leaf = nullptr) {
        return FindPageWithRoom(sessionId, 1, pageNo, found, leaf);
    }
    void IncRecordCount(std::int32_t sessionId, std::int32_t pageNo, std::int32_t amount,
                        const TQUVKeyPath* known = nullptr, TQUVBTreePagePtr* held = nullptr) {
        AddToCounter(sessionId, amount, pageNo, known, held);
    }
    // -1 lowers the counter by one; 0 or more replaces it, and 0 removes the entry.
    void DecRecordCount(std::int32_t sessionId, std::int32_t pageNo, std::int32_t newCount) {
        SubtractFromCounter(sessionId, 1, newCount, pageNo);
    }
    bool GetFirstPageNo(std::int32_t sessionId, std::int32_t& pageNo);
    bool GetLastPageNo(std::int32_t sessionId, std::int32_t& pageNo);
    bool GetNextPageNo(std::int32_t sessionId, std::int32_t pageNo, std::int32_t& nextPageNo);
    bool GetPriorPageNo(std::int32_t sessionId, std::int32_t pageNo, std::int32_t& priorPageNo);
    // The page and slot position of the 0-based record number n in page-number order.
    void LocateRecNo(std::int32_t sessionId, std::int32_t& pageNo, std::int32_t& position, std::int64_t n);
    void GetPageFirstRecNo(std::int32_t sessionId, std::int32_t pageNo, std::int64_t& number, std::int32_t offset);
    std::int32_t CheckRecordCount(std::int32_t sessionId, std::int32_t expected);

    std::int32_t MaxRecordsPerPage = 0;
};

class TQUVBTreeBlobPageIndex : public TQUVBTreePageIndex {
public:
    using TQUVBTreePageIndex::TQUVBTreePageIndex;

    bool HasRoom(std::uint16_t counter, std::int32_t amount) override;
    bool RoomBelow(std::int32_t amount, std::int64_t& limit) override;

    bool FindPageWithFreeSpace(std::int32_t sessionId, std::int32_t bytes, std::int32_t& pageNo) {
        return FindPageWithRoom(sessionId, bytes, pageNo);
    }
    void IncUsedSpace(std::int32_t sessionId, std::int32_t bytes, std::int32_t pageNo) {
        AddToCounter(sessionId, bytes, pageNo);
    }
    void DecUsedSpace(std::int32_t sessionId, std::int32_t bytes, std::int32_t pageNo) {
        SubtractFromCounter(sessionId, bytes, -1, pageNo);
    }
    // The page's counter, or -1 when the page is not listed.
    std::int32_t GetPageUsedSpace(std::int32_t sessionId, std::int32_t pageNo);
};

// ---------------------------------------------------------------------------
// Record index

class TQUVScanSearchCondition;
class TQUVIndexPositionCache;

// One B-tree per index definition of a table: compact keys of the records,
// each with the record's 6-byte reference, ordered by key and then by
// reference. The root page number is the definition's RootPageNo; it does
// not change while the tree exists (rebuilding keeps it too).
class TQUVBTreeRecordIndex : public TQUVIndex {
public:
    // The state of a range scan.
    class TScan : public TQUVIndexScan {
    public:
        bool Forward = false;
        bool Started = false;
        std::unique_ptr<TQUVKeyPath> EndPath;
        std::unique_ptr<TQUVKeyPath> Path = std::make_unique<TQUVKeyPath>();
        // With HoldPage, the leaf of the last entry read: the next entries of
        // the same leaf are read without loading it again.
        TQUVBTreePagePtr Leaf;
    };

    explicit TQUVBTreeRecordIndex(TQUVIndexedTable* indexManager) : TQUVIndex(indexManager) {}

    // Makes an empty tree and, with a cursor, fills it with the table's
    // records read in physical order through the table's record manager.
    void CreateIndex(TQUVCursor* cursor, TQUVIndexDef& definition) override;
    void DropIndex(std::int32_t sessionId) override;
    void EmptyIndex(std::int32_t sessionId) override;
    void OpenIndex(const TQUVIndexDef& definition) override;
    // Empties the tree, keeping its root page, and fills it again.
    void RebuildIndex(TQUVCursor& cursor) override;
    void RebuildForSession(std::int32_t sessionId) override;
    void GetRecord(std::int32_t sessionId, TQUVNavigationRequest& request, TQUVIndexPositionCache* cache,
                   std::int32_t changeCounter) override;
    void GetRecordByKey(std::int32_t sessionId, TQUVNavigationRequest& request, TQUVIndexPositionCache* cache,
                        std::int32_t changeCounter) override;
    std::unique_ptr<TQUVKeyPath> NewKeyPath() override { return std::make_unique<TQUVKeyPath>(); }
    void FreeKeyPath(std::unique_ptr<TQUVKeyPath>& path) override { path.reset(); }
    bool FindRecordPath(std::int32_t sessionId, const TQUVRecordId& recordId, TQUVKeyPath& path,
                        const void* record) override;
    bool FindEntryNextToPlace(std::int32_t sessionId, const TQUVRecordId& recordId, const void* record, bool after,
                              TQUVKeyPath& path) override;
    std::int32_t ComparePaths(const TQUVKeyPath* a, const TQUVKeyPath* b) override;
    std::int64_t GetRecNo(std::int32_t sessionId, const TQUVRecordId& recordId, const void* record) override;
    // Record numbers start at 1; a number below 1 is refused.
    void GetRecordIdByRecNo(std::int32_t sessionId, TQUVRecordId& recordId, std::int64_t recNo) override;
    void BuildDistinctBitmap(std::int32_t sessionId, TQUVPathBitmap& bitmap, std::int32_t columnCount) override;
    std::unique_ptr<TQUVIndexScan> BeginScan() override { return std::make_unique<TScan>(); }
    void EndScan(std::unique_ptr<TQUVIndexScan>& scan) override { scan.reset(); }
    bool ScanNext(std::int32_t sessionId, bool restart, TQUVIndexScan* scan, TQUVRecordId& recordId,
                  const void* record, const TQUVScanSearchCondition* startCondition,
                  const TQUVScanSearchCondition* endCondition, bool forward) override;
    std::int32_t ScanReadAhead(TQUVIndexScan* scan, TQUVRecordId* recordIds, std::int32_t capacity) override;
    // One descent to the first entry the condition admits: that entry is
    // never past the last one it admits, where a scan would set its end.
    bool FindFirstEntry(std::int32_t sessionId, const TQUVScanSearchCondition& condition, TQUVRecordId& recordId,
                        const void* record, TQUVIndexPositionCache* cache, std::int32_t changeCounter) override;
    bool FindFirstEntryReadsRecord() const override { return false; }
    std::int32_t CompareKeys(const void* recordA, const void* recordB, std::int32_t columnCount) override;
    std::int32_t CompareConditions(const TQUVScanSearchCondition& a, const TQUVScanSearchCondition& b) override;
    // Without a second condition the first bounds the range on both sides.
    std::int64_t EstimateRangeCount(std::int32_t sessionId, const TQUVScanSearchCondition& a,
                                    const TQUVScanSearchCondition* b, std::int64_t recordCount) override;
    bool IsKeyAbsent(std::int32_t sessionId, const void* record) override;
    bool IsKeyAbsentOnUpdate(std::int32_t sessionId, const void* oldRecord, const void* newRecord) override;
    void InsertEntry(TQUVCursor& cursor) override;
    void DeleteEntry(TQUVCursor& cursor) override;
    void UpdateEntry(TQUVCursor& cursor, bool removeOld) override;
    std::int32_t GetFanOut() override;
    void GetRecordIdByPath(std::int32_t sessionId, const TQUVKeyPath& path, TQUVRecordId& recordId) override;

    void GetRecordIdAt(std::int32_t sessionId, const TQUVKeyPath& path, TQUVRecordId& recordId);
    bool PathFirst(std::int32_t sessionId, TQUVKeyPath& path);
    bool PathLast(std::int32_t sessionId, TQUVKeyPath& path);
    bool PathNext(std::int32_t sessionId, TQUVKeyPath& path);
    bool PathPrior(std::int32_t sessionId, TQUVKeyPath& path);
    bool PathNavigate(std::int32_t sessionId, bool firstOrLast, TQUVKeyPath& path, bool forward);

    std::unique_ptr<TQUVRecordKeyRef> KeyRef;

private:
    // The compact key of a record in a buffer kept between calls, for the
    // insert and the duplicate check (both run under the database's lock and
    // neither calls the other).
    const std::uint8_t* ScratchKey(const void* record);
    std::vector<std::uint8_t> scratchKey_;

    // The leaf the last insert put its entry in, without a split. The next
    // insert or duplicate check starts there instead of at the root while
    // the leaf is proved to be one of this tree: same session, store, root
    // and key description, the store's layout stamp unchanged (no page
    // added, freed, read again or rolled back since) and the table's counter
    // stamp unchanged (no other process's change seen, no rollback).
    struct TLastLeaf {
        TQUVPageManager* Pages = nullptr;
        std::int32_t SessionId = QUVInvalidSessionId;
        std::int32_t RootPageNo = -1;
        std::int32_t PageNo = -1;
        std::uint64_t LayoutStamp = 0;
        std::int64_t CounterStamp = 0;
    };
    TLastLeaf lastLeaf_;
    // Inserts whose keys land anywhere (a column of scattered values) rarely
    // belong in the last leaf: after each miss in a row the next
    // 2^misses - 1 inserts (at most 63) go from the root without trying it.
    std::int32_t lastLeafMisses_ = 0;
    std::int32_t lastLeafSkips_ = 0;
    std::int64_t CounterStamp() const;
    // The last leaf while the proof holds; none otherwise.
    TQUVBTreePagePtr LastLeaf(std::int32_t sessionId);
    // The position the entry takes in the last leaf when it belongs there
    // (between its first and last entries, or after the last entry of the
    // rightmost leaf) and the leaf has room for it; -1 otherwise.
    std::int32_t LastLeafPosition(TQUVBTreePage& leaf, std::int32_t sessionId, const std::uint8_t* key,
                                  const std::uint8_t* value);

    TQUVPageManager& Pages() const;
    // The key description; 20044 before the index is created or opened.
    TQUVRecordKeyRef& Key() const;
    std::int32_t RootPageNo() const { return IndexDef ? IndexDef->RootPageNo : -1; }
    void CheckRoot(std::int32_t code) const;
    TQUVBTreePagePtr LoadRoot(std::int32_t sessionId);
    void BuildKeyRef();
    // Inserts an entry for every record of the table, in physical order.
    void Fill(std::int32_t sessionId);
    // Whether Fill may build the tree in one pass: its pages stay out of the
    // database file and its keys order without reading records back.
    bool FillsInOnePass();
    // Builds an empty tree over every record in one pass; false, changing
    // nothing, when the tree is not empty.
    bool FillInOnePass(std::int32_t sessionId);
    // Reads every record of the table in physical order.
    void ForEachRecord(std::int32_t sessionId,
                       const std::function<void(const std::uint8_t*, const TQUVRecordId&)>& visit);
    void InsertRecordEntry(std::int32_t sessionId, const std::uint8_t* record, const TQUVRecordId& recordId);
    // A step past the last entry (`next`) or before the first: the request
    // ends there.
    static void EndOfIndex(TQUVNavigationRequest& request, bool next);
    // Step 4 of GetRecord: reads the record at the path and caches the position.
    // `stepped`: the path is one step from the cached position, so its leaf
    // is likely the cached leaf's.
    void ReadAtPath(std::int32_t sessionId, TQUVNavigationRequest& request, const TQUVKeyPath& path,
                    TQUVIndexPositionCache* cache, std::int32_t changeCounter, bool stepped = false);
    // The record id at the path through the cache's copy of its leaf,
    // copied first when the copy is not that leaf's as it stands.
    TQUVRecordId RecordIdThroughLeaf(std::int32_t sessionId, const TQUVKeyPath& path, TQUVIndexPositionCache& cache,
                                     std::int32_t changeCounter);
    // Places the path on the first (or last) entry satisfying the condition.
    bool FindCondition(std::int32_t sessionId, const TQUVScanSearchCondition& condition, bool first,
                       TQUVKeyPath& path);
    bool ScanStart(std::int32_t sessionId, bool restart, TScan& scan, const TQUVRecordId& recordId,
                   const void* record, const TQUVScanSearchCondition* condition, bool forward);
    bool ScanSetEnd(std::int32_t sessionId, bool forward, TScan& scan, const TQUVScanSearchCondition* startCondition,
                    const TQUVScanSearchCondition* endCondition);
};
