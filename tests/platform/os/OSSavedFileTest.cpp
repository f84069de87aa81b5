// A file the user saves is his own whatever is at the name: a link there is
// replaced as a name (what it leads to untouched), another user's file is
// replaced or, where only its owner may replace it, refused before anything
// is made; the new file has this user's owner and rights alone (the group's
// too in a folder a group shares). A failing disk or a kill before the save
// leaves the name as it was and nothing beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DiskFaults.h"
#include "OSSavedFile.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Another user ("bin") and a group of the tests.
constexpr uid_t Other = 2;
constexpr gid_t Group = 4242;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& bytes, unsigned mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct TState {
    uid_t Owner;
    gid_t Group;
    unsigned Mode;
    bool operator==(const TState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TState& s) {
    return out << s.Owner << ":" << s.Group << " " << std::oct << s.Mode << std::dec;
}

// What is at `path` itself, a link not followed.
TState StateAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
    return {st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & (S_IFMT | 07777))};
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What `work` returns in a child process as `user` (group `user`, no other).
std::string AsUser(uid_t user, const std::function<std::string()>& work) {
    return InChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
            throw std::runtime_error("cannot become the user " + std::to_string(user));
        return work();
    });
}

class SavedFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "another user's link and file need the tests to run as the superuser";
        mask_ = ::umask(022);
    }
    void TearDown() override {
        if (::geteuid() == 0) ::umask(mask_);
    }

    // A folder of `mode` (and group) under the test's folder, which every
    // user may pass through.
    std::string Folder(const std::string& name, unsigned mode, gid_t group = 0) {
        EXPECT_EQ(::chmod(dir_.Path("").c_str(), 0755), 0);
        const std::string folder = dir_.Path(name);
        fs::create_directory(folder);
        EXPECT_EQ(::chown(folder.c_str(), 0, group), 0);
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        return folder;
    }

    // Another user's file open to all, which a link at the name may lead to.
    std::string OthersFile(const std::string& name) {
        const std::string file = dir_.Path(name);
        Write(file, "the other user's own bytes", 0666);
        EXPECT_EQ(::chown(file.c_str(), Other, Other), 0);
        return file;
    }

    TTempDir dir_;
    mode_t mask_ = 022;
};

// What may be at the name, each made as another user's where it is a link
// or a file; the new file is regular, this user's, 0600 (0660 and the
// folder's group in a shared folder), the link's target byte for byte as
// it was, and nothing else is left in the folder.
TEST_F(SavedFile, WhateverIsAtTheNameTheNewFileIsThisUsersOwnAndALinkIsNeverFollowed) {
    const std::string target = OthersFile("others.txt");
    struct TFolder {
        const char* Name;
        unsigned Mode;
        gid_t Group;
        unsigned Saved;
    };
    struct TAtName {
        const char* Name;
        std::function<void(const std::string& name)> Make;
    };
    const std::vector<TAtName> atName = {
        {"nothing", [](const std::string&) {}},
        {"another user's link",
         [&](const std::string& name) {
             ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
             ASSERT_EQ(::lchown(name.c_str(), Other, Other), 0);
         }},
        {"another user's file",
         [](const std::string& name) {
             Write(name, "another user's file", 0666);
             ASSERT_EQ(::chown(name.c_str(), Other, Other), 0);
         }},
        {"a link to a missing file", [](const std::string& name) { ASSERT_EQ(::symlink("gone", name.c_str()), 0); }},
    };
    for (const TFolder& f : {TFolder{"own", 0755, 0, 0600}, TFolder{"open", 01777, 0, 0600},
                             TFolder{"shared", 02775, Group, 0660}}) {
        const std::string folder = Folder(f.Name, f.Mode, f.Group);
        for (const TAtName& at : atName) {
            SCOPED_TRACE(std::string(f.Name) + ", " + at.Name);
            const std::string name = folder + "/" + std::to_string(&at - atName.data()) + ".csv";
            at.Make(name);
            os::SaveFile(name, "saved bytes");
            EXPECT_EQ(StateAt(name), (TState{0, f.Group, S_IFREG | f.Saved}));
            EXPECT_EQ(Bytes(name), "saved bytes");
        }
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"0.csv", "1.csv", "2.csv", "3.csv"}));
    }
    EXPECT_EQ(Bytes(target), "the other user's own bytes");
    EXPECT_EQ(StateAt(target), (TState{Other, Other, S_IFREG | 0666}));
}

// In a folder open to all (sticky), a user may not replace another user's
// file or link: refused in words before anything is made, the name as it
// was; his own name there he saves, his own.
TEST_F(SavedFile, AnotherUsersNameInAFolderOpenToAllIsRefusedInWordsAndLeftAsItWas) {
    const std::string target = OthersFile("others.txt");
    const std::string folder = Folder("open", 01777);
    const std::string link = folder + "/linked.pdf", file = folder + "/file.pdf", own = folder + "/own.pdf";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), Other, Other), 0);
    Write(file, "another user's file", 0644);
    ASSERT_EQ(::chown(file.c_str(), Other, Other), 0);
    constexpr uid_t Saver = 65534;
    const std::string told = AsUser(Saver, [&] {
        std::string told;
        for (const std::string& name : {link, file, own}) {
            try {
                os::SaveFile(name, "saved bytes");
                told += "saved\n";
            } catch (const os::ESaveRefused& e) {
                told += std::string("refused: ") + e.what() + "\n";
            }
        }
        return told;
    });
    const std::string words = "refused: the file of that name in " + folder +
                              " is bin's, and only bin may replace it there: choose another name, or ask bin to "
                              "remove it\n";
    EXPECT_EQ(told, words + words + "saved\n");
    char linked[4096] = {};
    ASSERT_GT(::readlink(link.c_str(), linked, sizeof linked - 1), 0);
    EXPECT_EQ(std::string(linked), target);
    EXPECT_EQ(Bytes(file), "another user's file");
    EXPECT_EQ(StateAt(file), (TState{Other, Other, S_IFREG | 0644}));
    EXPECT_EQ(StateAt(own), (TState{Saver, Saver, S_IFREG | 0600}));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"file.pdf", "linked.pdf", "own.pdf"}));
    EXPECT_EQ(Bytes(target), "the other user's own bytes");
}

// Another user puts a link at the name while this user's save is under way
// (held between making the new file and putting it at the name): in the
// folder open to all the save fails, the link and what it leads to as they
// were, nothing left beside them; what the link leads to is never written.
TEST_F(SavedFile, ALinkPutAtTheNameWhileTheSaveIsUnderWayIsNeverWrittenThrough) {
    const std::string target = OthersFile("others.txt");
    const std::string folder = Folder("open", 01777);
    const std::string name = folder + "/report.csv";
    int made[2], go[2];
    ASSERT_EQ(::pipe(made), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::string told;
    {
        // The parent puts the link once the child made its new file.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(made[0]);
            ::close(go[1]);
            std::string result = "saved";
            try {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    throw std::runtime_error("cannot become another user");
                os::TSavedFile saved(name);
                saved.File().WriteAt(0, "saved bytes", 11);
                char c = 0;
                if (::write(made[1], "m", 1) != 1 || ::read(go[0], &c, 1) != 1) throw std::runtime_error("no go");
                saved.Save();
            } catch (const std::exception& e) {
                result = std::string("failed: ") + e.what();
            }
            (void)!::write(made[1], result.data(), result.size());
            std::_Exit(0);
        }
        ::close(made[1]);
        ::close(go[0]);
        char c = 0;
        ASSERT_EQ(::read(made[0], &c, 1), 1) << "the child made its file";
        ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
        ASSERT_EQ(::lchown(name.c_str(), Other, Other), 0);
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        ::close(go[1]);
        char buffer[512];
        for (ssize_t n; (n = ::read(made[0], buffer, sizeof buffer)) > 0;)
            told.append(buffer, static_cast<std::size_t>(n));
        ::close(made[0]);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(told.rfind("failed: Cannot replace the file " + name + ": ", 0), 0u) << told;
    EXPECT_EQ(fs::read_symlink(name).string(), target);
    EXPECT_EQ(Bytes(target), "the other user's own bytes");
    EXPECT_EQ(StateAt(target), (TState{Other, Other, S_IFREG | 0666}));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"report.csv"});
}

// The disk failing at each write and flush of the save: the name keeps its
// old bytes and nothing is left beside it.
TEST(SavedFileOnAFailingDisk, LeavesTheNameAsItWasAndNothingBeside) {
    TTempDir dir;
    const std::string name = dir.Path("report.csv");
    Write(name, "the old report", 0644);
    const std::string bytes(200000, 'x');
    int failed = 0;
    for (std::int64_t n = 1;; ++n) {
        TDiskFault fault(n, ENOSPC, dir.Path(""));
        try {
            os::SaveFile(name, bytes);
        } catch (const rtl::EOSError& e) {
            EXPECT_EQ(e.ErrorCode, ENOSPC);
        }
        if (!fault.Failed()) break;
        ++failed;
        SCOPED_TRACE("failed at " + std::to_string(n));
        EXPECT_EQ(Bytes(name), "the old report");
        EXPECT_EQ(Names(dir.Path("")), std::vector<std::string>{"report.csv"});
    }
    EXPECT_GE(failed, 2) << "the write and the flush were failed";
    EXPECT_EQ(Bytes(name), bytes);
}

// A process killed with the new file half written (it waits to be killed
// once it wrote): the name keeps its old bytes and nothing is left beside it.
TEST(SavedFileKilled, BeforeItsSaveLeavesTheNameAsItWasAndNothingBeside) {
    TTempDir dir;
    const std::string name = dir.Path("backup.zxb");
    if (!os::UnnamedFileBeside(name).IsOpen())
        GTEST_SKIP() << "the file system makes no file without a name: a killed save leaves its file beside the name";
    Write(name, "the old backup", 0600);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        os::TSavedFile saved(name);
        saved.File().WriteAt(0, "half of it", 10);
        (void)!::write(ready[1], "w", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char told = 0;
    ASSERT_EQ(::read(ready[0], &told, 1), 1) << "the child wrote";
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Bytes(name), "the old backup");
    EXPECT_EQ(Names(dir.Path("")), std::vector<std::string>{"backup.zxb"});
}

} // namespace
