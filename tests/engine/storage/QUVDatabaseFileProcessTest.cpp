// Byte-range locks, sharing and the hold of a file that is replaced, between
// two real processes: this test program and the multi-process test helper.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "HelperProcess.h"
#include "OSFile.h"
#include "QUVDatabaseFile.h"
#include "QUVExcept.h"
#include "QUVFileHold.h"
#include "TempDir.h"

namespace {

class TwoProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.Path("shared.quv");
        auto f = os::TFile::Open(path, os::OpenMode::Create);
        f.SetSize(4096);
    }

    // Opens the file in the helper; returns its file id.
    std::string HelperOpen(int access, int share) {
        const std::string answer =
            helper.Call("open " + path + " " + std::to_string(access) + " " + std::to_string(share));
        EXPECT_EQ(0u, answer.rfind("ok ", 0)) << answer;
        return answer.substr(3);
    }

    TTempDir dir;
    std::string path;
    THelperProcess helper{QUV_TEST_HELPER};
};

TEST_F(TwoProcesses, ALockedByteIsRefusedToTheOtherProcess) {
    const std::string id = HelperOpen(1, 1);
    TQUVDatabaseFile here;
    here.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);

    ASSERT_EQ("ok true", helper.Call("lock " + id + " 360"));
    EXPECT_FALSE(here.LockByte(1, 360));
    EXPECT_TRUE(here.IsByteLocked(360));
    EXPECT_TRUE(here.IsRegionLocked(100, 300));
    EXPECT_FALSE(here.IsByteLocked(361));

    ASSERT_TRUE(here.LockByte(1, 361));
    EXPECT_EQ("ok false", helper.Call("lock " + id + " 361"));
    EXPECT_EQ("ok true", helper.Call("probe " + id + " 361"));
    EXPECT_EQ("ok true", helper.Call("probe " + id + " 360")) << "its own byte";
    EXPECT_EQ("ok false", helper.Call("lock " + id + " 360")) << "its own byte again";

    // Opening and closing another descriptor of the file in the holder keeps its lock.
    const std::string second = HelperOpen(1, 1);
    ASSERT_EQ("ok", helper.Call("close " + second));
    EXPECT_TRUE(here.IsByteLocked(360));
    EXPECT_FALSE(here.LockByte(1, 360));

    ASSERT_EQ("ok true", helper.Call("unlock " + id + " 360"));
    EXPECT_TRUE(here.LockByte(1, 360));
    EXPECT_EQ(0u, helper.Call("frobnicate").rfind("error ", 0));
    EXPECT_EQ("ok", helper.Call("exit"));
}

TEST_F(TwoProcesses, TheDeathOfTheHolderFreesItsLocksAndItsOpen) {
    const std::string id = HelperOpen(1, 0);
    ASSERT_EQ("ok true", helper.Call("lock " + id + " 360"));
    ASSERT_EQ("ok true", helper.Call("lock " + id + " 1000 8"));

    // An exclusive open keeps this process out, also from replacing the file.
    TQUVDatabaseFile here;
    EXPECT_THROW(here.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite), EQUVException);
    try {
        here.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
        FAIL() << "opened a file held exclusively";
    } catch (const EQUVException& e) {
        EXPECT_EQ(30364, e.NativeError);
    }
    EXPECT_THROW(here.CreateFile(path), EQUVException);

    helper.Kill();
    // The kernel drops a dead process's locks when it is reaped; allow a
    // fraction of a second all the same.
    bool opened = QUVRetry({.Tries = 50, .DelayMs = 10}, [&] {
        try {
            here.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
            return true;
        } catch (const EQUVException&) {
            return false;
        }
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(QUVRetry({.Tries = 50, .DelayMs = 10}, [&] { return here.LockByte(1, 360); }));
    EXPECT_FALSE(here.IsRegionLocked(8, 1000));
}

TEST_F(TwoProcesses, WaitingForAHeldByteCountsItsTriesThroughTheSleeper) {
    const std::string id = HelperOpen(1, 1);
    TQUVDatabaseFile here;
    here.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    ASSERT_EQ("ok true", helper.Call("lock " + id + " 364"));
    {
        TFakeClock clock;
        EXPECT_FALSE(QUVRetry(QUVLockRetryWait, [&] { return here.LockByte(1, 364); }));
        EXPECT_EQ(std::vector<std::int32_t>(4500, 20), clock.Sleeps);
        EXPECT_EQ(90000, clock.Now);
    }
    ASSERT_EQ("ok true", helper.Call("unlock " + id + " 364"));
    TFakeClock clock;
    EXPECT_TRUE(QUVRetry(QUVLockRetryWait, [&] { return here.LockByte(1, 364); }));
    EXPECT_TRUE(clock.Sleeps.empty());
}

// A file another process holds while it replaces it: an open waits for the
// hold (through the clock) and then opens the file that is there; one whose
// wait runs out is told so (30368). Nobody else holds it, creates it anew or
// finds it unused meanwhile, and a process cannot hold a file that another
// has open. The holder's own opens pass, its hold follows the file into the
// one that replaces it, and the hold ends with the holder's process.
TEST_F(TwoProcesses, AFileHeldByAnotherProcessIsWaitedForThenOpenedAsItIsThen) {
    ASSERT_EQ("ok true", helper.Call("hold " + path));
    {
        TFakeClock clock;
        clock.OnSleep = [&] {
            if (clock.Sleeps.size() == 3) {
                EXPECT_EQ("ok", helper.Call("release"));
            }
        };
        TQUVDatabaseFile here;
        here.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
        EXPECT_EQ(std::vector<std::int32_t>(3, 20), clock.Sleeps);
    }
    ASSERT_EQ("ok true", helper.Call("hold " + path));
    {
        TFakeClock clock;
        TQUVDatabaseFile here;
        try {
            here.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
            ADD_FAILURE() << "opened a held file";
        } catch (const EQUVException& e) {
            EXPECT_EQ(30368, e.NativeError);
            EXPECT_NE(std::string::npos, e.Message.find(path)) << e.Message;
        }
        EXPECT_EQ(std::vector<std::int32_t>(4500, 20), clock.Sleeps);
        const TQUVDatabaseFileHold second(path);
        EXPECT_FALSE(second.Held());
        EXPECT_THROW(here.CreateFile(path), EQUVException);
    }
    EXPECT_EQ("ok", helper.Call("release"));

    // Open here: the other process holds nothing.
    {
        TQUVDatabaseFile here;
        here.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
        EXPECT_EQ("ok false", helper.Call("hold " + path));
        EXPECT_EQ("ok", helper.Call("release"));
    }

    // Held here: this process opens it, exclusively too; the hold goes over
    // to the file renamed in its place, and ends with the hold.
    const std::string next = dir.Path("next.quv");
    os::TFile::Open(next, os::OpenMode::Create).SetSize(8192);
    struct stat renamed {};
    ASSERT_EQ(0, ::stat(next.c_str(), &renamed));
    {
        TQUVDatabaseFileHold hold(path);
        ASSERT_TRUE(hold.Held());
        {
            const TQUVDatabaseFileHold joined(path);
            EXPECT_TRUE(joined.Held());
        }
        EXPECT_EQ("ok false", helper.Call("hold " + path));
        TQUVDatabaseFile here;
        here.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::Exclusive);
        here.CloseFile();
        hold.ReplaceBy(next, [&] { ASSERT_EQ(0, std::rename(next.c_str(), path.c_str())); });
        EXPECT_EQ("ok false", helper.Call("hold " + path)) << "the file in the old one's place";
        here.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
        EXPECT_EQ(8192, here.GetSize());
        here.CloseFile();
    }
    struct stat now {};
    ASSERT_EQ(0, ::stat(path.c_str(), &now));
    EXPECT_EQ(renamed.st_ino, now.st_ino);

    // A holder that dies leaves no hold behind.
    EXPECT_EQ("ok true", helper.Call("hold " + path));
    helper.Kill();
    TFakeClock clock;
    TQUVDatabaseFile here;
    here.OpenFile(path, TQUVAccessMode::ReadWrite, TQUVShareMode::ReadWrite);
    EXPECT_TRUE(clock.Sleeps.empty());
}

} // namespace
