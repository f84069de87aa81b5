/*
 * Checks the page store that keeps its pages in memory: how numbers are handed out, freed and
 * reused, and how the store is written to a stream and read back. Pages are made and changed
 * through guards for session 0, and CommitSessionPages(0) then carries out frees and copies grown
 * pages back. The store's counters and buffers are read directly in between, so the order of guard
 * release, commit and check matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BTreeTestSupport.h"
#include "QUVStreams.h"

namespace {

// The guard ends with the function, so the page is unpinned by the time a caller commits; a commit
// refuses pinned pages.
std::int32_t NewPage(TQUVPageManager& pm, std::uint8_t fill) {
    TQUVPageGuard page = TQUVPageGuard::New(pm, 0, 12);
    std::memset(page->GetData(), fill, static_cast<std::size_t>(page->GetDataSize()));
    return page->PageNo;
}

TEST(MemoryPageManager, FreedNumbersAreReusedWithTheirBuffers) {
    TQUVMemoryPageManager pm;
    EXPECT_EQ(pm.PageSize, 4096);
    EXPECT_EQ(pm.PageHeaderSize, 0);
    for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(NewPage(pm, i), i);
    pm.CommitSessionPages(0);
    const std::uint8_t* buffer2 = pm.PageBuffers[2].get();
    // The number is given back by the next commit, not here, which then takes PageCount from 5 to
    // 4.
    pm.ScheduleFreePage(0, 2);
    pm.CommitSessionPages(0);
    EXPECT_EQ(pm.PageCount, 4);
    EXPECT_FALSE(pm.UsedPages.GetBit(2));

    TQUVPageGuard again = TQUVPageGuard::New(pm, 0, 12);
    EXPECT_EQ(again->PageNo, 2);
    EXPECT_EQ(again->Buffer, buffer2);
    EXPECT_FALSE(again->OwnsBuffer);
    EXPECT_EQ(again->GetData()[100], 2) << "the old bytes stay in the reused buffer";
    EXPECT_EQ(pm.PageCount, 5);
    EXPECT_EQ(pm.MaxPageNo, 4);
    EXPECT_EQ(pm.PageCapacity, 50);
}

TEST(MemoryPageManager, StoreGrowsByItsStepWithABlockPerNumberHandedOut) {
    TQUVMemoryPageManager pm;
    // Numbers 0 to 49 fill the first step of 50 and number 50 needs a second, so the capacity is
    // 100 with 51 blocks.
    for (int i = 0; i < 51; ++i) NewPage(pm, 0);
    EXPECT_EQ(pm.PageCapacity, 100);
    EXPECT_EQ(pm.UsedPages.BitCount(), 100);
    EXPECT_EQ(pm.PageBuffers.size(), 51u);
    pm.CommitSessionPages(0);
    // The stored form holds every number the store has room for.
    TQUVMemoryStream stream;
    pm.SaveToStream(stream);
    stream.SetPosition(0);
    TQUVMemoryPageManager copy;
    copy.LoadFromStream(stream);
    EXPECT_EQ(copy.PageCapacity, 100);
    EXPECT_EQ(copy.PageCount, 51);
}

TEST(MemoryPageManager, UnallocatedPagesCannotBeReadOrWritten) {
    TQUVMemoryPageManager pm;
    NewPage(pm, 1);
    pm.CommitSessionPages(0);
    // Made without the cache, so the store itself answers for numbers it did not hand out: 1
    // within its capacity, 70 beyond it, -3 below zero.
    TQUVPage stray(&pm);
    for (const std::int32_t no : {1, 70, -3}) {
        stray.PageNo = no;
        EXPECT_EQ(EngineErrorCode([&] { pm.ReadPage(stray); }), 10392) << no;
        EXPECT_EQ(EngineErrorCode([&] { pm.WritePage(stray); }), 10393) << no;
    }
}

TEST(MemoryPageManager, GrownPagesAreCopiedBackAtCommit) {
    TQUVMemoryPageManager pm;
    const std::int32_t no = NewPage(pm, 7);
    pm.CommitSessionPages(0);
    {
        TQUVPageGuard page = TQUVPageGuard::Get(pm, 0, no, 12, true);
        // 4116 bytes do not fit the store's 4096-byte block, so the page moves to a buffer of its
        // own and its changes miss the store until the commit.
        page->ExpandBuffer(4096 + 20);
        EXPECT_TRUE(page->OwnsBuffer);
        page->GetData()[10] = 99;
        page->Dirty = true;
    }
    EXPECT_EQ(pm.PageBuffers[static_cast<std::size_t>(no)].get()[10], 7);
    pm.CommitSessionPages(0);
    EXPECT_EQ(pm.PageBuffers[static_cast<std::size_t>(no)].get()[10], 99);
}

// A saved store holds zeros wherever a new page was not written, even when
// its block comes from memory that held other bytes.
TEST(MemoryPageManager, ASavedStoreHoldsZerosWhereNothingWasWritten) {
    for (std::int32_t round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        {
            // Blocks of a page's size, filled and freed: the next ones may be these.
            std::vector<TQUVMemoryHolder> used;
            for (std::int32_t i = 0; i < 4; ++i) {
                used.emplace_back(4096);
                std::memset(used.back().get(), 0xA5, 4096);
            }
        }
        TQUVMemoryPageManager pm;
        std::int32_t no = 0;
        {
            TQUVPageGuard page = TQUVPageGuard::New(pm, 0, 12);
            no = page->PageNo;
            page->GetData()[100] = 1;
        }
        pm.CommitSessionPages(0);
        TQUVMemoryStream stream;
        pm.SaveToStream(stream);
        // The page bytes end the stream, so taking the capacity times 4096 off its size gives the
        // start of page 0.
        const std::int64_t pages = stream.Size() - pm.PageCapacity * std::int64_t(4096);
        std::vector<std::uint8_t> page(4096);
        stream.SetPosition(pages + no * std::int64_t(4096));
        ReadStreamChecked(page.data(), 4096, stream, 1);
        std::vector<std::uint8_t> expected(4096, 0);
        expected[100] = 1;
        EXPECT_EQ(expected, page);
    }
}

TEST(MemoryPageManager, StoredFormRoundTripsAndDamageIsRefused) {
    TQUVMemoryPageManager pm;
    for (std::uint8_t i = 0; i < 3; ++i) NewPage(pm, static_cast<std::uint8_t>(0x10 + i));
    pm.ScheduleFreePage(0, 1);
    pm.CommitSessionPages(0);
    TQUVMemoryStream stream;
    pm.SaveToStream(stream);
    // A head of 20 bytes, then 15, of which 7 are 50 bits rounded up to bytes, then 204800 of
    // pages: 204835 in all.
    EXPECT_EQ(stream.Size(), 4 + 4 + 4 + 2 + 2 + 4 + (4 + 4 + 7) + 50 * 4096);
    std::uint8_t head[20];
    stream.SetPosition(0);
    ReadStreamChecked(head, 20, stream, 1);
    EXPECT_EQ(rtl::LoadI32(head, 0), 50);  // capacity
    EXPECT_EQ(rtl::LoadI32(head, 4), 2);   // highest number handed out
    EXPECT_EQ(rtl::LoadI32(head, 8), 50);  // growth step
    EXPECT_EQ(rtl::LoadU16(head, 12), 4096);
    EXPECT_EQ(rtl::LoadU16(head, 14), 0);
    EXPECT_EQ(rtl::LoadI32(head, 16), 2);  // page count

    TQUVMemoryPageManager copy;
    stream.SetPosition(0);
    copy.LoadFromStream(stream);
    EXPECT_EQ(copy.PageCount, 2);
    EXPECT_TRUE(copy.UsedPages.GetBit(0));
    EXPECT_FALSE(copy.UsedPages.GetBit(1));
    EXPECT_EQ(copy.PageBuffers[2].get()[4095], 0x12);
    // Freeing page 1 cleared its bit but not its buffer, so the old bytes are stored too.
    EXPECT_EQ(copy.PageBuffers[1].get()[0], 0x11);

    // A stream of another page size, or one cut short, is refused before anything changes.
    stream.SetPosition(12);
    const std::uint16_t otherSize = 512;
    WriteStreamChecked(&otherSize, 2, stream, 1);
    stream.SetPosition(0);
    TQUVMemoryPageManager refused;
    EXPECT_EQ(EngineErrorCode([&] { refused.LoadFromStream(stream); }), QUVInvalidPageStoreCode);
    EXPECT_EQ(refused.PageCapacity, 0);
    stream.SetPosition(12);
    // With the right page size back in place, the missing last byte is the one reason left to
    // refuse.
    const std::uint16_t pageSize = 4096;
    WriteStreamChecked(&pageSize, 2, stream, 1);
    stream.SetSize(stream.Size() - 1);
    stream.SetPosition(0);
    EXPECT_EQ(EngineErrorCode([&] { refused.LoadFromStream(stream); }), QUVInvalidPageStoreCode);
}

} // namespace
