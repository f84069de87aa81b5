#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "EngineError.h"
#include "FileFaults.h"
#include "FreeSpaceMapCheck.h"
#include "TestBytes.h"
#include "LittleEndian.h"
#include "QUVDiskPageManager.h"
#include "QUVExcept.h"
#include "QUVFreeSpaceManager.h"
#include "TempDir.h"

namespace {

class FreeSpace : public ::testing::Test {
protected:
    TQUVDatabaseFreeSpaceManager& Create(std::uint16_t pageSize = 4096) {
        m.CreateDatabaseFile(path, {}, pageSize, 8);
        return *m.FreeSpaceManager;
    }
    void Reopen() {
        m.CloseDatabaseFile();
        m.OpenDatabaseFile(path, {}, {});
    }
    void Patch(std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(offset);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::int16_t StoredPageType(std::int32_t pageNo) {
        std::uint8_t header[40];
        m.ReadPagePart(header, pageNo, 0, 40);
        return rtl::LoadI16(header, 8);
    }

    TTempDir dir;
    std::string path = dir.Path("db.quv");
    TQUVDiskPageManager m;
};

TEST_F(FreeSpace, MapPagesOfFourKilobytePages) {
    auto& fs = Create();
    EXPECT_EQ(32448, fs.PfsInterval);
    EXPECT_EQ(129792, fs.EamInterval);
    for (std::int32_t p : {0, 1, 32448, 64896, 129792, 129793}) EXPECT_TRUE(fs.IsMapPage(p)) << p;
    for (std::int32_t p : {2, 3, 32449, 129794, 129791}) EXPECT_FALSE(fs.IsMapPage(p)) << p;
    EXPECT_EQ(30434, EngineErrorCode([&] { fs.CheckNotMapPage(129793); }));
}

// GetPage refuses every map page and hands out every other page, whatever
// order the pages are asked for in: up through the file (a run of pages
// checked once must end at the next map page), down, and around each map
// page. 512-byte pages put PFS pages every 3776 pages and 15105 after the
// EAM page 15104.
TEST_F(FreeSpace, GetPageRefusesEveryMapPageInAnyOrder) {
    auto& fs = Create(512);
    while (m.FileHeader().PageCount <= 15110) fs.AllocatePage();
    const std::int32_t pageCount = m.FileHeader().PageCount;
    std::vector<std::int32_t> up, around;
    for (std::int32_t p = 0; p < pageCount; ++p) {
        up.push_back(p);
        if (fs.IsMapPage(p))
            for (const std::int32_t q : {p - 1, p + 1, p, p - 2, p + 2, p + 1, p})
                if (q >= 0 && q < pageCount) around.push_back(q);
    }
    std::vector<std::int32_t> down(up.rbegin(), up.rend());
    // 0, 1, the PFS pages 3776, 7552 and 11328, 15104 and 15105.
    ASSERT_EQ(7, std::count_if(up.begin(), up.end(), [&](std::int32_t p) { return fs.IsMapPage(p); }));
    for (const auto* order : {&up, &down, &around, &up})
        for (const std::int32_t p : *order)
            ASSERT_EQ(fs.IsMapPage(p) ? 30434 : 0,
                      EngineErrorCode([&] { m.PutPage(m.GetPage(1, p, QUVAnyPageType, false)); }))
                << p;
}

TEST_F(FreeSpace, AllocationAndReleaseKnownAnswers) {
    auto& fs = Create();
    const struct {
        std::int32_t page, pageCount;
    } allocations[] = {{2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 14}};
    for (const auto& a : allocations) {
        EXPECT_EQ(a.page, fs.AllocatePage());
        EXPECT_EQ(a.pageCount, m.FileHeader().PageCount);
        EXPECT_EQ(a.page, m.FileHeader().LastUsedPage);
    }
    EXPECT_EQ(380 + 14 * 4096, m.File.GetSize());
    EXPECT_EQ(QUVPageTypePFS, StoredPageType(0));
    EXPECT_EQ(QUVPageTypeEAM, StoredPageType(1));

    fs.FreePage(6);
    EXPECT_EQ(5, m.FileHeader().LastUsedPage);
    EXPECT_EQ(6, m.FileHeader().PageCount);
    EXPECT_EQ(380 + 6 * 4096, m.File.GetSize());
    EXPECT_EQ(30430, EngineErrorCode([&] { fs.FreePage(6); }));

    // A freed page in the middle is found again before the file grows.
    fs.FreePage(3);
    EXPECT_EQ(30427, EngineErrorCode([&] { fs.FreePage(3); }));
    EXPECT_FALSE(fs.IsPageUsed(3));
    EXPECT_EQ(5, m.FileHeader().LastUsedPage);
    EXPECT_EQ(3, fs.AllocatePage());
    EXPECT_TRUE(fs.IsPageUsed(3));
    EXPECT_EQ(6, m.FileHeader().PageCount);

    // The counters live in the file's header.
    Reopen();
    EXPECT_EQ(6, m.FreeSpaceManager->AllocatePage());
}

TEST_F(FreeSpace, ExtentEntriesFollowTheirPages) {
    auto& fs = Create();
    for (int i = 0; i < 5; ++i) fs.AllocatePage();  // pages 2 to 6
    std::uint8_t eam = 0;
    m.ReadPagePart(&eam, 1, 40, 1);
    EXPECT_EQ(1, eam & 3);  // page 7 of extent 0 is free
    fs.AllocatePage();
    m.ReadPagePart(&eam, 1, 40, 1);
    EXPECT_EQ(3, eam & 3);
    fs.FreePage(4);
    m.ReadPagePart(&eam, 1, 40, 1);
    EXPECT_EQ(1, eam & 3);
}

TEST_F(FreeSpace, GrowthAcrossMapPageBoundariesOnSmallPages) {
    // 512-byte pages: a PFS page every 3776 pages, an EAM page every 15104,
    // which is itself a PFS page, so that EAM page moves to 15105.
    auto& fs = Create(512);
    ASSERT_EQ(3776, fs.PfsInterval);
    ASSERT_EQ(15104, fs.EamInterval);
    std::set<std::int32_t> handedOut;
    // Up to the growth past the second EAM page, pages come in order, map pages skipped.
    std::int32_t expected = 2;
    while (m.FileHeader().PageCount <= 15104) {
        while (fs.IsMapPage(expected)) ++expected;
        ASSERT_EQ(expected, fs.AllocatePage());
        ASSERT_FALSE(fs.IsMapPage(m.FileHeader().PageCount - 1)) << m.FileHeader().PageCount;
        handedOut.insert(expected++);
    }
    // The search starts at the last EAM page: its first free page comes next.
    EXPECT_EQ(15106, fs.AllocatePage());
    handedOut.insert(15106);
    // Then the gap before it is filled without growing the file.
    const std::int32_t pageCount = m.FileHeader().PageCount;
    std::size_t usable = 0;
    for (std::int32_t p = 2; p < pageCount; ++p) usable += fs.IsMapPage(p) ? 0 : 1;
    while (handedOut.size() < usable) {
        const std::int32_t p = fs.AllocatePage();
        ASSERT_LT(p, pageCount);
        ASSERT_FALSE(fs.IsMapPage(p)) << p;
        ASSERT_TRUE(handedOut.insert(p).second) << p;
    }
    EXPECT_EQ(pageCount, m.FileHeader().PageCount);
    for (std::int32_t p : {3776, 7552, 11328, 15104}) {
        EXPECT_EQ(QUVPageTypePFS, StoredPageType(p)) << p;
        EXPECT_TRUE(fs.IsPageUsed(p)) << p;
    }
    EXPECT_EQ(QUVPageTypeEAM, StoredPageType(15105));
    EXPECT_TRUE(fs.IsPageUsed(15105));
    // Every extent that is wholly in use says so, map pages included.
    std::uint8_t eam[4];
    m.ReadPagePart(eam, 1, 40 + 3776 / 8 / 4, 4);
    for (std::uint8_t b : eam) EXPECT_EQ(0xFF, b);
}

TEST_F(FreeSpace, AFileCutBackNeverEndsOnAMapPage) {
    // 64-byte pages, two an extent: a PFS page every 192 pages, and the EAM
    // page that falls on the PFS page at 192 moves to 193.
    m.CreateDatabaseFile(path, {}, 64, 2);
    auto& fs = *m.FreeSpaceManager;
    ASSERT_EQ(192, fs.PfsInterval);
    ASSERT_EQ(192, fs.EamInterval);
    // Pages 2 to 194 in use and the file cut right after them.
    std::set<std::int32_t> held;
    auto allHeld = [&] {
        for (std::int32_t p = 2; p <= 194; ++p)
            if (!fs.IsMapPage(p) && !held.count(p)) return false;
        return true;
    };
    while (!allHeld()) held.insert(fs.AllocatePage());
    while (*held.rbegin() > 194) {
        fs.FreePage(*held.rbegin());
        held.erase(*held.rbegin());
    }
    m.TruncateFreeTail();
    ASSERT_EQ(195, m.FileHeader().PageCount);
    held.insert(fs.AllocatePage());  // 195 pages grow by 19
    ASSERT_EQ(214, m.FileHeader().PageCount);
    // Freed down to page 191, the file would lose 21 pages and end on the
    // PFS page at 192 without its EAM page, which the next allocation would
    // look for: it keeps both map pages and the page after them.
    while (*held.rbegin() > 191) {
        fs.FreePage(*held.rbegin());
        held.erase(*held.rbegin());
    }
    EXPECT_EQ(195, m.FileHeader().PageCount);
    // Grown again, it hands out every other page once.
    while (m.FileHeader().PageCount < 260) {
        const std::int32_t p = fs.AllocatePage();
        ASSERT_FALSE(fs.IsMapPage(p)) << p;
        ASSERT_TRUE(held.insert(p).second) << p;
    }
    EXPECT_EQ(QUVPageTypePFS, StoredPageType(192));
    EXPECT_EQ(QUVPageTypeEAM, StoredPageType(193));
    EXPECT_TRUE(fs.IsPageUsed(193));
}

TEST_F(FreeSpace, DamagedMapsAndCountersAreRefused) {
    Create();
    for (int i = 0; i < 3; ++i) m.FreeSpaceManager->AllocatePage();
    m.CloseDatabaseFile();
    const std::int64_t page0 = 380, page1 = 380 + 4096;
    const struct {
        std::int64_t offset;
        std::vector<std::uint8_t> bytes;
        std::int32_t error;
    } cases[] = {
        {page1 + 8, {3, 0}, 30423},             // the EAM page claims to be a PFS page
        {page0 + 40, {0x1D}, 30425},            // the EAM page's bit is clear
        {34, {6, 0, 0, 0}, 20237},              // last used page past the end
        {30, {0xFF, 0xFF, 0xFF, 0xFF}, 20237},  // negative page count
    };
    std::vector<std::uint8_t> clean;
    {
        std::ifstream in(path, std::ios::binary);
        clean.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(clean.data()), static_cast<std::streamsize>(clean.size()));
        Patch(c.offset, c.bytes);
        Reopen();
        EXPECT_EQ(c.error, EngineErrorCode([&] { m.FreeSpaceManager->AllocatePage(); })) << c.offset;
        m.CloseDatabaseFile();
    }
}

// A run of allocations hands out the pages that as many single allocations
// would, and leaves the same header and maps; so does one that meets a
// damaged map midway, up to the error, which it passes on.
TEST_F(FreeSpace, ARunOfAllocationsLeavesTheFileAsSingleAllocationsDo) {
    const struct {
        const char* name;
        std::uint16_t pageSize;
        std::int32_t pagesPerExtent;
        std::int32_t before;     // pages allocated first
        std::int32_t freeEvery;  // then every n-th of them freed (0: none)
        std::int32_t run;
        std::int64_t damage = -1;  // a PFS byte cleared before the run
        std::int32_t error = 0;
    } cases[] = {
        {"a new file", 4096, 8, 0, 0, 300},
        {"holes first, then the end", 4096, 8, 40, 3, 60},
        {"across PFS and EAM pages", 64, 1, 170, 4, 300},
        {"across a PFS page of 512-byte pages", 512, 8, 3700, 9, 500},
        // Page 96, the second EAM page, reads as free once the holes are used up.
        {"a damaged map midway", 64, 1, 150, 70, 10, 380 + 40 + 12, 30425},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir.Path("base.quv"), single = dir.Path("single.quv"), run = dir.Path("run.quv");
        {
            TQUVDiskPageManager pages;
            pages.CreateDatabaseFile(base, {}, c.pageSize, c.pagesPerExtent);
            std::vector<std::int32_t> got;
            for (std::int32_t i = 0; i < c.before; ++i) got.push_back(pages.FreeSpaceManager->AllocatePage());
            for (std::size_t i = 0; c.freeEvery > 0 && i < got.size(); i += static_cast<std::size_t>(c.freeEvery))
                pages.FreeSpaceManager->FreePage(got[i]);
        }
        if (c.damage >= 0) {
            std::uint8_t byte = 0;
            {
                std::ifstream in(base, std::ios::binary);
                in.seekg(c.damage);
                in.read(reinterpret_cast<char*>(&byte), 1);
            }
            byte &= 0xFE;
            std::fstream f(base, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(c.damage);
            f.write(reinterpret_cast<const char*>(&byte), 1);
        }
        for (const std::string& copy : {single, run})
            std::filesystem::copy_file(base, copy, std::filesystem::copy_options::overwrite_existing);

        std::vector<std::int32_t> one, many;
        std::vector<std::int64_t> mapStamps;
        std::int32_t singleError = 0;
        {
            TQUVDiskPageManager pages;
            pages.OpenDatabaseFile(single, {}, {});
            singleError = EngineErrorCode([&] {
                for (std::int32_t i = 0; i < c.run; ++i) one.push_back(pages.FreeSpaceManager->AllocatePage());
            });
        }
        {
            TQUVDiskPageManager pages;
            pages.OpenDatabaseFile(run, {}, {});
            EXPECT_EQ(c.error, EngineErrorCode([&] { pages.FreeSpaceManager->AllocatePages(c.run, many); }));
            for (std::int32_t p = 0; p < pages.FileHeader().PageCount; ++p)
                if (pages.FreeSpaceManager->IsMapPage(p)) mapStamps.push_back(pages.PagePosition(p) + QUVPageStampOffset);
        }
        EXPECT_EQ(c.error, singleError);
        if (c.error != 0) {
            EXPECT_FALSE(one.empty());
        }
        EXPECT_EQ(one, many);
        // Map pages count their writes in their stamps, which a run makes fewer of.
        std::vector<std::uint8_t> files[] = {ReadFileBytes(single), ReadFileBytes(run)};
        ASSERT_EQ(files[0].size(), files[1].size());
        for (std::int64_t at : mapStamps)
            for (auto& file : files) std::fill_n(file.begin() + at, 4, 0);
        EXPECT_TRUE(files[0] == files[1]);
    }
}

} // namespace

namespace {

// What a power cut leaves of map writes the file never flushed: the mark of
// a page above the header's last used page (kept while the header's write
// was lost) or past the end of the file (the header's growth was lost), and
// an extent called full with a page free (its EAM entry kept, the PFS mark
// lost). The next open that may write mends both: the first
// allocation at the end meets no used page, and the free page is found.
TEST_F(FreeSpace, MapsAPowerCutLeftOutOfStepAreMendedByTheNextOpenThatMayWrite) {
    auto& fs = Create();
    std::vector<std::int32_t> taken;
    for (int i = 0; i < 8; ++i) taken.push_back(fs.AllocatePage());  // pages 2 to 9: extent 0 full
    const std::int32_t last = m.FileHeader().LastUsedPage, count = m.FileHeader().PageCount;
    ASSERT_EQ(9, last);
    ASSERT_LT(last + 1, count);
    m.CloseDatabaseFile();
    const std::int64_t pfsData = 380 + 40;
    std::uint8_t bytes[2] = {};
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(pfsData);
        in.read(reinterpret_cast<char*>(bytes), 2);
    }
    bytes[0] = static_cast<std::uint8_t>(bytes[0] & ~(1u << 5));             // page 5 free
    bytes[(last + 1) / 8] = static_cast<std::uint8_t>(bytes[(last + 1) / 8] | 1u << ((last + 1) % 8));  // page 10 used
    ASSERT_LT(count, 16);
    bytes[count / 8] = static_cast<std::uint8_t>(bytes[count / 8] | 1u << (count % 8));  // a page past the end
    Patch(pfsData, {bytes[0], bytes[1]});
    const TMapCheck faults = CheckFreeSpaceMaps(path, {});
    ASSERT_EQ(2u, faults.Problems.size()) << "the faults as a power cut leaves them: " << faults.Describe();

    m.OpenDatabaseFile(path, {}, {});
    m.CloseDatabaseFile();
    const TMapCheck mended = CheckFreeSpaceMaps(path, {});
    EXPECT_TRUE(mended.Problems.empty()) << mended.Describe();
    {
        std::uint8_t byte = 0;
        std::ifstream in(path, std::ios::binary);
        in.seekg(pfsData + count / 8);
        in.read(reinterpret_cast<char*>(&byte), 1);
        EXPECT_EQ(0, byte & (1u << (count % 8))) << "a bit past the end describes no page";
    }

    m.OpenDatabaseFile(path, {}, {});
    EXPECT_EQ(5, m.FreeSpaceManager->AllocatePage());
    EXPECT_EQ(last + 1, m.FreeSpaceManager->AllocatePage());
    // A file opened only for reading is left as it is.
    m.CloseDatabaseFile();
    Patch(pfsData, {bytes[0], bytes[1]});
    const std::size_t left = CheckFreeSpaceMaps(path, {}).Problems.size();
    ASSERT_GT(left, 0u);
    m.OpenDatabaseFile(path, {}, {.ReadOnly = true});
    m.CloseDatabaseFile();
    EXPECT_EQ(left, CheckFreeSpaceMaps(path, {}).Problems.size());
}

// Outside a commit the file's growth and its new maps reach the disk before
// the header counts them, and a header that lets pages go reaches it before
// the file is cut: a power cut keeps no header that counts pages the file or
// its maps lack.
TEST_F(FreeSpace, GrowthAndCutsFlushBeforeTheHeaderCountsPagesTheFileLacks) {
    auto& fs = Create();
    std::vector<std::int32_t> taken;
    for (int i = 0; i < 4; ++i) taken.push_back(fs.AllocatePage());
    const auto headerWrite = [](const TFileChange& c) { return c.Kind == TQUVFileAccessKind::Write && c.Position == 0; };
    const auto flush = [](const TFileChange& c) { return c.Kind == TQUVFileAccessKind::Flush; };
    const auto setSize = [](const TFileChange& c) { return c.Kind == TQUVFileAccessKind::SetSize; };
    TFileChangeLog grow;
    grow.Flushes = true;
    {
        TFileIOScope scope(grow);
        const std::int32_t count = m.FileHeader().PageCount;
        while (m.FileHeader().PageCount == count) taken.push_back(fs.AllocatePage());
    }
    const auto& g = grow.Changes;
    const auto indexOf = [](const std::vector<TFileChange>& log, std::size_t from, auto which) {
        std::size_t i = from;
        while (i < log.size() && !which(log[i])) ++i;
        return i;
    };
    const std::size_t growth = indexOf(g, 0, setSize);
    ASSERT_LT(growth, g.size());
    const std::size_t grownFlush = indexOf(g, growth, flush);
    ASSERT_LT(grownFlush, g.size()) << "the growth is flushed";
    const std::size_t counted = indexOf(g, growth, headerWrite);
    ASSERT_LT(counted, g.size()) << "the header counts the grown pages";
    EXPECT_LT(grownFlush, counted) << "the grown file and its maps reach the disk before the header";

    TFileChangeLog cut;
    cut.Flushes = true;
    {
        TFileIOScope scope(cut);
        while (taken.size() > 1) {
            fs.FreePage(taken.back());
            taken.pop_back();
        }
    }
    const auto& c = cut.Changes;
    const auto shrink = std::find_if(c.begin(), c.end(), setSize);
    ASSERT_NE(c.end(), shrink) << "the file was cut";
    const auto lastHeader = std::find_if(std::make_reverse_iterator(shrink), c.rend(), headerWrite);
    ASSERT_NE(c.rend(), lastHeader) << "the header lets the pages go first";
    EXPECT_TRUE(std::any_of(lastHeader.base(), shrink, flush))
        << "the header that lets the pages go reaches the disk before the cut";
}

} // namespace
