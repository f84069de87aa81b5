#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "CriticalSection.h"
#include "EngineError.h"
#include "LittleEndian.h"
#include "OSMemory.h"
#include "QUVExcept.h"
#include "QUVDiskPageManager.h"
#include "QUVPage.h"

namespace {

// A store of pages in memory that counts what the cache asks of it.
class MemoryPageManager : public TQUVPageManager {
public:
    MemoryPageManager() {
        PageSize = 64;
        PageHeaderSize = 40;
        PageDataSize = 24;
    }

    void AllocatePageNo(TQUVPage& page) override {
        if (refuseAllocation) return;
        std::int32_t n = nextPage;
        if (!freeNumbers.empty()) {
            n = *freeNumbers.begin();
            freeNumbers.erase(freeNumbers.begin());
        } else {
            ++nextPage;
        }
        page.PageNo = n;
        page.AllocBuffer();
    }
    void FreePageNo(std::int32_t pageNo) override {
        freed.push_back(pageNo);
        freeNumbers.insert(pageNo);
    }
    bool ReadPage(TQUVPage& page) override {
        ++reads;
        if (failReads) throw EQUVException(1, "read failed");
        if (!page.Buffer) page.AllocBuffer();
        page.JustRead = true;
        auto it = store.find(page.PageNo);
        if (it == store.end()) return false;
        std::memcpy(page.Buffer, it->second.data(), PageSize);
        return true;
    }
    void WritePage(TQUVPage& page) override {
        if (failWriteOf == page.PageNo) throw EQUVException(2, "write failed");
        ++writes;
        store[page.PageNo].assign(page.Buffer, page.Buffer + PageSize);
    }
    bool IsPageValid(std::int32_t, TQUVPage&) override {
        ++validityChecks;
        return pagesValid;
    }
    bool ReadStoredPageStamp(std::int32_t pageNo, std::int32_t& stamp) override {
        stamp = storedStamps.count(pageNo) ? storedStamps[pageNo] : rtl::LoadI32(store[pageNo].data(), 4);
        return true;
    }

    // Puts a stored page of the given type whose first data byte is `value`.
    void Put(std::int32_t pageNo, std::int16_t type, std::uint8_t value) {
        std::vector<std::uint8_t> bytes(PageSize, 0);
        rtl::StoreI16(bytes.data(), 8, type);
        bytes[PageHeaderSize] = value;
        store[pageNo] = bytes;
        nextPage = std::max(nextPage, pageNo + 1);
    }
    std::uint8_t Stored(std::int32_t pageNo) { return store[pageNo][PageHeaderSize]; }

    std::map<std::int32_t, std::vector<std::uint8_t>> store;
    std::map<std::int32_t, std::int32_t> storedStamps;
    std::set<std::int32_t> freeNumbers;
    std::vector<std::int32_t> freed;
    std::int32_t nextPage = 0;
    std::int32_t failWriteOf = -1;
    int reads = 0, writes = 0, validityChecks = 0;
    bool pagesValid = true, failReads = false, refuseAllocation = false;
};

class PageCacheTest : public ::testing::Test {
protected:
    void SetUp() override { SetAvailable(100 << 20); }
    void TearDown() override { os::SetAvailableMemorySource({}); }
    static void SetAvailable(std::int64_t bytes) {
        os::SetAvailableMemorySource([bytes] { return bytes; });
    }
    // Reads the first data byte of a page through the cache.
    static std::uint8_t Read(TQUVPageManager& m, std::int32_t session, std::int32_t pageNo) {
        auto g = TQUVPageGuard::Get(m, session, pageNo, QUVAnyPageType, false);
        return g->GetData()[0];
    }
    static void Change(TQUVPageManager& m, std::int32_t session, std::int32_t pageNo, std::uint8_t value) {
        auto g = TQUVPageGuard::Get(m, session, pageNo, QUVAnyPageType, false);
        g->GetData()[0] = value;
        g->Dirty = true;
    }
};

TEST_F(PageCacheTest, CapacityFollowsAvailableMemory) {
    const struct {
        std::int64_t available;
        std::int32_t capacity;
    } cases[] = {{60ll << 20, 960}, {100ll << 20, 1000}, {8ll << 30, 1000}, {65535, 0}, {65536, 1}, {0, 0}};
    for (const auto& c : cases) {
        SetAvailable(c.available);
        MemoryPageManager m;
        EXPECT_EQ(c.capacity, m.Capacity) << c.available;
    }
}

TEST_F(PageCacheTest, CacheForAFilesPagesFollowsTheSettingBetweenFloorAndAQuarterOfMemory) {
    const std::int64_t saved = QUVPageCacheBytes();
    const struct {
        std::int64_t setting;
        std::int64_t available;
        std::int32_t capacity;
    } cases[] = {
        {64 << 20, 8ll << 30, 16384},       // the setting, in 4 KB pages
        {1 << 20, 8ll << 30, 1000},         // never below the floor
        {64 << 20, 100ll << 20, 6400},      // at most a quarter of the available memory
        {0, 60ll << 20, 960},               // the floor follows the available memory
    };
    for (const auto& c : cases) {
        SetAvailable(c.available);
        QUVSetPageCacheBytes(c.setting);
        MemoryPageManager m;
        m.PageSize = 4096;
        m.SizeCacheForPages();
        EXPECT_EQ(c.capacity, m.Capacity) << c.setting << " " << c.available;
    }
    QUVSetPageCacheBytes(saved);
}

TEST_F(PageCacheTest, WithoutCapacityAReleasedCleanPageIsEvictedAtOnce) {
    SetAvailable(1000);
    MemoryPageManager m;
    m.Put(3, 10, 7);
    EXPECT_EQ(7, Read(m, 0, 3));
    EXPECT_EQ(0, m.SharedList.GetCount());
    EXPECT_EQ(7, Read(m, 0, 3));
    EXPECT_EQ(2, m.reads);
}

TEST_F(PageCacheTest, LeastRecentlyUsedCleanPageIsEvictedPastCapacity) {
    SetAvailable(2 * 65536);
    MemoryPageManager m;
    for (std::int32_t n : {1, 2, 3}) m.Put(n, 10, static_cast<std::uint8_t>(n));
    Read(m, 0, 1);
    Read(m, 0, 2);
    Read(m, 0, 1);  // page 2 is now the least recently used
    Read(m, 0, 3);
    EXPECT_EQ(2, m.SharedList.GetCount());
    EXPECT_NE(nullptr, m.SharedList.Find(1));
    EXPECT_EQ(nullptr, m.SharedList.Find(2));
    // A pinned least recently used page is not evicted: the list stays over capacity.
    auto pinned = TQUVPageGuard::Get(m, 0, 1, QUVAnyPageType, false);
    Read(m, 0, 3);
    Read(m, 0, 2);
    EXPECT_EQ(3, m.SharedList.GetCount());
}

// The look at the cache for a hint answers the cached copy of a page found
// lately and nothing for a page the cache does not hold, and it leaves the
// cache as it was: no read, no pin, no validity check, and the use order
// that decides the next eviction stays the same.
TEST_F(PageCacheTest, ALookAtTheCacheReadsNothingAndKeepsTheUseOrder) {
    SetAvailable(3 * 65536);
    MemoryPageManager m;
    ASSERT_EQ(3, m.Capacity);
    for (std::int32_t n : {1, 2, 3, 4}) m.Put(n, 10, static_cast<std::uint8_t>(n));
    // Read, then found in the cache: the cache notes where the pages are.
    for (const int round : {1, 2}) {
        for (std::int32_t n : {1, 2, 3}) Read(m, 0, n);
        ASSERT_EQ(3, m.reads) << round;
    }
    const int reads = m.reads, checks = m.validityChecks;
    const TQUVPage* first = m.FindCachedPage(1);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, first->PageNo);
    EXPECT_EQ(0, first->UseCount);
    EXPECT_EQ(nullptr, m.FindCachedPage(4));  // stored, not cached
    EXPECT_EQ(nullptr, m.FindCachedPage(9));  // not even stored
    EXPECT_EQ(reads, m.reads);
    EXPECT_EQ(checks, m.validityChecks);
    EXPECT_EQ(3, m.SharedList.GetCount());
    EXPECT_EQ(first, m.SharedList.FindLeastRecentlyUsed());
    // Page 1, looked at last but used first, is the one the next read evicts.
    Read(m, 0, 4);
    EXPECT_EQ(nullptr, m.SharedList.Find(1));
    EXPECT_NE(nullptr, m.SharedList.Find(2));
    EXPECT_EQ(nullptr, m.FindCachedPage(1));
}

TEST(QUVSortedPageList, OrderSearchAndErrors) {
    MemoryPageManager m;
    std::vector<std::unique_ptr<TQUVPage>> pages;
    TQUVSortedPageList list;
    EXPECT_EQ(20165, EngineErrorCode([&] { list.Delete(1); }));
    EXPECT_EQ(nullptr, list.FindLeastRecentlyUsed());
    for (std::int32_t n : {50, 10, 30, 20, 40}) {
        pages.push_back(std::make_unique<TQUVPage>(&m));
        pages.back()->PageNo = n;
        list.Add(pages.back().get());
    }
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(10 * (i + 1), list.KeyAt(i));
    EXPECT_EQ(2, list.Search(30));
    EXPECT_EQ(3, list.Search(35));
    EXPECT_EQ(5, list.Search(99));
    EXPECT_EQ(-1, list.IndexOf(35));
    EXPECT_EQ(pages[2].get(), list.Find(30));
    EXPECT_EQ(pages[0].get(), list.FindLeastRecentlyUsed());  // 50 was added first
    list.Touch(pages[0].get());
    EXPECT_EQ(pages[1].get(), list.FindLeastRecentlyUsed());

    TQUVPage absent(&m);
    absent.PageNo = 35;
    EXPECT_EQ(20167, EngineErrorCode([&] { list.Touch(&absent); }));
    try {
        list.Delete(35);
        FAIL();
    } catch (const EQUVException& e) {
        EXPECT_EQ(20166, e.NativeError);
        EXPECT_NE(std::string::npos, e.Message.find("element not found, key = 35, itemCount = 5"));
    }
    list.Delete(30);
    EXPECT_EQ(4, list.GetCount());
    EXPECT_EQ(40, list.KeyAt(2));
    // One entry left: deleting another number does not take it.
    for (std::int32_t n : {10, 20, 40}) list.Delete(n);
    EXPECT_EQ(20166, EngineErrorCode([&] { list.Delete(10); }));
    EXPECT_EQ(1, list.GetCount());
}

// Search answers the first entry not below a number, as a binary search over
// the whole list does, for lists of every shape: even (where the search
// starts at the right place), with gaps and far clusters (where it starts
// far off), with equal numbers, and with numbers at both ends of the range.
TEST(QUVSortedPageList, SearchAnswersTheFirstEntryNotBelowForEveryShape) {
    MemoryPageManager m;
    std::vector<std::int32_t> spread;
    for (std::int32_t i = 0; i < 500; ++i) spread.push_back(static_cast<std::int32_t>((std::int64_t{i} * 7919) % 100003));
    std::vector<std::int32_t> clusters, gap, runs, extremes;
    for (std::int32_t i = 0; i < 40; ++i) {
        clusters.push_back(i);
        clusters.push_back(1000000 + i);
        runs.push_back(i / 7);
        extremes.push_back(INT32_MIN + i);
        extremes.push_back(INT32_MAX - i);
    }
    clusters.push_back(2000000);
    for (std::int32_t i = 0; i < 300; ++i) gap.push_back(i < 150 ? i : i + 5000);
    std::vector<std::int32_t> even(600);
    for (std::int32_t i = 0; i < 600; ++i) even[static_cast<std::size_t>(i)] = i;
    const struct {
        const char* name;
        std::vector<std::int32_t> numbers;
    } cases[] = {{"even", even}, {"spread", spread}, {"clusters", clusters},
                 {"gap", gap},   {"runs", runs},     {"extremes", extremes}};
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<TQUVPage>> pages;
        TQUVSortedPageList list;
        for (const std::int32_t n : c.numbers) {
            pages.push_back(std::make_unique<TQUVPage>(&m));
            pages.back()->PageNo = n;
            list.Add(pages.back().get());
        }
        std::vector<std::int32_t> keys = c.numbers;
        std::sort(keys.begin(), keys.end());
        std::set<std::int64_t> asked = {INT32_MIN, INT32_MAX};
        for (const std::int32_t n : keys)
            for (std::int64_t d = -2; d <= 2; ++d)
                if (n + d >= INT32_MIN && n + d <= INT32_MAX) asked.insert(n + d);
        for (const std::int64_t wide : asked) {
            const auto n = static_cast<std::int32_t>(wide);
            const auto expected = static_cast<std::int32_t>(std::lower_bound(keys.begin(), keys.end(), n) - keys.begin());
            ASSERT_EQ(expected, list.Search(n)) << c.name << " " << n;
            const bool held = expected < list.GetCount() && keys[static_cast<std::size_t>(expected)] == n;
            ASSERT_EQ(held ? expected : -1, list.IndexOf(n)) << c.name << " " << n;
            const TQUVPage* found = list.Find(n);
            ASSERT_EQ(held ? n : -1, found ? found->PageNo : -1) << c.name << " " << n;
        }
    }
}

// The arrays grow as pages come in: across every step, and after the list
// was emptied (arrays kept or given up) and filled again, the numbers stay
// in order and each finds its own page.
TEST(QUVSortedPageList, KeepsEveryPageAcrossGrowthSteps) {
    MemoryPageManager m;
    const struct {
        std::int32_t count;
        bool scrambled;  // else in ascending order, as new pages mostly come
    } cases[] = {{1, true}, {17, true}, {2001, true}, {6001, true}, {14001, false}};
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<TQUVPage>> pages;
        for (std::int32_t i = 0; i < c.count; ++i) {
            pages.push_back(std::make_unique<TQUVPage>(&m));
            // 7919 is prime and no count here is a multiple of it.
            pages.back()->PageNo = c.scrambled ? static_cast<std::int32_t>((std::int64_t{i} * 7919) % c.count) : i;
        }
        TQUVSortedPageList list;
        const auto check = [&](const char* when) {
            ASSERT_EQ(c.count, list.GetCount()) << c.count << " " << when;
            for (std::int32_t i = 0; i < c.count; ++i) ASSERT_EQ(i, list.KeyAt(i)) << c.count << " " << when;
            for (const auto& page : pages) ASSERT_EQ(page.get(), list.Find(page->PageNo)) << c.count << " " << when;
            EXPECT_EQ(pages.front().get(), list.FindLeastRecentlyUsed()) << c.count << " " << when;
        };
        for (const auto& page : pages) list.Add(page.get());
        check("filled");
        list.Clear();
        for (const auto& page : pages) list.Add(page.get());
        check("cleared and refilled");
        for (auto page = pages.rbegin(); page != pages.rend(); ++page) list.Delete((*page)->PageNo);
        EXPECT_EQ(0, list.GetCount());
        for (const auto& page : pages) list.Add(page.get());
        check("emptied and refilled");
    }
}

// Find remembers the pages it found; every change of the list must leave it
// answering what the search over the numbers answers.
TEST(QUVSortedPageList, FindAnswersTheFirstEntryOfANumberAfterEveryChange) {
    MemoryPageManager m;
    TQUVPage a(&m), b(&m), other(&m);
    a.PageNo = b.PageNo = 5;
    other.PageNo = 5 + 128;  // shares a remembered slot with 5
    const struct {
        const char* what;
        std::function<void(TQUVSortedPageList&)> change;
        TQUVPage* found;
    } cases[] = {
        {"deleted", [](TQUVSortedPageList& l) { l.Delete(5); }, nullptr},
        {"cleared", [](TQUVSortedPageList& l) { l.Clear(); }, nullptr},
        // One entry: an equal number goes after it, and the first stays the one found.
        {"second of one", [&](TQUVSortedPageList& l) { l.Add(&b); }, &a},
        {"first of two deleted",
         [&](TQUVSortedPageList& l) {
             l.Add(&b);
             l.Delete(5);
         },
         &b},
        // More entries: an equal number goes before the one there.
        {"second among more",
         [&](TQUVSortedPageList& l) {
             l.Add(&other);
             l.Find(5);
             l.Add(&b);
         },
         &b},
        {"slot shared", [&](TQUVSortedPageList& l) { l.Add(&other); }, &a},
        {"deleted with the entry after it",
         [&](TQUVSortedPageList& l) {
             l.Add(&other);
             l.DeleteAt(0, 2);
         },
         nullptr},
        {"deleted before the entry after it",
         [&](TQUVSortedPageList& l) {
             l.Add(&other);
             l.DeleteAt(0, 1);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        TQUVSortedPageList list;
        list.Add(&a);
        ASSERT_EQ(&a, list.Find(5)) << c.what;
        c.change(list);
        EXPECT_EQ(c.found, list.Find(5)) << c.what;
        const std::int32_t i = list.IndexOf(5);
        EXPECT_EQ(c.found, i < 0 ? nullptr : list.PageAt(i)) << c.what;
    }
}

// A list made in memory where another list remembered its finds answers
// only for the pages it holds itself.
TEST(QUVSortedPageList, ANewListRemembersNothingOfTheMemoryItIsMadeIn) {
    MemoryPageManager m;
    TQUVPage old(&m), other(&m);
    old.PageNo = 5;
    other.PageNo = 5 + 128;  // shares the slot the old list used for 5
    alignas(TQUVSortedPageList) unsigned char place[sizeof(TQUVSortedPageList)];
    auto* before = new (place) TQUVSortedPageList;
    before->Add(&old);
    ASSERT_EQ(&old, before->Find(5));
    before->~TQUVSortedPageList();
    auto* list = new (place) TQUVSortedPageList;
    EXPECT_EQ(nullptr, list->Find(5));
    list->Add(&other);
    EXPECT_EQ(nullptr, list->Find(5));
    EXPECT_EQ(&other, list->Find(133));
    list->~TQUVSortedPageList();
}

// A list of many pages: after it grew (and after it was emptied and grew
// again), a page deleted or replaced is never answered from where Find
// remembered it, whether its remembered finds stay few or grow with it.
TEST(QUVSortedPageList, FindForgetsChangedPagesOfAGrownList) {
    MemoryPageManager m;
    constexpr std::int32_t count = 3000;
    std::vector<std::unique_ptr<TQUVPage>> pages;
    for (std::int32_t i = 0; i < count; ++i) {
        pages.push_back(std::make_unique<TQUVPage>(&m));
        pages.back()->PageNo = i;
    }
    TQUVPage replacement(&m);
    for (const bool remembersAll : {false, true}) {
        SCOPED_TRACE(remembersAll ? "finds remembered as many as held" : "finds remembered in fixed slots");
        TQUVSortedPageList list;
        if (remembersAll) list.RememberAsManyAsHeld();
        for (const char* round : {"grown", "emptied and grown again"}) {
            for (const auto& page : pages) list.Add(page.get());
            for (const auto& page : pages) ASSERT_EQ(page.get(), list.Find(page->PageNo)) << round;
            // Numbers that share a slot among few slots but not among many.
            for (const std::int32_t n : {5, 133, 2053}) {
                list.Delete(n);
                EXPECT_EQ(nullptr, list.Find(n)) << round << " " << n;
                replacement.PageNo = n;
                list.Add(&replacement);
                EXPECT_EQ(&replacement, list.Find(n)) << round << " " << n;
                list.Delete(n);
                list.Add(pages[static_cast<std::size_t>(n)].get());
                EXPECT_EQ(pages[static_cast<std::size_t>(n)].get(), list.Find(n)) << round << " " << n;
            }
            for (const auto& page : pages) ASSERT_EQ(page.get(), list.Find(page->PageNo)) << round;
            for (const auto& page : pages) list.Delete(page->PageNo);
            EXPECT_EQ(nullptr, list.Find(7)) << round;
        }
    }
}

// A list whose finds are remembered as many as it holds: past 128 it grows
// slots to twice its pages (a power of two, at most 32768) and keeps them
// when it empties, while a plain list grows none. Pages found before a growth
// step, and touched after it, are still the ones Find and the use order give.
TEST(QUVSortedPageList, RememberedFindsGrowWithTheListThatAsksForIt) {
    MemoryPageManager m;
    std::vector<std::unique_ptr<TQUVPage>> pages;
    for (std::int32_t i = 0; i < 20000; ++i) {
        pages.push_back(std::make_unique<TQUVPage>(&m));
        // Numbers 128 apart share a slot among 128.
        pages.back()->PageNo = i * 128;
    }
    const struct {
        std::int32_t count;
        std::size_t slots;
    } steps[] = {{64, 0}, {65, 256}, {100, 256}, {129, 512}, {3000, 8192}, {16384, 32768}, {20000, 32768}};
    for (const bool remembersAll : {false, true}) {
        SCOPED_TRACE(remembersAll ? "finds remembered as many as held" : "finds remembered in fixed slots");
        TQUVSortedPageList list;
        if (remembersAll) list.RememberAsManyAsHeld();
        std::int32_t added = 0;
        for (const auto& step : steps) {
            for (; added < step.count; ++added) {
                list.Add(pages[static_cast<std::size_t>(added)].get());
                // Found at once: its slot is taken before the next page comes.
                ASSERT_EQ(pages[static_cast<std::size_t>(added)].get(), list.Find(added * 128)) << added;
            }
            EXPECT_EQ(remembersAll ? step.slots : 0u, list.GrownSlotCount()) << step.count;
            for (std::int32_t i = 0; i < added; ++i)
                ASSERT_EQ(pages[static_cast<std::size_t>(i)].get(), list.Find(i * 128)) << step.count << " " << i;
            EXPECT_EQ(nullptr, list.Find(added * 128)) << step.count;
            EXPECT_EQ(nullptr, list.Find(64)) << step.count;
        }
        // The first page, found before every growth step, moves to the most recent end.
        list.Touch(pages[0].get());
        EXPECT_EQ(pages[1].get(), list.FindLeastRecentlyUsed());
        list.Delete(128);
        EXPECT_EQ(nullptr, list.Find(128));
        EXPECT_EQ(pages[2].get(), list.FindLeastRecentlyUsed());
        list.Clear();
        EXPECT_EQ(remembersAll ? 32768u : 0u, list.GrownSlotCount());
        EXPECT_EQ(nullptr, list.Find(0));
        list.Add(pages[5].get());
        EXPECT_EQ(nullptr, list.Find(0));
        EXPECT_EQ(pages[5].get(), list.Find(5 * 128));
    }
    // A file's page cache asks for it.
    TQUVDiskPageManager disk;
    for (std::int32_t i = 0; i < 300; ++i) {
        auto page = std::make_unique<TQUVPage>(&disk);
        page->PageNo = i;
        // The manager frees the pages of its list.
        disk.SharedList.Add(page.release());
    }
    EXPECT_EQ(1024u, disk.SharedList.GrownSlotCount());
}

// The list's page numbers from the least to the most recently used, each
// deleted as it is read.
std::vector<std::int32_t> DrainInUseOrder(TQUVSortedPageList& list) {
    std::vector<std::int32_t> order;
    while (TQUVPage* lru = list.FindLeastRecentlyUsed()) {
        order.push_back(lru->PageNo);
        list.Delete(lru->PageNo);
    }
    return order;
}

// Touch moves the very page it is given to the most recent end, whatever
// changed the list since that page was found.
TEST(QUVSortedPageList, TouchMovesTheGivenPageAfterEveryChange) {
    MemoryPageManager m;
    TQUVPage a(&m), b(&m), c(&m), other(&m);
    a.PageNo = 1;
    b.PageNo = 2;
    c.PageNo = 3;
    other.PageNo = 2 + 128;  // shares b's remembered slot
    const struct {
        const char* what;
        std::function<void(TQUVSortedPageList&)> change;
        std::vector<std::int32_t> order;  // least recent first, after Touch(b)
    } cases[] = {
        {"nothing", [](TQUVSortedPageList&) {}, {1, 3, 2}},
        {"slot shared", [&](TQUVSortedPageList& l) { l.Add(&other); }, {1, 3, 130, 2}},
        {"slot taken by another find",
         [&](TQUVSortedPageList& l) {
             l.Add(&other);
             l.Find(130);
         },
         {1, 3, 130, 2}},
        {"deleted and added again",
         [&](TQUVSortedPageList& l) {
             l.Delete(2);
             l.Add(&b);
             l.Touch(&a);
         },
         {3, 1, 2}},
        {"cleared and refilled",
         [&](TQUVSortedPageList& l) {
             l.Clear();
             for (TQUVPage* p : {&c, &b, &a}) l.Add(p);
         },
         {3, 1, 2}},
    };
    for (const auto& k : cases) {
        TQUVSortedPageList list;
        for (TQUVPage* p : {&a, &b, &c}) list.Add(p);
        ASSERT_EQ(&b, list.Find(2)) << k.what;
        k.change(list);
        list.Touch(&b);
        EXPECT_EQ(k.order, DrainInUseOrder(list)) << k.what;
    }
}

// A page the list no longer holds is refused by Touch, however it left, and
// the list's order stays as it was.
TEST(QUVSortedPageList, TouchRefusesAPageThatLeftTheList) {
    MemoryPageManager m;
    TQUVPage a(&m), b(&m), c(&m), other(&m);
    a.PageNo = 1;
    b.PageNo = 2;
    c.PageNo = 3;
    other.PageNo = 4;
    TQUVSortedPageList elsewhere;
    const struct {
        const char* what;
        std::function<void(TQUVSortedPageList&)> change;
        std::vector<std::int32_t> order;  // least recent first
    } cases[] = {
        {"deleted", [](TQUVSortedPageList& l) { l.Delete(2); }, {1, 3}},
        {"deleted, its place taken by the next page added",
         [&](TQUVSortedPageList& l) {
             l.Delete(2);
             l.Add(&other);
         },
         {1, 3, 4}},
        {"moved to another list",
         [&](TQUVSortedPageList& l) {
             l.Delete(2);
             elsewhere.Add(&b);
         },
         {1, 3}},
        {"cleared", [](TQUVSortedPageList& l) { l.Clear(); }, {}},
    };
    for (const auto& k : cases) {
        TQUVSortedPageList list;
        for (TQUVPage* p : {&a, &b, &c}) list.Add(p);
        list.Touch(&a);
        list.Touch(&c);
        k.change(list);
        EXPECT_EQ(20167, EngineErrorCode([&] { list.Touch(&b); })) << k.what;
        if (elsewhere.GetCount() > 0) {
            elsewhere.Touch(&b);
            elsewhere.Delete(2);
        }
        EXPECT_EQ(k.order, DrainInUseOrder(list)) << k.what;
    }
}

// A list made where an earlier one stood knows none of the earlier one's
// pages: their notes of a place in its use order are void.
TEST(QUVSortedPageList, AListMadeInAnEarlierOnesPlaceRefusesItsPages) {
    MemoryPageManager m;
    TQUVPage a(&m), b(&m);
    a.PageNo = 1;
    b.PageNo = 2;
    std::optional<TQUVSortedPageList> list;
    list.emplace();
    list->Add(&a);
    list->Add(&b);
    const TQUVSortedPageList* first = &*list;
    list.emplace();
    ASSERT_EQ(first, &*list);
    list->Add(&b);
    EXPECT_EQ(20167, EngineErrorCode([&] { list->Touch(&a); }));
    list->Touch(&b);
    EXPECT_EQ(2, list->FindLeastRecentlyUsed()->PageNo);
}

TEST(QUVSortedPageList, StorageGrowsInDoublingStepsUpToTenThousand) {
    MemoryPageManager m;
    TQUVPage page(&m);
    TQUVSortedPageList list;
    std::vector<std::int32_t> capacities;
    for (std::int32_t i = 0; i < 30001; ++i) {
        page.PageNo = i;
        list.Add(&page);
        if (capacities.empty() || capacities.back() != list.GetCapacity()) capacities.push_back(list.GetCapacity());
    }
    EXPECT_EQ((std::vector<std::int32_t>{2000, 6000, 14000, 24000, 34000}), capacities);
    list.Clear();
    EXPECT_EQ(34000, list.GetCapacity());
    list.Add(&page);
    list.Delete(page.PageNo);
    EXPECT_EQ(0, list.GetCapacity());
    // Arrays of one step stay when the last entry goes (a session's dirty
    // list empties at every commit) and serve the next entries.
    TQUVSortedPageList small;
    for (const std::int32_t round : {1, 2}) {
        small.Add(&page);
        EXPECT_EQ(&page, small.Find(page.PageNo)) << round;
        small.Delete(page.PageNo);
        EXPECT_EQ(nullptr, small.Find(page.PageNo)) << round;
        EXPECT_EQ(2000, small.GetCapacity()) << round;
    }
}

TEST_F(PageCacheTest, PageBufferHeaderAndSessionStamps) {
    MemoryPageManager m;
    TQUVPage page(&m);
    EXPECT_EQ(-1, page.PageNo);
    EXPECT_TRUE(page.OwnsBuffer);
    EXPECT_TRUE(page.EncryptOnWrite);
    EXPECT_EQ(20038, EngineErrorCode([&] { page.ExpandBuffer(128); }));
    page.AllocBuffer();
    const std::uint8_t header[32] = {'Q', 'U', 'V', 'P', 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(0, std::memcmp(header, page.Buffer, 32));
    for (int i = 32; i < 64; ++i) EXPECT_EQ(0, page.Buffer[i]);
    EXPECT_EQ(page.Buffer + 40, page.GetData());
    EXPECT_EQ(24, page.GetDataSize());

    EXPECT_EQ(20039, EngineErrorCode([&] { page.ExpandBuffer(63); }));
    page.GetData()[23] = 0x5A;
    page.ExpandBuffer(200);
    EXPECT_EQ(0x5A, page.GetData()[23]);

    // A borrowed buffer is copied into one of the page's own.
    std::vector<std::uint8_t> borrowed(64, 0x11);
    TQUVPage view(&m);
    view.Buffer = borrowed.data();
    view.OwnsBuffer = false;
    view.ExpandBuffer(100);
    EXPECT_TRUE(view.OwnsBuffer);
    EXPECT_NE(borrowed.data(), view.Buffer);
    EXPECT_EQ(0x11, view.Buffer[63]);

    std::int64_t stamp = 0;
    EXPECT_FALSE(page.GetSessionStamp(0, stamp));
    page.SetSessionStamp(1, 77);
    EXPECT_EQ(4u, page.SessionStamps.size());
    EXPECT_TRUE(page.GetSessionStamp(1, stamp));
    EXPECT_EQ(77, stamp);
    EXPECT_FALSE(page.GetSessionStamp(-2, stamp));  // grown but never assigned
    EXPECT_FALSE(page.GetSessionStamp(5, stamp));
}

TEST_F(PageCacheTest, GetPageChecksSessionAndType) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    EXPECT_EQ(20186, EngineErrorCode([&] { m.GetPage(-1, 4, 10, false); }));
    try {
        m.GetPage(0, 4, 12, false);
        FAIL();
    } catch (const EQUVException& e) {
        EXPECT_EQ(20153, e.NativeError);
        EXPECT_NE(std::string::npos, e.Message.find("Expected type 12, but found 10"));
    }
    // The page stays cached and any type accepts it without another read.
    EXPECT_EQ(1, Read(m, 0, 4));
    EXPECT_EQ(1, m.reads);
}

TEST_F(PageCacheTest, RevalidationAsksOnlyWhenRequested) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    m.MultiUser = true;
    Read(m, 0, 4);
    { auto g = TQUVPageGuard::Get(m, 0, 4, 10, false); }
    EXPECT_EQ(0, m.validityChecks);
    { auto g = TQUVPageGuard::Get(m, 0, 4, 10, true); }
    EXPECT_EQ(1, m.validityChecks);
    EXPECT_EQ(1, m.reads);

    // An invalid page with the stored stamp unchanged is kept; a changed stamp reloads it.
    m.pagesValid = false;
    { auto g = TQUVPageGuard::Get(m, 0, 4, 10, true); }
    EXPECT_EQ(1, m.reads);
    m.Put(4, 10, 9);
    rtl::StoreI32(m.store[4].data(), 4, 5);
    { auto g = TQUVPageGuard::Get(m, 0, 4, 10, true); EXPECT_EQ(9, g->GetData()[0]); }
    EXPECT_EQ(2, m.reads);
    // A freed page's stamp is taken over without a read.
    m.storedStamps[4] = QUVFreedPageStamp;
    { auto g = TQUVPageGuard::Get(m, 0, 4, 10, true); EXPECT_EQ(QUVFreedPageStamp, g->HeaderStamp()); }
    EXPECT_EQ(2, m.reads);
}

// The page object evicted last is used again for the next read: it must come
// back as a new page would, whatever the evicted page held.
TEST_F(PageCacheTest, AnEvictedPageReadAgainStartsAsANewPage) {
    SetAvailable(65536);
    MemoryPageManager m;
    m.Put(1, 10, 7);
    m.MultiUser = true;
    {
        auto g = TQUVPageGuard::Get(m, 0, 1, 10, false);
        g->SetSessionStamp(3, 9);
        g->EncryptOnWrite = false;
        std::memset(g->GetData(), 0x6B, 24);
    }
    m.Put(2, 10, 8);
    EXPECT_EQ(8, Read(m, 0, 2));
    ASSERT_EQ(nullptr, m.SharedList.Find(1));
    // Page 3 is not stored: its read fills nothing, so the buffer shows how it started.
    auto g = TQUVPageGuard::Get(m, 0, 3, QUVAnyPageType, false);
    EXPECT_EQ(3, g->PageNo);
    EXPECT_EQ(1, g->UseCount);
    EXPECT_TRUE(g->EncryptOnWrite);
    EXPECT_TRUE(g->JustRead);
    std::int64_t stamp = 0;
    EXPECT_FALSE(g->GetSessionStamp(3, stamp));
    EXPECT_EQ(0, std::memcmp("QUVP", g->GetBuffer(), 4));
    EXPECT_EQ(-1, rtl::LoadI32(g->GetBuffer(), QUVPageNextPageOffset));
    for (std::int32_t i = 0; i < g->GetDataSize(); ++i) EXPECT_EQ(0, g->GetData()[i]) << i;
    g.Release();

    // Pages of another size from here on: the page evicted now is not one to read them into.
    m.Put(4, 10, 9);
    EXPECT_EQ(9, Read(m, 0, 4));
    m.PageSize = 128;
    m.PageDataSize = 88;
    auto larger = TQUVPageGuard::Get(m, 0, 5, QUVAnyPageType, false);
    EXPECT_EQ(128, larger->GetBufferSize());
    for (std::int32_t i = 0; i < larger->GetDataSize(); ++i) EXPECT_EQ(0, larger->GetData()[i]) << i;
}

TEST_F(PageCacheTest, FailedReadIsNeverCached) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    m.failReads = true;
    EXPECT_EQ(1, EngineErrorCode([&] { m.GetPage(0, 4, 10, false); }));
    EXPECT_EQ(0, m.SharedList.GetCount());
    // Nor is a cached copy whose reload failed.
    m.failReads = false;
    Read(m, 0, 4);
    m.MultiUser = true;
    m.pagesValid = false;
    rtl::StoreI32(m.store[4].data(), 4, 5);
    m.failReads = true;
    EXPECT_EQ(1, EngineErrorCode([&] { m.GetPage(0, 4, 10, true); }));
    EXPECT_EQ(0, m.SharedList.GetCount());
}

TEST_F(PageCacheTest, SessionsShareCleanPagesButNotPins) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    TQUVPage* first = nullptr;
    { auto g = TQUVPageGuard::Get(m, 0, 4, 10, false); first = g.get(); }
    {
        auto g = TQUVPageGuard::Get(m, 1, 4, 10, false);
        EXPECT_EQ(first, g.get());
        EXPECT_EQ(20090, EngineErrorCode([&] { m.GetPage(0, 4, 10, false); }));
        auto again = TQUVPageGuard::Get(m, 1, 4, 10, false);  // the same session may pin twice
        EXPECT_EQ(2, g->UseCount);
    }
    EXPECT_EQ(0, first->UseCount);
    EXPECT_EQ(1, m.reads);
}

TEST_F(PageCacheTest, ChangesStayPrivateUntilCommit) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    Read(m, 1, 4);  // session 1 caches the stored version first
    Change(m, 0, 4, 2);
    EXPECT_EQ(2, Read(m, 0, 4));
    EXPECT_EQ(1, Read(m, 1, 4));
    EXPECT_EQ(1, m.Stored(4));

    m.CommitSessionPages(0);
    EXPECT_EQ(2, m.Stored(4));
    EXPECT_EQ(1, m.SharedList.GetCount());  // one copy per page number after the commit
    EXPECT_EQ(2, Read(m, 1, 4));
    EXPECT_EQ(2, Read(m, 0, 4));
    EXPECT_EQ(1, m.writes);
}

TEST_F(PageCacheTest, CommitWithFullSharedListFreesWrittenPages) {
    SetAvailable(0);
    MemoryPageManager m;
    m.Put(4, 10, 1);
    Change(m, 0, 4, 3);
    m.CommitSessionPages(0);
    EXPECT_EQ(3, m.Stored(4));
    EXPECT_EQ(0, m.SharedList.GetCount());
    EXPECT_EQ(3, Read(m, 1, 4));
}

TEST_F(PageCacheTest, CommitRefusesPinnedPagesAndWritesNothing) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    m.Put(5, 10, 1);
    Change(m, 0, 5, 2);
    {
        auto shared = TQUVPageGuard::Get(m, 0, 4, 10, false);
        EXPECT_EQ(20152, EngineErrorCode([&] { m.CommitSessionPages(0); }));
    }
    {
        auto own = TQUVPageGuard::Get(m, 0, 5, 10, false);
        m.ScheduleFreePage(0, 4);
        EXPECT_EQ(20086, EngineErrorCode([&] { m.CommitSessionPages(0); }));
    }
    EXPECT_EQ(0, m.writes);
    EXPECT_TRUE(m.freed.empty());
    m.CommitSessionPages(0);
    EXPECT_EQ((std::vector<std::int32_t>{4}), m.freed);
    EXPECT_EQ(2, m.Stored(5));
}

TEST_F(PageCacheTest, AFailedWriteLeavesTheRestForTheNextCommit) {
    MemoryPageManager m;
    for (std::int32_t n : {4, 5, 6}) {
        m.Put(n, 10, 1);
        Change(m, 0, n, 2);
    }
    m.failWriteOf = 5;
    EXPECT_EQ(2, EngineErrorCode([&] { m.CommitSessionPages(0); }));
    EXPECT_EQ(1, m.writes);
    std::int32_t index = 0;
    ASSERT_TRUE(m.FindSession(0, index));
    EXPECT_EQ(2, m.Session(index).DirtyPages.GetCount());
    EXPECT_FALSE(m.SharedList.Find(4)->Dirty);
    m.failWriteOf = -1;
    m.CommitSessionPages(0);
    EXPECT_EQ(3, m.writes);
    for (std::int32_t n : {4, 5, 6}) EXPECT_EQ(2, m.Stored(n));
}

// A commit of many runs (new pages first, each run at most the pages written
// together, one failing part-way) shares exactly the pages it wrote and
// leaves exactly the others to the next commit.
TEST_F(PageCacheTest, ACommitOfManyRunsSharesWhatItWrote) {
    MemoryPageManager m;
    std::set<std::int32_t> fresh;
    for (std::int32_t n = 10; n < 20; ++n) fresh.insert(n);
    for (std::int32_t n = 100; n < 110; ++n) fresh.insert(n);
    for (std::int32_t n = 0; n < 200; ++n)
        if (!fresh.count(n)) m.Put(n, 10, 1);
    m.freeNumbers = fresh;
    for (std::int32_t n = 0; n < 200; ++n)
        if (!fresh.count(n)) Change(m, 0, n, 2);
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        auto g = TQUVPageGuard::New(m, 0, 12);
        ASSERT_TRUE(fresh.count(g->PageNo));
        g->GetData()[0] = 2;
    }
    std::int32_t index = 0;
    ASSERT_TRUE(m.FindSession(0, index));
    const TQUVSortedPageList& dirty = m.Session(index).DirtyPages;
    const auto check = [&](std::int32_t failedAt, const char* when) {
        std::int32_t left = 0;
        for (std::int32_t n = 0; n < 200; ++n) {
            const bool written = fresh.count(n) || n < failedAt;
            left += written ? 0 : 1;
            EXPECT_EQ(written ? 2 : 1, m.Stored(n)) << n << " " << when;
            TQUVPage* shared = m.SharedList.Find(n);
            EXPECT_EQ(written, shared != nullptr && !shared->Dirty) << n << " " << when;
            EXPECT_EQ(written, dirty.IndexOf(n) < 0) << n << " " << when;
        }
        EXPECT_EQ(left, dirty.GetCount()) << when;
    };
    m.failWriteOf = 150;
    EXPECT_EQ(2, EngineErrorCode([&] { m.CommitSessionPages(0); }));
    check(150, "after the failed write");
    m.failWriteOf = -1;
    m.CommitSessionPages(0);
    check(200, "after the next commit");
    EXPECT_EQ(200, m.writes);
}

TEST_F(PageCacheTest, RollbackReturnsNewPagesAndKeepsScheduledOnes) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    m.Put(5, 10, 1);
    Change(m, 0, 4, 9);
    m.ScheduleFreePage(0, 5);
    std::int32_t created = 0;
    {
        auto g = TQUVPageGuard::New(m, 0, 11);
        created = g->PageNo;
        EXPECT_EQ(11, g->HeaderPageType());
        EXPECT_LT(g->HeaderStamp(), QUVNewPageStampBound);
        EXPECT_GE(g->HeaderStamp(), 0);
        EXPECT_TRUE(g->Dirty);
    }
    m.DiscardSessionPages(0);
    EXPECT_EQ((std::vector<std::int32_t>{created}), m.freed);
    EXPECT_EQ(1, Read(m, 0, 4));
    EXPECT_EQ(0, m.writes);
    m.CommitSessionPages(0);  // nothing left to do
    EXPECT_EQ(0, m.writes);
    EXPECT_EQ(1u, m.freed.size());
}

TEST_F(PageCacheTest, RollbackRefusesPinnedPages) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    Change(m, 0, 4, 9);
    {
        auto g = TQUVPageGuard::Get(m, 0, 4, 10, false);
        EXPECT_EQ(20088, EngineErrorCode([&] { m.DiscardSessionPages(0); }));
    }
    m.DiscardSessionPages(0);
    EXPECT_EQ(1, Read(m, 0, 4));
}

TEST_F(PageCacheTest, NewPageReplacesAStaleCachedCopy) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    Read(m, 1, 4);
    m.freeNumbers.insert(4);  // freed by someone else meanwhile
    {
        auto g = TQUVPageGuard::New(m, 0, 12);
        EXPECT_EQ(4, g->PageNo);
        g->GetData()[0] = 6;
    }
    EXPECT_EQ(nullptr, m.SharedList.Find(4));
    m.CommitSessionPages(0);
    EXPECT_EQ(6, Read(m, 1, 4));
    EXPECT_EQ(1, m.SharedList.GetCount());

    m.refuseAllocation = true;
    EXPECT_EQ(20064, EngineErrorCode([&] { m.AddNewPage(0, 12); }));
}

TEST_F(PageCacheTest, ACommitReplacesACopyPinnedByAnotherSession) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    Change(m, 0, 4, 2);
    auto stale = TQUVPageGuard::Get(m, 1, 4, 10, false);
    m.CommitSessionPages(0);
    EXPECT_EQ(1, stale->GetData()[0]);
    stale.Release();
    EXPECT_EQ(2, Read(m, 1, 4));
    EXPECT_EQ(1, m.SharedList.GetCount());
}

TEST_F(PageCacheTest, DestroyingWithUncommittedPagesIsRefused) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    m.BeforeDestruction();
    Change(m, 0, 4, 2);
    EXPECT_EQ(20097, EngineErrorCode([&] { m.BeforeDestruction(); }));
}

TEST_F(PageCacheTest, GuardReleasesItsPinExactlyOnce) {
    MemoryPageManager m;
    m.Put(4, 10, 1);
    TQUVPage* page = nullptr;
    {
        auto a = TQUVPageGuard::Get(m, 0, 4, 10, false);
        page = a.get();
        TQUVPageGuard b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_EQ(1, page->UseCount);
        b.Release();
        EXPECT_EQ(0, page->UseCount);
        b.Release();
    }
    EXPECT_EQ(0, page->UseCount);
    {
        auto a = TQUVPageGuard::Get(m, 0, 4, 10, false);
        auto b = TQUVPageGuard::Get(m, 0, 4, 10, false);
        a = std::move(b);
        EXPECT_EQ(1, page->UseCount);
    }
    EXPECT_EQ(0, page->UseCount);
}

#ifndef NDEBUG
// The debug build stops at a caller that breaks the page cache's duties.
TEST_F(PageCacheTest, DebugChecksStopCallsOutsideTheDatabaseLockAndSecondReleases) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MemoryPageManager m;
    m.Put(4, 10, 1);
    rtl::TCriticalSection databaseLock;
    m.CallerLock = &databaseLock;
    EXPECT_DEATH(m.GetPage(0, 4, 10, false), "under the database data's lock");
    EXPECT_DEATH(m.AddNewPage(0, 10), "under the database data's lock");
    EXPECT_DEATH(m.DiscardSessionPages(0), "under the database data's lock");
    rtl::TCriticalSectionGuard held(databaseLock);
    TQUVPage* page = m.GetPage(0, 4, 10, false);
    m.PutPage(page);
    EXPECT_DEATH(m.PutPage(page), "released once for each time it was taken");
}
#endif

} // namespace
