// B-tree pages: layout, search, insert with splits, delete with merges,
// lookups and the integrity check.
#include <algorithm>
#include <cstring>

#include "QUVAssert.h"
#include "LittleEndian.h"
#include "QUVBTree.h"
#include "QUVExcept.h"
#include "QUVStorageErrors.h"

namespace {

// These are byte offsets from the start of the page data. The flags take one byte, the page links
// four and the sizes and counts two. The links at 2 and 6 are not aligned to four bytes, so fields
// are read and written through the rtl load and store helpers.
constexpr std::int32_t kIsRoot = 0;
constexpr std::int32_t kIsLeaf = 1;
constexpr std::int32_t kPrevPageNo = 2;
constexpr std::int32_t kNextPageNo = 6;
constexpr std::int32_t kRootInitFlag = 10;
constexpr std::int32_t kHasEntryRefs = 11;
constexpr std::int32_t kKeySize = 12;
constexpr std::int32_t kEntryCount = 14;
constexpr std::int32_t kExtraHeaderSize = 16;

// A failed invariant of the tree: its error with the page and the entry (or level).
[[noreturn]] void RaiseIntegrity(const TQUVError& invariant, std::int32_t pageNo, std::int32_t entryNo) {
    throw EQUVException(invariant, {pageNo, entryNo});
}

// Spare view memory of this thread. The flag, trivially destroyed, tells
// views dropped while the thread ends that the list is gone.
constexpr std::size_t kSpareViewCount = 32;
// A stack of up to kSpareViewCount raw blocks, each the size of one TQUVBTreePage. The blocks hold
// no live object: operator delete puts memory here after the destructor has run, and operator new
// hands the latest block out again.
struct TSpareViews {
    void* Blocks[kSpareViewCount] = {};
    std::size_t Count = 0;
    ~TSpareViews();
};
thread_local bool spareViewsGone = false;
thread_local TSpareViews spareViews;

TSpareViews::~TSpareViews() {
    // The flag is set before the blocks go, so a view deleted later on this thread goes to the
    // global heap and not into the destroyed list.
    spareViewsGone = true;
    while (Count > 0) ::operator delete(Blocks[--Count]);
}

} // namespace

// ---------------------------------------------------------------------------
// TQUVBTreePage

void* TQUVBTreePage::operator new(std::size_t size) {
    // A request of another size, as a derived class would make, must not get a spare block,
    // because the blocks fit this class exactly.
    if (size == sizeof(TQUVBTreePage) && !spareViewsGone && spareViews.Count > 0)
        return spareViews.Blocks[--spareViews.Count];
    return ::operator new(size);
}

void TQUVBTreePage::operator delete(void* memory, std::size_t size) noexcept {
    // The size test mirrors operator new. When 32 blocks are already kept, or the list is gone,
    // the memory returns to the global heap.
    if (memory && size == sizeof(TQUVBTreePage) && !spareViewsGone && spareViews.Count < kSpareViewCount) {
        spareViews.Blocks[spareViews.Count++] = memory;
        return;
    }
    ::operator delete(memory);
}

// Both controllers keep a pointer to this view, so it must stay at its address while they are in
// use. Page is null until Bind; New and Load bind before they hand the view out.
TQUVBTreePage::TQUVBTreePage(TQUVPageManager& pageManager, TQUVBTreeKeyRef& keyRef)
    : TQUVPageController(nullptr), KeyRef(&keyRef), PageManager(&pageManager), LeafController(this),
      NodeController(this) {}

TQUVBTreePage::~TQUVBTreePage() = default;

void TQUVBTreePage::Bind(TQUVPage* page) {
    guard_ = TQUVPageGuard(*PageManager, page);
    Page = page;
}

// Gives a bound page whose header is only reset: no root, no leaf, no entries, key size 0. Load
// would reject it in this state, since an empty page must be a root leaf. InitRoot or CopyFrom has
// to fill it before it is read again through Load.
TQUVBTreePagePtr TQUVBTreePage::New(TQUVPageManager& pageManager, TQUVBTreeKeyRef& keyRef, std::int32_t sessionId) {
    auto view = std::make_unique<TQUVBTreePage>(pageManager, keyRef);
    view->Bind(pageManager.AddNewPage(sessionId, QUVBTreePageType));
    view->InitHeader();
    return view;
}

// The header is checked before the caller sees the view. If the check throws, the unique pointer
// destroys the view and with it the page guard.
TQUVBTreePagePtr TQUVBTreePage::Load(TQUVPageManager& pageManager, TQUVBTreeKeyRef& keyRef, std::int32_t sessionId,
                                     std::int32_t pageNo, TQUVBTreePageRole role) {
    auto view = std::make_unique<TQUVBTreePage>(pageManager, keyRef);
    view->Bind(pageManager.GetPage(sessionId, pageNo, QUVBTreePageType, true));
    view->CheckHeader(role);
    return view;
}

void TQUVBTreePage::RaiseCorrupt() const {
    throw EQUVException(QUVBTreeCorruptPageCode, {GetPageNo()});
}

void TQUVBTreePage::CheckHeader(TQUVBTreePageRole role) const {
    // Every page a tree operation passes is checked: the fields are read
    // from the data once.
    const std::uint8_t* data = GetData();
    const std::uint8_t isRoot = rtl::LoadU8(data, kIsRoot);
    const std::uint8_t isLeaf = rtl::LoadU8(data, kIsLeaf);
    const std::uint16_t keySize = rtl::LoadU16(data, kKeySize);
    if (isRoot > 1 || isLeaf > 1 || rtl::LoadU8(data, kRootInitFlag) > 1 || rtl::LoadU8(data, kHasEntryRefs) != 0 ||
        rtl::LoadU16(data, kExtraHeaderSize) != 0 || keySize != KeyRef->KeySize)
        RaiseCorrupt();
    // Role Any matches neither test and accepts both kinds. It serves callers that climb a path,
    // where the page reached may be the root or a node below it.
    if ((role == TQUVBTreePageRole::Root && isRoot != 1) || (role == TQUVBTreePageRole::NonRoot && isRoot != 0))
        RaiseCorrupt();
    const std::int32_t count = rtl::LoadU16(data, kEntryCount);
    // Only a root leaf may be empty; the entries must fit the page (an entry
    // is its key and value: the page has no entry references, no extra header).
    const std::int32_t entrySize = keySize + (isLeaf == 1 ? KeyRef->ValueSize : 4);
    // First, Last and ChildFor read a child of a node without testing the count, so they depend on
    // an empty node being refused here. The product is taken in 64 bits before it is compared with
    // the data size.
    if ((count == 0 && (isRoot == 0 || isLeaf == 0)) ||
        std::int64_t(count) * entrySize + QUVBTreeHeaderSize > GetDataSize())
        RaiseCorrupt();
    const std::int32_t prev = rtl::LoadI32(data, kPrevPageNo), next = rtl::LoadI32(data, kNextPageNo);
    const std::int32_t pageNo = GetPageNo();
    // The value -1 stands for no neighbour. A page linked to itself would keep a walk along its
    // level on the same page.
    if (prev < -1 || next < -1 || prev == pageNo || next == pageNo) RaiseCorrupt();
}

// Must run before entries are copied in, and after the header fields that decide the entry size
// are in place. It measures against the page's data size, not against a buffer that InsertAt has
// enlarged.
void TQUVBTreePage::CheckFits(std::int32_t count) const {
    if (std::int64_t(count) * GetEntrySize() + GetFirstEntryOffset() > GetDataSize()) RaiseCorrupt();
}

std::uint8_t TQUVBTreePage::GetIsRoot() const { return rtl::LoadU8(GetData(), kIsRoot); }
void TQUVBTreePage::SetIsRoot(std::uint8_t value) { rtl::StoreU8(GetData(), kIsRoot, value); }
std::uint8_t TQUVBTreePage::GetIsLeaf() const { return rtl::LoadU8(GetData(), kIsLeaf); }
void TQUVBTreePage::SetIsLeaf(std::uint8_t value) { rtl::StoreU8(GetData(), kIsLeaf, value); }
std::int32_t TQUVBTreePage::GetPrevPageNo() const { return rtl::LoadI32(GetData(), kPrevPageNo); }
void TQUVBTreePage::SetPrevPageNo(std::int32_t value) { rtl::StoreI32(GetData(), kPrevPageNo, value); }
std::int32_t TQUVBTreePage::GetNextPageNo() const { return rtl::LoadI32(GetData(), kNextPageNo); }
void TQUVBTreePage::SetNextPageNo(std::int32_t value) { rtl::StoreI32(GetData(), kNextPageNo, value); }
std::uint8_t TQUVBTreePage::GetRootInitFlag() const { return rtl::LoadU8(GetData(), kRootInitFlag); }
void TQUVBTreePage::SetRootInitFlag(std::uint8_t value) { rtl::StoreU8(GetData(), kRootInitFlag, value); }
std::uint8_t TQUVBTreePage::GetHasEntryRefs() const { return rtl::LoadU8(GetData(), kHasEntryRefs); }
void TQUVBTreePage::SetHasEntryRefs(std::uint8_t value) { rtl::StoreU8(GetData(), kHasEntryRefs, value); }
std::uint16_t TQUVBTreePage::GetKeySize() const { return rtl::LoadU16(GetData(), kKeySize); }
void TQUVBTreePage::SetKeySize(std::uint16_t value) { rtl::StoreU16(GetData(), kKeySize, value); }
std::uint16_t TQUVBTreePage::GetEntryCount() const { return rtl::LoadU16(GetData(), kEntryCount); }
// The field has two bytes, so the count must stay within 0 to 65535.
void TQUVBTreePage::SetEntryCount(std::int32_t value) {
    rtl::StoreU16(GetData(), kEntryCount, static_cast<std::uint16_t>(value));
}
std::uint16_t TQUVBTreePage::GetExtraHeaderSize() const { return rtl::LoadU16(GetData(), kExtraHeaderSize); }
void TQUVBTreePage::SetExtraHeaderSize(std::uint16_t value) { rtl::StoreU16(GetData(), kExtraHeaderSize, value); }

// The leaf flag decides the entry layout: a node's value is a four-byte child page number.
// Changing the flag on a page with entries would make the old bytes read at wrong offsets, which
// is why RootSplit sets the count to 0 right after it clears the flag.
std::int32_t TQUVBTreePage::GetValueSize() const { return GetIsLeaf() == 1 ? KeyRef->ValueSize : 4; }

// CheckHeader accepts only 0 for the entry reference flag, so on a loaded page the last term is 0
// and an entry is just its key and value.
std::int32_t TQUVBTreePage::GetEntrySize() const {
    return GetKeySize() + GetValueSize() + (GetHasEntryRefs() != 0 ? QUVRecordRefSize : 0);
}

// Counts the entries that the buffer can hold. The buffer may be larger than the page while an
// overflowing page waits for its split, so this can exceed what fits on the stored page.
std::int32_t TQUVBTreePage::GetCapacity() const {
    const std::int32_t entries = Page->GetBufferSize() - Page->GetHeaderSize() - GetFirstEntryOffset();
    return entries / GetEntrySize();
}

std::uint8_t* TQUVBTreePage::KeyAt(std::int32_t n) const {
    // An index equal to the capacity is allowed because shifts need the address just past the last
    // entry: InsertAt moves to KeyAt(n + 1), and RemoveAt forms KeyAt(count) when it drops the
    // last entry. ValueAt is stricter, since its bytes are really accessed.
    QUV_ASSERT(n >= 0 && n <= GetCapacity(), "an entry index lies inside the page's buffer");
    return GetData() + GetFirstEntryOffset() + std::int64_t(n) * GetEntrySize();
}

std::uint8_t* TQUVBTreePage::ValueAt(std::int32_t n) const {
    QUV_ASSERT(n < GetCapacity(), "a value is read or written inside the page's buffer");
    return KeyAt(n) + GetKeySize();
}

// Replaces the key alone. The value behind it stays, so a node's separator can change while its
// child link is kept.
void TQUVBTreePage::SetKey(std::int32_t n, const std::uint8_t* key) { std::memcpy(KeyAt(n), key, GetKeySize()); }

void TQUVBTreePage::SetValue(std::int32_t n, const std::uint8_t* value) {
    std::memcpy(ValueAt(n), value, static_cast<std::size_t>(GetValueSize()));
}

std::int32_t TQUVBTreePage::ChildAt(std::int32_t n) const { return rtl::LoadI32(ValueAt(n)); }

void TQUVBTreePage::InitHeader() {
    SetIsRoot(0);
    SetIsLeaf(0);
    SetPrevPageNo(-1);
    SetNextPageNo(-1);
    SetRootInitFlag(0);
    SetHasEntryRefs(0);
    SetKeySize(0);
    SetEntryCount(0);
    SetExtraHeaderSize(0);
}

// Makes the one kind of page that may be empty: a page that is root and leaf at once. The key size
// must be set here because CheckHeader compares it with that of the key reference on each load.
void TQUVBTreePage::InitRoot() {
    InitHeader();
    SetIsRoot(1);
    SetIsLeaf(1);
    SetRootInitFlag(1);
    SetHasEntryRefs(0);
    SetExtraHeaderSize(0);
    SetKeySize(static_cast<std::uint16_t>(KeyRef->KeySize));
}

// Copies the source's whole header first, so that the leaf flag and key size, and with them the
// entry size, are right before the fit check and the entry copy. The root flag and both page links
// come along too, so the caller has to correct them where they differ.
void TQUVBTreePage::CopyFrom(const TQUVBTreePage& source, std::int32_t first, std::int32_t count) {
    std::memcpy(GetData(), source.GetData(), static_cast<std::size_t>(GetFirstEntryOffset()));
    CheckFits(count);
    if (count > 0)
        std::memcpy(KeyAt(0), source.KeyAt(first), static_cast<std::size_t>(std::int64_t(count) * GetEntrySize()));
    SetEntryCount(count);
}

void TQUVBTreePage::AppendFrom(const TQUVBTreePage& source, std::int32_t first, std::int32_t count) {
    const std::int32_t own = GetEntryCount();
    // The bytes are copied as they stand, so both pages must share one entry size; otherwise the
    // offsets on this page would not match the copied entries.
    if (source.GetEntrySize() != GetEntrySize()) RaiseCorrupt();
    CheckFits(own + count);
    if (count > 0)
        std::memcpy(KeyAt(own), source.KeyAt(first), static_cast<std::size_t>(std::int64_t(count) * GetEntrySize()));
    SetEntryCount(own + count);
}

void TQUVBTreePage::PrependFrom(const TQUVBTreePage& source, std::int32_t first, std::int32_t count) {
    const std::int32_t own = GetEntryCount();
    if (source.GetEntrySize() != GetEntrySize()) RaiseCorrupt();
    CheckFits(own + count);
    if (count > 0) {
        const std::int64_t e = GetEntrySize();
        // The own entries must move up before the new ones are written over their old place.
        // MoveOverlapSafe takes the source first and the destination second, the reverse of
        // memcpy. With 3 own entries and 2 new ones, entries 0 to 2 move to 2 to 4, the new ones
        // fill 0 and 1, and the count becomes 5.
        MoveOverlapSafe(KeyAt(0), KeyAt(count), own * e);
        std::memcpy(KeyAt(0), source.KeyAt(first), static_cast<std::size_t>(count * e));
    }
    SetEntryCount(own + count);
}

bool TQUVBTreePage::HasRoomForOne() const {
    return std::int64_t(GetEntryCount() + 1) * GetEntrySize() + GetFirstEntryOffset() <= GetDataSize();
}

// True between an InsertAt that went past the data size and the split that follows it. The caller
// of InsertAt must test this and split, or the page would keep more than it can store.
bool TQUVBTreePage::Overflows() const {
    return std::int64_t(GetEntryCount()) * GetEntrySize() + GetFirstEntryOffset() > GetDataSize();
}

// The limit is half of the entry space, rounded down. With 4000 bytes for entries of 20 bytes, 99
// entries take 1980 bytes and are underfull, while 100 entries take 2000 and are not.
bool TQUVBTreePage::IsUnderfull() const {
    return std::int64_t(GetEntryCount()) * GetEntrySize() < (GetDataSize() - GetFirstEntryOffset()) / 2;
}

bool TQUVBTreePage::MayMergeInto(const TQUVBTreePage& sibling) const {
    // An empty page always goes, even into a sibling that is exactly full:
    // an empty page left linked would be read by the walks.
    if (GetEntryCount() == 0) return true;
    // The comparison is strict: if the joined entries would fill the sibling to its last byte, the
    // merge is refused and both pages stay.
    return std::int64_t(GetEntryCount() + sibling.GetEntryCount()) * GetEntrySize() + GetFirstEntryOffset() <
           sibling.GetDataSize();
}

// The choice follows the leaf flag at the moment of the call. After RootSplit has turned a root
// leaf into a node, the same view is served by the node controller.
TQUVBTreePageController& TQUVBTreePage::Controller() {
    if (GetIsLeaf() == 1) return LeafController;
    return NodeController;
}

void TQUVBTreePage::InsertChildEntry(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                     std::int32_t childNo) {
    if (GetIsLeaf() == 1) throw EQUVException(QUVErrBTreePageInsertChildEntryInternalIndex, "Internal index error");
    NodeController.InsertChildEntry(sessionId, key, path, childNo);
}

void TQUVBTreePage::RemoveChildEntry(std::int32_t sessionId, TQUVKeyPath& path, bool mergedIntoPrev,
                                     const std::uint8_t* nextFirstKey) {
    if (GetIsLeaf() == 1) throw EQUVException(QUVErrBTreePageRemoveChildEntryInternalIndex, "Internal index error");
    NodeController.RemoveChildEntry(sessionId, path, mergedIntoPrev, nextFirstKey);
}

// ---------------------------------------------------------------------------
// Shared controller operations

std::int32_t TQUVBTreePageController::CompareKeyAt(bool full, std::int32_t sessionId, std::int32_t n,
                                                   const std::uint8_t* key) {
    const std::uint8_t* entry = Page->KeyAt(n);
    std::int32_t c;
    if (Page->KeyRef->CompareInt32Keys(key, entry, c)) return c;
    return Page->KeyRef->CompareKeys(key, entry, Page->ValueAt(n), nullptr, sessionId, full);
}

// Binary search over the entries from first to the end. A match returns its index; a miss returns
// the index of the first greater entry, which is also the place to insert. For the keys 10, 20,
// 20, 30, key 25 gives 3 as not found; key 20 gives 1 with QUVWalkFirst and 2 with QUVWalkLast.
// Nodes pass 1 as first, because the key of their entry 0 is not kept up to date.
std::uint16_t TQUVBTreePageController::Search(bool full, std::int32_t sessionId, const std::uint8_t* key,
                                              const std::uint8_t* value, std::int32_t first, std::int32_t* code,
                                              std::int32_t walk) {
    const std::int32_t count = Page->GetEntryCount();
    if (count == 0) {
        if (code) *code = QUVSearchEmptyPage;
        return 0;
    }
    // Int32 keys compare in place: the entries' layout is read once.
    const TQUVBTreeKeyRef& keyRef = *Page->KeyRef;
    const std::uint8_t* const entries = Page->KeyAt(0);
    const std::int64_t entrySize = Page->GetEntrySize();
    std::int32_t lo = first, hi = count - 1;
    while (lo <= hi) {
        const std::int32_t mid = (lo + hi) / 2;
        std::int32_t c;
        if (!keyRef.CompareInt32Keys(key, entries + mid * entrySize, c)) c = CompareKeyAt(full, sessionId, mid, key);
        // A given value breaks ties between equal keys, so entries are ordered by key and then by
        // value.
        if (c == 0 && value) c = CompareEntry(full, sessionId, mid, value, key);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            if (code) *code = QUVSearchFound;
            std::int32_t n = mid;
            // The walk compares keys alone, so it is meant for searches without a value; the
            // callers that pass a value use QUVWalkNone.
            if (walk == QUVWalkFirst) {
                while (n - 1 >= first && CompareKeyAt(full, sessionId, n - 1, key) == 0) --n;
            } else if (walk == QUVWalkLast) {
                while (n + 1 <= count - 1 && CompareKeyAt(full, sessionId, n + 1, key) == 0) ++n;
            }
            return static_cast<std::uint16_t>(n);
        }
    }
    if (code) *code = QUVSearchNotFound;
    return static_cast<std::uint16_t>(lo);
}

void TQUVBTreePageController::InsertAt(const std::uint8_t* key, const std::uint8_t* value, std::int32_t n) {
    const std::int32_t e = Page->GetEntrySize();
    // The buffer grows before any entry address is taken, so the addresses below belong to the
    // enlarged buffer. The extra entry may exceed the page's data size until the caller splits the
    // page.
    if (!Page->HasRoomForOne()) Page->ExpandBuffer(Page->GetPageSize() + e);
    const std::int32_t count = Page->GetEntryCount();
    MoveOverlapSafe(Page->KeyAt(n), Page->KeyAt(n + 1), std::int64_t(count - n) * e);
    std::uint8_t* entry = Page->KeyAt(n);
    // A null key leaves zeros. RootSplit passes one for its left child, whose entry 0 is not
    // compared in searches.
    std::memset(entry, 0, Page->GetKeySize());
    if (key) std::memcpy(entry, key, Page->GetKeySize());
    Page->SetValue(n, value);
    Page->SetEntryCount(count + 1);
}

void TQUVBTreePageController::RemoveAt(std::int32_t n) {
    const std::int32_t count = Page->GetEntryCount();
    if (count < 1) throw EQUVException(QUVErrBTreePageControllerRemoveAtIndexPage, "Index error: page is empty");
    const std::int32_t e = Page->GetEntrySize();
    // Closes the gap by moving the later entries down by one; for the last entry that is 0 bytes.
    // The bytes behind the new end are not cleared, so an index at or above the count must not be
    // read as an entry.
    MoveOverlapSafe(Page->KeyAt(n + 1), Page->KeyAt(n), std::int64_t(count - n - 1) * e);
    Page->SetEntryCount(count - 1);
}

void TQUVBTreePageController::Split(std::int32_t sessionId, TQUVKeyPath& path) {
    if (Page->GetIsRoot() == 1) RootSplit(sessionId, path);
    else SiblingSplit(sessionId, path);
}

// The root keeps its page number: its entries move to two new pages and it becomes a node above
// them, so the tree grows by one level. With 5 entries the left page gets 2 and the right page 3.
void TQUVBTreePageController::RootSplit(std::int32_t sessionId, TQUVKeyPath& path) {
    TQUVBTreePagePtr left = Page->NewPage(sessionId);
    TQUVBTreePagePtr right = Page->NewPage(sessionId);
    const std::int32_t count = Page->GetEntryCount();
    const std::int32_t h = count / 2;
    left->CopyFrom(*Page, 0, h);
    right->CopyFrom(*Page, h, count - h);
    // CopyFrom brought the root flag along, and Load would refuse these pages as children if it
    // stayed set.
    left->SetIsRoot(0);
    right->SetIsRoot(0);
    left->SetNextPageNo(right->GetPageNo());
    right->SetPrevPageNo(left->GetPageNo());
    left->SetDirty(true);
    right->SetDirty(true);
    // The flag must be cleared before InsertChildEntry, which throws on a leaf. The path needs no
    // level for the root here: with 0 and then 1 entries, the new entry goes to the end.
    Page->SetIsLeaf(0);
    Page->SetEntryCount(0);
    Page->InsertChildEntry(sessionId, nullptr, path, left->GetPageNo());
    Page->InsertChildEntry(sessionId, right->KeyAt(0), path, right->GetPageNo());
    Page->SetDirty(true);
}

// Moves the upper half to a new page on the right. This page keeps its number and its first entry,
// so the parent's entry for it stays valid and only one entry for the sibling is added above.
void TQUVBTreePageController::SiblingSplit(std::int32_t sessionId, TQUVKeyPath& path) {
    TQUVBTreePagePtr sibling = Page->NewPage(sessionId);
    const std::int32_t count = Page->GetEntryCount();
    const std::int32_t h = count / 2;
    sibling->CopyFrom(*Page, h, count - h);
    sibling->SetNextPageNo(Page->GetNextPageNo());
    sibling->SetPrevPageNo(Page->GetPageNo());
    sibling->SetDirty(true);
    if (sibling->GetNextPageNo() != -1) {
        // The page to the right must point back to the new sibling, or backward steps and the link
        // checks would find this page instead of the sibling.
        TQUVBTreePagePtr next = Page->LoadPage(sessionId, sibling->GetNextPageNo());
        next->SetPrevPageNo(sibling->GetPageNo());
        next->SetDirty(true);
    }
    Page->SetNextPageNo(sibling->GetPageNo());
    Page->SetEntryCount(h);
    Page->SetDirty(true);
    // The parent takes its insert position from the path's current level, so the path must point
    // to it during the call. The parent may overflow and split in turn, up to the root. StepDown
    // then restores the level for the caller.
    path.StepUp();
    TQUVBTreePagePtr parent = Page->LoadPage(sessionId, path.GetCurrentPageNo(), TQUVBTreePageRole::Any);
    parent->InsertChildEntry(sessionId, sibling->KeyAt(0), path, sibling->GetPageNo());
    parent->SetDirty(true);
    path.StepDown();
}

// With a key, starts at the first equal key and goes on through the duplicates until the value
// matches, the key changes or the page ends. For (20, a), (20, b), (30, c), a search for 20 with c
// looks at entries 0 and 1 and stops at 2. Without a key, the page is scanned by value alone. On
// false, n is not a usable position.
bool TQUVBTreePageController::FindEntryWithValue(std::int32_t sessionId, const std::uint8_t* key, std::int32_t& n,
                                                 const std::uint8_t* value) {
    const std::int32_t count = Page->GetEntryCount();
    const std::int32_t valueSize = Page->KeyRef->ValueSize;
    if (key) {
        std::int32_t code = 0;
        n = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkFirst);
        if (code != QUVSearchFound) return false;
        while (QUVCompareRecordRefs(Page->ValueAt(n), value, valueSize) != 0) {
            ++n;
            if (n == count || CompareKeyAt(false, -1, n, key) != 0) return false;
        }
        return true;
    }
    for (n = 0; n < count; ++n)
        if (QUVCompareRecordRefs(Page->ValueAt(n), value, valueSize) == 0) return true;
    return false;
}

// Tries the previous page first and then the next. False means the page is the root or no
// neighbour had room; the page then stays underfull, which is allowed. An emptied page finds a
// taker as long as its level has another page.
bool TQUVBTreePageController::TryMerge(std::int32_t sessionId, TQUVKeyPath& path) {
    if (Page->GetIsRoot() == 1) return false;
    bool merged = false;
    if (Page->GetPrevPageNo() != -1) merged = MergeWith(sessionId, Page->GetPrevPageNo(), path);
    if (!merged && Page->GetNextPageNo() != -1) merged = MergeWith(sessionId, Page->GetNextPageNo(), path);
    return merged;
}

// The sibling comes from the level's links, so it may belong to a different parent;
// RemoveChildEntry then corrects separators higher up. The page is freed last, because its entries
// and links are read until the merge is finished.
bool TQUVBTreePageController::MergeWith(std::int32_t sessionId, std::int32_t siblingNo, TQUVKeyPath& path) {
    TQUVBTreePagePtr sibling = Page->LoadPage(sessionId, siblingNo);
    if (sibling->GetIsLeaf() != Page->GetIsLeaf()) sibling->RaiseCorrupt();
    if (!Page->MayMergeInto(*sibling)) return false;
    if (siblingNo == Page->GetPrevPageNo()) MergeIntoPrev(sessionId, *sibling, path);
    else MergeIntoNext(sessionId, *sibling, path);
    Page->FreePage(sessionId, Page->GetPageNo());
    return true;
}

// Unlinks the page from its right neighbour, adds its entries to the end of the previous page and
// removes its entry from the parent. The path is stepped up and not stepped down again, so on
// return it no longer stands at this page's level.
void TQUVBTreePageController::MergeIntoPrev(std::int32_t sessionId, TQUVBTreePage& prev, TQUVKeyPath& path) {
    if (Page->GetNextPageNo() != -1) {
        TQUVBTreePagePtr next = Page->LoadPage(sessionId, Page->GetNextPageNo());
        next->SetPrevPageNo(Page->GetPrevPageNo());
        next->SetDirty(true);
    }
    path.StepUp();
    TQUVBTreePagePtr parent = Page->LoadPage(sessionId, path.GetCurrentPageNo(), TQUVBTreePageRole::Any);
    // Entry 0 becomes a separator compared inside the previous page.
    if (Page->GetIsLeaf() == 0 && Page->GetEntryCount() > 0) Page->GetFirstKey(sessionId, Page->KeyAt(0));
    prev.AppendFrom(*Page, 0, Page->GetEntryCount());
    prev.SetNextPageNo(Page->GetNextPageNo());
    prev.SetDirty(true);
    parent->RemoveChildEntry(sessionId, path, true);
}

// The mirror case: this page's entries go in front of those of the next page, which then starts
// with a lower key. Its separator above has to follow, so the new first key is passed to
// RemoveChildEntry.
void TQUVBTreePageController::MergeIntoNext(std::int32_t sessionId, TQUVBTreePage& next, TQUVKeyPath& path) {
    if (Page->GetPrevPageNo() != -1) {
        TQUVBTreePagePtr prev = Page->LoadPage(sessionId, Page->GetPrevPageNo());
        prev->SetNextPageNo(Page->GetNextPageNo());
        prev->SetDirty(true);
    }
    path.StepUp();
    TQUVBTreePagePtr parent = Page->LoadPage(sessionId, path.GetCurrentPageNo(), TQUVBTreePageRole::Any);
    // The next node's entry 0 moves behind the added entries and is compared from then on, so it
    // first gets the real first key of its subtree.
    if (next.GetIsLeaf() == 0) next.GetFirstKey(sessionId, next.KeyAt(0));
    next.PrependFrom(*Page, 0, Page->GetEntryCount());
    next.SetPrevPageNo(Page->GetPrevPageNo());
    next.SetDirty(true);
    TQUVMemoryHolder firstKey = Page->KeyRef->AllocKey();
    next.GetFirstKey(sessionId, firstKey.get());
    parent->RemoveChildEntry(sessionId, path, false, firstKey.get());
}

// ---------------------------------------------------------------------------
// Leaf controller

std::int32_t TQUVBTreeLeafController::CompareEntry(bool, std::int32_t, std::int32_t n, const std::uint8_t* value,
                                                   const std::uint8_t*) {
    return QUVCompareRecordRefs(value, Page->ValueAt(n), Page->KeyRef->ValueSize);
}

void TQUVBTreeLeafController::Insert(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                     const std::uint8_t* value) {
    // The search includes the value, so equal keys are stored in value order. If the same key and
    // value are already present, the new entry goes in front of the one found; this method does
    // not refuse duplicates.
    const std::int32_t n = Search(true, sessionId, key, value, 0, nullptr, QUVWalkNone);
    InsertAt(key, value, n);
    if (Page->Overflows()) {
        // The split marks the pages dirty itself. No level is pushed for the leaf in this case, so
        // the path does not name the new entry afterwards.
        Split(sessionId, path);
    } else {
        Page->SetDirty(true);
        path.PushLevel(Page->GetPageNo(), n, Page->GetEntryCount());
    }
}

// The path holds the levels above this leaf but not the leaf itself, and the merge relies on that
// when it steps up to the parent. On false the page has not been changed.
bool TQUVBTreeLeafController::Delete(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                     const std::uint8_t* value) {
    std::int32_t n = 0;
    if (!FindEntryWithValue(sessionId, key, n, value)) return false;
    RemoveAt(n);
    Page->SetDirty(true);
    if (Page->IsUnderfull()) TryMerge(sessionId, path);
    return true;
}

void TQUVBTreeLeafController::Drop(std::int32_t sessionId, bool keepRoot) {
    // With keepRoot a root page is not freed, and its contents are left as they are.
    if (!(Page->GetIsRoot() == 1 && keepRoot)) Page->FreePage(sessionId, Page->GetPageNo());
}

void TQUVBTreeLeafController::CheckIntegrity(std::int32_t, TQUVKeyPath&) {
    TQUVBTreeKeyRef& keyRef = *Page->KeyRef;
    // When the stored key is the full key, neighbours with equal keys must have strictly rising
    // values. When only part of the key is stored, equal parts can belong to different full keys,
    // so the order of the values proves nothing and is not tested.
    const bool noPrefix = keyRef.KeySize == keyRef.FullKeySize;
    for (std::int32_t i = 0; i + 1 < Page->GetEntryCount(); ++i) {
        const std::int32_t c = CompareKeyAt(false, -1, i + 1, Page->KeyAt(i));
        const std::int32_t v = QUVCompareRecordRefs(Page->ValueAt(i), Page->ValueAt(i + 1), keyRef.ValueSize);
        if (c > 0 || (noPrefix && c == 0 && v >= 0)) RaiseIntegrity(QUVErrBTreeLeafKeysOutOfOrder, Page->GetPageNo(), i);
    }
}

bool TQUVBTreeLeafController::Find(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                   const std::uint8_t* value) {
    std::int32_t n = 0;
    if (!FindEntryWithValue(sessionId, key, n, value)) return false;
    path.PushLevel(Page->GetPageNo(), n, Page->GetEntryCount());
    return true;
}

// Unlike Find, this pushes the level on a miss too, so the path then shows where the entry would
// go. That position can equal the entry count.
bool TQUVBTreeLeafController::FindPlace(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                        const std::uint8_t* value) {
    std::int32_t code = 0;
    const std::int32_t n = Search(true, sessionId, key, value, 0, &code, QUVWalkNone);
    path.PushLevel(Page->GetPageNo(), n, Page->GetEntryCount());
    return code == QUVSearchFound;
}

bool TQUVBTreeLeafController::First(std::int32_t, TQUVKeyPath& path) {
    if (Page->GetEntryCount() == 0) return false;
    path.PushLevel(Page->GetPageNo(), 0, Page->GetEntryCount());
    return true;
}

bool TQUVBTreeLeafController::Last(std::int32_t, TQUVKeyPath& path) {
    if (Page->GetEntryCount() == 0) return false;
    path.PushLevel(Page->GetPageNo(), Page->GetEntryCount() - 1, Page->GetEntryCount());
    return true;
}

bool TQUVBTreeLeafController::FindByCondition(std::int32_t sessionId, bool first, TQUVKeyPath& path,
                                              std::uint8_t condition, const std::uint8_t* key) {
    return first ? FindFirstInPage(sessionId, key, path, condition) : FindLastInPage(sessionId, key, path, condition);
}

// Gives the first entry of the page that meets the condition. For the keys 10, 20, 20, 30 and key
// 20: equal gives 1, less gives 0, greater gives 3, less or equal gives 0, and greater or equal
// gives 1.
bool TQUVBTreeLeafController::FindFirstInPage(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                              std::uint8_t condition) {
    const std::int32_t count = Page->GetEntryCount();
    std::int32_t code = 0;
    std::int32_t position = -1;
    bool found = false;
    switch (condition) {
    case QUVConditionNone:
        position = 0;
        found = true;
        break;
    case QUVConditionEqual:
        position = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkFirst);
        found = code == QUVSearchFound;
        break;
    case QUVConditionLess:
        // The entries rise, so if one lies before the key, entry 0 does too and is the first that
        // qualifies.
        found = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkFirst) - 1 >= 0;
        position = 0;
        break;
    case QUVConditionGreater: {
        const std::int32_t n = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkLast);
        // After a match, n is the last equal entry and the next one is greater. After a miss, n is
        // already the first greater entry.
        position = code == QUVSearchFound ? n + 1 : n;
        found = position < count;
        break;
    }
    case QUVConditionLessOrEqual: {
        const std::int32_t n = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkFirst);
        found = (code == QUVSearchNotFound ? n - 1 : n) >= 0;
        position = 0;
        break;
    }
    case QUVConditionGreaterOrEqual:
        position = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkFirst);
        found = position < count;
        break;
    default:
        return false;
    }
    // The level is pushed only on success. The node above pops just its own level after a miss, so
    // a level left here would unbalance the path.
    if (found) path.PushLevel(Page->GetPageNo(), position, count);
    return found;
}

// Gives the last entry of the page that meets the condition. For the keys 10, 20, 20, 30 and key
// 20: equal gives 2, less gives 0, greater gives 3, less or equal gives 2, and greater or equal
// gives 3.
bool TQUVBTreeLeafController::FindLastInPage(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                             std::uint8_t condition) {
    const std::int32_t count = Page->GetEntryCount();
    std::int32_t code = 0;
    std::int32_t position = -1;
    bool found = false;
    switch (condition) {
    case QUVConditionNone:
        position = count - 1;
        found = true;
        break;
    case QUVConditionEqual:
        position = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkLast);
        found = code == QUVSearchFound;
        break;
    case QUVConditionLess:
        position = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkFirst) - 1;
        found = position >= 0;
        break;
    case QUVConditionGreater: {
        const std::int32_t n = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkLast);
        found = (code == QUVSearchFound ? n + 1 : n) < count;
        position = count - 1;
        break;
    }
    case QUVConditionLessOrEqual: {
        const std::int32_t n = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkLast);
        position = code == QUVSearchNotFound ? n - 1 : n;
        found = position >= 0;
        break;
    }
    case QUVConditionGreaterOrEqual:
        // No walk is needed: wherever the search lands among equal keys, an index below the count
        // means that the last entry qualifies.
        found = Search(true, sessionId, key, nullptr, 0, &code, QUVWalkNone) < count;
        position = count - 1;
        break;
    default:
        return false;
    }
    if (found) path.PushLevel(Page->GetPageNo(), position, count);
    return found;
}

void TQUVBTreeLeafController::GetFirstKey(std::int32_t sessionId, std::uint8_t* key) {
    GetFirstKeyAndValue(sessionId, key, nullptr);
}

void TQUVBTreeLeafController::GetLastKey(std::int32_t sessionId, std::uint8_t* key) {
    GetLastKeyAndValue(sessionId, key, nullptr);
}

// Raises on an empty page, since there is no entry to copy. The key buffer must hold the stored
// key size; the value may be null when it is not wanted.
void TQUVBTreeLeafController::GetFirstKeyAndValue(std::int32_t, std::uint8_t* key, std::uint8_t* value) {
    if (Page->GetEntryCount() == 0) Page->RaiseCorrupt();
    MoveOverlapSafe(Page->KeyAt(0), key, Page->GetKeySize());
    if (value) std::memcpy(value, Page->ValueAt(0), Page->KeyRef->ValueSize);
}

void TQUVBTreeLeafController::GetLastKeyAndValue(std::int32_t, std::uint8_t* key, std::uint8_t* value) {
    const std::int32_t n = Page->GetEntryCount() - 1;
    if (n < 0) Page->RaiseCorrupt();
    MoveOverlapSafe(Page->KeyAt(n), key, Page->GetKeySize());
    if (value) std::memcpy(value, Page->ValueAt(n), Page->KeyRef->ValueSize);
}

// ---------------------------------------------------------------------------
// Node controller

std::int32_t TQUVBTreeNodeController::CompareEntry(bool, std::int32_t sessionId, std::int32_t n,
                                                   const std::uint8_t* value, const std::uint8_t* key) {
    TQUVBTreeKeyRef& keyRef = *Page->KeyRef;
    TQUVMemoryHolder firstKey = keyRef.AllocKey();
    TQUVMemoryHolder firstValue = keyRef.AllocValue();
    {
        TQUVBTreePagePtr child = Page->LoadPage(sessionId, Page->ChildAt(n));
        child->GetFirstKeyAndValue(sessionId, firstKey.get(), firstValue.get());
    }
    const std::int32_t c = keyRef.CompareKeys(key, firstKey.get(), firstValue.get(), value, sessionId, true);
    if (c != 0) return c;
    return QUVCompareRecordRefs(value, firstValue.get(), keyRef.ValueSize);
}

TQUVBTreePagePtr TQUVBTreeNodeController::ChildFor(std::int32_t sessionId, const std::uint8_t* key,
                                                   TQUVKeyPath& path, const std::uint8_t* value) {
    std::int32_t code = 0;
    // A miss returns the first greater separator, and the child before it covers the key. With
    // separators 20 and 40 at entries 1 and 2, key 30 gives 2 and goes to child 1, key 10 gives 1
    // and goes to child 0, and key 40 is found and goes to child 2.
    std::int32_t n = Search(false, sessionId, key, value, 1, &code, QUVWalkNone);
    if (code == QUVSearchNotFound) --n;
    // The chosen entry is recorded before the descent, because splits and merges below find their
    // parent and position through it.
    path.PushLevel(Page->GetPageNo(), n, Page->GetEntryCount());
    return Page->LoadPage(sessionId, Page->ChildAt(n));
}

void TQUVBTreeNodeController::Insert(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                     const std::uint8_t* value) {
    TQUVBTreePagePtr child = ChildFor(sessionId, key, path, value);
    child->Insert(sessionId, key, path, value);
}

bool TQUVBTreeNodeController::Delete(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                     const std::uint8_t* value) {
    TQUVBTreePagePtr child = ChildFor(sessionId, key, path, value);
    return child->Delete(sessionId, key, path, value);
}

void TQUVBTreeNodeController::Drop(std::int32_t sessionId, bool keepRoot) {
    if (Page->GetPageNo() == -1) return;
    std::unordered_set<std::int32_t> visited;
    DropSubtree(sessionId, keepRoot, visited, 0);
}

// Frees the children before the page that lists them, since their numbers are read from it. The
// visited set is shared by the whole descent, so a page reached through two parents is noticed as
// well as a cycle.
void TQUVBTreeNodeController::DropSubtree(std::int32_t sessionId, bool keepRoot,
                                          std::unordered_set<std::int32_t>& visited, std::int32_t depth) {
    // A page met twice or a subtree deeper than a key path holds means the
    // links form a cycle: stop before freeing anything twice.
    if (depth >= QUVMaxKeyPathLevels || !visited.insert(Page->GetPageNo()).second) Page->RaiseCorrupt();
    for (std::int32_t i = 0; i < Page->GetEntryCount(); ++i) {
        TQUVBTreePagePtr child = Page->LoadPage(sessionId, Page->ChildAt(i));
        if (child->GetIsLeaf() == 1) {
            // Leaves have no subtree call of their own to record them, so they are entered in the
            // set here.
            if (!visited.insert(child->GetPageNo()).second) child->RaiseCorrupt();
            child->Drop(sessionId, keepRoot);
        } else {
            child->NodeController.DropSubtree(sessionId, keepRoot, visited, depth + 1);
        }
    }
    if (!(Page->GetIsRoot() == 1 && keepRoot)) Page->FreePage(sessionId, Page->GetPageNo());
}

// Goes through the subtrees first and compares this node's separators with its children
// afterwards. The path serves as the stack of pages being checked: meeting a page that is already
// on it means the child links lead back up.
void TQUVBTreeNodeController::CheckIntegrity(std::int32_t sessionId, TQUVKeyPath& path) {
    const std::int32_t pageNo = Page->GetPageNo();
    const std::int32_t count = Page->GetEntryCount();
    for (std::int32_t i = 0; i < count; ++i) {
        if (path.ContainsPage(pageNo)) RaiseIntegrity(QUVErrBTreeCircularPath, pageNo, i);
        path.PushLevel(pageNo, i, count);
        {
            TQUVBTreePagePtr child = Page->LoadPage(sessionId, Page->ChildAt(i));
            // The links of neighbouring children must agree with their order in this node: the
            // child of entry 2, for example, must name the child of entry 1 as its previous page.
            if (i > 0 && child->GetPrevPageNo() != Page->ChildAt(i - 1))
                RaiseIntegrity(QUVErrBTreeChildPriorLink, pageNo, i);
            if (i < count - 1 && child->GetNextPageNo() != Page->ChildAt(i + 1))
                RaiseIntegrity(QUVErrBTreeChildNextLink, pageNo, i);
            child->CheckIntegrity(sessionId, path);
        }
        path.PopLevel();
    }
    TQUVBTreeKeyRef& keyRef = *Page->KeyRef;
    TQUVMemoryHolder lastKey = keyRef.AllocKey(), firstKey = keyRef.AllocKey();
    TQUVMemoryHolder lastValue = keyRef.AllocValue(), firstValue = keyRef.AllocValue();
    // Starts at 1 because the key of entry 0 is not maintained. In each round, separator i must
    // not exceed separator i + 1, the last key under child i - 1 must not exceed separator i, and
    // the first key under child i + 1 must not lie below separator i + 1.
    for (std::int32_t i = 1; i + 1 < count; ++i) {
        if (CompareKeyAt(false, -1, i + 1, Page->KeyAt(i)) > 0) RaiseIntegrity(QUVErrBTreeNodeKeysOutOfOrder, pageNo, i);
        {
            TQUVBTreePagePtr child = Page->LoadPage(sessionId, Page->ChildAt(i - 1));
            child->GetLastKeyAndValue(sessionId, lastKey.get(), lastValue.get());
        }
        if (CompareKeyAt(false, -1, i, lastKey.get()) > 0) RaiseIntegrity(QUVErrBTreeNodeKeyAboveChild, pageNo, i);
        {
            TQUVBTreePagePtr child = Page->LoadPage(sessionId, Page->ChildAt(i + 1));
            child->GetFirstKeyAndValue(sessionId, firstKey.get(), firstValue.get());
        }
        if (CompareKeyAt(false, -1, i + 1, firstKey.get()) < 0) RaiseIntegrity(QUVErrBTreeNodeKeyBelowChild, pageNo, i);
        // With full keys stored, equal keys on both sides of child i must still rise by value from
        // the left subtree to the right one.
        if (keyRef.KeySize == keyRef.FullKeySize &&
            keyRef.CompareKeys(lastKey.get(), firstKey.get(), nullptr, nullptr, -1, false) == 0 &&
            QUVCompareRecordRefs(lastValue.get(), firstValue.get(), keyRef.ValueSize) >= 0)
            RaiseIntegrity(QUVErrBTreeNodeFirstKeyAboveLast, pageNo, i);
    }
    // Every subtree is sound by now, so the walk down its left edge ends.
    if (Page->GetIsRoot() == 1) CheckLevelsBelowRoot(sessionId);
}

// Goes down the left edge, where a first page without a next page is the sole page of its level.
// Merging depends on a second page, because an emptied page needs a sibling to go into. The level
// limit ends the descent if no leaf turns up.
void TQUVBTreeNodeController::CheckLevelsBelowRoot(std::int32_t sessionId) {
    std::int32_t pageNo = Page->ChildAt(0);
    for (std::int32_t level = 1; level < QUVMaxKeyPathLevels; ++level) {
        TQUVBTreePagePtr first = Page->LoadPage(sessionId, pageNo);
        // A level's pages are linked from the first to the last.
        if (first->GetNextPageNo() == -1) RaiseIntegrity(QUVErrBTreeLevelWithOnePage, pageNo, level);
        if (first->GetIsLeaf() == 1) return;
        pageNo = first->ChildAt(0);
    }
    Page->RaiseCorrupt();
}

// Gives the inclusive range of children that can hold a match; without a key or a condition that
// is all of them. The leaves make the final decision, so a child in the range may still hold no
// match.
void TQUVBTreeNodeController::GetChildRange(std::int32_t sessionId, const std::uint8_t* key, std::int32_t& low,
                                            std::int32_t& high, std::uint8_t condition) {
    const std::int32_t count = Page->GetEntryCount();
    low = 0;
    high = count - 1;
    if (!key || condition == QUVConditionNone) return;
    std::int32_t code = 0;
    switch (condition) {
    case QUVConditionEqual: {
        const std::int32_t n = Search(false, sessionId, key, nullptr, 1, &code, QUVWalkFirst);
        if (code == QUVSearchFound) {
            // Equal keys can begin at the end of the child before the first equal separator. With
            // separators 20, 20, 40 at entries 1 to 3 and key 20, the first match is 1 and the
            // last is 2, so children 0 to 2 are searched.
            low = std::max(n - 1, 0);
            high = Search(false, sessionId, key, nullptr, 1, nullptr, QUVWalkLast);
        } else {
            low = high = n - 1;
        }
        break;
    }
    case QUVConditionLess:
        // Children from the first separator not below the key onwards hold no smaller key. With
        // the same separators, key 20 leaves child 0, and key 30 leaves children 0 to 2.
        high = Search(false, sessionId, key, nullptr, 1, &code, QUVWalkFirst) - 1;
        break;
    case QUVConditionGreater: {
        const std::int32_t n = Search(false, sessionId, key, nullptr, 1, &code, QUVWalkLast);
        // The child of the last equal separator can still hold greater keys behind the equal ones,
        // so the range starts with it.
        low = code == QUVSearchNotFound ? n - 1 : n;
        break;
    }
    case QUVConditionLessOrEqual: {
        const std::int32_t n = Search(false, sessionId, key, nullptr, 1, &code, QUVWalkLast);
        high = code == QUVSearchNotFound ? n - 1 : n;
        break;
    }
    case QUVConditionGreaterOrEqual:
        // Steps back one child, since keys equal to the first matching separator may also end the
        // child before it.
        low = Search(false, sessionId, key, nullptr, 1, &code, QUVWalkFirst) - 1;
        break;
    default:
        break;
    }
}

bool TQUVBTreeNodeController::Find(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                   const std::uint8_t* value) {
    std::int32_t low = 0, high = 0;
    GetChildRange(sessionId, key, low, high, QUVConditionEqual);
    return FindInChildren(sessionId, key, path, value, low, high);
}

// The level is pushed before the descent and popped after a miss. On success the path therefore
// holds exactly the route to the entry, and on failure it is as it was at the start.
bool TQUVBTreeNodeController::FindInChildren(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                             const std::uint8_t* value, std::int32_t low, std::int32_t high) {
    for (std::int32_t i = low; i <= high; ++i) {
        path.PushLevel(Page->GetPageNo(), i, Page->GetEntryCount());
        bool found = false;
        {
            TQUVBTreePagePtr child = Page->LoadPage(sessionId, Page->ChildAt(i));
            found = child->Find(sessionId, key, path, value);
        }
        if (found) return true;
        path.PopLevel();
    }
    return false;
}

bool TQUVBTreeNodeController::FindPlace(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                        const std::uint8_t* value) {
    TQUVBTreePagePtr child = ChildFor(sessionId, key, path, value);
    return child->FindPlace(sessionId, key, path, value);
}

bool TQUVBTreeNodeController::First(std::int32_t sessionId, TQUVKeyPath& path) {
    path.PushLevel(Page->GetPageNo(), 0, Page->GetEntryCount());
    TQUVBTreePagePtr child = Page->LoadPage(sessionId, Page->ChildAt(0));
    return child->First(sessionId, path);
}

// A node that passed CheckHeader has at least one entry, so n is not negative here. False can come
// only from the page below.
bool TQUVBTreeNodeController::Last(std::int32_t sessionId, TQUVKeyPath& path) {
    const std::int32_t n = Page->GetEntryCount() - 1;
    path.PushLevel(Page->GetPageNo(), n, Page->GetEntryCount());
    TQUVBTreePagePtr child = Page->LoadPage(sessionId, Page->ChildAt(n));
    return child->Last(sessionId, path);
}

bool TQUVBTreeNodeController::FindByCondition(std::int32_t sessionId, bool first, TQUVKeyPath& path,
                                              std::uint8_t condition, const std::uint8_t* key) {
    std::int32_t low = 0, high = 0;
    GetChildRange(sessionId, key, low, high, condition);
    return FindByConditionInChildren(sessionId, first, path, condition, key, low, high);
}

bool TQUVBTreeNodeController::FindByConditionInChildren(std::int32_t sessionId, bool first, TQUVKeyPath& path,
                                                        std::uint8_t condition, const std::uint8_t* key,
                                                        std::int32_t low, std::int32_t high) {
    for (std::int32_t k = 0; k <= high - low; ++k) {
        // Children are tried from the side where the answer must lie, so the first hit is the
        // outermost one. For the range 1 to 3, a search for the last entry visits 3, 2 and 1.
        const std::int32_t i = first ? low + k : high - k;
        path.PushLevel(Page->GetPageNo(), i, Page->GetEntryCount());
        bool found = false;
        {
            TQUVBTreePagePtr child = Page->LoadPage(sessionId, Page->ChildAt(i));
            found = child->FindByCondition(sessionId, first, path, condition, key);
        }
        if (found) return true;
        path.PopLevel();
    }
    return false;
}

// Follows the first or last child down to a leaf and reads its edge entry, because a node's own
// entry 0 gives no reliable first key. The depth limit stops a descent through links that form a
// cycle.
void TQUVBTreeNodeController::EdgeKeyAndValue(std::int32_t sessionId, bool last, std::uint8_t* key,
                                              std::uint8_t* value) {
    TQUVBTreePagePtr page = Page->LoadPage(sessionId, Page->ChildAt(last ? Page->GetEntryCount() - 1 : 0));
    for (std::int32_t depth = 1; page->GetIsLeaf() == 0; ++depth) {
        if (depth >= QUVMaxKeyPathLevels) page->RaiseCorrupt();
        // The child number is read and the child loaded before the assignment drops the view it
        // came from.
        page = page->LoadPage(sessionId, page->ChildAt(last ? page->GetEntryCount() - 1 : 0));
    }
    if (last) page->LeafController.GetLastKeyAndValue(sessionId, key, value);
    else page->LeafController.GetFirstKeyAndValue(sessionId, key, value);
}

void TQUVBTreeNodeController::GetFirstKey(std::int32_t sessionId, std::uint8_t* key) {
    EdgeKeyAndValue(sessionId, false, key, nullptr);
}

void TQUVBTreeNodeController::GetLastKey(std::int32_t sessionId, std::uint8_t* key) {
    EdgeKeyAndValue(sessionId, true, key, nullptr);
}

void TQUVBTreeNodeController::GetFirstKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) {
    EdgeKeyAndValue(sessionId, false, key, value);
}

void TQUVBTreeNodeController::GetLastKeyAndValue(std::int32_t sessionId, std::uint8_t* key, std::uint8_t* value) {
    EdgeKeyAndValue(sessionId, true, key, value);
}

void TQUVBTreeNodeController::InsertChildEntry(std::int32_t sessionId, const std::uint8_t* key, TQUVKeyPath& path,
                                               std::int32_t childNo) {
    const std::int32_t count = Page->GetEntryCount();
    // The new child belongs right after the one that was split, which the path names. With 0 or 1
    // entries the end is the right place in any case, so RootSplit can fill the new root without a
    // path level for it.
    const std::int32_t n = count > 1 ? path.Current().EntryNo + 1 : count;
    if (n < 0 || n > count) Page->RaiseCorrupt();
    std::uint8_t child[4];
    rtl::StoreI32(child, 0, childNo);
    InsertAt(key, child, n);
    // A full node splits in its turn, so one leaf split can travel up to the root.
    if (Page->Overflows()) Split(sessionId, path);
    else Page->SetDirty(true);
}

// Removes the entry of a merged child and keeps the separators above in step. Each path level is
// expected to hold the entry number and count seen on the way down. With separators 20 and 40 at
// entries 1 and 2, merging child 1 into child 2 writes 20 into entry 2 and removes entry 1, so the
// joined child sits behind 20.
void TQUVBTreeNodeController::RemoveChildEntry(std::int32_t sessionId, TQUVKeyPath& path, bool mergedIntoPrev,
                                               const std::uint8_t* nextFirstKey) {
    const std::int32_t c = path.CurrentLevel;
    const std::int32_t e = path.Current().EntryNo;
    const std::int32_t count = Page->GetEntryCount();
    if (e < 0 || e >= count) Page->RaiseCorrupt();
    if (mergedIntoPrev) {
        // The node's first key changes; a node left with no entries is
        // removed itself, so its stale entry 1 is never copied upward.
        if (e == 0 && count > 1) {
            // Only the nearest ancestor whose entry is not 0 has a compared separator for this
            // node. With entry 2 in the root and entry 0 in the level between, it is the root's
            // separator 2 that takes the key of entry 1.
            std::int32_t l = c - 1;
            while (l >= 0 && path.Levels[l].EntryNo == 0) --l;
            if (l >= 0) {
                TQUVBTreePagePtr ancestor = Page->LoadPage(sessionId, path.Levels[l].PageNo, TQUVBTreePageRole::Any);
                if (path.Levels[l].EntryNo >= ancestor->GetEntryCount()) ancestor->RaiseCorrupt();
                ancestor->SetKey(path.Levels[l].EntryNo, Page->KeyAt(1));
                ancestor->SetDirty(true);
            }
        }
    } else {
        // Looks for the deepest level with an entry to the right, which is where the separator of
        // the next child stands. If the removed entry is not the last, that is this node itself;
        // otherwise the next child hangs under another parent and the separator lies higher up.
        std::int32_t l = c;
        while (l >= 0 && path.Levels[l].EntryNo == path.Levels[l].EntryCount - 1) --l;
        if (l >= 0) {
            TQUVBTreePagePtr ancestor = Page->LoadPage(sessionId, path.Levels[l].PageNo, TQUVBTreePageRole::Any);
            if (path.Levels[l].EntryNo + 1 >= ancestor->GetEntryCount()) ancestor->RaiseCorrupt();
            // The separator of entry 0 is never compared, so it is not kept
            // up to date: a separator that goes to an ancestor is then the
            // next page's real first key.
            const std::uint8_t* separator = e == 0 && l < c && nextFirstKey ? nextFirstKey : Page->KeyAt(e);
            ancestor->SetKey(path.Levels[l].EntryNo + 1, separator);
            ancestor->SetDirty(true);
        }
    }
    // The entry goes only after the separators are set, because the steps above still read its key
    // or that of entry 1 by the old positions.
    RemoveAt(e);
    Page->SetDirty(true);
    // The order of the tests matters: after a successful merge this page has been freed, and the
    // short circuit keeps it from being read again. For the root, TryMerge returns false at once.
    if (Page->IsUnderfull() && !TryMerge(sessionId, path) && Page->GetIsRoot() == 1) {
        // A root left with one child gives way to it, level by level, so
        // that every level below the root keeps two pages or more.
        while (Page->GetIsLeaf() == 0 && Page->GetEntryCount() == 1) CollapseRoot(sessionId);
    }
}

// Copies the child into the root, so the tree keeps its root page number and loses a level. The
// child's number is saved first, because the copy overwrites the entry that holds it.
void TQUVBTreeNodeController::CollapseRoot(std::int32_t sessionId) {
    const std::int32_t childNo = Page->ChildAt(0);
    TQUVBTreePagePtr child = Page->LoadPage(sessionId, childNo);
    Page->CopyFrom(*child, 0, child->GetEntryCount());
    // The copied header carries the child's cleared root flag. Its leaf flag is kept: once a leaf
    // has been copied up, the caller's loop ends.
    Page->SetIsRoot(1);
    Page->SetDirty(true);
    Page->FreePage(sessionId, childNo);
}

// ---------------------------------------------------------------------------
// Walking a key path

void TQUVBTreeWalkGuard::Visit(std::int32_t pageNo) {
    // Counts the page before testing: with a limit of 3, the fourth visit throws. This ends a walk
    // whose links run in a circle.
    if (++visited_ > limit_) throw EQUVException(QUVBTreeEndlessWalkCode, {pageNo, 0});
}

// Moves the path to the next or previous entry like a counter with carry: the deepest level that
// can still move does so, and the levels below start afresh on neighbouring pages. If a two-level
// path stands at entry 1 of 3 and entry 4 of 5, a forward step gives entry 2 above and entry 0 of
// the next page below.
bool QUVBTreePathStep(TQUVPageManager& pageManager, TQUVBTreeKeyRef& keyRef, std::int32_t sessionId,
                      TQUVKeyPath& path, bool forward, std::int32_t emptyPathCode, std::int32_t noPageCode) {
    if (path.LevelCount <= 0) throw EQUVException(emptyPathCode, "Index error: invalid position");
    const std::int32_t last = std::min(path.LevelCount, QUVMaxKeyPathLevels) - 1;
    std::int32_t i = last;
    while (i >= 0 && (forward ? path.Levels[i].EntryNo >= path.Levels[i].EntryCount - 1 : path.Levels[i].EntryNo < 1))
        --i;
    // The path already stands on the outermost entry in this direction; it is returned unchanged.
    if (i < 0) return false;
    // This level changes before the pages below are checked, so after an exception the path is
    // partly moved and must not be used as a position.
    path.Levels[i].EntryNo += forward ? 1 : -1;
    for (std::int32_t j = i + 1; j <= last; ++j) {
        const std::int32_t pageNo = path.Levels[j].PageNo;
        std::int32_t neighbourNo = -1;
        {
            TQUVBTreePagePtr page = TQUVBTreePage::Load(pageManager, keyRef, sessionId, pageNo, TQUVBTreePageRole::Any);
            neighbourNo = forward ? page->GetNextPageNo() : page->GetPrevPageNo();
        }
        // A higher level still had an entry in this direction, so a page without a neighbour here
        // contradicts the path.
        if (neighbourNo == -1) throw EQUVException(noPageCode, "Index error: invalid page number");
        TQUVBTreePagePtr neighbour =
            TQUVBTreePage::Load(pageManager, keyRef, sessionId, neighbourNo, TQUVBTreePageRole::NonRoot);
        // The neighbour must link back and lie on the same level.
        if ((forward ? neighbour->GetPrevPageNo() : neighbour->GetNextPageNo()) != pageNo ||
            (neighbour->GetIsLeaf() == 1) != (j == last))
            neighbour->RaiseCorrupt();
        // An empty page other than the root is refused by Load, so the count is at least 1 and
        // count - 1 is a valid entry for a backward step.
        const std::int32_t count = neighbour->GetEntryCount();
        path.Levels[j] = {neighbourNo, forward ? 0 : count - 1, count};
    }
    return true;
}
