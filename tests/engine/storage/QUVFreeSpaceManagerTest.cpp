#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "EngineError.h"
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

} // namespace
