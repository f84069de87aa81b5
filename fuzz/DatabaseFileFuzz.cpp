// Fuzz target of database files from outside: the input is a whole database
// file, opened without a password and with the seeds' password, and read in
// full (every table, record, index and BLOB value). Reading a damaged or
// hostile file may fail, but only with an engine error; anything else
// (another exception, a crash, an overrun, a leak, a hang) is a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "DatabaseReader.h"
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
