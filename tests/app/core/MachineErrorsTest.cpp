// Failures of the machine told apart from failures of a file's contents,
// whichever error carries them.
#include "AppTestSupport.h"
#include "DiskFaults.h"
#include "MachineErrors.h"
#include "QUVExcept.h"

#include "QUVDatabase.h"
#include "QUVMain.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

TEST(MachineErrors, TheSystemErrorIsFoundInEachErrorThatCarriesIt) {
    EQUVException engine(20198, "Cannot Write to file: 'a.QUV'");
    engine.OSError = ENOSPC;
    const rtl::EOSError system(EACCES, "Cannot open file \"a\": Permission denied (13)");
    // An engine file error wrapped into another error's text keeps its number.
    const std::runtime_error wrapped(
        "The package p.quv was not installed: Cannot Write to file: 'x.QUV' Position = 1, Count = 2, "
        "FilePosition = 3, FileSize = 4, ErrorCode:28. ErrorMessage: No space left on device - Native error: 20198");
    const std::runtime_error opened("Cannot open file:'x' Error code: 5. ErrorMessage: Input/output error");
    const std::runtime_error contents("Invalid table header: ErrorCode:28 is no system error here");
    const std::runtime_error plain("Table does not exist");
    EXPECT_EQ(ENOSPC, SystemErrorOf(engine));
    EXPECT_EQ(EACCES, SystemErrorOf(system));
    EXPECT_EQ(ENOSPC, SystemErrorOf(wrapped));
    EXPECT_EQ(EIO, SystemErrorOf(opened));
    EXPECT_EQ(0, SystemErrorOf(contents));
    EXPECT_EQ(0, SystemErrorOf(plain));

    EXPECT_EQ(TMachineProblem::DiskFull, MachineProblemOf(engine));
    EXPECT_EQ(TMachineProblem::DiskFull, MachineProblemOf(EDQUOT));
    EXPECT_EQ(TMachineProblem::NoRights, MachineProblemOf(system));
    EXPECT_EQ(TMachineProblem::DeviceFailed, MachineProblemOf(opened));
    EXPECT_EQ(TMachineProblem::None, MachineProblemOf(plain));
    EXPECT_EQ(TMachineProblem::None, MachineProblemOf(ENODATA));
}

// A write the disk refuses reaches the caller as the engine's error, with
// the system's number beside its text.
TEST(MachineErrors, AnEngineWriteOnAFullDiskCarriesTheSystemsNumber) {
    TQUVEngineContext engine;
    TTempDir dir;
    TQUVDatabase database(nullptr);
    database.SetDatabaseName("MachineErrors");
    database.SetDatabaseFileName(dir.Path("m.QUV"));
    database.SilentMode = true;
    database.CreateDatabase();
    database.Open();
    try {
        TDiskFault disk(1, ENOSPC);
        TQUVQuery query;
        query.SetDatabaseName(database.DatabaseName());
        query.SQL().SetText("CREATE TABLE T (A INTEGER)");
        query.ExecSQL();
        FAIL() << "the full disk took the table";
    } catch (const std::exception& e) {
        EXPECT_EQ(ENOSPC, SystemErrorOf(e)) << e.what();
        EXPECT_EQ(TMachineProblem::DiskFull, MachineProblemOf(e));
    }
}


// A database opened read only says why nothing can be saved and whom to ask,
// by what made it read only: a file no one may write, a share mounted read
// only here (a bind mount of the folder in a mount namespace of its own),
// a file that is another user's and group's to write, a file this user may
// write in a folder he may not (no journal can be made there). A file this
// user may write says nothing. Each opener is a process of its own.
TEST(MachineErrors, ADatabaseThisUserMayOnlyReadSaysWhyAndWhomToAsk)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user and a mount of its own need the tests to run as the superuser";
    const TQUVEngineContext engine;
    const TTempDir dir;
    const std::string folder = dir.Path("data"), share = dir.Path("share");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(share);
    ASSERT_EQ(::chmod(dir.Path("").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const std::string file = folder + "/DBTessaline.QUV";
    WriteDatabase(file, {{"CREATE TABLE Companies (CompaniesName CHAR(50))", {}}});
    const auto root = [] { return std::string(); };
    const auto outsider = [] {
        const gid_t own = 65533;
        if (::setgroups(1, &own) != 0 || ::setgid(65533) != 0 || ::setuid(65533) != 0)
            throw std::runtime_error("cannot become another user");
        return std::string();
    };
    const auto mounted = [&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), share.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, share.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string("skip");
        return share;
    };
    struct TCase {
        const char* Name;
        mode_t Mode;
        std::function<std::string()> Become;  // the folder there, or "skip"
        std::string Why;                      // nothing said when empty
    };
    const std::vector<TCase> cases{
        {"a file this user may write", 0664, root, ""},
        {"a file no one may write", 0444, root,
         "(root) may only read the data in " + folder +
             ": the database there is marked read only; allow it to be written again; "},
        {"another user's and group's file", 0664, outsider,
         "(the user with number 65533) may only read the data in " + folder +
             ": the database there is root's and the group root's to write; ask root to make this user a member of "
             "the group root; "},
        {"a file this user may write in a folder he may not", 0666, outsider,
         "(the user with number 65533) may only read the data in " + folder +
             ": the folder that holds it is root's to write, and each save makes a file there; ask root for the "
             "right to write in it; "},
        {"a share mounted read only", 0664, mounted,
         "(root) may only read the data in " + share +
             ": the disk or share that holds it takes no changes from this computer; ask whoever looks after it to "
             "let this computer write there; "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(::chmod(file.c_str(), c.Mode), 0);
        const std::string told = InChild([&] {
            const std::string there = c.Become();
            if (there == "skip")
                return there;
            TQUVDatabase database;
            database.SetDatabaseName("Reader");
            database.SetDatabaseFileName(there.empty() ? file : there + "/DBTessaline.QUV");
            database.Password = DefaultDatabasePassword;
            database.MultiUser = true;
            database.SilentMode = true;
            database.Open();
            const std::string words = MayOnlyRead(database).value_or("nothing");
            database.Close();
            return words;
        });
        if (told == "skip") {
            std::cout << "skipped " << c.Name << ": no mount of its own can be made here\n";
            continue;
        }
        if (c.Why.empty()) {
            EXPECT_EQ(told, "nothing");
            continue;
        }
        EXPECT_EQ(told, "this user " + c.Why + "until then the data shows as others save it and nothing can be saved");
    }
}
