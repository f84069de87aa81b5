// A commit's journal belongs to the file whose commit it names: it is played
// back onto that file only, under every name the file is reached by; any
// other journal, or one that does not read whole, is set aside rather than
// lost; a user who may not write the journal reads the file through it.
// The commits are cut short by killing the multi-process test helper inside
// them (after it marked the file and wrote the page over the old one).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "HelperProcess.h"
#include "LittleEndian.h"
#include "QUVCommitJournal.h"
#include "QUVCompression.h"
#include "QUVDiskPageManager.h"
#include "QUVExcept.h"
#include "QUVStorageErrors.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

constexpr std::int32_t PageNo = 2;
constexpr std::int64_t PageAt = 380 + PageNo * 4096;
constexpr std::uint8_t Before = 1, Killed = 9;

TBytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const TBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first data byte of the test page as the file holds it, past any journal.
int StoredValue(const std::string& path) { return ReadBytes(path).at(PageAt + QUVDiskPageHeaderSize); }

int Read(TQUVDiskPageManager& m) {
    auto page = TQUVPageGuard::Get(m, 0, PageNo, QUVPageTypeTableRecord, true);
    return page->GetData()[0];
}

void Write(TQUVDiskPageManager& m, std::uint8_t value) {
    {
        auto page = TQUVPageGuard::Get(m, 0, PageNo, QUVPageTypeTableRecord, true);
        page->GetData()[0] = value;
        page->Dirty = true;
    }
    m.CommitSessionPages(0);
}

// A file of its own whose test page holds `value`, after `commits` commits.
void MakeFile(const std::string& path, std::uint8_t value, int commits = 1) {
    TQUVDiskPageManager m;
    m.CreateDatabaseFile(path, {}, 4096, 8);
    {
        auto page = TQUVPageGuard::New(m, 0, QUVPageTypeTableRecord);
        ASSERT_EQ(PageNo, page->PageNo);
        page->GetData()[0] = value;
    }
    m.CommitSessionPages(0);
    for (int i = 1; i < commits; ++i) Write(m, value);
}

struct TOpened {
    bool RepairNeeded = false;
    std::string SetAside;
    int Value = -1;
};

TOpened OpenAndRead(const std::string& path) {
    TQUVDiskPageManager m;
    const bool repair = m.OpenDatabaseFile(path, {}, {.MultiUser = true}).RepairNeeded;
    return {repair, m.JournalSetAside, Read(m)};
}

// The preamble's fields and its CRC; the records follow it.
struct TJournalBytes {
    TBytes Bytes;
    static constexpr std::size_t Preamble = 116;

    std::int64_t StartSize() const { return rtl::LoadI64(Bytes.data(), 8); }
    void SetStartSize(std::int64_t size) {
        rtl::StoreI64(Bytes.data(), 8, size);
        Seal();
    }
    void Seal() { rtl::StoreU32(Bytes.data(), Preamble - 4, UpdateCrc32(0, Bytes.data(), Preamble - 4)); }
    // Where the record that keeps byte `position` starts.
    std::size_t RecordOf(std::int64_t position) const {
        for (std::size_t at = Preamble; at + 16 <= Bytes.size();) {
            const std::int64_t from = rtl::LoadI64(Bytes.data(), at);
            const std::int32_t count = rtl::LoadI32(Bytes.data(), at + 8);
            if (position >= from && position < from + count) return at;
            at += 16 + static_cast<std::size_t>(count);
        }
        ADD_FAILURE() << "no record keeps byte " << position;
        return Preamble;
    }
    // The same journal as the engine before commit ids wrote it.
    TBytes AsFirstVersion() const {
        TBytes old(32);
        std::memcpy(old.data(), "QUVJRNL1", 8);
        std::memcpy(old.data() + 8, Bytes.data() + 8, 20);
        rtl::StoreU32(old.data(), 28, UpdateCrc32(0, old.data(), 28));
        old.insert(old.end(), Bytes.begin() + Preamble, Bytes.end());
        return old;
    }
};

class JournalOwner : public ::testing::Test {
protected:
    void SetUp() override { MakeFile(path, Before); }

    // A commit of the file, through `name`, killed inside: the page it
    // changes is written, the file marked, the journal beside it.
    void KillACommit(const std::string& name) {
        THelperProcess writer{QUV_TEST_HELPER};
        ASSERT_EQ("ok 0", writer.Call("dbopen " + name + " 1"));
        ASSERT_EQ("ok", writer.Call("dbset 0 2 " + std::to_string(Killed)));
        ASSERT_EQ("crashpoint", writer.Call("dbcommit 0 crash"));
        writer.Kill();
        ASSERT_TRUE(TQUVCommitJournal::HasBytes(journal)) << "the writer left its journal";
        ASSERT_EQ(Killed, StoredValue(path)) << "the kill came after the page was written";
    }
    std::string SetAsideName(int n = 1) const { return journal + ".set-aside-" + std::to_string(n); }

    TTempDir dir;
    std::string path = dir.Path("a.quv");
    std::string journal = path + "-journal";
};

// Journals made from a real one, each beside the file its kill left (or the
// file as it was before the commit): played back only when it is the file's
// own commit, whole; one of this file's commit that does not read whole has
// what reads whole of it played back and the repair offered; anything else
// is set aside, the file left as it is; one cut short as it was written,
// with the file untouched, goes.
TEST_F(JournalOwner, AJournalIsPlayedBackOnlyOntoTheFileWhoseCommitItNames) {
    enum class TEnd { PlayedBack, Discarded, SetAsideRepair, SetAsideDamaged };
    struct TCase {
        const char* Name;
        std::function<void(TJournalBytes& journal, TBytes& file, const TBytes& before)> Alter;
        TEnd End;
        int Value;  // the test page after the open
    };
    const auto header = [](TBytes& file, std::size_t offset, std::int64_t add) {
        rtl::StoreI32(file.data(), offset, rtl::LoadI32(file.data(), offset) + static_cast<std::int32_t>(add));
    };
    const std::vector<TCase> cases = {
        {"whole", [](TJournalBytes&, TBytes&, const TBytes&) {}, TEnd::PlayedBack, Before},
        {"a bit flipped in the page's record",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.Bytes[j.RecordOf(PageAt) + 16 + 100] ^= 0x10; },
         TEnd::SetAsideDamaged, Killed},
        {"a bit flipped in the header's record",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.Bytes[j.RecordOf(0) + 16 + 20] ^= 0x01; },
         TEnd::SetAsideDamaged, Before},
        {"cut short in the page's record, the file half written",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.Bytes.resize(j.RecordOf(PageAt) + 16 + 2000); },
         TEnd::SetAsideDamaged, Killed},
        {"cut short as it was written, the file untouched",
         [](TJournalBytes& j, TBytes& file, const TBytes& before) {
             j.Bytes.resize(j.RecordOf(PageAt) + 16 + 2000);
             file = before;
         },
         TEnd::Discarded, Before},
        {"a start size the file cannot have, its CRC made again",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.SetStartSize(std::int64_t(1) << 40); },
         TEnd::SetAsideRepair, Killed},
        {"the file's counter two past the commit's",
         [&](TJournalBytes&, TBytes& file, const TBytes&) { header(file, 38, 2); }, TEnd::SetAsideRepair, Killed},
        {"another commit's id in the file",
         [](TJournalBytes&, TBytes& file, const TBytes&) { file[47] ^= 0x40; }, TEnd::SetAsideRepair, Killed},
        {"written before commit ids, beside a file that names none",
         [](TJournalBytes& j, TBytes& file, const TBytes&) {
             j.Bytes = j.AsFirstVersion();
             std::memset(file.data() + 44, 0, 8);
         },
         TEnd::PlayedBack, Before},
        {"written before commit ids, beside a file that names a commit",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.Bytes = j.AsFirstVersion(); }, TEnd::SetAsideRepair, Killed},
    };
    const TBytes before = ReadBytes(path);
    KillACommit(path);
    const TBytes killedFile = ReadBytes(path);
    const TBytes killedJournal = ReadBytes(journal);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournalBytes j{killedJournal};
        TBytes file = killedFile;
        c.Alter(j, file, before);
        WriteBytes(path, file);
        WriteBytes(journal, j.Bytes);
        fs::remove(SetAsideName());

        const TOpened opened = OpenAndRead(path);
        ASSERT_EQ(file.size(), fs::file_size(path)) << "the file keeps its size";
        EXPECT_EQ(c.Value, opened.Value);
        EXPECT_EQ(c.End == TEnd::SetAsideRepair || c.End == TEnd::SetAsideDamaged, opened.RepairNeeded);
        EXPECT_FALSE(fs::exists(journal));
        const bool setAside = c.End == TEnd::SetAsideRepair || c.End == TEnd::SetAsideDamaged;
        EXPECT_EQ(setAside, fs::exists(SetAsideName()));
        if (setAside) {
            EXPECT_EQ(j.Bytes, ReadBytes(SetAsideName())) << "the journal is kept as it was";
        }
        EXPECT_EQ(c.End == TEnd::SetAsideDamaged ? SetAsideName() : std::string(), opened.SetAside)
            << "the repair's offer names a journal of the file's own commit";
        if (c.End == TEnd::SetAsideRepair) {
            EXPECT_EQ(file, ReadBytes(path)) << "the file is left as it is";
        }
    }
}

// Another file's journal beside a file whose change counter is the same as
// its commit's, or one more: set aside, the file's page as it was.
TEST_F(JournalOwner, AnotherFilesJournalIsSetAsideAndTheFileLeftAsItIs) {
    KillACommit(path);
    const TBytes killedJournal = ReadBytes(journal);
    const std::string other = dir.Path("b.quv");
    for (const int commits : {1, 2}) {
        SCOPED_TRACE(commits == 1 ? "the same counter" : "one more");
        fs::remove(SetAsideName());
        MakeFile(other, 7, commits);
        const TBytes otherBytes = ReadBytes(other);
        WriteBytes(other + "-journal", killedJournal);

        const TOpened opened = OpenAndRead(other);
        EXPECT_EQ(7, opened.Value);
        EXPECT_FALSE(opened.RepairNeeded);
        EXPECT_TRUE(opened.SetAside.empty()) << "a file that needs no repair offers none";
        EXPECT_EQ(otherBytes, ReadBytes(other));
        EXPECT_FALSE(fs::exists(other + "-journal"));
        EXPECT_EQ(killedJournal, ReadBytes(other + "-journal.set-aside-1"));
        fs::remove(other + "-journal.set-aside-1");
    }
    // Its own file still finds it.
    const TOpened own = OpenAndRead(path);
    EXPECT_EQ(Before, own.Value);
    EXPECT_FALSE(own.RepairNeeded);
}

// The journal is named after the file's real path: a commit killed through
// a symbolic link is played back by an open through the real name, and the
// other way round.
TEST_F(JournalOwner, ACommitKilledThroughALinkIsPlayedBackUnderEveryName) {
    const std::string link = dir.Path("link.quv");
    fs::create_symlink(path, link);
    EXPECT_EQ(journal, TQUVCommitJournal::NameFor(link));
    struct TWay {
        std::string Killed, Opened;
    };
    for (const TWay& way : {TWay{link, path}, TWay{path, link}}) {
        SCOPED_TRACE("killed through " + way.Killed + ", opened through " + way.Opened);
        KillACommit(way.Killed);
        EXPECT_FALSE(fs::exists(link + "-journal"));
        const TOpened opened = OpenAndRead(way.Opened);
        EXPECT_EQ(Before, opened.Value);
        EXPECT_FALSE(opened.RepairNeeded);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(Before, StoredValue(path));
    }
}

// Runs `work` in a child process as another user (nobody) when this one is
// the superuser, who may write any file; its exit status.
int AsAnotherUser(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        bool ok = false;
        try {
            ok = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A hot journal the user may not write (another user's, or one copied off a
// medium with its modes kept): the open reads the file through it as the
// commit before left it, a write is refused in the barred file's words with
// the system's reason, and nothing is written; its owner plays it back.
TEST_F(JournalOwner, AJournalTheUserMayNotWriteIsReadThroughAndBarsWrites) {
    ::chmod(dir.Path("").c_str(), 0777);
    ::chmod(path.c_str(), 0666);
    KillACommit(path);
    ::chmod(journal.c_str(), 0444);
    const TBytes file = ReadBytes(path), kept = ReadBytes(journal);
    const int status = AsAnotherUser([&] {
        TQUVDiskPageManager m;
        const TQUVDatabaseOpenResult opened = m.OpenDatabaseFile(path, {}, {.MultiUser = true});
        const int value = Read(m);
        bool refused = false;
        try {
            Write(m, 5);
        } catch (const EQUVException& e) {
            refused = e.NativeError == QUVErrDiskPageManagerCommitNotUndone.Code && e.OSError == EACCES;
        }
        return !opened.ReadOnly && !opened.RepairNeeded && value == Before && refused;
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ(file, ReadBytes(path)) << "nothing was written to the file";
    EXPECT_EQ(kept, ReadBytes(journal)) << "the journal waits for its owner";

    // The whole folder copied off a read-only medium: a read-only open.
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.Path("").c_str(), 0555);
    EXPECT_EQ(0, AsAnotherUser([&] {
                  const TOpened opened = OpenAndRead(path);
                  return opened.Value == Before && !opened.RepairNeeded;
              }));
    EXPECT_EQ(file, ReadBytes(path));
    ::chmod(dir.Path("").c_str(), 0700);
    ::chmod(path.c_str(), 0600);

    const TOpened owner = OpenAndRead(path);
    EXPECT_EQ(Before, owner.Value);
    EXPECT_FALSE(owner.RepairNeeded);
    EXPECT_FALSE(fs::exists(journal));
}

// A reader that needs the page count while another user holds the database
// lock for a moment (opening the file, committing) waits for it.
TEST_F(JournalOwner, APageCountWaitsForTheDatabaseLock) {
    THelperProcess other{QUV_TEST_HELPER};
    TQUVDiskPageManager m;
    m.OpenDatabaseFile(path, {}, {.MultiUser = true});
    ASSERT_EQ("ok 1", other.Call("open " + path + " 1 1"));
    ASSERT_EQ("ok true", other.Call("lock 1 360"));
    const std::int32_t count = m.FileHeader().PageCount;
    TFakeClock clock;
    clock.OnSleep = [&] {
        if (clock.Sleeps.size() == 3) {
            EXPECT_EQ("ok true", other.Call("unlock 1 360"));
        }
    };
    EXPECT_EQ(count, m.GetPageCount());
    EXPECT_EQ(3u, clock.Sleeps.size());
}

} // namespace
