// Compaction and repair of a database file: the compacted file is smaller
// and holds every row and index under the same settings; a compaction that
// is refused, aborted or fails leaves the file as it was; names taken by
// other files or links beside the database are never used; a repair keeps
// what it can read, names what it could not and keeps the original; the
// repair offered at open runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EngineError.h"
#include "FileFaults.h"
#include "QUVDatabaseRebuild.h"
#include "QUVPendingWork.h"
#include "QUVSQLErrors.h"
#include "TableSupport.h"
#include "WaitDialogSupport.h"

namespace {

using TBytes = std::vector<char>;

TBytes ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void WriteBytes(const std::string& path, const TBytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in the folder.
std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

class Rebuild : public TTableFixture {
protected:
    Rebuild() {
        auto dialogs = std::make_unique<TWaitDialogs>();
        Waits = dialogs.get();
        Context.SetDialogs(std::move(dialogs));
        Dialogs = Waits;
        Path = CreateDatabaseFile("hr.quv", "pw");
        Hr = &NewDatabase("HR", Path, "pw");
        Hr->Open();
        DatabaseName = "HR";
    }

    // Table `name` (ID, Name, Doc BLOB; indexes ById and ByName) with
    // rows 1..count, each with a BLOB of `blobSize` bytes.
    void CreateDocs(const std::string& name, std::int32_t count, std::int32_t blobSize = 100) {
        TQUVTable& table = NewQUVTable(name, false);
        table.FieldDefs().Add("ID", db::ftInteger);
        table.FieldDefs().Add("Name", db::ftString, 20);
        table.FieldDefs().Add("Doc", db::ftBlob);
        table.IndexDefs().Add("ById", "ID", db::ixPrimary);
        table.IndexDefs().Add("ByName", "Name");
        table.CreateTable();
        table.Open();
        for (std::int32_t i = 1; i <= count; ++i) {
            table.Append();
            table.FieldByName("ID").SetAsInteger(i);
            table.FieldByName("Name").SetAsString("N" + std::to_string(1000 - i));
            table.FieldByName("Doc").SetAsBytes(rtl::VariantBytes(static_cast<std::size_t>(blobSize),
                                                                  static_cast<std::uint8_t>(i)));
            table.Post();
        }
        table.Close();
    }

    // Every row of every table, in index order ByName, and their indexes.
    std::vector<std::string> Contents() {
        const bool wasOpen = Hr->Connected();
        std::vector<std::string> names;
        Hr->GetTableNames(names);
        std::vector<std::string> contents;
        for (const std::string& name : names) {
            TQUVTable& table = NewQUVTable(name);
            table.SetIndexName("ByName");
            for (const auto& row : Rows(table)) {
                std::string line = name;
                for (const std::string& value : row) line += "|" + value;
                contents.push_back(line);
            }
            for (const std::string& index : IndexNames(table)) contents.push_back(name + " index " + index);
            delete &table;
        }
        if (!wasOpen) Hr->Close();
        return contents;
    }

    // The pages of the closed database's file that reading the tables
    // touches, with or without their BLOBs.
    std::set<std::int32_t> PagesRead(const std::vector<std::string>& tables, bool blobs) {
        TPageReads reads(Hr->PageSize);
        TFileIOScope scope(reads);
        Hr->Open();
        for (const std::string& name : tables) {
            TQUVTable& table = NewQUVTable(name);
            for (table.First(); !table.Eof(); table.Next())
                if (blobs) table.FieldByName("Doc").AsBytes();
            delete &table;
        }
        Hr->Close();
        return reads.Pages;
    }
    // Overwrites the pages that only the first set holds; false when there are none.
    bool DamagePagesOnlyIn(const std::set<std::int32_t>& pages, const std::set<std::int32_t>& others) {
        std::vector<std::int32_t> own;
        std::set_difference(pages.begin(), pages.end(), others.begin(), others.end(), std::back_inserter(own));
        std::fstream file(Path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(static_cast<std::size_t>(Hr->PageSize), '\x5a');
        for (std::int32_t page : own) {
            file.seekp(TPageReads::FirstPagePosition + static_cast<std::int64_t>(page) * Hr->PageSize);
            file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        }
        return !own.empty() && file.good();
    }

    TWaitDialogs* Waits = nullptr;
};

TEST_F(Rebuild, CompactionShrinksTheFileAndKeepsEveryRowIndexAndSetting) {
    CreateDocs("Docs", 300, 3000);
    CreateDocs("Small", 3);
    {
        TQUVTable& docs = NewQUVTable("Docs");
        for (docs.First(); !docs.Eof();)
            if (Id(docs) % 10 != 0) docs.Delete(); else docs.Next();
        docs.Close();
    }
    const std::vector<std::string> before = Contents();
    ASSERT_EQ(30u + 3u + 4u, before.size());
    Hr->Close();
    ::chmod(Path.c_str(), 0640);
    const auto sizeBefore = std::filesystem::file_size(Path);
    const std::uint8_t crypto = Hr->CryptoAlgorithm;
    const std::int32_t pageSize = Hr->PageSize, extent = Hr->PageCountInExtent, connections = Hr->MaxConnections;

    std::vector<std::int32_t> progress;
    Hr->OnCompactProgress = [&](TQUVDatabase&, std::int32_t percent, bool&) { progress.push_back(percent); };
    EXPECT_TRUE(Hr->CompactDatabase());
    EXPECT_FALSE(Hr->Connected());

    EXPECT_LT(std::filesystem::file_size(Path), sizeBefore / 3);
    EXPECT_EQ(before, Contents());
    Hr->Open();
    EXPECT_EQ(crypto, Hr->CryptoAlgorithm);
    EXPECT_EQ(pageSize, Hr->PageSize);
    EXPECT_EQ(extent, Hr->PageCountInExtent);
    EXPECT_EQ(connections, Hr->MaxConnections);
    Hr->Close();
    TQUVDatabase& wrong = NewDatabase("Wrong", Path, "guess");
    wrong.SilentMode = true;
    EXPECT_EQ(30445, CatchEngineError([&] { wrong.Open(); }).NativeError) << "the password stays";

    struct stat st {};
    ASSERT_EQ(0, ::stat(Path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ((std::set<std::string>{"hr.quv"}), FolderNames(std::filesystem::path(Path).parent_path()));

    // Two tables: the first reports up to 50, the second from there to 100, then 100.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_NE(std::find(progress.begin(), progress.end(), 50), progress.end());
    EXPECT_EQ(100, progress.back());
}

TEST_F(Rebuild, ACompactionRefusedOrAbortedLeavesTheFileAsItWas) {
    CreateDocs("Docs", 200);
    CreateDocs("More", 200);
    EXPECT_EQ("Cannot perform this operation on an open database",
              DatabaseErrorText([&] { Hr->CompactDatabase(); }));
    Hr->Close();
    const TBytes original = ReadBytes(Path);

    // Abort in the wait dialog past half way.
    Waits->AbortAt = 60;
    const EQUVException e = CatchEngineError([&] { Hr->CompactDatabase(); });
    EXPECT_EQ(30456, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("Operation CompactDatabase failed: Terminated by User.")) << e.Message;
    EXPECT_EQ("start: Compacting Database...", Waits->Log[1]);
    EXPECT_EQ("stop", Waits->Log.back());
    EXPECT_EQ(original, ReadBytes(Path));
    EXPECT_EQ((std::set<std::string>{"hr.quv"}), FolderNames(std::filesystem::path(Path).parent_path()));

    // A repair stopped the same way replaces nothing either.
    TQUVRepairReport report = TQUVDatabaseRebuild().Repair(*Hr);
    EXPECT_FALSE(report.Replaced);
    EXPECT_EQ("Terminated by User.\r\n", report.ErrorText);
    EXPECT_EQ(original, ReadBytes(Path));

    // The disk refusing writes part way through the new file.
    Waits->AbortAt = -1;
    {
        TFileFault fault(40);
        TFileIOScope scope(fault);
        EXPECT_ANY_THROW(Hr->CompactDatabase());
    }
    EXPECT_FALSE(Hr->Connected());
    EXPECT_EQ(original, ReadBytes(Path));
    EXPECT_EQ((std::set<std::string>{"hr.quv"}), FolderNames(std::filesystem::path(Path).parent_path()));
}

TEST_F(Rebuild, NamesTakenBesideTheDatabaseAreNeverUsedOrFollowed) {
    Hr->Close();
    const std::string victim = Folder.Path("victim.txt");
    WriteText(victim, "keep me");
    const std::string oldTarget = Path + ".tmp";
    ASSERT_EQ(0, ::symlink(victim.c_str(), oldTarget.c_str()));
    const std::string linked = Path + ".aaaa.tmp", taken = Path + ".bbbb.tmp";
    ASSERT_EQ(0, ::symlink(victim.c_str(), linked.c_str()));
    WriteText(taken, "mine");

    std::vector<std::string> tokens = {"aaaa", "bbbb", "cccc"};
    std::size_t next = 0;
    const std::string folder = QUVMakeRebuildFolder(Path, [&] { return tokens[next++]; });
    EXPECT_EQ(Path + ".cccc.tmp", folder);
    struct stat st {};
    ASSERT_EQ(0, ::lstat(folder.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    ::rmdir(folder.c_str());
    next = 0;
    tokens = std::vector<std::string>(16, "aaaa");
    EXPECT_EQ(30590, CatchEngineError([&] { QUVMakeRebuildFolder(Path, [&] { return tokens[next++]; }); }).NativeError);

    // A compaction leaves the link at the old fixed name and its target alone.
    CreateDocs("Docs", 5);
    Hr->Close();
    EXPECT_TRUE(Hr->CompactDatabase());
    for (const std::string& link : {oldTarget, linked}) {
        ASSERT_EQ(0, ::lstat(link.c_str(), &st)) << link;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    EXPECT_EQ(TBytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}), ReadBytes(victim));
    EXPECT_EQ(TBytes({'m', 'i', 'n', 'e'}), ReadBytes(taken));
    EXPECT_EQ(5u + 2u, Contents().size());

    // A database reached through a link: the file behind it is replaced, the link stays.
    const std::string link = Folder.Path("link.quv");
    ASSERT_EQ(0, ::symlink(Path.c_str(), link.c_str()));
    TQUVDatabase& linkedDb = NewDatabase("Linked", link, "pw");
    EXPECT_TRUE(linkedDb.CompactDatabase());
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(5u + 2u, Contents().size());
}

// Folders beside the database as a rebuild killed while it wrote its
// marker leaves them, and folders that merely look so: a start removes a
// folder that holds nothing but the marker, its bytes the beginning of the
// marker's text, and nobody holds the marker locked; every other stays as
// it is.
TEST_F(Rebuild, AFolderHoldingOnlyAMarkerCutShortGoesAndNothingElse) {
    Hr->Close();
    const std::string text = "Rebuild of the database file hr.quv\n";
    const std::string victim = Folder.Path("victim.txt");
    WriteText(victim, text.substr(0, 10));
    // Kept open by the case that holds the marker locked.
    std::unique_ptr<TQUVLiveLock> held;
    struct TCase {
        const char* Name;
        std::function<void(const std::string& marker)> Fill;
        bool Removed;
    };
    const std::vector<TCase> cases{
        {"the marker made, nothing written", [&](const std::string& marker) { WriteText(marker, ""); }, true},
        {"the marker half written", [&](const std::string& marker) { WriteText(marker, text.substr(0, 10)); }, true},
        {"the marker half written and the new file",
         [&](const std::string& marker) {
             WriteText(marker, text.substr(0, 10));
             WriteText(std::filesystem::path(marker).parent_path() / "hr.quv", "");
         },
         false},
        {"the marker of another file",
         [&](const std::string& marker) { WriteText(marker, "Rebuild of the database file other.quv\n"); }, false},
        {"the marker made and a file of the user's",
         [&](const std::string& marker) {
             WriteText(marker, "");
             WriteText(std::filesystem::path(marker).parent_path() / "notes.txt", "mine");
         },
         false},
        {"a link at the marker's name",
         [&](const std::string& marker) { ASSERT_EQ(0, ::symlink(victim.c_str(), marker.c_str())); }, false},
        {"nothing", [](const std::string&) {}, false},
        {"the marker made, held locked by its rebuild",
         [&](const std::string& marker) {
             WriteText(marker, "");
             held = TQUVLiveLock::Take(marker, 0);
             ASSERT_TRUE(held);
         },
         false},
    };
    std::vector<std::set<std::string>> before;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string folder = Path + ".case" + std::to_string(i) + ".tmp";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
        cases[i].Fill(folder + "/" + QUVRebuildMarkerName);
        before.push_back(FolderNames(folder));
    }
    QUVRemoveRebuildLeftovers(Path);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const std::string folder = Path + ".case" + std::to_string(i) + ".tmp";
        EXPECT_EQ(!cases[i].Removed, std::filesystem::exists(folder));
        if (!cases[i].Removed) {
            EXPECT_EQ(before[i], FolderNames(folder));
        }
    }
    EXPECT_EQ(TBytes(text.begin(), text.begin() + 10), ReadBytes(victim)) << "what the link leads to";
}

TEST_F(Rebuild, RepairRecoversTheSoundTablesNamesTheDamagedOneAndKeepsTheOriginal) {
    CreateDocs("Alpha", 20);
    CreateDocs("Broken", 40, 5000);
    CreateDocs("Gamma", 20);
    Hr->Close();
    // The pages only table Broken reads.
    ASSERT_TRUE(DamagePagesOnlyIn(PagesRead({"Broken"}, true), PagesRead({"Alpha", "Gamma"}, true)));
    const TBytes damaged = ReadBytes(Path);
    // Compaction stops at the damaged table and leaves the file alone.
    const EQUVException e = CatchEngineError([&] { Hr->CompactDatabase(); });
    EXPECT_EQ(20199, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("Problem occured while copying table 'Broken': 'Invalid PageType")) << e.Message;
    EXPECT_EQ(damaged, ReadBytes(Path));
    // A link at the first backup name is left alone: the next free name serves.
    const std::string victim = Folder.Path("victim.txt");
    WriteText(victim, "keep me");
    ASSERT_EQ(0, ::symlink(victim.c_str(), (Path + ".bak").c_str()));

    const TQUVRepairReport report = TQUVDatabaseRebuild().Repair(*Hr);
    EXPECT_TRUE(report.Replaced);
    EXPECT_EQ(std::vector<std::string>{"Broken"}, report.TablesNotRecovered);
    EXPECT_EQ(Path + ".1.bak", report.BackupFileName);
    EXPECT_EQ(TBytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}), ReadBytes(victim));
    EXPECT_EQ(damaged, ReadBytes(report.BackupFileName)) << "the original is kept whole";
    EXPECT_EQ("Problem occured while copying table 'Broken': 'Invalid PageType found: 23130 but wanted: 7 - Native "
              "error: 20155'\r\nTables not fully recovered: Broken\r\nThe original database file is kept as '" +
                  Path + ".1.bak'",
              report.ErrorText);

    Hr->SilentMode = true;
    Hr->Open();
    for (const char* name : {"Alpha", "Gamma"}) {
        TQUVTable& table = NewQUVTable(name);
        table.SetIndexName("ById");
        std::vector<std::int32_t> expected;
        for (std::int32_t i = 1; i <= 20; ++i) expected.push_back(i);
        EXPECT_EQ(expected, Ints(table)) << name;
        EXPECT_EQ((std::vector<std::string>{"ById", "ByName"}), IndexNames(table));
        delete &table;
    }
    Hr->Close();

    // The table that could not be read is gone from the repaired file, which now repairs cleanly.
    const TQUVRepairReport again = TQUVDatabaseRebuild().Repair(*Hr);
    EXPECT_EQ("", again.ErrorText);
    EXPECT_EQ("", again.BackupFileName);
}

TEST_F(Rebuild, RepairKeepsTheRowsOfATableWithDamagedBlobsAndReportsEveryOne) {
    CreateDocs("Docs", 6, 9000);
    Hr->Close();
    // The pages only the BLOBs use.
    ASSERT_TRUE(DamagePagesOnlyIn(PagesRead({"Docs"}, true), PagesRead({"Docs"}, false)));

    const TQUVRepairReport report = TQUVDatabaseRebuild().Repair(*Hr);
    EXPECT_TRUE(report.Replaced);
    EXPECT_EQ(std::vector<std::string>{"Docs"}, report.TablesNotRecovered);
    EXPECT_EQ(Path + ".bak", report.BackupFileName);
    for (std::int32_t record = 1; record <= 6; ++record)
        EXPECT_NE(report.ErrorText.find("Error copying table \"Docs\". Record #" + std::to_string(record) +
                                        ", field 'Doc' was copied with Null value"),
                  std::string::npos)
            << record << "\n" << report.ErrorText;

    Hr->Open();
    TQUVTable& docs = NewQUVTable("Docs");
    docs.SetIndexName("ById");
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}), Ints(docs));
    for (docs.First(); !docs.Eof(); docs.Next()) EXPECT_TRUE(docs.FieldByName("Doc").IsNull());
}

// A repair whose new file stops taking writes part way, or whose new file
// the disk will not flush, never puts that file in the database's place:
// the disk's error is raised and the database file is as it was.
TEST_F(Rebuild, ARepairWhoseNewFileCannotBeWrittenReplacesNothing) {
    CreateDocs("Docs", 20, 3000);
    CreateDocs("More", 5);
    Hr->Close();
    const TBytes original = ReadBytes(Path);
    TFileChangeLog log;
    {
        TFileIOScope scope(log);
        EXPECT_TRUE(TQUVDatabaseRebuild().Repair(*Hr).Replaced);
    }
    WriteBytes(Path, original);
    const auto accesses = static_cast<std::int64_t>(log.Changes.size());
    for (std::int64_t n : {accesses / 3, accesses / 2, accesses - 1}) {
        SCOPED_TRACE("the writes fail from change " + std::to_string(n) + " of " + std::to_string(accesses));
        for (const bool flush : {false, true}) {
            TFileFault fault = flush ? TFileFault(1, {TQUVFileAccessKind::Flush})
                                     : TFileFault(n);
            TFileIOScope scope(fault);
            const EQUVException e = CatchEngineError([&] { TQUVDatabaseRebuild().Repair(*Hr); });
            EXPECT_NE(std::string::npos, e.Message.find(std::strerror(EIO))) << e.Message;
            EXPECT_TRUE(original == ReadBytes(Path)) << "the database file changed";
            EXPECT_EQ((std::set<std::string>{"hr.quv"}), FolderNames(std::filesystem::path(Path).parent_path()));
        }
    }
}

TEST_F(Rebuild, RepairOfASoundFileAndTheRepairOfferedAtOpen) {
    CreateDocs("Docs", 30);
    const std::vector<std::string> before = Contents();
    Hr->Close();

    std::string text = "stale";
    Hr->RepairDatabase(text);
    EXPECT_EQ("", text);
    EXPECT_EQ((std::set<std::string>{"hr.quv"}), FolderNames(std::filesystem::path(Path).parent_path()));
    EXPECT_EQ(before, Contents());

    // Marked as not closed correctly: Yes repairs it, says nothing more and opens it.
    {
        std::fstream file(Path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(42);
        file.put('\x01');
    }
    Dialogs->Confirmations = {true};
    Hr->Open();
    EXPECT_TRUE(Hr->Connected());
    EXPECT_EQ(std::vector<std::string>{
                  "confirm: Database file was not correctly closed last time. Do you want to repair it?"},
              Dialogs->Calls);
    EXPECT_EQ(before, Contents());
    Hr->Close();
    Hr->Open();
    EXPECT_EQ(1u, Dialogs->Calls.size()) << "the repaired file asks nothing";
}

} // namespace
