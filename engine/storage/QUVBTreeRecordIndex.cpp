// The B-tree record index: one tree of record keys per index definition.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "LittleEndian.h"
#include "QUVBTree.h"
#include "QUVCursor.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVScanConditions.h"
#include "QUVSession.h"
#include "QUVStorageErrors.h"

namespace {


// A cursor that is null or has no session falls back to QUVDirectSessionId, so callers such as
// CreateIndex may pass a null cursor.
std::int32_t SessionOf(const TQUVCursor* cursor) {
    return cursor && cursor->Session ? cursor->Session->SessionId : QUVDirectSessionId;
}

// Turns a record id into the byte form the tree stores as an entry's value. Several callers pass
// the bytes of a temporary; that works because the temporary lives until the end of the full
// expression, so the pointer must not be kept beyond the call.
struct TRecordRefBytes {
    explicit TRecordRefBytes(const TQUVRecordId& id) { id.Store(bytes); }
    std::uint8_t bytes[QUVRecordRefSize];
};

} // namespace

// Looked up afresh on each call instead of being stored. The key descriptor is checked here too,
// because page loading needs both, so callers that get a page manager can rely on Key() as well.
TQUVPageManager& TQUVBTreeRecordIndex::Pages() const {
    TQUVPageManager* pages = IndexManager && IndexDef ? IndexManager->GetPageManagerForIndex(*IndexDef) : nullptr;
    if (!pages || !KeyRef) throw EQUVException(QUVErrRecordKeyRefBuildFromIndexDefNoFieldManager, "Pointer is nil");
    return *pages;
}

TQUVRecordKeyRef& TQUVBTreeRecordIndex::Key() const {
    if (!KeyRef) throw EQUVException(QUVErrRecordKeyRefBuildFromIndexDefNoFieldManager, "Pointer is nil");
    return *KeyRef;
}

// A root page number of -1 means the index has no tree. Each caller passes its own error code, so
// the exception tells which operation was tried.
void TQUVBTreeRecordIndex::CheckRoot(std::int32_t code) const {
    if (RootPageNo() == -1) throw EQUVException(code, QUVInvalidPageNumberMessage);
}

// The root is loaded anew for each descent and released when the returned pointer goes, so no root
// page is held between calls.
TQUVBTreePagePtr TQUVBTreeRecordIndex::LoadRoot(std::int32_t sessionId) {
    return TQUVBTreePage::Load(Pages(), Key(), sessionId, RootPageNo(), TQUVBTreePageRole::Root);
}

// Builds the descriptor aside and moves it into KeyRef only once it is complete. On failure both
// IndexDef and KeyRef are cleared before the exception goes on, so a later Pages() or Key() throws
// instead of working with a half-described key.
void TQUVBTreeRecordIndex::BuildKeyRef() {
    auto keyRef = std::make_unique<TQUVRecordKeyRef>();
    try {
        keyRef->BuildFromIndexDef(*IndexDef, IndexManager);
    } catch (...) {
        // An index whose keys cannot be described is no index at all.
        IndexDef.reset();
        KeyRef.reset();
        throw;
    }
    // Each entry carries a record reference as its value, so the value size is fixed here, before
    // any page is made or loaded with this descriptor.
    keyRef->ValueSize = QUVRecordRefSize;
    KeyRef = std::move(keyRef);
    // The remembered leaf was found under the old descriptor and must not be used for inserts
    // under the new one.
    lastLeaf_ = {};
}

// ---------------------------------------------------------------------------
// Creating, opening and dropping

void TQUVBTreeRecordIndex::CreateIndex(TQUVCursor* cursor, TQUVIndexDef& definition) {
    // The base class goes first because BuildKeyRef and the root page number below work on the
    // IndexDef member, not on the definition argument.
    TQUVIndex::CreateIndex(cursor, definition);
    BuildKeyRef();
    const std::int32_t sessionId = SessionOf(cursor);
    {
        // The block releases the new root before Fill starts, since the inserts load the root
        // again by its number.
        TQUVBTreePagePtr root = TQUVBTreePage::New(Pages(), Key(), sessionId);
        root->InitRoot();
        root->SetDirty(true);
        // The number goes both to the caller's definition and to the index's own one: the caller
        // needs it to open the index later, while LoadRoot reads the index's own.
        definition.RootPageNo = IndexDef->RootPageNo = root->GetPageNo();
    }
    // Without a cursor the index is left as an empty root; the existing records are not read.
    if (cursor) Fill(sessionId);
}

void TQUVBTreeRecordIndex::OpenIndex(const TQUVIndexDef& definition) {
    TQUVIndex::OpenIndex(definition);
    BuildKeyRef();
}

void TQUVBTreeRecordIndex::DropIndex(std::int32_t sessionId) {
    CheckRoot(QUVErrBTreeRecordIndexDropIndexNoRoot);
    LoadRoot(sessionId)->Drop(sessionId, false);
    // The pages are gone at the commit: nothing may reach them through this object.
    IndexDef->RootPageNo = -1;
}

void TQUVBTreeRecordIndex::EmptyIndex(std::int32_t sessionId) {
    CheckRoot(QUVErrBTreeRecordIndexEmptyIndexNoRoot);
    // Forgotten before the pages are dropped, so that a failure midway cannot leave an insert
    // shortcut pointing at a page that is gone.
    lastLeaf_ = {};
    TQUVBTreePagePtr root = LoadRoot(sessionId);
    // Unlike DropIndex, this goes on using the root after the drop: it is initialised again as an
    // empty root under the same page number, so IndexDef needs no change.
    root->Drop(sessionId, true);
    root->InitRoot();
    root->SetDirty(true);
}

void TQUVBTreeRecordIndex::RebuildIndex(TQUVCursor& cursor) { RebuildForSession(SessionOf(&cursor)); }

// The order matters: the descriptor is renewed first, because emptying loads the root through it
// and filling builds keys with it.
void TQUVBTreeRecordIndex::RebuildForSession(std::int32_t sessionId) {
    BuildKeyRef();
    EmptyIndex(sessionId);
    Fill(sessionId);
}

// The one-pass fill is tried only where it applies, and when it returns false the records are
// inserted one at a time. That fallback starts from the root as it then stands, so a refused
// one-pass fill must leave no entries behind, or they would be inserted twice.
void TQUVBTreeRecordIndex::Fill(std::int32_t sessionId) {
    if (FillsInOnePass() && FillInOnePass(sessionId)) return;
    ForEachRecord(sessionId, [&](const std::uint8_t* record, const TQUVRecordId& recordId) {
        InsertRecordEntry(sessionId, record, recordId);
    });
}

// Walks the table in the record manager's own order, not in index order, and ends at the first
// result other than QUVRecordFound. The same buffer serves every record, so visit must take what
// it needs before it returns.
void TQUVBTreeRecordIndex::ForEachRecord(std::int32_t sessionId,
                                         const std::function<void(const std::uint8_t*, const TQUVRecordId&)>& visit) {
    TQUVBaseFieldManager* fieldManager = IndexManager->GetFieldManager();
    TQUVBaseRecordManager* records = IndexManager->GetRecordManager();
    if (!fieldManager || !records) throw EQUVException(QUVErrRecordKeyRefBuildFromIndexDefNoFieldManager, "Pointer is nil");
    TQUVMemoryHolder buffer(fieldManager->FieldDefs.GetMemoryRecordSize(), true);
    TQUVNavigationRequest request;
    request.Mode = QUVNavigateNext;
    request.GoFirst = true;
    request.Buffer = buffer.get();
    for (records->GetRecord(sessionId, request); request.Result == QUVRecordFound;
         records->GetRecord(sessionId, request)) {
        visit(buffer.get(), request.RecordId);
        // The request carries both input and output, so it is set again before each read. With
        // GoFirst still true the walk would begin again at the first record.
        request.Mode = QUVNavigateNext;
        request.GoFirst = false;
    }
}

// ---------------------------------------------------------------------------
// Entries

const std::uint8_t* TQUVBTreeRecordIndex::ScratchKey(const void* record) {
    scratchKey_.assign(static_cast<std::size_t>(Key().KeySize), 0);
    Key().BuildKey(static_cast<const std::uint8_t*>(record), scratchKey_.data());
    return scratchKey_.data();
}

// A stamp from the record manager that is compared to decide whether remembered positions still
// hold; -1 stands for an index without a record manager.
std::int64_t TQUVBTreeRecordIndex::CounterStamp() const {
    TQUVBaseRecordManager* records = IndexManager ? IndexManager->GetRecordManager() : nullptr;
    return records ? records->CounterStamp : -1;
}

// Returns the leaf that took the last insert, or null when anything it depended on has changed:
// the session, the root, the page manager, the page layout or the record counter. Null is no
// error; callers then descend from the root.
TQUVBTreePagePtr TQUVBTreeRecordIndex::LastLeaf(std::int32_t sessionId) {
    const TLastLeaf& last = lastLeaf_;
    if (last.PageNo < 0 || last.SessionId != sessionId || last.RootPageNo != RootPageNo()) return nullptr;
    TQUVPageManager& pages = Pages();
    if (last.Pages != &pages || last.LayoutStamp != pages.LayoutStamp() || last.CounterStamp != CounterStamp())
        return nullptr;
    TQUVBTreePagePtr leaf = TQUVBTreePage::Load(pages, Key(), sessionId, last.PageNo, TQUVBTreePageRole::Any);
    // A page read from the store again is not proved to be what it was.
    if (pages.LayoutStamp() != last.LayoutStamp || leaf->GetIsLeaf() != 1 || leaf->GetEntryCount() == 0)
        return nullptr;
    return leaf;
}

// Gives the position at which the entry can go into this leaf without looking at the rest of the
// tree, or -1 when only a descent can tell. With keys 10, 20, 30 and no next leaf, 35 gives
// position 3, 25 is searched for within the leaf, and 5 gives -1.
std::int32_t TQUVBTreeRecordIndex::LastLeafPosition(TQUVBTreePage& leaf, std::int32_t sessionId,
                                                    const std::uint8_t* key, const std::uint8_t* value) {
    // A full leaf would have to be split, which changes its parents too, so that insert is left to
    // the root.
    if (!leaf.HasRoomForOne()) return -1;
    TQUVBTreePageController& entries = leaf.LeafController;
    // The key decides first and the record reference breaks ties, so equal keys keep one definite
    // order. A positive result means the new entry sorts after entry n.
    const auto compare = [&](std::int32_t n) {
        const std::int32_t c = entries.CompareKeyAt(true, sessionId, n, key);
        return c != 0 ? c : entries.CompareEntry(true, sessionId, n, value, key);
    };
    const std::int32_t count = leaf.GetEntryCount();
    const std::int32_t last = compare(count - 1);
    // After the last entry the place is certain only in the rightmost leaf; with a next leaf the
    // entry might belong there.
    if (last > 0) return leaf.GetNextPageNo() == -1 ? count : -1;
    // Before the first entry, the entry may belong to the previous leaf.
    if (last == 0 || compare(0) <= 0) return -1;
    return entries.Search(true, sessionId, key, value, 0, nullptr, QUVWalkNone);
}

// Tries the leaf of the last insert before descending from the root, which pays off when records
// arrive in key order. InsertAt skips the descent, so it may be used only when LastLeafPosition
// has proved the place.
void TQUVBTreeRecordIndex::InsertRecordEntry(std::int32_t sessionId, const std::uint8_t* record,
                                             const TQUVRecordId& recordId) {
    const std::uint8_t* key = ScratchKey(record);
    const TRecordRefBytes value(recordId);
    if (lastLeafSkips_ > 0) {
        --lastLeafSkips_;
    } else if (TQUVBTreePagePtr leaf = LastLeaf(sessionId)) {
        const std::int32_t n = LastLeafPosition(*leaf, sessionId, key, value.bytes);
        if (n >= 0) {
            leaf->LeafController.InsertAt(key, value.bytes, n);
            leaf->SetDirty(true);
            lastLeafMisses_ = 0;
            return;
        }
        // Each miss in a row lengthens the pause before the shortcut is tried again: 1 insert
        // after the first miss, 3 after the second, up to 63 from the sixth on. A hit sets the
        // count back to 0, so keys in random order cost few wasted leaf loads.
        lastLeafMisses_ = std::min(lastLeafMisses_ + 1, 6);
        lastLeafSkips_ = (1 << lastLeafMisses_) - 1;
    }
    // Cleared before the descent, so if Insert throws, no leaf from before the failure stays
    // remembered.
    lastLeaf_ = {};
    TQUVPageManager& pages = Pages();
    TQUVBTreePagePtr root = LoadRoot(sessionId);
    // Taken after the root is loaded and before the insert, so the comparison below covers just
    // what Insert itself does to the pages.
    const std::uint64_t layout = pages.LayoutStamp();
    TQUVKeyPath path;
    root->Insert(sessionId, key, path, value.bytes);
    // Without a split (which adds a page) the path ends at the leaf that took the entry.
    if (pages.LayoutStamp() == layout && path.LevelCount > 0)
        lastLeaf_ = {&pages, sessionId, RootPageNo(), path.Levels[path.LevelCount - 1].PageNo, layout, CounterStamp()};
}

void TQUVBTreeRecordIndex::InsertEntry(TQUVCursor& cursor) {
    CheckRoot(QUVErrBTreeRecordIndexInsertEntryNoRoot);
    InsertRecordEntry(SessionOf(&cursor), cursor.CurrentRecord, cursor.RecordId);
}

// The entry is looked up by both key and record reference, so CurrentRecord must still hold the
// field values the entry was made from. A missing entry is an error, not a no-op, since it means
// that index and table disagree.
void TQUVBTreeRecordIndex::DeleteEntry(TQUVCursor& cursor) {
    const std::int32_t sessionId = SessionOf(&cursor);
    TQUVMemoryHolder key = Key().AllocKey();
    Key().BuildKey(cursor.CurrentRecord, key.get());
    TQUVKeyPath path;
    if (!LoadRoot(sessionId)->Delete(sessionId, key.get(), path, TRecordRefBytes(cursor.RecordId).bytes))
        throw EQUVException(QUVErrBTreeRecordIndexDeleteEntryIndexCannot, "Index error: cannot delete entry. Entry not found");
}

// One call does one half of an update: with removeOld it deletes the entry of OldRecord, without
// it it inserts the entry of CurrentRecord. Both halves first compare the two full keys and do
// nothing when they are equal, so either both halves act or neither does.
void TQUVBTreeRecordIndex::UpdateEntry(TQUVCursor& cursor, bool removeOld) {
    const std::int32_t sessionId = SessionOf(&cursor);
    {
        TQUVMemoryHolder oldKey = Key().AllocFullKey(), newKey = Key().AllocFullKey();
        Key().BuildFullKey(cursor.OldRecord, oldKey.get());
        Key().BuildFullKey(cursor.CurrentRecord, newKey.get());
        if (Key().CompareFullKeys(oldKey.get(), newKey.get()) == 0) return;
    }
    if (!removeOld) {
        InsertRecordEntry(sessionId, cursor.CurrentRecord, cursor.RecordId);
        return;
    }
    TQUVMemoryHolder key = Key().AllocKey();
    // The key comes from OldRecord, because the entry in the tree still carries the old field
    // values.
    Key().BuildKey(cursor.OldRecord, key.get());
    TQUVKeyPath path;
    if (!LoadRoot(sessionId)->Delete(sessionId, key.get(), path, TRecordRefBytes(cursor.RecordId).bytes))
        throw EQUVException(QUVErrBTreeRecordIndexUpdateEntryIndexCannot, "Index error: cannot delete entry. Entry not found");
}

// ---------------------------------------------------------------------------
// Key paths

bool TQUVBTreeRecordIndex::PathFirst(std::int32_t sessionId, TQUVKeyPath& path) {
    CheckRoot(QUVErrBTreeRecordIndexPathFirstNoRoot);
    path.Clear();
    return LoadRoot(sessionId)->First(sessionId, path);
}

bool TQUVBTreeRecordIndex::PathLast(std::int32_t sessionId, TQUVKeyPath& path) {
    CheckRoot(QUVErrBTreeRecordIndexPathLastNoRoot);
    path.Clear();
    return LoadRoot(sessionId)->Last(sessionId, path);
}

bool TQUVBTreeRecordIndex::PathNext(std::int32_t sessionId, TQUVKeyPath& path) {
    return QUVBTreePathStep(Pages(), Key(), sessionId, path, true, QUVErrBTreeRecordIndexPathNextPathStepPagesKey, QUVErrBTreeRecordIndexPathNextPathStepPagesKeySecond);
}

bool TQUVBTreeRecordIndex::PathPrior(std::int32_t sessionId, TQUVKeyPath& path) {
    return QUVBTreePathStep(Pages(), Key(), sessionId, path, false, QUVErrBTreeRecordIndexPathNextPathStepPagesKey, QUVErrBTreeRecordIndexPathPriorPathStepPagesKey);
}

// With firstOrLast the path jumps to an end of the tree, and forward picks which one: true gives
// the first entry, false the last. Otherwise the existing path is moved one entry in the given
// direction.
bool TQUVBTreeRecordIndex::PathNavigate(std::int32_t sessionId, bool firstOrLast, TQUVKeyPath& path, bool forward) {
    if (firstOrLast) return forward ? PathFirst(sessionId, path) : PathLast(sessionId, path);
    return forward ? PathNext(sessionId, path) : PathPrior(sessionId, path);
}

namespace {

// The last level of a path is its leaf. The count is checked before it is used as an index, since
// an empty path would read Levels[-1].
const TQUVKeyPathLevel& LeafLevel(const TQUVKeyPath& path) {
    if (path.LevelCount <= 0 || path.LevelCount > QUVMaxKeyPathLevels)
        throw EQUVException(QUVErrBTreeRecordIndexGetRecordIdAtIndexInvalid, "Index error: invalid position");
    return path.Levels[path.LevelCount - 1];
}

TQUVRecordId RecordIdInLeaf(const TQUVBTreePage& leaf, const TQUVKeyPathLevel& level) {
    // A path of another shape of the tree names no entry.
    if (leaf.GetIsLeaf() != 1 || level.EntryNo < 0 || level.EntryNo >= leaf.GetEntryCount())
        throw EQUVException(QUVErrBTreeRecordIndexGetRecordIdAtIndexInvalid, "Index error: invalid position");
    return TQUVRecordId::Load(leaf.ValueAt(level.EntryNo));
}

} // namespace

// Loads the leaf straight from the page number in the path, without descending from the root. The
// role is Any because in a small tree the leaf is the root itself.
void TQUVBTreeRecordIndex::GetRecordIdAt(std::int32_t sessionId, const TQUVKeyPath& path, TQUVRecordId& recordId) {
    const TQUVKeyPathLevel& level = LeafLevel(path);
    recordId = RecordIdInLeaf(*TQUVBTreePage::Load(Pages(), Key(), sessionId, level.PageNo, TQUVBTreePageRole::Any),
                              level);
}

// Finds the one entry with this key and this reference. The record must supply the key fields as
// indexed; if they have changed since, the search goes to another place and returns false.
bool TQUVBTreeRecordIndex::FindRecordPath(std::int32_t sessionId, const TQUVRecordId& recordId, TQUVKeyPath& path,
                                          const void* record) {
    CheckRoot(QUVErrBTreeRecordIndexFindRecordPathNoRoot);
    path.Clear();
    TQUVMemoryHolder key = Key().AllocKey();
    Key().BuildKey(static_cast<const std::uint8_t*>(record), key.get());
    return LoadRoot(sessionId)->Find(sessionId, key.get(), path, TRecordRefBytes(recordId).bytes);
}

// Finds the neighbour of the place where a record's entry is or would be, so it also works when
// that entry is gone. With entries 10, 20, 30 and a place at 25, after gives 30 and before gives
// 20. False means that there is no entry on that side.
bool TQUVBTreeRecordIndex::FindEntryNextToPlace(std::int32_t sessionId, const TQUVRecordId& recordId,
                                                const void* record, bool after, TQUVKeyPath& path) {
    CheckRoot(QUVErrBTreeRecordIndexFindRecordPathNoRoot);
    path.Clear();
    TQUVMemoryHolder key = Key().AllocKey();
    Key().BuildKey(static_cast<const std::uint8_t*>(record), key.get());
    // The result tells whether the record's own entry stands at the place; the path is used in
    // either case.
    const bool own = LoadRoot(sessionId)->FindPlace(sessionId, key.get(), path, TRecordRefBytes(recordId).bytes);
    if (path.LevelCount <= 0) return false;
    TQUVKeyPathLevel& leaf = path.Levels[path.LevelCount - 1];
    // An empty root leaf: an empty tree.
    if (leaf.EntryCount <= 0) return false;
    if (leaf.EntryNo >= leaf.EntryCount) {
        // Past the last entry of its leaf: that entry comes before the place.
        leaf.EntryNo = leaf.EntryCount - 1;
        return after ? PathNext(sessionId, path) : true;
    }
    // The entry at the place comes after it, unless it is the record's own
    // entry of that key: another record's entry with the record's reference
    // (its slot taken again) is another place.
    if (after) return !own || PathNext(sessionId, path);
    return PathPrior(sessionId, path);
}

std::int32_t TQUVBTreeRecordIndex::ComparePaths(const TQUVKeyPath* a, const TQUVKeyPath* b) {
    if (!a) throw EQUVException(QUVErrBTreeRecordIndexComparePathsNoA, QUVNilPointerMessage);
    if (!b) throw EQUVException(QUVErrBTreeRecordIndexComparePathsNoB, QUVNilPointerMessage);
    return a->Compare(*b);
}

// ---------------------------------------------------------------------------
// Reading in index order

TQUVRecordId TQUVBTreeRecordIndex::RecordIdThroughLeaf(std::int32_t sessionId, const TQUVKeyPath& path,
                                                      TQUVIndexPositionCache& cache, std::int32_t changeCounter) {
    const TQUVKeyPathLevel& level = LeafLevel(path);
    TQUVIndexPositionCache::TLeaf& leaf = cache.Leaf;
    const std::int64_t stamp = CounterStamp();
    if (leaf.IndexID != IndexDef->ObjectId || leaf.PageNo != level.PageNo || leaf.SessionId != sessionId ||
        leaf.ChangeCounter != changeCounter || leaf.CounterStamp != stamp) {
        // Marked invalid before the load and given its id again only after the entries are copied,
        // so an exception in between cannot leave a half-filled copy that passes for a valid one.
        leaf.IndexID = -1;
        TQUVBTreePagePtr page = TQUVBTreePage::Load(Pages(), Key(), sessionId, level.PageNo, TQUVBTreePageRole::Any);
        if (page->GetIsLeaf() != 1)
            throw EQUVException(QUVErrBTreeRecordIndexGetRecordIdAtIndexInvalid, "Index error: invalid position");
        leaf.Count = page->GetEntryCount();
        leaf.EntrySize = page->GetEntrySize();
        leaf.ValueOffset = page->GetKeySize();
        // The entries lie one after another from KeyAt(0), so one copy takes them all. An empty
        // leaf has no entry 0 to point at, hence the test for zero bytes.
        const auto bytes = static_cast<std::size_t>(leaf.Count) * static_cast<std::size_t>(leaf.EntrySize);
        leaf.Entries.resize(bytes);
        if (bytes > 0) std::memcpy(leaf.Entries.data(), page->KeyAt(0), bytes);
        leaf.IndexID = IndexDef->ObjectId;
        leaf.PageNo = level.PageNo;
        leaf.SessionId = sessionId;
        leaf.ChangeCounter = changeCounter;
        leaf.CounterStamp = stamp;
    }
    if (level.EntryNo < 0 || level.EntryNo >= leaf.Count)
        throw EQUVException(QUVErrBTreeRecordIndexGetRecordIdAtIndexInvalid, "Index error: invalid position");
    // In each entry the reference follows the key. With an entry size of 20 and a key size of 14,
    // entry 3 starts at byte 60 and its reference at byte 74.
    const std::size_t at = static_cast<std::size_t>(level.EntryNo) * static_cast<std::size_t>(leaf.EntrySize);
    return TQUVRecordId::Load(leaf.Entries.data() + at + static_cast<std::size_t>(leaf.ValueOffset));
}

// Reads the record that the path names and then stores the position in the cache. The cache is
// written last, so a read that throws leaves no new position behind.
void TQUVBTreeRecordIndex::ReadAtPath(std::int32_t sessionId, TQUVNavigationRequest& request,
                                      const TQUVKeyPath& path, TQUVIndexPositionCache* cache,
                                      std::int32_t changeCounter, bool stepped) {
    request.Result = QUVRecordFound;
    request.GoFirst = request.GoLast = false;
    // The leaf is copied only when the caller is stepping from a kept path, where further entries
    // of the page are likely to follow. After a jump or a search a single entry is read instead.
    if (cache && stepped)
        request.RecordId = RecordIdThroughLeaf(sessionId, path, *cache, changeCounter);
    else
        GetRecordIdAt(sessionId, path, request.RecordId);
    TQUVBaseRecordManager* records = IndexManager->GetRecordManager();
    if (!records) throw EQUVException(QUVErrRecordKeyRefBuildFromIndexDefNoFieldManager, "Pointer is nil");
    {
        // The record id is already known, so the record manager is asked for that very record. The
        // caller's mode comes back on leaving the block, even through an exception, since it is
        // the direction of the navigation.
        const TQUVRestoreOnExit mode(request.Mode, QUVNavigateCurrent);
        records->GetRecord(sessionId, request);
    }
    if (cache) {
        cache->IndexID = IndexDef->ObjectId;
        cache->ChangeCounter = changeCounter;
        cache->CounterStamp = CounterStamp();
        cache->RecordID = request.RecordId;
        // On a step the path is the cache's own KeyPath, already moved in place, so there is
        // nothing to copy.
        if (&path != &cache->KeyPath) cache->KeyPath.Assign(path);
    }
}

// Navigates one record in index order. The quick way steps the cached path; otherwise a path is
// found from an end of the tree or by searching for the caller's record. Any mode but
// QUVNavigateNext is taken as backward, since the current mode is refused at the top.
void TQUVBTreeRecordIndex::GetRecord(std::int32_t sessionId, TQUVNavigationRequest& request,
                                     TQUVIndexPositionCache* cache, std::int32_t changeCounter) {
    if (request.Mode == QUVNavigateCurrent)
        throw EQUVException(QUVErrBTreeRecordIndexGetRecordInvalidGet, "Invalid get record mode for index: grmCurrent");
    CheckRoot(QUVErrBTreeRecordIndexGetRecordNoRoot);
    const bool next = request.Mode == QUVNavigateNext;
    if (!request.GoFirst && !request.GoLast && cache &&
        cache->Holds(IndexDef->ObjectId, request.RecordId, changeCounter, CounterStamp())) {
        // The kept path is stepped where it lies, without a copy: until the
        // read names its record again the cache vouches for nothing, so a
        // step or read that fails leaves no path that names another record.
        cache->IndexID = -1;
        if (!(next ? PathNext(sessionId, cache->KeyPath) : PathPrior(sessionId, cache->KeyPath)))
            EndOfIndex(request, next);
        else
            ReadAtPath(sessionId, request, cache->KeyPath, cache, changeCounter, true);
        return;
    }
    // Past an end there is nothing further that way.
    if (next ? request.GoLast : request.GoFirst) {
        EndOfIndex(request, next);
        return;
    }
    TQUVKeyPath path;
    bool found = false;
    bool moved = true;
    // The test for the ends above has already returned for the opposite directions, so GoFirst
    // here implies a forward read and GoLast a backward one.
    if (request.GoFirst) {
        found = PathFirst(sessionId, path);
    } else if (request.GoLast) {
        found = PathLast(sessionId, path);
    } else {
        // The search uses the record in request.Buffer, so the buffer must still hold the record
        // named by RecordId.
        found = FindRecordPath(sessionId, request.RecordId, path, request.Buffer);
        if (found) moved = next ? PathNext(sessionId, path) : PathPrior(sessionId, path);
    }
    // An empty tree and a record without an entry both end as QUVRecordMissing, while a step off
    // either end is reported by EndOfIndex.
    if (!found) request.Result = QUVRecordMissing;
    else if (!moved) EndOfIndex(request, next);
    else ReadAtPath(sessionId, request, path, cache, changeCounter);
}

// Sets the flags so the next call knows where it stands. After running past the last record GoLast
// is true: another forward read ends at once, and a backward one starts with the last record.
void TQUVBTreeRecordIndex::EndOfIndex(TQUVNavigationRequest& request, bool next) {
    request.Result = next ? QUVRecordAfterLast : QUVRecordBeforeFirst;
    request.GoFirst = !next;
    request.GoLast = next;
}

// Goes on from a record that may no longer have an entry, where GetRecord would report it missing.
// It looks for the neighbour of the record's place instead, and finding none means the end in that
// direction.
void TQUVBTreeRecordIndex::GetRecordByKey(std::int32_t sessionId, TQUVNavigationRequest& request,
                                          TQUVIndexPositionCache* cache, std::int32_t changeCounter) {
    CheckRoot(QUVErrBTreeRecordIndexGetRecordByKeyNoRoot);
    const bool next = request.Mode == QUVNavigateNext;
    TQUVKeyPath path;
    // Entries of the same key are told apart by their record reference, as
    // in the tree: those of other records sharing the gone record's key
    // come before or after it, and are read in their turn.
    const void* record = request.Place ? request.Place : request.Buffer;
    if (FindEntryNextToPlace(sessionId, request.RecordId, record, next, path)) {
        ReadAtPath(sessionId, request, path, cache, changeCounter);
        return;
    }
    request.Result = next ? QUVRecordAfterLast : QUVRecordBeforeFirst;
    request.GoFirst = !next;
    request.GoLast = next;
}

// ---------------------------------------------------------------------------
// Positions and record numbers

std::int64_t TQUVBTreeRecordIndex::GetRecNo(std::int32_t sessionId, const TQUVRecordId& recordId,
                                            const void* record) {
    TQUVKeyPath path;
    if (!FindRecordPath(sessionId, recordId, path, record)) return -1;
    const TQUVKeyPathLevel& level = path.Levels[path.LevelCount - 1];
    std::int64_t recNo = std::int64_t(level.EntryNo) + 1;
    TQUVBTreeWalkGuard guard(Pages());
    std::int32_t pageNo = -1;
    {
        TQUVBTreePagePtr leaf = TQUVBTreePage::Load(Pages(), Key(), sessionId, level.PageNo, TQUVBTreePageRole::Any);
        pageNo = leaf->GetPrevPageNo();
    }
    while (pageNo != -1) {
        guard.Visit(pageNo);
        // A page reached through a sibling link cannot be the root, so the stricter role is asked
        // for here.
        TQUVBTreePagePtr leaf = TQUVBTreePage::Load(Pages(), Key(), sessionId, pageNo, TQUVBTreePageRole::NonRoot);
        recNo += leaf->GetEntryCount();
        pageNo = leaf->GetPrevPageNo();
    }
    return recNo;
}

// The reverse of GetRecNo: walks the leaves from the left, skipping whole pages by their entry
// count. Numbers below 1, an empty index and a number past the last entry each throw.
void TQUVBTreeRecordIndex::GetRecordIdByRecNo(std::int32_t sessionId, TQUVRecordId& recordId, std::int64_t recNo) {
    if (recNo < 1) throw EQUVException(QUVBTreeInvalidRecNoCode, "Invalid record number. RecNo = %d", {recNo});
    TQUVKeyPath path;
    if (!PathFirst(sessionId, path)) throw EQUVException(QUVErrBTreeRecordIndexGetRecordIdByRecNoCannotRetreive, "Cannot retreive record from empty index");
    TQUVBTreeWalkGuard guard(Pages());
    std::int64_t before = 0;
    std::int32_t pageNo = path.Levels[path.LevelCount - 1].PageNo;
    while (pageNo != -1) {
        guard.Visit(pageNo);
        TQUVBTreePagePtr leaf = TQUVBTreePage::Load(Pages(), Key(), sessionId, pageNo, TQUVBTreePageRole::Any);
        const std::int32_t count = leaf->GetEntryCount();
        if (before + count >= recNo) {
            // With leaves of 10 and 12 entries, record number 15 passes the first leaf, so before
            // is 10 and the entry is 15 - 1 - 10 = 4 of the second leaf.
            recordId = TQUVRecordId::Load(leaf->ValueAt(static_cast<std::int32_t>(recNo - 1 - before)));
            return;
        }
        before += count;
        pageNo = leaf->GetNextPageNo();
    }
    throw EQUVException(QUVErrBTreeRecordIndexGetRecordIdByRecNoCannotSet, "Cannot set RecNo greater than RecordCount");
}

std::int32_t TQUVBTreeRecordIndex::GetFanOut() { return Pages().PageDataSize / (Key().KeySize + 4); }

// Follows only the entry numbers of the path down from the root and ignores its page numbers,
// unlike GetRecordIdAt. Each level is checked against the page really reached, and a leaf must
// come exactly at the path's last level.
void TQUVBTreeRecordIndex::GetRecordIdByPath(std::int32_t sessionId, const TQUVKeyPath& path,
                                             TQUVRecordId& recordId) {
    if (path.LevelCount <= 0 || path.LevelCount > QUVMaxKeyPathLevels)
        throw EQUVException(QUVBTreeKeyPathLevelCode, "Invalid index key path");
    TQUVBTreePagePtr page = LoadRoot(sessionId);
    for (std::int32_t level = 0;; ++level) {
        const std::int32_t entryNo = path.Levels[level].EntryNo;
        const bool last = level == path.LevelCount - 1;
        // The path must fit the tree's present shape.
        if (entryNo < 0 || entryNo >= page->GetEntryCount() || (page->GetIsLeaf() == 1) != last)
            throw EQUVException(QUVBTreeKeyPathLevelCode, "Invalid index key path");
        if (last) {
            recordId = TQUVRecordId::Load(page->ValueAt(entryNo));
            return;
        }
        page = page->LoadPage(sessionId, page->ChildAt(entryNo));
    }
}

// Leaves in the bitmap one record for each distinct value of the first columnCount key columns.
// Equal keys lie next to each other in index order, so one kept key is enough to compare with.
// With one column, the keys (A,1), (A,2), (B,1) keep the first and the third.
void TQUVBTreeRecordIndex::BuildDistinctBitmap(std::int32_t sessionId, TQUVPathBitmap& bitmap,
                                               std::int32_t columnCount) {
    TQUVCompareColumnsScope columns(Key(), std::clamp(columnCount, 0, Key().GetColumnCount()));
    TQUVKeyPath path;
    if (!PathFirst(sessionId, path)) return;
    TQUVMemoryHolder keptKey = Key().AllocKey();
    std::uint8_t keptRef[QUVRecordRefSize] = {};
    bool kept = false;
    TQUVBTreeWalkGuard guard(Pages());
    do {
        const TQUVKeyPathLevel& level = path.Levels[path.LevelCount - 1];
        // A forward walk enters each leaf at entry 0, so the guard gets a page once and not once
        // per entry.
        if (level.EntryNo == 0) guard.Visit(level.PageNo);
        // In a do-while loop continue goes to the condition, so PathNext still runs for skipped
        // entries.
        if (!bitmap.IsRecordInBitmap(IndexDef->ObjectId, path)) continue;
        TQUVBTreePagePtr leaf = TQUVBTreePage::Load(Pages(), Key(), sessionId, level.PageNo, TQUVBTreePageRole::Any);
        const std::uint8_t* key = leaf->KeyAt(level.EntryNo);
        const std::uint8_t* ref = leaf->ValueAt(level.EntryNo);
        if (kept && Key().CompareKeys(key, keptKey.get(), keptRef, ref, sessionId, true) == 0) {
            bitmap.ExcludeRecordAtPath(IndexDef->ObjectId, path);
            continue;
        }
        // Key and reference point into the loaded leaf, which is released at the end of this pass,
        // so they are copied to outlast it.
        std::memcpy(keptKey.get(), key, static_cast<std::size_t>(Key().KeySize));
        std::memcpy(keptRef, ref, QUVRecordRefSize);
        kept = true;
    } while (PathNext(sessionId, path));
}

// ---------------------------------------------------------------------------
// Range scans

bool TQUVBTreeRecordIndex::FindCondition(std::int32_t sessionId, const TQUVScanSearchCondition& condition,
                                         bool first, TQUVKeyPath& path) {
    TQUVCompareColumnsScope columns(Key(), std::clamp(condition.KeyFieldCount, 0, Key().GetColumnCount()));
    TQUVPartialLengthsScope partial(Key(), condition.KeyBuffer, condition.PartialKey);
    TQUVMemoryHolder key = Key().AllocKey();
    Key().BuildKey(condition.KeyBuffer, key.get());
    path.Clear();
    return LoadRoot(sessionId)->FindByCondition(sessionId, first, path, condition.Operator, key.get());
}

// Puts the path where ScanNext expects it. On a restart that is the first entry to deliver;
// otherwise it is the entry before it in scan order, because ScanNext then takes a step.
bool TQUVBTreeRecordIndex::ScanStart(std::int32_t sessionId, bool restart, TScan& scan, const TQUVRecordId& recordId,
                                     const void* record, const TQUVScanSearchCondition* condition, bool forward) {
    if (!condition) {
        if (restart) return PathNavigate(sessionId, true, *scan.Path, forward);
        return FindRecordPath(sessionId, recordId, *scan.Path, record);
    }
    if (!FindCondition(sessionId, *condition, forward, *scan.Path)) return false;
    if (restart) return true;
    // Resuming from the caller's record: from the start when the record lies
    // before it, else from the record itself.
    TQUVKeyPath own;
    if (!FindRecordPath(sessionId, recordId, own, record)) return false;
    const std::int32_t c = ComparePaths(&own, scan.Path.get());
    // Steps back once so that ScanNext's own step lands on the start entry. With the start at
    // entry 5 and the record at entry 2, the path goes to 4 and the scan delivers 5. There is room
    // to step back, since the record's entry lies on that side.
    if (forward ? c < 0 : c > 0) return PathNavigate(sessionId, false, *scan.Path, !forward);
    scan.Path->Assign(own);
    return true;
}

bool TQUVBTreeRecordIndex::ScanSetEnd(std::int32_t sessionId, bool forward, TScan& scan,
                                      const TQUVScanSearchCondition* startCondition,
                                      const TQUVScanSearchCondition* endCondition) {
    // Without a start condition there is no end path either, and the scan runs to the end of the
    // tree.
    if (!startCondition) return true;
    scan.EndPath = std::make_unique<TQUVKeyPath>();
    // A whole key of a unique index has one entry: the scan ends where it starts.
    if (!endCondition && startCondition->Operator == QUVConditionEqual && !startCondition->PartialKey &&
        (IndexDef->Unique || IndexDef->Primary) && startCondition->KeyFieldCount >= Key().GetColumnCount()) {
        scan.EndPath->Assign(*scan.Path);
        return true;
    }
    // Searches from the opposite side, so that the end is the far edge of the range. Without an
    // end condition the start condition bounds both sides: an equality on part of the key runs
    // from its first match to its last.
    return FindCondition(sessionId, endCondition ? *endCondition : *startCondition, !forward, *scan.EndPath);
}

// Delivers one entry per call. The first call sets up the start and the end; later ones step the
// path and test it against the end. The result is false at the end, and also when the start or the
// end condition matches nothing.
bool TQUVBTreeRecordIndex::ScanNext(std::int32_t sessionId, bool restart, TQUVIndexScan* context,
                                    TQUVRecordId& recordId, const void* record,
                                    const TQUVScanSearchCondition* startCondition,
                                    const TQUVScanSearchCondition* endCondition, bool forward) {
    // A scan comes from this index's BeginScan: its exact type is checked
    // first, without a search of the class hierarchy at every step.
    auto* scan = context && typeid(*context) == typeid(TScan) ? static_cast<TScan*>(context)
                                                               : dynamic_cast<TScan*>(context);
    if (!scan) throw EQUVException(QUVErrBTreeRecordIndexScanNextNoScan, "Pointer is nil");
    // A restart is possible only before the scan has delivered an entry; later the start and end
    // paths are already in use.
    if (restart && scan->Started) throw EQUVException(QUVErrBTreeRecordIndexScanNextIndexInvalid, "Index error: invalid params");
    bool ok = true;
    if (restart || !scan->Started) ok = ScanStart(sessionId, restart, *scan, recordId, record, startCondition, forward);
    if (ok && !scan->Started) ok = ScanSetEnd(sessionId, forward, *scan, startCondition, endCondition);
    // On a restart ScanStart has already put the path on the entry to deliver, so a step would
    // lose it.
    if (ok && !restart) ok = PathNavigate(sessionId, false, *scan->Path, forward);
    if (ok && scan->EndPath) {
        const std::int32_t c = ComparePaths(scan->Path.get(), scan->EndPath.get());
        // The end entry itself still belongs to the scan, in either direction.
        ok = forward ? c <= 0 : c >= 0;
    }
    if (ok && scan->HoldPage) {
        const TQUVKeyPathLevel& level = LeafLevel(*scan->Path);
        // The leaf stays loaded from call to call while the path remains on it. On a change of
        // page the old one is released before the new one is loaded, so the scan holds a single
        // page at a time.
        if (!scan->Leaf || scan->Leaf->GetPageNo() != level.PageNo) {
            scan->Leaf.reset();
            scan->Leaf = TQUVBTreePage::Load(Pages(), Key(), sessionId, level.PageNo, TQUVBTreePageRole::Any);
        }
        recordId = RecordIdInLeaf(*scan->Leaf, level);
    } else if (ok) {
        GetRecordIdAt(sessionId, *scan->Path, recordId);
    }
    if (ok) {
        // Set only after an entry has been delivered, so a first call that finds nothing can be
        // repeated with a restart.
        if (!scan->Started) {
            scan->Forward = forward;
            scan->Started = true;
        }
    }
    return ok;
}

// Hands out several record ids at once from the leaf that the scan already holds, without loading
// a page. It never leaves that leaf: 0 only means that nothing could be taken here, and ScanNext
// must then decide whether the scan goes on.
std::int32_t TQUVBTreeRecordIndex::ScanReadAhead(TQUVIndexScan* context, TQUVRecordId* recordIds,
                                                 std::int32_t capacity) {
    auto* scan = context && typeid(*context) == typeid(TScan) ? static_cast<TScan*>(context) : nullptr;
    if (!scan || !scan->Started || !scan->Forward || !scan->HoldPage || !scan->Leaf || capacity <= 0) return 0;
    TQUVKeyPath& path = *scan->Path;
    if (path.LevelCount <= 0 || path.LevelCount > QUVMaxKeyPathLevels) return 0;
    const std::int32_t leafLevel = path.LevelCount - 1;
    TQUVKeyPathLevel& level = path.Levels[leafLevel];
    const TQUVBTreePage& leaf = *scan->Leaf;
    if (leaf.GetPageNo() != level.PageNo || leaf.GetIsLeaf() != 1) return 0;
    // The entries ScanNext would step to in this page: up to the path's
    // count and, where the scan has an end, up to it as ComparePaths puts
    // it. Above the leaf the path stays as it is, so the comparison is
    // either decided there for the whole page or left to the entry numbers
    // of this same page; anything else (a shape ComparePaths refuses, a
    // page past the end) is left to ScanNext.
    std::int32_t last = std::min<std::int32_t>(level.EntryCount, leaf.GetEntryCount()) - 1;
    if (const TQUVKeyPath* end = scan->EndPath.get()) {
        if (end->LevelCount != path.LevelCount) return 0;
        std::int32_t c = 0;
        for (std::int32_t i = 0; i <= leafLevel && c == 0; ++i) {
            if (path.Levels[i].PageNo != end->Levels[i].PageNo) return 0;
            if (i < leafLevel) c = path.Levels[i].EntryNo < end->Levels[i].EntryNo   ? -1
                                   : path.Levels[i].EntryNo > end->Levels[i].EntryNo ? 1
                                                                                     : 0;
        }
        // A negative c means that the end lies beyond this page, so all its entries may be taken.
        // At 0 the end is in this very page and its entry number is the limit.
        if (c > 0) return 0;
        if (c == 0) last = std::min(last, end->Levels[leafLevel].EntryNo);
    }
    const std::int32_t first = level.EntryNo + 1;
    if (first < 0 || first > last) return 0;
    // With the path at entry 2, 20 entries in the leaf, the end at entry 7 and a capacity of 3,
    // last is 7, first is 3 and count is 3, so entries 3, 4 and 5 are taken.
    const std::int32_t count = std::min(last - first + 1, capacity);
    const std::uint8_t* value = leaf.ValueAt(first);
    const std::int32_t stride = leaf.GetEntrySize();
    for (std::int32_t n = 0; n < count; ++n, value += stride) recordIds[n] = TQUVRecordId::Load(value);
    // Leaves the path on the last id handed out, just as if ScanNext had been called that many
    // times, so the next step neither repeats nor skips an entry.
    level.EntryNo = first + count - 1;
    return count;
}

// Finds the first entry that meets the condition and gives its record id without reading the
// record. When nothing matches, neither recordId nor the cache is touched.
bool TQUVBTreeRecordIndex::FindFirstEntry(std::int32_t sessionId, const TQUVScanSearchCondition& condition,
                                          TQUVRecordId& recordId, const void*, TQUVIndexPositionCache* cache,
                                          std::int32_t changeCounter) {
    TQUVKeyPath path;
    if (!FindCondition(sessionId, condition, true, path)) return false;
    GetRecordIdAt(sessionId, path, recordId);
    if (cache) {
        // As ReadAtPath leaves it: the next step goes on from this path
        // rather than searching the tree for the record again.
        cache->IndexID = IndexDef->ObjectId;
        cache->ChangeCounter = changeCounter;
        cache->CounterStamp = CounterStamp();
        cache->RecordID = recordId;
        cache->KeyPath.Assign(path);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Key checks, comparisons and estimates

bool TQUVBTreeRecordIndex::IsKeyAbsent(std::int32_t sessionId, const void* record) {
    CheckRoot(QUVErrBTreeRecordIndexIsKeyAbsentNoRoot);
    if (!IndexDef->Unique && !IndexDef->Primary) return true;
    const std::uint8_t* key = ScratchKey(record);
    // A key after the last of the rightmost leaf, or between the first and
    // the last key of a leaf, is in the tree only if it is in that leaf.
    if (TQUVBTreePagePtr leaf = LastLeaf(sessionId)) {
        TQUVBTreePageController& entries = leaf->LeafController;
        const std::int32_t last = entries.CompareKeyAt(true, sessionId, leaf->GetEntryCount() - 1, key);
        if (last == 0) return false;
        if (last > 0 && leaf->GetNextPageNo() == -1) return true;
        // Needed only when the key lies before the last entry. The -1 otherwise stands for a key
        // after the last one of a leaf that has a right neighbour, which the search from the root
        // below must settle.
        const std::int32_t first = last < 0 ? entries.CompareKeyAt(true, sessionId, 0, key) : -1;
        if (first == 0) return false;
        if (first > 0) {
            std::int32_t code = 0;
            entries.Search(true, sessionId, key, nullptr, 0, &code, QUVWalkNone);
            return code != QUVSearchFound;
        }
    }
    TQUVKeyPath path;
    return !LoadRoot(sessionId)->FindByCondition(sessionId, true, path, QUVConditionEqual, key);
}

// An unchanged key would be found as the record's own entry and look like a duplicate, so the tree
// is asked only when the key differs.
bool TQUVBTreeRecordIndex::IsKeyAbsentOnUpdate(std::int32_t sessionId, const void* oldRecord,
                                               const void* newRecord) {
    if (CompareKeys(oldRecord, newRecord, Key().GetColumnCount()) != 0) return IsKeyAbsent(sessionId, newRecord);
    return true;
}

// Compares two records by their first columnCount key columns in the full-key form. The count is
// clamped to the columns the key has, so a larger number simply means the whole key.
std::int32_t TQUVBTreeRecordIndex::CompareKeys(const void* recordA, const void* recordB, std::int32_t columnCount) {
    TQUVCompareColumnsScope columns(Key(), std::clamp(columnCount, 0, Key().GetColumnCount()));
    TQUVMemoryHolder a = Key().AllocFullKey(), b = Key().AllocFullKey();
    Key().BuildFullKey(static_cast<const std::uint8_t*>(recordA), a.get());
    Key().BuildFullKey(static_cast<const std::uint8_t*>(recordB), b.get());
    return Key().CompareFullKeys(a.get(), b.get());
}

// Tells which side of a range the first condition bounds: -1 for a lower bound, 1 for an upper
// one, 0 for neither.
std::int32_t TQUVBTreeRecordIndex::CompareConditions(const TQUVScanSearchCondition& a,
                                                     const TQUVScanSearchCondition&) {
    switch (a.Operator) {
    case QUVConditionGreater:
    case QUVConditionGreaterOrEqual: return -1;
    case QUVConditionLess:
    case QUVConditionLessOrEqual: return 1;
    default: return 0;
    }
}

// Estimates the size of a range from two descents, without walking its leaves. Each path gives its
// relative position in the tree, and the distance is scaled by recordCount: positions 0.25 and
// 0.75 with 1000 records give 500.
std::int64_t TQUVBTreeRecordIndex::EstimateRangeCount(std::int32_t sessionId, const TQUVScanSearchCondition& a,
                                                      const TQUVScanSearchCondition* b, std::int64_t recordCount) {
    CheckRoot(QUVErrBTreeRecordIndexEstimateRangeCountNoRoot);
    const TQUVScanSearchCondition* low = &a;
    const TQUVScanSearchCondition* high = b ? b : &a;
    // The range is measured from low to high, so an upper bound passed first is swapped; otherwise
    // the distance would be negative and the estimate 0.
    if (b && CompareConditions(a, *b) >= 0) std::swap(low, high);
    TQUVCompareColumnsScope columns(Key(), std::clamp(low->KeyFieldCount, 0, Key().GetColumnCount()));
    TQUVMemoryHolder key = Key().AllocKey();
    TQUVKeyPath path;
    Key().BuildKey(low->KeyBuffer, key.get());
    if (!LoadRoot(sessionId)->FindByCondition(sessionId, true, path, low->Operator, key.get())) return 0;
    const double x1 = path.GetRelativePosition();
    // The path and the key buffer serve both searches, so the first position is read out before
    // they are reused.
    path.Clear();
    Key().BuildKey(high->KeyBuffer, key.get());
    if (!LoadRoot(sessionId)->FindByCondition(sessionId, false, path, high->Operator, key.get())) return 0;
    const double x2 = path.GetRelativePosition();
    const double estimate = std::nearbyint((x2 - x1) * static_cast<double>(recordCount));
    // Written as a negated test so that a NaN gives 0 as well. The next line caps the estimate at
    // recordCount before the cast, so the conversion stays in range.
    if (!(estimate > 0)) return 0;
    return estimate >= static_cast<double>(recordCount) ? recordCount : static_cast<std::int64_t>(estimate);
}
