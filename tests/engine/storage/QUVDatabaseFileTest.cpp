/*
 * Drives the database file class against real files in a temporary folder: its state checks and
 * error texts, positions and sizes, byte locks, share modes, signature search and reopening after
 * a lost handle. Failures come from three sources: misuse of the calls, descriptors closed behind
 * the object's back, and replacement file I/O objects that record, tear or fail accesses. Tests
 * that would wait use a fake clock and compare the recorded sleeps. The retry helper, the
 * classification of system errors and the staged byte ranges of a commit are tested on their own
 * at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FakeClock.h"
#include "LittleEndian.h"
#include "OSFile.h"
#include "QUVCommitJournal.h"
#include "FileFaults.h"
#include "QUVDatabaseFile.h"
#include "QUVExcept.h"
#include "TempDir.h"

namespace {

// Runs `f` and returns the EQUVException it raises (code -1 when none).
EQUVException Raised(const std::function<void()>& f) {
    // Exceptions of other types are not caught here; they pass through and fail the test. The -1
    // returned below differs from the codes the tests expect, so a call that wrongly succeeds
    // shows up as a mismatch.
    try {
        f();
    } catch (const EQUVException& e) {
        return e;
    }
    return EQUVException(-1, "nothing raised");
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    auto f = os::TFile::Open(path, os::OpenMode::Create);
    if (!bytes.empty()) f.WriteAt(0, bytes.data(), bytes.size());
}

class DatabaseFile : public ::testing::Test {
protected:
    // The 0xAB fill marks bytes nobody has written since, which the torn write test relies on to
    // see where the write stopped.
    std::string NewFile(const std::string& name, std::size_t size = 1000) {
        const std::string path = dir.Path(name);
        WriteFileBytes(path, std::vector<std::uint8_t>(size, 0xAB));
        return path;
    }
    TTempDir dir;
};

TEST_F(DatabaseFile, StateChecksNameTheOperation) {
    TQUVDatabaseFile f;
    std::uint8_t b[4]{};
    std::int64_t s = 0;
    // The state check comes before the work, so the read and write report 30376 and not the 11111
    // handed to them. FindSignature has no name of its own in the message: on a closed file its
    // error names GetSize.
    const std::vector<std::pair<const char*, std::function<void()>>> needOpen = {
        {"Seek", [&] { f.Seek(0); }},
        {"SetPosition", [&] { f.SetPosition(0); }},
        {"GetPosition", [&] { f.GetPosition(); }},
        {"SetSize", [&] { f.SetSize(0); }},
        {"GetSize", [&] { f.GetSize(); }},
        {"CloseFile", [&] { f.CloseFile(); }},
        {"ReadBuffer", [&] { f.ReadBufferOrRaise(b, 11111, 0, 4); }},
        {"WriteBuffer", [&] { f.WriteBufferOrRaise(b, 11111, 0, 4); }},
        {"FlushFileBuffers", [&] { f.FlushFileBuffers(); }},
        {"LockByte", [&] { f.LockByte(1, 0); }},
        {"UnlockByte", [&] { f.UnlockByte(1, 0); }},
        {"IsByteLocked", [&] { f.IsByteLocked(0); }},
        {"IsRegionLocked", [&] { f.IsRegionLocked(1, 0); }},
        {"GetSize", [&] { f.FindSignature(s); }},
    };
    for (const auto& [name, op] : needOpen) {
        const EQUVException e = Raised(op);
        EXPECT_EQ(30376, e.NativeError) << name;
        EXPECT_EQ(std::string("Cannot perform this operation (") + name + ") on a closed file - Native error: 30376",
                  e.Message);
    }

    const std::string path = NewFile("a.quv");
    f.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    EXPECT_EQ("Cannot perform this operation (OpenFile) on a opened file - Native error: 30377",
              Raised([&] { f.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite); }).Message);
    EXPECT_EQ(30377, Raised([&] { f.CreateFile(path); }).NativeError);
}

TEST_F(DatabaseFile, OpenAndCloseErrors) {
    TQUVDatabaseFile f;
    EXPECT_EQ("Cannot create file with blank FileName - Native error: 30374",
              Raised([&] { f.CreateFile(""); }).Message);
    const std::string path = NewFile("a.quv");
    // The file exists, so the two refusals below can come from nothing but the mode values, which
    // lie just past the known ones.
    EXPECT_EQ("Unknown Access mode: '2' - Native error: 30366", Raised([&] { f.OpenFile(path, TQUVAccessMode(2), TQUVShareMode::ReadWrite); }).Message);
    EXPECT_EQ("Unknown Share mode: '3' - Native error: 30367", Raised([&] { f.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode(3)); }).Message);
    const std::string missing = dir.Path("missing.quv");
    const EQUVException e = Raised([&] { f.OpenFile(missing, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite); });
    EXPECT_EQ(30364, e.NativeError);
    EXPECT_TRUE(StartsWith(e.Message, "Cannot open file:'" + missing + "' Error code: ")) << e.Message;
    EXPECT_NE(std::string::npos, e.Message.find(std::strerror(ENOENT)));
    EXPECT_FALSE(f.IsOpen());
    const EQUVException c = Raised([&] { f.CreateFile(dir.Path("no-such-folder/x.quv")); });
    EXPECT_EQ(30361, c.NativeError);
    EXPECT_TRUE(StartsWith(c.Message, "Cannot create file: '" + dir.Path("no-such-folder/x.quv") + "' Error code: "));

    // A failed close still releases the descriptor, so the file counts as closed.
    f.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    ::close(f.Handle());
    // f still keeps the number of a descriptor the system has already let go, so the close inside
    // CloseFile fails.
    const EQUVException d = Raised([&] { f.CloseFile(); });
    EXPECT_EQ(30365, d.NativeError);
    EXPECT_TRUE(StartsWith(d.Message, "Cannot close file:'" + path + "' Error code: ")) << d.Message;
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(DatabaseFile, ReadsWritesSizeAndPosition) {
    TQUVDatabaseFile f;
    const std::string path = dir.Path("rw.quv");
    f.CreateFile(path);
    EXPECT_EQ(0, f.GetSize());
    const char data[] = "page bytes";
    // Beyond 2^32 (4294967296): an offset cut to 32 bits would become 705032704, and the position
    // and size checks below would fail.
    const std::int64_t far = 5000000000LL;
    f.WriteBufferOrRaise(data, 12345, far, 10);
    EXPECT_EQ(far + 10, f.GetPosition());
    EXPECT_EQ(far + 10, f.GetSize());
    char back[10]{};
    ASSERT_TRUE(f.ReadBuffer(back, far, 10));
    EXPECT_EQ(0, std::memcmp(data, back, 10));
    f.FlushFileBuffers();

    f.SetSize(50);
    EXPECT_EQ(50, f.GetSize());
    // SetSize leaves the position at the new end: it stood at far + 10 and is 50 after the cut.
    EXPECT_EQ(50, f.GetPosition());
    f.SetSize(60);
    EXPECT_EQ(60, f.GetSize());

    // A read that meets the end of the file is a failure, never success.
    char tail[10];
    // Bytes 55 to 64 are asked for and the file ends at 60, so five bytes exist. The call still
    // returns false, and the position stays where the reading stopped.
    EXPECT_FALSE(f.ReadBuffer(tail, 55, 10));
    EXPECT_EQ(60, f.GetPosition());
    const EQUVException e = Raised([&] { f.ReadBufferOrRaise(tail, 12346, 55, 10); });
    EXPECT_EQ(12346, e.NativeError);
    EXPECT_TRUE(StartsWith(e.Message, "Cannot Read from file: '" + path +
                                          "' Position = 55, Count = 10, FilePosition = 60, FileSize = 60, "
                                          "ErrorCode:"))
        << e.Message;

    // The refused move leaves the position at 60, as the message itself reports.
    const EQUVException s = Raised([&] { f.SetPosition(-5); });
    EXPECT_EQ("Cannot Set File Position to -5. FileName='" + path +
                  "'. FilePosition = 60, FileSize = 60 - Native error: 30372",
              s.Message);
    // SeekOrRaise raises the code its caller passes, while SetPosition has the fixed 30372.
    // SetSize(-1) also gives 30372, since it is the move to the new size that is refused.
    EXPECT_EQ(12347, Raised([&] { f.SeekOrRaise(12347, -1); }).NativeError);
    EXPECT_EQ(30372, Raised([&] { f.SetSize(-1); }).NativeError);
    f.CloseFile();

    TQUVDatabaseFile r;
    r.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
    const EQUVException w = Raised([&] { r.WriteBufferOrRaise(data, 12348, 0, 4); });
    EXPECT_EQ(12348, w.NativeError);
    EXPECT_TRUE(StartsWith(w.Message, "Cannot Write to file: '" + path +
                                          "' Position = 0, Count = 4, FilePosition = 0, FileSize = 60, ErrorCode:"))
        << w.Message;
}

TEST_F(DatabaseFile, CreateFileReplacesAFileUnlessAnEngineHandleHasItOpen) {
    const std::string path = NewFile("old.quv", 300);
    // Read-only permission on the old file does not stop CreateFile: what it leaves is empty and
    // can be written.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    {
        TQUVDatabaseFile f;
        f.CreateFile(path);
        EXPECT_EQ(0, f.GetSize());
        f.WriteBufferOrRaise("x", 1, 0, 1);
        EXPECT_EQ(TQUVAccessMode::ReadWrite, f.AccessMode());
        EXPECT_EQ(TQUVShareMode::Exclusive, f.ShareMode());
    }
    TQUVDatabaseFile user;
    user.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
    TQUVDatabaseFile f;
    const EQUVException e = Raised([&] { f.CreateFile(path); });
    EXPECT_EQ(30361, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find(std::strerror(EBUSY)));
    // The refused CreateFile must not have touched the file: the one byte written above is still
    // there. Emptying the file before checking for other handles would give 0 here.
    EXPECT_EQ(1, user.GetSize());
    user.CloseFile();
    f.CreateFile(path);
    EXPECT_EQ(0, f.GetSize());
}

TEST_F(DatabaseFile, AccessBracketsShareOneOpen) {
    TQUVDatabaseFile f;
    // CreateFile gives f its file name, which OpenForAccess relies on since it takes no path.
    f.CreateFile(NewFile("a.quv"));
    f.CloseFile();
    f.OpenForAccess();
    const int handle = f.Handle();
    f.OpenForAccess();
    // The second bracket raises the count and keeps the descriptor, so the locks and position tied
    // to it would not be disturbed by nesting.
    EXPECT_EQ(2, f.OpenCount());
    EXPECT_EQ(handle, f.Handle());
    f.CloseAfterAccess();
    EXPECT_TRUE(f.IsOpen());
    f.CloseAfterAccess();
    EXPECT_FALSE(f.IsOpen());
    // One close more than there were opens: the count stays at 0 and does not go negative, which
    // would unbalance the next bracket.
    f.CloseAfterAccess();
    EXPECT_EQ(0, f.OpenCount());
}

TEST_F(DatabaseFile, FindSignature) {
    struct Case {
        const char* name;
        std::int64_t size;
        std::vector<std::pair<std::int64_t, std::uint16_t>> signatures;  // offset, header size after it
        bool found;
        std::int64_t position;
    };
    // The edge under test lies at byte 10000. A signature at 9990 fills 9990 to 10005 and crosses
    // it; at 9983 the 16 bytes end at 9998 and the two bytes of the header size fall on either
    // side, at 9999 and 10000; at 9984 the signature ends exactly at 9999. A signature followed by
    // a size other than 76 is no match, and the search goes on behind it.
    const std::vector<Case> cases = {
        {"at the start", 5000, {{0, 76}}, true, 0},
        {"behind 20000 bytes", 25000, {{20000, 76}}, true, 20000},
        {"across a window edge", 25000, {{9990, 76}}, true, 9990},
        {"header size across a window edge", 25000, {{9983, 76}}, true, 9983},
        {"at the second window start", 25000, {{9984, 76}}, true, 9984},
        {"wrong header size passed over", 40000, {{100, 77}, {30000, 76}}, true, 30000},
        {"first of two", 40000, {{12000, 76}, {30000, 76}}, true, 12000},
        {"none", 30000, {}, false, 0},
        {"header size cut off by the end", 1018, {{1001, 76}}, false, 0},
        {"empty file", 0, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.size), 'Q');
        for (const auto& [at, headerSize] : c.signatures) {
            std::memcpy(bytes.data() + at, QUVDatabaseSignature, 16);
            // In the cut-off case 1001 + 18 = 1019 exceeds 1018, so just one byte of the header
            // size fits. It is set to 76, the right low byte, so that the missing high byte alone
            // makes the match fail.
            if (at + 18 <= c.size) rtl::Store<std::uint16_t>(bytes.data(), static_cast<std::size_t>(at + 16), headerSize);
            else bytes[static_cast<std::size_t>(at + 16)] = 76;
        }
        const std::string path = dir.Path("sig.quv");
        WriteFileBytes(path, bytes);
        TQUVDatabaseFile f;
        f.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
        // An arbitrary position that FindSignature has to restore whether it finds something or
        // not; in the empty file it even lies past the end.
        f.SetPosition(7);
        std::int64_t position = -1;
        EXPECT_EQ(c.found, f.FindSignature(position));
        if (c.found) {
            EXPECT_EQ(c.position, position);
        }
        EXPECT_EQ(7, f.GetPosition());
    }
}

TEST_F(DatabaseFile, LocksBelongToTheHandle) {
    const std::string path = NewFile("locks.quv");
    TQUVDatabaseFile a, b;
    a.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    b.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);

    ASSERT_TRUE(a.LockByte(1, 360));
    EXPECT_FALSE(a.LockByte(1, 360)) << "a handle cannot take its own byte twice";
    EXPECT_FALSE(b.LockByte(1, 360)) << "a second handle of the same process is refused";
    EXPECT_TRUE(a.IsByteLocked(360));
    EXPECT_TRUE(b.IsByteLocked(360));
    EXPECT_FALSE(b.LockByte(1, 360)) << "probing keeps the byte locked";
    EXPECT_FALSE(a.IsByteLocked(361));
    EXPECT_TRUE(b.LockByte(1, 361)) << "probing leaves a free byte free";

    // Ranges: a request overlapping a held range is refused; unlocks name it exactly.
    ASSERT_TRUE(a.LockByte(4, 100));
    // The count comes first and the position second. Ten bytes from 95 reach 104 and meet the held
    // 100 to 103; five bytes from 95 end at 99, right before them.
    EXPECT_TRUE(b.IsRegionLocked(10, 95));
    EXPECT_FALSE(b.IsRegionLocked(5, 95));
    EXPECT_FALSE(b.LockByte(1, 103));
    EXPECT_FALSE(a.LockByte(2, 99));
    // An unlock has to repeat both the position and the count of the lock: part of the range, or
    // the same length one byte further on, is refused and leaves the range held.
    EXPECT_FALSE(a.UnlockByte(1, 100));
    EXPECT_FALSE(a.UnlockByte(4, 101));
    EXPECT_FALSE(a.UnlockByte(1, 500)) << "never held";
    EXPECT_TRUE(a.UnlockByte(4, 100));
    EXPECT_TRUE(b.LockByte(1, 103));

    // Opening and closing other descriptors of the file keeps a's locks.
    {
        // Classic POSIX record locks belong to the process and vanish when it closes any
        // descriptor of the file. This block would expose such a scheme: byte 360 would be free
        // afterwards.
        auto plain = os::TFile::Open(path, os::OpenMode::ReadOnly);
        TQUVDatabaseFile c;
        c.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
        c.CloseFile();
    }
    EXPECT_FALSE(b.LockByte(1, 360));

    // Closing the holder frees its locks.
    a.CloseFile();
    EXPECT_TRUE(b.LockByte(1, 360));
    // A refused lock is an ordinary answer and must not be counted as a network error, although b
    // was refused several times above.
    EXPECT_FALSE(b.NetworkErrorSeen());
}

// A handle that opened the file exclusively is the only one that can lock
// its bytes: it answers from what it holds, as for a shared file.
TEST_F(DatabaseFile, AnExclusiveHandleAnswersForItsLocksAlone) {
    const std::string path = NewFile("alone.quv");
    TQUVDatabaseFile a, b;
    a.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::Exclusive);
    EXPECT_ANY_THROW(b.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite));
    ASSERT_TRUE(a.LockByte(4, 100));
    // Bytes 99 and 100 are asked for and 100 is held. No other handle can be in the way here, so
    // the refusal comes from a's own ranges.
    EXPECT_FALSE(a.LockByte(2, 99)) << "overlapping its own range";
    EXPECT_TRUE(a.IsRegionLocked(10, 95));
    EXPECT_FALSE(a.IsRegionLocked(5, 95));
    EXPECT_FALSE(a.UnlockByte(1, 100)) << "unlocks name the range exactly";
    EXPECT_TRUE(a.UnlockByte(4, 100));
    EXPECT_FALSE(a.IsByteLocked(100));
    // The four bytes were given back as a whole, so a single byte from their middle can be taken
    // again.
    EXPECT_TRUE(a.LockByte(1, 101));
    ASSERT_TRUE(a.LockByte(1, 360));
    // Bytes 101 and 360 are still locked at this point; closing has to drop them without an
    // unlock.
    a.CloseFile();
    b.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    EXPECT_TRUE(b.LockByte(1, 360)) << "nothing outlives the exclusive handle";
}

// A handle holding many ranges, taken and given back in no particular
// order, still tells each held byte from the free bytes beside it.
TEST_F(DatabaseFile, AHandleTellsManyHeldRangesFromTheGapsBetween) {
    struct Range {
        std::int64_t position;
        std::int32_t count;
    };
    // Taken in this order; each leaves a free byte or more next to its neighbours.
    const Range ranges[] = {{500, 1}, {100, 4}, {900, 10}, {102 + 4, 2}, {10, 1}, {499, 1}, {700, 3}, {0, 2}};
    // Both share modes must give the same answers, so the whole sequence runs once for each on a
    // fresh file.
    for (const TQUVShareMode share : {TQUVShareMode::Exclusive, TQUVShareMode::ReadWrite}) {
        SCOPED_TRACE(share == TQUVShareMode::Exclusive ? "exclusive handle" : "shared handle");
        const std::string path = NewFile("many.quv");
        TQUVDatabaseFile f;
        f.OpenFile(path, TQUVAccessMode::ReadWrite, share);
        // The ranges at 499 and 500 touch, yet they stay two entries: 500 is given back first, and
        // 499 has to remain held after it.
        for (const Range& r : ranges) ASSERT_TRUE(f.LockByte(r.count, r.position)) << r.position;
        // Checks the state in which the ranges before index `from` have been given back and the
        // others are held. It looks at the first and last byte of each range, so an entry that is
        // lost or has the wrong length shows.
        const auto expectHeld = [&](std::size_t from) {
            for (std::size_t i = 0; i < std::size(ranges); ++i) {
                const Range& r = ranges[i];
                const bool held = i >= from;
                SCOPED_TRACE(testing::Message() << "range at " << r.position << (held ? " held" : " given back"));
                EXPECT_EQ(held, f.IsByteLocked(r.position));
                EXPECT_EQ(held, f.IsByteLocked(r.position + r.count - 1));
                EXPECT_EQ(held, f.IsRegionLocked(r.count, r.position));
                // For a held byte LockByte fails, the left side is true and the unlock is skipped.
                // For a free byte the lock and the unlock both succeed, the expression is false,
                // and the byte is free again for the next check.
                EXPECT_EQ(held, !f.LockByte(1, r.position + r.count - 1) || !f.UnlockByte(1, r.position + r.count - 1));
            }
            // These bytes border the ranges and stay free throughout: 900 to 909 is held at first,
            // so 899 and 910 are probed; 100 to 103 and 106 to 107 leave 104, 105 and 108.
            for (const std::int64_t gap : {2, 9, 11, 99, 104, 105, 108, 498, 501, 699, 703, 899, 910})
                EXPECT_FALSE(f.IsByteLocked(gap)) << gap;
        };
        expectHeld(0);
        // An unlock names a held range exactly.
        EXPECT_FALSE(f.UnlockByte(1, 101));
        // Three of the four bytes from 100 are not the range that was locked, and 501 below was
        // never locked at all.
        EXPECT_FALSE(f.UnlockByte(3, 100));
        EXPECT_FALSE(f.UnlockByte(1, 501));
        // Given back from the first taken on: the rest stay held.
        for (std::size_t i = 0; i < std::size(ranges); ++i) {
            ASSERT_TRUE(f.UnlockByte(ranges[i].count, ranges[i].position)) << ranges[i].position;
            expectHeld(i + 1);
        }
        f.CloseFile();
    }
}

TEST_F(DatabaseFile, ReadOnlyHandlesTakeReadLocks) {
    const std::string path = NewFile("ro.quv");
    TQUVDatabaseFile r1, r2, w;
    r1.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
    r2.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
    w.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);

    ASSERT_TRUE(r1.LockByte(1, 10));
    // r2 could take this byte itself, as the next line shows. A probe therefore answers whether
    // somebody holds the byte, not whether a lock would be granted.
    EXPECT_TRUE(r2.IsByteLocked(10)) << "a probe reports every holder";
    EXPECT_TRUE(r2.LockByte(1, 10)) << "read-only handles share a byte";
    EXPECT_FALSE(w.LockByte(1, 10));
    EXPECT_TRUE(w.IsByteLocked(10));
    EXPECT_FALSE(r1.LockByte(1, 10));

    ASSERT_TRUE(w.LockByte(1, 20));
    EXPECT_FALSE(r1.LockByte(1, 20));
    EXPECT_TRUE(r1.IsByteLocked(20));
    // Both readers have to let go before w gets the byte; while one of them still held it, w would
    // be refused as above.
    EXPECT_TRUE(r1.UnlockByte(1, 10));
    EXPECT_TRUE(r2.UnlockByte(1, 10));
    EXPECT_TRUE(w.LockByte(1, 10));
}

TEST_F(DatabaseFile, SharedLocksOfWritableHandlesStandTogetherAndKeepExclusiveOnesOut) {
    const std::string path = NewFile("shared.quv");
    TQUVDatabaseFile a, b, w;
    a.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    b.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    w.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);

    ASSERT_TRUE(a.LockByteShared(1, 30));
    EXPECT_FALSE(a.LockByteShared(1, 30)) << "a handle cannot take its own byte twice";
    // A shared lock is not turned into an exclusive one: the handle has to give the byte back
    // first.
    EXPECT_FALSE(a.LockByte(1, 30));
    EXPECT_TRUE(b.LockByteShared(1, 30)) << "writable handles share it";
    EXPECT_FALSE(w.LockByte(1, 30));
    EXPECT_TRUE(w.IsByteLocked(30));
    // UnlockByte also gives back a shared lock, and it releases the share of this handle alone.
    EXPECT_TRUE(a.UnlockByte(1, 30));
    EXPECT_TRUE(w.IsByteLocked(30)) << "b still holds it";
    EXPECT_FALSE(w.LockByte(1, 30));
    EXPECT_TRUE(b.UnlockByte(1, 30));
    EXPECT_FALSE(w.IsByteLocked(30));
    ASSERT_TRUE(w.LockByte(1, 30));
    EXPECT_FALSE(a.LockByteShared(1, 30)) << "refused while held exclusively";
}

TEST_F(DatabaseFile, ShareModes) {
    struct Case {
        std::uint8_t firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    // Each row is access/share of the first handle, then of the second. Share 0 tolerates no
    // second handle, share 1 tolerates both kinds of access, and share 2 tolerates access 0 but
    // not access 1. The rule binds in both directions: 1/1 then 0/2 fails because the first handle
    // already has access 1, while 1/2 then 0/1 passes because the second has access 0.
    const Case cases[] = {
        {1, 1, 1, 1, true},  {0, 1, 1, 1, true},  {1, 1, 0, 1, true},
        {1, 0, 0, 1, false}, {0, 0, 0, 1, false}, {1, 1, 1, 0, false},
        {0, 1, 0, 0, false}, {0, 2, 0, 2, true},  {0, 2, 1, 1, false},
        {1, 2, 0, 2, false}, {1, 2, 0, 1, true},  {0, 1, 1, 2, true},
        {0, 1, 0, 2, true},  {1, 1, 0, 2, false},
    };
    const std::string path = NewFile("share.quv");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.firstAccess) << "/" << int(c.firstShare) << " then "
                                        << int(c.secondAccess) << "/" << int(c.secondShare));
        TQUVDatabaseFile first, second;
        first.OpenFile(path, TQUVAccessMode(c.firstAccess), TQUVShareMode(c.firstShare));
        if (c.secondOpens) {
            EXPECT_NO_THROW(second.OpenFile(path, TQUVAccessMode(c.secondAccess), TQUVShareMode(c.secondShare)));
        } else {
            const EQUVException e = Raised([&] { second.OpenFile(path, TQUVAccessMode(c.secondAccess), TQUVShareMode(c.secondShare)); });
            EXPECT_EQ(30364, e.NativeError);
            EXPECT_NE(std::string::npos, e.Message.find(std::strerror(EBUSY)));
            // The same object that was refused is used again, so a failed open must leave it
            // closed and ready for another try.
            first.CloseFile();
            EXPECT_NO_THROW(second.OpenFile(path, TQUVAccessMode(c.secondAccess), TQUVShareMode(c.secondShare))) << "free once the first closes";
        }
    }
}

// A file renamed over the name as it is opened, after the open and before
// its sharing locks (work that replaced the file and let go of its hold at
// that moment), took the old one's place: the open is made again, and the
// old file, which nobody reaches by the name any more, is never worked on.
TEST_F(DatabaseFile, AFileRenamedOverTheNameAsItIsOpenedIsOpenedAgain) {
    // The two files differ in size (100 and 300) and in fill (0xAB and 0xCD), so the checks at the
    // end tell which one f works on.
    const std::string path = NewFile("replaced.quv", 100);
    const std::string next = dir.Path("next.quv");
    WriteFileBytes(next, std::vector<std::uint8_t>(300, 0xCD));
    struct TRenameAtOpen final : TObservingFileIO {
        std::string From, To;
        int Opens = 0;
        void Opened(const std::string& fileName) override {
            // The rename happens on the first open of the name alone. Repeating it would fail,
            // because the source name is gone after the first time.
            if (fileName == To && ++Opens == 1) {
                ASSERT_EQ(0, ::rename(From.c_str(), To.c_str()));
            }
        }
    } renameAtOpen;
    renameAtOpen.From = next;
    renameAtOpen.To = path;
    const TFileIOScope scope(renameAtOpen);
    TQUVDatabaseFile f;
    f.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    // The first open got the file that was then replaced, and the second got the new one; a count
    // of 1 would mean f still works on the old file.
    EXPECT_EQ(2, renameAtOpen.Opens);
    EXPECT_EQ(300, f.GetSize());
    std::uint8_t b = 0;
    ASSERT_TRUE(f.ReadBuffer(&b, 0, 1));
    EXPECT_EQ(0xCD, b);
}

TEST_F(DatabaseFile, ReconnectReopensAHandleThatStoppedAnswering) {
    const std::string path = NewFile("gone.quv", 100);
    TQUVDatabaseFile f, other;
    f.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    other.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    ASSERT_TRUE(f.LockByte(1, 50));
    ::close(f.Handle());  // the handle stops answering, as after a network failure

    TFakeClock clock;
    char b[10];
    // The read fails with EBADF, which counts as a network error, so the file is reopened and the
    // read repeated. The first attempt succeeds, hence no sleep.
    EXPECT_TRUE(f.ReadBuffer(b, 0, 10));
    EXPECT_TRUE(clock.Sleeps.empty());
    EXPECT_TRUE(other.LockByte(1, 50)) << "locks of the old handle are gone";
    // The byte f sees as locked is now the one taken by the other handle; its own lock went with
    // the old descriptor and was not taken again.
    EXPECT_TRUE(f.IsByteLocked(50));

    // When the file cannot be opened again: three attempts, one second apart.
    ::close(f.Handle());
    ::unlink(path.c_str());
    EXPECT_FALSE(f.LockByte(1, 60));
    EXPECT_TRUE(f.NetworkErrorSeen());
    // Three attempts have two pauses between them; there is none after the last.
    EXPECT_EQ((std::vector<std::int32_t>{1000, 1000}), clock.Sleeps);
    EXPECT_EQ(-1, f.Handle());
    // After the failed reconnect the handle is -1, but the error is 30371 and not the closed-file
    // error 30376: the object still counts as open.
    EXPECT_EQ(30371, Raised([&] { f.GetSize(); }).NativeError);
    EXPECT_TRUE(StartsWith(Raised([&] { f.GetPosition(); }).Message,
                           "Cannot Get File Position. FileName='" + path + "' ErrorCode:"));
    // The seek message asks for the position, whose own error then wins.
    EXPECT_EQ(30373, Raised([&] { f.SetSize(10); }).NativeError);
}

TEST_F(DatabaseFile, TheFileSeamSeesEveryAccessAndCanTearAWrite) {
    // Notes each access; makes only three bytes of the write at position 100,
    // then fails it.
    struct Recorder final : TQUVFileIO {
        std::size_t Read(const os::TFile& file, const TQUVFileAccess& a, void* buffer) override {
            Note(a);
            return QUVSystemFileIO().Read(file, a, buffer);
        }
        void Write(const os::TFile& file, const TQUVFileAccess& a) override {
            Note(a);
            // Other positions go through unchanged. At 100 a copy of the request with its count
            // cut to 3 is really written before the error is raised, so the file is left half
            // changed.
            if (a.Position != 100) return QUVSystemFileIO().Write(file, a);
            TQUVFileAccess part = a;
            part.Count = 3;
            QUVSystemFileIO().Write(file, part);
            throw rtl::EOSError(EIO, "torn");
        }
        void SetSize(const os::TFile& file, const TQUVFileAccess& a) override {
            Note(a);
            QUVSystemFileIO().SetSize(file, a);
        }
        void Flush(const os::TFile& file, const TQUVFileAccess& a) override {
            Note(a);
            QUVSystemFileIO().Flush(file, a);
        }
        // For a size change the position holds the new size and the count is 0, as in {SetSize,
        // 300, 0} below; a flush has 0 for both.
        void Note(const TQUVFileAccess& a) { Seen.push_back({a.Kind, a.Position, a.Count}); }
        struct Access {
            TQUVFileAccessKind Kind;
            std::int64_t Position;
            std::int32_t Count;
            bool operator==(const Access&) const = default;
        };
        std::vector<Access> Seen;
    } recorder;
    const std::string path = NewFile("hooked.db", 200);
    TQUVDatabaseFile f;
    f.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::Exclusive);
    // The recorder is a local object, so the previous I/O has to be put back before the test ends.
    // The call that does so returns the recorder, which shows it was installed until then.
    TQUVFileIO* previous = QUVSetFileIO(&recorder);
    std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    f.WriteBufferOrRaise(bytes, 11111, 10, 8);
    std::uint8_t read[4] = {};
    f.ReadBufferOrRaise(read, 11112, 20, 4);
    f.SetSize(300);
    f.FlushFileBuffers();
    const EQUVException torn = Raised([&] { f.WriteBufferOrRaise(bytes, 11113, 100, 8); });
    EXPECT_EQ(&recorder, QUVSetFileIO(previous));
    using K = TQUVFileAccessKind;
    const std::vector<Recorder::Access> expected = {
        {K::Write, 10, 8}, {K::Read, 20, 4}, {K::SetSize, 300, 0}, {K::Flush, 0, 0}, {K::Write, 100, 8},
    };
    // Further accesses may follow the five expected ones, so the length is a lower bound and just
    // the beginning is compared.
    ASSERT_GE(recorder.Seen.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorder.Seen.begin()));
    // A torn write fails as a short write does, with only its first bytes in the file.
    EXPECT_EQ(11113, torn.NativeError);
    EXPECT_NE(std::string::npos, torn.Message.find(std::strerror(EIO)));
    std::uint8_t stored[8] = {};
    // The system's own I/O is back by now, so this shows what the file really holds: the three
    // bytes that got through, then the old fill.
    f.ReadBufferOrRaise(stored, 11114, 100, 8);
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}),
              std::vector<std::uint8_t>(stored, stored + 8));
}

TEST_F(DatabaseFile, AFailureInjectedFromTheNthAccessOfAKindIsReportedWithTheSystemsError) {
    using K = TQUVFileAccessKind;
    struct Case {
        K Kind;
        std::int32_t Code;  // what the failing call raises
    };
    // Reads and writes raise the code their caller passes, so these two must match the ones in the
    // lambda below; SetSize and Flush have fixed codes.
    const Case cases[] = {{K::Read, 11112}, {K::Write, 11111}, {K::SetSize, 30370}, {K::Flush, 30379}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.Kind));
        const std::string path = NewFile("faulty.db", 200);
        TQUVDatabaseFile f;
        f.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::Exclusive);
        // Lets the first access of this kind pass and fails from the second on, so the file has
        // opened and worked once before the error comes.
        TFileFault fault(2, {c.Kind});
        TFileIOScope scope(fault);
        std::uint8_t bytes[4] = {9, 9, 9, 9};
        auto access = [&] {
            switch (c.Kind) {
            case K::Read: f.ReadBufferOrRaise(bytes, 11112, 0, 4); break;
            case K::Write: f.WriteBufferOrRaise(bytes, 11111, 0, 4); break;
            case K::SetSize: f.SetSize(100); break;
            case K::Flush: f.FlushFileBuffers(); break;
            }
        };
        access();  // the first one passes
        const EQUVException e = Raised(access);
        EXPECT_EQ(c.Code, e.NativeError);
        EXPECT_NE(std::string::npos, e.Message.find(std::strerror(EIO))) << e.Message;
        EXPECT_GE(fault.Seen(), 2);
        EXPECT_EQ(c.Code, Raised(access).NativeError) << "the device keeps failing";
    }
}

TEST(QUVRetry, CountsTriesThroughTheSleeper) {
    struct Case {
        std::int32_t tries;
        int succeedOnCall;  // 0: never
        bool result;
        int calls;
    };
    const Case cases[] = {
        {5, 3, true, 3}, {5, 1, true, 1}, {4, 0, false, 4}, {0, 1, false, 0}, {-3, 1, false, 0},
    };
    for (const Case& c : cases) {
        // With zero or negative tries the function is not called at all and the result is false,
        // even though it would succeed on its first call.
        SCOPED_TRACE(testing::Message() << c.tries << " tries, success on call " << c.succeedOnCall);
        TFakeClock clock;
        int calls = 0;
        EXPECT_EQ(c.result, QUVRetry({.Tries = c.tries, .DelayMs = 20}, [&] { return ++calls == c.succeedOnCall; }));
        EXPECT_EQ(c.calls, calls);
        // A sleep follows every failed call, the last one included.
        EXPECT_EQ(std::vector<std::int32_t>(static_cast<std::size_t>(c.result ? c.calls - 1 : c.calls), 20),
                  clock.Sleeps);
    }
}

TEST(QUVRetry, TheGeneralFormSleepsThePausesItIsGivenAndStopsAtANegativeOne) {
    TFakeClock clock;
    // Each failed call asks for the next pause: 7, 0 and 9 are slept, and the -1 after the fourth
    // call ends the retry with six of the ten tries unused. The 5 is not reached. A pause of 0
    // still goes to the sleeper, and the clock ends at 7 + 0 + 9 = 16.
    std::vector<std::int32_t> pauses = {7, 0, 9, -1, 5};
    std::size_t next = 0;
    std::vector<std::int32_t> slept;
    int calls = 0;
    EXPECT_FALSE(QUVRetry(
        10, [&] { return pauses[next++]; },
        [&](std::int32_t ms) {
            slept.push_back(ms);
            rtl::Sleep(ms);
        },
        [&] { return ++calls == 0; }));
    EXPECT_EQ(4, calls);
    EXPECT_EQ((std::vector<std::int32_t>{7, 0, 9}), slept);
    EXPECT_EQ(16, clock.Now);
}

TEST(QUVIsNetworkError, FailedDevicesAndConnectionsOnly) {
    // EBADF is in this group, which is why the reconnect test can imitate a lost connection by
    // closing the descriptor. A full disk, a missing file or a busy lock is not, since reopening
    // the file would not help.
    for (int e : {EIO, EBADF, ESTALE, ENOLCK, ENETDOWN, ECONNRESET, EACCES}) EXPECT_TRUE(QUVIsNetworkError(e)) << e;
    for (int e : {0, EAGAIN, ENOENT, EINVAL, ENOSPC}) EXPECT_FALSE(QUVIsNetworkError(e)) << e;
}

// A commit's staged writes: a run of writes one after another stays a run
// of ranges (nothing written before is copied again), touching ranges cover
// what they span together, and a write across several ranges wins over them.
TEST(StagedRanges, WritesOneAfterAnotherStayApartAndReadBackWhole) {
    TQUVByteRanges ranges;
    std::vector<std::uint8_t> page(4096);
    for (int i = 0; i < 300; ++i) {
        std::fill(page.begin(), page.end(), static_cast<std::uint8_t>(i));
        ranges.Put(std::int64_t(i) * 4096, page.data(), 4096);
    }
    EXPECT_EQ(300u, ranges.Ranges().size());
    // Starts inside the first range and ends 100 bytes into the last, so the answer has to be put
    // together from 300 touching ranges.
    EXPECT_TRUE(ranges.Covers(100, 299 * 4096));
    EXPECT_TRUE(ranges.Covers(0, 300 * 4096));
    EXPECT_FALSE(ranges.Covers(0, 300 * 4096 + 1));
    const std::vector<std::uint8_t> across(10000, 0xEE);
    // Covers bytes 20380 to 30379: the last 100 bytes of page 4, pages 5 and 6 whole, and the
    // first 1708 bytes of page 7.
    ranges.Put(5 * 4096 - 100, across.data(), 10000);
    EXPECT_EQ(300u - 3u, ranges.Ranges().size()) << "the four ranges it overlaps become one";
    std::vector<std::uint8_t> read(4 * 4096);
    // The buffer begins at page 4 (byte 16384). Index 3996 is therefore the first byte of the new
    // write, 13995 its last, and 13996 belongs to page 7 again, so the parts outside the write
    // survived the merging.
    ranges.Overlay(read.data(), 4 * 4096, 4 * 4096);
    EXPECT_EQ(4, read[0]);
    EXPECT_EQ(0xEE, read[4096 - 100]);
    EXPECT_EQ(0xEE, read[4096 - 100 + 9999]);
    EXPECT_EQ(7, read[4096 - 100 + 10000]);
    // The cut falls inside a range and keeps its first 7 bytes: the end is now 40967, so 8 bytes
    // from 40960 are one too many.
    ranges.CutAt(10 * 4096 + 7);
    EXPECT_TRUE(ranges.Covers(0, 10 * 4096 + 7));
    EXPECT_FALSE(ranges.Covers(10 * 4096, 8));
    TQUVByteRanges gap;
    gap.Put(0, page.data(), 100);
    // The first range ends at 99, so byte 100 belongs to neither.
    gap.Put(101, page.data(), 100);
    EXPECT_FALSE(gap.Covers(0, 150)) << "a byte between two ranges is not held";
    EXPECT_TRUE(gap.Covers(101, 100));
}

} // namespace
