// The page cache: cached page objects, the page-number ordered list that holds
// both the shared cache and each session's changed pages, and the abstract
// page manager that every storage kind (database file, temporary store,
// in-memory store) derives from.
//
// A page manager is at the same time a shared cache of clean pages, a private
// workspace per session for the pages that session changed, and the driver of
// the commit and rollback of those changes. It takes no lock of its own: every
// call comes under the database data's lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "LittleEndian.h"

class TQUVPageManager;
class TQUVSortedPageList;
class TQUVStream;
namespace rtl {
class TCriticalSection;
}

// Page header (present when the manager's PageHeaderSize is not 0). Offsets
// of the fields that the page cache itself reads or initialises.
inline constexpr std::int32_t QUVPageSignatureOffset = 0;   // char[4] "QUVP"
inline constexpr std::int32_t QUVPageStampOffset = 4;       // int32 change stamp
inline constexpr std::int32_t QUVPageTypeOffset = 8;        // int16 page type
inline constexpr std::int32_t QUVPageNextPageOffset = 10;   // int32 next page of a chain
inline constexpr std::int32_t QUVPageDataCrcOffset = 14;    // uint32 CRC of the plain data area
inline constexpr std::int32_t QUVPageAlgorithmOffset = 20;  // byte cipher of the data area
inline constexpr std::int32_t QUVPageOwnerTableOffset = 22; // int32 owner table id
inline constexpr std::int32_t QUVPageInitHeaderSize = 32;   // bytes InitHeader writes

// Page type that GetPage accepts for any stored type.
inline constexpr std::int16_t QUVAnyPageType = 255;
// Session of the internal files that write directly, outside any session.
inline constexpr std::int32_t QUVDirectSessionId = -2;
inline constexpr std::int32_t QUVInvalidSessionId = -1;
// Change stamp of a freed page, and of a cached copy that could not be read.
inline constexpr std::int32_t QUVFreedPageStamp = 0x7FFFFFFF;
// New pages get a random stamp below this bound.
inline constexpr std::int32_t QUVNewPageStampBound = 1073741823;

struct TQUVPageSessionStamp {
    std::int64_t Stamp = 0;
    bool Assigned = false;
};

// One cached page. Its buffer comes from the engine memory manager.
class TQUVPage {
public:
    explicit TQUVPage(TQUVPageManager* manager);
    ~TQUVPage();
    TQUVPage(const TQUVPage&) = delete;
    TQUVPage& operator=(const TQUVPage&) = delete;

    std::uint8_t* GetBuffer() const { return Buffer; }
    std::uint8_t* GetData() const;
    std::int32_t GetPageSize() const;
    std::int32_t GetHeaderSize() const;
    std::int32_t GetDataSize() const;
    // The bytes the buffer holds: the page size, or more once expanded. Every
    // page buffer is a block of the engine memory manager.
    std::int32_t GetBufferSize() const;

    // Allocates a zeroed page-size buffer and writes the initial header.
    void AllocBuffer();
    // A page-size buffer holding a copy of the page-size block at `from`
    // (as AllocBuffer and a copy over it, without the zeroing).
    void AllocBufferCopy(const std::uint8_t* from);
    void FreeBuffer();
    void InitHeader();
    // Grows the buffer to `newSize`, keeping its contents.
    void ExpandBuffer(std::int32_t newSize);
    // Multi-user disk pages: compares the cached change stamp with the
    // stored one and reads the page again when another process rewrote it.
    void RefreshStamp();

    // False when no stamp was stored for the session; else the stamp's assigned flag.
    // Asked on every cached page a multi-user read takes: inline.
    bool GetSessionStamp(std::int32_t sessionId, std::int64_t& stamp) const {
        const std::int64_t index = std::int64_t(sessionId) + 2;
        if (index < 0 || index >= static_cast<std::int64_t>(SessionStamps.size())) return false;
        const TQUVPageSessionStamp& entry = SessionStamps[static_cast<std::size_t>(index)];
        stamp = entry.Stamp;
        return entry.Assigned;
    }
    // Whether the page was last checked or read for the session under `stamp`.
    bool StampedFor(std::int32_t sessionId, std::int64_t stamp) const {
        std::int64_t seen = 0;
        return GetSessionStamp(sessionId, seen) && seen == stamp;
    }
    void SetSessionStamp(std::int32_t sessionId, std::int64_t stamp);

    // Header fields (only for managers with a page header). The stamp and
    // type are read on every record page a read reaches: inline.
    std::int32_t HeaderStamp() const { return rtl::LoadI32(Buffer, QUVPageStampOffset); }
    void SetHeaderStamp(std::int32_t stamp);
    std::int16_t HeaderPageType() const { return rtl::LoadI16(Buffer, QUVPageTypeOffset); }
    void SetHeaderPageType(std::int16_t type);

    TQUVPageManager* Manager;
    std::int32_t PageNo = -1;
    std::uint8_t* Buffer = nullptr;
    bool OwnsBuffer = true;
    bool Dirty = false;
    std::int32_t UseCount = 0;
    TQUVSortedPageList* List = nullptr;
    std::int32_t SessionId = QUVInvalidSessionId;
    bool JustRead = false;
    bool EncryptOnWrite = true;
    // The table stamp each session last checked the page under, at index
    // session id + 2.
    std::vector<TQUVPageSessionStamp> SessionStamps;
    // The list whose use order holds the page (set by its Add, cleared by
    // its Delete), and the page's place in that order: Touch moves it
    // without a lookup.
    const TQUVSortedPageList* UseList = nullptr;
    std::list<TQUVPage*>::iterator UseNode{};
    // The list's era when the page was added to it (see NewUseEra).
    std::uint64_t UseEra = 0;
};

// The base of the typed views that page formats put over a cached page.
class TQUVPageController {
public:
    explicit TQUVPageController(TQUVPage* page) : Page(page) {}
    virtual ~TQUVPageController() = default;

    void SetPageNo(std::int32_t pageNo) { Page->PageNo = pageNo; }
    std::int32_t GetPageNo() const { return Page->PageNo; }
    std::int32_t GetPageSize() const { return Page->GetPageSize(); }
    void SetDirty(bool dirty) { Page->Dirty = dirty; }
    std::uint8_t* GetData() const { return Page->GetData(); }
    std::int32_t GetDataSize() const { return Page->GetDataSize(); }
    void ExpandBuffer(std::int32_t newSize) { Page->ExpandBuffer(newSize); }

    TQUVPage* Page;
};

// Cached pages ordered by page number and, beside that order, from the least
// to the most recently added or touched, so that the least recently used is
// found at once. The list does not own its pages.
class TQUVSortedPageList {
public:
    // An entry is its page's place in UseOrder, which holds the page: the
    // entries that an insert or a delete moves are as small as they can be.
    struct Item {
        std::list<TQUVPage*>::iterator InUseOrder;
    };

    TQUVSortedPageList() = default;
    TQUVSortedPageList(const TQUVSortedPageList&) = delete;
    TQUVSortedPageList& operator=(const TQUVSortedPageList&) = delete;

    // Index of the key, else the index where it would be inserted.
    std::int32_t Search(std::int32_t pageNo) const;
    std::int32_t IndexOf(std::int32_t pageNo) const;
    // Inline: the page cache asks it for every page it hands out.
    TQUVPage* Find(std::int32_t pageNo) const {
        if (const RecentFind* recent = HeldRecent(pageNo)) return recent->Page;
        // An empty list (a session's dirty pages, asked before every cached page) answers at once.
        if (Count == 0) return nullptr;
        if (const RecentFind* grown = HeldFound(pageNo)) return grown->Page;
        return FindSearching(pageNo);
    }
    // The page when a slot notes it (it was found lately), else null: a
    // look that neither searches nor notes anything.
    const TQUVPage* PeekNoted(std::int32_t pageNo) const {
        if (const RecentFind* recent = HeldRecent(pageNo)) return recent->Page;
        if (const RecentFind* grown = HeldFound(pageNo)) return grown->Page;
        return nullptr;
    }
    void Add(TQUVPage* page);
    void Touch(TQUVPage* page);
    void Delete(std::int32_t pageNo);
    // Deletes the `count` entries from index `first` on.
    void DeleteAt(std::int32_t first, std::int32_t count);
    void Clear() {
        // The pages may be gone: their notes of this list are void from here on.
        useEra_ = NewUseEra();
        SetCount(0, true);
        ForgetRecent();
        SpareNodes.splice(SpareNodes.end(), UseOrder);
    }
    TQUVPage* FindLeastRecentlyUsed() const;
    // Lets the list remember, past its 128 slots, as many found pages as
    // twice its count (a power of two, at most 32768): a file's page cache,
    // read in no order (the records of an index range, scattered over the
    // table), finds its pages there instead of by the search. The slots are
    // kept until the list goes, so a list that grows and empties again
    // allocates no more than once per size.
    void RememberAsManyAsHeld() { growFound_ = true; }
    // The slots past the 128, or 0.
    std::size_t GrownSlotCount() const { return found_ ? foundMask_ + 1 : 0; }

    std::int32_t GetCount() const { return Count; }
    std::int32_t GetCapacity() const { return Capacity; }
    TQUVPage* PageAt(std::int32_t index) const { return *Items[static_cast<std::size_t>(index)].InUseOrder; }
    std::int32_t KeyAt(std::int32_t index) const { return Keys[static_cast<std::size_t>(index)]; }

private:
    void SetCount(std::int32_t n, bool keepArrays = false);
    // Find past the recent slots: searches and notes the page in its slot.
    TQUVPage* FindSearching(std::int32_t pageNo) const;
    // Touch past the 128 slots, apart so that the touch of the page read last stays short.
    [[gnu::noinline]] void TouchSearching(TQUVPage* page);

    // The page Find answers for a number, for numbers looked up lately, in a
    // slot chosen by the number: pages asked for again and again (the page
    // read record after record, a B-tree's upper levels, the pages an insert
    // changes) are found without the binary search. Add and Delete keep each
    // slot naming what the search would find.
    // The slot keeps the page's place in UseOrder too, so that Touch after
    // Find moves it without a second search.
    // A slot means something only while its bit in RecentHeld is set: a new
    // or cleared list sets no slot at all, which many short-lived lists (a
    // temporary table's, a session's dirty list) would otherwise pay for.
    struct RecentFind {
        // Left unset: read only once its held bit says it was written.
        RecentFind() {}
        std::int32_t PageNo;
        TQUVPage* Page;
        union TPlace {
            TPlace() {}
            std::list<TQUVPage*>::iterator It;
        } InUseOrder;
    };
    static constexpr std::size_t RecentSlots = 128;
    static std::size_t RecentSlot(std::int32_t pageNo) { return static_cast<std::uint32_t>(pageNo) % RecentSlots; }
    // The slot of `pageNo` when it is held and names that number, else null.
    RecentFind* HeldRecent(std::int32_t pageNo) const {
        const std::size_t slot = RecentSlot(pageNo);
        if (!((RecentHeld[slot / 64] >> (slot % 64)) & 1u)) return nullptr;
        RecentFind& recent = Recent[slot];
        return recent.PageNo == pageNo ? &recent : nullptr;
    }
    void ForgetRecent() {
        RecentHeld = {};
        if (found_) std::fill_n(foundHeld_.get(), (foundMask_ + 1) / 64, std::uint64_t{0});
    }
    void ForgetRecentOf(std::int32_t pageNo) {
        const std::size_t slot = RecentSlot(pageNo);
        if (HeldRecent(pageNo)) RecentHeld[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
    }
    static constexpr std::size_t MaxFoundSlots = 32768;
    // The grown slot of `pageNo` when it is held and names that number, else null.
    RecentFind* HeldFound(std::int32_t pageNo) const {
        if (!found_) return nullptr;
        const std::size_t slot = static_cast<std::uint32_t>(pageNo) & foundMask_;
        if (!((foundHeld_[slot / 64] >> (slot % 64)) & 1u)) return nullptr;
        RecentFind& found = found_[slot];
        return found.PageNo == pageNo ? &found : nullptr;
    }
    // Both slots of the number forget it.
    void ForgetFoundOf(std::int32_t pageNo) {
        ForgetRecentOf(pageNo);
        if (found_) ForgetGrownOf(pageNo);
    }
    void ForgetGrownOf(std::int32_t pageNo);
    // More grown slots, when the list's pages outnumber half of them.
    void GrowFound();

    std::vector<std::int32_t> Keys;
    std::vector<Item> Items;
    std::int32_t Count = 0;
    std::int32_t Capacity = 0;
    std::int32_t GrowStep = 1000;
    std::int32_t MaxStep = 10000;
    // The pages from the least to the most recently used.
    std::list<TQUVPage*> UseOrder;
    // Nodes of entries deleted earlier, reused by the next Add instead of
    // allocating one for each page that enters the list.
    std::list<TQUVPage*> SpareNodes;
    // Changes when the list is cleared. Eras are unique in the process, so a
    // list made later at the same address never takes a page's note of an
    // earlier one for its own.
    static std::uint64_t NewUseEra();
    std::uint64_t useEra_ = NewUseEra();
    mutable std::array<RecentFind, RecentSlots> Recent;
    mutable std::array<std::uint64_t, RecentSlots / 64> RecentHeld{};
    // The grown slots (RememberAsManyAsHeld), asked only where the 128 miss,
    // so that a page found again and again costs no more than before.
    bool growFound_ = false;
    std::size_t foundMask_ = 0;
    std::unique_ptr<RecentFind[]> found_;
    std::unique_ptr<std::uint64_t[]> foundHeld_;
};

// The pages one session has changed, allocated and asked to free since its
// last commit or rollback.
struct TQUVPageSession {
    std::int32_t SessionId = QUVInvalidSessionId;
    TQUVSortedPageList DirtyPages;
    std::vector<std::int32_t> NewPages;
    std::vector<std::int32_t> PagesToFree;
    // Set while a commit rewrites stored pages in place, and left set when
    // it fails there: the file may then refer to the new pages it wrote, so
    // the rollback leaves them marked used (for the repair) instead of
    // handing them out again.
    bool RewritingInPlace = false;
};

// The most pages a commit hands to WritePages at once.
inline constexpr std::size_t QUVMaxPagesWrittenTogether = 64;

// The page cache's size: the bytes of released pages that the page manager
// of a database file keeps for later reads. A manager takes the setting in
// force when its file's page size becomes known. It never keeps fewer pages
// than one per 64 KB of available memory up to 1000 (the floor every page
// manager starts with), nor more than a quarter of the available memory.
// The default holds the working set of the benchmark's database (about
// 6,000 pages of 4 KB) with room to spare; at the floor, range reads, joins
// and grouping over that database read pages from the file again and again.
inline constexpr std::int64_t QUVDefaultPageCacheBytes = std::int64_t(64) << 20;
void QUVSetPageCacheBytes(std::int64_t bytes);
std::int64_t QUVPageCacheBytes();
// The most bytes of released pages that any one page manager has kept at
// once since the process started.
std::int64_t QUVPageCachePeakBytes();

class TQUVPageManager {
public:
    TQUVPageManager();
    virtual ~TQUVPageManager();
    TQUVPageManager(const TQUVPageManager&) = delete;
    TQUVPageManager& operator=(const TQUVPageManager&) = delete;

    // Raises 20097 while some session still has uncommitted pages. The owner
    // calls it before destroying the manager; the destructor frees every
    // page regardless.
    void BeforeDestruction() const;

    virtual std::int32_t GetPageCount() { return PageCount; }
    virtual bool IsPageValid(std::int32_t sessionId, TQUVPage& page);
    virtual void AfterRead(std::int32_t sessionId, TQUVPage& page);
    virtual void LoadFromStream(TQUVStream& stream);
    virtual void SaveToStream(TQUVStream& stream);
    // Assigns a free page number to the page and allocates its buffer.
    virtual void AllocatePageNo(TQUVPage& page) = 0;
    virtual void FreePageNo(std::int32_t pageNo) = 0;
    // Gives back a number a session took and never wrote to the store.
    virtual void FreeUnwrittenPageNo(std::int32_t pageNo) { FreePageNo(pageNo); }
    // Numbers for the next `count` new pages in the order AllocatePageNo
    // would give them, taken from the store in one go and appended to
    // `pageNos`; false where the store gives them one at a time. Each number
    // becomes a page through AddNewPage or goes back through FreePageNo.
    virtual bool AllocatePageNos(std::int32_t count, std::vector<std::int32_t>& pageNos);
    virtual bool ReadPage(TQUVPage& page) = 0;
    virtual void WritePage(TQUVPage& page) = 0;
    // Writes `count` pages of consecutive numbers, in order, and clears the
    // Dirty flag of each page written; a store may write them in one go.
    virtual void WritePages(TQUVPage* const* pages, std::int32_t count);
    virtual void ScheduleFreePage(std::int32_t sessionId, std::int32_t pageNo);
    virtual TQUVPage* GetPage(std::int32_t sessionId, std::int32_t pageNo, std::int16_t pageType, bool revalidate);
    // The cached copy of a page found lately, or null: a look only, with no
    // pin, no read and no change of the use order or of anything GetPage
    // remembers. The copy may be stale, and a session's changed copy is
    // not looked at: fit for a hint, not for reading the page.
    const TQUVPage* FindCachedPage(std::int32_t pageNo) const { return SharedList.PeekNoted(pageNo); }
    virtual void CommitSessionPages(std::int32_t sessionId);

    // The change stamp stored for the page, for stores that other processes
    // share; false when the store keeps none to compare with.
    virtual bool ReadStoredPageStamp(std::int32_t pageNo, std::int32_t& stamp);

    // A `pageNo` of AllocatePageNos is the session's from the call on.
    TQUVPage* AddNewPage(std::int32_t sessionId, std::int16_t pageType, std::int32_t pageNo = -1);
    // Releases one pin of a page got by GetPage or AddNewPage.
    void PutPage(TQUVPage* page);
    // Drops the session's changed pages unwritten and gives back the pages
    // it took, also after a commit of it failed halfway: every page the
    // session changed or took leaves the cache, and a page that cannot be
    // given back stays marked used (leaked, as after a kill) with the error
    // passed on once the session's lists are empty.
    void DiscardSessionPages(std::int32_t sessionId);
    // How often DiscardSessionPages was called: a session's view of a page
    // can go back to what it was only through it.
    std::uint64_t DiscardCount() const { return discardCount_; }
    // Moves on whenever a page may have become something else than an
    // in-place change by a tree of this process makes of it: a page added,
    // scheduled for freeing or read from the store (again), and each
    // rollback. While it stands still, a page known as a tree's leaf still is one.
    std::uint64_t LayoutStamp() const { return layoutStamp_; }
    void MoveLayoutStamp() { ++layoutStamp_; }
    bool FindSession(std::int32_t sessionId, std::int32_t& index) const;
    std::int32_t AddSession(std::int32_t sessionId);
    TQUVPageSession& Session(std::int32_t index) { return *Sessions[static_cast<std::size_t>(index)]; }
    std::int32_t SessionCount() const { return static_cast<std::int32_t>(Sessions.size()); }

    // The lock every call comes under (its database data's); debug builds
    // check it where the manager's lists change. A manager without one (a
    // test's, a tool's) is not checked.
    const rtl::TCriticalSection* CallerLock = nullptr;

    // Capacity from the page cache setting for pages of PageSize bytes, not
    // below the floor set at creation.
    void SizeCacheForPages();

    std::int32_t Capacity = 0;
    TQUVSortedPageList SharedList;
    std::uint16_t PageSize = 0;
    std::uint16_t PageHeaderSize = 0;
    std::uint16_t PageDataSize = 0;
    std::int32_t PageCount = 0;
    bool MultiUser = false;

protected:
    // GetPage's work. With `knownStamp`, the caller knows the table stamp
    // that IsPageValid would compare a cached copy with (true with it): the
    // copy is checked against it alone.
    TQUVPage* FetchPage(std::int32_t sessionId, std::int32_t pageNo, std::int16_t pageType, bool revalidate,
                        const std::int64_t* knownStamp);
    // Raises 20152 or 20086 while the session still pins one of its pages,
    // before a commit changes anything.
    void CheckSessionPagesReleased(std::int32_t sessionId) const;
    // Debug builds: the caller holds CallerLock, where one is set.
    void AssertCallerLock() const;
    std::int32_t FindOrAddSession(std::int32_t sessionId);
    // Takes the cached copy of `pageNo` out of the shared list: freed when
    // unpinned, else detached and freed at its last release.
    void DropSharedCopy(std::int32_t pageNo);
    // Every copy in the shared cache goes: what the file holds changed under it.
    void DropSharedCopies();
    void FreePage(TQUVPage* page);
    // A page written by a commit goes back to the shared list, or is freed when it is full.
    void ShareWrittenPage(TQUVPage* page);
    // Writes the session's dirty pages that `which` picks, in runs of
    // consecutive numbers, and hands each written page to the shared list.
    void WriteDirtyPages(TQUVSortedPageList& dirty, const std::function<bool(const TQUVPage*)>& which);

private:
    // A new page object for a page about to be read: the last evicted one
    // with its buffer, cleared as a fresh page's, when there is one whose
    // buffer is of the page size.
    std::unique_ptr<TQUVPage> NewReadPage();
    // An evicted page that owns its buffer is kept for the next read instead of freed.
    void RetireEvictedPage(TQUVPage* page);
    // Notes the shared list's size for QUVPageCachePeakBytes.
    void NoteSharedCount();

    std::vector<std::unique_ptr<TQUVPageSession>> Sessions;
    std::uint64_t discardCount_ = 0;
    std::uint64_t layoutStamp_ = 0;
    // The evicted page NewReadPage hands out next; no cached copy of any page.
    std::unique_ptr<TQUVPage> Spare;
    // Pinned pages that left the shared list because a newer copy replaced them.
    std::vector<TQUVPage*> Detached;
};

// Inline: the B-tree and record pages read them for every entry they look at.
inline std::uint8_t* TQUVPage::GetData() const { return Buffer ? Buffer + Manager->PageHeaderSize : nullptr; }
inline std::int32_t TQUVPage::GetPageSize() const { return Manager->PageSize; }
inline std::int32_t TQUVPage::GetHeaderSize() const { return Manager->PageHeaderSize; }
inline std::int32_t TQUVPage::GetDataSize() const { return Manager->PageSize - Manager->PageHeaderSize; }

// Holds one pin of a cached page and releases it exactly once.
class TQUVPageGuard {
public:
    TQUVPageGuard() = default;
    TQUVPageGuard(TQUVPageManager& manager, TQUVPage* page) : manager_(&manager), page_(page) {}
    TQUVPageGuard(TQUVPageGuard&& o) noexcept
        : manager_(std::exchange(o.manager_, nullptr)), page_(std::exchange(o.page_, nullptr)) {}
    TQUVPageGuard& operator=(TQUVPageGuard&& o) noexcept;
    TQUVPageGuard(const TQUVPageGuard&) = delete;
    TQUVPageGuard& operator=(const TQUVPageGuard&) = delete;
    ~TQUVPageGuard();

    static TQUVPageGuard Get(TQUVPageManager& manager, std::int32_t sessionId, std::int32_t pageNo,
                             std::int16_t pageType, bool revalidate) {
        return TQUVPageGuard(manager, manager.GetPage(sessionId, pageNo, pageType, revalidate));
    }
    static TQUVPageGuard New(TQUVPageManager& manager, std::int32_t sessionId, std::int16_t pageType,
                             std::int32_t pageNo = -1) {
        return TQUVPageGuard(manager, manager.AddNewPage(sessionId, pageType, pageNo));
    }

    TQUVPage* get() const { return page_; }
    TQUVPage* operator->() const { return page_; }
    TQUVPage& operator*() const { return *page_; }
    explicit operator bool() const { return page_ != nullptr; }
    // Releases the pin now; errors of the release travel on from here.
    void Release();

private:
    void ReleaseQuietly() noexcept;

    TQUVPageManager* manager_ = nullptr;
    TQUVPage* page_ = nullptr;
};
