// The main window's document tree: filling the tree of the busiest category
// (Recruiting Staff, holding one business's 2,000 company documents) and
// switching through every category, as the window does it (the scratch
// table, the model and the view), beside the same statements sent and
// every row read through the engine alone. Medians of the runs, in
// milliseconds.
//
//   tessaline_tree_bench [runs]      (default 7 runs)
#include "BenchBusiness.h"
#include "DM1.h"
#include "DocumentTree.h"
#include "Program.h"
#include "ProgramSettings.h"
#include "QUVDatabase.h"
#include "QUVMain.h"
#include "QUVQuery.h"
#include "SqlParams.h"
#include "TessalineApp.h"
#include "frmMain.h"

#include <QAction>
#include <QApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
// Both the number of documents made and the figure printed in the report's heading, so the two
// cannot disagree.
constexpr int Documents = 2000;

// The delivered database past its first run, with one business holding
// 2,000 documents of the Recruiting Staff templates.
void Prepare(const fs::path& folder)
{
    // The folder name ends in a process id, which the system can reuse, so anything left under the
    // same name goes first. Creating "home" also makes the folder above it.
    fs::remove_all(folder);
    fs::create_directories(folder / "home");
    benchdata::TBusiness business;
    business.Documents = Documents;
    // The documents take these eight templates in turn, so 2,000 documents come to 250 for each
    // template.
    business.Templates = {111, 112, 113, 114, 115, 116, 123, 124};
    benchdata::PrepareBusiness(folder, business);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and the maximum lifts 0 or a negative count to
    // 1, so the medians have at least one value to work on.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // A benchmark needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path folder = fs::temp_directory_path() / ("tessaline-tree-bench-" + std::to_string(getpid()));
    // Made before Prepare, which needs the engine context to build the database, and declared
    // outside the program's block so that it outlives the program using it.
    TQUVEngineContext engine;
    Prepare(folder);
    // QApplication keeps references to these, so they must live as long as it does. The
    // benchmark's own argument is not passed on to Qt.
    int appArgc = 1;
    char name[] = "tessaline";
    char* appArgv[] = {name, nullptr};
    QApplication application(appArgc, appArgv);

    std::vector<TSqlStatement> sent;
    bool recording = false;
    TStartOptions options;
    options.DataFolder = QString::fromStdString(folder.string());
    options.PersonalFolder = QString::fromStdString((folder / "home").string());
    // The hook holds `sent` and `recording` by reference, so both are declared ahead of the
    // program's block. The flag keeps start-up and the timed runs out of the lists.
    options.OnStatement = [&](const TSqlStatement& statement) {
        if (recording)
            sent.push_back(statement);
    };
    {
        TTessalineApp program(engine, options);
        if (!program.Start() || !program.Main()) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        TMain& main = *program.Main();
        TDMGeneral& dm = *program.DMGeneral();
        // Events left over from the start are handled here, so that they do not count towards the
        // first figures.
        QApplication::processEvents();

        // The statements of one Recruiting Staff tree, for the engine alone.
        recording = true;
        const std::size_t nodes = BuildDocumentTree(dm, 2)->Children.size();
        recording = false;
        // Copied before `sent` is cleared, so that the second recording holds the statements of
        // the category loop alone.
        std::vector<TSqlStatement> tree = sent;
        sent.clear();
        recording = true;
        for (const TDocumentCategory& category : DocumentCategories())
            BuildDocumentTree(dm, category.Number);
        recording = false;
        std::vector<TSqlStatement> allTrees = sent;

        std::vector<double> model, window, switching, engineTree, engineAll;
        std::size_t rows = 0;
        // Each run takes all five measurements in turn, so a slow spell of the machine is spread
        // over the series instead of falling on one.
        for (int run = 0; run < runs; ++run) {
            model.push_back(benchdata::Milliseconds([&] { BuildDocumentTree(dm, 2); }));
            window.push_back(benchdata::Milliseconds([&] {
                main.actRecruitingStaff->trigger();
                // Handled inside the timed span, so that work the action leaves in the event queue
                // counts as part of the switch.
                QApplication::processEvents();
            }));
            switching.push_back(benchdata::Milliseconds([&] {
                for (const TDocumentCategory& category : DocumentCategories()) {
                    QAction* action = nullptr;
                    switch (category.Number) {
                    case 2: action = main.actRecruitingStaff; break;
                    case 3: action = main.actStartingStaff; break;
                    case 4: action = main.actStaffInformation; break;
                    case 5: action = main.actStaffPerformance; break;
                    case 6: action = main.actMotivationalTools; break;
                    case 7: action = main.actBusinessReports; break;
                    // Any number outside 2 to 7 lands here.
                    default: action = main.actMyFlowcharts; break;
                    }
                    action->trigger();
                    QApplication::processEvents();
                }
            }));
            // Replays on the program's own open connection, "DB", so it has to happen while the
            // program is still running.
            engineTree.push_back(benchdata::Milliseconds([&] { rows = benchdata::Replay("DB", tree); }));
            engineAll.push_back(benchdata::Milliseconds([&] { benchdata::Replay("DB", allTrees); }));
        }
        std::printf("Document tree, %d company documents in Recruiting Staff (%zu subcategories, %zu rows read "
                    "by the engine), median of %d runs:\n",
                    Documents, nodes, rows, runs);
        std::printf("  Recruiting Staff tree built (model only)          %9.2f ms\n", benchdata::Median(model));
        std::printf("  Recruiting Staff chosen in the window             %9.2f ms\n", benchdata::Median(window));
        std::printf("  the same statements through the engine alone      %9.2f ms\n", benchdata::Median(engineTree));
        std::printf("  all seven categories chosen in turn in the window %9.2f ms\n", benchdata::Median(switching));
        std::printf("  the same statements through the engine alone      %9.2f ms\n", benchdata::Median(engineAll));
        // A window median of 30 ms beside an engine median of 20 ms prints 1.50: half as much
        // again as the statements alone.
        std::printf("  window / engine: one tree %.2f, seven %.2f\n", benchdata::Median(window) / benchdata::Median(engineTree),
                    benchdata::Median(switching) / benchdata::Median(engineAll));
    }
    // Comes after the block above, whose end destroys the program that works on the files in this
    // folder.
    fs::remove_all(folder);
    return 0;
}
