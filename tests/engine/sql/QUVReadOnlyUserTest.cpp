// A user who may only read the database file (the file readable to all, its
// owner and group another's; or the data reached through a share mounted
// read only) opens it first and stays: he is one reader among the sessions
// of the file. Writers connect beside him, commit and read each other's
// rows, he reads each finished commit, and his own writes are refused with
// nothing written; compaction and repair are refused while he has the file
// open. Every user is a process of its own, forked from the test; another
// user is another user id, so these tests run as the superuser.
#include "CrashPointSupport.h"
#include "FileFaults.h"
#include "QUVDatabaseCopy.h"
#include "QUVDatabaseRebuild.h"

#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr uid_t Reader = 65534;
constexpr std::int32_t Slots = 3;

// One user of the file in a process of its own. `become` runs first in the
// child (another user id, a mount of its own) and returns the name the file
// has there, or "skip <why>" when the child cannot become that user. Then
// the child answers one command a line:
//   open          -> "open", or "open read only"
//   rows          -> the IDs of table Staff in order, space separated
//   sql <text>    -> "done" (the statement run)
//   killed <text> -> nothing: the statement's commit is killed inside, its
//                    journal flushed and the file marked (TKillAfterJournal)
//   close         -> "closed"
//   compact       -> "compacted" (the file closed first)
//   repair        -> "repaired" (the file closed first)
// and "error <message>" where a command failed ("error in use" where another
// connection has the file, "error read only" for a change refused because
// the file is open read only).
class TUserProcess {
public:
    TUserProcess(const std::string& file, const std::function<std::string()>& become) {
        int down[2], up[2];
        if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        std::cout.flush();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            Serve(down[0], up[1], file, become);
            std::_Exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        toChild_ = down[1];
        fromChild_ = up[0];
        Became = Next();
    }
    ~TUserProcess() {
        ::close(toChild_);
        int status = 0;
        for (int i = 0; i < 600 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(100000);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        ::close(fromChild_);
    }
    TUserProcess(const TUserProcess&) = delete;
    TUserProcess& operator=(const TUserProcess&) = delete;

    std::string Call(const std::string& command) {
        const std::string line = command + "\n";
        if (::write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "gone";
        return Next();
    }

    // What `become` answered: the file's name in the child, or "skip <why>".
    std::string Became;

private:
    std::string Next() {
        for (;;) {
            if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string answer = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return answer;
            }
            pollfd p{fromChild_, POLLIN, 0};
            if (::poll(&p, 1, 120000) <= 0) return "no answer";
            char chunk[512];
            const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
            if (n <= 0) return "gone";
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    static void Serve(int in, int out, const std::string& file, const std::function<std::string()>& become) {
        const auto tell = [out](const std::string& text) {
            const std::string line = text + "\n";
            (void)!::write(out, line.data(), line.size());
        };
        const std::string path = become();
        tell(path);
        if (path.rfind("skip ", 0) == 0) return;
        TQUVDatabase database(nullptr);
        database.SetDatabaseName("User" + std::to_string(::getpid()));
        database.SetDatabaseFileName(path.empty() ? file : path);
        database.MultiUser = true;
        database.SilentMode = true;
        const auto exec = [&](const std::string& sql) {
            TQUVQuery query;
            query.SetDatabaseName(database.DatabaseName());
            query.SQL().SetText(sql);
            query.ExecSQL();
        };
        std::string line;
        for (char c; ::read(in, &c, 1) == 1;) {
            if (c != '\n') {
                line += c;
                continue;
            }
            std::istringstream words(line);
            line.clear();
            std::string command;
            words >> command;
            try {
                if (command == "open") {
                    database.Open();
                    tell(database.ReadOnly ? "open read only" : "open");
                } else if (command == "rows") {
                    TQUVQuery query;
                    query.SetDatabaseName(database.DatabaseName());
                    query.SQL().SetText("SELECT ID FROM Staff ORDER BY ID");
                    query.Open();
                    std::string ids;
                    for (; !query.Eof(); query.Next()) ids += (ids.empty() ? "" : " ") + query.Fields()[0].AsString();
                    query.Close();
                    tell(ids);
                } else if (command == "sql") {
                    std::string statement;
                    std::getline(words >> std::ws, statement);
                    exec(statement);
                    tell("done");
                } else if (command == "killed") {
                    std::string statement;
                    std::getline(words >> std::ws, statement);
                    TKillAfterJournal kill(database.DatabaseFileName());
                    const TFileIOScope scope(kill);
                    database.StartTransaction();
                    exec(statement);
                    database.Commit(true);
                    tell("not killed");
                } else if (command == "close") {
                    database.Close();
                    tell("closed");
                } else if (command == "compact") {
                    database.Close();
                    database.CompactDatabase();
                    tell("compacted");
                } else if (command == "repair") {
                    database.Close();
                    TQUVDatabaseRebuild().Repair(database);
                    tell("repaired");
                } else {
                    tell("error unknown command " + command);
                }
            } catch (const std::exception& e) {
                tell(QUVFileInUseElsewhere(e)      ? std::string("error in use")
                     : QUVWriteRefusedReadOnly(e) ? std::string("error read only")
                                                  : std::string("error ") + e.what());
            }
        }
        database.Close();
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
};

class ReadOnlyUser : public TEngineFixture {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "another user needs the tests to run as the superuser";
        // The folder open to all, the file the owner's and its group's to
        // write and readable to others.
        ASSERT_EQ(0, ::chmod(fs::path(path).parent_path().c_str(), 0755));
        TCrashDatabase db(path, {.MultiUser = true});
        db.Database.MaxConnections = Slots;
        db.Create();
        db.Open();
        db.Exec("CREATE TABLE Staff (ID INTEGER, Name VARCHAR(20))");
        db.Exec("INSERT INTO Staff (ID, Name) VALUES (1, 'member')");
        db.Exec("INSERT INTO Staff (ID, Name) VALUES (2, 'member')");
        db.Close();
        ASSERT_EQ(0, ::chmod(path.c_str(), 0664));
    }

    // A reader open first; two writers beside him; the file as a whole
    // replaced by no one while he has it open; nothing lost. With
    // `markedReadOnly`, the reader opens the file while no one may write
    // it, and it may be written again (0664) once he has it open.
    void ReaderFirstThenTwoWriters(const std::function<std::string()>& becomeReader, bool markedReadOnly = false) {
        if (markedReadOnly) {
            ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
        }
        TUserProcess reader(path, becomeReader);
        if (reader.Became.rfind("skip ", 0) == 0) GTEST_SKIP() << reader.Became.substr(5);
        ASSERT_EQ("open read only", reader.Call("open"));
        EXPECT_EQ("1 2", reader.Call("rows"));
        if (markedReadOnly) {
            ASSERT_EQ(0, ::chmod(path.c_str(), 0664));
        }

        TUserProcess first(path, [] { return std::string(); });
        TUserProcess second(path, [] { return std::string(); });
        ASSERT_EQ("open", first.Call("open")) << "a writer connects beside the reader";
        ASSERT_EQ("open", second.Call("open")) << "and another one";
        EXPECT_EQ("done", first.Call("sql " + Insert(3)));
        EXPECT_EQ("done", second.Call("sql " + Insert(4)));
        EXPECT_EQ("1 2 3 4", first.Call("rows")) << "each writer reads the other's commit";
        EXPECT_EQ("1 2 3 4", second.Call("rows"));
        EXPECT_EQ("1 2 3 4", reader.Call("rows")) << "the reader reads each finished commit";

        std::string bytes = FileText();
        for (const std::string& change : {Insert(5), std::string("UPDATE Staff SET Name = 'reader' WHERE ID = 1"),
                                          std::string("DELETE FROM Staff WHERE ID = 2")}) {
            SCOPED_TRACE(change);
            EXPECT_EQ("error read only", reader.Call("sql " + change)) << "the reader's change is refused";
        }
        EXPECT_TRUE(bytes == FileText()) << "and writes nothing, but the file changed at " << FirstDifference(bytes);

        // The second writer killed inside a commit: the reader reads the last
        // finished commit through its journal, and the first writer plays it back.
        EXPECT_EQ("gone", second.Call("killed " + Insert(6)));
        ASSERT_TRUE(fs::exists(path + "-journal"));
        EXPECT_EQ("1 2 3 4", reader.Call("rows"));
        EXPECT_EQ("1 2 3 4", first.Call("rows"));
        EXPECT_EQ("1 2 3 4", reader.Call("rows"));

        // The first writer closes the file and is refused compaction and
        // repair while the reader has it open: the file stays.
        EXPECT_EQ("closed", first.Call("close"));
        bytes = FileText();
        EXPECT_EQ("error in use", first.Call("compact"));
        EXPECT_EQ("error in use", first.Call("repair"));
        TQUVDatabase probe(nullptr);
        probe.SetDatabaseFileName(path);
        EXPECT_TRUE(QUVDatabaseOpenElsewhere(probe)) << "work that replaces the file sees him";
        EXPECT_TRUE(bytes == FileText()) << "the refused work changed the file at " << FirstDifference(bytes);
        EXPECT_EQ("1 2 3 4", reader.Call("rows"));

        // Once he is gone, the same compaction is made.
        EXPECT_EQ("closed", reader.Call("close"));
        EXPECT_EQ("compacted", first.Call("compact"));
        EXPECT_EQ("open", first.Call("open"));
        EXPECT_EQ("1 2 3 4", first.Call("rows"));
    }

    static std::string Insert(std::int32_t id) {
        return "INSERT INTO Staff (ID, Name) VALUES (" + std::to_string(id) + ", 'member')";
    }

    // The first offset where the file differs from `bytes`.
    std::size_t FirstDifference(const std::string& bytes) const {
        const std::string now = FileText();
        std::size_t at = 0;
        while (at < bytes.size() && at < now.size() && bytes[at] == now[at]) ++at;
        return at;
    }

    std::string FileText() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string path = Folder.Path("staff.quv");
};

// Another user, in no group of the file's.
std::string BecomeReader() {
    const gid_t group = Reader;
    if (::setgroups(1, &group) != 0 || ::setgid(Reader) != 0 || ::setuid(Reader) != 0)
        return std::string("skip cannot become another user: ") + std::strerror(errno);
    return std::string();
}

// A user outside the file's group, the file readable to him.
TEST_F(ReadOnlyUser, AUserWhoMayNotWriteTheFileReadsBesideTwoWritersWhoStartSaveAndAreRefusedCompaction) {
    ReaderFirstThenTwoWriters(BecomeReader);
}

// A file no one may write (marked read only), read by its owner or by
// another user, who stays: once the owner lets it be written again, as the
// reader is told to ask, writers connect beside the reader as beside any
// other, and he reads their commits.
TEST_F(ReadOnlyUser, TheOwnerReadingHisFileMarkedReadOnlyKeepsNoWriterOutOnceItMayBeWrittenAgain) {
    ReaderFirstThenTwoWriters([] { return std::string(); }, true);
}

TEST_F(ReadOnlyUser, AnotherUserReadingAFileMarkedReadOnlyKeepsNoWriterOutOnceItMayBeWrittenAgain) {
    ReaderFirstThenTwoWriters(BecomeReader, true);
}

// A user who may write the file but not its folder (the folder the
// superuser's, 0755; the file 0666): no journal can be made beside the
// file, so he could make no commit. He reads it as one reader among the
// others, his changes refused with nothing written.
TEST_F(ReadOnlyUser, AUserWhoMayWriteTheFileButNotItsFolderReadsBesideTwoWriters) {
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    ReaderFirstThenTwoWriters(BecomeReader);
}

// The folder reached through a share mounted read only here, which the
// writers write through their own mount (a bind mount of the folder in a
// mount namespace of the reader's own).
TEST_F(ReadOnlyUser, AReaderThroughAShareMountedReadOnlyReadsBesideTwoWriters) {
    const std::string mountPoint = Folder.Path("share");
    fs::create_directory(mountPoint);
    const std::string folder = fs::path(path).parent_path().string();
    ReaderFirstThenTwoWriters([mountPoint, folder] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string("skip cannot mount a share read only: ") + std::strerror(errno);
        return mountPoint + "/staff.quv";
    });
}

} // namespace
