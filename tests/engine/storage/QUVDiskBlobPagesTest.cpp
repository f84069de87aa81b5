/*
 * Tests how BLOB values lie on disk pages, below the record layer: small values packed as entries
 * of a shared page, large ones spread over a chain of pages with a page list. The tests write a
 * value, compare the page bytes at fixed offsets, read it back and look at which pages a session
 * is to free. Others overwrite single header or list fields and expect an engine error code
 * instead of data. Where a second session reads or frees a value, the writing session has
 * committed first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "EngineError.h"
#include "LittleEndian.h"
#include "QUVDiskBlobManager.h"
#include "QUVDiskPageManager.h"
#include "QUVFreeSpaceManager.h"
#include "TempDir.h"
#include "TestBytes.h"

namespace {

// Builds the value the page code takes. A plain size of 0 stands for the raw size, and an empty
// raw leaves Raw null, which RawOf turns back into an empty vector.
TQUVCachedBlob MakeBlob(const std::vector<std::uint8_t>& raw, std::int32_t blocks = 1, std::int64_t plain = 0) {
    TQUVCachedBlob blob;
    blob.BlockCount = blocks;
    blob.PlainSize = plain ? plain : std::int64_t(raw.size());
    if (!raw.empty()) {
        blob.Raw = TQUVMemoryHolder(std::int64_t(raw.size()));
        std::memcpy(blob.Raw.get(), raw.data(), raw.size());
    }
    return blob;
}

std::vector<std::uint8_t> RawOf(const TQUVCachedBlob& blob) {
    return blob.Raw ? std::vector<std::uint8_t>(blob.Raw.get(), blob.Raw.get() + blob.RawSize())
                    : std::vector<std::uint8_t>{};
}

// Every test starts with a new file of 4096-byte pages. A page has 4056 data bytes, and offsets in
// the tests count from the start of those.
class BlobPages : public ::testing::Test {
protected:
    void SetUp() override { pages.CreateDatabaseFile(dir.Path("db.quv"), {}, 4096, 8); }
    // Sorted, so tests compare sets of pages and not the order of freeing. A session that does not
    // exist gives an empty list too, the same as one with nothing to free.
    std::vector<std::int32_t> PagesToFree(std::int32_t sessionId) {
        std::int32_t index;
        if (!pages.FindSession(sessionId, index)) return {};
        std::vector<std::int32_t> list = pages.Session(index).PagesToFree;
        std::sort(list.begin(), list.end());
        return list;
    }

    TTempDir dir;
    // Declared after dir, so it is destroyed before the directory its file lies in.
    TQUVDiskPageManager pages;
};

TEST_F(BlobPages, SizeRuleAtAPageOf4096) {
    // A page starts with a 2-byte entry count and an entry has a 22-byte header: 2 + 22 + 4031 =
    // 4055. With 4032 raw bytes the entry would fill all 4056, and that already counts as large.
    EXPECT_TRUE(QUVIsSmallBlob(4031, 4056));
    EXPECT_FALSE(QUVIsSmallBlob(4032, 4056));
}

TEST_F(BlobPages, SmallEntriesArePackedAndMoveDownOnRemoval) {
    auto page = TQUVPageGuard::New(pages, 0, QUVPageTypeTableBlob);
    TQUVSmallBlobPage view(page.get());
    std::vector<TQUVBlobReference> refs(3);
    const std::vector<std::vector<std::uint8_t>> raws{RandomBytes(10, 1), RandomBytes(20, 2), RandomBytes(30, 3)};
    // The used size passed is 0 each time, yet the entries come out one behind the other, so their
    // place follows from the page's own entries.
    for (int i = 0; i < 3; ++i) view.AddBlob(MakeBlob(raws[i], i + 1, 100 + i), 0, refs[i]);
    const std::uint8_t* d = page->GetData();
    EXPECT_EQ(3, rtl::LoadU16(d, 0));
    // Entry 1 starts behind entry 0: 2 + 22 + 10.
    EXPECT_EQ(1, rtl::LoadI16(d, 34));
    // Header fields relative to the entry at 34: id at 0, block count at 2, raw size at 6, plain
    // size at 14, raw bytes from 22. All are stored unaligned.
    EXPECT_EQ(2, rtl::LoadI32(d, 36));
    EXPECT_EQ(20, rtl::LoadI64(d, 40));
    EXPECT_EQ(101, rtl::LoadI64(d, 48));
    EXPECT_EQ(0, std::memcmp(d + 56, raws[1].data(), 20));
    for (int i = 0; i < 3; ++i) EXPECT_EQ((TQUVBlobReference{page->PageNo, std::int16_t(i)}), refs[i]);

    std::int32_t size = 0;
    view.RemoveBlob(refs[1], size);
    // The size reported is the whole entry, 22 + 20, not just its raw bytes.
    EXPECT_EQ(42, size);
    EXPECT_EQ(2, rtl::LoadU16(d, 0));
    EXPECT_EQ(2, rtl::LoadI16(d, 34));  // the third entry moved down, id kept
    EXPECT_EQ(0, std::memcmp(d + 56, raws[2].data(), 30));
    TQUVCachedBlob out;
    // References hold ids, not positions, so refs[2] must still find its value after the move.
    view.ReadBlob(out, refs[2]);
    EXPECT_EQ(raws[2], RawOf(out));
    EXPECT_EQ(3, out.BlockCount);
    EXPECT_EQ(102, out.PlainSize);
    // The entry count (2) is taken, so the next id is 3.
    EXPECT_EQ(3, view.NewBlobId());
    EXPECT_EQ(20171, EngineErrorCode([&] { view.RemoveBlob(refs[1], size); }));
    // A value missing from its page is an error, never an empty value.
    EXPECT_EQ(20171, EngineErrorCode([&] { view.ReadBlob(out, refs[1]); }));
}

TEST_F(BlobPages, NewIdsSkip255) {
    auto page = TQUVPageGuard::New(pages, 0, QUVPageTypeTableBlob);
    // 128 empty entries with ids 0 and 128 to 254: counting from 128 reaches 255.
    std::uint8_t* d = page->GetData();
    rtl::StoreU16(d, 0, 128);
    for (int k = 0; k < 128; ++k)
        TQUVBlobHeader{std::int16_t(k == 0 ? 0 : 127 + k), 0, 0, 0}.Store(d + 2 + k * QUVBlobHeaderSize);
    // 255 marks a large value in a reference, so a small entry must not be given it.
    EXPECT_EQ(256, TQUVSmallBlobPage(page.get()).NewBlobId());
}

TEST_F(BlobPages, AFullPageAndDamagedEntriesAreRefused) {
    auto page = TQUVPageGuard::New(pages, 0, QUVPageTypeTableBlob);
    TQUVSmallBlobPage view(page.get());
    TQUVBlobReference ref;
    view.AddBlob(MakeBlob(RandomBytes(4000)), 0, ref);
    // The first entry takes 22 + 4000 = 4022 bytes, so the next would start at 4024 and end at
    // 4086, past 4056. The 4022 passed in does not count the 2 leading bytes, and the message
    // repeats it beside the offset found on the page.
    auto e = CatchEngineError([&] { view.AddBlob(MakeBlob(RandomBytes(40)), 4022, ref); });
    EXPECT_EQ("Cannot add blob. Page is full: BlobCount=1, BlobOffset=4024, BlobSize=62, PageDataSize=4056, "
              "SizeInBlobPageIndex=4022 - Native error: 20290",
              e.Message);

    // An entry whose raw size runs past the page, and a count larger than the entries.
    std::uint8_t* d = page->GetData();
    // Raw size field of entry 0: 2 bytes of count, then 6 into the header. Reading reports damage
    // (20162), while removing reports the entry as not found (20171).
    rtl::StoreI64(d, 2 + 6, 5000);
    TQUVCachedBlob out;
    EXPECT_EQ(20162, EngineErrorCode([&] { view.ReadBlob(out, {page->PageNo, 0}); }));
    std::int32_t size;
    EXPECT_EQ(20171, EngineErrorCode([&] { view.RemoveBlob({page->PageNo, 0}, size); }));
    rtl::StoreI64(d, 2 + 6, 4000);
    // 500 headers alone would take 11000 bytes, so the search for id 7 cannot get through the
    // claimed entries. That is damage, not a missing value.
    rtl::StoreU16(d, 0, 500);
    EXPECT_EQ(20162, EngineErrorCode([&] { view.ReadBlob(out, {page->PageNo, 7}); }));
}

TEST_F(BlobPages, LargeBlobLayoutAcrossThreePages) {
    // The first page has a 32-byte header and so 4024 raw bytes, the second 4056. That makes 8080
    // and leaves 1920 for the third, where the page list follows directly.
    const auto raw = RandomBytes(10000);
    const TQUVBlobReference ref = TQUVLargeBlob::Write(pages, 0, MakeBlob(raw, 4, 12345));
    EXPECT_EQ(QUVLargeBlobId, ref.Id);
    TQUVLargeBlobPages chain = TQUVLargeBlob::ReadPages(pages, 0, ref.PageNo);
    ASSERT_EQ(3u, chain.DataPages.size());
    EXPECT_EQ(ref.PageNo, chain.DataPages[0]);
    EXPECT_EQ(std::vector<std::int32_t>{chain.DataPages[2]}, chain.ListPages);
    {
        auto first = TQUVPageGuard::Get(pages, 0, ref.PageNo, QUVPageTypeTableBlob, true);
        const std::uint8_t* d = first->GetData();
        EXPECT_EQ(4, rtl::LoadI32(d, 2));
        EXPECT_EQ(10000, rtl::LoadI64(d, 6));
        EXPECT_EQ(12345, rtl::LoadI64(d, 14));
        // Where the page list starts: its page number at 22, the offset in that page at 26. The
        // number of data pages is at 28.
        EXPECT_EQ(chain.DataPages[2], rtl::LoadI32(d, 22));
        EXPECT_EQ(1920, rtl::LoadU16(d, 26));
        EXPECT_EQ(3, rtl::LoadI32(d, 28));
        EXPECT_EQ(0, std::memcmp(d + 32, raw.data(), 4024));
        auto third = TQUVPageGuard::Get(pages, 0, chain.DataPages[2], QUVPageTypeTableBlob, true);
        EXPECT_EQ(0, std::memcmp(third->GetData(), raw.data() + 8080, 1920));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(chain.DataPages[i], rtl::LoadI32(third->GetData(), 1920 + 4 * i));
    }
    pages.CommitSessionPages(0);

    TQUVCachedBlob out;
    TQUVLargeBlob::Read(pages, 1, ref.PageNo, out);
    EXPECT_EQ(raw, RawOf(out));
    EXPECT_EQ(4, out.BlockCount);
    EXPECT_EQ(12345, out.PlainSize);
    EXPECT_TRUE(TQUVLargeBlob::IsLikely(pages, 1, ref.PageNo));
    TQUVLargeBlob::Free(pages, 1, ref.PageNo);
    std::sort(chain.DataPages.begin(), chain.DataPages.end());
    // The list shares the third data page, which must be freed once, not twice.
    EXPECT_EQ(chain.DataPages, PagesToFree(1));
}

TEST_F(BlobPages, ListOfAFullLastPageStartsOnANewPage) {
    // 4024 bytes on the first page and 4056 on the second fill both exactly.
    const auto raw = RandomBytes(8080);
    const TQUVBlobReference ref = TQUVLargeBlob::Write(pages, 0, MakeBlob(raw));
    const TQUVLargeBlobPages chain = TQUVLargeBlob::ReadPages(pages, 0, ref.PageNo);
    ASSERT_EQ(2u, chain.DataPages.size());
    ASSERT_EQ(1u, chain.ListPages.size());
    EXPECT_NE(chain.DataPages[1], chain.ListPages[0]);
    {
        auto first = TQUVPageGuard::Get(pages, 0, ref.PageNo, QUVPageTypeTableBlob, true);
        EXPECT_EQ(chain.ListPages[0], rtl::LoadI32(first->GetData(), 22));
        EXPECT_EQ(0, rtl::LoadU16(first->GetData(), 26));
    }
    TQUVCachedBlob out;
    TQUVLargeBlob::Read(pages, 0, ref.PageNo, out);
    EXPECT_EQ(raw, RawOf(out));
    pages.CommitSessionPages(0);
    TQUVLargeBlob::Free(pages, 0, ref.PageNo);
    // Here the list has a page of its own, so freeing must give back three pages for two data
    // pages.
    std::vector<std::int32_t> all{chain.DataPages[0], chain.DataPages[1], chain.ListPages[0]};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, PagesToFree(0));
}

TEST_F(BlobPages, AListLongerThanOnePageIsChained) {
    // A 1024-byte page holds 246 list entries from offset 0, so 300 data pages need two list pages.
    TQUVDiskPageManager small;
    small.CreateDatabaseFile(dir.Path("small.quv"), {}, 1024, 8);
    const std::int32_t d = small.PageDataSize;
    // Fills all 300 pages to the last byte, so the list cannot begin behind the raw bytes.
    const auto raw = RandomBytes(std::size_t(d - 32 + 299 * d));
    const TQUVBlobReference ref = TQUVLargeBlob::Write(small, 0, MakeBlob(raw));
    const TQUVLargeBlobPages chain = TQUVLargeBlob::ReadPages(small, 0, ref.PageNo);
    EXPECT_EQ(300u, chain.DataPages.size());
    EXPECT_EQ(2u, chain.ListPages.size());
    TQUVCachedBlob out;
    TQUVLargeBlob::Read(small, 0, ref.PageNo, out);
    EXPECT_EQ(raw, RawOf(out));
}

TEST_F(BlobPages, DamagedLargeBlobsFreeNothing) {
    const TQUVBlobReference ref = TQUVLargeBlob::Write(pages, 0, MakeBlob(RandomBytes(10000)));
    const TQUVLargeBlobPages chain = TQUVLargeBlob::ReadPages(pages, 0, ref.PageNo);
    pages.CommitSessionPages(0);
    struct Case {
        const char* what;
        // Each case overwrites four bytes at offset on pageNo. For the raw size this is only the
        // low half of a 64-bit field.
        std::int32_t pageNo, offset, value;
    };
    for (const Case& c : std::vector<Case>{
             {"page count that does not match the raw size", ref.PageNo, 28, 4},
             {"list naming a page twice", chain.DataPages[2], 1920 + 4, chain.DataPages[0]},
             {"list not starting at the first page", chain.DataPages[2], 1920, chain.DataPages[1]},
             {"raw size past every page", ref.PageNo, 6, 0x7FFFFFFF},
         }) {
        std::int32_t saved;
        {
            auto page = TQUVPageGuard::Get(pages, 0, c.pageNo, QUVPageTypeTableBlob, true);
            saved = rtl::LoadI32(page->GetData(), std::size_t(c.offset));
            rtl::StoreI32(page->GetData(), std::size_t(c.offset), c.value);
            page->Dirty = true;
        }
        EXPECT_EQ(20162, EngineErrorCode([&] { TQUVLargeBlob::Free(pages, 0, ref.PageNo); })) << c.what;
        // The whole chain must be checked before the first page is freed. Freeing while walking
        // would leave a half-freed value, or free pages of others.
        EXPECT_TRUE(PagesToFree(0).empty()) << c.what;
        auto page = TQUVPageGuard::Get(pages, 0, c.pageNo, QUVPageTypeTableBlob, true);
        rtl::StoreI32(page->GetData(), std::size_t(c.offset), saved);
    }
}

TEST_F(BlobPages, ASmallBlobPageIsNotTakenForALargeOne) {
    auto page = TQUVPageGuard::New(pages, 0, QUVPageTypeTableBlob);
    TQUVBlobReference ref;
    TQUVSmallBlobPage(page.get()).AddBlob(MakeBlob(RandomBytes(100)), 0, ref);
    // Kept because the guard no longer holds the page after Release.
    const std::int32_t pageNo = page->PageNo;
    page.Release();
    EXPECT_FALSE(TQUVLargeBlob::IsLikely(pages, 0, pageNo));
    // A page number this small file does not reach gives false, not an error.
    EXPECT_FALSE(TQUVLargeBlob::IsLikely(pages, 0, 12345));
}

// A store that hands out page numbers one at a time only.
class TOneByOnePages : public TQUVDiskPageManager {
public:
    // The refusal must not fail the write: TQUVLargeBlob::Write then has to take its pages singly.
    bool AllocatePageNos(std::int32_t, std::vector<std::int32_t>&) override { return false; }
};

TEST_F(BlobPages, ALargeBlobTakenInOneRunIsStoredAsOneTakenPageByPage) {
    // 1024-byte pages: 952 raw bytes on the first page, 984 on the others.
    const struct {
        const char* where;
        // With 960, 8 bytes reach the second page and the list starts at offset 8. With two bytes
        // left, no 4-byte list entry fits there.
        std::size_t raw;
    } cases[] = {
        {"list behind the raw bytes of the second page", 960},
        {"list behind the raw bytes of the third page", 952 + 984 + 500},
        {"last page full: list on a page of its own", 952 + 984},
        {"two bytes left: the list goes on to the next page", 952 + 984 - 2},
        {"list over two pages", 952 + 299 * 984},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TQUVDiskPageManager run;
        TOneByOnePages single;
        TQUVDiskPageManager* both[] = {&run, &single};
        const auto raw = RandomBytes(c.raw, 7);
        std::vector<TQUVBlobReference> refs;
        for (TQUVDiskPageManager* m : both) {
            const std::string path = dir.Path(m == &run ? "run.quv" : "single.quv");
            // Both paths are used again by each case, so the file of the case before has to go.
            std::filesystem::remove(path);
            m->CreateDatabaseFile(path, {}, 1024, 8);
            // Holes for the new value to fill first.
            std::vector<std::int32_t> taken;
            for (int i = 0; i < 30; ++i) taken.push_back(m->FreeSpaceManager->AllocatePage());
            // Frees every fourth of the 30 pages, 8 in all. Both stores get the same holes, so any
            // difference in page numbers comes from the way pages are taken.
            for (std::size_t i = 0; i < taken.size(); i += 4) m->FreeSpaceManager->FreePage(taken[i]);
            refs.push_back(TQUVLargeBlob::Write(*m, 0, MakeBlob(raw, 2, 99)));
            m->CommitSessionPages(0);
        }
        EXPECT_EQ(refs[0], refs[1]);
        const TQUVLargeBlobPages chains[] = {TQUVLargeBlob::ReadPages(run, 0, refs[0].PageNo),
                                             TQUVLargeBlob::ReadPages(single, 0, refs[1].PageNo)};
        EXPECT_EQ(chains[0].DataPages, chains[1].DataPages);
        EXPECT_EQ(chains[0].ListPages, chains[1].ListPages);
        // Must hold before the loop, which uses one file's page count to index both.
        ASSERT_EQ(run.FileHeader().PageCount, single.FileHeader().PageCount);
        EXPECT_EQ(run.FileHeader().LastUsedPage, single.FileHeader().LastUsedPage);
        for (std::int32_t p = 0; p < run.FileHeader().PageCount; ++p) {
            ASSERT_EQ(run.FreeSpaceManager->IsPageUsed(p), single.FreeSpaceManager->IsPageUsed(p)) << p;
            // Unused pages are skipped since their leftover bytes carry no meaning, and map pages
            // since IsPageUsed has compared what they record.
            if (run.FreeSpaceManager->IsMapPage(p) || !run.FreeSpaceManager->IsPageUsed(p)) continue;
            std::vector<std::uint8_t> pages[2];
            for (int k = 0; k < 2; ++k) {
                pages[k].resize(984);
                // Leaves out the 40-byte page header and compares the 984 data bytes, as 1024 - 40
                // = 984.
                both[k]->ReadPagePart(pages[k].data(), p, 40, 984);
            }
            EXPECT_TRUE(pages[0] == pages[1]) << "page " << p;
        }
        TQUVCachedBlob out;
        TQUVLargeBlob::Read(run, 1, refs[0].PageNo, out);
        EXPECT_EQ(raw, RawOf(out));
    }
}

} // namespace
