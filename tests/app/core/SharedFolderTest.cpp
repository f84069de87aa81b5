// A data folder shared by a group of users (the folder gives its group to
// what is made in it, every file the group's to write): one user's commit
// killed inside, the next user of the group starts the program. The journal
// the commit left is the group's, so that user plays it back and works on;
// a journal that user may still not write (one an earlier version made for
// its maker alone) is read through: the start says in the user's words who
// must start the program, the documents still show, and a save is refused
// with the same words, nothing written. The same for the data's owner when
// the journal is a member's and the owner is outside the group; the
// superuser's journal is the owner's. Compaction, repair and restore keep
// the file the owner's, or are refused where they could not. The files the
// first start makes in a shared folder are the group's. The other users are
// other user ids, run in child processes.
#include "AppTestSupport.h"

#include "AppSchema.h"
#include "CompanyDocuments.h"
#include "DataFolder.h"
#include "DatabaseMaintenance.h"
#include "DiskFaults.h"
#include "DocumentExchange.h"
#include "DocumentTree.h"
#include "FileOperations.h"
#include "ForeignFiles.h"
#include "MachineErrors.h"
#include "OSFile.h"
#include "PackagesSql.h"
#include "Preferences.h"
#include "QUVDatabase.h"
#include "QUVDatabaseCopy.h"
#include "QUVDatabaseRebuild.h"
#include "QUVEngineDialogs.h"
#include "StaffReminders.h"
#include "StaffReports.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr gid_t Group = 4242;
constexpr uid_t SecondUser = 65534, ThirdUser = 65533;
// A user of the system in no group of the tests ("daemon"; its own group
// has its id).
constexpr uid_t Owner = 1;
const std::string OwnerName = "daemon", SecondUserName = "nobody";
// A user in no group of the tests, and with no name.
constexpr uid_t Outsider = 65533;
const std::string OutsiderName = "the user with number 65533", GroupName = "the group with number 4242";

using TLine = std::function<void(const std::string& text)>;

// Runs `work` in a child process as `user` (the group of its id, and
// `groups` besides); what it told `line`, a line each, and "failed: <why>"
// for what it raised.
std::vector<std::string> AsUser(uid_t user, const std::vector<gid_t>& groups, const std::function<void(const TLine&)>& work)
{
    const std::string report = InChild([&] {
        std::string lines;
        const TLine line = [&](const std::string& text) { lines += text + "\n"; };
        try {
            if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
                throw std::runtime_error("cannot become the user " + std::to_string(user));
            work(line);
        } catch (const std::exception& e) {
            line(std::string("failed: ") + e.what());
        }
        return lines;
    });
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(report.substr(at, end - at));
    return lines;
}

// Marks the database file as left in the middle of a commit, with no
// journal beside it: its next start that may write offers the repair.
void MarkLeftInTheMiddleOfACommit(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char marked = 1;
    EXPECT_EQ(::pwrite(fd, &marked, 1, 42), 1);
    ::close(fd);
}

// The engine's questions answered Yes, each counted.
class TRepairTaker final : public TQUVHeadlessEngineDialogs {
public:
    bool Confirm(const std::string&) override
    {
        ++Asked;
        return true;
    }
    int Asked = 0;
};

struct TFileState {
    uid_t Owner;
    gid_t Group;
    unsigned Mode;
    bool operator==(const TFileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TFileState& state)
{
    return out << state.Owner << ":" << state.Group << " " << std::oct << state.Mode << std::dec;
}

TFileState StateOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
    return {st.st_uid, st.st_gid, st.st_mode & 07777u};
}

// Gives `root` and everything in it to `user` and `group`.
void GiveTo(const std::string& root, uid_t user, gid_t group)
{
    const auto give = [&](const fs::path& path) {
        if (::lchown(path.c_str(), user, group) != 0)
            throw std::runtime_error("cannot give " + path.string() + ": " + std::strerror(errno));
    };
    give(root);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        give(entry.path());
}

// The works that put a new file in the database file's place, each run on
// its own (the report: "done", or "refused: <why>").
struct TReplacingWork {
    const char* Name;
    std::string AskTo;  // what is asked of the one who may do it where it is refused
    std::function<void(TDMGeneral& dm, const std::string& backup)> Run;
};

const std::vector<TReplacingWork>& ReplacingWorks()
{
    static const std::vector<TReplacingWork> works = {
        {"compaction", "compact it",
         [](TDMGeneral& dm, const std::string&) {
             std::string errors;
             CompactMainDatabase(dm, errors);
         }},
        {"repair", "repair it",
         [](TDMGeneral& dm, const std::string&) {
             std::string errors;
             RepairMainDatabase(dm, errors);
         }},
        {"restore", "restore it",
         [](TDMGeneral& dm, const std::string& backup) {
             if (RestoreDatabase(dm, QString::fromStdString(backup), NoProgress()) != TWorkResult::Done)
                 throw std::runtime_error("not restored");
         }},
    };
    return works;
}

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

    // Runs a start of `user` (in `groups`) in a child process; what it
    // met, a line each: the document tree of the first category as the main
    // window shows it, what the start said, and the lines `work` tells.
    std::vector<std::string> StartAndDo(uid_t user, const std::vector<gid_t>& groups,
                                        const std::function<void(const TLine& line)>& work)
    {
        return AsUser(user, groups, [&](const TLine& line) {
            Start();
            CreateOrderedTable(*DM);
            DM->OpenDocumentTables();
            RunSchemaUpgrades(*DM);
            const std::unique_ptr<TDocumentNode> tree = BuildDocumentTree(*DM, 2);
            line("tree " + std::to_string(tree ? tree->Children.size() : 0));
            for (const std::string& text : MessageTexts())
                line("start said: " + text);
            work(line);
            Stop();
        });
    }

    // StartAndDo with a company document named `saved` saved.
    std::vector<std::string> StartAndSave(uid_t user, const std::vector<gid_t>& groups, const std::string& saved)
    {
        return StartAndDo(user, groups, [&](const TLine& line) {
            try {
                line(SaveEditorDocument(*DM, saved, 111, "text", false) ? "saved" : "not saved");
            } catch (const std::exception& e) {
                line(std::string("save refused: ") + e.what());
            }
        });
    }
    std::vector<std::string> AsSecondUser() { return StartAndSave(SecondUser, {Group}, "Second user's"); }

    // The data folder and everything in it given to the owner and `group`,
    // the database file of mode `mode`.
    void GiveDataTo(gid_t group, unsigned mode)
    {
        GiveTo(Folder.toStdString(), Owner, group);
        ASSERT_EQ(::chmod(DatabaseFile().c_str(), mode), 0);
    }

    // What a start of a user who may not undo another user's cut-short
    // change met (StartAndSave): the document tree, the start's `words`
    // saying who must undo it, a save refused in the same words; and
    // nothing written.
    void ExpectToldWhoMustUndo(const std::vector<std::string>& met, const std::string& words,
                               const std::string& journal, const std::string& database)
    {
        ASSERT_EQ(met.size(), 3u) << ::testing::PrintToString(met);
        EXPECT_NE(met[0], "tree 0") << "the document tree loads";
        EXPECT_NE(met[1].find("start said: "), std::string::npos) << met[1];
        EXPECT_NE(met[1].find(words), std::string::npos) << met[1];
        EXPECT_NE(met[2].find("save refused: "), std::string::npos) << met[2];
        EXPECT_NE(met[2].find(words), std::string::npos) << met[2];
        EXPECT_EQ(FileBytes(Journal()), journal) << "the journal waits for its maker";
        EXPECT_TRUE(FileBytes(DatabaseFile()) == database) << "nothing was written";
    }

    // A step of the user's that is refused: its name, the work, and the
    // words its refusal begins with.
    struct TRefusedStep {
        const char* Name;
        std::function<void(TDMGeneral& dm)> Work;
        std::string Told;
    };
    // A compaction, a repair and a restore of `backup`.
    static std::vector<TRefusedStep> WorkOnTheWholeFile(const QString& backup)
    {
        return {{"compaction", [](TDMGeneral& dm) { std::string problems; CompactMainDatabase(dm, problems); },
                 "The database was not compacted: "},
                {"repair", [](TDMGeneral& dm) { std::string problems; RepairMainDatabase(dm, problems); },
                 "The database was not repaired: "},
                {"restore", [backup](TDMGeneral& dm) { RestoreDatabase(dm, backup, NoProgress()); },
                 "The backup " + backup.toStdString() + " was not restored: "}};
    }

    // A start of `user` (in `groups`) on data where nothing can be saved,
    // the update file `update` in the data folder: the document tree loads,
    // the start says `words` once and that the update file waits, and each
    // of `steps` is refused in those words.
    void ExpectEachStepRefusedInTheStartsWords(uid_t user, const std::vector<gid_t>& groups, const std::string& words,
                                               const std::string& update, const std::vector<TRefusedStep>& steps)
    {
        const std::vector<std::string> met = StartAndDo(user, groups, [&](const TLine& line) {
            for (const TRefusedStep& step : steps) {
                try {
                    step.Work(*DM);
                    line(std::string(step.Name) + ": done");
                } catch (const std::exception& e) {
                    line(std::string(step.Name) + ": " + e.what());
                }
            }
        });
        ASSERT_EQ(met.size(), 3 + steps.size()) << ::testing::PrintToString(met);
        EXPECT_NE(met[0], "tree 0") << "the document tree loads";
        EXPECT_EQ(met[1], "start said: " + Capitalised(words) + ".");
        EXPECT_EQ(met[2], "start said: The update file \"" + update + "\" was not applied: " + words +
                              ". The file stays where it is and is applied at the next start.");
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(steps[i].Name);
            EXPECT_EQ(met[3 + i], std::string(steps[i].Name) + ": " + steps[i].Told + words + ".");
        }
    }

    // Work for another copy: what its start said, each message in brackets.
    TOtherCopy::TWork WhatTheStartSaid()
    {
        return [this](TDMGeneral&) {
            std::string said;
            for (const std::string& text : MessageTexts())
                said += "[" + text + "]";
            return said;
        };
    }

    // The company documents of that name, as the data module reads them.
    static std::string DocumentCount(TDMGeneral& dm, const std::string& name)
    {
        dm.ReopenQuery(dm.qryTemp2, "SELECT COUNT(*) FROM UserDocs WHERE UserDocsName = :Name",
                       {TSqlParam::Text("Name", name)});
        const std::string n = dm.qryTemp2.Fields()[0].AsString();
        dm.qryTemp2.Close();
        return n;
    }

    // A backup of the database made by the superuser, "backup.zxb", that
    // every user may read.
    std::string BackupEveryoneReads()
    {
        const std::string backup = Dir.Path("backup.zxb");
        Start();
        EXPECT_EQ(BackupDatabase(*DM, QString::fromStdString(backup), NoProgress()), TWorkResult::Done);
        Stop();
        EXPECT_EQ(::chmod(backup.c_str(), 0644), 0);
        return backup;
    }

    // A document of the business saved, for an export; its id.
    std::int32_t SaveADocument()
    {
        Start();
        DM->OpenDocumentTables();
        EXPECT_TRUE(SaveEditorDocument(*DM, "Exported", 111, "{\\rtf1\\ansi text\\par}", false));
        DM->ReopenQuery(DM->qryTemp2, "SELECT UserDocsID FROM UserDocs WHERE UserDocsName = 'Exported'");
        const std::int32_t id = DM->qryTemp2.Fields()[0].AsInteger();
        DM->qryTemp2.Close();
        Stop();
        return id;
    }

    // A file of `user`'s open to all, outside the data folder, that a link
    // of his may lead to.
    std::string UsersOwnFile(uid_t user, gid_t group)
    {
        const std::string file = Dir.Path("his own.txt");
        WriteFileBytes(file, "his own bytes");
        EXPECT_EQ(::chmod(file.c_str(), 0666), 0);
        EXPECT_EQ(::chown(file.c_str(), user, group), 0);
        return file;
    }

    std::vector<std::string> NamesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder.toStdString()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A start of `user` (in `groups`) that runs `work` (in a child
    // process); a line each: "done" or "refused: <why>", whether the
    // database file is "as it was", and what is new in the data folder
    // ("nothing beside it", or "beside it: <names>").
    std::vector<std::string> RunReplacingWork(uid_t user, const std::vector<gid_t>& groups,
                                              const TReplacingWork& work, const std::string& backup)
    {
        return AsUser(user, groups, [&](const TLine& line) {
            Start();
            const std::string opened = FileBytes(DatabaseFile());
            const std::vector<std::string> names = NamesInFolder();
            try {
                work.Run(*DM, backup);
                line("done");
            } catch (const std::exception& e) {
                line(std::string("refused: ") + e.what());
            }
            Stop();
            line(FileBytes(DatabaseFile()) == opened ? "as it was" : "changed");
            std::string beside;
            for (const std::string& name : NamesInFolder())
                if (std::find(names.begin(), names.end(), name) == names.end())
                    beside += " " + name;
            line(beside.empty() ? "nothing beside it" : "beside it:" + beside);
        });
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

    ExpectToldWhoMustUndo(AsSecondUser(), "only that user (root) may undo it: ask root to start Tessaline once", kept,
                          before);

    // Its maker starts the program: the commit is undone.
    Start();
    EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
    Stop();
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_EQ(Documents("Killed"), 0u);
}

// A member of the group killed inside a commit to data whose owner is
// outside the group (the database 0660): the member's journal is the
// group's, which the owner may neither read nor write. The owner's start
// names the member and the group, any of whose members may undo the
// change, and says that the data may show part of it; the documents show,
// a save is refused in the same words, and nothing is written. Another
// member's start plays the journal back; then the owner saves again,
// nothing lost.
TEST_F(SharedFolder, AMembersJournalTheOwnerMayNotReadNamesTheMemberAndTheDocumentsShow)
{
    GiveDataTo(Group, 0660);
    ASSERT_EQ(AsUser(SecondUser, {Group},
                     [&](const TLine& line) {
                         line(KillCommitInside(DatabaseFile(),
                                               "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, "
                                               "UserDocsText) VALUES ('11 111 111 111', 111, 'Killed', 'text')",
                                               Settings.DatabasePassword)
                                  ? "killed"
                                  : "not killed");
                     }),
              std::vector<std::string>{"killed"});
    ASSERT_EQ(StateOf(Journal()), (TFileState{SecondUser, Group, 0660}));
    const std::string kept = FileBytes(Journal());
    const std::string before = FileBytes(DatabaseFile());

    ExpectToldWhoMustUndo(StartAndSave(Owner, {}, "Owner's"),
                          "only that user (" + SecondUserName + ") or a member of " + GroupName +
                              " may undo it: ask " + SecondUserName + " or a member of " + GroupName +
                              " to start Tessaline once; until then the data may show part of that change, and "
                              "nothing can be saved",
                          kept, before);

    const std::vector<std::string> member = StartAndSave(ThirdUser, {Group}, "Another member's");
    ASSERT_EQ(member.size(), 2u) << ::testing::PrintToString(member);
    EXPECT_EQ(member.back(), "saved");
    EXPECT_FALSE(fs::exists(Journal()));
    const std::vector<std::string> owner = StartAndSave(Owner, {}, "Owner's");
    ASSERT_EQ(owner.size(), 2u) << ::testing::PrintToString(owner);
    EXPECT_EQ(owner.back(), "saved");
    EXPECT_EQ(Documents("Killed"), 0u) << "the killed commit was undone";
    EXPECT_EQ(Documents("Another member's"), 1u);
    EXPECT_EQ(Documents("Owner's"), 1u);
}

// The program run as the superuser (through sudo) on another user's data
// and killed inside a commit: the journal is the owner's, with the file's
// group and mode, so the owner's next start plays it back and saves.
TEST_F(SharedFolder, TheSuperusersKilledCommitOnAnotherUsersDataIsPlayedBackByTheOwner)
{
    GiveDataTo(Owner, 0600);
    KillAFirstUsersCommit();
    EXPECT_EQ(StateOf(Journal()), (TFileState{Owner, Owner, 0600}));

    const std::vector<std::string> met = StartAndSave(Owner, {}, "Owner's");
    ASSERT_EQ(met.size(), 2u) << "nothing else is said:\n" << ::testing::PrintToString(met);
    EXPECT_NE(met[0], "tree 0") << "the document tree loads";
    EXPECT_EQ(met[1], "saved");
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_EQ(Documents("Killed"), 0u) << "the killed commit was undone";
    EXPECT_EQ(Documents("Owner's"), 1u);
}

// The superuser compacts, repairs and restores another user's data: the
// new file is that user's, with the group and mode the old one had (in a
// folder that gives no group of its own), and the owner opens it and saves.
TEST_F(SharedFolder, CompactionRepairAndRestoreAsTheSuperuserKeepTheFileTheOwners)
{
    const std::string backup = Dir.Path("backup.zxb");
    Start();
    ASSERT_EQ(BackupDatabase(*DM, QString::fromStdString(backup), NoProgress()), TWorkResult::Done);
    Stop();
    GiveDataTo(Group, 0640);
    ASSERT_EQ(::chmod(Folder.toStdString().c_str(), 0755), 0) << "a folder that gives no group";
    const TFileState owners{Owner, Group, 0640};
    ASSERT_EQ(StateOf(DatabaseFile()), owners);
    for (const TReplacingWork& work : ReplacingWorks()) {
        SCOPED_TRACE(work.Name);
        Start();
        work.Run(*DM, backup);
        Stop();
        EXPECT_EQ(StateOf(DatabaseFile()), owners);
    }
    const std::vector<std::string> met = StartAndSave(Owner, {}, "Owner's");
    ASSERT_EQ(met.size(), 2u) << ::testing::PrintToString(met);
    EXPECT_EQ(met.back(), "saved");
}

// A member of the group compacts, repairs or restores: where the owner is
// outside the group (the database 0660), the new file, the member's, would
// shut the owner out: each is refused before anything is done, naming the
// owner, the folder and the database as they were. Where the owner is in
// the group, each is done, and the owner still opens the data and saves.
TEST_F(SharedFolder, AMembersCompactionRepairAndRestoreAreRefusedWhereTheOwnerWouldBeShutOut)
{
    const std::string backup = BackupEveryoneReads();
    struct TCase {
        const char* Name;
        gid_t DataGroup;
        bool Refused;
    };
    for (const TCase& c : {TCase{"the owner outside the group", Group, true},
                           TCase{"the owner in the group", static_cast<gid_t>(Owner), false}}) {
        SCOPED_TRACE(c.Name);
        GiveDataTo(c.DataGroup, 0660);
        for (const TReplacingWork& work : ReplacingWorks()) {
            SCOPED_TRACE(work.Name);
            const std::vector<std::string> met = RunReplacingWork(SecondUser, {c.DataGroup}, work, backup);
            ASSERT_EQ(met.size(), 3u) << ::testing::PrintToString(met);
            if (c.Refused) {
                EXPECT_EQ(met[2], "nothing beside it");
                EXPECT_NE(met[0].find("refused: "), std::string::npos) << met[0];
                EXPECT_NE(met[0].find("this cannot be done by " + SecondUserName + ": the data in " +
                                      Folder.toStdString() + " belongs to " + OwnerName +
                                      ", who could then no longer open it; ask " + OwnerName + " to " + work.AskTo +
                                      ". Nothing was changed."),
                          std::string::npos)
                    << met[0];
                EXPECT_EQ(met[1], "as it was");
                EXPECT_EQ(StateOf(DatabaseFile()), (TFileState{Owner, c.DataGroup, 0660}));
            } else {
                EXPECT_EQ(met[0], "done");
                EXPECT_EQ(met[2].find(" DBTessaline.QUV"), std::string::npos) << "no new file left: " << met[2];
                EXPECT_EQ(StateOf(DatabaseFile()), (TFileState{SecondUser, c.DataGroup, 0660}));
            }
            const std::vector<std::string> owner =
                StartAndSave(Owner, {}, std::string("Owner's after the ") + work.Name + ", " + c.Name);
            ASSERT_FALSE(owner.empty());
            EXPECT_EQ(owner.back(), "saved") << ::testing::PrintToString(owner);
            GiveDataTo(c.DataGroup, 0660);
        }
    }
}

// The names beside the database that killed work leaves: part files and
// their records, scratch folders and theirs, a rebuild's folder.
std::vector<std::string> LeftBeside(const std::string& folder)
{
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part") || name.ends_with(".copying") || name.ends_with(".scratch") ||
            name.ends_with(".tmp") || name.starts_with("Restore-"))
            left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    return left;
}

// The superuser restores the owner's data in a folder of the owner's own
// and is killed as the new file, whole and given to the owner, is about to
// take the database's name (its last flush). The next start, the
// superuser's or the owner's, removes that whole copy of the data, the
// scratch folder and their records, and the owner opens the data and saves.
TEST_F(SharedFolder, TheSuperusersRestoreKilledAtItsRenameLeavesNothingAfterTheNextStartOfEither)
{
    const QString backup = MakeBackup();
    GiveDataTo(Owner, 0600);
    ASSERT_EQ(::chmod(Folder.toStdString().c_str(), 0700), 0) << "a folder of the owner's own";
    const std::string folder = Folder.toStdString();
    const auto isNewFile = [&](const std::string& file) {
        return file.ends_with(".part") && fs::path(file).parent_path() == fs::path(folder);
    };
    // The restore as the superuser in a child process, killed at the
    // `killAt`th flush of its new file (never when 0); the flushes it met.
    const std::string counted = Dir.Path("flushes");
    const auto restore = [&](int killAt) {
        fs::remove(counted);
        InChild([&] {
            Start();
            int flushes = 0;
            const TFileOperations watch([&](os::FileOperation op, const std::string& file, std::int64_t) {
                if (op != os::FileOperation::Flush || !isNewFile(file))
                    return;
                WriteFileBytes(counted, std::to_string(++flushes));
                if (flushes == killAt)
                    ::raise(SIGKILL);
            });
            RestoreDatabase(*DM, backup, NoProgress());
            return std::string();
        });
        return fs::exists(counted) ? std::stoi(FileBytes(counted)) : 0;
    };
    const int flushes = restore(0);
    ASSERT_GT(flushes, 0);
    EXPECT_EQ(LeftBeside(folder), std::vector<std::string>{});
    struct TCase {
        const char* Name;
        uid_t NextStart;
    };
    for (const TCase& c : {TCase{"the superuser's next start", 0}, TCase{"the owner's next start", Owner}}) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(restore(flushes), flushes);
        const std::vector<std::string> left = LeftBeside(folder);
        const auto part = std::find_if(left.begin(), left.end(), [](const std::string& name) {
            return name.ends_with(".part");
        });
        ASSERT_NE(part, left.end()) << ::testing::PrintToString(left);
        EXPECT_EQ(StateOf(folder + "/" + *part).Owner, Owner);
        const std::vector<std::string> met = StartAndDo(c.NextStart, {}, [](const TLine&) {});
        EXPECT_EQ(met.size(), 1u) << "nothing is said:\n" << ::testing::PrintToString(met);
        EXPECT_EQ(LeftBeside(folder), std::vector<std::string>{});
        const std::vector<std::string> owner = StartAndSave(Owner, {}, std::string("Owner's after ") + c.Name);
        ASSERT_FALSE(owner.empty());
        EXPECT_EQ(owner.back(), "saved") << ::testing::PrintToString(owner);
        for (const std::string& name : LeftBeside(folder))
            fs::remove_all(folder + "/" + name);
    }
}

// A compaction or a repair in the shared folder killed as it writes the
// marker of its folder beside the database or its new file there, and a
// restore as it copies the backup into its scratch folder there, by a
// member or by the superuser: the folder is the group's, and the next start
// of another member removes it with its record, then saves.
TEST_F(SharedFolder, AKilledWorksFolderIsRemovedByTheNextStartOfAnotherMember)
{
    const std::string backup = Dir.Path("backup.zxb");
    Start();
    ASSERT_EQ(BackupDatabase(*DM, QString::fromStdString(backup), NoProgress()), TWorkResult::Done);
    Stop();
    ASSERT_EQ(::chmod(backup.c_str(), 0644), 0);
    // The owner in the folder's group, so that a member may compact.
    const gid_t group = Owner;
    GiveDataTo(group, 0660);
    const std::string folder = Folder.toStdString();
    struct TCase {
        const char* Name;
        uid_t Killed, Next;
    };
    // Where each is killed: writing a file in the folder it made.
    struct TMoment {
        const char* Name;
        std::function<bool(const std::string& file)> At;
    };
    const auto inRebuildFolder = [](const std::string& file) { return file.find(".tmp/") != std::string::npos; };
    const std::vector<TMoment> rebuildMoments{
        {"writing its marker",
         [&](const std::string& file) {
             return inRebuildFolder(file) && fs::path(file).filename().string().starts_with(QUVRebuildMarkerName);
         }},
        {"writing its new file",
         [&](const std::string& file) { return inRebuildFolder(file) && file.ends_with("/DBTessaline.QUV"); }},
    };
    const std::vector<TMoment> restoreMoments{
        {"copying the backup", [](const std::string& file) { return file.find("/Restore-") != std::string::npos; }},
    };
    for (const TReplacingWork& work : ReplacingWorks()) {
        for (const TMoment& moment : std::string(work.Name) == "restore" ? restoreMoments : rebuildMoments) {
            for (const TCase& c : {TCase{"a member's, the owner next", SecondUser, Owner},
                                   TCase{"the superuser's, a member next", 0, SecondUser}}) {
                SCOPED_TRACE(std::string(work.Name) + " killed " + moment.Name + ", " + c.Name);
                const std::vector<std::string> killed = AsUser(c.Killed, {group}, [&](const TLine& line) {
                    Start();
                    const TFileOperations watch([&](os::FileOperation op, const std::string& file, std::int64_t) {
                        if (op == os::FileOperation::Write && moment.At(file))
                            ::raise(SIGKILL);
                    });
                    work.Run(*DM, backup);
                    line("not killed");
                });
                EXPECT_EQ(killed, std::vector<std::string>{});
                const std::vector<std::string> left = LeftBeside(folder);
                EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& name) {
                    return name.ends_with(".tmp") || name.starts_with("Restore-");
                })) << ::testing::PrintToString(left);
                const std::vector<std::string> met = StartAndSave(
                    c.Next, {group}, std::string("Saved after the ") + work.Name + " " + moment.Name + ", " + c.Name);
                ASSERT_FALSE(met.empty());
                EXPECT_EQ(met.back(), "saved") << ::testing::PrintToString(met);
                EXPECT_EQ(LeftBeside(folder), std::vector<std::string>{});
                for (const std::string& name : LeftBeside(folder))
                    fs::remove_all(folder + "/" + name);
            }
        }
    }
}

// The owner of the data, outside the group it is shared with, in a folder
// that gives no group of its own (0770, the database 0660, both the
// owner's and the group's): his compaction, repair or restore would make
// the new file his own group's and shut every member out, so each is
// refused before anything is done, naming the group, with the file and the
// folder as they were. Once he is in the group each is done, the file the
// group's still. Either way a member starts after it and saves.
TEST_F(SharedFolder, TheOwnersCompactionRepairAndRestoreAreRefusedWhereTheMembersWouldBeShutOut)
{
    const std::string backup = BackupEveryoneReads();
    const std::string folder = Folder.toStdString();
    GiveDataTo(Group, 0660);
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0) << "a folder that gives no group";
    const TFileState shared{Owner, Group, 0660}, folderWas = StateOf(folder);
    struct TCase {
        const char* Name;
        std::vector<gid_t> OwnersGroups;
        bool Refused;
    };
    for (const TCase& c : {TCase{"the owner outside the group", {}, true},
                           TCase{"the owner in the group", {Group}, false}}) {
        SCOPED_TRACE(c.Name);
        for (const TReplacingWork& work : ReplacingWorks()) {
            SCOPED_TRACE(work.Name);
            const std::vector<std::string> met = RunReplacingWork(Owner, c.OwnersGroups, work, backup);
            ASSERT_EQ(met.size(), 3u) << ::testing::PrintToString(met);
            if (c.Refused) {
                EXPECT_EQ(met[0].rfind("refused: ", 0), 0u) << met[0];
                EXPECT_NE(met[0].find(": this cannot be done by " + OwnerName + ": the data in " + folder +
                                      " is shared with the members of " + GroupName +
                                      ", who could then no longer open it, and " + OwnerName +
                                      " is not one of them; ask the administrator to make " + OwnerName +
                                      " a member of " + GroupName + ", then " + work.AskTo + ". Nothing was changed."),
                          std::string::npos)
                    << met[0];
                EXPECT_EQ(met[1], "as it was");
                EXPECT_EQ(met[2], "nothing beside it");
            } else {
                EXPECT_EQ(met[0], "done");
                EXPECT_EQ(met[2].find(" DBTessaline.QUV"), std::string::npos) << "no new file left: " << met[2];
            }
            EXPECT_EQ(StateOf(DatabaseFile()), shared);
            EXPECT_EQ(StateOf(folder), folderWas);
            const std::vector<std::string> member =
                StartAndSave(SecondUser, {Group}, std::string("Member's after the ") + work.Name + ", " + c.Name);
            ASSERT_FALSE(member.empty());
            EXPECT_EQ(member.back(), "saved") << ::testing::PrintToString(member);
        }
    }
}

// The repair a start offers for a file left in the middle of a commit,
// accepted by one whose new file would shut another user out: a member of
// the group on data whose owner is outside it, and that owner in a folder
// that gives no group. The start ends in words naming who would be shut
// out, the file as it was; the one named (or the owner once in the group)
// starts, repairs it and saves, and so does a member after him.
TEST_F(SharedFolder, TheRepairAcceptedAtTheStartIsRefusedWhereAnotherUserWouldBeShutOut)
{
    const std::string folder = Folder.toStdString();
    struct TCase {
        const char* Name;
        unsigned FolderMode;
        uid_t Refused;
        std::vector<gid_t> RefusedGroups;
        std::string Told;
        std::vector<gid_t> OwnersGroups;  // of the owner, who repairs it then
    };
    const std::vector<TCase> cases{
        {"a member, the owner outside the group", 02775, SecondUser, {Group},
         "this cannot be done by " + SecondUserName + ": the data in " + folder + " belongs to " + OwnerName +
             ", who could then no longer open it; ask " + OwnerName +
             " to start Tessaline and accept the repair it offers. Nothing was changed.",
         {}},
        {"the owner outside the group", 0770, Owner, {},
         "this cannot be done by " + OwnerName + ": the data in " + folder + " is shared with the members of " +
             GroupName + ", who could then no longer open it, and " + OwnerName +
             " is not one of them; ask the administrator to make " + OwnerName + " a member of " + GroupName +
             ", then start Tessaline and accept the repair it offers. Nothing was changed.",
         {Group}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        GiveDataTo(Group, 0660);
        ASSERT_EQ(::chmod(folder.c_str(), c.FolderMode), 0);
        MarkLeftInTheMiddleOfACommit(DatabaseFile());
        const std::string before = FileBytes(DatabaseFile());
        const std::vector<std::string> met = AsUser(c.Refused, c.RefusedGroups, [&](const TLine& line) {
            Engine.SetDialogs(std::make_unique<TRepairTaker>());
            try {
                Start();
                line("started");
            } catch (const EStartupError& e) {
                line("start ended: " + e.Message);
            }
        });
        EXPECT_EQ(met, std::vector<std::string>{"start ended: The database " + DatabaseFile() +
                                                " was not repaired: " + c.Told});
        EXPECT_TRUE(FileBytes(DatabaseFile()) == before) << "nothing was written";
        EXPECT_EQ(StateOf(DatabaseFile()), (TFileState{Owner, Group, 0660}));

        for (const auto& [user, groups] :
             std::vector<std::pair<uid_t, std::vector<gid_t>>>{{Owner, c.OwnersGroups}, {SecondUser, {Group}}}) {
            const std::vector<std::string> saved = AsUser(user, groups, [&](const TLine& line) {
                Engine.SetDialogs(std::make_unique<TRepairTaker>());
                Start();
                DM->OpenDocumentTables();
                const std::string name = "Saved by " + std::to_string(user) + " after " + c.Name;
                line(SaveEditorDocument(*DM, name, 111, "text", false) ? "saved" : "not saved");
                Stop();
            });
            EXPECT_EQ(saved, std::vector<std::string>{"saved"}) << "user " << user;
        }
        EXPECT_EQ(StateOf(DatabaseFile()), (TFileState{Owner, Group, 0660}));
    }
}

// A user who may not enter the data folder, or a folder on the way to it,
// starts: the start ends saying which folder he may not open, whose it is
// and whom to ask, not that there is no database.
TEST_F(SharedFolder, AUserWhoMayNotEnterTheDataFolderIsToldWhoseItIsAndWhomToAsk)
{
    const std::string folder = Folder.toStdString(), above = fs::path(folder).parent_path().string();
    const std::string me = "this user (the user with number " + std::to_string(ThirdUser) + ") may not open the folder ";
    struct TCase {
        const char* Name;
        std::string Shut;
        uid_t ShutOwner;
        unsigned ShutMode;
        std::string Told;
    };
    const std::vector<TCase> cases{
        {"the data folder, its owner's and the group's", folder, Owner, 0770,
         me + folder + ": it is " + OwnerName + "'s and " + GroupName + "'s to open; ask " + OwnerName +
             " to make this user a member of " + GroupName},
        {"the data folder, its owner's alone", folder, Owner, 0700,
         me + folder + ": it is " + OwnerName + "'s alone to open; ask " + OwnerName + " to let this user open it"},
        {"the folder that holds it", above, 0, 0770,
         me + above + ": it is root's and " + GroupName + "'s to open; ask root to make this user a member of " +
             GroupName},
    };
    const std::string before = FileBytes(DatabaseFile());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        struct stat was {};
        ASSERT_EQ(::stat(c.Shut.c_str(), &was), 0);
        ASSERT_EQ(::chown(c.Shut.c_str(), c.ShutOwner, Group), 0);
        ASSERT_EQ(::chmod(c.Shut.c_str(), c.ShutMode), 0);
        const std::vector<std::string> met = AsUser(ThirdUser, {}, [&](const TLine& line) {
            try {
                Start();
                line("started");
            } catch (const EStartupError& e) {
                line("start ended: " + e.Message);
            }
        });
        EXPECT_EQ(met, std::vector<std::string>{"start ended: Cannot open the database " + DatabaseFile() + ": " +
                                                c.Told + "."});
        ASSERT_EQ(::chown(c.Shut.c_str(), was.st_uid, was.st_gid), 0);
        ASSERT_EQ(::chmod(c.Shut.c_str(), was.st_mode & 07777), 0);
    }
    EXPECT_TRUE(FileBytes(DatabaseFile()) == before) << "nothing was written";
}

// The immutable mark of a file, set while this lives (only the superuser
// may set or clear it); Set is false where the file system has none.
class TImmutableMark {
public:
    explicit TImmutableMark(std::string file) : file_(std::move(file)) {}
    ~TImmutableMark()
    {
        if (set_)
            Change(false);
    }
    TImmutableMark(const TImmutableMark&) = delete;
    TImmutableMark& operator=(const TImmutableMark&) = delete;
    bool Set() { return set_ = Change(true); }

private:
    bool Change(bool on) const
    {
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool changed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        changed = changed && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return changed;
    }

    std::string file_;
    bool set_ = false;
};

// The database marked unchangeable (immutable), its owner in the group it
// is shared with: his start and his save say that the file is marked and
// that the administrator must clear the mark, not that he should be made a
// member of the group; nothing is written.
TEST_F(SharedFolder, ADatabaseMarkedUnchangeableTellsItsOwnerThatTheAdministratorMustClearTheMark)
{
    GiveDataTo(Group, 0660);
    TImmutableMark mark(DatabaseFile());
    if (!mark.Set())
        GTEST_SKIP() << "the file system of the tests' folder has no mark that makes a file unchangeable";
    const std::string before = FileBytes(DatabaseFile());
    const std::string words = "this user (" + OwnerName + ") may only read the data in " + Folder.toStdString() +
                              ": the database there is marked unchangeable (immutable), which no user may write, not "
                              "even its owner; ask the administrator to clear the mark as root (chattr -i " +
                              DatabaseFile() + "); until then nothing can be saved";
    const std::vector<std::string> met = StartAndSave(Owner, {Group}, "Owner's");
    ASSERT_EQ(met.size(), 3u) << ::testing::PrintToString(met);
    EXPECT_EQ(met[1], "start said: " + Capitalised(words) + ".");
    EXPECT_EQ(met[2], "save refused: The document Owner's was not saved: " + words + ".");
    EXPECT_TRUE(FileBytes(DatabaseFile()) == before) << "nothing was written";
}

// The first start in a folder a group shares (set-group-id, the group's to
// write), with a creation mask that keeps the group from writing: the
// database it copies, the settings it writes and the business's calendar
// are the group's to read and write, so that another user of the group
// starts next, saves, and writes the settings and the calendar too. In a
// folder that is not shared the modes are as before.
class SharedFolderFirstStart : public TCoreFixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "another user of the group needs the tests to run as the superuser";
        mask_ = ::umask(022);
        ASSERT_EQ(::chmod(Dir.Path("").c_str(), 0755), 0);
        fs::create_directory(Dir.Path("seed"));
        seed_ = seed::BuildSeedDatabase(Dir.Path("seed"));
    }
    void TearDown() override { ::umask(mask_); }

    // The first start: the delivered database copied, the company data
    // given, the settings and an appointment written.
    void FirstStart()
    {
        ASSERT_TRUE(SeedDataFolder(Folder, QString::fromStdString(seed_)));
        CompanyPrompt.Answer(TCompanyData{});
        Start();
        WriteSettingsAndCalendar(240);
        Stop();
    }
    void WriteSettingsAndCalendar(int treeWidth)
    {
        SaveTreeWidth(Context, treeWidth);
        SavePreferences(Context);
        TBusinessCalendar(Context).Create({QStringLiteral("Start Date"), {}, QDateTime(QDate(2025, 1, 6), QTime(9, 0))});
    }
    std::string Calendar() const { return BusinessCalendarFile(Context).toStdString(); }

    mode_t mask_ = 022;
    std::string seed_;
};

TEST_F(SharedFolderFirstStart, FilesMadeInASharedFolderAreTheGroups)
{
    ASSERT_EQ(::chown(Folder.toStdString().c_str(), 0, Group), 0);
    ASSERT_EQ(::chmod(Folder.toStdString().c_str(), 02775), 0);
    FirstStart();
    const std::vector<std::pair<std::string, unsigned>> made = {
        {DatabaseFile(), 0660}, {DataFile("window.ini"), 0664}, {DataFile("preferences.ini"), 0664},
        {Calendar(), 0660}, {Calendar() + ".lock", 0660}};
    for (const auto& [file, mode] : made)
        EXPECT_EQ(StateOf(file), (TFileState{0, Group, mode})) << file;

    const std::vector<std::string> met = AsUser(SecondUser, {Group}, [&](const TLine& line) {
        Start();
        CreateOrderedTable(*DM);
        DM->OpenDocumentTables();
        RunSchemaUpgrades(*DM);
        for (const std::string& text : MessageTexts())
            line("start said: " + text);
        line(SaveEditorDocument(*DM, "Second user's", 111, "text", false) ? "saved" : "not saved");
        WriteSettingsAndCalendar(260);
        line("settings and calendar written");
        Stop();
    });
    EXPECT_EQ(met, (std::vector<std::string>{"saved", "settings and calendar written"}));
    EXPECT_EQ(StateOf(DataFile("window.ini")), (TFileState{SecondUser, Group, 0664})) << "the second user's now";
    EXPECT_EQ(StateOf(Calendar()).Mode, 0660u);
}

TEST_F(SharedFolderFirstStart, FilesMadeInAFolderOfTheirOwnAreAsBefore)
{
    FirstStart();
    const std::vector<std::pair<std::string, unsigned>> made = {
        {DatabaseFile(), 0600}, {DataFile("window.ini"), 0644}, {DataFile("preferences.ini"), 0644},
        {Calendar(), 0600}, {Calendar() + ".lock", 0600}};
    for (const auto& [file, mode] : made)
        EXPECT_EQ(StateOf(file), (TFileState{0, 0, mode})) << file;
}

// The business's calendar in a user's data folder (the folder of the
// user's own, 0700, or one a group shares), written by the superuser, the
// user and a member of the group, each in a process of its own user id.
class CalendarInAUsersFolder : public ::testing::Test {
protected:
    // A user of the system in none of the folder's groups ("bin").
    static constexpr uid_t OutsideUser = 2;

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the calendar's other users need the tests to run as the superuser";
        mask_ = ::umask(022);
        ASSERT_EQ(::chmod(Dir.Path("").c_str(), 0755), 0);
        folder_ = Dir.Path("data");
        fs::create_directory(folder_);
        Context.ProgramFolder = QString::fromStdString(folder_) + QLatin1Char('/');
        Context.BusinessABN = "51 824 753 556";
    }
    void TearDown() override { ::umask(mask_); }

    std::string Calendar() const { return BusinessCalendarFile(Context).toStdString(); }
    std::string Lock() const { return Calendar() + ".lock"; }
    std::string Journal() const { return Calendar() + ".new"; }

    // An appointment written to the business's calendar by this process's
    // user: "written", or what the user was told.
    std::string Write(const QString& subject)
    {
        try {
            TBusinessCalendar calendar(Context);
            if (!calendar.Connect())
                return "no calendar";
            calendar.Create({subject, {}, QDateTime(QDate(2025, 1, 6), QTime(9, 0)), {}});
            return "written";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // How many appointments the calendar holds, as this process's user reads it.
    std::string Held() { return std::to_string(TBusinessCalendar(Context).TimesOfDay().size()); }

    // What `user` (in `groups`) met writing an appointment, then how many the calendar holds.
    std::vector<std::string> WrittenBy(uid_t user, const std::vector<gid_t>& groups, const QString& subject)
    {
        return AsUser(user, groups, [&](const TLine& line) {
            line(Write(subject));
            line(Held());
        });
    }

    TTempDir Dir;
    TAppContext Context;
    std::string folder_;
    mode_t mask_ = 022;
};

// The superuser writes reminders in the owner's folder (a start of the
// program as root there): the calendar, its lock and a journal a failing
// disk left are the owner's, as a journal of the database is, and the
// owner writes the calendar next, finishing that journal.
TEST_F(CalendarInAUsersFolder, TheSuperusersCalendarInAUsersFolderIsThatUsers)
{
    GiveTo(folder_, Owner, Owner);
    ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
    EXPECT_EQ(Write(QStringLiteral("Root's")), "written");
    for (const std::string& file : {Calendar(), Lock()})
        EXPECT_EQ(StateOf(file), (TFileState{Owner, Owner, 0600})) << file;

    // The disk fails at each point of root's next change until a whole
    // journal waits beside the calendar.
    bool left = false;
    for (int n = 1; n < 20 && !left; ++n) {
        bool failed = false;
        {
            TDiskFault disk(n, ENOSPC, folder_);
            EXPECT_NE(Write(QStringLiteral("Cut short")), "written");
            failed = disk.Failed();
        }
        ASSERT_TRUE(failed) << "the change completed before the calendar itself was written";
        left = fs::exists(Journal());
    }
    ASSERT_TRUE(left);
    EXPECT_EQ(StateOf(Journal()), (TFileState{Owner, Owner, 0600}));

    EXPECT_EQ(WrittenBy(Owner, {}, QStringLiteral("Owner's")), (std::vector<std::string>{"written", "3"}));
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_EQ(StateOf(Calendar()), (TFileState{Owner, Owner, 0600}));
}

// A calendar and lock the superuser left his own (0600) in the owner's
// folder, as earlier versions did: the owner is told whose they are and whom
// to ask, nothing written; the superuser's next write gives them to the owner.
TEST_F(CalendarInAUsersFolder, ASuperusersCalendarTheOwnerMayNotWriteIsToldAndGivenBackByTheSuperusersNextWrite)
{
    GiveTo(folder_, Owner, Owner);
    ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
    for (const std::string& file : {Calendar(), Lock()}) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << file;
        ::close(fd);
    }
    const std::string told = "The reminders could not be written to the calendar file \"" + Calendar() +
                             "\": it is root's, and this user (" + OwnerName + ") may not change it; ask root to let " +
                             OwnerName + " change it. The staff records are saved all the same; only the calendar "
                             "does not show this change.";
    EXPECT_EQ(AsUser(Owner, {}, [&](const TLine& line) { line(Write(QStringLiteral("Owner's"))); }),
              std::vector<std::string>{told});
    EXPECT_EQ(FileBytes(Calendar()), "");

    EXPECT_EQ(Write(QStringLiteral("Root's")), "written");
    for (const std::string& file : {Calendar(), Lock()})
        EXPECT_EQ(StateOf(file), (TFileState{Owner, Owner, 0600})) << file;
    EXPECT_EQ(WrittenBy(Owner, {}, QStringLiteral("Owner's")), (std::vector<std::string>{"written", "2"}));
}

// In a folder the group shares, the owner's calendar made the group's to
// read and write by hand (0664, as "chmod -R g+rw" leaves a file made under
// the mask 022): a member of the group writes it, leaving its owner and
// mode (only the owner may change them) and nothing beside it; the owner's
// next write gives it the group's mode.
TEST_F(CalendarInAUsersFolder, AMemberWritesTheGroupsCalendarWithoutChangingItsMode)
{
    GiveTo(folder_, Owner, Group);
    ASSERT_EQ(::chmod(folder_.c_str(), 02770), 0);
    EXPECT_EQ(WrittenBy(Owner, {Group}, QStringLiteral("Owner's")), (std::vector<std::string>{"written", "1"}));
    for (const std::string& file : {Calendar(), Lock()}) {
        EXPECT_EQ(StateOf(file), (TFileState{Owner, Group, 0660})) << file;
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    }

    EXPECT_EQ(WrittenBy(SecondUser, {Group}, QStringLiteral("Member's")), (std::vector<std::string>{"written", "2"}));
    for (const std::string& file : {Calendar(), Lock()})
        EXPECT_EQ(StateOf(file), (TFileState{Owner, Group, 0664})) << file;
    EXPECT_FALSE(fs::exists(Journal()));

    EXPECT_EQ(WrittenBy(Owner, {Group}, QStringLiteral("Owner's again")), (std::vector<std::string>{"written", "3"}));
    EXPECT_EQ(StateOf(Calendar()), (TFileState{Owner, Group, 0660}));

    // A user outside the group is told whom to ask; nothing is written.
    const std::string before = FileBytes(Calendar());
    EXPECT_EQ(AsUser(OutsideUser, {}, [&](const TLine& line) { line(Write(QStringLiteral("Outsider's"))); }),
              std::vector<std::string>{"The reminders could not be written to the calendar file \"" + Calendar() +
                                       "\": the program may not write in " + folder_ + "; ask " + OwnerName +
                                       " for the right to write there. The staff records are saved all the same; "
                                       "only the calendar does not show this change."});
    EXPECT_EQ(FileBytes(Calendar()), before);
}

// Beside another user's change cut short that this user may not undo, an
// update file at the start, a backup, compaction, repair and restore, an
// export, a package's installation and the opening of an export are each
// told in the start's words and refused with nothing done, as a save is:
// the files stay byte for byte, no journal is set aside, the update file
// waits for the next start and no backup or export is made.
TEST_F(SharedFolder, BesideAChangeOnlyItsMakerMayUndoEachWorkIsToldInTheStartsWords)
{
    const QString backup = MakeBackup();
    const std::string package = WritePackage(QString::fromStdString(Dir.Path("backups")), "bakery.ndp", {});
    const std::string exported = Dir.Path("backups/docs.zxd");
    Start();
    DM->OpenDocumentTables();
    ASSERT_TRUE(SaveEditorDocument(*DM, "Exported", 111, RtfText("Exported"), false));
    DM->ReopenQuery(DM->qryTemp2, "SELECT UserDocsID FROM UserDocs WHERE UserDocsName = 'Exported'");
    const std::int32_t id = DM->qryTemp2.Fields()[0].AsInteger();
    DM->qryTemp2.Close();
    ExportDocuments(*DM, {id}, QString::fromStdString(exported));
    Stop();
    for (const std::string& file : {package, exported})
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0) << file;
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
    std::vector<TRefusedStep> steps{{"backup", [&](TDMGeneral& dm) { BackupDatabase(dm, target, NoProgress()); },
                                     "The backup " + target.toStdString() + " was not made: "}};
    for (TRefusedStep& step : WorkOnTheWholeFile(backup))
        steps.push_back(std::move(step));
    steps.push_back({"export",
                     [&](TDMGeneral& dm) { ExportDocuments(dm, {id}, QString::fromStdString(backups + "/again.zxd")); },
                     "The documents were not exported to " + backups + "/again.zxd: "});
    steps.push_back({"package",
                     [&](TDMGeneral& dm) {
                         TPackageInfo info;
                         InstallPackage(dm, package, info, NoProgress());
                     },
                     "The package " + package + " was not installed: "});
    steps.push_back({"export's opening",
                     [&](TDMGeneral& dm) { OpenExchangeFile(dm, QString::fromStdString(exported), NoProgress()); },
                     "The documents of the file " + exported + " were not read: "});
    ExpectEachStepRefusedInTheStartsWords(SecondUser, {Group}, words, update, steps);
    EXPECT_TRUE(FileBytes(Journal()) == kept) << "the journal waits for its maker";
    EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "nothing was written";
    EXPECT_TRUE(FileBytes(update) == updateBytes) << "the update file waits for the next start";
    EXPECT_FALSE(fs::exists(target.toStdString())) << "no backup was made";
    EXPECT_FALSE(fs::exists(backups + "/again.zxd")) << "no export was made";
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
    const QString backup = MakeBackup();
    const std::string folder = FolderOf(DatabaseFile());
    const auto save = [](const std::string& name) {
        return [name](TDMGeneral& dm) {
            return std::string(SaveEditorDocument(dm, name, 111, "text", false) ? "saved" : "not saved");
        };
    };
    enum { Said, Tree, Save, Counts, Compaction, Repair, Restore, Change };
    TOtherCopy reader(
        *this,
        {WhatTheStartSaid(),
         [](TDMGeneral& dm) {
             CreateOrderedTable(dm);
             const std::unique_ptr<TDocumentNode> tree = BuildDocumentTree(dm, 2);
             return std::to_string(tree ? tree->Children.size() : 0);
         },
         save("Reader's"),
         [](TDMGeneral& dm) { return DocumentCount(dm, "Owner's") + " " + DocumentCount(dm, "Member's"); },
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
        TOtherCopy member(*this, {save("Member's"), [](TDMGeneral& dm) { return DocumentCount(dm, "Owner's"); }},
                          [] {
                              if (::setgroups(1, &Group) != 0 || ::setgid(SecondUser) != 0 ||
                                  ::setuid(SecondUser) != 0)
                                  throw std::runtime_error("cannot become the second user");
                          });
        EXPECT_EQ(member.Run(0), "done saved") << "a member of the group starts and saves beside him";
        EXPECT_EQ(member.Run(1), "done 1") << "and reads the owner's document";
    }
    EXPECT_EQ(DocumentCount(*DM, "Member's"), "1") << "the owner reads the member's document";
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

// A database marked read only (no one may write it): its owner's start,
// kept open, says so and that he may allow it to be written again. Once he
// has, a member of the group starts and saves beside that open copy, which
// then reads the member's document: the open copy keeps no writer out.
TEST_F(SharedFolder, ACopyOpenOnADatabaseMarkedReadOnlyKeepsNoWriterOutOnceItMayBeWrittenAgain)
{
    ASSERT_EQ(::chmod(DatabaseFile().c_str(), 0444), 0);
    TOtherCopy reader(*this, {WhatTheStartSaid(), [](TDMGeneral& dm) { return DocumentCount(dm, "Second user's"); }});
    EXPECT_EQ(reader.Run(0), "done [This user (root) may only read the data in " + Folder.toStdString() +
                                 ": the database there is marked read only; allow it to be written again; until "
                                 "then the data shows as others save it and nothing can be saved.]");

    ASSERT_EQ(::chmod(DatabaseFile().c_str(), 0664), 0);
    const std::vector<std::string> member = AsSecondUser();
    ASSERT_EQ(member.size(), 2u) << ::testing::PrintToString(member);
    EXPECT_EQ(member.back(), "saved");
    EXPECT_EQ(reader.Run(1), "done 1") << "the open copy reads the member's document";
}

// A user who may only read data that a change cut short left needing a
// repair cannot make the repair, so none is offered: his start says in the
// user's words that he may only read, that the database needs a repair and
// whom to ask to make it, and his save is refused in the same words with
// nothing written. Three such users: one outside the group, a member
// meeting a database marked read only, and one who may write the database
// but not its folder. Then the owner's start offers the repair, makes it
// and saves.
TEST_F(SharedFolder, AUserWhoMayOnlyReadDataNeedingARepairIsNotOfferedItAndIsToldWhoMayMakeIt)
{
    const std::string folder = Folder.toStdString();
    const std::string repair = "the database there also needs a repair (it was not closed correctly, or comes from "
                               "an older version of the program), which only a user who may write it can make: ";
    struct TCase {
        const char* Name;
        unsigned Mode;
        uid_t User;
        gid_t UserGroup;
        std::string Words;
    };
    const std::vector<TCase> cases{
        {"outside the group", 0664, Outsider, Outsider,
         "this user (" + OutsiderName + ") may only read the data in " + folder +
             ": the database there is root's and " + GroupName + "'s to write; ask root to make this user a member of " +
             GroupName + "; " + repair +
             "ask root or a member of " + GroupName + " to start Tessaline once and accept the repair it offers"},
        {"a member, the database marked read only", 0444, SecondUser, Group,
         "this user (" + SecondUserName + ") may only read the data in " + folder +
             ": the database there is marked read only; ask its owner (root) to let it be written; " + repair +
             "once it may be written, ask root to start Tessaline and accept the repair it offers"},
        {"the database his to write, not its folder", 0666, Outsider, Outsider,
         "this user (" + OutsiderName + ") may only read the data in " + folder +
             ": the folder that holds it is root's and " + GroupName +
             "'s to write, and each save makes a file there; ask root to make this user a member of " + GroupName +
             "; " + repair + "ask root or a member of " + GroupName +
             " to start Tessaline once and accept the repair it offers"},
    };
    MarkLeftInTheMiddleOfACommit(DatabaseFile());
    const std::string before = FileBytes(DatabaseFile());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(::chmod(DatabaseFile().c_str(), c.Mode), 0);
        const std::vector<std::string> met = AsUser(c.User, {c.UserGroup}, [&](const TLine& line) {
            auto dialogs = std::make_unique<TRepairTaker>();
            const TRepairTaker& asked = *dialogs;
            Engine.SetDialogs(std::move(dialogs));
            Start();
            DM->OpenDocumentTables();
            for (const std::string& text : MessageTexts())
                line("start said: " + text);
            line(asked.Asked == 0 ? "no repair offered" : "repair offered");
            try {
                line(SaveEditorDocument(*DM, "Reader's", 111, "text", false) ? "saved" : "not saved");
            } catch (const std::exception& e) {
                line(std::string("save refused: ") + e.what());
            }
            Stop();
        });
        ASSERT_EQ(met.size(), 3u) << ::testing::PrintToString(met);
        const std::string words = c.Words + "; until then the data shows as it stands and nothing can be saved.";
        EXPECT_EQ(met[0], "start said: " + Capitalised(words));
        EXPECT_EQ(met[1], "no repair offered");
        EXPECT_EQ(met[2], "save refused: The document Reader's was not saved: " + words);
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "nothing was written";
    }

    ASSERT_EQ(::chmod(DatabaseFile().c_str(), 0664), 0);
    auto dialogs = std::make_unique<TRepairTaker>();
    const TRepairTaker& asked = *dialogs;
    Engine.SetDialogs(std::move(dialogs));
    Start();
    EXPECT_EQ(asked.Asked, 1) << "the owner's start offers the repair";
    DM->OpenDocumentTables();
    EXPECT_TRUE(SaveEditorDocument(*DM, "Owner's", 111, "text", false));
    EXPECT_FALSE(QUVDatabaseNeedsRepair(DM->DB));
    Stop();
}

// A user outside the group of a database its owner and group may read, or
// its owner alone: his start ends in the user's words, saying that he may
// not read the data there and whom to ask; nothing was written.
TEST_F(SharedFolder, AUserWhoMayNotReadTheDatabaseIsToldAtTheStartWhomToAsk)
{
    const std::string folder = Folder.toStdString();
    const std::string before = FileBytes(DatabaseFile());
    for (const auto& [mode, words] : std::vector<std::pair<unsigned, std::string>>{
             {0660, "the database there is root's and " + GroupName +
                        "'s to read; ask root to make this user a member of " + GroupName},
             {0600, "the database there is root's alone to read; ask root for the right to read it"}}) {
        SCOPED_TRACE(words);
        ASSERT_EQ(::chmod(DatabaseFile().c_str(), mode), 0);
        const std::vector<std::string> met = AsUser(Outsider, {Outsider}, [&](const TLine& line) {
            try {
                Start();
                line("started");
            } catch (const EStartupError& e) {
                line("start ended: " + e.Message);
            }
        });
        EXPECT_EQ(met, std::vector<std::string>{"start ended: Cannot open the database " + DatabaseFile() +
                                                ": this user (" + OutsiderName + ") may not read the data in " +
                                                folder + ": " + words + "."});
        EXPECT_TRUE(FileBytes(DatabaseFile()) == before) << "nothing was written";
    }
}

// A user who may write the database but not the folder that holds it (he
// is outside the group of the shared folder, the database 0666): no
// journal can be made there, so nothing can be saved. His start says so in
// the user's words and whom to ask; the update file found at the start, a
// save, a compaction, a repair, a restore and a package are each refused
// in those words before anything is done, the files byte for byte.
TEST_F(SharedFolder, AUserWhoMayWriteTheDatabaseButNotItsFolderIsToldAtTheStartAndAtEachRefusedStep)
{
    const QString backup = MakeBackup();
    const std::string packages = Dir.Path("packages");
    fs::create_directory(packages);
    ASSERT_EQ(::chmod(packages.c_str(), 0755), 0);
    const std::string package = WritePackage(QString::fromStdString(packages), "bakery.ndp", TPackageContents{});
    ASSERT_EQ(::chmod(package.c_str(), 0644), 0);
    const std::string update = DataFile("bfinstall.quv");
    WriteDatabase(update, DocumentUpdate("Update"), Settings.DatabasePassword);
    ASSERT_EQ(::chmod(update.c_str(), 0664), 0);
    ASSERT_EQ(::chmod(DatabaseFile().c_str(), 0666), 0);
    const std::string folder = Folder.toStdString();
    const std::string before = FileBytes(DatabaseFile()), updateBytes = FileBytes(update);
    const std::string words = "this user (" + OutsiderName + ") may only read the data in " + folder +
                              ": the folder that holds it is root's and " + GroupName +
                              "'s to write, and each save makes a file there; ask root to make this user a member "
                              "of " + GroupName + "; until then the data shows as others save it and nothing can be "
                              "saved";
    std::vector<TRefusedStep> steps{{"save",
                                     [](TDMGeneral& dm) { SaveEditorDocument(dm, "Outsider's", 111, "text", false); },
                                     "The document Outsider's was not saved: "}};
    for (TRefusedStep& step : WorkOnTheWholeFile(backup))
        steps.push_back(std::move(step));
    steps.push_back({"package",
                     [&](TDMGeneral& dm) {
                         TPackageInfo info;
                         InstallPackage(dm, package, info, NoProgress());
                     },
                     "The package " + package + " was not installed: "});
    ExpectEachStepRefusedInTheStartsWords(Outsider, {Outsider}, words, update, steps);
    EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "nothing was written";
    EXPECT_TRUE(FileBytes(update) == updateBytes) << "the update file waits for the next start";
}

// The files a user asks the program to write: a backup, an export of
// documents, a CSV file; how a refusal begins, for the name chosen.
struct TSavedFileWork {
    const char* Name;
    const char* Extension;
    std::function<std::string(const std::string& file)> NotDone;
    std::function<void(TDMGeneral& dm, const QString& file)> Save;
};

std::vector<TSavedFileWork> SavedFileWorks(std::int32_t document)
{
    return {
        {"backup", ".zxb", [](const std::string& file) { return "The backup " + file + " was not made: "; },
         [](TDMGeneral& dm, const QString& file) {
             if (BackupDatabase(dm, file, NoProgress()) != TWorkResult::Done)
                 throw std::runtime_error("not made");
         }},
        {"export", ".zxd",
         [](const std::string& file) { return "The documents were not exported to " + file + ": "; },
         [document](TDMGeneral& dm, const QString& file) { ExportDocuments(dm, {document}, file); }},
        {"CSV file", ".csv", [](const std::string& file) { return "The file " + file + " was not saved: "; },
         [](TDMGeneral&, const QString& file) { WriteReportCsv(file, "Name,ABN\r\n"); }},
    };
}

// What is at `path` itself, a link not followed.
TFileState StateAt(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
    return {st.st_uid, st.st_gid, st.st_mode & (S_IFMT | 07777u)};
}

// The users of the shared data save a backup, an export and a CSV file in
// a folder open to all (sticky, as /tmp is), each at a name of his own, at
// a name another user ("bin") linked to his own file open to all, and at a
// name where that user keeps a file. The superuser's files take all those
// names, each his own for him alone, the link's target byte for byte as it
// was; everyone else is refused in words naming that user, the names as
// they were, nothing left beside them. Each saves at a name of his own, the
// file his own for him alone: the user who may only read the data makes
// his backup too, since a backup writes nothing into the data.
TEST_F(SharedFolder, AFileSavedWhereAnotherUserKeepsALinkOrAFileIsTheSaversOwnOrRefusedInWords)
{
    constexpr uid_t Bin = 2, Outsider = 65533;
    const std::int32_t document = SaveADocument();
    GiveDataTo(Group, 0664);
    const std::string open = Dir.Path("open");
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    const std::string his = UsersOwnFile(Bin, Bin);
    struct TSaver {
        const char* Name;
        uid_t User;
        std::vector<gid_t> Groups;
    };
    const std::vector<TSaver> savers = {
        {"root", 0, {}}, {"owner", Owner, {}}, {"member", SecondUser, {Group}}, {"outsider", Outsider, {}}};
    enum TAt { Own, Link, File };
    const std::vector<TSavedFileWork> works = SavedFileWorks(document);
    const auto nameOf = [&](const TSaver& saver, const TSavedFileWork& work, TAt at) {
        return open + "/" + saver.Name + (at == Own ? "-own" : at == Link ? "-link" : "-file") + work.Extension;
    };
    for (const TSaver& saver : savers)
        for (const TSavedFileWork& work : works) {
            const std::string link = nameOf(saver, work, Link), file = nameOf(saver, work, File);
            ASSERT_EQ(::symlink(his.c_str(), link.c_str()), 0);
            ASSERT_EQ(::lchown(link.c_str(), Bin, Bin), 0);
            WriteFileBytes(file, "bin's file");
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
            ASSERT_EQ(::chown(file.c_str(), Bin, Bin), 0);
        }
    for (const TSaver& saver : savers) {
        SCOPED_TRACE(saver.Name);
        // The export writes its list into the data, which the user who may
        // only read it may not: it is refused him in the start's words at
        // any name (as his other refused steps), so it is not tried here.
        const auto tried = [&](const TSavedFileWork& work, TAt) {
            return !(saver.User == Outsider && std::string(work.Name) == "export");
        };
        std::vector<std::string> expected;
        for (const TSavedFileWork& work : works)
            for (const TAt at : {Own, Link, File}) {
                if (!tried(work, at))
                    continue;
                const std::string name = nameOf(saver, work, at);
                expected.push_back(name + ": " +
                                   (saver.User == 0 || at == Own
                                        ? std::string("done")
                                        : "refused: " + work.NotDone(name) + "the file of that name in " + open +
                                              " is bin's, and only bin may replace it there: choose another name, "
                                              "or ask bin to remove it."));
            }
        const std::vector<std::string> met = AsUser(saver.User, saver.Groups, [&](const TLine& line) {
            Start();
            DM->OpenDocumentTables();
            for (const TSavedFileWork& work : works)
                for (const TAt at : {Own, Link, File}) {
                    if (!tried(work, at))
                        continue;
                    const std::string name = nameOf(saver, work, at);
                    try {
                        work.Save(*DM, QString::fromStdString(name));
                        line(name + ": done");
                    } catch (const std::exception& e) {
                        line(name + ": refused: " + e.what());
                    }
                }
            Stop();
        });
        EXPECT_EQ(met, expected);
        for (const TSavedFileWork& work : works)
            for (const TAt at : {Own, Link, File}) {
                if (!tried(work, at))
                    continue;
                const std::string name = nameOf(saver, work, at);
                SCOPED_TRACE(name);
                if (saver.User == 0 || at == Own)
                    EXPECT_EQ(StateAt(name), (TFileState{saver.User, saver.User, S_IFREG | 0600}));
                else if (at == Link)
                    EXPECT_EQ(fs::read_symlink(name).string(), his) << "the link is as it was";
                else
                    EXPECT_EQ(FileBytes(name), "bin's file");
            }
    }
    EXPECT_EQ(FileBytes(his), "his own bytes");
    EXPECT_EQ(StateAt(his), (TFileState{Bin, Bin, S_IFREG | 0666}));
    for (const auto& entry : fs::directory_iterator(open))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// A member's backup and export saved into the shared data folder are the
// group's to read and write, as every file the program makes there, and
// no one else's: another member restores the backup and opens the export.
// One saved at a name another member linked to his own file replaces the
// link, the group's file too, what the link led to as it was.
TEST_F(SharedFolder, AMembersBackupAndExportInTheSharedFolderAreTheGroupsForAnotherMemberToRestoreAndOpen)
{
    constexpr uid_t OtherMember = 2;
    const std::int32_t document = SaveADocument();
    const std::string his = UsersOwnFile(OtherMember, Group);
    const std::string backup = DataFile("monday.zxb"), linked = DataFile("linked.zxb"), exported = DataFile("docs.zxd");
    ASSERT_EQ(::symlink(his.c_str(), linked.c_str()), 0);
    ASSERT_EQ(::lchown(linked.c_str(), OtherMember, Group), 0);
    const std::vector<std::string> saved = AsUser(SecondUser, {Group}, [&](const TLine& line) {
        Start();
        DM->OpenDocumentTables();
        for (const std::string& file : {backup, linked})
            line(BackupDatabase(*DM, QString::fromStdString(file), NoProgress()) == TWorkResult::Done ? "made"
                                                                                                      : "not made");
        ExportDocuments(*DM, {document}, QString::fromStdString(exported));
        line("exported");
        Stop();
    });
    EXPECT_EQ(saved, (std::vector<std::string>{"made", "made", "exported"}));
    for (const std::string& file : {backup, linked, exported})
        EXPECT_EQ(StateAt(file), (TFileState{SecondUser, Group, S_IFREG | 0660})) << file;
    EXPECT_EQ(FileBytes(his), "his own bytes");
    EXPECT_EQ(StateAt(his), (TFileState{OtherMember, Group, S_IFREG | 0666}));

    const std::vector<std::string> met = AsUser(OtherMember, {Group}, [&](const TLine& line) {
        Start();
        DM->OpenDocumentTables();
        line(RestoreDatabase(*DM, QString::fromStdString(backup), NoProgress()) == TWorkResult::Done ? "restored"
                                                                                                     : "not restored");
        line(OpenExchangeFile(*DM, QString::fromStdString(exported), NoProgress()) == TWorkResult::Done
                 ? "opened"
                 : "not opened");
        Stop();
    });
    EXPECT_EQ(met, (std::vector<std::string>{"restored", "opened"}));
}

// The user who may only read the data backs up into a folder open to all
// and is killed at the first write of the copy there: he may not write
// beside the database to keep a record of the copy, and nothing of it is
// left in the folder he chose.
TEST_F(SharedFolder, AReadersBackupKilledAsItIsWrittenLeavesNothingInTheFolderHeChose)
{
    constexpr uid_t Outsider = 65533;
    const std::string open = Dir.Path("open");
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    const std::vector<std::string> before = NamesInFolder();
    // Kills the process at its first write into `folder`.
    class TKillAtWrite final : public os::TFileFaults {
    public:
        explicit TKillAtWrite(std::string folder) : folder_(std::move(folder)) {}
        int Before(os::FileOperation operation, const std::string& file, std::int64_t, std::int64_t) override
        {
            if (operation == os::FileOperation::Write && file.starts_with(folder_ + "/"))
                ::kill(::getpid(), SIGKILL);
            return 0;
        }

    private:
        std::string folder_;
    };
    const std::vector<std::string> met = AsUser(Outsider, {}, [&](const TLine& line) {
        Start();
        TKillAtWrite kill(open);
        os::SetFileFaults(&kill);
        try {
            BackupDatabase(*DM, QString::fromStdString(open + "/mine.zxb"), NoProgress());
            line("not killed: made");
        } catch (const std::exception& e) {
            line(std::string("not killed: ") + e.what());
        }
        os::SetFileFaults(nullptr);
    });
    EXPECT_TRUE(met.empty()) << "killed as the copy was written: " << ::testing::PrintToString(met);
    EXPECT_TRUE(fs::is_empty(open)) << "nothing is left in the folder he chose";
    EXPECT_EQ(NamesInFolder(), before);
}

} // namespace
