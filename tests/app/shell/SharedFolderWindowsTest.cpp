// The program of a second user of a data folder shared by a group, a
// process of its own run as another user id of the group: the first user's
// commit was killed inside and left a journal the second user may not write
// (as an earlier version made it, for its maker alone). The program starts,
// says in the user's words who must start it, its main window shows the
// document tree, and a document saved is refused in the same words with
// nothing written.
#include "CompanyDocuments.h"
#include "HelperProcess.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr unsigned Group = 4242;
constexpr const char* SecondUser = "65534";

class SharedFolderWindows : public TProgramFixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a second user of the group needs the tests to run as the superuser";
        FirstRun();
        ShareWithGroup(Dir.Path(""), Group);
    }

    static std::string Ok(THelperProcess& program, const std::string& command)
    {
        const std::string answer = program.Call(command, 60000);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << command << ": " << answer;
        return answer.size() > 3 ? answer.substr(3) : std::string();
    }

    // The program as a user outside the group (another user id, in a group of its own).
    static THelperProcess Outsider()
    {
        return THelperProcess(TESSALINE_TEST_INSTANCE, {"--as-user", "65533", "65533", "65533"});
    }
    std::string StartCommand() { return "start|" + Dir.Path("data") + "|" + SeedFile + "|" + Dir.Path("documents"); }
};

TEST_F(SharedFolderWindows, ASecondUserIsToldWhoMustStartTheProgramAndSeesTheDocuments)
{
    const std::string journal = DatabaseFile() + "-journal";
    ASSERT_TRUE(KillCommitInside(DatabaseFile(),
                                 "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) "
                                 "VALUES ('0', 111, 'Killed', 'text')"));
    ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
    const std::string file = FileBytes(DatabaseFile()), kept = FileBytes(journal);

    THelperProcess second(TESSALINE_TEST_INSTANCE,
                          {"--as-user", SecondUser, SecondUser, std::to_string(Group)});
    Ok(second, "start|" + Dir.Path("data") + "|" + SeedFile + "|" + Dir.Path("documents"));
    const std::string words = "only that user (root) may undo it: ask root to start Tessaline once";
    const std::string started = Ok(second, "messages");
    EXPECT_NE(started.find("Another user's change to the data in " + Dir.Path("data")), std::string::npos)
        << started;
    EXPECT_NE(started.find(words), std::string::npos) << started;
    EXPECT_NE(Ok(second, "tree|2"), "") << "the main window shows the category's documents";
    const std::string saved = second.Call("savedoc|111|Second user's|text", 60000);
    EXPECT_EQ(saved.rfind("error ", 0), 0u) << saved;
    EXPECT_NE(saved.find(words), std::string::npos) << saved;
    second.Send("quit");

    EXPECT_TRUE(FileBytes(DatabaseFile()) == file) << "nothing was written";
    EXPECT_TRUE(FileBytes(journal) == kept) << "the journal waits for its maker";
}

// A user who may only read the data (outside the folder's group, the
// database readable to all) starts the program first and keeps it open: his
// start says so in the user's words, once, and whom to ask, and his main
// window shows the documents. The owner's program starts beside him and
// saves a document, which he then reads; his own save is refused in the
// same words with nothing written. The start's words are shown in the
// program's own message box for the screenshot run, fitting the screen.
TEST_F(SharedFolderWindows, AUserWhoMayOnlyReadStartsFirstAndTheOwnerStartsAndSavesBesideHim)
{
    THelperProcess reader(TESSALINE_TEST_INSTANCE, {"--as-user", "65533", "65533", "65533"});
    Ok(reader, "start|" + Dir.Path("data") + "|" + SeedFile + "|" + Dir.Path("documents"));
    const std::string words = ") may only read the data in " + Dir.Path("data") + ": ";
    const std::string started = Ok(reader, "messages");
    EXPECT_EQ(started.rfind("This user (", 0), 0u) << started;
    EXPECT_NE(started.find(words), std::string::npos) << started;
    EXPECT_EQ(started.find(" / "), std::string::npos) << "said once: " << started;
    EXPECT_NE(Ok(reader, "tree|2"), "") << "the main window shows the category's documents";

    ASSERT_TRUE(Start()) << "the owner's program starts beside him: " << ::testing::PrintToString(MessageTexts());
    EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
    EXPECT_TRUE(SaveEditorDocument(*App->DMGeneral(), "Owner's", 111, "{\\rtf1\\ansi text\\par}", false));
    EXPECT_EQ(Ok(reader, "sql|SELECT COUNT(*) FROM UserDocs WHERE UserDocsName = 'Owner''s'"), "1")
        << "he reads the owner's document";

    const std::string file = FileBytes(DatabaseFile());
    const std::string saved = reader.Call("savedoc|111|Reader's|text", 60000);
    EXPECT_EQ(saved.rfind("error The document Reader's was not saved: this user (", 0), 0u) << saved;
    EXPECT_NE(saved.find(words), std::string::npos) << saved;
    reader.Send("quit");
    EXPECT_TRUE(FileBytes(DatabaseFile()) == file) << "nothing was written";

    ShowErrorOnScreen(QString::fromStdString(started), "start-may-only-read");
}

// The owner starts the program on his database marked read only and keeps
// it open: his start says so and that he may allow it to be written again.
// Once he has, a second program of his starts beside the first and saves,
// and the first reads what it saved.
TEST_F(SharedFolderWindows, AProgramOpenOnADatabaseMarkedReadOnlyKeepsNoWriterOutOnceItMayBeWrittenAgain)
{
    ASSERT_EQ(::chmod(DatabaseFile().c_str(), 0444), 0);
    THelperProcess reader(TESSALINE_TEST_INSTANCE);
    Ok(reader, StartCommand());
    const std::string started = Ok(reader, "messages");
    EXPECT_EQ(started, "This user (root) may only read the data in " + Dir.Path("data") +
                           ": the database there is marked read only; allow it to be written again; until then the "
                           "data shows as others save it and nothing can be saved.");

    ASSERT_EQ(::chmod(DatabaseFile().c_str(), 0664), 0);
    ASSERT_TRUE(Start()) << "a second program starts beside the first: "
                         << ::testing::PrintToString(MessageTexts());
    EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
    EXPECT_TRUE(SaveEditorDocument(*App->DMGeneral(), "Owner's", 111, "{\\rtf1\\ansi text\\par}", false));
    EXPECT_EQ(Ok(reader, "sql|SELECT COUNT(*) FROM UserDocs WHERE UserDocsName = 'Owner''s'"), "1");
    reader.Send("quit");
}

// A user outside the group of a database only its owner and group may
// read: the program does not start, and says in the user's words that he
// may not read the data there and whom to ask, in a message that fits the
// screen.
TEST_F(SharedFolderWindows, AUserWhoMayNotReadTheDatabaseIsToldWhomToAskWhenTheProgramDoesNotStart)
{
    ASSERT_EQ(::chmod(DatabaseFile().c_str(), 0660), 0);
    THelperProcess outsider = Outsider();
    const std::string answer = outsider.Call(StartCommand(), 60000);
    const std::string told = "error the program did not start: Cannot open the database " + DatabaseFile() +
                             ": this user (the user with number 65533) may not read the data in " + Dir.Path("data") +
                             ": the database there is root's and the group with number 4242's to read; ask root to "
                             "make this user a member of the group with number 4242.";
    EXPECT_EQ(answer, told);
    outsider.Send("quit");
    ShowErrorOnScreen(QString::fromStdString(told.substr(told.find("Cannot"))), "start-may-not-read");
}

// A user who may write the database but not its folder, the database left
// needing a repair by a change cut short: the program starts without
// offering the repair (a question would fail the script), says in the
// user's words that he may only read, that the database needs a repair and
// whom to ask, and a save is refused in the same words.
TEST_F(SharedFolderWindows, AUserWhoMayNotWriteTheFolderIsToldAtTheStartAndOfferedNoRepair)
{
    ASSERT_EQ(::chmod(DatabaseFile().c_str(), 0666), 0);
    {
        const int fd = ::open(DatabaseFile().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const char marked = 1;
        EXPECT_EQ(::pwrite(fd, &marked, 1, 42), 1);
        ::close(fd);
    }
    const std::string file = FileBytes(DatabaseFile());
    THelperProcess outsider = Outsider();
    Ok(outsider, StartCommand());
    const std::string started = Ok(outsider, "messages");
    const std::string words = "may only read the data in " + Dir.Path("data") +
                              ": the folder that holds it is root's and the group with number 4242's to write, and "
                              "each save makes a file there; ask root to make this user a member of the group with "
                              "number 4242; the database there also needs a repair";
    EXPECT_EQ(started.rfind("This user (the user with number 65533) " + words, 0), 0u) << started;
    EXPECT_NE(started.find("accept the repair it offers; until then the data shows as it stands"), std::string::npos)
        << started;
    const std::string saved = outsider.Call("savedoc|111|Outsider's|text", 60000);
    EXPECT_NE(saved.find(words), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Native error"), std::string::npos) << saved;
    outsider.Send("quit");
    EXPECT_TRUE(FileBytes(DatabaseFile()) == file) << "nothing was written";
    ShowErrorOnScreen(QString::fromStdString(started), "start-may-not-write-the-folder");
}

// A user outside the group, who may not enter the data folder, starts the
// program: it ends saying which folder he may not open, whose it is and
// whom to ask (the program's own message box, fitting the screen, in the
// screenshot run).
TEST_F(SharedFolderWindows, AUserWhoMayNotEnterTheDataFolderIsToldWhoseItIs)
{
    ASSERT_EQ(::chmod(Dir.Path("data").c_str(), 0770), 0);
    THelperProcess outsider = Outsider();
    const std::string started =
        outsider.Call(StartCommand(), 60000);
    outsider.Send("quit");
    const std::string told = "this user (the user with number 65533) may not open the folder " + Dir.Path("data") +
                             ": it is root's and the group with number " + std::to_string(Group) +
                             "'s to open; ask root to make this user a member of the group with number " +
                             std::to_string(Group) + ".";
    EXPECT_EQ(started, "error the program did not start: Cannot open the database " + DatabaseFile() + ": " + told);

    ShowErrorOnScreen(QString::fromStdString(started.substr(std::string("error the program did not start: ").size())),
                      "start-may-not-enter-the-folder");
}

// A member of the group saves a backup through the Database Maintenance
// window into a folder open to all, at a name where another user ("bin")
// keeps a file: only bin may replace it there, which he is told in words
// naming bin and what he may do, the file as it was; at a name of his own
// the backup is saved, his alone. The words are shown in the program's own
// message box for the screenshot run, fitting the screen.
TEST_F(SharedFolderWindows, AMembersBackupOverAnotherUsersFileInAFolderOpenToAllIsRefusedInWords)
{
    const std::string open = Dir.Path("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    const std::string his = open + "/Tessaline Backup.zxb", mine = open + "/mine.zxb";
    WriteFileBytes(his, "bin's backup");
    ASSERT_EQ(::chown(his.c_str(), 2, 2), 0);

    THelperProcess member(TESSALINE_TEST_INSTANCE, {"--as-user", SecondUser, SecondUser, std::to_string(Group)});
    Ok(member, StartCommand());
    const std::string told = Ok(member, "backup|" + his);
    const std::string asked = his + " already exist, replace? / ";
    ASSERT_EQ(told.rfind(asked, 0), 0u) << told;
    const std::string refused = told.substr(asked.size());
    EXPECT_EQ(refused, "The backup " + his + " was not made: the file of that name in " + open +
                           " is bin's, and only bin may replace it there: choose another name, or ask bin to "
                           "remove it.");
    EXPECT_EQ(Ok(member, "backup|" + mine), "Tessaline backup file saved.");
    member.Send("quit");
    EXPECT_EQ(FileBytes(his), "bin's backup");
    struct stat st {};
    ASSERT_EQ(::stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ShowErrorOnScreen(QString::fromStdString(refused), "backup-refused-another-users-file");
}

} // namespace
