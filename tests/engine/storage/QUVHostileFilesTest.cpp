// Database files from outside: the small valid files the fuzz target starts
// from read in full, and damaged ones (every input the fuzz target found
// failing, and single damaged bytes all over a valid file) fail only with an
// engine error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DatabaseReader.h"
#include "EngineError.h"
#include "TestBytes.h"
#include "SeedDatabases.h"
#include "TempDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the file as the fuzz target does: without a password and with the
// seeds' one. A failure must be an engine error; anything else fails the test.
void ReadOnlyEngineErrors(const std::string& path) {
    for (const std::string password : {"", SeedPassword}) {
        try {
            ReadWholeDatabase(path, password);
        } catch (const EQUVException&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not an engine error with password '" << password << "': " << e.what();
        }
    }
}

class HostileFiles : public ::testing::Test {
protected:
    HostileFiles() { WriteSeedDatabases(dir.Path("")); }
    TTempDir dir;
};

TEST_F(HostileFiles, TheSeedsReadInFullWithTheirPassword) {
    TDatabaseContents plain;
    for (const TSeedDatabase& seed : SeedDatabases()) {
        SCOPED_TRACE(seed.Name);
        const TDatabaseContents c = ReadWholeDatabase(dir.Path(seed.Name), seed.Password);
        EXPECT_EQ(SeedTables, c.Tables);
        EXPECT_EQ(SeedRecords, c.Records);
        EXPECT_EQ(SeedRecords, c.Counted);
        EXPECT_EQ(SeedRecords * SeedIndexes * 2, c.IndexEntries);
        EXPECT_GT(c.BlobBytes, 0);
        if (seed.Password.empty()) plain = c;
        else EXPECT_EQ(plain.BlobBytes, c.BlobBytes);
    }
    EXPECT_EQ(30445, EngineErrorCode([&] { ReadWholeDatabase(dir.Path("encrypted.quv"), ""); }));
}

TEST_F(HostileFiles, EveryInputTheFuzzTargetFoundFailingNowFailsCleanly) {
    std::int32_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUV_HOSTILE_FILES)) {
        if (entry.path().filename() == "README") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string path = dir.Path("input.quv");
        WriteFileBytes(path, ReadFileBytes(entry.path().string()));
        ReadOnlyEngineErrors(path);
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

// One damaged byte at a time, at strides that meet every page of the seeds
// at changing offsets. In the encrypted seed a damaged page mostly fails
// its check, so fewer bytes are tried there.
TEST_F(HostileFiles, ASingleDamagedByteAnywhereFailsCleanly) {
    for (const TSeedDatabase& seed : SeedDatabases()) {
        const Bytes original = ReadFileBytes(dir.Path(seed.Name));
        const std::string path = dir.Path("damaged.quv");
        const std::size_t stride = seed.Password.empty() ? 173 : 521;
        for (std::size_t at = 0; at < original.size(); at += stride) {
            SCOPED_TRACE(seed.Name + " byte " + std::to_string(at));
            Bytes damaged = original;
            damaged[at] ^= static_cast<std::uint8_t>(0x5A + at);
            WriteFileBytes(path, damaged);
            ReadOnlyEngineErrors(path);
        }
    }
}

} // namespace
