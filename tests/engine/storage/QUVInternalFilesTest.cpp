/*
 * Tests files kept inside the database as chains of linked pages, both the kind written under a
 * session and committed and the direct kind whose writes and byte locks are seen by others at
 * once. The fixture makes a fresh database for each test and opens it with one page manager, m.
 * Tests write through m, commit, and then often open a second manager on the same path, so that
 * what they read comes from the file and not from m's memory. Damage is made by patching the
 * file's bytes on disk before such a manager opens it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "EngineError.h"
#include "LittleEndian.h"
#include "QUVCompression.h"
#include "QUVDiskPageManager.h"
#include "QUVInternalFiles.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "TestBytes.h"

namespace {

constexpr std::int16_t MetadataPage = QUVPageTypeTableMetaData;
constexpr std::int16_t LocksPage = QUVPageTypeTableLocks;
// Pages changed under a session id are committed or discarded under that same id. Direct files and
// the system directory work under QUVDirectSessionId instead, so committing Session does not cover
// them.
constexpr std::int32_t Session = 3;

// Overwrites four bytes of the database file behind the page managers' backs. Opening for both
// input and output keeps the rest of the file, where output alone would truncate it. The stream
// closes on return, so the bytes are written out before a test opens its next manager.
void PatchI32(const std::string& path, std::int64_t offset, std::int32_t value) {
    std::uint8_t bytes[4];
    rtl::StoreI32(bytes, 0, value);
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(bytes), 4);
}

class InternalFiles : public ::testing::Test {
protected:
    // The database must exist on disk before m can open it.
    void SetUp() override {
        CreateTestDatabase(path);
        Open(m);
    }
    void Open(TQUVDiskPageManager& manager) { OpenTestDatabase(manager, path); }
    // A committed transacted file holding `bytes`; its first page.
    std::int32_t NewTransactedFile(const std::vector<std::uint8_t>& bytes) {
        // Level 0 and algorithm 0 store the bytes plain, so the stored size equals the size given
        // and the number of pages can be computed from it. Without the commit another manager
        // would not find the file.
        TQUVInternalDBTransactedAccessFile f(&m, MetadataPage);
        f.CreateFile(Session);
        f.WriteFile(Session, bytes.data(), 0, 0, static_cast<std::int32_t>(bytes.size()));
        m.CommitSessionPages(Session);
        return f.FirstPage;
    }
    // The pages of a chain as the committed file holds them.
    static std::vector<std::int32_t> Chain(TQUVDiskPageManager& manager, std::int32_t first, std::int16_t type) {
        std::vector<std::int32_t> pages;
        // The limit of 100 pages ends the walk should the links form a loop; -1 marks the last
        // page.
        for (std::int32_t p = first; p != -1 && pages.size() < 100;) {
            pages.push_back(p);
            // The guard holds one page for one turn of the loop, so the link is read from the
            // buffer before the page is released.
            auto page = TQUVPageGuard::Get(manager, Session, p, type, true);
            p = rtl::LoadI32(page->GetBuffer(), QUVPageNextPageOffset);
        }
        return pages;
    }
    // Byte position of a page in the database file. Tests add QUVPageNextPageOffset to reach its
    // link, or 40 to skip the page header and reach its data.
    std::int64_t PageFileOffset(std::int32_t pageNo) const { return m.PagePosition(pageNo); }

    // The order matters: path is built from dir, and as members are destroyed in reverse, m is
    // gone before dir is.
    TTempDir dir;
    std::string path = dir.Path("db.quv");
    TQUVDiskPageManager m;
};

// --- transacted files ---

TEST_F(InternalFiles, ChainLengthFollowsTheStoredSize) {
    struct Case {
        std::int32_t size;
        std::size_t pages;
    };
    // A page has 4056 data bytes and the first one gives 10 of them to the file header. So 4046 +
    // 10 = 4056 just fills one page and 4047 needs a second; 8102 + 10 = 8112 fills two and 8103
    // needs a third. An empty file still has its first page, for the header.
    for (const Case c : {Case{0, 1}, {4046, 1}, {4047, 2}, {8102, 2}, {8103, 3}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(static_cast<std::int32_t>(c.pages), QUVInternalFilePageCount(c.size, 4056));
        const std::int32_t first = NewTransactedFile(RandomBytes(static_cast<std::size_t>(c.size)));
        EXPECT_EQ(c.pages, Chain(m, first, MetadataPage).size());
    }
}

TEST_F(InternalFiles, TransactedContentsRoundTripPlainAndCompressed) {
    struct Case {
        std::uint8_t algorithm;
        std::int32_t size;
    };
    // The plain 9000 bytes and the two compressed cases cover both ways of storing, and 9000 bytes
    // need three pages, so reading has to follow the links.
    const Case cases[] = {{0, 1}, {0, 9000}, {1, 20000}, {2, 5000}};
    std::vector<std::int32_t> firstPages;
    for (const Case& c : cases) {
        TQUVInternalDBTransactedAccessFile f(&m, MetadataPage);
        f.CreateFile(Session);
        const auto bytes = TextBytes(static_cast<std::size_t>(c.size), c.algorithm);
        f.WriteFile(Session, bytes.data(), 6, c.algorithm, c.size);
        firstPages.push_back(f.FirstPage);
    }
    // One commit covers all four files, since they were written under the same session.
    m.CommitSessionPages(Session);
    TQUVDiskPageManager other;
    Open(other);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "algorithm " << int(c.algorithm) << ", " << c.size << " bytes");
        TQUVInternalDBTransactedAccessFile f(&other, MetadataPage);
        f.Open(firstPages[i]);
        std::int32_t stored, original;
        bool justRead;
        std::uint8_t algorithm;
        f.GetInfo(Session, true, stored, justRead, algorithm, original);
        EXPECT_EQ(c.size, original);
        EXPECT_EQ(c.algorithm, algorithm);
        // Plain contents are stored byte for byte. The text from TextBytes is repetitive enough
        // that a compressed file must take less than half its size, which shows that compression
        // took place.
        if (c.algorithm == 0) EXPECT_EQ(c.size, stored);
        else EXPECT_LT(stored, c.size / 2);

        // The one byte more than the contents is a marker: it must still be 0xEE after the read.
        std::vector<std::uint8_t> back(static_cast<std::size_t>(c.size) + 1, 0xEE);
        f.ReadFile(Session, back.data(), true, c.size);
        EXPECT_TRUE(std::equal(back.begin(), back.end() - 1, TextBytes(back.size() - 1, c.algorithm).begin()));
        EXPECT_EQ(0xEE, back.back()) << "read past the count";

        // Reading more than the contents raises and reads nothing.
        std::fill(back.begin(), back.end(), 0xEE);
        // The buffer has room for c.size + 1 bytes, so the request is wrong only for the file and
        // not for the memory behind it.
        const EQUVException e = CatchEngineError([&] { f.ReadFile(Session, back.data(), true, c.size + 1); });
        EXPECT_EQ(30387, e.NativeError);
        EXPECT_NE(std::string::npos,
                  e.Message.find("Cannot Read internal file. FileSize=" + std::to_string(c.size) +
                                 ". ReadSize=" + std::to_string(c.size + 1)));
        EXPECT_EQ(std::vector<std::uint8_t>(back.size(), 0xEE), back);
    }
}

TEST_F(InternalFiles, TheFirstPageStartsWithTheFileHeader) {
    TQUVInternalDBTransactedAccessFile f(&m, MetadataPage);
    f.CreateFile(Session);
    const auto bytes = TextBytes(3000);
    f.WriteFile(Session, bytes.data(), 9, caZlib, 3000);
    // Nothing is committed yet; the page is fetched under the session that wrote it, which sees
    // its own changes.
    auto page = TQUVPageGuard::Get(m, Session, f.FirstPage, MetadataPage, true);
    const std::uint8_t* data = page->GetData();
    // The header is 10 bytes: its own length at 0, the stored size at 1, the original size at 5
    // and the algorithm at 9. The contents follow from offset 10.
    EXPECT_EQ(10, data[0]);
    const std::int32_t stored = rtl::LoadI32(data, 1);
    EXPECT_GT(stored, 0);
    EXPECT_EQ(3000, rtl::LoadI32(data, 5));
    EXPECT_EQ(caZlib, data[9]);
    // A single page is enough here, as even the plain 3000 bytes and the header come to 3010 of
    // 4056, so the link stays at -1.
    EXPECT_EQ(-1, rtl::LoadI32(page->GetBuffer(), QUVPageNextPageOffset));
}

TEST_F(InternalFiles, ShrinkingCutsTheChainAndFreesThePagesBehindIt) {
    const auto big = RandomBytes(10000);
    TQUVInternalDBTransactedAccessFile f(&m, MetadataPage);
    f.Open(NewTransactedFile(big));
    const std::vector<std::int32_t> before = Chain(m, f.FirstPage, MetadataPage);
    // 10000 + 10 bytes over 4056 per page gives three pages, so the shrink below has two to free.
    ASSERT_EQ(3u, before.size());

    const auto small = RandomBytes(100, 2);
    f.WriteFile(Session, small.data(), 0, 0, 100);
    m.CommitSessionPages(Session);
    // The first page must stay the same one, because its number is how the file is found again.
    EXPECT_EQ(std::vector<std::int32_t>{before[0]}, Chain(m, f.FirstPage, MetadataPage));
    std::vector<std::uint8_t> shrunk(100);
    f.ReadFile(Session, shrunk.data(), true, 100);
    EXPECT_EQ(small, shrunk);
    std::set<std::int32_t> freed(before.begin() + 1, before.end());
    // New pages are expected to come from the freed ones first. Each erase must return 1, so a
    // page that was not freed, or one handed out twice, fails the test.
    for (int i = 0; i < 2; ++i) {
        auto page = TQUVPageGuard::New(m, Session, QUVPageTypeTableRecord);
        EXPECT_EQ(1u, freed.erase(page->PageNo)) << "page " << page->PageNo << " was not given back";
    }
    // Gives up the two pages just taken, so that they do not end up in the database as stray
    // records.
    m.DiscardSessionPages(Session);

    // Growing again links new pages after the cut.
    f.WriteFile(Session, big.data(), 0, 0, 10000);
    m.CommitSessionPages(Session);
    EXPECT_EQ(3u, Chain(m, f.FirstPage, MetadataPage).size());
    std::vector<std::uint8_t> back(10000);
    f.ReadFile(Session, back.data(), true, 10000);
    EXPECT_EQ(big, back);
}

TEST_F(InternalFiles, ADamagedChainRaisesInsteadOfLoopingOrOverrunning) {
    const std::vector<std::int32_t> chain = Chain(m, NewTransactedFile(RandomBytes(9000)), MetadataPage);
    ASSERT_EQ(3u, chain.size());
    // Both positions are worked out while the chain is intact. The links are then patched in turn,
    // second page first, and each change stays in the file for the steps after it.
    const std::int64_t nextOfSecond = PageFileOffset(chain[1]) + QUVPageNextPageOffset;
    const std::int64_t nextOfFirst = PageFileOffset(chain[0]) + QUVPageNextPageOffset;

    // The chain runs back into itself.
    PatchI32(path, nextOfSecond, chain[0]);
    {
        // A new manager is needed after each patch, since m may still hold the pages as they were
        // before it.
        TQUVDiskPageManager other;
        Open(other);
        TQUVInternalDBTransactedAccessFile g(&other, MetadataPage);
        g.Open(chain[0]);
        // Deleting and cutting both walk the links to free pages, so both have to notice that page
        // one comes round again.
        EXPECT_EQ(30384, EngineErrorCode([&] { g.DeleteFile(Session, -1); }));
        EXPECT_EQ(30384, EngineErrorCode([&] { g.SetSize(Session, 100, 0, 100); }));
        // The refused calls may have changed pages before they raised; discarding drops such
        // changes.
        other.DiscardSessionPages(Session);
    }
    // The chain ends before the stored size does.
    PatchI32(path, nextOfFirst, -1);
    TQUVDiskPageManager other;
    Open(other);
    TQUVInternalDBTransactedAccessFile g(&other, MetadataPage);
    g.Open(chain[0]);
    std::vector<std::uint8_t> back(9000);
    const EQUVException e = CatchEngineError([&] { g.ReadFile(Session, back.data(), true, 9000); });
    EXPECT_EQ(30388, e.NativeError);
    EXPECT_EQ("Cannot Read % bytes from internal file. FileSize=9000. ReadSize=4046, Count=9000 - Native error: 30388",
              e.Message);

    // A compressed file whose stored size its chain cannot hold is refused before anything is sized by it.
    PatchI32(path, PageFileOffset(chain[0]) + 40 + 1, 0x7FFFFFF0);
    PatchI32(path, PageFileOffset(chain[0]) + 40 + 9, caZlib);
    TQUVDiskPageManager third;
    Open(third);
    TQUVInternalDBTransactedAccessFile h(&third, MetadataPage);
    h.Open(chain[0]);
    EXPECT_EQ(30388, EngineErrorCode([&] { h.ReadFile(Session, back.data(), true, 9000); }));
}

// A header's sizes are what readers size their buffers by; sizes that cannot
// be true are refused before that.
TEST_F(InternalFiles, HeaderSizesThatCannotBeTrueAreRefused) {
    const std::int32_t first = NewTransactedFile(RandomBytes(100));
    struct Case {
        std::int32_t stored, original;
        std::uint8_t algorithm;
        std::int32_t code;  // of GetOriginalSize; 0 for none
    };
    const Case cases[] = {
        {100, 100, caNone, 0},
        {-1, -1, caNone, 20395},
        {100, -5, caZlib, 20395},
        {100, 200, caNone, 20395},             // plain bytes of another size than stored
        {100, 103200, caZlib, 0},              // as far as deflate can expand them
        {100, 103201, caZlib, 20395},          // further
        {5000, 5000, caNone, 30388},           // more than the one page holds
        {0x7FFFFFF0, 0x7FFFFFF0, caNone, 30388},
    };
    // Every case rewrites all three fields, so nothing is left over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " " + std::to_string(c.original));
        PatchI32(path, PageFileOffset(first) + 40 + 1, c.stored);
        PatchI32(path, PageFileOffset(first) + 40 + 5, c.original);
        // Four bytes are written though the algorithm takes one. The other three fall on the start
        // of the contents, which this test does not read.
        PatchI32(path, PageFileOffset(first) + 40 + 9, c.algorithm);
        TQUVDiskPageManager other;
        Open(other);
        TQUVInternalDBTransactedAccessFile f(&other, MetadataPage);
        f.Open(first);
        // The inner check runs only if GetOriginalSize returns; when it raises, the outer one
        // compares the error code.
        EXPECT_EQ(c.code, EngineErrorCode([&] { EXPECT_EQ(c.original, f.GetOriginalSize(Session)); }));
    }
}

TEST_F(InternalFiles, ClosedAndDoubleCreatedTransactedFilesAreRefused) {
    TQUVInternalDBTransactedAccessFile f(&m, MetadataPage);
    std::uint8_t b[4] = {};
    // The names are those the messages carry, and they can differ from the method called:
    // GetOriginalSize reports itself as GetSize.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"GetSize", [&] { f.GetOriginalSize(Session); }},
        {"SetSize", [&] { f.SetSize(Session, 1, 0, 1); }},
        {"ReadFile", [&] { f.ReadFile(Session, b, true, 1); }},
        {"WriteFile", [&] { f.WriteFile(Session, b, 0, 0, 1); }},
    };
    for (const auto& [name, op] : ops) {
        const EQUVException e = CatchEngineError(op);
        EXPECT_EQ(30389, e.NativeError) << name;
        EXPECT_EQ(std::string("Cannot perform this operation (") + name + ") on closed internal file - Native error: 30389",
                  e.Message);
    }
    f.CreateFile(Session);
    // A second create on an open file would lose hold of the first chain, so it is refused and the
    // message names the page already in use.
    const EQUVException e = CatchEngineError([&] { f.CreateFile(Session); });
    EXPECT_EQ(30383, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("StartPageNo=" + std::to_string(f.FirstPage)));
    // Compressing nothing is a compression failure.
    EXPECT_EQ(20187, EngineErrorCode([&] { f.WriteFile(Session, b, 1, caZlib, 0); }));
    m.DiscardSessionPages(Session);
}

TEST_F(InternalFiles, TheSystemDirectoryListsSystemFilesFromPageTwo) {
    {
        TQUVSystemDirectory d(&m);
        d.CreateNew();
        // The directory has to be the first file made in a fresh database, as it must land on page
        // 2 where Load looks for it.
        EXPECT_EQ(2, d.File.FirstPage);
        d.AddEntry(2, 5);
        d.AddEntry(1, 7);
        d.Save();
        m.CommitSessionPages(QUVDirectSessionId);
    }
    TQUVDiskPageManager other;
    Open(other);
    TQUVSystemDirectory d(&other);
    d.Load();
    EXPECT_EQ(10, d.File.GetOriginalSize(QUVDirectSessionId));
    std::uint8_t raw[10];
    d.File.ReadFile(QUVDirectSessionId, raw, true, 10);
    // Each entry is five bytes, the file's type and then its first page as a little-endian
    // integer, in the order added and not sorted: 2 with page 5, then 1 with page 7.
    EXPECT_EQ((std::vector<std::uint8_t>{2, 5, 0, 0, 0, 1, 7, 0, 0, 0}), std::vector<std::uint8_t>(raw, raw + 10));
    EXPECT_EQ(7, d.FindEntry(1));
    EXPECT_EQ(5, d.FindEntry(2));
    EXPECT_EQ(-1, d.FindEntry(3));

    // A directory that does not get page 2 is refused.
    TQUVSystemDirectory late(&other);
    // Page 2 is taken by the saved directory, so the new one is given another page and refused.
    const EQUVException e = CatchEngineError([&] { late.CreateNew(); });
    EXPECT_EQ(30392, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("SystemDirectoryPageNo=" + std::to_string(late.File.FirstPage) +
                                                ". Real PageNo=2."));
    other.DiscardSessionPages(QUVDirectSessionId);
}

// --- direct files ---

class DirectFiles : public InternalFiles {
protected:
    // A committed direct file of `size` bytes; its first page.
    std::int32_t NewDirectFile(std::int32_t size, std::int16_t type = LocksPage) {
        // Unlike transacted files, a direct file gets its size when it is created, and its pages
        // are committed under QUVDirectSessionId.
        TQUVInternalDBDirectAccessFile f(&m, type);
        f.CreateFile(size);
        m.CommitSessionPages(QUVDirectSessionId);
        return f.FirstPage;
    }
};

TEST_F(DirectFiles, SeekMapsStoredBytesToPagesAndOffsets) {
    const std::int32_t first = NewDirectFile(6000);
    TQUVInternalDBDirectAccessFile f(&m, LocksPage);
    f.Open(first);
    ASSERT_EQ(2, f.PageList.Count());
    EXPECT_EQ(6000, f.Size);
    const std::int32_t second = f.PageList[1];
    struct Case {
        std::int32_t position, page, offset;
    };
    // Offsets count from the start of the page: 40 for the page header, and 10 more on the first
    // page for the file header. So 0 maps to 50 and 4045 to 4095, the page's last byte; 4046 opens
    // the second page at 40. The end itself is allowed: 6000 - 4046 + 40 = 1994.
    for (const Case c : {Case{0, first, 50}, {4045, first, 4095}, {4046, second, 40}, {6000, second, 1994}}) {
        // Neither -9 is a possible result, so an output that Seek left unset would show.
        std::int32_t page = -9, offset = -9;
        f.Seek(c.position, page, offset);
        EXPECT_EQ(c.page, page) << c.position;
        EXPECT_EQ(c.offset, offset) << c.position;
    }
    std::int32_t page, offset;
    const EQUVException e = CatchEngineError([&] { f.Seek(6001, page, offset); });
    EXPECT_EQ("Seek position bigger then file size. FileSize=6000. Position=6001 - Native error: 20159", e.Message);

    // A file of one page holds what the page can, whatever size it was made with.
    TQUVInternalDBDirectAccessFile small(&m, LocksPage);
    small.Open(NewDirectFile(500));
    // Size is the 4046 bytes the page has room for, while GetSize gives the 500 the file was made
    // with.
    EXPECT_EQ(4046, small.Size);
    EXPECT_EQ(500, small.GetSize());
    EXPECT_EQ(1, small.PageList.Count());
    // Position 4046 equals Size, but would map to offset 4096, just past the page, so here the end
    // is refused.
    EXPECT_EQ(20159, EngineErrorCode([&] { small.Seek(4046, page, offset); }));
}

TEST_F(DirectFiles, WritesReachTheFileAtOnceAcrossPages) {
    const std::int32_t first = NewDirectFile(6000);
    TQUVInternalDBDirectAccessFile f(&m, LocksPage);
    f.Open(first);
    const auto bytes = RandomBytes(100);
    // Bytes 4000 to 4045 go to the first page and the other 54 to the second. There is no commit
    // before the second manager reads them.
    f.DirectWriteBuffer(bytes.data(), 100, 4000);

    TQUVDiskPageManager other;
    Open(other);
    TQUVInternalDBDirectAccessFile g(&other, LocksPage);
    g.Open(first);
    std::vector<std::uint8_t> back(100);
    g.DirectReadBuffer(back.data(), 100, 4000);
    EXPECT_EQ(bytes, back);

    // Position 5999 is the last byte, so a count of 2 would run one past the end.
    const EQUVException e = CatchEngineError([&] { f.DirectWriteBuffer(bytes.data(), 2, 5999); });
    EXPECT_EQ("Cannot write after end of file. FileSize=6000. Position=5999, Count=2 - Native error: 20158", e.Message);

    // Pages of another type are not this file's.
    TQUVInternalDBDirectAccessFile wrong(&other, QUVPageTypeActiveSessionList);
    EXPECT_EQ("Invalid PageType found: 7 but wanted: 5 - Native error: 20155",
              CatchEngineError([&] { wrong.Open(first); }).Message);
}

TEST_F(DirectFiles, ByteLocksAreSeenThroughOtherHandlesAcrossPages) {
    const std::int32_t first = NewDirectFile(6000);
    TQUVInternalDBDirectAccessFile f(&m, LocksPage);
    f.Open(first);
    TQUVDiskPageManager other;
    Open(other);
    TQUVInternalDBDirectAccessFile g(&other, LocksPage);
    g.Open(first);

    // The two handles belong to different managers, so a lock taken through one has to be found
    // through the other.
    ASSERT_TRUE(g.LockByte(5999));
    EXPECT_TRUE(f.IsByteLocked(5999));
    EXPECT_FALSE(f.LockByte(5999));
    EXPECT_TRUE(f.IsRegionLocked(4000, 2000)) << "only the last byte, on the second page, is held";
    EXPECT_TRUE(f.IsRegionLocked(5999, 1));
    // 4000 + 1999 stops at byte 5998, just short of the locked one. A region of no bytes, as
    // below, is not locked even at a locked position.
    EXPECT_FALSE(f.IsRegionLocked(4000, 1999));
    EXPECT_FALSE(f.IsRegionLocked(5999, 0));

    // The file lock is the first byte of the first page.
    ASSERT_TRUE(g.LockFile());
    EXPECT_FALSE(f.LockFile());
    // This is byte 0 of the page itself, in the page header. The contents start at offset 50, so
    // the file lock does not stand for any byte of the contents.
    EXPECT_TRUE(m.IsPageByteLocked(first, 0));
    EXPECT_TRUE(g.UnlockFile());
    EXPECT_TRUE(f.LockFile());
    EXPECT_TRUE(g.UnlockByte(5999));
    // f still holds the file lock here, and yet no byte of the contents counts as locked.
    EXPECT_FALSE(f.IsRegionLocked(0, 6000));
}

TEST_F(DirectFiles, ClosedDamagedAndDoubleCreatedFilesAreRefused) {
    TQUVInternalDBDirectAccessFile f(&m, LocksPage);
    std::uint8_t b[4] = {};
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"GetSize", [&] { f.GetSize(); }},
        {"DirectReadBuffer", [&] { f.DirectReadBuffer(b, 1, 0); }},
        {"DirectWriteBuffer", [&] { f.DirectWriteBuffer(b, 1, 0); }},
        {"LockFile", [&] { f.LockFile(); }},
        {"UnlockFile", [&] { f.UnlockFile(); }},
        {"LockByte", [&] { f.LockByte(0); }},
        {"UnlockByte", [&] { f.UnlockByte(0); }},
        {"IsByteLocked", [&] { f.IsByteLocked(0); }},
        {"IsRegionLocked", [&] { f.IsRegionLocked(0, 1); }},
    };
    for (const auto& [name, op] : ops) {
        EXPECT_EQ(std::string("Cannot perform this operation (") + name + ") on closed internal file - Native error: 20156",
                  CatchEngineError(op).Message);
    }
    f.CreateFile(10);
    EXPECT_EQ(20157, EngineErrorCode([&] { f.CreateFile(10); }));
    m.DiscardSessionPages(QUVDirectSessionId);

    // A chain of three pages whose second page links back to the first.
    const std::int32_t first = NewDirectFile(9000);
    TQUVInternalDBDirectAccessFile g(&m, LocksPage);
    // Opened before the patch, because g's page list tells where the second page lies and the
    // damaged chain can no longer be opened.
    g.Open(first);
    PatchI32(path, PageFileOffset(g.PageList[1]) + QUVPageNextPageOffset, first);
    TQUVInternalDBDirectAccessFile h(&m, LocksPage);
    // h uses the same manager as g, so the error also depends on Open seeing the patched link and
    // not an older copy of the page.
    EXPECT_EQ(20154, EngineErrorCode([&] { h.Open(first); }));
    EXPECT_EQ(20154, EngineErrorCode([&] { h.DeleteFile(first); }));
}

} // namespace
