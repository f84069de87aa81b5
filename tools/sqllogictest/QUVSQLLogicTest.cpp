// Runs test files in the sqllogictest format, each on a fresh database, and
// prints a line for each file with the records passed, failed and skipped
// and its first failures (every failure with --all-failures) with their line
// numbers. Exit status 0 when every record passed, 1 when any failed, 2 when
// the command line is wrong.
//
//   quv_sqllogictest [--backend <name>] [--all-failures] <file>...
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "QUVSLTQuv.h"
#include "QUVSLTRunner.h"
#include "QUVSLTSQLite.h"

namespace {

struct TBackendEntry {
    std::string_view Name;
    TQUVSLTBackendMaker (*Maker)();
};

// The back ends to choose from; the first is the default.
constexpr TBackendEntry Backends[] = {
    {"quv", &TQUVSLTQuvBackend::Maker},
    {"sqlite", &TQUVSLTSQLiteBackend::Maker},
};

int Usage(std::string_view problem) {
    if (!problem.empty()) std::cerr << "quv_sqllogictest: " << problem << '\n';
    std::cerr << "usage: quv_sqllogictest [--backend <name>] [--all-failures] <file>...\nback ends:";
    for (const TBackendEntry& entry : Backends) std::cerr << ' ' << entry.Name;
    std::cerr << " (default " << Backends[0].Name << ")\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const TBackendEntry* backend = &Backends[0];
    std::size_t listed = QUVSLTListedFailures;
    std::vector<std::string> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            return Usage({});
        } else if (options && (arg == "--backend" || arg.starts_with("--backend="))) {
            std::string_view name;
            if (arg != "--backend") name = arg.substr(arg.find('=') + 1);
            else if (i + 1 < argc) name = argv[++i];
            else return Usage("--backend needs a name");
            backend = nullptr;
            for (const TBackendEntry& entry : Backends)
                if (entry.Name == name) backend = &entry;
            if (!backend) return Usage("unknown back end '" + std::string(name) + "'");
        } else if (options && arg == "--all-failures") {
            listed = std::numeric_limits<std::size_t>::max();
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            return Usage("unknown option '" + std::string(arg) + "'");
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) return Usage("no test file given");
    return QUVSLTRunFiles(files, backend->Maker(), std::cout, listed);
}
