// The program of a second user of a data folder shared by a group, a
// process of its own run as another user id of the group: the first user's
// commit was killed inside and left a journal the second user may not write
// (as an earlier version made it, for its maker alone). The program starts,
// says in the user's words who must start it, its main window shows the
// document tree, and a document saved is refused in the same words with
// nothing written.
#include "HelperProcess.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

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

} // namespace
