// Start-up time of the program, measured as a user meets it: from the
// moment its process is started to the moment its main window is shown,
// on a data folder holding the delivered library, one business with 2,000
// company documents and 500 staff. The first start on the file also makes
// the staff tables the delivered database leaves to the upgrades; the
// second start finds them. Beside each: a process that opens the same file
// and reads the same rows through the engine alone (the statements the
// program's start-up sent, replayed, every row read, and the document
// tables opened).
//
//   tessaline_startup_bench [runs]        the whole measurement (default 5 runs)
//   tessaline_startup_bench --start DIR   one start of the program on DIR (a child)
//   tessaline_startup_bench --engine DIR  the engine alone on DIR (a child)
#include "BenchBusiness.h"
#include "DM1.h"
#include "Program.h"
#include "ProgramSettings.h"
#include "QUVDatabase.h"
#include "QUVMain.h"
#include "QUVQuery.h"
#include "QUVTable.h"
#include "SqlParams.h"
#include "TessalineApp.h"
#include "frmMain.h"

#include <QApplication>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int Documents = 2000;
constexpr int StaffMembers = 500;
// The statements a start sent, for the engine alone to replay.
const char* const StatementsFile = "statements.sql";

// The delivered database with one business of 2,000 documents and 500 staff,
// past its first run.
void Prepare(const fs::path& folder)
{
    TQUVEngineContext engine;
    benchdata::TBusiness business;
    business.Documents = Documents;
    for (std::int32_t number = 111; number < 131; ++number)
        business.Templates.push_back(number);
    business.Sentences = 40;
    business.Staff = StaffMembers;
    benchdata::PrepareBusiness(folder, business);
}

// One start of the program: "shown" on the output once the main window is.
int ChildStart(const fs::path& folder)
{
    TQUVEngineContext engine;
    int argc = 1;
    char name[] = "tessaline";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    std::ofstream log(folder / StatementsFile);
    TStartOptions options;
    options.DataFolder = QString::fromStdString(folder.string());
    options.PersonalFolder = QString::fromStdString((folder / "home").string());
    options.OnStatement = [&log](const TSqlStatement& statement) {
        // The document tree's scratch table (database "MEMORY") is made and
        // filled by the program itself, so the engine alone cannot read it.
        if (statement.Params.empty() && statement.Text.rfind("SELECT", 0) == 0 &&
            statement.Text.find(" MEMORY ") == std::string::npos)
            log << statement.Text << '\n';
    };
    TTessalineApp program(engine, options);
    if (!program.Start() || !program.Main() || !program.Main()->isVisible())
        return 1;
    QApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}

// The engine alone: the file opened, the start's statements run and every
// row read, the document tables opened.
int ChildEngine(const fs::path& folder)
{
    TQUVEngineContext engine;
    TQUVDatabase db;
    benchdata::OpenDatabase(db, "DB", folder);
    std::ifstream in(folder / StatementsFile);
    std::vector<std::string> statements;
    for (std::string line; std::getline(in, line);)
        statements.push_back(line);
    // The list of the business's documents is the one statement with a value.
    statements.push_back("SELECT  MasterDocsSubcategoryID, MasterDocsSubCategoryID2, MasterDocsNumber, UserDocsName, "
                         "MasterDocsSavePDF, UserDocsID FROM  UserDocs LEFT OUTER JOIN MasterDocs ON "
                         "UserDocsNumber=MasterDocsNumber WHERE UserDocsABN='" +
                         std::string(benchdata::BusinessABN) + "'");
    std::size_t rows = 0;
    for (const std::string& sql : statements) {
        TQUVQuery query;
        query.SetDatabaseName("DB");
        query.SQL().SetText(sql);
        query.Open();
        for (; !query.Eof(); query.Next())
            ++rows;
    }
    std::vector<std::unique_ptr<TQUVTable>> tables;
    for (const char* name : {"MasterDocs", "UserDocs", "InfoDocs"}) {
        tables.push_back(std::make_unique<TQUVTable>());
        tables.back()->SetDatabaseName("DB");
        tables.back()->SetTableName(name);
        tables.back()->Open();
    }
    std::printf("shown %zu\n", rows);
    std::fflush(stdout);
    return 0;
}

// Milliseconds from starting a child to its "shown" line.
double TimeChild(const std::string& self, const char* mode, const fs::path& folder)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string dir = folder.string();
    char* const argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(mode), const_cast<char*>(dir.c_str()),
                          nullptr};
    const auto started = TClock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + self);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string line;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    const double ms = std::chrono::duration<double, std::milli>(TClock::now() - started).count();
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (line.rfind("shown", 0) != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(mode) + " on " + dir + " failed");
    return ms;
}

int Measure(const std::string& self, int runs)
{
    const fs::path root = fs::temp_directory_path() / ("tessaline-startup-bench-" + std::to_string(getpid()));
    const fs::path pristine = root / "pristine", work = root / "work";
    Prepare(pristine);
    std::vector<double> first, second, engineFirst, engineSecond;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(work);
        fs::copy(pristine, work, fs::copy_options::recursive);
        first.push_back(TimeChild(self, "--start", work));
        engineFirst.push_back(TimeChild(self, "--engine", work));
        second.push_back(TimeChild(self, "--start", work));
        engineSecond.push_back(TimeChild(self, "--engine", work));
    }
    fs::remove_all(root);
    std::printf("Start-up to the main window shown, %d documents and %d staff, median of %d runs (ms):\n", Documents,
                StaffMembers, runs);
    std::printf("  %-14s %10s %14s %8s\n", "", "program", "engine alone", "ratio");
    std::printf("  %-14s %10.1f %14.1f %8.2f\n", "first start", benchdata::Median(first), benchdata::Median(engineFirst),
                benchdata::Median(first) / benchdata::Median(engineFirst));
    std::printf("  %-14s %10.1f %14.1f %8.2f\n", "second start", benchdata::Median(second), benchdata::Median(engineSecond),
                benchdata::Median(second) / benchdata::Median(engineSecond));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string self = fs::canonical("/proc/self/exe").string();
        if (argc == 3 && std::string(argv[1]) == "--start")
            return ChildStart(argv[2]);
        if (argc == 3 && std::string(argv[1]) == "--engine")
            return ChildEngine(argv[2]);
        // The program's windows need no display to be measured; the
        // children's platform notices would only break up the table.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_LOGGING_RULES", "default.warning=false", 1);
        return Measure(self, argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaline_startup_bench: %s\n", e.what());
        return 1;
    }
}
