// Page-number trees: the record pages and the BLOB pages of a table, each
// listed with a 16-bit counter.
#include <algorithm>
#include <functional>

#include "LittleEndian.h"
#include "QUVBTree.h"
#include "QUVExcept.h"
#include "QUVStorageErrors.h"

namespace {

// The array reference makes the compiler insist on exactly 4 bytes, the key size of
// TQUVPageKeyRef, which reads them back with LoadI32.
void StoreKey(std::uint8_t (&key)[4], std::int32_t pageNo) { rtl::StoreI32(key, 0, pageNo); }

} // namespace

// A RootPageNo of -1 stands for no tree. It is not tested here; EdgeLeaf and FindPage do so before
// they call.
TQUVBTreePagePtr TQUVBTreePageIndex::LoadRoot(std::int32_t sessionId) {
    return TQUVBTreePage::Load(*PageManager, KeyRef, sessionId, RootPageNo, TQUVBTreePageRole::Root);
}

// RootPageNo is overwritten without dropping the tree it named, so an existing tree has to be
// dropped beforehand.
void TQUVBTreePageIndex::CreateRoot(std::int32_t sessionId) {
    TQUVBTreePagePtr root = TQUVBTreePage::New(*PageManager, KeyRef, sessionId);
    RootPageNo = root->GetPageNo();
    root->InitRoot();
    root->SetDirty(true);
}

void TQUVBTreePageIndex::Drop(std::int32_t sessionId) {
    // The flag is false because the root goes as well, after which RootPageNo is set to -1. Clear
    // passes true and continues with the same root page.
    LoadRoot(sessionId)->Drop(sessionId, false);
    RootPageNo = -1;
}

void TQUVBTreePageIndex::Clear(std::int32_t sessionId) {
    TQUVBTreePagePtr root = LoadRoot(sessionId);
    root->Drop(sessionId, true);
    // The root becomes an empty root again under its old number, so RootPageNo remains valid for
    // whoever holds it.
    root->InitRoot();
    root->SetDirty(true);
}

bool TQUVBTreePageIndex::PathFirst(std::int32_t sessionId, TQUVKeyPath& path) {
    // The leaf is dropped and just the path is kept. False means an empty tree; a missing root
    // raises an exception instead.
    return EdgeLeaf(sessionId, false, path) != nullptr;
}

bool TQUVBTreePageIndex::PathLast(std::int32_t sessionId, TQUVKeyPath& path) {
    return EdgeLeaf(sessionId, true, path) != nullptr;
}

bool TQUVBTreePageIndex::PathNext(std::int32_t sessionId, TQUVKeyPath& path) {
    // The path is moved in place, and false means there is no entry further in this direction. The
    // two codes identify this method as the caller when the step fails.
    return QUVBTreePathStep(*PageManager, KeyRef, sessionId, path, true, QUVErrBTreePageIndexPathNextPathStepPageManagerKeyRef, QUVErrBTreePageIndexPathNextPathStepPageManagerKeyRefSecond);
}

bool TQUVBTreePageIndex::PathPrior(std::int32_t sessionId, TQUVKeyPath& path) {
    return QUVBTreePathStep(*PageManager, KeyRef, sessionId, path, false, QUVErrBTreePageIndexPathPriorPathStepPageManagerKeyRef, QUVErrBTreePageIndexPathPriorPathStepPageManagerKeyRefSecond);
}

// Looks for an exact match and leaves its position in path. A page that is not listed gives false,
// and it is up to the caller whether that is an error: AddToCounter inserts it, while
// SubtractFromCounter throws.
bool TQUVBTreePageIndex::FindPage(std::int32_t sessionId, std::int32_t pageNo, TQUVKeyPath& path) {
    if (RootPageNo == -1) throw EQUVException(QUVErrBTreePageIndexFindPageIndexInvalid, "Index error: invalid page number");
    std::uint8_t key[4];
    StoreKey(key, pageNo);
    return LoadRoot(sessionId)->FindByCondition(sessionId, true, path, QUVConditionEqual, key);
}

// Loads the leaf at the end of a path and checks that the position still exists there: the page
// must be a leaf and the entry number in range. It does not check which page number the entry
// holds, so a path kept across changes to the tree can point to another entry. The caller's error
// code is used for each failed check.
TQUVBTreePagePtr TQUVBTreePageIndex::LoadEntryPage(std::int32_t sessionId, const TQUVKeyPath& path,
                                                   std::int32_t emptyPathCode, std::int32_t& entryNo) {
    if (path.LevelCount <= 0) throw EQUVException(emptyPathCode, "Index error: invalid position");
    // The minimum keeps the index inside the array even if LevelCount exceeds its size.
    const TQUVKeyPathLevel& level = path.Levels[std::min(path.LevelCount, QUVMaxKeyPathLevels) - 1];
    TQUVBTreePagePtr leaf =
        TQUVBTreePage::Load(*PageManager, KeyRef, sessionId, level.PageNo, TQUVBTreePageRole::Any);
    if (leaf->GetIsLeaf() != 1 || level.EntryNo < 0 || level.EntryNo >= leaf->GetEntryCount())
        throw EQUVException(emptyPathCode, "Index error: invalid position");
    entryNo = level.EntryNo;
    return leaf;
}

// Checks a path remembered from an earlier search. Unlike LoadEntryPage it also compares the key
// with pageNo, and it answers a mismatch with null so that the caller can search afresh.
TQUVBTreePagePtr TQUVBTreePageIndex::KnownEntryLeaf(std::int32_t sessionId, const TQUVKeyPath& path,
                                                    std::int32_t pageNo, std::int32_t& entryNo,
                                                    TQUVBTreePagePtr* held) {
    if (path.LevelCount <= 0 || path.LevelCount > QUVMaxKeyPathLevels) return nullptr;
    const TQUVKeyPathLevel& level = path.Levels[path.LevelCount - 1];
    // A leaf the caller already holds is taken over instead of being loaded again. It is moved out
    // even if the check below then fails, so the caller must not go on using it.
    TQUVBTreePagePtr leaf = held && *held && (*held)->GetPageNo() == level.PageNo
                                ? std::move(*held)
                                : TQUVBTreePage::Load(*PageManager, KeyRef, sessionId, level.PageNo, TQUVBTreePageRole::Any);
    if (leaf->GetIsLeaf() != 1 || level.EntryNo < 0 || level.EntryNo >= leaf->GetEntryCount() ||
        rtl::LoadI32(leaf->KeyAt(level.EntryNo)) != pageNo)
        return nullptr;
    entryNo = level.EntryNo;
    return leaf;
}

std::uint16_t TQUVBTreePageIndex::GetCounterAt(std::int32_t sessionId, const TQUVKeyPath& path) {
    std::int32_t n = 0;
    TQUVBTreePagePtr leaf = LoadEntryPage(sessionId, path, QUVErrBTreePageIndexGetCounterAtEntryPageLeaf, n);
    return rtl::LoadU16(leaf->ValueAt(n));
}

void TQUVBTreePageIndex::SetCounterAt(std::int32_t sessionId, const TQUVKeyPath& path, std::uint16_t counter) {
    std::int32_t n = 0;
    TQUVBTreePagePtr leaf = LoadEntryPage(sessionId, path, QUVErrBTreePageIndexSetCounterAtEntryPageLeaf, n);
    // The counter has a fixed size and is not part of the key, so it is overwritten in place; no
    // entry moves and the path stays valid.
    rtl::StoreU16(leaf->ValueAt(n), 0, counter);
    leaf->SetDirty(true);
}

std::int32_t TQUVBTreePageIndex::GetPageNoAt(std::int32_t sessionId, const TQUVKeyPath& path) {
    std::int32_t n = 0;
    TQUVBTreePagePtr leaf = LoadEntryPage(sessionId, path, QUVErrBTreePageIndexGetPageNoAtEntryPageLeaf, n);
    return rtl::LoadI32(leaf->KeyAt(n));
}

// Returns the last leaf without a descent when the remembered path still applies: same root, same
// layout stamp and same counter stamp. Otherwise it returns null and EdgeLeaf walks down from the
// root.
TQUVBTreePagePtr TQUVBTreePageIndex::KnownLastLeaf(std::int32_t sessionId, TQUVKeyPath& path) {
    const TLastLeafPath* known = lastLeaf_.get();
    if (!known || !CounterStamp || known->RootPageNo != RootPageNo || known->LayoutStamp != PageManager->LayoutStamp() ||
        known->CounterStamp != *CounterStamp)
        return nullptr;
    const TQUVKeyPathLevel& level = known->Path.Levels[known->Path.LevelCount - 1];
    // On a path of one level the leaf is the root itself, so the page is loaded in that role.
    TQUVBTreePagePtr leaf = TQUVBTreePage::Load(
        *PageManager, KeyRef, sessionId, level.PageNo,
        known->Path.LevelCount == 1 ? TQUVBTreePageRole::Root : TQUVBTreePageRole::NonRoot);
    // A page read from the store again is not proved to be what it was.
    const std::int32_t count = leaf->GetEntryCount();
    // The layout stamp is compared a second time because loading the page may itself have changed
    // it. A next page number other than -1 would mean that the leaf is no longer the last.
    if (known->LayoutStamp != PageManager->LayoutStamp() || leaf->GetIsLeaf() != 1 || leaf->GetNextPageNo() != -1 ||
        count == 0)
        return nullptr;
    path.Assign(known->Path);
    // Entry number and count come from the loaded page, not from memory: a leaf that now has 8
    // entries gives entry 7 of 8. The path is changed only after the tests have passed.
    path.Levels[path.LevelCount - 1] = {level.PageNo, count - 1, count};
    return leaf;
}

// Goes from the root to the first or the last leaf, recording a level per page, and returns the
// leaf with path on its outermost entry. Null means that the leaf reached has no entries. For the
// last leaf a remembered path is tried first.
TQUVBTreePagePtr TQUVBTreePageIndex::EdgeLeaf(std::int32_t sessionId, bool last, TQUVKeyPath& path) {
    if (RootPageNo == -1)
        throw EQUVException(last ? QUVErrBTreePageIndexPathLastIndexInvalid : QUVErrBTreePageIndexPathFirstIndexInvalid,
                            "Index error: invalid page number");
    if (last) {
        if (TQUVBTreePagePtr leaf = KnownLastLeaf(sessionId, path)) return leaf;
        // The remembered path has failed its tests; forgetting it now means none is left over if
        // the descent throws or finds no entry.
        lastLeaf_.reset();
    }
    path.Clear();
    TQUVBTreePagePtr page = LoadRoot(sessionId);
    while (page->GetIsLeaf() != 1) {
        const std::int32_t count = page->GetEntryCount();
        const std::int32_t n = last ? count - 1 : 0;
        path.PushLevel(page->GetPageNo(), n, count);
        page = page->LoadPage(sessionId, page->ChildAt(n));
    }
    const std::int32_t count = page->GetEntryCount();
    if (count == 0) return nullptr;
    path.PushLevel(page->GetPageNo(), last ? count - 1 : 0, count);
    // Without a counter stamp KnownLastLeaf would refuse the path, so it is not stored. The stamps
    // are read after the descent and thus include changes made by its own page loads.
    if (last && CounterStamp) {
        lastLeaf_ = std::make_unique<TLastLeafPath>();
        lastLeaf_->RootPageNo = RootPageNo;
        lastLeaf_->LayoutStamp = PageManager->LayoutStamp();
        lastLeaf_->CounterStamp = *CounterStamp;
        lastLeaf_->Path.Assign(path);
    }
    return page;
}

// Finds a listed page that can take amount more, looking at the two outer leaves alone to keep the
// cost bounded. False therefore does not mean that no page has room. The path and leaf handed out
// suit the known and held parameters of AddToCounter, which saves it a second search.
bool TQUVBTreePageIndex::FindPageWithRoom(std::int32_t sessionId, std::int32_t amount, std::int32_t& pageNo,
                                          TQUVKeyPath* found, TQUVBTreePagePtr* leafOut) {
    TQUVKeyPath path;
    std::int64_t limit = 0;
    // Where RoomBelow gives a limit, each entry needs one comparison instead of a call to HasRoom.
    // The two must agree on what counts as room.
    const bool byLimit = RoomBelow(amount, limit);
    // The last leaf from its last entry back to entry 1, then the first leaf
    // from entry 0 on: at most max(1, n - 1) entries of each.
    for (const bool fromEnd : {true, false}) {
        TQUVBTreePagePtr leaf = EdgeLeaf(sessionId, fromEnd, path);
        if (!leaf) return false;
        const std::int32_t n = leaf->GetEntryCount();
        // With 5 entries the last leaf is read at 4, 3, 2, 1 and the first leaf at 0, 1, 2, 3, so
        // a tree of a single leaf is still covered completely. A single entry is read in both
        // rounds.
        const std::int32_t examined = std::max(1, n - 1);
        const std::uint8_t* const entries = leaf->KeyAt(0);
        const std::int64_t entrySize = leaf->GetEntrySize();
        const std::int32_t keySize = leaf->GetKeySize();
        for (std::int32_t k = 0; k < examined; ++k) {
            const std::int32_t i = fromEnd ? n - 1 - k : k;
            // Entries lie one after another at a fixed size, the key first and the counter right
            // behind it, so they are reached by arithmetic from entry 0.
            const std::uint8_t* const entry = entries + i * entrySize;
            const std::uint16_t counter = rtl::LoadU16(entry + keySize);
            if (byLimit ? counter < limit : HasRoom(counter, amount)) {
                pageNo = rtl::LoadI32(entry);
                if (found) {
                    // EdgeLeaf left the path on the outermost entry, so it is moved to the one
                    // chosen. The leaf is handed over last, after its data has been read.
                    path.Levels[path.LevelCount - 1].EntryNo = i;
                    found->Assign(path);
                    if (leafOut) *leafOut = std::move(leaf);
                }
                return true;
            }
        }
    }
    return false;
}

// Raises the counter of a page, or lists the page with amount as its first counter if the tree
// does not contain it. A known path is a mere hint: if it no longer leads to pageNo, the page is
// searched for.
void TQUVBTreePageIndex::AddToCounter(std::int32_t sessionId, std::int32_t amount, std::int32_t pageNo,
                                      const TQUVKeyPath* known, TQUVBTreePagePtr* held) {
    if (RootPageNo == -1) throw EQUVException(QUVErrBTreePageIndexAddToCounterIndexInvalid, "Index error: invalid page number");
    // The leaf is loaded once for reading and changing its counter.
    std::int32_t n = 0;
    TQUVBTreePagePtr leaf = known ? KnownEntryLeaf(sessionId, *known, pageNo, n, held) : nullptr;
    if (!leaf) {
        TQUVKeyPath path;
        if (!FindPage(sessionId, pageNo, path)) {
            std::uint8_t key[4];
            StoreKey(key, pageNo);
            std::uint8_t value[2];
            rtl::StoreU16(value, 0, static_cast<std::uint16_t>(amount));
            TQUVKeyPath insertPath;
            // The insertion fills a path of its own, starting from a newly loaded root. The amount
            // becomes the counter without passing through HasRoom.
            LoadRoot(sessionId)->Insert(sessionId, key, insertPath, value);
            return;
        }
        leaf = LoadEntryPage(sessionId, path, QUVErrBTreePageIndexGetCounterAtEntryPageLeaf, n);
    }
    const std::uint16_t c = rtl::LoadU16(leaf->ValueAt(n));
    // Tested before the write, so a full page raises an exception with its counter unchanged.
    if (!HasRoom(c, amount)) throw EQUVException(QUVErrBTreePageIndexAddToCounterCannotAdd, "Cannot add data item to page. Page is full");
    rtl::StoreU16(leaf->ValueAt(n), 0, static_cast<std::uint16_t>(c + amount));
    leaf->SetDirty(true);
}

// A newValue of 0 or more becomes the counter directly and amount is ignored; a negative newValue
// asks for amount to be subtracted. A counter of 7 less 3 is stored as 4, while 7 less 7 reaches 0
// and the page's entry is deleted, so the page is no longer listed.
void TQUVBTreePageIndex::SubtractFromCounter(std::int32_t sessionId, std::int32_t amount, std::int32_t newValue,
                                             std::int32_t pageNo) {
    if (RootPageNo == -1) throw EQUVException(QUVErrBTreePageIndexSubtractFromCounterInvalidPageNumber, QUVInvalidPageNumberMessage);
    TQUVKeyPath path;
    if (!FindPage(sessionId, pageNo, path)) throw EQUVException(QUVErrBTreePageIndexSubtractFromCounterInvalidPageNumberSecond, QUVInvalidPageNumberMessage);
    const std::uint16_t stored = GetCounterAt(sessionId, path);
    std::int32_t counter = newValue;
    if (newValue < 0) {
        if (stored == 0) throw EQUVException(QUVErrBTreePageIndexSubtractFromCounterIndexPage, "Index error: page is empty");
        // Without this test the difference would be negative and turn into a large 16-bit counter
        // when stored.
        if (amount > stored)
            throw EQUVException(QUVBTreeCounterUnderflowCode, "Cannot remove %d from page counter %d. PageNo=%d",
                                {amount, std::int32_t(stored), pageNo});
        counter = stored - amount;
    }
    if (counter != 0) {
        SetCounterAt(sessionId, path, static_cast<std::uint16_t>(counter));
        return;
    }
    // The removal pushes a path of its own: a delete that merges pages climbs it.
    std::uint8_t key[4];
    StoreKey(key, pageNo);
    std::uint8_t value[2];
    // The delete is given the counter as it still stands in the leaf, not the new value of 0.
    rtl::StoreU16(value, 0, stored);
    TQUVKeyPath deletePath;
    LoadRoot(sessionId)->Delete(sessionId, key, deletePath, value);
}

// ---------------------------------------------------------------------------
// Record pages

bool TQUVBTreeRecordPageIndex::HasRoom(std::uint16_t counter, std::int32_t) { return counter < MaxRecordsPerPage; }

bool TQUVBTreeRecordPageIndex::RoomBelow(std::int32_t, std::int64_t& limit) {
    // The same bound as in HasRoom: with a maximum of 10 a counter of 9 has room and 10 has not.
    // The amount plays no part, since the counter counts records.
    limit = MaxRecordsPerPage;
    return true;
}

bool TQUVBTreeRecordPageIndex::GetFirstPageNo(std::int32_t sessionId, std::int32_t& pageNo) {
    TQUVKeyPath path;
    // For an empty tree pageNo is left untouched, so it may be used only after a result of true.
    if (!PathFirst(sessionId, path)) return false;
    pageNo = GetPageNoAt(sessionId, path);
    return true;
}

bool TQUVBTreeRecordPageIndex::GetLastPageNo(std::int32_t sessionId, std::int32_t& pageNo) {
    TQUVKeyPath path;
    if (!PathLast(sessionId, path)) return false;
    pageNo = GetPageNoAt(sessionId, path);
    return true;
}

// The neighbour is the next higher listed number, not pageNo + 1: with pages 3 and 8 listed, 8
// follows 3. An unlisted pageNo raises an exception, while the last page gives false.
bool TQUVBTreeRecordPageIndex::GetNextPageNo(std::int32_t sessionId, std::int32_t pageNo, std::int32_t& nextPageNo) {
    TQUVKeyPath path;
    if (!FindPage(sessionId, pageNo, path)) throw EQUVException(QUVErrBTreeRecordPageIndexGetNextPageNoInvalidPage, QUVInvalidPageNumberMessage);
    if (!PathNext(sessionId, path)) return false;
    nextPageNo = GetPageNoAt(sessionId, path);
    return true;
}

bool TQUVBTreeRecordPageIndex::GetPriorPageNo(std::int32_t sessionId, std::int32_t pageNo,
                                              std::int32_t& priorPageNo) {
    TQUVKeyPath path;
    if (!FindPage(sessionId, pageNo, path)) throw EQUVException(QUVErrBTreeRecordPageIndexGetPriorPageNoInvalidPage, QUVInvalidPageNumberMessage);
    if (!PathPrior(sessionId, path)) return false;
    priorPageNo = GetPageNoAt(sessionId, path);
    return true;
}

// Hands page number and counter of each entry to visit, starting with the entry path already
// stands on, until visit returns false or the tree ends. The path must point to an existing entry,
// so callers first test the result of PathFirst or PathPrior.
void TQUVBTreePageIndex::WalkEntries(std::int32_t sessionId, TQUVKeyPath& path, bool forward,
                                     const std::function<bool(std::int32_t, std::uint16_t)>& visit) {
    TQUVBTreeWalkGuard guard(*PageManager);
    do {
        std::int32_t entryNo = 0;
        TQUVBTreePagePtr leaf = LoadEntryPage(sessionId, path, QUVErrBTreePageIndexGetPageNoAtEntryPageLeaf, entryNo);
        // The guard is told of a leaf once, when the walk enters it at its edge, rather than for
        // each entry. A leaf in which the walk starts midway is not reported.
        if (entryNo == (forward ? 0 : leaf->GetEntryCount() - 1)) guard.Visit(leaf->GetPageNo());
        if (!visit(rtl::LoadI32(leaf->KeyAt(entryNo)), rtl::LoadU16(leaf->ValueAt(entryNo)))) return;
    } while (forward ? PathNext(sessionId, path) : PathPrior(sessionId, path));
}

// Translates a record number counted from 0 into a page and a position on it, by adding up
// counters in page order. With counters 10, 4 and 7, number 12 passes the first page and falls
// below 14 on the second, at position 12 - 10 = 2. A page with counter 0 is passed over. The cost
// grows with the number of pages walked.
void TQUVBTreeRecordPageIndex::LocateRecNo(std::int32_t sessionId, std::int32_t& pageNo, std::int32_t& position,
                                           std::int64_t n) {
    if (n < 0)
        throw EQUVException(QUVBTreeInvalidLocateRecNoCode, "Invalid record number. RecNo = %d", {n});
    TQUVKeyPath path;
    std::int64_t sum = 0;
    bool found = false;
    if (PathFirst(sessionId, path))
        WalkEntries(sessionId, path, true, [&](std::int32_t page, std::uint16_t counter) {
            if (n < sum + counter) {
                pageNo = page;
                position = static_cast<std::int32_t>(n - sum);
                found = true;
                return false;
            }
            sum += counter;
            return true;
        });
    // An empty tree ends here as well, since no page was visited.
    if (!found) throw EQUVException(QUVErrBTreeRecordPageIndexLocateRecNoCannotSet, "Cannot set RecNo greater than RecordCount");
}

// The reverse of LocateRecNo: adds the counters of the pages before pageNo, then offset. With
// counters 10, 4 and 7, offset 2 on the third page gives 4 + 10 + 2 = 16.
void TQUVBTreeRecordPageIndex::GetPageFirstRecNo(std::int32_t sessionId, std::int32_t pageNo, std::int64_t& number,
                                                 std::int32_t offset) {
    TQUVKeyPath path;
    if (!FindPage(sessionId, pageNo, path)) throw EQUVException(QUVErrBTreeRecordPageIndexGetPageFirstRecNoInvalidPage, QUVInvalidPageNumberMessage);
    std::int64_t sum = 0;
    // Stepping back before the walk leaves out the page's own counter. For the first page there is
    // no step, and the sum stays 0.
    if (PathPrior(sessionId, path))
        WalkEntries(sessionId, path, false, [&](std::int32_t, std::uint16_t counter) {
            sum += counter;
            return true;
        });
    number = sum + offset;
}

std::int32_t TQUVBTreeRecordPageIndex::CheckRecordCount(std::int32_t sessionId, std::int32_t expected) {
    TQUVKeyPath path;
    // Unsigned, so that a sum beyond the range wraps; signed overflow would be undefined.
    std::uint32_t sum = 0;
    if (PathFirst(sessionId, path))
        WalkEntries(sessionId, path, true, [&](std::int32_t, std::uint16_t counter) {
            sum += counter;
            return true;
        });
    const auto total = static_cast<std::int32_t>(sum);
    if (total != expected)
        throw EQUVException(QUVErrBTreeRecordPageIndexCheckRecordCountInvalidTable,
                            "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
                            "MostUpdated.RecordCount=%d",
                            {total, expected});
    return total;
}

// ---------------------------------------------------------------------------
// BLOB pages

bool TQUVBTreeBlobPageIndex::HasRoom(std::uint16_t counter, std::int32_t amount) {
    // The counter holds used bytes, and the bound itself is excluded. With a PageDataSize of 4000,
    // 3000 used bytes accept 997 more but not 998. The sum is taken in 64 bits, so a large amount
    // cannot overflow.
    return std::int64_t(counter) + amount < std::int64_t(PageManager->PageDataSize) - 2;
}

bool TQUVBTreeBlobPageIndex::RoomBelow(std::int32_t amount, std::int64_t& limit) {
    // The test of HasRoom solved for the counter: with a PageDataSize of 4000 and an amount of 997
    // the limit is 3001, so 3000 passes. An amount too large for a page makes the limit zero or
    // negative, which no counter lies below.
    limit = std::int64_t(PageManager->PageDataSize) - 2 - amount;
    return true;
}

std::int32_t TQUVBTreeBlobPageIndex::GetPageUsedSpace(std::int32_t sessionId, std::int32_t pageNo) {
    TQUVKeyPath path;
    // -1 cannot be mistaken for a stored counter, which is an unsigned 16-bit value. An unlisted
    // page is thus an ordinary answer here, not an error.
    if (!FindPage(sessionId, pageNo, path)) return -1;
    return GetCounterAt(sessionId, path);
}
