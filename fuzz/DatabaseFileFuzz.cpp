// Fuzz target of database files from outside: the input is a whole database
// file, opened without a password and with the seeds' password, and read in
// full (every table, record, index and BLOB value). Reading a damaged or
// hostile file may fail, but only with an engine error; anything else
// (another exception, a crash, an overrun, a leak, a hang) is a fault.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "DatabaseReader.h"
#include "FileMutator.h"
#include "OSFile.h"
#include "QUVExcept.h"
#include "SeedDatabases.h"

namespace {

// The file each input is written to; removed when the run ends.
const std::string& InputPath() {
    static const std::string path = os::TemporaryFolder() + "/quv-fuzz-" + std::to_string(::getpid()) + ".quv";
    return path;
}

void ReadAsEngineWould(const std::string& password) {
    try {
        ReadWholeDatabase(InputPath(), password);
    } catch (const EQUVException&) {
        // The engine refused the file: the outcome a hostile file should have.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "not an engine error: %s\n", e.what());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InputPath();
    // Registered after the name exists, so it runs before the name goes.
    std::atexit([] { os::RemoveFile(InputPath()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        os::TFile file = os::TFile::Open(InputPath(), os::OpenMode::Create, 0600);
        file.WriteAt(0, data, size);
    }
    ReadAsEngineWould("");
    ReadAsEngineWould(SeedPassword);
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Half the inputs take libFuzzer's own mutations, half the file mutator's,
// which aims at the file header and the page headers.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    if (seed % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzz::TFileMutator(seed).Mutate(bytes, maxSize);
    std::copy(bytes.begin(), bytes.end(), data);
    return bytes.size();
}
