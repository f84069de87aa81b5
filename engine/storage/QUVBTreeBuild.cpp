// Building a record index over the records a table already holds in one
// pass: every (key, record reference) pair is collected, sorted in the
// tree's order, and written as leaf pages from left to right with the node
// levels above them. The tree is the one record-by-record inserts would
// give, entry for entry, with fuller pages.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "LittleEndian.h"
#include "QUVBTree.h"
#include "QUVExcept.h"
#include "QUVStorageErrors.h"
#include "QUVTempEngine.h"

namespace {

// The most records whose pairs are reserved for at once.
constexpr std::int64_t kReservedPairsBound = 1 << 20;

// One level of the tree under construction: its pages from left to right,
// each with the first key of its subtree.
struct TBuiltLevel {
    std::vector<std::int32_t> PageNos;
    std::vector<std::uint8_t> FirstKeys;
};

// Writes `count` entries as the pages of one level below the root: as few
// pages as hold them, filled evenly, linked left to right. `entryAt(i, key,
// value)` copies entry i into the page. More than one page always results,
// since a level that fits one page is the root's.
template <typename TEntryAt>
TBuiltLevel WriteLevel(TQUVPageManager& pages, TQUVBTreeKeyRef& keyRef, std::int32_t sessionId, bool leaf,
                       std::int64_t count, std::int64_t capacity, const TEntryAt& entryAt) {
    const std::int64_t pageCount = (count + capacity - 1) / capacity;
    const auto keySize = static_cast<std::size_t>(keyRef.KeySize);
    TBuiltLevel level;
    level.PageNos.reserve(static_cast<std::size_t>(pageCount));
    level.FirstKeys.resize(static_cast<std::size_t>(pageCount) * keySize);
    TQUVBTreePagePtr prior;
    for (std::int64_t p = 0; p < pageCount; ++p) {
        const std::int64_t first = count * p / pageCount, end = count * (p + 1) / pageCount;
        TQUVBTreePagePtr page = TQUVBTreePage::New(pages, keyRef, sessionId);
        page->SetIsLeaf(leaf ? 1 : 0);
        page->SetKeySize(static_cast<std::uint16_t>(keyRef.KeySize));
        for (std::int64_t i = first; i < end; ++i) {
            const auto n = static_cast<std::int32_t>(i - first);
            entryAt(i, page->KeyAt(n), page->ValueAt(n));
        }
        page->SetEntryCount(static_cast<std::int32_t>(end - first));
        std::memcpy(level.FirstKeys.data() + p * keySize, page->KeyAt(0), keySize);
        level.PageNos.push_back(page->GetPageNo());
        if (prior) {
            page->SetPrevPageNo(prior->GetPageNo());
            prior->SetNextPageNo(page->GetPageNo());
            prior->SetDirty(true);
        }
        prior = std::move(page);
    }
    prior->SetDirty(true);
    return level;
}

// The order of pairs whose keys are one ascending int32 after a Null flag,
// their references ascending in list order: by key, Nulls first and equal
// to each other, equal keys in list order, as CompareKeys and a stable sort
// give it. Each pair is ranked by one number, its key above its position,
// so that the sort compares plain numbers. False, `order` untouched, for
// any other key or a list too long for the positions' bits.
bool SortInt32Keys(const TQUVBTreeKeyRef& keyRef, const std::uint8_t* pairs, std::size_t pairSize,
                   std::vector<std::size_t>& order) {
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "a rank fills a list entry");
    constexpr unsigned kPositionBits = 31;
    constexpr std::uint64_t kPositionMask = (std::uint64_t(1) << kPositionBits) - 1;
    if (keyRef.Int32Key != TQUVBTreeKeyRef::TQUVInt32Key::AfterNullFlag || keyRef.CompareColumnCount < 1 ||
        order.size() > kPositionMask)
        return false;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint8_t* key = pairs + i * pairSize;
        // Null ranks 0; a value its int32 moved to 1 .. 2^32, in the same order.
        const std::uint64_t rank =
            key[0] == 1 ? 0 : std::uint64_t(std::uint32_t(rtl::LoadI32(key, 1)) ^ 0x80000000u) + 1;
        order[i] = (rank << kPositionBits) | i;
    }
    std::sort(order.begin(), order.end());
    for (std::size_t& entry : order) entry &= kPositionMask;
    return true;
}

} // namespace

bool TQUVBTreeRecordIndex::FillsInOnePass() {
    // Only pages that never reach the database file: a stored index keeps
    // the page layout record-by-record inserts give it.
    if (IndexDef->Temporary == 0 && !dynamic_cast<TQUVTemporaryPageManager*>(&Pages())) return false;
    // Keys with prefix columns order by values read back from the records.
    return std::none_of(Key().Columns.begin(), Key().Columns.end(),
                        [](const TQUVBTreeKeyColumn& column) { return column.SuffixSize != 0; });
}

bool TQUVBTreeRecordIndex::FillInOnePass(std::int32_t sessionId) {
    TQUVRecordKeyRef& keyRef = Key();
    TQUVPageManager& pages = Pages();
    TQUVBTreePagePtr root = LoadRoot(sessionId);
    if (root->GetIsLeaf() != 1 || root->GetEntryCount() != 0) return false;

    // Every record's key and reference, in physical order.
    const std::size_t keySize = static_cast<std::size_t>(keyRef.KeySize);
    const std::size_t pairSize = keySize + QUVRecordRefSize;
    std::vector<std::uint8_t> pairs;
    // Room for the records the table counts, so that the list is not moved
    // as it grows (a count off the mark costs only a move).
    if (const TQUVBaseRecordManager* records = IndexManager->GetRecordManager())
        if (records->RecordCount > 0 && records->RecordCount <= kReservedPairsBound)
            pairs.reserve(static_cast<std::size_t>(records->RecordCount) * pairSize);
    ForEachRecord(sessionId, [&](const std::uint8_t* record, const TQUVRecordId& recordId) {
        const std::size_t at = pairs.size();
        pairs.resize(at + pairSize);
        keyRef.BuildKey(record, pairs.data() + at);
        recordId.Store(pairs.data() + at + keySize);
    });
    keyRef.LastRecordData = nullptr;
    const std::int64_t count = static_cast<std::int64_t>(pairs.size() / pairSize);
    if (count == 0) return true;

    // The tree's order: by key, equal keys by record reference. A merge
    // sort compares keys fewer times than a quicksort, and where physical
    // order already ascends by reference, keeping it settles equal keys.
    std::vector<std::size_t> order(static_cast<std::size_t>(count));
    auto pairAt = [&](std::size_t i) { return pairs.data() + i * pairSize; };
    auto refBefore = [&](std::size_t a, std::size_t b) {
        return QUVCompareRecordRefs(pairAt(a) + keySize, pairAt(b) + keySize, QUVRecordRefSize) < 0;
    };
    bool refsAscend = true;
    for (std::size_t i = 1; refsAscend && i < order.size(); ++i) refsAscend = refBefore(i - 1, i);
    if (!refsAscend || !SortInt32Keys(keyRef, pairs.data(), pairSize, order)) {
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const std::int32_t c = keyRef.CompareKeys(pairAt(a), pairAt(b), nullptr, nullptr, sessionId, false);
            if (c != 0) return c < 0;
            return !refsAscend && refBefore(a, b);
        });
    }
    auto leafEntry = [&](std::int64_t i, std::uint8_t* key, std::uint8_t* value) {
        const std::uint8_t* pair = pairAt(order[static_cast<std::size_t>(i)]);
        std::memcpy(key, pair, keySize);
        std::memcpy(value, pair + keySize, QUVRecordRefSize);
    };

    const std::int32_t room = root->GetDataSize() - root->GetFirstEntryOffset();
    const std::int64_t leafCapacity = room / (keyRef.KeySize + keyRef.ValueSize);
    const std::int64_t nodeCapacity = room / (keyRef.KeySize + 4);
    if (leafCapacity < 1 || nodeCapacity < 2) root->RaiseCorrupt();
    if (count <= leafCapacity) {
        for (std::int64_t i = 0; i < count; ++i)
            leafEntry(i, root->KeyAt(static_cast<std::int32_t>(i)), root->ValueAt(static_cast<std::int32_t>(i)));
        root->SetEntryCount(static_cast<std::int32_t>(count));
        root->SetDirty(true);
        return true;
    }

    TBuiltLevel level = WriteLevel(pages, keyRef, sessionId, true, count, leafCapacity, leafEntry);
    // A node entry is the first key of a child's subtree and the child's
    // page number.
    auto nodeEntries = [&](const TBuiltLevel& children) {
        return [&children, keySize](std::int64_t i, std::uint8_t* key, std::uint8_t* value) {
            std::memcpy(key, children.FirstKeys.data() + static_cast<std::size_t>(i) * keySize, keySize);
            rtl::StoreI32(value, 0, children.PageNos[static_cast<std::size_t>(i)]);
        };
    };
    while (static_cast<std::int64_t>(level.PageNos.size()) > nodeCapacity) {
        TBuiltLevel above = WriteLevel(pages, keyRef, sessionId, false,
                                       static_cast<std::int64_t>(level.PageNos.size()), nodeCapacity,
                                       nodeEntries(level));
        level = std::move(above);
    }
    // The root is written last: a build that fails leaves it empty.
    const auto children = static_cast<std::int32_t>(level.PageNos.size());
    const auto rootEntry = nodeEntries(level);
    root->SetIsLeaf(0);
    for (std::int32_t i = 0; i < children; ++i) rootEntry(i, root->KeyAt(i), root->ValueAt(i));
    root->SetEntryCount(children);
    root->SetDirty(true);
    return true;
}
