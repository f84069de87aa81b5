// Build-time tool: writes the shipped "DBTessaline.QUV" into the folder it
// is given, replacing the one there. The file is built beside its place
// and moved there only when complete, so a failed build leaves no database
// that looks finished.
// Usage: tessaline-seed output-folder
#include "SeedDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path folder = argv[1];
    const fs::path target = folder / seed::DatabaseFileName;
    std::error_code error;
    fs::create_directories(folder, error);
    std::string work = (folder / ".tessaline-seed-XXXXXX").string();
    if (error || !mkdtemp(work.data())) {
        std::fprintf(stderr, "tessaline-seed: cannot make a working folder in %s\n", folder.c_str());
        return 1;
    }
    int result = 0;
    try {
        const std::string built = seed::BuildSeedDatabase(work);
        fs::rename(built, target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaline-seed: %s\n", e.what());
        fs::remove(target, error);
        result = 1;
    }
    fs::remove_all(work, error);
    return result;
}
