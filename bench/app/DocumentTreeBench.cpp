// The main window's document tree: filling the tree of the busiest category
// (Recruiting Staff, holding one business's 2,000 company documents) and
// switching through every category, as the window does it (the scratch
// table, the model and the view), beside the same statements sent and
// every row read through the engine alone. Medians of the runs, in
// milliseconds.
//
//   tessaline_tree_bench [runs]      (default 7 runs)
#include "DM1.h"
#include "DocumentTree.h"
#include "Program.h"
#include "ProgramSettings.h"
#include "QUVDatabase.h"
#include "QUVMain.h"
#include "QUVQuery.h"
#include "SeedDatabase.h"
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
using TClock = std::chrono::steady_clock;

const char* const BenchABN = "99 999 999 999";
constexpr int Documents = 2000;
// The Recruiting Staff templates the documents are made from.
constexpr int Templates[] = {111, 112, 113, 114, 115, 116, 123, 124};

void Exec(TQUVQuery& query, const std::string& sql, const TSqlParams& params = {})
{
    query.Close();
    query.SQL().SetText(sql);
    BindParams(query, params);
    query.ExecSQL();
}

// The delivered database past its first run, with one business holding
// 2,000 documents of the Recruiting Staff templates.
void Prepare(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder / "home");
    seed::BuildSeedDatabase(folder.string());
    TQUVDatabase db;
    db.SetDatabaseName("Bench");
    db.SetDatabaseFileName((folder / DatabaseFileName).string());
    db.Password = DefaultDatabasePassword;
    db.Open();
    TQUVQuery query;
    query.SetDatabaseName("Bench");
    Exec(query, "DROP TABLE Install");
    Exec(query, "UPDATE Companies SET CompaniesSelected=0");
    Exec(query, "INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES (:ABN, 'Bench "
                "Business', 1)",
         {TSqlParam::Text("ABN", BenchABN)});
    db.StartTransaction();
    for (int i = 0; i < Documents; ++i)
        Exec(query, "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, "
                    ":Number, :Name, :Text)",
             {TSqlParam::Text("ABN", BenchABN), TSqlParam::Integer("Number", Templates[i % std::size(Templates)]),
              TSqlParam::Text("Name", "Document " + std::to_string(i)),
              TSqlParam::Memo("Text", "{\\rtf1\\ansi Document " + std::to_string(i) + "\\par}")});
    db.Commit(true);
    db.Close();
}

double Milliseconds(const std::function<void()>& work)
{
    const auto started = TClock::now();
    work();
    return std::chrono::duration<double, std::milli>(TClock::now() - started).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The statements sent, run again on a query of their own; every row read.
std::size_t Replay(const std::vector<TSqlStatement>& statements)
{
    TQUVQuery query;
    query.SetDatabaseName("DB");
    std::size_t rows = 0;
    for (const TSqlStatement& statement : statements) {
        query.Close();
        query.SQL().SetText(statement.Text);
        BindParams(query, statement.Params);
        if (statement.Text.rfind("SELECT", 0) == 0) {
            query.Open();
            for (; !query.Eof(); query.Next())
                ++rows;
        } else {
            query.ExecSQL();
        }
    }
    query.Close();
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // A benchmark needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path folder = fs::temp_directory_path() / ("tessaline-tree-bench-" + std::to_string(getpid()));
    TQUVEngineContext engine;
    Prepare(folder);
    int appArgc = 1;
    char name[] = "tessaline";
    char* appArgv[] = {name, nullptr};
    QApplication application(appArgc, appArgv);

    std::vector<TSqlStatement> sent;
    bool recording = false;
    TStartOptions options;
    options.DataFolder = QString::fromStdString(folder.string());
    options.PersonalFolder = QString::fromStdString((folder / "home").string());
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
        QApplication::processEvents();

        // The statements of one Recruiting Staff tree, for the engine alone.
        recording = true;
        const std::size_t nodes = BuildDocumentTree(dm, 2)->Children.size();
        recording = false;
        std::vector<TSqlStatement> tree = sent;
        sent.clear();
        recording = true;
        for (const TDocumentCategory& category : DocumentCategories())
            BuildDocumentTree(dm, category.Number);
        recording = false;
        std::vector<TSqlStatement> allTrees = sent;

        std::vector<double> model, window, switching, engineTree, engineAll;
        std::size_t rows = 0;
        for (int run = 0; run < runs; ++run) {
            model.push_back(Milliseconds([&] { BuildDocumentTree(dm, 2); }));
            window.push_back(Milliseconds([&] {
                main.actRecruitingStaff->trigger();
                QApplication::processEvents();
            }));
            switching.push_back(Milliseconds([&] {
                for (const TDocumentCategory& category : DocumentCategories()) {
                    QAction* action = nullptr;
                    switch (category.Number) {
                    case 2: action = main.actRecruitingStaff; break;
                    case 3: action = main.actStartingStaff; break;
                    case 4: action = main.actStaffInformation; break;
                    case 5: action = main.actStaffPerformance; break;
                    case 6: action = main.actMotivationalTools; break;
                    case 7: action = main.actBusinessReports; break;
                    default: action = main.actMyFlowcharts; break;
                    }
                    action->trigger();
                    QApplication::processEvents();
                }
            }));
            engineTree.push_back(Milliseconds([&] { rows = Replay(tree); }));
            engineAll.push_back(Milliseconds([&] { Replay(allTrees); }));
        }
        std::printf("Document tree, %d company documents in Recruiting Staff (%zu subcategories, %zu rows read "
                    "by the engine), median of %d runs:\n",
                    Documents, nodes, rows, runs);
        std::printf("  Recruiting Staff tree built (model only)          %9.2f ms\n", Median(model));
        std::printf("  Recruiting Staff chosen in the window             %9.2f ms\n", Median(window));
        std::printf("  the same statements through the engine alone      %9.2f ms\n", Median(engineTree));
        std::printf("  all seven categories chosen in turn in the window %9.2f ms\n", Median(switching));
        std::printf("  the same statements through the engine alone      %9.2f ms\n", Median(engineAll));
        std::printf("  window / engine: one tree %.2f, seven %.2f\n", Median(window) / Median(engineTree),
                    Median(switching) / Median(engineAll));
    }
    fs::remove_all(folder);
    return 0;
}
