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
#include "DocumentTree.h"
#include "FileOperations.h"
#include "ForeignFiles.h"
#include "MachineErrors.h"
#include "Preferences.h"
#include "QUVDatabase.h"
#include "QUVDatabaseRebuild.h"
#include "QUVEngineDialogs.h"
#include "StaffReminders.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr gid_t Group = 4242;
constexpr uid_t SecondUser = 65534;
// A user of the system in no group of the tests ("daemon"; its own group
// has its id).
constexpr uid_t Owner = 1;
const std::string OwnerName = "daemon", SecondUserName = "nobody";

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
// names the member who must undo the change and says that the data may
// show part of it; the documents show, a save is refused in the same
// words, and nothing is written. The member's start plays the journal
// back; then the owner saves again, nothing lost.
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
                          "only that user (" + SecondUserName + ") may undo it: ask " + SecondUserName +
                              " to start Tessaline once; until then the data may show part of that change, and "
                              "nothing can be saved",
                          kept, before);

    const std::vector<std::string> member = AsSecondUser();
    ASSERT_EQ(member.size(), 2u) << ::testing::PrintToString(member);
    EXPECT_EQ(member.back(), "saved");
    EXPECT_FALSE(fs::exists(Journal()));
    const std::vector<std::string> owner = StartAndSave(Owner, {}, "Owner's");
    ASSERT_EQ(owner.size(), 2u) << ::testing::PrintToString(owner);
    EXPECT_EQ(owner.back(), "saved");
    EXPECT_EQ(Documents("Killed"), 0u) << "the killed commit was undone";
    EXPECT_EQ(Documents("Second user's"), 1u);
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

// The works that put a new file in the database file's place, each run on
// its own (the report: "done", or "refused: <why>").
struct TReplacingWork {
    const char* Name;
    std::string Asked;  // what the owner is asked to do where it is refused
    std::function<void(TDMGeneral& dm, const std::string& backup)> Run;
};

const std::vector<TReplacingWork>& ReplacingWorks()
{
    static const std::vector<TReplacingWork> works = {
        {"compaction", "ask daemon to compact it",
         [](TDMGeneral& dm, const std::string&) {
             std::string errors;
             CompactMainDatabase(dm, errors);
         }},
        {"repair", "ask daemon to repair it",
         [](TDMGeneral& dm, const std::string&) {
             std::string errors;
             RepairMainDatabase(dm, errors);
         }},
        {"restore", "ask daemon to restore it",
         [](TDMGeneral& dm, const std::string& backup) {
             if (RestoreDatabase(dm, QString::fromStdString(backup), NoProgress()) != TWorkResult::Done)
                 throw std::runtime_error("not restored");
         }},
    };
    return works;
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
    const std::string backup = Dir.Path("backup.zxb");
    Start();
    ASSERT_EQ(BackupDatabase(*DM, QString::fromStdString(backup), NoProgress()), TWorkResult::Done);
    Stop();
    ASSERT_EQ(::chmod(backup.c_str(), 0644), 0);
    const auto namesInFolder = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder.toStdString()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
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
            const std::vector<std::string> met = AsUser(SecondUser, {c.DataGroup}, [&](const TLine& line) {
                Start();
                const std::string opened = FileBytes(DatabaseFile());
                const std::vector<std::string> names = namesInFolder();
                try {
                    work.Run(*DM, backup);
                    line("done");
                } catch (const std::exception& e) {
                    line(std::string("refused: ") + e.what());
                }
                Stop();
                line(FileBytes(DatabaseFile()) == opened ? "as it was" : "changed");
                std::string beside;
                for (const std::string& name : namesInFolder())
                    if (std::find(names.begin(), names.end(), name) == names.end())
                        beside += " " + name;
                line(beside.empty() ? "nothing beside it" : "beside it:" + beside);
            });
            ASSERT_EQ(met.size(), 3u) << ::testing::PrintToString(met);
            if (c.Refused) {
                EXPECT_EQ(met[2], "nothing beside it");
                EXPECT_NE(met[0].find("refused: "), std::string::npos) << met[0];
                EXPECT_NE(met[0].find("this cannot be done by " + SecondUserName + ": the data in " +
                                      Folder.toStdString() + " belongs to " + OwnerName +
                                      ", who could then no longer open it; " + work.Asked + ". Nothing was changed."),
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

// The repair a start offers for a file left in the middle of a commit,
// accepted by a member of the group on data whose owner is outside it: the
// start ends in words naming the owner, the file as it was; the owner's
// start repairs it and saves.
TEST_F(SharedFolder, TheRepairAMemberAcceptsAtTheStartIsRefusedWhereTheOwnerWouldBeShutOut)
{
    GiveDataTo(Group, 0660);
    {
        // Marked as being committed, with no journal: the repair is offered.
        const int fd = ::open(DatabaseFile().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const char marked = 1;
        EXPECT_EQ(::pwrite(fd, &marked, 1, 42), 1);
        ::close(fd);
    }
    class TRepairTaker final : public TQUVHeadlessEngineDialogs {
    public:
        bool Confirm(const std::string&) override { return true; }
    };
    const std::string before = FileBytes(DatabaseFile());
    const std::vector<std::string> met = AsUser(SecondUser, {Group}, [&](const TLine& line) {
        Engine.SetDialogs(std::make_unique<TRepairTaker>());
        try {
            Start();
            line("started");
        } catch (const EStartupError& e) {
            line("start ended: " + e.Message);
        }
    });
    ASSERT_EQ(met.size(), 1u) << ::testing::PrintToString(met);
    EXPECT_EQ(met[0], "start ended: The database " + DatabaseFile() + " was not repaired: this cannot be done by " +
                          SecondUserName + ": the data in " + Folder.toStdString() + " belongs to " + OwnerName +
                          ", who could then no longer open it; ask " + OwnerName +
                          " to start Tessaline and accept the repair it offers. Nothing was changed.");
    EXPECT_TRUE(FileBytes(DatabaseFile()) == before) << "nothing was written";
    EXPECT_EQ(StateOf(DatabaseFile()), (TFileState{Owner, Group, 0660}));

    const std::vector<std::string> owner = AsUser(Owner, {}, [&](const TLine& line) {
        Engine.SetDialogs(std::make_unique<TRepairTaker>());
        Start();
        DM->OpenDocumentTables();
        line(SaveEditorDocument(*DM, "Owner's", 111, "text", false) ? "saved" : "not saved");
        Stop();
    });
    EXPECT_EQ(owner, std::vector<std::string>{"saved"});
    EXPECT_EQ(StateOf(DatabaseFile()), (TFileState{Owner, Group, 0660}));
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
    const std::vector<std::string> met = StartAndDo(SecondUser, {Group}, [&](const TLine& line) {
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
