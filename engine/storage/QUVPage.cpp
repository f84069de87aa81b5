#include "QUVPage.h"

#include "QUVAssert.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <random>
#include <utility>

#include "CriticalSection.h"
#include "LittleEndian.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVStorageErrors.h"

namespace {

std::int32_t RandomNewPageStamp() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::int32_t>(0, QUVNewPageStampBound - 1)(generator);
}

void CheckSessionId(std::int32_t sessionId) {
    if (sessionId == QUVInvalidSessionId || sessionId < QUVDirectSessionId)
        throw EQUVException(QUVErrDiskTablePagesCacheManagerSessionInfoInvalidSession, "Invalid Session ID");
}

} // namespace

// ---------------------------------------------------------------------------
// TQUVPage

TQUVPage::TQUVPage(TQUVPageManager* manager) : Manager(manager) {}

TQUVPage::~TQUVPage() {
    if (OwnsBuffer && Buffer) {
        void* p = Buffer;
        try {
            QUVMemoryManager.Release(p);
        } catch (...) {
            // A damaged guard cannot be reported from a destructor.
        }
        Buffer = nullptr;
    }
}

std::int32_t TQUVPage::GetBufferSize() const {
    return static_cast<std::int32_t>(QUVMemoryManager.GetBlockSize(Buffer));
}

void TQUVPage::AllocBuffer() {
    Buffer = static_cast<std::uint8_t*>(QUVMemoryManager.AllocateZeroed(Manager->PageSize));
    OwnsBuffer = true;
    InitHeader();
}

void TQUVPage::AllocBufferCopy(const std::uint8_t* from) {
    // Every byte is overwritten, the initial header included: nothing to zero.
    Buffer = static_cast<std::uint8_t*>(QUVMemoryManager.Allocate(Manager->PageSize));
    OwnsBuffer = true;
    std::memcpy(Buffer, from, static_cast<std::size_t>(Manager->PageSize));
}

void TQUVPage::FreeBuffer() {
    if (!Buffer) return;
    if (OwnsBuffer) {
        void* p = Buffer;
        QUVMemoryManager.Release(p);
    }
    Buffer = nullptr;
}

void TQUVPage::InitHeader() {
    // Stores without a page header keep their whole buffer for data.
    if (!Buffer || Manager->PageHeaderSize < QUVPageInitHeaderSize) return;
    std::memcpy(Buffer + QUVPageSignatureOffset, "QUVP", 4);
    rtl::StoreI32(Buffer, QUVPageStampOffset, 0);
    rtl::StoreI16(Buffer, QUVPageTypeOffset, 0);
    rtl::StoreI32(Buffer, QUVPageNextPageOffset, -1);
    rtl::StoreU32(Buffer, QUVPageDataCrcOffset, 0);
    rtl::StoreU32(Buffer, 18, 0);
    rtl::StoreI32(Buffer, QUVPageOwnerTableOffset, -1);
    rtl::StoreI32(Buffer, 26, -1);
    rtl::StoreI16(Buffer, 30, 0);
}

void TQUVPage::ExpandBuffer(std::int32_t newSize) {
    if (!Buffer) throw EQUVException(QUVErrPageExpandBufferInvalidPageBuffer, "Invalid page buffer. Buffer is Nil");
    if (newSize < GetPageSize()) throw EQUVException(QUVErrPageExpandBufferInvalidPageModification, "Invalid page modification");
    if (OwnsBuffer) {
        void* p = Buffer;
        QUVMemoryManager.Reallocate(p, newSize);
        Buffer = static_cast<std::uint8_t*>(p);
    } else {
        auto* p = static_cast<std::uint8_t*>(QUVMemoryManager.Allocate(newSize));
        std::memcpy(p, Buffer, static_cast<std::size_t>(GetPageSize()));
        Buffer = p;
        OwnsBuffer = true;
    }
}

void TQUVPage::RefreshStamp() {
    std::int32_t stored = 0;
    if (!Manager->MultiUser || !Manager->ReadStoredPageStamp(PageNo, stored)) return;
    if (stored == HeaderStamp()) return;
    Manager->MoveLayoutStamp();
    if (stored == QUVFreedPageStamp) SetHeaderStamp(stored);
    else Manager->ReadPage(*this);
}

void TQUVPage::SetSessionStamp(std::int32_t sessionId, std::int64_t stamp) {
    CheckSessionId(sessionId);
    const auto index = static_cast<std::size_t>(sessionId + 2);
    if (SessionStamps.size() < index + 1) SessionStamps.resize(index + 1);
    SessionStamps[index] = {stamp, true};
}

void TQUVPage::SetHeaderStamp(std::int32_t stamp) { rtl::StoreI32(Buffer, QUVPageStampOffset, stamp); }
void TQUVPage::SetHeaderPageType(std::int16_t type) { rtl::StoreI16(Buffer, QUVPageTypeOffset, type); }

// ---------------------------------------------------------------------------
// TQUVSortedPageList

std::int32_t TQUVSortedPageList::Search(std::int32_t pageNo) const {
    // Every entry below lo has a smaller number, every entry from hi on a
    // number at least pageNo.
    std::int32_t lo = 0, hi = Count;
    if (Count > 16) {
        // A page cache holds most pages of its file, so its numbers lie
        // nearly evenly between the first and the last: the search starts
        // where the number would lie if they did and widens in doubling
        // steps from there, so an even list takes a few steps instead of a
        // full binary search. Any list (gaps, runs, equal numbers) still
        // gets the first entry not below pageNo.
        const std::int32_t first = Keys[0];
        const std::int32_t last = Keys[static_cast<std::size_t>(Count - 1)];
        if (pageNo <= first) return 0;
        if (pageNo > last) return Count;
        const auto guess = static_cast<std::int32_t>((std::int64_t{pageNo} - first) * (Count - 1) /
                                                     (std::int64_t{last} - first));
        std::int32_t step = 1;
        if (Keys[static_cast<std::size_t>(guess)] < pageNo) {
            lo = guess + 1;
            for (std::int32_t probe = guess + 1; probe < Count; probe = guess + (step *= 2)) {
                if (Keys[static_cast<std::size_t>(probe)] >= pageNo) {
                    hi = probe;
                    break;
                }
                lo = probe + 1;
            }
        } else {
            hi = guess;
            for (std::int32_t probe = guess - 1; probe >= 0; probe = guess - (step *= 2)) {
                if (Keys[static_cast<std::size_t>(probe)] < pageNo) {
                    lo = probe + 1;
                    break;
                }
                hi = probe;
            }
        }
    }
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (Keys[static_cast<std::size_t>(mid)] < pageNo) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

std::int32_t TQUVSortedPageList::IndexOf(std::int32_t pageNo) const {
    const std::int32_t i = Search(pageNo);
    return i < Count && Keys[static_cast<std::size_t>(i)] == pageNo ? i : -1;
}

TQUVPage* TQUVSortedPageList::FindSearching(std::int32_t pageNo) const {
    const std::int32_t i = IndexOf(pageNo);
    if (i < 0) return nullptr;
    const auto node = Items[static_cast<std::size_t>(i)].InUseOrder;
    if (found_) {
        const std::size_t slot = static_cast<std::uint32_t>(pageNo) & foundMask_;
        RecentFind& noted = found_[slot];
        noted.PageNo = pageNo;
        noted.Page = *node;
        noted.InUseOrder.It = node;
        foundHeld_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
    const std::size_t slot = RecentSlot(pageNo);
    RecentFind& recent = Recent[slot];
    recent.PageNo = pageNo;
    recent.Page = *node;
    recent.InUseOrder.It = node;
    RecentHeld[slot / 64] |= std::uint64_t{1} << (slot % 64);
    return recent.Page;
}

void TQUVSortedPageList::ForgetGrownOf(std::int32_t pageNo) {
    if (!HeldFound(pageNo)) return;
    const std::size_t slot = static_cast<std::uint32_t>(pageNo) & foundMask_;
    foundHeld_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
}

void TQUVSortedPageList::GrowFound() {
    const std::size_t slots = std::min(MaxFoundSlots, std::bit_ceil(static_cast<std::size_t>(Count)) * 2);
    if (found_ && slots <= foundMask_ + 1) return;
    // A new size moves every number's slot: the new slots start empty.
    found_.reset(new RecentFind[slots]);
    foundHeld_ = std::make_unique<std::uint64_t[]>(slots / 64);
    foundMask_ = slots - 1;
}

void TQUVSortedPageList::SetCount(std::int32_t n, bool keepArrays) {
    // Arrays of one growth step are kept: a session's dirty list empties at
    // every commit, and allocating and zeroing them again at its next change
    // cost more than the change itself.
    if (n == 0 && !keepArrays && Capacity > MaxStep) {
        Keys = {};
        Items = {};
        Capacity = 0;
        SpareNodes.clear();
    } else if (n > Capacity) {
        GrowStep = std::min(GrowStep * 2, MaxStep);
        Capacity = Capacity + GrowStep > n ? Capacity + GrowStep : n;
        // Room is made for the whole step, but entries are initialised only
        // as they come into use: many lists (a temporary table's, a
        // session's dirty list) never hold more than a few pages, and zeroing
        // a step of thousands for their first page cost more than its work.
        Keys.reserve(static_cast<std::size_t>(Capacity));
        Items.reserve(static_cast<std::size_t>(Capacity));
    }
    if (static_cast<std::size_t>(n) > Keys.size()) {
        Keys.resize(static_cast<std::size_t>(n));
        Items.resize(static_cast<std::size_t>(n));
    }
    Count = n;
}

std::uint64_t TQUVSortedPageList::NewUseEra() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TQUVSortedPageList::Add(TQUVPage* page) {
    const std::int32_t key = page->PageNo;
    std::int32_t at;
    if (Count == 1) at = key >= Keys[0] ? 1 : 0;
    else at = Search(key);
    SetCount(Count + 1);
    if (growFound_ && static_cast<std::size_t>(Count) * 2 > (found_ ? foundMask_ + 1 : RecentSlots) &&
        (!found_ || foundMask_ + 1 < MaxFoundSlots))
        GrowFound();
    const auto u = static_cast<std::size_t>(at);
    const auto tail = static_cast<std::ptrdiff_t>(Count - 1 - at);
    std::move_backward(Keys.begin() + at, Keys.begin() + at + tail, Keys.begin() + at + tail + 1);
    std::move_backward(Items.begin() + at, Items.begin() + at + tail, Items.begin() + at + tail + 1);
    Keys[u] = key;
    if (SpareNodes.empty()) {
        Items[u] = {UseOrder.insert(UseOrder.end(), page)};
    } else {
        UseOrder.splice(UseOrder.end(), SpareNodes, SpareNodes.begin());
        UseOrder.back() = page;
        Items[u] = {std::prev(UseOrder.end())};
    }
    page->UseList = this;
    page->UseEra = useEra_;
    page->UseNode = Items[u].InUseOrder;
    // Find answers the first entry of a number, which may now be this one.
    ForgetFoundOf(key);
}

void TQUVSortedPageList::Touch(TQUVPage* page) {
    // A page read record after record is the most recent already.
    if (!UseOrder.empty() && UseOrder.back() == page) return;
    // The page's own note of its place, when it is this list's.
    if (page->UseList == this && page->UseEra == useEra_) {
        UseOrder.splice(UseOrder.end(), UseOrder, page->UseNode);
        return;
    }
    const RecentFind* recent = HeldRecent(page->PageNo);
    if (recent && recent->Page == page) {
        UseOrder.splice(UseOrder.end(), UseOrder, recent->InUseOrder.It);
        return;
    }
    TouchSearching(page);
}

void TQUVSortedPageList::TouchSearching(TQUVPage* page) {
    const RecentFind* grown = HeldFound(page->PageNo);
    if (grown && grown->Page == page) {
        UseOrder.splice(UseOrder.end(), UseOrder, grown->InUseOrder.It);
        return;
    }
    const std::int32_t i = IndexOf(page->PageNo);
    if (i < 0) throw EQUVException(QUVErrSortedPageListTouchPageFound, "Page not found");
    UseOrder.splice(UseOrder.end(), UseOrder, Items[static_cast<std::size_t>(i)].InUseOrder);
}

void TQUVSortedPageList::Delete(std::int32_t pageNo) {
    if (Count == 0) throw EQUVException(QUVErrSortedPageListDeleteTSortedPageListDeleteNo, "TSortedPageList.Delete - no elements in array!");
    const std::int32_t i = IndexOf(pageNo);
    if (i < 0)
        throw EQUVException(QUVErrSortedPageListDeleteTSortedPageListDeleteElement, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                            {pageNo, Count});
    DeleteAt(i, 1);
}

void TQUVSortedPageList::DeleteAt(std::int32_t first, std::int32_t count) {
    QUV_ASSERT(first >= 0 && count >= 0 && first + count <= Count, "the entries deleted are in the list");
    for (std::int32_t i = first; i < first + count; ++i) {
        const auto u = static_cast<std::size_t>(i);
        (*Items[u].InUseOrder)->UseList = nullptr;
        SpareNodes.splice(SpareNodes.end(), UseOrder, Items[u].InUseOrder);
        // The slots are all Find remembers of the number: a list emptied by
        // deletes has no slot left to forget.
        ForgetFoundOf(Keys[u]);
    }
    std::move(Keys.begin() + first + count, Keys.begin() + Count, Keys.begin() + first);
    std::move(Items.begin() + first + count, Items.begin() + Count, Items.begin() + first);
    SetCount(Count - count);
}

TQUVPage* TQUVSortedPageList::FindLeastRecentlyUsed() const {
    return UseOrder.empty() ? nullptr : UseOrder.front();
}

// ---------------------------------------------------------------------------
// TQUVPageManager

namespace {

std::atomic<std::int64_t> PageCacheBytes{QUVDefaultPageCacheBytes};
std::atomic<std::int64_t> PageCachePeakBytes{0};

// One cached page per 64 KB of available memory, at most 1000 pages.
std::int32_t CapacityFloor() {
    return static_cast<std::int32_t>(std::min<std::int64_t>(QUVMemoryManager.AvailableMemory() / 65536, 1000));
}

} // namespace

void QUVSetPageCacheBytes(std::int64_t bytes) { PageCacheBytes = std::max<std::int64_t>(bytes, 0); }
std::int64_t QUVPageCacheBytes() { return PageCacheBytes; }
std::int64_t QUVPageCachePeakBytes() { return PageCachePeakBytes; }

TQUVPageManager::TQUVPageManager() { Capacity = CapacityFloor(); }

void TQUVPageManager::SizeCacheForPages() {
    const std::int32_t floor = CapacityFloor();
    if (PageSize == 0) {
        Capacity = floor;
        return;
    }
    const std::int64_t bytes = std::min(QUVPageCacheBytes(), QUVMemoryManager.AvailableMemory() / 4);
    Capacity = static_cast<std::int32_t>(std::clamp<std::int64_t>(bytes / PageSize, floor, INT32_MAX));
}

void TQUVPageManager::NoteSharedCount() {
    const std::int64_t bytes = std::int64_t(SharedList.GetCount()) * PageSize;
    std::int64_t peak = PageCachePeakBytes;
    while (bytes > peak && !PageCachePeakBytes.compare_exchange_weak(peak, bytes)) {
    }
}

TQUVPageManager::~TQUVPageManager() {
    for (std::int32_t i = 0; i < SharedList.GetCount(); ++i) delete SharedList.PageAt(i);
    for (auto& s : Sessions)
        for (std::int32_t i = 0; i < s->DirtyPages.GetCount(); ++i) delete s->DirtyPages.PageAt(i);
    for (TQUVPage* p : Detached) delete p;
}

void TQUVPageManager::BeforeDestruction() const {
    for (const auto& s : Sessions)
        if (s->DirtyPages.GetCount() > 0) throw EQUVException(QUVErrPageManagerBeforeDestructionCannotFree, "Cannot free not commited pages");
}

bool TQUVPageManager::IsPageValid(std::int32_t, TQUVPage&) { return false; }
void TQUVPageManager::AfterRead(std::int32_t, TQUVPage&) {}
void TQUVPageManager::LoadFromStream(TQUVStream&) {}
void TQUVPageManager::SaveToStream(TQUVStream&) {}
bool TQUVPageManager::ReadStoredPageStamp(std::int32_t, std::int32_t&) { return false; }

bool TQUVPageManager::FindSession(std::int32_t sessionId, std::int32_t& index) const {
    for (std::size_t i = 0; i < Sessions.size(); ++i)
        if (Sessions[i]->SessionId == sessionId) {
            index = static_cast<std::int32_t>(i);
            return true;
        }
    return false;
}

std::int32_t TQUVPageManager::AddSession(std::int32_t sessionId) {
    auto s = std::make_unique<TQUVPageSession>();
    s->SessionId = sessionId;
    Sessions.push_back(std::move(s));
    return static_cast<std::int32_t>(Sessions.size() - 1);
}

std::int32_t TQUVPageManager::FindOrAddSession(std::int32_t sessionId) {
    std::int32_t index;
    return FindSession(sessionId, index) ? index : AddSession(sessionId);
}

void TQUVPageManager::FreePage(TQUVPage* page) { delete page; }

void TQUVPageManager::DropSharedCopy(std::int32_t pageNo) {
    TQUVPage* old = SharedList.Find(pageNo);
    if (!old) return;
    SharedList.Delete(pageNo);
    if (old->UseCount > 0) {
        old->List = nullptr;
        Detached.push_back(old);
    } else {
        FreePage(old);
    }
}

void TQUVPageManager::DropSharedCopies() {
    for (std::int32_t i = SharedList.GetCount() - 1; i >= 0; --i) DropSharedCopy(SharedList.KeyAt(i));
    MoveLayoutStamp();
}

TQUVPage* TQUVPageManager::GetPage(std::int32_t sessionId, std::int32_t pageNo, std::int16_t pageType,
                                   bool revalidate) {
    return FetchPage(sessionId, pageNo, pageType, revalidate, nullptr);
}

TQUVPage* TQUVPageManager::FetchPage(std::int32_t sessionId, std::int32_t pageNo, std::int16_t pageType,
                                     bool revalidate, const std::int64_t* knownStamp) {
    AssertCallerLock();
    CheckSessionId(sessionId);
    TQUVPageSession& session = Session(FindOrAddSession(sessionId));
    TQUVPage* page = session.DirtyPages.Find(pageNo);
    if (!page) {
        page = SharedList.Find(pageNo);
        if (page) {
            if (revalidate &&
                !(knownStamp ? page->StampedFor(sessionId, *knownStamp) : IsPageValid(sessionId, *page))) {
                try {
                    page->RefreshStamp();
                    AfterRead(sessionId, *page);
                } catch (...) {
                    // A copy that failed to reload must never be served later.
                    DropSharedCopy(pageNo);
                    throw;
                }
            }
            page->List = &SharedList;
        } else {
            std::unique_ptr<TQUVPage> fresh = NewReadPage();
            fresh->PageNo = pageNo;
            fresh->SessionId = sessionId;
            SharedList.Add(fresh.get());
            NoteSharedCount();
            page = fresh.release();
            MoveLayoutStamp();
            try {
                ReadPage(*page);
            } catch (...) {
                SharedList.Delete(pageNo);
                FreePage(page);
                throw;
            }
            if (PageHeaderSize > 0 && pageType != QUVAnyPageType && page->HeaderPageType() != pageType)
                throw EQUVException(QUVErrPageManagerGetPageInvalidPage, "Invalid page type. Possibly data is corrupted. Expected type %d, but found %d",
                                    {pageType, page->HeaderPageType()});
            AfterRead(sessionId, *page);
            page->List = &SharedList;
        }
    }
    if (page->UseCount > 0 && page->SessionId != sessionId)
        throw EQUVException(QUVErrPageManagerGetPagePageUsed, "Page is used by other session");
    page->SessionId = sessionId;
    ++page->UseCount;
    return page;
}

void TQUVPageManager::WritePages(TQUVPage* const* pages, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        WritePage(*pages[i]);
        pages[i]->Dirty = false;
    }
}

bool TQUVPageManager::AllocatePageNos(std::int32_t, std::vector<std::int32_t>&) { return false; }

TQUVPage* TQUVPageManager::AddNewPage(std::int32_t sessionId, std::int16_t pageType, std::int32_t pageNo) {
    AssertCallerLock();
    TQUVPageSession& session = Session(FindOrAddSession(sessionId));
    MoveLayoutStamp();
    auto page = std::make_unique<TQUVPage>(this);
    if (pageNo < 0) AllocatePageNo(*page);
    else page->PageNo = pageNo;
    if (page->PageNo == -1) throw EQUVException(QUVErrPageManagerAddNewPageInvalidPage, QUVInvalidPageNumberMessage);
    // The number is the session's from here on: a rollback returns it.
    session.NewPages.push_back(page->PageNo);
    if (!page->GetBuffer()) page->AllocBuffer();
    page->UseCount = 1;
    page->Dirty = true;
    page->JustRead = false;
    if (PageHeaderSize > 0) {
        page->SetHeaderPageType(pageType);
        page->SetHeaderStamp(RandomNewPageStamp());
    }
    page->List = &session.DirtyPages;
    page->SessionId = sessionId;
    // A cached copy of a page that was freed earlier must not outlive the new one.
    DropSharedCopy(page->PageNo);
    if (TQUVPage* old = session.DirtyPages.Find(page->PageNo)) {
        if (old->UseCount > 0) throw EQUVException(QUVErrPageManagerGetPagePageUsed, "Page is used by other session");
        session.DirtyPages.Delete(old->PageNo);
        FreePage(old);
    }
    session.DirtyPages.Add(page.get());
    return page.release();
}

void TQUVPageManager::PutPage(TQUVPage* page) {
    AssertCallerLock();
    QUV_ASSERT(page->UseCount > 0, "a page is released once for each time it was taken");
    --page->UseCount;
    if (page->UseCount == 0) page->JustRead = false;
    if (!page->List) {
        // A replaced copy: its last release either keeps the session's change or frees it.
        if (page->UseCount > 0) return;
        Detached.erase(std::find(Detached.begin(), Detached.end(), page));
        TQUVSortedPageList& dirty = Session(FindOrAddSession(page->SessionId)).DirtyPages;
        if (page->Dirty && !dirty.Find(page->PageNo)) {
            dirty.Add(page);
            page->List = &dirty;
        } else {
            FreePage(page);
        }
        return;
    }
    if (page->UseCount == 0 && page->List == &SharedList) {
        if (page->Dirty) {
            SharedList.Delete(page->PageNo);
            TQUVSortedPageList& dirty = Session(FindOrAddSession(page->SessionId)).DirtyPages;
            dirty.Add(page);
            page->List = &dirty;
        } else {
            SharedList.Touch(page);
        }
    }
    if (page->List != &SharedList) return;
    if (SharedList.GetCount() <= Capacity) return;
    TQUVPage* lru = SharedList.FindLeastRecentlyUsed();
    if (lru->UseCount == 0) {
        SharedList.Delete(lru->PageNo);
        RetireEvictedPage(lru);
    }
}

void TQUVPageManager::RetireEvictedPage(TQUVPage* page) {
    if (Spare || !page->OwnsBuffer || !page->Buffer) {
        FreePage(page);
        return;
    }
    Spare.reset(page);
}

std::unique_ptr<TQUVPage> TQUVPageManager::NewReadPage() {
    std::unique_ptr<TQUVPage> page = std::move(Spare);
    // A buffer grown for a split, or sized for the pages of a file opened before, is not one to reuse.
    if (!page || page->GetBufferSize() != PageSize) return std::make_unique<TQUVPage>(this);
    // Every member as a new page has it, the buffer as AllocBuffer leaves it.
    page->PageNo = -1;
    page->Dirty = false;
    page->UseCount = 0;
    page->List = nullptr;
    page->SessionId = QUVInvalidSessionId;
    page->JustRead = false;
    page->EncryptOnWrite = true;
    page->SessionStamps.clear();
    page->UseList = nullptr;
    std::memset(page->Buffer, 0, PageSize);
    page->InitHeader();
    return page;
}

void TQUVPageManager::ScheduleFreePage(std::int32_t sessionId, std::int32_t pageNo) {
    AssertCallerLock();
    MoveLayoutStamp();
    Session(FindOrAddSession(sessionId)).PagesToFree.push_back(pageNo);
}

void TQUVPageManager::AssertCallerLock() const {
    QUV_ASSERT(!CallerLock || CallerLock->HeldByThisThread(), "pages are taken and given back under the database data's lock");
}

void TQUVPageManager::CheckSessionPagesReleased(std::int32_t sessionId) const {
    for (std::int32_t i = 0; i < SharedList.GetCount(); ++i) {
        const TQUVPage* p = SharedList.PageAt(i);
        if (p->SessionId == sessionId && p->UseCount > 0)
            throw EQUVException(QUVErrPageManagerCheckSessionPagesReleasedSomeSession, "Some session pages are not released");
    }
    std::int32_t index;
    if (!FindSession(sessionId, index)) return;
    // Nothing is freed or written while the session still holds one of its pages.
    const TQUVSortedPageList& dirty = Sessions[static_cast<std::size_t>(index)]->DirtyPages;
    for (std::int32_t i = 0; i < dirty.GetCount(); ++i)
        if (dirty.PageAt(i)->UseCount > 0) throw EQUVException(QUVErrPageManagerCheckSessionPagesReleasedCannotWrite, "Cannot write used page");
}

void TQUVPageManager::CommitSessionPages(std::int32_t sessionId) {
    AssertCallerLock();
    CheckSessionPagesReleased(sessionId);
    std::int32_t index;
    if (!FindSession(sessionId, index)) return;
    TQUVPageSession& session = Session(index);
    TQUVSortedPageList& dirty = session.DirtyPages;

    // A commit cut short leaves what the last finished one left wherever it
    // can: the pages the session added go first (nothing refers to them
    // yet), then the pages rewritten in place (which may refer to the new
    // ones), and the pages to free go last, since freeing may cut them off
    // the file. A page to free is not written at all.
    for (const std::int32_t pageNo : session.PagesToFree) {
        if (TQUVPage* p = dirty.Find(pageNo)) {
            dirty.Delete(pageNo);
            FreePage(p);
        }
    }
    std::vector<std::int32_t> added = session.NewPages;
    std::sort(added.begin(), added.end());
    const auto isAdded = [&](const TQUVPage* p) { return std::binary_search(added.begin(), added.end(), p->PageNo); };
    WriteDirtyPages(dirty, isAdded);
    session.RewritingInPlace = true;
    WriteDirtyPages(dirty, [&](const TQUVPage*) { return true; });
    session.NewPages.clear();

    std::size_t freed = 0;
    try {
        for (; freed < session.PagesToFree.size(); ++freed) {
            const std::int32_t pageNo = session.PagesToFree[freed];
            FreePageNo(pageNo);
            DropSharedCopy(pageNo);
        }
    } catch (...) {
        session.PagesToFree.erase(session.PagesToFree.begin(),
                                  session.PagesToFree.begin() + static_cast<std::ptrdiff_t>(freed));
        throw;
    }
    session.PagesToFree.clear();
    session.RewritingInPlace = false;
}

void TQUVPageManager::WriteDirtyPages(TQUVSortedPageList& dirty, const std::function<bool(const TQUVPage*)>& which) {
    // Pages of consecutive numbers go to WritePages together. A written page
    // leaves the list for the shared cache, so the next run starts where it
    // began. A run is the list's entries from i on, and its written pages (a
    // leading part of it) leave the list in one step, not one shift each.
    std::vector<TQUVPage*> run;
    std::int32_t i = 0;
    auto share = [&] {
        std::int32_t written = 0;
        while (written < static_cast<std::int32_t>(run.size()) && !run[static_cast<std::size_t>(written)]->Dirty)
            ++written;
        for (std::int32_t k = 0; k < written; ++k)
            QUV_ASSERT(dirty.PageAt(i + k) == run[static_cast<std::size_t>(k)], "a run is the list's entries from i on");
        dirty.DeleteAt(i, written);
        for (std::int32_t k = 0; k < written; ++k) ShareWrittenPage(run[static_cast<std::size_t>(k)]);
    };
    for (;;) {
        while (i < dirty.GetCount() && !which(dirty.PageAt(i))) ++i;
        if (i >= dirty.GetCount()) return;
        run.clear();
        for (std::int32_t j = i; j < dirty.GetCount() && run.size() < QUVMaxPagesWrittenTogether; ++j) {
            TQUVPage* p = dirty.PageAt(j);
            if (!which(p) || (!run.empty() && p->PageNo != run.back()->PageNo + 1)) break;
            if (!p->Dirty || p->UseCount > 0) {
                if (!run.empty()) break;
                if (!p->Dirty) throw EQUVException(QUVErrPageManagerCommitSessionPagesInvalidDirty, "Invalid dirty page");
                throw EQUVException(QUVErrPageManagerCheckSessionPagesReleasedCannotWrite, "Cannot write used page");
            }
            run.push_back(p);
        }
        try {
            WritePages(run.data(), static_cast<std::int32_t>(run.size()));
        } catch (...) {
            // The pages already written are clean and shared; the rest stay the session's.
            share();
            throw;
        }
        share();
    }
}

void TQUVPageManager::ShareWrittenPage(TQUVPage* page) {
    // The committed copy replaces any copy another session read before.
    DropSharedCopy(page->PageNo);
    if (SharedList.GetCount() < Capacity) {
        SharedList.Add(page);
        NoteSharedCount();
        page->List = &SharedList;
    } else {
        FreePage(page);
    }
}

void TQUVPageManager::DiscardSessionPages(std::int32_t sessionId) {
    AssertCallerLock();
    ++discardCount_;
    MoveLayoutStamp();
    std::int32_t index;
    if (!FindSession(sessionId, index)) return;
    TQUVPageSession& session = Session(index);
    TQUVSortedPageList& dirty = session.DirtyPages;
    for (std::int32_t i = 0; i < dirty.GetCount(); ++i) {
        const TQUVPage* p = dirty.PageAt(i);
        if (!p->Dirty) throw EQUVException(QUVErrPageManagerDiscardSessionPagesInvalidIndex, "Invalid index page");
        if (p->UseCount > 0) throw EQUVException(QUVErrPageManagerDiscardSessionPagesCannotRemove, "Cannot remove used page");
    }
    // A new page still in the list, or one the session let go of again,
    // never reached the store; a commit that failed may have written the
    // others and shared them.
    const std::vector<std::int32_t> added = std::exchange(session.NewPages, {});
    std::vector<std::int32_t> letGo = session.PagesToFree;
    std::sort(letGo.begin(), letGo.end());
    std::vector<bool> written(added.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        written[i] = dirty.Find(added[i]) == nullptr && !std::binary_search(letGo.begin(), letGo.end(), added[i]);
        if (written[i]) DropSharedCopy(added[i]);
    }
    for (std::int32_t i = 0; i < dirty.GetCount(); ++i) FreePage(dirty.PageAt(i));
    dirty.Clear();
    session.PagesToFree.clear();
    // Pages that the file may refer to after a commit cut short in place are
    // the repair's to give back.
    if (std::exchange(session.RewritingInPlace, false)) return;
    // A written page that cannot be given back stays marked used, and so do
    // the written ones after it; every unwritten one is handed on all the
    // same (a page manager may keep it to give back later). The first
    // failure is raised.
    std::exception_ptr failure;
    bool writtenStay = false;
    for (std::size_t i = 0; i < added.size(); ++i) {
        try {
            if (!written[i]) FreeUnwrittenPageNo(added[i]);
            else if (!writtenStay) FreePageNo(added[i]);
        } catch (...) {
            if (!failure) failure = std::current_exception();
            writtenStay = writtenStay || written[i];
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// TQUVPageGuard

TQUVPageGuard& TQUVPageGuard::operator=(TQUVPageGuard&& o) noexcept {
    if (this != &o) {
        ReleaseQuietly();
        manager_ = std::exchange(o.manager_, nullptr);
        page_ = std::exchange(o.page_, nullptr);
    }
    return *this;
}

TQUVPageGuard::~TQUVPageGuard() { ReleaseQuietly(); }

void TQUVPageGuard::ReleaseQuietly() noexcept {
    try {
        Release();
    } catch (...) {
        // Releasing during unwinding must not raise again; the pin is gone either way.
    }
}

void TQUVPageGuard::Release() {
    if (!page_) return;
    TQUVPage* page = std::exchange(page_, nullptr);
    manager_->PutPage(page);
}
