// A data folder shared by a group of users (the folder gives its group to
// what is made in it, every file the group's to write): one user's commit
// killed inside, the next user of the group starts the program. The journal
// the commit left is the group's, so that user plays it back and works on;
// a journal that user may still not write (one an earlier version made for
// its maker alone) is read through: the start says in the user's words who
// must start the program, the documents still show, and a save is refused
// with the same words, nothing written. The second user is another user id
// of the group, run in a child process.
#include "AppTestSupport.h"

#include "AppSchema.h"
#include "CompanyDocuments.h"
#include "DatabaseMaintenance.h"
#include "DocumentTree.h"
#include "ForeignFiles.h"
#include "MachineErrors.h"
#include "QUVDatabase.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr gid_t Group = 4242;
constexpr uid_t SecondUser = 65534;

class SharedFolder : public TCoreFixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a second user of the group needs the tests to run as the superuser";
        StartWithBusinesses({{"11 111 111 111", "Mine", 1}});
        RunSchemaUpgrades(*DM);
        Stop();
        ShareWithGroup(Dir.Path(""), Group);
    }

    // A document stored by the first user in a commit killed inside.
    void KillAFirstUsersCommit()
    {
        ASSERT_TRUE(KillCommitInside(DatabaseFile(),
                                     "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) "
                                     "VALUES ('11 111 111 111', 111, 'Killed', 'text')",
                                     Settings.DatabasePassword));
        ASSERT_TRUE(fs::exists(Journal()));
    }

    std::string Journal() const { return DatabaseFile() + "-journal"; }

    // A backup of the database made by its owner in a folder every user may
    // write, "backups/monday.zxb".
    QString MakeBackup()
    {
        const std::string backups = Dir.Path("backups");
        fs::create_directory(backups);
        EXPECT_EQ(::chmod(backups.c_str(), 0777), 0);
        const QString backup = QString::fromStdString(backups + "/monday.zxb");
        Start();
        EXPECT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
        Stop();
        return backup;
    }

    using TLine = std::function<void(const std::string&)>;

    // Runs the second user's start in a child process of that user id in
    // the group; what it met, a line each: the document tree of the first
    // category as the main window shows it, what the start said, and a
    // company document saved (or, given `work`, the lines it tells).
    std::vector<std::string> AsSecondUser(const std::function<void(const TLine& line)>& work = {})
    {
        int up[2];
        if (::pipe(up) != 0)
            return {"no pipe"};
        std::cout.flush();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(up[0]);
            std::string report;
            const auto line = [&](const std::string& text) { report += text + "\n"; };
            try {
                if (::setgroups(1, &Group) != 0 || ::setgid(SecondUser) != 0 || ::setuid(SecondUser) != 0)
                    throw std::runtime_error("cannot become the second user");
                Start();
                CreateOrderedTable(*DM);
                DM->OpenDocumentTables();
                RunSchemaUpgrades(*DM);
                const std::unique_ptr<TDocumentNode> tree = BuildDocumentTree(*DM, 2);
                line("tree " + std::to_string(tree ? tree->Children.size() : 0));
                for (const std::string& text : MessageTexts())
                    line("start said: " + text);
                if (work) {
                    work(line);
                } else {
                    try {
                        line(SaveEditorDocument(*DM, "Second user's", 111, "text", false) ? "saved" : "not saved");
                    } catch (const std::exception& e) {
                        line(std::string("save refused: ") + e.what());
                    }
                }
                Stop();
            } catch (const std::exception& e) {
                line(std::string("failed: ") + e.what());
            }
            (void)!::write(up[1], report.data(), report.size());
            ::close(up[1]);
            std::_Exit(0);
        }
        ::close(up[1]);
        std::string report;
        char chunk[512];
        for (ssize_t n; (n = ::read(up[0], chunk, sizeof chunk)) > 0;)
            report.append(chunk, static_cast<std::size_t>(n));
        ::close(up[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(report.substr(at, end - at));
        return lines;
    }

    std::size_t Documents(const std::string& name)
    {
        TDatabaseProbe probe(DatabaseFile(), Settings.DatabasePassword);
        return std::stoul(probe.Value("SELECT COUNT(*) FROM UserDocs WHERE UserDocsName = :Name",
                                      {TSqlParam::Text("Name", name)}));
    }
};

TEST_F(SharedFolder, AnotherUserOfTheGroupPlaysBackAKilledCommitAndSaves)
{
    KillAFirstUsersCommit();
    struct stat made {};
    ASSERT_EQ(::stat(Journal().c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0664u) << "the journal takes the database file's permission bits";
    EXPECT_EQ(made.st_gid, Group) << "and its group";

    const std::vector<std::string> met = AsSecondUser();
    ASSERT_FALSE(met.empty());
    EXPECT_NE(met[0], "tree 0") << "the document tree loads";
    EXPECT_EQ(met.back(), "saved");
    EXPECT_EQ(met.size(), 2u) << "nothing else is said:\n" << ::testing::PrintToString(met);
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_EQ(Documents("Killed"), 0u) << "the killed commit was undone";
    EXPECT_EQ(Documents("Second user's"), 1u);
}

TEST_F(SharedFolder, AJournalTheSecondUserMayNotWriteNamesWhoMustStartTheProgram)
{
    KillAFirstUsersCommit();
    // As an earlier version made it: for its maker alone.
    ASSERT_EQ(::chmod(Journal().c_str(), 0644), 0);
    const std::string kept = FileBytes(Journal());
    const std::string before = FileBytes(DatabaseFile());

    const std::vector<std::string> met = AsSecondUser();
    const std::string words = "only that user (root) may undo it: ask root to start Tessaline once";
    ASSERT_EQ(met.size(), 3u) << ::testing::PrintToString(met);
    EXPECT_NE(met[0], "tree 0") << "the document tree loads";
    EXPECT_NE(met[1].find("start said: "), std::string::npos) << met[1];
    EXPECT_NE(met[1].find(words), std::string::npos) << met[1];
    EXPECT_NE(met[2].find("save refused: "), std::string::npos) << met[2];
    EXPECT_NE(met[2].find(words), std::string::npos) << met[2];
    EXPECT_EQ(FileBytes(Journal()), kept) << "the journal waits for its maker";
    EXPECT_TRUE(FileBytes(DatabaseFile()) == before) << "nothing was written";

    // Its maker starts the program: the commit is undone.
    Start();
    EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
    Stop();
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_EQ(Documents("Killed"), 0u);
}

// Beside another user's change cut short that this user may not undo, an
// update file at the start, a backup, compaction, repair and restore are
// each told in the start's words and refused with nothing done, as a save
// is: the files stay byte for byte, no journal is set aside, the update file
// waits for the next start and no backup is made.
TEST_F(SharedFolder, BesideAChangeOnlyItsMakerMayUndoEachWorkOnTheWholeFileIsToldInTheStartsWords)
{
    const QString backup = MakeBackup();
    KillAFirstUsersCommit();
    ASSERT_EQ(::chmod(Journal().c_str(), 0644), 0);
    const std::string update = DataFile("bfinstall.quv");
    WriteDatabase(update, DocumentUpdate("Update"), Settings.DatabasePassword);
    ASSERT_EQ(::chmod(update.c_str(), 0664), 0);
    const std::string kept = FileBytes(Journal()), before = FileBytes(DatabaseFile()), updateBytes = FileBytes(update);
    const std::string backups = Dir.Path("backups");
    const std::string folder = FolderOf(DatabaseFile());
    const std::string words = "another user's change to the data in " + folder +
                              " was cut short, and only that user (root) may undo it: ask root to start Tessaline "
                              "once; until then the data shows as it was before that change and nothing can be saved";
    const QString target = QString::fromStdString(backups + "/tuesday.zxb");
    struct TCase {
        const char* Name;
        std::function<void(TDMGeneral& dm)> Work;
        std::string Told;
    };
    const std::vector<TCase> cases{
        {"backup", [&](TDMGeneral& dm) { BackupDatabase(dm, target, NoProgress()); },
         "The backup " + target.toStdString() + " was not made: "},
        {"compaction", [](TDMGeneral& dm) { std::string problems; CompactMainDatabase(dm, problems); },
         "The database was not compacted: "},
        {"repair", [](TDMGeneral& dm) { std::string problems; RepairMainDatabase(dm, problems); },
         "The database was not repaired: "},
        {"restore", [&](TDMGeneral& dm) { RestoreDatabase(dm, backup, NoProgress()); },
         "The backup " + backup.toStdString() + " was not restored: "},
    };
    const std::vector<std::string> met = AsSecondUser([&](const TLine& line) {
        for (const TCase& c : cases) {
            try {
                c.Work(*DM);
                line(std::string(c.Name) + ": done");
            } catch (const std::exception& e) {
                line(std::string(c.Name) + ": " + e.what());
            }
        }
    });
    ASSERT_EQ(met.size(), 3 + cases.size()) << ::testing::PrintToString(met);
    EXPECT_NE(met[0], "tree 0") << "the document tree loads";
    EXPECT_EQ(met[1], "start said: " + Capitalised(words) + ".");
    EXPECT_EQ(met[2], "start said: The update file \"" + update + "\" was not applied: " + words +
                          ". The file stays where it is and is applied at the next start.");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(met[3 + i], std::string(cases[i].Name) + ": " + cases[i].Told + words + ".");
    }
    EXPECT_TRUE(FileBytes(Journal()) == kept) << "the journal waits for its maker";
    EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "nothing was written";
    EXPECT_TRUE(FileBytes(update) == updateBytes) << "the update file waits for the next start";
    EXPECT_FALSE(fs::exists(target.toStdString())) << "no backup was made";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("set-aside") != std::string::npos)
            left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

// A user who may only read the data (not of the folder's group, the
// database readable to all) starts first and keeps the program open: he is
// one reader among the others. The owner and a member of the group start,
// save and read each other's documents beside him, and he reads them too;
// the owner's compaction, repair and restore are refused while he has the
// data open, in the words they use for any other copy, and are made once he
// is gone. His start says once, in the user's words, that he may only read
// the data there and whom to ask; his save, compaction, repair and restore
// say so too, and nothing is written.
TEST_F(SharedFolder, AUserWhoMayOnlyReadStartsFirstAndTwoWritersStartAndSaveBesideHimLosingNothing)
{
    constexpr uid_t Outsider = 65533;
    const QString backup = MakeBackup();
    const std::string folder = FolderOf(DatabaseFile());
    const auto count = [](TDMGeneral& dm, const std::string& name) {
        dm.ReopenQuery(dm.qryTemp2, "SELECT COUNT(*) FROM UserDocs WHERE UserDocsName = :Name",
                       {TSqlParam::Text("Name", name)});
        const std::string n = dm.qryTemp2.Fields()[0].AsString();
        dm.qryTemp2.Close();
        return n;
    };
    const auto save = [](const std::string& name) {
        return [name](TDMGeneral& dm) {
            return std::string(SaveEditorDocument(dm, name, 111, "text", false) ? "saved" : "not saved");
        };
    };
    enum { Said, Tree, Save, Counts, Compaction, Repair, Restore, Change };
    TOtherCopy reader(
        *this,
        {[this](TDMGeneral&) {
             std::string said;
             for (const std::string& text : MessageTexts())
                 said += "[" + text + "]";
             return said;
         },
         [](TDMGeneral& dm) {
             CreateOrderedTable(dm);
             const std::unique_ptr<TDocumentNode> tree = BuildDocumentTree(dm, 2);
             return std::to_string(tree ? tree->Children.size() : 0);
         },
         save("Reader's"),
         [count](TDMGeneral& dm) { return count(dm, "Owner's") + " " + count(dm, "Member's"); },
         [](TDMGeneral& dm) {
             std::string problems;
             CompactMainDatabase(dm, problems);
             return std::string("compacted");
         },
         [](TDMGeneral& dm) {
             std::string problems;
             RepairMainDatabase(dm, problems);
             return std::string("repaired");
         },
         [backup](TDMGeneral& dm) {
             return std::string(RestoreDatabase(dm, backup, NoProgress()) == TWorkResult::Done ? "restored"
                                                                                                 : "cancelled");
         },
         // A change made outside the routines' one commit: told as the data
         // module tells any failure.
         [this](TDMGeneral& dm) {
             const std::size_t told = MessageTexts().size();
             dm.Guard([&] {
                 dm.ExecSQLText(dm.qryTemp, "UPDATE Companies SET CompaniesName = :Name",
                                {TSqlParam::Text("Name", "Reader's")});
             });
             return MessageTexts().size() > told ? MessageTexts().back() : std::string("nothing said");
         }},
        [] {
            const gid_t own = Outsider;
            if (::setgroups(1, &own) != 0 || ::setgid(Outsider) != 0 || ::setuid(Outsider) != 0)
                throw std::runtime_error("cannot become a user outside the group");
        });
    const std::string said = reader.Run(Said);
    const std::string mayOnlyRead = ") may only read the data in " + folder + ": ";
    EXPECT_EQ(said.rfind("done [This user (", 0), 0u) << said;
    EXPECT_NE(said.find(mayOnlyRead), std::string::npos) << said;
    EXPECT_NE(said.find("; ask "), std::string::npos) << said;
    EXPECT_EQ(said.find("]["), std::string::npos) << "said once: " << said;
    EXPECT_NE(reader.Run(Tree), "done 0") << "the document tree loads";

    ASSERT_NO_THROW(Start()) << "the owner starts beside him";
    DM->OpenDocumentTables();
    EXPECT_TRUE(SaveEditorDocument(*DM, "Owner's", 111, "text", false));
    {
        TOtherCopy member(*this, {save("Member's"), [count](TDMGeneral& dm) { return count(dm, "Owner's"); }},
                          [] {
                              if (::setgroups(1, &Group) != 0 || ::setgid(SecondUser) != 0 ||
                                  ::setuid(SecondUser) != 0)
                                  throw std::runtime_error("cannot become the second user");
                          });
        EXPECT_EQ(member.Run(0), "done saved") << "a member of the group starts and saves beside him";
        EXPECT_EQ(member.Run(1), "done 1") << "and reads the owner's document";
    }
    EXPECT_EQ(count(*DM, "Member's"), "1") << "the owner reads the member's document";
    EXPECT_EQ(reader.Run(Counts), "done 1 1") << "the reader reads both";

    // The owner's work on the whole file, refused while the reader has the data open.
    const std::string rows = DatabaseRows(DatabaseFile());
    const std::string bytes = FileBytes(DatabaseFile());
    std::string problems;
    EXPECT_EQ(Caught([&] { CompactMainDatabase(*DM, problems); }),
              OtherCopyUsing("The database was not compacted", folder));
    EXPECT_EQ(Caught([&] { RepairMainDatabase(*DM, problems); }),
              OtherCopyUsing("The database was not repaired", folder));
    EXPECT_EQ(Caught([&] { RestoreDatabase(*DM, backup, NoProgress()); }),
              OtherCopyUsing("The backup " + backup.toStdString() + " was not restored", folder));
    EXPECT_TRUE(DM->DB.Connected());

    // His own save and work on the whole file: told that he may only read.
    for (const auto& [work, notDone] : std::vector<std::pair<int, std::string>>{
             {Save, "The document Reader's was not saved"},
             {Compaction, "The database was not compacted"},
             {Repair, "The database was not repaired"},
             {Restore, "The backup " + backup.toStdString() + " was not restored"}}) {
        SCOPED_TRACE(notDone);
        const std::string told = reader.Run(static_cast<std::size_t>(work));
        EXPECT_EQ(told.rfind("failed " + notDone + ": this user (", 0), 0u) << told;
        EXPECT_NE(told.find(mayOnlyRead), std::string::npos) << told;
    }
    const std::string changed = reader.Run(Change);
    EXPECT_EQ(changed.rfind("done Nothing was saved: this user (", 0), 0u) << changed;
    EXPECT_NE(changed.find(mayOnlyRead), std::string::npos) << changed;
    EXPECT_EQ(DatabaseRows(DatabaseFile()), rows) << "nothing was lost or written";
    EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), bytes));
    EXPECT_EQ(reader.Run(Counts), "done 1 1");
}

} // namespace
