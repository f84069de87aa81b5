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
#include "DocumentTree.h"
#include "QUVDatabase.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

    // Runs the second user's start in a child process of that user id in
    // the group; what it met, a line each: the document tree of the first
    // category as the main window shows it, what the start said, and a
    // company document saved.
    std::vector<std::string> AsSecondUser()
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
                try {
                    line(SaveEditorDocument(*DM, "Second user's", 111, "text", false) ? "saved" : "not saved");
                } catch (const std::exception& e) {
                    line(std::string("save refused: ") + e.what());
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

} // namespace
