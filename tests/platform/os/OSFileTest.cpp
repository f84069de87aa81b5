#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "DiskFaults.h"
#include "OSFile.h"
#include "OSMemory.h"

namespace {

std::string TempPath(const char* tag) { return "/tmp/quv-os-test-" + std::to_string(::getpid()) + "-" + tag; }

} // namespace

TEST(OSFile, ReadWriteAtOffsetsAndShortReadIsError) {
    const std::string path = TempPath("rw");
    {
        auto f = os::TFile::Open(path, os::OpenMode::Create);
        const char data[] = "hello";
        f.WriteAt(5000000000LL, data, 5);  // 64-bit offset, sparse
        EXPECT_EQ(5000000005LL, f.Size());
        char back[5];
        f.ReadAt(5000000000LL, back, 5);
        EXPECT_EQ(0, std::memcmp(data, back, 5));
        char tail[10];
        EXPECT_THROW(f.ReadAt(5000000001LL, tail, 10), rtl::EOSError);
        EXPECT_EQ(4u, f.ReadUpTo(5000000001LL, tail, 10));
        f.SetSize(3);
        EXPECT_EQ(3, f.Size());
        EXPECT_NE(-1, ::fcntl(f.Handle(), F_GETFD));
        EXPECT_TRUE(::fcntl(f.Handle(), F_GETFD) & FD_CLOEXEC);
    }
    ::unlink(path.c_str());
}

TEST(OSFile, OpenErrorsNameTheFile) {
    try {
        os::TFile::Open("/nonexistent-dir/x.quv", os::OpenMode::ReadOnly);
        FAIL();
    } catch (const rtl::EOSError& e) {
        EXPECT_NE(std::string::npos, e.Message.find("/nonexistent-dir/x.quv"));
        EXPECT_EQ(ENOENT, e.ErrorCode);
    }
    const std::string path = TempPath("new");
    os::TFile::Open(path, os::OpenMode::CreateNew);
    EXPECT_THROW(os::TFile::Open(path, os::OpenMode::CreateNew), rtl::EOSError);
    ::unlink(path.c_str());
}

TEST(OSFile, TemporaryFileIsPrivateAndLeavesNoName) {
    char dir[] = "/tmp/quv-tmpdir-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dir));
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir, 1);
    {
        auto f = os::CreateTemporaryFile();
        struct stat st {};
        ASSERT_EQ(0, ::fstat(f.Handle(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        f.WriteAt(0, "abc", 3);
        EXPECT_EQ(3, f.Size());
        // Nothing is left in the folder under a name.
        DIR* d = ::opendir(dir);
        int entries = 0;
        while (auto* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++entries;
        ::closedir(d);
        EXPECT_EQ(0, entries);
    }
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    ::rmdir(dir);
}

TEST(OSMemory, SourceCanBeReplaced) {
    EXPECT_GT(os::ReadAvailableMemory(), 0);
    os::SetAvailableMemorySource([] { return std::int64_t(12345); });
    EXPECT_EQ(12345, os::AvailableMemory());
    os::SetAvailableMemorySource({});
    EXPECT_GT(os::AvailableMemory(), 0);
}

TEST(OSMemory, FigureIsTakenAtMostOncePerRefresh) {
    using namespace std::chrono;
    steady_clock::time_point now{};
    os::SetAvailableMemoryClock([&now] { return now; });
    int asked = 0;
    std::int64_t figure = 1000;
    os::SetAvailableMemorySource([&] { ++asked; return figure; });

    EXPECT_EQ(1000, os::AvailableMemory());
    figure = 2000;
    now += os::AvailableMemoryRefresh - milliseconds(1);
    EXPECT_EQ(1000, os::AvailableMemory());   // still the figure taken
    EXPECT_EQ(1, asked);
    now += milliseconds(1);
    EXPECT_EQ(2000, os::AvailableMemory());   // a refresh later the source is asked again
    EXPECT_EQ(2, asked);
    EXPECT_EQ(2000, os::AvailableMemory());
    EXPECT_EQ(2, asked);

    figure = 3000;
    os::SetAvailableMemorySource([&] { ++asked; return figure; });
    EXPECT_EQ(3000, os::AvailableMemory());   // a new source is asked at once
    EXPECT_EQ(3, asked);

    os::SetAvailableMemorySource({});
    os::SetAvailableMemoryClock({});
    EXPECT_GT(os::AvailableMemory(), 0);
}

// The fault seam sees every write, size change and flush, tells a growth from
// a cut, counts only the files under its folder, and fails from its nth
// operation on with the errno it was given, naming the file.
TEST(OSFile, TheFaultSeamFailsFromTheNthOperationOnAndThenLetsThemGoAgain) {
    char dir[] = "/tmp/quv-faults-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dir));
    const std::string inside = std::string(dir) + "/f";
    const std::string outside = TempPath("faults-outside");
    auto f = os::TFile::Open(inside, os::OpenMode::Create);
    auto other = os::TFile::Open(outside, os::OpenMode::Create);
    const char data[] = "abcd";

    struct TLog final : os::TFileFaults {
        std::vector<os::FileOperation> Seen;
        int Before(os::FileOperation op, const std::string&, std::int64_t, std::int64_t) override {
            Seen.push_back(op);
            return 0;
        }
    } log;
    os::TFileFaults* const before = os::SetFileFaults(&log);
    f.WriteAt(0, data, 4);
    f.SetSize(100);
    f.SetSize(10);
    f.SetSize(10);
    f.Flush();
    os::SetFileFaults(before);
    const std::vector<os::FileOperation> expected = {os::FileOperation::Write, os::FileOperation::Extend,
                                                     os::FileOperation::Truncate, os::FileOperation::Truncate,
                                                     os::FileOperation::Flush};
    EXPECT_EQ(expected, log.Seen);

    {
        TDiskFault disk(3, ENOSPC, dir);
        f.WriteAt(0, data, 4);
        other.WriteAt(0, data, 4);  // not under the folder: neither counted nor failed
        f.SetSize(20);
        EXPECT_FALSE(disk.Failed());
        try {
            f.WriteAt(20, data, 4);
            FAIL() << "the third operation went through";
        } catch (const rtl::EOSError& e) {
            EXPECT_EQ(ENOSPC, e.ErrorCode);
            EXPECT_NE(std::string::npos, e.Message.find(inside));
        }
        EXPECT_THROW(f.Flush(), rtl::EOSError);  // a full disk stays full
        EXPECT_THROW(f.SetSize(5), rtl::EOSError);
        EXPECT_TRUE(disk.Failed());
        EXPECT_EQ(5, disk.Seen());
        EXPECT_EQ(20, f.Size());
    }
    f.WriteAt(20, data, 4);  // the seam is gone with its scope
    EXPECT_EQ(24, f.Size());
    f.Close();
    other.Close();
    ::unlink(inside.c_str());
    ::unlink(outside.c_str());
    ::rmdir(dir);
}
