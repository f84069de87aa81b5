#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVStreams.h"

namespace {

using rtl::TSeekOrigin;

// Runs `f` and returns the engine error it raised (code 0 when none).
EQUVException EngineErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQUVException& e) {
        return e;
    }
    return EQUVException(0, "no engine error");
}

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return v;
}

std::vector<std::uint8_t> ReadAll(TQUVStream& s) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(s.Size()));
    s.SetPosition(0);
    ReadStreamChecked(v.data(), static_cast<std::int32_t>(v.size()), s, 1);
    return v;
}

void WriteAll(TQUVStream& s, const std::vector<std::uint8_t>& v) {
    WriteStreamChecked(v.data(), static_cast<std::int32_t>(v.size()), s, 1);
}

// A memory stream that moves at most `budget` more bytes in reads and writes.
class TShortStream : public TQUVMemoryStream {
public:
    std::int32_t Read(void* b, std::int32_t n) override { return TQUVMemoryStream::Read(b, Take(n)); }
    std::int32_t Write(const void* b, std::int32_t n) override { return TQUVMemoryStream::Write(b, Take(n)); }
    std::int64_t budget = 1 << 30;

private:
    std::int32_t Take(std::int32_t n) {
        const auto k = static_cast<std::int32_t>(std::min<std::int64_t>(n, budget));
        budget -= k;
        return k;
    }
};

// Points TMPDIR at a fresh, private folder for the life of the object.
class TPrivateTempFolder {
public:
    TPrivateTempFolder() {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old, hadOld_ = true;
        if (!::mkdtemp(path_)) throw std::runtime_error("mkdtemp");
        ::setenv("TMPDIR", path_, 1);
    }
    ~TPrivateTempFolder() {
        if (hadOld_) ::setenv("TMPDIR", saved_.c_str(), 1);
        else ::unsetenv("TMPDIR");
        for (const auto& name : Entries()) ::unlink((std::string(path_) + "/" + name).c_str());
        ::rmdir(path_);
    }
    std::string Path() const { return path_; }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        DIR* d = ::opendir(path_);
        while (auto* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        ::closedir(d);
        return names;
    }

private:
    char path_[64] = "/tmp/quv-streams-XXXXXX";
    std::string saved_;
    bool hadOld_ = false;
};

bool HandleIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

} // namespace

// --- Memory stream ---

TEST(QUVMemoryStream, FirstAllocationIsExactAndEveryGrowthDoubles) {
    TQUVMemoryStream s;
    EXPECT_EQ(nullptr, s.Buffer());
    const std::vector<std::pair<std::int64_t, std::int64_t>> sizeToCapacity = {
        {1, 1}, {2, 4}, {3, 4}, {4, 4}, {5, 10}, {10, 10}, {11, 22}};
    std::size_t next = 0;
    for (std::int64_t size = 1; size <= 11; ++size) {
        const std::uint8_t b = static_cast<std::uint8_t>(size);
        ASSERT_EQ(1, s.Write(&b, 1));
        EXPECT_EQ(size, s.Size());
        if (next < sizeToCapacity.size() && sizeToCapacity[next].first == size) {
            EXPECT_EQ(sizeToCapacity[next].second, s.Capacity()) << "size " << size;
            EXPECT_EQ(s.Capacity(), QUVMemoryManager.GetBlockSize(s.Buffer()));
            ++next;
        }
    }
    EXPECT_EQ(sizeToCapacity.size(), next);
    // Shrinking keeps the block and pulls the position back; size 0 releases it.
    s.SetSize(3);
    EXPECT_EQ(22, s.Capacity());
    EXPECT_EQ(3, s.Position());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), ReadAll(s));
    s.SetSize(0);
    EXPECT_EQ(nullptr, s.Buffer());
    EXPECT_EQ(0, s.Capacity());
    EXPECT_EQ(0, s.Position());
}

TEST(QUVMemoryStream, AdoptsAGuardedBlockAndReleasesItWhenDestroyed) {
    const std::int64_t before = QUVMemoryManager.AllocatedSize();
    {
        void* block = QUVMemoryManager.Allocate(300);
        std::memset(block, 7, 300);
        TQUVMemoryStream s(block);
        EXPECT_EQ(300, s.Size());
        EXPECT_EQ(300, s.Capacity());
        EXPECT_EQ(0, s.Position());
        EXPECT_EQ(std::vector<std::uint8_t>(300, 7), ReadAll(s));
    }
    {
        TQUVMemoryStream s(nullptr, 50);
        EXPECT_EQ(0, s.Size());
        EXPECT_EQ(50, s.Capacity());
        WriteAll(s, Pattern(60));  // beyond the given capacity: twice the request
        EXPECT_EQ(120, s.Capacity());
    }
    EXPECT_EQ(before, QUVMemoryManager.AllocatedSize());
}

TEST(QUVMemoryStream, BytesBetweenOldAndNewSizeReadAsZeros) {
    TQUVMemoryStream s;
    WriteAll(s, Pattern(8, 0x80));
    s.SetSize(2);  // keeps the block, whose old bytes must not come back
    s.SetPosition(6);
    const std::uint8_t tail[2] = {0xEE, 0xEF};
    ASSERT_EQ(2, s.Write(tail, 2));
    EXPECT_EQ((std::vector<std::uint8_t>{0x80, 0x9F, 0, 0, 0, 0, 0xEE, 0xEF}), ReadAll(s));
    s.SetSize(10);
    EXPECT_EQ(0, ReadAll(s)[9]);
    // The first block, taken for a write past the end, is cleared up to the write.
    TQUVMemoryStream fresh;
    fresh.SetPosition(5);
    ASSERT_EQ(2, fresh.Write(tail, 2));
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0xEE, 0xEF}), ReadAll(fresh));
    // Reading at or past the end moves nothing.
    std::uint8_t b;
    s.SetPosition(100);
    EXPECT_EQ(0, s.Read(&b, 1));
    EXPECT_EQ(100, s.Position());
}

TEST(QUVMemoryStream, FailedGrowthKeepsBufferAndSizes) {
    TQUVMemoryStream s;
    WriteAll(s, Pattern(100));
    const std::uint8_t* buffer = s.Buffer();
    QUVMemoryManager.MemoryLimit = QUVMemoryManager.AllocatedSize() + 150;
    const auto e = EngineErrorOf([&] { s.SetSize(101); });  // asks for 202 bytes
    QUVMemoryManager.MemoryLimit = 0;
    EXPECT_NE(0, e.NativeError);
    EXPECT_EQ(buffer, s.Buffer());
    EXPECT_EQ(100, s.Size());
    EXPECT_EQ(100, s.Capacity());
    EXPECT_EQ(Pattern(100), ReadAll(s));
    // A size no block can hold is refused, never wrapped.
    EXPECT_NE(0, EngineErrorOf([&] { s.SetSize(std::int64_t(3) << 30); }).NativeError);
    EXPECT_EQ(100, s.Size());
}

// --- Seeking, for every kind of stream ---

TEST(QUVStreams, SeekBeforeTheFirstByteIsRefused) {
    TPrivateTempFolder folder;
    std::vector<std::unique_ptr<TQUVStream>> streams;
    streams.push_back(std::make_unique<TQUVMemoryStream>());
    streams.push_back(std::make_unique<TQUVFileStream>(MakeTempFileName(), QUVFileStreamCreateMode, true));
    streams.push_back(std::make_unique<TQUVTemporaryStream>());
    for (auto& s : streams) {
        WriteAll(*s, Pattern(10));
        s->SetPosition(4);
        const struct {
            std::int64_t offset;
            TSeekOrigin origin;
        } refused[] = {{-1, TSeekOrigin::soBeginning}, {-5, TSeekOrigin::soCurrent}, {-11, TSeekOrigin::soEnd},
                       {INT64_MIN, TSeekOrigin::soCurrent}, {INT64_MAX, TSeekOrigin::soEnd}};
        for (const auto& r : refused) {
            const auto e = EngineErrorOf([&] { s->Seek(r.offset, r.origin); });
            EXPECT_EQ(10417, e.NativeError);
            EXPECT_EQ(4, s->Position());
        }
        EXPECT_EQ("Cannot set stream position to -1. Position = 4, Size = 10 - Native error: 10417",
                  EngineErrorOf([&] { s->SetPosition(-1); }).Message);
        // Any position from 0 on is taken, also beyond the end.
        EXPECT_EQ(0, s->Seek(-4, TSeekOrigin::soCurrent));
        EXPECT_EQ(7, s->Seek(-3, TSeekOrigin::soEnd));
        EXPECT_EQ(1000, s->Seek(1000, TSeekOrigin::soBeginning));
        EXPECT_EQ(10, s->Size());
    }
}

// --- Checked I/O ---

TEST(QUVStreams, CheckedRoutinesRaiseTheCallersCodeWithTheirMessage) {
    TQUVMemoryStream s;
    WriteAll(s, Pattern(100));
    std::uint8_t buffer[20];
    s.SetPosition(90);
    EXPECT_EQ("Cannot read from stream. Position = 90, Stream size = 100, Block size = 20, Bytes Read = 10"
              " - Native error: 12345",
              EngineErrorOf([&] { ReadStreamChecked(buffer, 20, s, 12345); }).Message);

    TShortStream shortStream;
    shortStream.budget = 3;
    EXPECT_EQ("Cannot write to stream. Position = 0, Stream size = 3, Block size = 4, Bytes Write = 3"
              " - Native error: 10398",
              EngineErrorOf([&] { WriteStreamChecked(buffer, 4, shortStream, 10398); }).Message);

    s.SetPosition(7);
    EXPECT_EQ("Cannot set stream position to -2. Position = 7, Size = 100 - Native error: 10080",
              EngineErrorOf([&] { SeekStreamChecked(s, 10080, -2); }).Message);
    EXPECT_EQ(7, s.Position());
    // A stream that takes any position never raises.
    SeekStreamChecked(s, 10080, 5000000000LL);
    EXPECT_EQ(5000000000LL, s.Position());
    s.SetPosition(95);
    ReadStreamChecked(buffer, 5, s, 1);
    WriteStreamChecked(buffer, 5, s, 1);
    EXPECT_EQ(105, s.Size());
}

// --- Chunked copies ---

TEST(QUVStreams, CopyAllToWritesAtTheTargetPositionInChunksAndRestoresPositions) {
    TQUVMemoryStream source;
    const auto data = Pattern(250000);
    WriteAll(source, data);
    source.SetPosition(17);
    TQUVMemoryStream target;
    WriteAll(target, Pattern(5, 0xA0));
    target.SetPosition(3);
    std::vector<double> reports;
    source.OnProgress = [&](TQUVStream* sender, double percent) {
        EXPECT_EQ(&source, sender);
        reports.push_back(percent);
    };
    source.CopyAllTo(target);
    const std::vector<double> expectedReports = {0, 40.96, 81.92, 100, 100};
    ASSERT_EQ(expectedReports.size(), reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_DOUBLE_EQ(expectedReports[i], reports[i]);
    EXPECT_EQ(17, source.Position());
    EXPECT_EQ(3, target.Position());
    auto expected = Pattern(3, 0xA0);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(expected, ReadAll(target));

    // An empty stream writes nothing and reports the start and the end.
    TQUVMemoryStream empty;
    reports.clear();
    empty.OnProgress = [&](TQUVStream*, double percent) { reports.push_back(percent); };
    target.SetPosition(2);
    empty.CopyAllTo(target);
    EXPECT_EQ((std::vector<double>{0, 100}), reports);
    EXPECT_EQ(2, target.Position());
    EXPECT_EQ(250003, target.Size());
}

TEST(QUVStreams, LoadRangeReplacesTheContentWithPartOfTheSource) {
    TQUVMemoryStream source;
    const auto data = Pattern(1000);
    WriteAll(source, data);
    source.SetPosition(11);
    TQUVMemoryStream s;
    WriteAll(s, Pattern(2000, 9));
    s.SetPosition(5);
    s.BlockSize = 7;
    s.LoadRange(source, 100, 250);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 100, data.begin() + 350), ReadAll(s));
    EXPECT_EQ(11, source.Position());
    s.SetPosition(0);
    s.LoadFrom(source);
    EXPECT_EQ(data, ReadAll(s));
}

TEST(QUVStreams, ChunkedCopyFailures) {
    struct Case {
        const char* name;
        std::int32_t blockSize;
        std::int64_t budget;  // of the short stream
        bool shortIsSource;
        bool copyAll;  // CopyAllTo, else LoadFrom
        const char* message;
    };
    const Case cases[] = {
        {"block size 0, copy", 0, 1 << 30, true, true, "Stream block size = 0 is not allowed - Native error: 10418"},
        {"block size 0, load", 0, 1 << 30, false, false, "Stream block size = 0 is not allowed - Native error: 10419"},
        {"copy, short read", 100, 150, true, true,
         "Cannot read from stream. Position = 100, Stream size = 300, Block size = 100, Bytes Read = 50"
         " - Native error: 10146"},
        {"copy, short write", 100, 250, false, true,
         "Cannot write to stream. Position = 200, Stream size = 250, Block size = 100, Bytes Write = 50"
         " - Native error: 10147"},
        {"load, short read", 100, 150, true, false,
         "Cannot read from stream. Position = 100, Stream size = 300, Block size = 100, Bytes Read = 50"
         " - Native error: 10148"},
        {"load, short write", 100, 250, false, false,
         "Cannot write to stream. Position = 200, Stream size = 250, Block size = 100, Bytes Write = 50"
         " - Native error: 10149"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TShortStream shortStream;
        TQUVMemoryStream plain;
        TQUVStream& source = c.shortIsSource ? static_cast<TQUVStream&>(shortStream) : plain;
        TQUVStream& target = c.shortIsSource ? static_cast<TQUVStream&>(plain) : shortStream;
        WriteAll(source, Pattern(300));
        source.SetPosition(30);
        const auto targetSize = target.Size();
        shortStream.budget = c.budget;
        TQUVStream& self = c.copyAll ? source : target;
        self.BlockSize = c.blockSize;
        const auto e = EngineErrorOf([&] {
            if (c.copyAll) source.CopyAllTo(target);
            else target.LoadFrom(source);
        });
        EXPECT_EQ(c.message, e.Message);
        if (c.blockSize == 0) {  // refused before either stream is touched
            EXPECT_EQ(30, source.Position());
            EXPECT_EQ(targetSize, target.Size());
        }
    }
}

// --- File stream ---

TEST(QUVFileStream, CreateOpenAndResize) {
    TPrivateTempFolder folder;
    const std::string name = folder.Path() + "/plain.dat";
    {
        TQUVFileStream s(name, QUVFileStreamCreateMode, false);
        WriteAll(s, Pattern(5000));
        EXPECT_EQ(5000, s.Size());
        s.SetPosition(4000);
        s.SetSize(3000);
        EXPECT_EQ(3000, s.Position());
        s.SetPosition(1000);
        s.SetSize(2000);
        EXPECT_EQ(1000, s.Position());
    }
    const std::vector<std::string> kept = {"plain.dat"};
    EXPECT_EQ(kept, folder.Entries());
    {
        TQUVFileStream s(name, 0x0040 | 2, false);  // read and write, share all
        auto data = Pattern(5000);
        data.resize(2000);
        EXPECT_EQ(data, ReadAll(s));
        s.SetPosition(2500);  // writing beyond the end leaves zeros between
        WriteAll(s, {1, 2});
        EXPECT_EQ(0, ReadAll(s)[2400]);
    }
    {
        TQUVFileStream s(name, 0, false);  // read only: a write moves nothing
        std::uint8_t b = 1;
        EXPECT_EQ(0, s.Write(&b, 1));
        EXPECT_EQ(1, s.Read(&b, 1));
    }
    EXPECT_EQ("Cannot open file. FileName = " + folder.Path() + "/missing.dat, Mode = 2 - Native error: 10105",
              EngineErrorOf([&] { TQUVFileStream(folder.Path() + "/missing.dat", 2, false); }).Message);
    EXPECT_EQ(10105, EngineErrorOf([&] { TQUVFileStream(name, 3, false); }).NativeError);
    EXPECT_EQ("Cannot create file. FileName = " + folder.Path() + "/no/such.dat - Native error: 10104",
              EngineErrorOf([&] { TQUVFileStream(folder.Path() + "/no/such.dat", 0xFFFF, false); }).Message);
}

TEST(QUVFileStream, TemporaryFilesArePrivateAndLeaveNoName) {
    TPrivateTempFolder folder;
    const std::string a = MakeTempFileName();
    const std::string b = MakeTempFileName();
    EXPECT_NE(a, b);
    for (const auto& name : {a, b}) {
        EXPECT_EQ(folder.Path() + "/QUV", name.substr(0, folder.Path().size() + 4));
        struct stat st {};
        ASSERT_EQ(0, ::stat(name.c_str(), &st));
        EXPECT_EQ(0, st.st_size);
        EXPECT_EQ(0600u, st.st_mode & 0777);
    }
    int handle;
    {
        TQUVFileStream s(a, QUVFileStreamCreateMode, true);
        handle = s.Handle();
        struct stat st {};
        ASSERT_EQ(0, ::fstat(handle, &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        EXPECT_EQ(0u, st.st_nlink);
        EXPECT_NE(0, ::access(a.c_str(), F_OK));
        WriteAll(s, Pattern(100));
        EXPECT_EQ(Pattern(100), ReadAll(s));
    }
    EXPECT_FALSE(HandleIsOpen(handle));
    ::unlink(b.c_str());
}

// --- Temporary stream ---

TEST(QUVTemporaryStream, MovesToAFileOnlyWhenAWriteGoesPastOneMegabyte) {
    TPrivateTempFolder folder;
    const auto data = Pattern(1048577);
    int handle = -1;
    {
        TQUVTemporaryStream s;
        WriteStreamChecked(data.data(), 1048000, s, 1);
        WriteStreamChecked(data.data() + 1048000, 576, s, 1);
        EXPECT_TRUE(s.InMemory());
        EXPECT_EQ(nullptr, s.FileStream());
        EXPECT_EQ("", s.TempFileName());
        EXPECT_TRUE(folder.Entries().empty());

        WriteStreamChecked(data.data() + 1048576, 1, s, 1);
        EXPECT_FALSE(s.InMemory());
        EXPECT_EQ(nullptr, s.MemoryStream());
        ASSERT_NE(nullptr, s.FileStream());
        EXPECT_EQ(folder.Path() + "/QUV", s.TempFileName().substr(0, folder.Path().size() + 4));
        handle = s.FileStream()->Handle();
        struct stat st {};
        ASSERT_EQ(0, ::fstat(handle, &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        EXPECT_TRUE(folder.Entries().empty());  // the file has no name while it lives
        EXPECT_EQ(1048577, s.Position());
        EXPECT_EQ(data, ReadAll(s));
        // It never moves back, however small it becomes.
        s.SetSize(10);
        EXPECT_FALSE(s.InMemory());
    }
    EXPECT_FALSE(HandleIsOpen(handle));
}

TEST(QUVTemporaryStream, SpillTestsTheSizeNotThePosition) {
    TPrivateTempFolder folder;
    TQUVTemporaryStream s;
    auto data = Pattern(1048576);
    WriteAll(s, data);
    s.SetPosition(5);
    const std::uint8_t b = 0xFF;
    ASSERT_EQ(1, s.Write(&b, 1));  // overwrites, yet size + 1 passes the threshold
    EXPECT_FALSE(s.InMemory());
    EXPECT_EQ(6, s.Position());
    data[5] = 0xFF;
    EXPECT_EQ(data, ReadAll(s));
}

TEST(QUVTemporaryStream, StaysInMemoryWhenMemoryOnlyOrResized) {
    TPrivateTempFolder folder;
    TQUVTemporaryStream memoryOnly(true);
    const auto chunk = Pattern(1 << 20);
    for (int i = 0; i < 5; ++i) WriteAll(memoryOnly, chunk);
    EXPECT_TRUE(memoryOnly.InMemory());
    EXPECT_EQ(5 << 20, memoryOnly.Size());

    TQUVTemporaryStream resized;
    resized.SetSize(10 << 20);
    EXPECT_TRUE(resized.InMemory());
    EXPECT_EQ(10 << 20, resized.Size());
    EXPECT_TRUE(folder.Entries().empty());
}
