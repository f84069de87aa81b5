// A commit's journal belongs to the file whose commit it names: it is played
// back onto that file only, under every name the file is reached by; any
// other journal, or one that does not read whole, is set aside rather than
// lost; a user who may not write the journal reads the file through it.
// The commits are cut short by killing the multi-process test helper inside
// them (after it marked the file and wrote the page over the old one).
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "FileHistory.h"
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

// Whether a write is refused as one waiting for a commit cut short to be
// undone, for this user's rights.
bool WriteRefusedUntilUndone(TQUVDiskPageManager& m) {
    try {
        Write(m, 5);
    } catch (const EQUVException& e) {
        return e.NativeError == QUVErrDiskPageManagerCommitNotUndone.Code && e.OSError == EACCES;
    }
    return false;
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
    static constexpr std::size_t Preamble = 268;
    static constexpr std::size_t HeaderSize = 76;

    std::int64_t StartSize() const { return rtl::LoadI64(Bytes.data(), 8); }
    void SetStartSize(std::int64_t size) {
        rtl::StoreI64(Bytes.data(), 8, size);
        Seal();
    }
    void Seal() { rtl::StoreU32(Bytes.data(), Preamble - 4, UpdateCrc32(0, Bytes.data(), Preamble - 4)); }
    // The file's header as the commit began, as its mark left it and as its end leaves it.
    TBytes Header(int which) const {
        const auto at = Bytes.begin() + 36 + which * static_cast<std::ptrdiff_t>(HeaderSize);
        return {at, at + HeaderSize};
    }
    TBytes Start() const { return Header(0); }
    TBytes Mark() const { return Header(1); }
    TBytes End() const { return Header(2); }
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
    // The same journal as the engine that kept the starting header alone wrote it.
    TBytes AsSecondVersion() const {
        TBytes old(Bytes.begin(), Bytes.begin() + 116);
        std::memcpy(old.data(), "QUVJRNL2", 8);
        rtl::StoreU32(old.data(), 112, UpdateCrc32(0, old.data(), 112));
        old.insert(old.end(), Bytes.begin() + Preamble, Bytes.end());
        return old;
    }
};

// `file` with its header replaced by `header`.
TBytes WithHeader(TBytes file, const TBytes& header) {
    std::copy(header.begin(), header.end(), file.begin());
    return file;
}

// A commit of the file `name` by the multi-process test helper, killed
// inside: the page it changes is written, the file marked, the journal
// beside it. Whether the helper got that far.
bool KillCommitOf(const std::string& name) {
    THelperProcess writer{QUV_TEST_HELPER};
    if (writer.Call("dbopen " + name + " 1") != "ok 0" || writer.Call("dbset 0 2 " + std::to_string(Killed)) != "ok" ||
        writer.Call("dbcommit 0 crash") != "crashpoint")
        return false;
    writer.Kill();
    return true;
}

class JournalOwner : public ::testing::Test {
protected:
    void SetUp() override { MakeFile(path, Before); }

    // A commit of the file, through `name`, killed inside (KillCommitOf).
    void KillACommit(const std::string& name) {
        ASSERT_TRUE(KillCommitOf(name));
        ASSERT_TRUE(TQUVCommitJournal::HasBytes(journal)) << "the writer left its journal";
        ASSERT_EQ(Killed, StoredValue(path)) << "the kill came after the page was written";
    }
    // A file of its own in the folder `folder` (made in the test's folder,
    // which every user may pass through), both given to `user` and `group`
    // with the modes given.
    std::string FileOf(const std::string& folder, uid_t user, gid_t group, mode_t folderMode, mode_t fileMode) {
        const std::string made = dir.Path(folder);
        fs::create_directory(made);
        ::chmod(dir.Path("").c_str(), 0755);
        const std::string file = made + "/a.quv";
        MakeFile(file, Before);
        for (const std::string& name : {made, file})
            if (::chown(name.c_str(), user, group) != 0) ADD_FAILURE() << "cannot give " << name;
        if (::chmod(made.c_str(), folderMode) != 0 || ::chmod(file.c_str(), fileMode) != 0)
            ADD_FAILURE() << "cannot set the modes in " << made;
        return file;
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
// with the file untouched, goes. The repair's offer names a journal set
// aside that may have been the file's own commit's (its header names that
// commit, or its preamble cannot say whose it is).
TEST_F(JournalOwner, AJournalIsPlayedBackOnlyOntoTheFileWhoseCommitItNames) {
    enum class TEnd {
        PlayedBack,
        Discarded,
        SetAside,       // the file left as it is, the repair offered
        SetAsideNamed,  // the same, the offer naming the journal
        Damaged,        // what reads whole played back, the offer naming the journal
    };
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
        {"the commit's end on the disk before its page",
         [](TJournalBytes& j, TBytes& file, const TBytes& before) {
             file = WithHeader(before, j.End());
         },
         TEnd::PlayedBack, Before},
        {"written with the starting header alone",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.Bytes = j.AsSecondVersion(); }, TEnd::PlayedBack, Before},
        {"written with the starting header alone, the commit's end on the disk before its page",
         [](TJournalBytes& j, TBytes& file, const TBytes& before) {
             file = WithHeader(before, j.End());
             j.Bytes = j.AsSecondVersion();
         },
         TEnd::PlayedBack, Before},
        {"a bit flipped in the page's record",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.Bytes[j.RecordOf(PageAt) + 16 + 100] ^= 0x10; },
         TEnd::Damaged, Killed},
        {"a bit flipped in the header's record",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.Bytes[j.RecordOf(0) + 16 + 20] ^= 0x01; },
         TEnd::Damaged, Before},
        {"cut short in the page's record, the file half written",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.Bytes.resize(j.RecordOf(PageAt) + 16 + 2000); },
         TEnd::Damaged, Killed},
        {"cut short as it was written, the file untouched",
         [](TJournalBytes& j, TBytes& file, const TBytes& before) {
             j.Bytes.resize(j.RecordOf(PageAt) + 16 + 2000);
             file = before;
         },
         TEnd::Discarded, Before},
        {"a bit flipped in its start size, smaller, its CRC as it was",
         [](TJournalBytes& j, TBytes&, const TBytes&) {
             const std::int64_t size = j.StartSize();
             const int bit = std::countr_zero(static_cast<std::uint64_t>(size));
             j.Bytes[8 + static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(1u << (bit % 8));
         },
         TEnd::SetAsideNamed, Killed},
        {"a start size the file cannot have, its CRC made again",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.SetStartSize(std::int64_t(1) << 40); },
         TEnd::SetAsideNamed, Killed},
        {"the file's counter two past the commit's",
         [&](TJournalBytes&, TBytes& file, const TBytes&) { header(file, 38, 2); }, TEnd::SetAside, Killed},
        {"written with the starting header alone, the file's counter two past the commit's",
         [&](TJournalBytes& j, TBytes& file, const TBytes&) {
             header(file, 38, 2);
             j.Bytes = j.AsSecondVersion();
         },
         TEnd::SetAside, Killed},
        {"another commit's id in the file",
         [](TJournalBytes&, TBytes& file, const TBytes&) { file[47] ^= 0x40; }, TEnd::SetAside, Killed},
        {"written before commit ids, beside a file that names none",
         [](TJournalBytes& j, TBytes& file, const TBytes&) {
             j.Bytes = j.AsFirstVersion();
             std::memset(file.data() + 44, 0, 8);
         },
         TEnd::PlayedBack, Before},
        {"written before commit ids, beside a file that names a commit",
         [](TJournalBytes& j, TBytes&, const TBytes&) { j.Bytes = j.AsFirstVersion(); }, TEnd::SetAside, Killed},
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
        const bool played = c.End == TEnd::PlayedBack || c.End == TEnd::Discarded;
        EXPECT_EQ(!played, opened.RepairNeeded);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(!played, fs::exists(SetAsideName()));
        if (!played) {
            EXPECT_EQ(j.Bytes, ReadBytes(SetAsideName())) << "the journal is kept as it was";
        }
        EXPECT_EQ(c.End == TEnd::SetAsideNamed || c.End == TEnd::Damaged ? SetAsideName() : std::string(),
                  opened.SetAside)
            << "the repair's offer names a journal that may be of the file's own commit";
        if (c.End == TEnd::SetAside || c.End == TEnd::SetAsideNamed) {
            EXPECT_EQ(file, ReadBytes(path)) << "the file is left as it is";
        }
        if (c.End == TEnd::PlayedBack) {
            EXPECT_EQ(before, ReadBytes(path)) << "the file is as the commit found it";
        }
    }
}

// The header's mark, the first write of a commit, and its end, the last,
// written in part: from the head or from the tail, cut at every byte (a
// kill or a power cut inside the write), and the end on the disk over the
// starting header with the mark lost (a power cut that kept the later
// write). The page the commit wrote is on the disk. Each header names the
// journal's commit: it is played back, and the file is exactly as the
// commit found it, with no repair to offer.
TEST_F(JournalOwner, AHeaderWrittenInPartStillNamesItsCommit) {
    const TBytes before = ReadBytes(path);
    KillACommit(path);
    const TBytes killedFile = ReadBytes(path), killedJournal = ReadBytes(journal);
    const TJournalBytes j{killedJournal};
    ASSERT_EQ(j.Mark(), TBytes(killedFile.begin(), killedFile.begin() + 76)) << "the kill came after the mark";
    ASSERT_NE(j.Start(), j.Mark());
    ASSERT_NE(j.Mark(), j.End());
    struct TWrite {
        const char* Name;
        TBytes Old, New;
    };
    const std::vector<TWrite> writes = {{"the mark over the starting header", j.Start(), j.Mark()},
                                        {"the end over the mark", j.Mark(), j.End()},
                                        {"the end over the starting header", j.Start(), j.End()}};
    std::set<TBytes> seen;
    std::int32_t checked = 0;
    for (const TWrite& w : writes) {
        for (const bool fromHead : {true, false}) {
            for (std::size_t cut = 0; cut <= 76; ++cut) {
                TBytes header = w.Old;
                if (fromHead) std::copy(w.New.begin(), w.New.begin() + static_cast<std::ptrdiff_t>(cut), header.begin());
                else std::copy(w.New.begin() + static_cast<std::ptrdiff_t>(cut), w.New.end(), header.begin() + static_cast<std::ptrdiff_t>(cut));
                if (!seen.insert(header).second) continue;
                SCOPED_TRACE(std::string(w.Name) + (fromHead ? ", written from the head, " : ", written from the tail, ") +
                             std::to_string(cut) + " bytes " + (fromHead ? "on the disk" : "not on the disk"));
                WriteBytes(path, WithHeader(killedFile, header));
                WriteBytes(journal, killedJournal);
                const TOpened opened = OpenAndRead(path);
                EXPECT_EQ(Before, opened.Value);
                EXPECT_FALSE(opened.RepairNeeded);
                EXPECT_FALSE(fs::exists(journal));
                EXPECT_FALSE(fs::exists(SetAsideName())) << "the journal was taken for another file's";
                EXPECT_EQ(before, ReadBytes(path)) << "the file is as the commit found it";
                ++checked;
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(checked, 20) << "headers told apart";
}

// One bit flipped in any byte of the preamble of the killed commit's
// journal: the journal cannot say whose it is, so it is set aside as it is,
// never played back, and the file, marked by the commit, offers the repair
// naming the kept journal.
TEST_F(JournalOwner, AJournalWhosePreambleDoesNotReadWholeIsKeptAndNamed) {
    KillACommit(path);
    const TBytes killedFile = ReadBytes(path), killedJournal = ReadBytes(journal);
    std::size_t flips = 0;
    for (std::size_t at = 0; at < TJournalBytes::Preamble; ++at) {
        SCOPED_TRACE("a bit flipped in byte " + std::to_string(at));
        TBytes flipped = killedJournal;
        flipped[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
        WriteBytes(path, killedFile);
        WriteBytes(journal, flipped);
        fs::remove(SetAsideName());
        const TOpened opened = OpenAndRead(path);
        EXPECT_TRUE(opened.RepairNeeded);
        EXPECT_EQ(SetAsideName(), opened.SetAside);
        EXPECT_EQ(flipped, ReadBytes(SetAsideName()));
        EXPECT_EQ(killedFile, ReadBytes(path)) << "the file is left as it is";
        ++flips;
        if (HasFailure()) return;
    }
    EXPECT_EQ(TJournalBytes::Preamble, flips);
    // Opened again (the repair declined), the file still names it.
    const TOpened again = OpenAndRead(path);
    EXPECT_TRUE(again.RepairNeeded);
    EXPECT_EQ(SetAsideName(), again.SetAside);
}

// The open that settles a journal of the file's own commit that does not
// read whole (writing back what reads whole, marking the file, setting the
// journal aside), of this engine's format and of the one before (which
// names its commit by the id alone), is itself cut short: killed before any
// of its changes or with one half made, or the power failing there or once
// the journal was set aside. The next open always finds what it needs to
// offer the repair naming the kept journal, byte for byte as it was, and
// the file holds every byte the settling wrote back: the journal is never
// taken for one whose commit never touched the file, nor for another
// commit's, and it goes aside only once what went back is on the disk.
TEST_F(JournalOwner, ASettlingOpenCutShortLeavesTheRepairNamingTheKeptJournal) {
    // A commit of six pages apart (six writes) killed after its second,
    // its journal cut short in its last record.
    std::vector<std::int32_t> pages;
    {
        TQUVDiskPageManager m;
        m.OpenDatabaseFile(path, {}, {.MultiUser = true});
        for (int i = 0; i < 12; ++i) {
            auto page = TQUVPageGuard::New(m, 0, QUVPageTypeTableRecord);
            page->GetData()[0] = Before;
            if (i % 2 == 1) pages.push_back(page->PageNo);
        }
        m.CommitSessionPages(0);
    }
    const std::string work = dir.Path("work.quv");
    fs::copy_file(path, work);
    TFileHistory commit(work);
    {
        TFileIOScope scope(commit);
        TQUVDiskPageManager m;
        m.OpenDatabaseFile(work, {}, {.MultiUser = true});
        for (const std::int32_t pageNo : pages) {
            auto page = TQUVPageGuard::Get(m, 0, pageNo, QUVPageTypeTableRecord, true);
            page->GetData()[0] = Killed;
            page->Dirty = true;
        }
        m.CommitSessionPages(0);
    }
    commit.Finish();
    std::vector<std::size_t> pageWrites;
    for (std::size_t k = 1; k <= commit.Count(); ++k)
        if (commit.At(k).File == 0 && commit.At(k).Kind == TQUVFileAccessKind::Write && commit.At(k).Position > 380)
            pageWrites.push_back(k);
    ASSERT_EQ(pages.size(), pageWrites.size());
    const TFileHistory::TEnding killed = commit.ProcessEnding(pageWrites[1], false);
    ASSERT_GE(killed.JournalFile, 0);
    TBytes cutShort = killed.JournalBytes;
    cutShort.resize(cutShort.size() - 3000);

    for (const int format : {3, 2}) {
        SCOPED_TRACE("a journal of format " + std::to_string(format));
        const TBytes damaged = format == 3 ? cutShort : TJournalBytes{cutShort}.AsSecondVersion();
        const std::string settling = dir.Path("settling-" + std::to_string(format) + ".quv");
        WriteBytes(settling, killed.Bytes);
        WriteBytes(settling + "-journal", damaged);
        TFileHistory settle(settling);
        {
            TFileIOScope scope(settle);
            const TOpened opened = OpenAndRead(settling);
            ASSERT_TRUE(opened.RepairNeeded);
            ASSERT_EQ(settling + "-journal.set-aside-1", opened.SetAside);
        }
        settle.Finish();
        const TBytes settled = ReadBytes(settling);
        ASSERT_NE(killed.Bytes, settled) << "the settling wrote back what reads whole";
        std::int32_t endings = 0, changes = 0;
        for (std::size_t j = 1; j <= settle.Count() + 1; ++j) {
            const bool change = j <= settle.Count() && settle.IsChange(j);
            changes += change;
            std::vector<std::pair<std::string, TFileHistory::TEnding>> cases;
            if (j <= settle.Count()) {
                cases.emplace_back("killed", settle.ProcessEnding(j, false));
                if (change) cases.emplace_back("torn", settle.ProcessEnding(j, true));
            } else {
                // Its changes made and flushed, the journal still to be set
                // aside; and set aside, the question still to be asked.
                TFileHistory::TEnding whole;
                whole.Bytes = settled;
                whole.JournalFile = 0;
                whole.JournalBytes = damaged;
                cases.emplace_back("the journal still to be set aside", whole);
                whole.JournalFile = -1;
                cases.emplace_back("the journal set aside", whole);
            }
            // The power failing there; past the last access, once the
            // journal was set aside.
            cases.emplace_back("power, all lost", settle.PowerLossEnding(j, TPowerLoss::AllLost, 0));
            cases.emplace_back("power, some kept",
                               settle.PowerLossEnding(j, TPowerLoss::Mixed, static_cast<std::uint32_t>(j)));
            for (const auto& [what, ending] : cases) {
                SCOPED_TRACE(what + " before access " + std::to_string(j) + " of " + std::to_string(settle.Count()));
                fs::remove(SetAsideName());
                WriteBytes(path, ending.Bytes);
                if (ending.JournalFile >= 0) {
                    WriteBytes(journal, ending.JournalBytes);
                } else {
                    ASSERT_GT(j, settle.Count()) << "the journal is set aside last";
                    fs::remove(journal);
                    WriteBytes(SetAsideName(), damaged);
                }
                const TOpened opened = OpenAndRead(path);
                EXPECT_TRUE(opened.RepairNeeded) << "the repair is offered";
                EXPECT_EQ(SetAsideName(), opened.SetAside) << "naming the kept journal";
                EXPECT_FALSE(fs::exists(journal));
                EXPECT_EQ(damaged, ReadBytes(SetAsideName())) << "kept as it was";
                EXPECT_TRUE(settled == ReadBytes(path)) << "the file holds what the settling wrote back";
                ++endings;
                if (HasFailure()) return;
            }
        }
        EXPECT_GE(changes, 3) << "the settling writes back, marks and flushes";
        std::cout << "[ settling  ] format " << format << ": " << endings << " endings of " << settle.Count()
                  << " accesses checked" << std::endl;
    }
}

// A journal of the file's own commit that does not read whole is set aside
// and named by the repair's offer; the open that set it aside (the repair
// declined) goes on: it takes pages outside any commit, which writes the
// header's last used page and page count, or commits as well, on the file
// still marked. Every later open still offers the repair naming the journal.
TEST_F(JournalOwner, TheRepairNamesTheKeptJournalWhateverTheFileTookSince) {
    struct TCase {
        const char* Name;
        int PagesTaken;  // outside a commit, never committed
        int Commits;     // each of a page of its own
    };
    const TCase cases[] = {
        {"a page taken outside a commit", 1, 0},
        {"the file grown by pages taken outside a commit", 40, 0},
        {"a commit", 0, 1},
        {"a page taken, then two commits", 1, 2},
    };
    const TBytes before = ReadBytes(path);
    KillACommit(path);
    const TBytes killedFile = ReadBytes(path);
    TJournalBytes damaged{ReadBytes(journal)};
    damaged.Bytes[damaged.RecordOf(PageAt) + 16 + 100] ^= 0x10;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(path, killedFile);
        WriteBytes(journal, damaged.Bytes);
        fs::remove(SetAsideName());
        {
            TQUVDiskPageManager m;
            ASSERT_TRUE(m.OpenDatabaseFile(path, {}, {.MultiUser = true}).RepairNeeded);
            ASSERT_EQ(SetAsideName(), m.JournalSetAside);
            const TQUVDatabaseFileHeader settled = m.FileHeader();
            for (int i = 0; i < c.PagesTaken; ++i) TQUVPageGuard::New(m, 0, QUVPageTypeTableRecord);
            for (int i = 0; i < c.Commits; ++i) {
                TQUVPageGuard::New(m, 1, QUVPageTypeTableRecord);
                m.CommitSessionPages(1);
            }
            m.CloseDatabaseFile();
            TQUVDatabaseFileHeader now;
            now.Load(ReadBytes(path).data());
            ASSERT_NE(settled.LastUsedPage, now.LastUsedPage) << "the header was written since";
            if (c.PagesTaken > 4) {
                ASSERT_NE(settled.PageCount, now.PageCount) << "the file grew";
            }
            ASSERT_EQ(c.Commits > 0, settled.CommitId != now.CommitId);
        }
        for (int open = 1; open <= 2; ++open) {
            SCOPED_TRACE("open " + std::to_string(open) + " after it");
            const TOpened opened = OpenAndRead(path);
            EXPECT_TRUE(opened.RepairNeeded);
            EXPECT_EQ(SetAsideName(), opened.SetAside);
        }
        EXPECT_EQ(damaged.Bytes, ReadBytes(SetAsideName())) << "kept as it was";
        EXPECT_NE(before, ReadBytes(path));
    }
}

// A journal that stays beside the file because it cannot be set aside (the
// folder takes no new name for it) is never written over: a commit is
// refused with nothing written, the journal and the file as they were.
TEST_F(JournalOwner, ACommitNeverWritesOverAJournalThatIsStillThere) {
    KillACommit(path);
    const TBytes kept = ReadBytes(journal);
    const std::string other = dir.Path("b.quv");
    MakeFile(other, 7);
    WriteBytes(other + "-journal", kept);
    for (int n = 1; n <= 1000; ++n) WriteBytes(other + "-journal.set-aside-" + std::to_string(n), {});
    const TBytes file = ReadBytes(other);
    TQUVDiskPageManager m;
    m.OpenDatabaseFile(other, {}, {.MultiUser = true});
    ASSERT_EQ(7, Read(m));
    try {
        Write(m, 5);
        ADD_FAILURE() << "the commit was made";
    } catch (const EQUVException& e) {
        EXPECT_EQ(EEXIST, e.OSError) << e.what();
    }
    m.CloseDatabaseFile();
    EXPECT_EQ(kept, ReadBytes(other + "-journal")) << "the journal beside the file is as it was";
    EXPECT_EQ(file, ReadBytes(other)) << "nothing was written to the file";
}

// A commit killed after making its journal and before writing to it leaves
// an empty journal: the next open that may write removes it at once, the
// file as it was (its close would, too late for whoever looks meanwhile).
TEST_F(JournalOwner, AnEmptyJournalGoesAtTheNextOpen) {
    WriteBytes(journal, {});
    const TBytes file = ReadBytes(path);
    TQUVDiskPageManager m;
    m.OpenDatabaseFile(path, {}, {.MultiUser = true});
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(Before, Read(m));
    m.CloseDatabaseFile();
    EXPECT_EQ(file, ReadBytes(path));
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

// Users of a shared folder besides the superuser: nobody, and two system
// users in no group of the tests (ids and primary groups their own).
constexpr uid_t Nobody = 65534, Owner = 1, Reader = 2;

// Runs `work` in a child process as another user (`user`, in `group` as
// well when one is given) when this one is the superuser, who may write
// any file; its exit status.
int AsAnotherUser(const std::function<bool()>& work, gid_t group = 0, uid_t user = Nobody) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(group != 0 ? 1 : 0, &group) != 0 || ::setgid(user) != 0 ||
                                 ::setuid(user) != 0))
            ::_exit(3);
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
// the system's reason, and nothing is written (an object id is handed out
// as a read-only file hands one out, so that tables still open); its owner
// plays it back.
TEST_F(JournalOwner, AJournalTheUserMayNotWriteIsReadThroughAndBarsWrites) {
    ::chmod(dir.Path("").c_str(), 0777);
    ::chmod(path.c_str(), 0666);
    KillACommit(path);
    ::chmod(journal.c_str(), 0444);
    const TBytes file = ReadBytes(path), kept = ReadBytes(journal);
    const int status = AsAnotherUser([&] {
        TQUVDiskPageManager m;
        const TQUVDatabaseOpenResult opened = m.OpenDatabaseFile(path, {}, {.MultiUser = true});
        if (m.NextObjectId() <= 0 || !m.CommitNotUndone()) return false;
        const int value = Read(m);
        return !opened.ReadOnly && !opened.RepairNeeded && value == Before && WriteRefusedUntilUndone(m);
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

// A reader that may not write, open from before writers' commits killed
// one after another: it reads the last finished commit through the journal
// each kill left, and once a user that may write has played that journal
// back and committed after it, the file as it stands again.
TEST_F(JournalOwner, AReaderThatMayNotWriteReadsTheFileAgainOnceTheJournalIsGone) {
    TQUVDiskPageManager reader;
    ASSERT_TRUE(reader.OpenDatabaseFile(path, {}, {.ReadOnly = true, .MultiUser = true}).ReadOnly);
    ASSERT_EQ(Before, Read(reader));
    int finished = Before;
    for (const int next : {5, 6}) {
        SCOPED_TRACE("the commit after the kill writes " + std::to_string(next));
        KillACommit(path);
        EXPECT_EQ(finished, Read(reader)) << "through the journal the kill left";
        THelperProcess writer{QUV_TEST_HELPER};
        ASSERT_EQ("ok 0", writer.Call("dbopen " + path + " 1"));
        ASSERT_FALSE(TQUVCommitJournal::HasBytes(journal)) << "the writer played the journal back";
        ASSERT_EQ("ok", writer.Call("dbset 0 2 " + std::to_string(next)));
        ASSERT_EQ("ok", writer.Call("dbcommit 0"));
        ASSERT_EQ(next, StoredValue(path));
        EXPECT_EQ(next, Read(reader)) << "the file as it stands, the journal gone";
        finished = next;
    }
}

// A data folder shared by a group (the folder gives its group to what is
// made in it, the database file is the group's to write): a commit killed
// leaves a journal with the file's permission bits and group, whatever the
// creation mask, so another user of the group plays it back and writes.
TEST_F(JournalOwner, AJournalIsMadeForWhoeverMayWriteTheFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the tests to run as the superuser";
    constexpr gid_t Group = 4242;
    const std::string folder = dir.Path("shared");
    fs::create_directory(folder);
    ::chmod(dir.Path("").c_str(), 0755);
    ASSERT_EQ(0, ::chown(folder.c_str(), 0, Group));
    ASSERT_EQ(0, ::chmod(folder.c_str(), 02775));
    const std::string shared = folder + "/a.quv";
    MakeFile(shared, Before);
    ASSERT_EQ(0, ::chmod(shared.c_str(), 0664));
    const mode_t mask = ::umask(022);
    THelperProcess writer{QUV_TEST_HELPER};
    ::umask(mask);
    ASSERT_EQ("ok 0", writer.Call("dbopen " + shared + " 1"));
    ASSERT_EQ("ok", writer.Call("dbset 0 2 " + std::to_string(Killed)));
    ASSERT_EQ("crashpoint", writer.Call("dbcommit 0 crash"));
    writer.Kill();
    struct stat made {};
    ASSERT_EQ(0, ::stat((shared + "-journal").c_str(), &made));
    EXPECT_EQ(0664u, made.st_mode & 07777);
    EXPECT_EQ(Group, made.st_gid);

    EXPECT_EQ(0, AsAnotherUser(
                     [&] {
                         TQUVDiskPageManager m;
                         const TQUVDatabaseOpenResult opened = m.OpenDatabaseFile(shared, {}, {.MultiUser = true});
                         if (opened.ReadOnly || opened.RepairNeeded || Read(m) != Before) return false;
                         Write(m, 5);
                         return !fs::exists(shared + "-journal");
                     },
                     Group));
    EXPECT_EQ(5, StoredValue(shared));
}

// The superuser working on another user's data (through sudo, say): a
// commit killed inside leaves a journal with the database file's owner as
// well as its group and permission bits, so the owner, who may not read a
// file of the superuser's of that mode, plays it back.
TEST_F(JournalOwner, TheSuperusersJournalIsTheFileOwners) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's data needs the tests to run as the superuser";
    const std::string owned = FileOf("owners", Owner, Owner, 0700, 0600);
    ASSERT_TRUE(KillCommitOf(owned));
    struct stat made {};
    ASSERT_EQ(0, ::stat((owned + "-journal").c_str(), &made));
    EXPECT_EQ(Owner, made.st_uid);
    EXPECT_EQ(static_cast<gid_t>(Owner), made.st_gid);
    EXPECT_EQ(0600u, made.st_mode & 07777);

    EXPECT_EQ(0, AsAnotherUser(
                     [&] {
                         const TOpened opened = OpenAndRead(owned);
                         return opened.Value == Before && !opened.RepairNeeded && !fs::exists(owned + "-journal");
                     },
                     0, Owner));
    EXPECT_EQ(Before, StoredValue(owned));
}

// A journal the user may not even read: a member of the folder's group
// killed inside a commit to a database of mode 0660 whose owner is outside
// the group. Nothing of the journal can be judged, so the owner's open
// neither plays it back nor offers the repair: it reads the file as it
// stands (here with the member's page, which the member's commit wrote
// before it was killed), every write is refused as for a journal waiting
// to be played back, and nothing is written; so does the open of a user
// who may only read the file. The member plays the journal back, and the
// owner's open, still there, writes again.
TEST_F(JournalOwner, AJournalTheUserMayNotReadLeavesTheFileAsItStandsAndTakesNoWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "other users need the tests to run as the superuser";
    constexpr gid_t Group = 4242;
    const std::string shared = FileOf("shared", Owner, Group, 02775, 0660);
    const std::string journal = shared + "-journal";
    ASSERT_EQ(0, AsAnotherUser([&] { return KillCommitOf(shared) && TQUVCommitJournal::HasBytes(journal); }, Group));
    struct stat made {};
    ASSERT_EQ(0, ::stat(journal.c_str(), &made));
    ASSERT_EQ(Nobody, made.st_uid) << "the member's journal";
    ASSERT_EQ(0660u, made.st_mode & 07777);
    const TBytes file = ReadBytes(shared), kept = ReadBytes(journal);
    ASSERT_EQ(Killed, StoredValue(shared)) << "the member's page reached the file";

    // The owner's open stays while the others come and go: it says where
    // it stands at each step and waits for the test to go on.
    int up[2], down[2];
    ASSERT_EQ(0, ::pipe(up));
    ASSERT_EQ(0, ::pipe(down));
    const pid_t owner = ::fork();
    if (owner == 0) {
        ::close(up[0]);
        ::close(down[1]);
        const auto tell = [&](bool ok) {
            const char said = ok ? '1' : '0';
            char heard = 0;
            return ::write(up[1], &said, 1) == 1 && ::read(down[0], &heard, 1) == 1;
        };
        bool ok = false;
        try {
            if (::setgroups(0, nullptr) != 0 || ::setgid(Owner) != 0 || ::setuid(Owner) != 0) ::_exit(3);
            TQUVDiskPageManager m;
            const TQUVDatabaseOpenResult opened = m.OpenDatabaseFile(shared, {}, {.MultiUser = true});
            const int value = Read(m);
            if (!tell(!opened.ReadOnly && !opened.RepairNeeded && m.JournalSetAside.empty() && value == Killed &&
                      WriteRefusedUntilUndone(m) && m.CommitNotUndone()))
                ::_exit(4);
            // The member played the journal back meanwhile: the file takes
            // this user's write again.
            Write(m, 5);
            ok = !m.CommitNotUndone();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ok = false;
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(up[1]);
    ::close(down[0]);
    char said = 0;
    ASSERT_EQ(1, ::read(up[0], &said, 1));
    EXPECT_EQ('1', said) << "the owner's open reads the file as it stands and refuses a write";

    ASSERT_EQ(0, ::chmod(shared.c_str(), 0664));
    EXPECT_EQ(0, AsAnotherUser(
                     [&] {
                         TQUVDiskPageManager m;
                         const TQUVDatabaseOpenResult opened = m.OpenDatabaseFile(shared, {}, {.MultiUser = true});
                         return opened.ReadOnly && !opened.RepairNeeded && Read(m) == Killed;
                     },
                     0, Reader))
        << "a user who may only read the file";
    ASSERT_EQ(0, ::chmod(shared.c_str(), 0660));
    EXPECT_EQ(file, ReadBytes(shared)) << "nothing was written to the file";
    EXPECT_EQ(kept, ReadBytes(journal)) << "the journal waits for one who may read it";

    EXPECT_EQ(0, AsAnotherUser(
                     [&] {
                         const TOpened opened = OpenAndRead(shared);
                         return opened.Value == Before && !opened.RepairNeeded && !fs::exists(journal);
                     },
                     Group))
        << "the member";
    EXPECT_EQ(Before, StoredValue(shared));
    const char go = 'g';
    EXPECT_EQ(1, ::write(down[1], &go, 1));
    ::close(down[1]);
    ::close(up[0]);
    int status = 0;
    ASSERT_EQ(owner, ::waitpid(owner, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the owner's open, once the journal was played back";
    EXPECT_EQ(5, StoredValue(shared));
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
