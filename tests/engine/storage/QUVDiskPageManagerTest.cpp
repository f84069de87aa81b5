/*
 * Tests TQUVDiskPageManager against the bytes it leaves on disk: file layout, encryption, change
 * stamps, locking, commits with their journal, and the return of pages after failed writes. The
 * fixture supplies a path and small helpers; tests create a file, close the manager by ending its
 * block, then inspect or patch the raw bytes and open the file with another manager. Pages are
 * reached through guards, which have to be released before CommitSessionPages, since a commit
 * refuses a page still held. File scopes log or refuse file operations, and a fake clock stands in
 * for lock waits. Offsets in the tests count from the database signature, normally at byte 0.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineError.h"
#include "TestBytes.h"
#include "FakeClock.h"
#include "FileFaults.h"
#include "LittleEndian.h"
#include "QUVCompression.h"
#include "QUVDiskPageManager.h"
#include "QUVExcept.h"
#include "QUVFreeSpaceManager.h"
#include "TempDir.h"

namespace {

// Overwrites bytes at an absolute file offset. Tests call it with no manager open on the file, so
// the next open meets the patched bytes.
void PatchFile(const std::string& path, std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Opening for both input and output keeps the existing content; output alone would truncate
    // the file.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Turns pairs of hex digits into bytes, skipping blanks and line feeds. Digits must come in pairs,
// but pairs may touch: joined literals ending in "45" and starting with "4C" form "454C", read as
// 0x45 and 0x4C.
std::vector<std::uint8_t> Hex(const char* text) {
    std::vector<std::uint8_t> out;
    for (const char* p = text; *p;) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

constexpr std::int16_t RecordPage = QUVPageTypeTableRecord;

// The path names no file at first, so each test creates its own. The helpers work for session 0
// unless a session is passed.
class DiskFile : public ::testing::Test {
protected:
    // The fixed 8 is the number of pages per extent, stored at offset 28 of the header.
    void Create(TQUVDiskPageManager& m, const TQUVPassword& password = {}, std::uint16_t pageSize = 4096) {
        m.CreateDatabaseFile(path, password, pageSize, 8);
    }
    // Returns the repair flag alone; tests that need the read-only or multi-user result call
    // OpenDatabaseFile themselves.
    bool Open(TQUVDiskPageManager& m, const TQUVPassword& password = {}, bool multiUser = false) {
        return m.OpenDatabaseFile(path, password, {.MultiUser = multiUser}).RepairNeeded;
    }
    // A committed page of session 0 whose data area is `fill` throughout.
    static std::int32_t AddPage(TQUVDiskPageManager& m, std::uint8_t fill) {
        std::int32_t pageNo;
        {
            // The inner block releases the guard before the commit, which would otherwise fail
            // with 20152. In a new file the first call returns page 2, because pages 0 and 1 are
            // kept for the manager's own use.
            auto page = TQUVPageGuard::New(m, 0, RecordPage);
            std::memset(page->GetData(), fill, static_cast<std::size_t>(page->GetDataSize()));
            pageNo = page->PageNo;
        }
        m.CommitSessionPages(0);
        return pageNo;
    }
    // A commit that takes no page: `pageNo` rewritten in place.
    static void RewriteInPlace(TQUVDiskPageManager& m, std::int32_t pageNo) {
        {
            auto page = TQUVPageGuard::Get(m, 0, pageNo, RecordPage, false);
            page->GetData()[0] = 2;
            // Marks the change for the commit. No page is allocated, so the change counter moves
            // on while the file keeps its size.
            page->Dirty = true;
        }
        m.CommitSessionPages(0);
    }
    // Reads as the given session, which lets a test compare what different sessions see of one
    // page.
    static std::uint8_t FirstByte(TQUVDiskPageManager& m, std::int32_t session, std::int32_t pageNo) {
        auto page = TQUVPageGuard::Get(m, session, pageNo, RecordPage, true);
        return page->GetData()[0];
    }

    TTempDir dir;
    std::string path = dir.Path("db.quv");
};

TEST_F(DiskFile, NewFileLayout) {
    {
        // The block closes the file before its bytes are compared.
        TQUVDiskPageManager m;
        Create(m);
    }
    // A new file ends where page 0 will begin, at byte 380, so its whole content is compared here.
    std::vector<std::uint8_t> expected(380, 0);
    const auto header = Hex(
        "51 55 56 41 52 31 4F 4E 44 41 54 41 42 41 53 45"  // signature
        "4C 00"                                           // header size 76
        "85 EB 51 B8 1E 85 14 40"                         // version 5.13
        "00 10 08 00"                                     // page size 4096, 8 pages per extent
        "00 00 00 00 FF FF FF FF 00 00 00 00"             // page count, last used page, change counter
        "02 00");                                         // commit state, not encrypted
    // These 44 bytes cover offsets 0 to 43; the rest of the 76-byte header stays zero.
    std::copy(header.begin(), header.end(), expected.begin());
    // Little-endian 0x0118 is 280. The blocks follow one another: 76 + 280 = 356 starts the lock
    // block, 356 + 20 = 376 holds the object id counter, and its 4 bytes end at 380.
    expected[76] = 0x18;  // encryption block size 280
    expected[77] = 0x01;
    expected[356] = 20;  // lock block size
    EXPECT_EQ(expected, ReadFileBytes(path));
}

TEST_F(DiskFile, PasswordCheckBlock) {
    {
        TQUVDiskPageManager m;
        Create(m, {"secret", 5});
    }
    const auto bytes = ReadFileBytes(path);
    ASSERT_EQ(380u, bytes.size());
    // Marks the file as encrypted; the plain file of the layout test has 0 here. The algorithm
    // code follows at 78, in the encryption block.
    EXPECT_EQ(0xFF, bytes[43]);
    EXPECT_EQ(5, bytes[78]);
    // The check data is 256 bytes at 80 to 335, followed at 76 + 260 = 336 by the CRC of its plain
    // form. Deciphering with the right password must therefore reproduce that CRC.
    std::vector<std::uint8_t> check(bytes.begin() + 80, bytes.begin() + 336);
    ASSERT_TRUE(QUVDecryptPageData(5, check.data(), 256, "secret"));
    EXPECT_EQ(rtl::LoadU32(bytes.data(), 76 + 260), UpdateCrc32(0, check.data(), 256));
    for (std::uint8_t b : check) EXPECT_LT(b, 255);

    TQUVDiskPageManager right;
    // Algorithm 0 is passed on purpose although the file was made with 5. The password decides
    // whether the file opens, and the code stored in the file is taken over.
    EXPECT_FALSE(Open(right, {"secret", 0}));
    EXPECT_EQ(5, right.GetPassword().EncryptionAlgorithm);  // the file's algorithm wins
    TQUVDiskPageManager wrong;
    // Differs from the right password in the case of one letter, so the comparison must be exact.
    // Giving no password at all fails with the same number.
    auto e = CatchEngineError([&] { Open(wrong, {"Secret", 5}); });
    EXPECT_EQ(30445, e.NativeError);
    EXPECT_EQ("Cannot open database because incorrect password - Native error: 30445", e.Message);
    TQUVDiskPageManager none;
    EXPECT_EQ(30445, CatchEngineError([&] { Open(none); }).NativeError);
}

TEST_F(DiskFile, PlainFileOpensWithAnyPassword) {
    {
        TQUVDiskPageManager m;
        Create(m);
        AddPage(m, 7);
    }
    TQUVDiskPageManager m;
    // The file has no encryption, so neither the password nor the algorithm passed here may affect
    // the open or the reading of pages.
    Open(m, {"whatever", 3});
    EXPECT_EQ(7, FirstByte(m, 0, 2));
}

TEST_F(DiskFile, EveryAlgorithmRoundTripsPagesAndDetectsDamage) {
    // A fresh file is created over the same path for each algorithm code, 0 to 7; code 0 enciphers
    // as well.
    for (std::uint8_t code = 0; code < 8; ++code) {
        SCOPED_TRACE(int(code));
        std::int32_t pageNo;
        {
            TQUVDiskPageManager m;
            Create(m, {"pw", code});
            pageNo = AddPage(m, 0x3C);
        }
        const auto bytes = ReadFileBytes(path);
        // The page number is 2, so the page starts at 380 + 2 * 4096 = 8572. Its header takes 40
        // bytes with the algorithm code at byte 20, and the data begins at byte 40.
        const std::size_t pos = 380 + std::size_t(pageNo) * 4096;
        EXPECT_EQ(code, bytes[pos + 20]);
        EXPECT_NE(0x3C, bytes[pos + 40]);
        // The free-space maps stay plain: page 0 marks pages 0 to 2 used.
        EXPECT_EQ(0x07, bytes[380 + 40]);
        {
            // A new manager has nothing cached, so the page really is read from the file and
            // deciphered. The block closes it again before the file is patched.
            TQUVDiskPageManager m;
            Open(m, {"pw", code});
            auto page = TQUVPageGuard::Get(m, 0, pageNo, RecordPage, false);
            for (std::int32_t i = 0; i < page->GetDataSize(); ++i) ASSERT_EQ(0x3C, page->GetData()[i]);
        }
        // Flips one bit inside the enciphered data, well past the page header. A single changed
        // bit must be enough for the CRC check to fail.
        PatchFile(path, static_cast<std::int64_t>(pos + 1000), {static_cast<std::uint8_t>(bytes[pos + 1000] ^ 1)});
        TQUVDiskPageManager m;
        Open(m, {"pw", code});
        auto e = CatchEngineError([&] { m.GetPage(0, pageNo, RecordPage, false); });
        EXPECT_EQ(30446, e.NativeError);
        EXPECT_NE(std::string::npos, e.Message.find("Check CRC failed. PageNo: 2"));
        // A page that failed its check must not stay in the shared list, where a later request
        // could find it.
        EXPECT_EQ(0, m.SharedList.GetCount());
    }
}

TEST_F(DiskFile, PagesWithoutEncryptOnWriteStayPlain) {
    TQUVDiskPageManager m;
    Create(m, {"pw", 0});
    std::int32_t pageNo;
    {
        auto page = TQUVPageGuard::New(m, QUVDirectSessionId, RecordPage);
        // Set before the commit, which writes the page. The file as a whole is encrypted, yet this
        // page's first data byte must stand in it unchanged.
        page->EncryptOnWrite = false;
        page->GetData()[0] = 0x42;
        pageNo = page->PageNo;
    }
    // Changes belong to the session that made them, so the commit names the same id the page was
    // created under.
    m.CommitSessionPages(QUVDirectSessionId);
    EXPECT_EQ(0x42, ReadFileBytes(path)[380 + std::size_t(pageNo) * 4096 + 40]);
    auto page = TQUVPageGuard::Get(m, 0, pageNo, RecordPage, false);
    EXPECT_EQ(0x42, page->GetData()[0]);
}

TEST_F(DiskFile, AFailedWriteLeavesTheCachedPagePlain) {
    TQUVDiskPageManager m;
    Create(m, {"pw", 1});
    const std::int32_t pageNo = AddPage(m, 0x11);
    // A page object set up by hand: PageNo tells ReadPage what to load, and the test keeps the
    // object across the failed write.
    TQUVPage page(&m);
    page.PageNo = pageNo;
    m.ReadPage(page);
    page.GetData()[0] = 0x22;
    // A read-only handle refuses the write.
    m.File.CloseFile();
    m.File.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
    EXPECT_EQ(10469, CatchEngineError([&] { m.WritePage(page); }).NativeError);
    // Byte 0 holds the change and byte 1 the fill from AddPage. Both must still be readable, so a
    // failed write may not leave enciphered data in memory.
    EXPECT_EQ(0x22, page.GetData()[0]);
    EXPECT_EQ(0x11, page.GetData()[1]);
    // The same page object is written again through a writable handle. Had the first attempt left
    // it enciphered, this write would store it enciphered twice.
    m.File.CloseFile();
    m.File.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::Exclusive);
    m.WritePage(page);
    m.CloseDatabaseFile();
    // A separate manager reads the result from the file, independent of the page object above.
    TQUVDiskPageManager other;
    Open(other, {"pw", 1});
    auto back = TQUVPageGuard::Get(other, 0, pageNo, RecordPage, false);
    EXPECT_EQ(0x22, back->GetData()[0]);
    EXPECT_EQ(0x11, back->GetData()[1]);
}

TEST_F(DiskFile, ChangeStampsWrapAndRestart) {
    // Each write raises the page's stamp by one up to 0x7FFFFFFC. From that value or any above it
    // the next stamp is 0, so 0x7FFFFFFF restarts instead of overflowing.
    const struct {
        std::int32_t before, after;
    } cases[] = {{0, 1}, {0x7FFFFFFB, 0x7FFFFFFC}, {0x7FFFFFFC, 0}, {0x7FFFFFFF, 0}, {0x7FFFFFFD, 0}};
    TQUVDiskPageManager m;
    Create(m);
    const std::int32_t pageNo = AddPage(m, 1);
    for (const auto& c : cases) {
        TQUVPage page(&m);
        page.PageNo = pageNo;
        m.ReadPage(page);
        // Changes the stamp in memory alone; WritePage then stores its successor, which is read
        // back from the file.
        page.SetHeaderStamp(c.before);
        m.WritePage(page);
        EXPECT_EQ(c.after, m.ReadPageChangeCounter(pageNo)) << c.before;
    }
}

TEST_F(DiskFile, DatabaseAfterOtherData) {
    {
        TQUVDiskPageManager m;
        Create(m);
        AddPage(m, 9);
    }
    auto db = ReadFileBytes(path);
    // Puts 20000 filler bytes in front of the database, so the open has to search for the
    // signature instead of expecting it at byte 0.
    std::vector<std::uint8_t> image(20000, 0xEE);
    image.insert(image.end(), db.begin(), db.end());
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    TQUVDiskPageManager m;
    EXPECT_FALSE(Open(m));
    // Every position now moves by 20000: page 2 starts at 20000 + 380 + 8192 = 28572.
    EXPECT_EQ(20000, m.SignaturePosition);
    EXPECT_EQ(20000 + 380 + 2 * 4096, m.PagePosition(2));
    EXPECT_EQ(9, FirstByte(m, 0, 2));
    // The lock bytes move with the database.
    ASSERT_TRUE(m.LockDatabase());
    // A second handle on the file, since the question is what other openers see of the manager's
    // lock.
    TQUVDatabaseFile other;
    other.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    EXPECT_TRUE(other.IsByteLocked(20000 + 360));
    // The lock byte is 360 counted from the signature. The unshifted position must stay free, or
    // the lock would fall into the foreign data.
    EXPECT_FALSE(other.IsByteLocked(360));
    m.UnlockDatabase();
}

TEST_F(DiskFile, OpenReportsRepairAndRefusesDamagedFormats) {
    std::vector<std::uint8_t> clean;
    {
        TQUVDiskPageManager m;
        Create(m);
        AddPage(m, 1);
    }
    clean = ReadFileBytes(path);
    // Writes the undamaged image back before each case, so that the damage of one case does not
    // add to the next.
    auto restore = [&] {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(clean.data()), static_cast<std::streamsize>(clean.size()));
    };
    std::vector<std::uint8_t> old(8);
    rtl::StoreF64(old.data(), 0, 2.5);
    // An error of 0 means the open succeeds and the repair flag is compared instead. Of the
    // refused sizes, a page of 40 bytes is all header, and a lock block of 4 bytes at 356 ends
    // just before the database lock byte at 360.
    const struct {
        std::int64_t offset;
        std::vector<std::uint8_t> bytes;
        bool repair;
        std::int32_t error;
    } cases[] = {
        {42, {1}, true, 0},              // a commit that did not finish
        {18, old, true, 0},              // an older format
        {0, {'X'}, false, 10470},        // signature
        {76, {0x17, 0x01}, false, 20237},  // encryption block size 279
        {26, {40, 0}, false, 20237},     // page size without a data area
        {28, {0, 0}, false, 20237},      // no pages per extent
        {356, {4, 0}, false, 20237},     // lock block too small for its lock bytes
    };
    for (const auto& c : cases) {
        restore();
        PatchFile(path, c.offset, c.bytes);
        TQUVDiskPageManager m;
        if (c.error) {
            EXPECT_EQ(c.error, CatchEngineError([&] { Open(m); }).NativeError) << c.offset;
        } else {
            EXPECT_EQ(c.repair, Open(m)) << c.offset;
        }
    }
}

TEST_F(DiskFile, ObjectIdsAndPageParts) {
    TQUVDiskPageManager m;
    Create(m);
    EXPECT_EQ(1, m.NextObjectId());
    EXPECT_EQ(2, m.NextObjectId());
    // The counter at byte 376 is written with each id handed out, without waiting for a commit.
    EXPECT_EQ(2, rtl::LoadI32(ReadFileBytes(path).data(), 376));

    AddPage(m, 0);
    const std::uint8_t part[3] = {1, 2, 3};
    // 4093 + 3 = 4096 ends exactly at the page's end and is allowed. The calls below go past it,
    // to 4100 when reading and 4097 when writing, and have a separate error for each direction.
    m.WritePagePart(part, 2, 4093, 3);
    std::uint8_t back[3] = {};
    m.ReadPagePart(back, 2, 4093, 3);
    EXPECT_EQ(0, std::memcmp(part, back, 3));
    auto e = CatchEngineError([&] { m.ReadPagePart(back, 2, 4090, 10); });
    EXPECT_EQ(10476, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("invalid page offset = 4100, page size = 4096"));
    EXPECT_EQ(10477, CatchEngineError([&] { m.WritePagePart(part, 2, 4094, 3); }).NativeError);
    EXPECT_EQ(10471, CatchEngineError([&] { m.PagePosition(-1); }).NativeError);
}

TEST_F(DiskFile, ASecondSingleUserOpenerGetsTheFileReadOnly) {
    {
        TQUVDiskPageManager m;
        Create(m);
        // Leaves the stored counter at 1, the value the read-only opener starts from below.
        m.NextObjectId();
    }
    TQUVDiskPageManager first;
    Open(first);
    // While the first manager has the file as a single user, a second single user gets it read
    // only, but a multi-user opener gets it writable.
    for (bool multiUser : {false, true}) {
        TQUVDiskPageManager second;
        const bool readOnly = second.OpenDatabaseFile(path, {}, {.MultiUser = multiUser}).ReadOnly;
        EXPECT_EQ(!multiUser, readOnly) << multiUser;
        if (readOnly) {
            // A read-only file keeps its counter and hands out an id near it.
            const std::int32_t id = second.NextObjectId();
            // The stored counter is 1, so the bounds 2 to 10001 allow a step of 1 to 10000 above
            // it.
            EXPECT_GE(id, 2);
            EXPECT_LE(id, 10001);
            EXPECT_EQ(1, rtl::LoadI32(ReadFileBytes(path).data(), 376));
        }
    }
}

TEST_F(DiskFile, OpenOptionsDecideTheModesAndTheResultReportsThem) {
    // Pairs the options asked for with the result, access mode and share mode expected. writable
    // sets the file's permission before the open, so the last case is refused writing by the file
    // itself.
    struct Case {
        const char* name;
        TQUVDatabaseOpenOptions options;
        bool writable;
        TQUVDatabaseOpenResult result;
        TQUVAccessMode access;
        TQUVShareMode share;
    };
    // Options give way to one another: exclusive use cancels multi-user, but a read-only request
    // keeps multi-user and opens the file shared even when exclusive use is asked for too.
    std::vector<Case> cases = {
        {"single user", {}, true, {}, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite},
        {"multi-user", {.MultiUser = true}, true, {.MultiUser = true}, TQUVAccessMode::ReadWrite,
         TQUVShareMode::ReadWrite},
        {"exclusive drops multi-user", {.Exclusive = true, .MultiUser = true}, true, {}, TQUVAccessMode::ReadWrite,
         TQUVShareMode::Exclusive},
        {"read only as asked", {.ReadOnly = true, .Exclusive = true, .MultiUser = true}, true,
         {.ReadOnly = true, .MultiUser = true}, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite},
    };
    // No one may write it, the system's administrator included: read only,
    // and multi-user as asked, so that a writer who comes once it may be
    // written again connects beside this reader.
    cases.push_back({"a file no one may write", {.MultiUser = true}, false, {.ReadOnly = true, .MultiUser = true},
                     TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite});
    {
        TQUVDiskPageManager m;
        Create(m);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each open, because the permission decides whether the manager can get a
        // writable handle.
        ASSERT_EQ(0, ::chmod(path.c_str(), c.writable ? 0644 : 0444));
        TQUVDiskPageManager m;
        const TQUVDatabaseOpenResult opened = m.OpenDatabaseFile(path, {}, c.options);
        EXPECT_EQ(c.result.ReadOnly, opened.ReadOnly);
        EXPECT_EQ(c.result.MultiUser, opened.MultiUser);
        EXPECT_FALSE(opened.RepairNeeded);
        EXPECT_EQ(c.result.MultiUser, m.MultiUser);
        // Exclusive keeps the option as asked, even in the read-only case where the file is opened
        // shared. Code that needs the real mode has to look at ShareMode.
        EXPECT_EQ(c.options.Exclusive, m.Exclusive);
        EXPECT_EQ(c.access, m.File.AccessMode());
        EXPECT_EQ(c.share, m.File.ShareMode());
    }
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
}

TEST_F(DiskFile, DatabaseLockNests) {
    {
        TQUVDiskPageManager m;
        Create(m);
    }
    TQUVDiskPageManager m;
    Open(m, {}, true);
    TQUVDatabaseFile other;
    // Probes the lock byte from outside, as another opener of the file would.
    other.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    ASSERT_TRUE(m.LockDatabase());
    ASSERT_TRUE(m.LockDatabase());
    EXPECT_TRUE(m.UnlockDatabase());
    // Two locks were taken and one given back, so the byte must still be held. The second unlock
    // frees it, and a third finds nothing to undo and returns false.
    EXPECT_TRUE(other.IsByteLocked(360));
    EXPECT_TRUE(m.UnlockDatabase());
    EXPECT_FALSE(other.IsByteLocked(360));
    EXPECT_FALSE(m.UnlockDatabase());
}

TEST_F(DiskFile, CommitsCountAndLeaveTheFileIdle) {
    TQUVDiskPageManager m;
    Create(m);
    AddPage(m, 1);
    AddPage(m, 2);
    // The change counter at byte 38 counts commits: two calls of AddPage make it 2.
    EXPECT_EQ(2, rtl::LoadI32(ReadFileBytes(path).data(), 38));
    // A commit refused for a page still held leaves no trace in the file.
    TQUVPageGuard::New(m, 0, RecordPage);
    // Read after the new page is taken, since that alone marks the page in the file. From here on
    // the refused commit may not change a byte.
    const auto bytes = ReadFileBytes(path);
    EXPECT_EQ(2, bytes[42]);
    {
        auto held = TQUVPageGuard::Get(m, 0, 2, RecordPage, false);
        EXPECT_EQ(20152, CatchEngineError([&] { m.CommitSessionPages(0); }).NativeError);
    }
    EXPECT_EQ(bytes, ReadFileBytes(path));
    // The guard is gone, so the same commit now succeeds and raises the counter from 2 to 3. The
    // refused attempt was not counted.
    m.CommitSessionPages(0);
    EXPECT_EQ(3, rtl::LoadI32(ReadFileBytes(path).data(), 38));
}

// A file left in the middle of a commit keeps saying so through every later
// commit, whoever makes it: only a rebuild of the file makes it sound again.
TEST_F(DiskFile, AnUnfinishedCommitIsNotForgottenByTheNextOne) {
    {
        TQUVDiskPageManager m;
        Create(m);
        AddPage(m, 1);
    }
    // Done after the manager has closed, so that the file looks as if a commit had stopped
    // halfway.
    PatchFile(path, 42, {QUVCommitStateCommitting});
    {
        TQUVDiskPageManager m;
        ASSERT_TRUE(Open(m));
        // Two commits are made because the first could keep the state and the second still lose
        // it. With the one before the patch they bring the counter to 3.
        AddPage(m, 2);
        AddPage(m, 3);
        EXPECT_EQ(QUVCommitStateCommitting, ReadFileBytes(path)[42]);
        EXPECT_EQ(3, rtl::LoadI32(ReadFileBytes(path).data(), 38)) << "the commits still count";
    }
    TQUVDiskPageManager m;
    EXPECT_TRUE(Open(m));
}

// A commit keeps what it overwrites in its journal first: the journal is
// written and flushed before the file's first change, the file is flushed
// before the journal is let go of (cut to nothing, the commit's last step),
// and the header marked as being committed is the file's first change. What
// the handle wrote outside the commit (the marks of the pages it takes new)
// is flushed before the journal is made.
TEST_F(DiskFile, ACommitJournalsWhatItOverwritesBeforeItChangesTheFile) {
    TQUVDiskPageManager m;
    Create(m);
    // Numbers the two existing pages the logged commit will work on: one is rewritten, the other
    // freed. A third page is taken new, so the commit covers all three kinds of change.
    const std::int32_t kept = AddPage(m, 1);
    const std::int32_t freed = AddPage(m, 2);
    {
        auto page = TQUVPageGuard::Get(m, 0, kept, RecordPage, false);
        page->GetData()[0] = 9;
        page->Dirty = true;
        TQUVPageGuard::New(m, 0, RecordPage);
    }
    m.ScheduleFreePage(0, freed);
    TFileChangeLog log;
    // Flushes are recorded only on request, and the order of the flushes is what this test is
    // about.
    log.Flushes = true;
    {
        // The log is attached for the commit alone, so the earlier page writes do not appear in
        // it.
        TFileIOScope scope(log);
        m.CommitSessionPages(0);
    }
    const auto& c = log.Changes;
    // Returns the index of the first matching entry, or c.size() when there is none. That is why
    // some indexes are checked against the size before they are used.
    const auto find = [&](auto which) {
        return static_cast<std::size_t>(std::find_if(c.begin(), c.end(), which) - c.begin());
    };
    const std::size_t journalWrite = find([](const TFileChange& x) { return x.Journal && x.Kind == TQUVFileAccessKind::Write; });
    const std::size_t journalFlush = find([](const TFileChange& x) { return x.Journal && x.Kind == TQUVFileAccessKind::Flush; });
    // Takes the first entry for the database file of any kind. It must turn out to be a flush, the
    // one that settles the page marks before the journal is written.
    const std::size_t earlierWrites = find([](const TFileChange& x) { return !x.Journal; });
    const std::size_t firstChange = find([](const TFileChange& x) { return !x.Journal && x.Kind != TQUVFileAccessKind::Flush; });
    // The search starts at the first real change, so the flush that came before the journal is not
    // mistaken for the one that ends the commit.
    const std::size_t fileFlush = static_cast<std::size_t>(
        std::find_if(c.begin() + static_cast<std::ptrdiff_t>(std::min(firstChange, c.size())), c.end(),
                     [](const TFileChange& x) { return !x.Journal && x.Kind == TQUVFileAccessKind::Flush; }) -
        c.begin());
    ASSERT_LT(earlierWrites, c.size());
    EXPECT_EQ(TQUVFileAccessKind::Flush, c[earlierWrites].Kind) << "the page marks last before the journal is made";
    EXPECT_LT(earlierWrites, journalWrite);
    ASSERT_LT(fileFlush, c.size());
    EXPECT_LT(journalWrite, journalFlush);
    EXPECT_LT(journalFlush, firstChange) << "the journal is flushed before the file changes";
    EXPECT_EQ(QUVCommitStateCommitting, c[firstChange].CommitState) << "the first change marks the header";
    // After the file's flush exactly one entry may follow, the cut of the journal. Cutting it
    // sooner would drop the old contents while the new ones might not be on disk yet.
    EXPECT_EQ(fileFlush + 2, c.size()) << "the header that ends the commit, then the flush, then the journal's cut";
    EXPECT_EQ(QUVCommitStateIdle, c[fileFlush - 1].CommitState);
    EXPECT_TRUE(c.back().Journal && c.back().Kind == TQUVFileAccessKind::SetSize && c.back().Position == 0);
    // Between the first change and the final flush only the database file may be touched, so the
    // journal is complete before the file changes.
    for (std::size_t i = firstChange; i < fileFlush; ++i) EXPECT_FALSE(c[i].Journal);
    EXPECT_LT(find([&](const TFileChange& x) { return !x.Journal && x.Position == m.PagePosition(freed) + QUVPageStampOffset; }),
              fileFlush)
        << "the freed page is marked in the file";
}

// A commit writes pages of consecutive numbers together, plain or
// enciphered. Every page reads back whole.
TEST_F(DiskFile, ACommitWritesRunsOfPlainPagesTogether) {
    struct TCase {
        TQUVPassword password;
        std::vector<std::int32_t> pagesPerWrite;
    };
    // Both cases expect one write of 100 pages for pages 2 to 101 and one of a single page for
    // page 110. Enciphering must not split the run.
    const std::vector<TCase> cases{
        TCase{TQUVPassword{"", 0}, {100, 1}},
        TCase{TQUVPassword{"pw", 1}, {100, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.Password);
        // The file of the previous case goes first. On the first pass there is none, which remove
        // accepts.
        std::filesystem::remove(path);
        std::int32_t apart = 0;
        {
            TQUVDiskPageManager m;
            Create(m, c.password);
            // Commits the pages beforehand, so that the logged commit overwrites existing pages
            // with consecutive numbers.
            for (int i = 0; i < 120; ++i) AddPage(m, 0);
            // Pages 2 to 101 and one further page, with a gap before it.
            for (std::int32_t p = 2; p < 102; ++p) {
                auto page = TQUVPageGuard::Get(m, 0, p, RecordPage, false);
                std::memset(page->GetData(), p, static_cast<std::size_t>(page->GetDataSize()));
                page->Dirty = true;
            }
            // Pages 102 to 109 are left unchanged, so this page cannot join the run before it.
            apart = 110;
            {
                auto page = TQUVPageGuard::Get(m, 0, apart, RecordPage, false);
                std::memset(page->GetData(), 0xAA, static_cast<std::size_t>(page->GetDataSize()));
                page->Dirty = true;
            }
            TFileChangeLog log;
            {
                TFileIOScope scope(log);
                m.CommitSessionPages(0);
            }
            std::vector<std::int32_t> pagesPerWrite;
            // Counts writes from page 2 onward; the header and the first two pages lie before that
            // position, and the journal is a separate file. A write's length over 4096 gives its
            // pages.
            for (const TFileChange& change : log.Changes)
                if (!change.Journal && change.Kind == TQUVFileAccessKind::Write && change.Position >= m.PagePosition(2))
                    pagesPerWrite.push_back(change.Count / 4096);
            EXPECT_EQ(c.pagesPerWrite, pagesPerWrite);
        }
        TQUVDiskPageManager m;
        Open(m, c.password);
        // Each page was filled with its own number, so a page written at the wrong place in the
        // run would show.
        for (std::int32_t p = 2; p < 102; ++p) ASSERT_EQ(std::uint8_t(p), FirstByte(m, 0, p)) << p;
        EXPECT_EQ(0xAA, FirstByte(m, 0, apart));
        // Checks the very last data byte of the run, which a write cut short would miss.
        auto last = TQUVPageGuard::Get(m, 0, 101, RecordPage, false);
        EXPECT_EQ(101, last->GetData()[last->GetDataSize() - 1]);
    }
}

TEST_F(DiskFile, SessionsSeeCommittedPagesOnly) {
    TQUVDiskPageManager m;
    Create(m);
    const std::int32_t pageNo = AddPage(m, 1);
    {
        // Session 1 changes its own view of the page. Session 2 must go on reading 1 until the
        // commit of session 1 publishes the 2.
        auto page = TQUVPageGuard::Get(m, 1, pageNo, RecordPage, false);
        page->GetData()[0] = 2;
        page->Dirty = true;
    }
    EXPECT_EQ(1, FirstByte(m, 2, pageNo));
    m.CommitSessionPages(1);
    EXPECT_EQ(2, FirstByte(m, 2, pageNo));
}

TEST_F(DiskFile, PageNumbersOutsideTheFileAreRefused) {
    TQUVDiskPageManager m;
    Create(m);
    AddPage(m, 1);
    // With one page added the file holds pages 0 to 5, so 6 is the first number past its end. The
    // other two stand for negative numbers and the largest possible one.
    for (std::int32_t pageNo : {-5, 6, 0x7FFFFFFF})
        EXPECT_EQ(10471, CatchEngineError([&] { m.GetPage(0, pageNo, 255, false); }).NativeError) << pageNo;
    // Page 1 lies inside the file but belongs to the manager, so it is refused with a number of
    // its own. Freeing page 0 is refused the same way.
    EXPECT_EQ(30434, CatchEngineError([&] { m.GetPage(0, 1, 255, false); }).NativeError);
    EXPECT_EQ(30434, CatchEngineError([&] { m.ScheduleFreePage(0, 0); }).NativeError);

    // Page 3776 lies past this file's end, and is a map page of files of 512-byte pages.
    EXPECT_EQ(10471, CatchEngineError([&] { m.GetPage(0, 3776, 255, false); }).NativeError);
    m.CloseDatabaseFile();
    TTempDir other;
    m.CreateDatabaseFile(other.Path("small.quv"), {}, 512, 8);
    // A 512-byte page has 512 - 40 = 472 data bytes, and with one bit per page a map covers 472 *
    // 8 = 3776 pages, so page 3776 is the next map. It is refused as such although this new file
    // does not reach that far.
    EXPECT_EQ(30434, CatchEngineError([&] { m.GetPage(0, 3776, 255, false); }).NativeError);
}

TEST_F(DiskFile, TailCutTakesTheFilesCurrentHeader) {
    {
        TQUVDiskPageManager m;
        Create(m);
    }
    TQUVDiskPageManager m;
    // Both managers open the file for several users, which lets the second one take a page while
    // this one stays open.
    Open(m, {}, true);
    for (int i = 0; i < 5; ++i) AddPage(m, 1);  // pages 2 to 6 in a file of 14
    EXPECT_EQ(14, m.FileHeader().PageCount);
    // Another manager of the file takes page 7 meanwhile; the cut keeps it.
    {
        TQUVDiskPageManager other;
        Open(other, {}, true);
        EXPECT_EQ(7, AddPage(other, 3));
    }
    // This manager last saw the file without page 7. It has to read the header again before
    // cutting, or it would cut off a page that is in use.
    m.TruncateFreeTail();
    // Pages 0 to 7 remain, 8 in all, and the free pages 8 to 13 are gone.
    EXPECT_EQ(8, m.FileHeader().PageCount);
    EXPECT_EQ(380 + 8 * 4096, static_cast<std::int64_t>(ReadFileBytes(path).size()));
}

TEST_F(DiskFile, OpenWaitsNoLongerThanTheLockIsHeld) {
    {
        TQUVDiskPageManager m;
        Create(m);
    }
    TQUVDatabaseFile holder;
    holder.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    // Holds the database lock byte through a plain file handle, so the manager's open cannot get
    // it.
    ASSERT_TRUE(holder.LockByte(1, 360));
    TFakeClock clock;
    TQUVDiskPageManager m;
    EXPECT_EQ(20230, CatchEngineError([&] { Open(m, {}, true); }).NativeError);
    // One recorded sleep for each allowed try shows that the open gives up after the retry limit
    // instead of waiting on.
    EXPECT_EQ(std::size_t(QUVLockRetryWait.Tries), clock.Sleeps.size());
}

} // namespace

// Pages a transaction took, given up because the disk refused its commit
// and then its rollback, go back once the disk takes writes again: the
// file ends as it was before the transaction, even where the manager that
// took them closed the file while the disk still refused (the next manager
// of the file in the process gives them back); a commit ended meanwhile
// leaves them to repair.
TEST_F(DiskFile, PagesARefusedRollbackCouldNotGiveBackGoBackOnceTheDiskTakesWrites) {
    for (const bool commitMeanwhile : {false, true}) {
        SCOPED_TRACE(commitMeanwhile);
        std::filesystem::remove(path);
        std::int64_t before = 0;
        std::int32_t first = 0;
        {
            TQUVDiskPageManager m;
            Create(m);
            first = AddPage(m, 1);
            // The size with one committed page is what the file must return to when the taken
            // pages are given back.
            before = static_cast<std::int64_t>(std::filesystem::file_size(path));
            // Each guard is released at once, but the pages stay taken by session 0 until it
            // commits or discards them. 64 are more than the spare pages of the file, so it has to
            // grow.
            for (int i = 0; i < 64; ++i) TQUVPageGuard::New(m, 0, RecordPage);
            ASSERT_GT(static_cast<std::int64_t>(std::filesystem::file_size(path)), before) << "the pages grew the file";
            TFileFault refused(1);
            {
                // Commit, rollback and close all run inside the scope, so the manager gets no
                // chance to give the pages back itself.
                TFileIOScope scope(refused);
                EXPECT_NE(0, CatchEngineError([&] { m.CommitSessionPages(0); }).NativeError);
                EXPECT_NE(0, CatchEngineError([&] { m.DiscardSessionPages(0); }).NativeError)
                    << "the rollback raises the disk's failure";
                m.CloseDatabaseFile();
            }
            EXPECT_GT(refused.Seen(), 1) << "the rollback tried to write";
        }
        if (commitMeanwhile) {
            TQUVDiskPageManager other;
            ASSERT_FALSE(Open(other));
            // Ends a commit on the file without taking a page. The waiting pages may then no
            // longer be given back, so the file keeps its grown size.
            RewriteInPlace(other, first);
        }
        const std::int64_t grown = static_cast<std::int64_t>(std::filesystem::file_size(path));
        // Nothing is done with this manager but opening and closing it, which must be enough to
        // give the waiting pages back.
        TQUVDiskPageManager m;
        ASSERT_FALSE(Open(m));
        m.CloseDatabaseFile();
        const std::int64_t now = static_cast<std::int64_t>(std::filesystem::file_size(path));
        if (commitMeanwhile) EXPECT_EQ(grown, now) << "left to repair";
        else EXPECT_EQ(before, now);
    }
}

namespace {

// What tells a file apart from a later one at its inode: its birth time and
// inode generation; "" when the file system gives neither.
std::string BirthMark(const std::string& path) {
    std::string mark;
    struct statx sx {};
    // statx can succeed without supplying a birth time, so the returned mask is checked before the
    // field is used.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
        mark += std::to_string(sx.stx_btime.tv_sec) + "." + std::to_string(sx.stx_btime.tv_nsec);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    long generation = 0;
    // Appended only when the file system supports the call; a failure leaves the mark as it was,
    // possibly empty.
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) mark += " " + std::to_string(generation);
    if (fd >= 0) ::close(fd);
    return mark;
}

} // namespace

// The pages a refused rollback left waiting belong to their file alone: a
// new file given that file's inode once it is deleted, with the same change
// counter (both grew from one file), keeps its live pages.
TEST_F(DiskFile, PagesLeftWaitingAreNotTakenFromANewFileAtTheDeletedFilesInode) {
    // Makes both files count as having inode 1, since a test cannot force the file system to reuse
    // one. The destructor sets the value back to 0 however the test ends, be it by a failed ASSERT
    // or the skip below.
    struct TSameInode {
        TSameInode() { QUVSetWaitingPagesInodeForTests(1); }
        ~TSameInode() { QUVSetWaitingPagesInodeForTests(0); }
    } sameInode;
    std::int32_t first = 0;
    {
        TQUVDiskPageManager m;
        Create(m);
        first = AddPage(m, 1);
    }
    // Copied once the manager has closed, so both files start with the same pages and the same
    // change counter.
    const std::string base = dir.Path("base.quv"), other = dir.Path("other.quv");
    std::filesystem::copy_file(path, base);
    // The new file: 64 pages more, taken and committed in one commit.
    std::filesystem::copy_file(base, other);
    std::vector<std::int32_t> live;
    {
        TQUVDiskPageManager m;
        ASSERT_FALSE(m.OpenDatabaseFile(other, {}, {}).RepairNeeded);
        for (int i = 0; i < 64; ++i) {
            auto page = TQUVPageGuard::New(m, 0, RecordPage);
            std::memset(page->GetData(), 0x5A, static_cast<std::size_t>(page->GetDataSize()));
            // Keeps the page numbers, to be compared with those the other file takes and to be
            // read back at the end.
            live.push_back(page->PageNo);
        }
        m.CommitSessionPages(0);
    }
    // The file then deleted: a commit that takes no page (the new file's
    // counter), then the same 64 pages taken, the disk refusing their commit
    // and their rollback up to the close.
    {
        TQUVDiskPageManager m;
        ASSERT_FALSE(Open(m));
        // Raises this file's counter by one, matching the single commit made on the other file.
        // Equal counters leave the birth mark as the means to tell the two apart.
        RewriteInPlace(m, first);
        std::vector<std::int32_t> taken;
        for (int i = 0; i < 64; ++i) taken.push_back(TQUVPageGuard::New(m, 0, RecordPage)->PageNo);
        // The test means something only if the waiting pages have the numbers of the new file's
        // live pages; otherwise a mix-up could go unnoticed.
        ASSERT_EQ(live, taken) << "the same pages as the new file's";
        TFileFault refused(1);
        {
            TFileIOScope scope(refused);
            EXPECT_NE(0, CatchEngineError([&] { m.CommitSessionPages(0); }).NativeError);
            EXPECT_NE(0, CatchEngineError([&] { m.DiscardSessionPages(0); }).NativeError);
            m.CloseDatabaseFile();
        }
        EXPECT_GT(refused.Seen(), 1) << "the rollback tried to write";
    }
    // Without a mark, or with equal marks, the two files cannot be told apart on this file system,
    // so the test is skipped rather than failed.
    if (BirthMark(path).empty() || BirthMark(path) == BirthMark(other))
        GTEST_SKIP() << "the file system tells neither the birth time nor the generation of a file";
    std::filesystem::remove(path);

    TQUVDiskPageManager m;
    // If the waiting pages were wrongly matched to this file, they would be given back from here
    // on, and the page added next could be one of the live ones.
    ASSERT_FALSE(m.OpenDatabaseFile(other, {}, {}).RepairNeeded);
    const std::int32_t added = AddPage(m, 7);
    EXPECT_EQ(0, std::count(live.begin(), live.end(), added)) << "page " << added << " was live";
    m.CloseDatabaseFile();
    // Opened anew so that the live pages are read from the file as the previous manager left it.
    ASSERT_FALSE(m.OpenDatabaseFile(other, {}, {}).RepairNeeded);
    for (std::int32_t pageNo : live) EXPECT_EQ(0x5A, FirstByte(m, 0, pageNo)) << pageNo;
    EXPECT_EQ(7, FirstByte(m, 0, added));
}
