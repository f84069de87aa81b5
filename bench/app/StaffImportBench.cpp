// Importing staff from a CSV file of 10,000 lines into one business (the
// delivered sample business beside it):
//   decode   the file's bytes checked and decoded (UTF-8)
//   import   every line split, checked, asked about (no similar member
//            exists) and inserted with its values bound, in one transaction
// Each is run several times (the imported rows deleted between runs, not
// timed); the median and the slowest run are printed.
//
//   tessaline_import_bench [runs [lines]]     (default 5 runs of 10,000 lines)
#include "AppContext.h"
#include "AppSchema.h"
#include "CSVStringInfo.h"
#include "CompanyData.h"
#include "DM1.h"
#include "ProgramSettings.h"
#include "QUVMain.h"
#include "SeedDatabase.h"
#include "StaffImport.h"
#include "UiCoreFakes.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
int Lines = 10000;
const char* const BenchABN = "99 999 999 999";

class TNoPrompt final : public TCompanyDataPrompt {
public:
    bool Execute(TCompanyData&, TCompanyField) override { return false; }
};

// Median and slowest of the runs, in milliseconds; `after` runs untimed.
void Measure(const char* name, int runs, const std::function<void()>& work, const std::function<void()>& after = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = TClock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
        if (after)
            after();
    }
    std::sort(times.begin(), times.end());
    std::printf("%-6s median %9.2f ms   slowest %9.2f ms   (%d runs, %d lines)\n", name, times[times.size() / 2],
                times.back(), runs, Lines);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2)
        Lines = std::max(1, std::atoi(argv[2]));
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    seed::SeedOptions options = seed::SeedOptions::Shipped();
    options.Install = false;
    seed::BuildSeedDatabase(dir.path().toStdString(), options);

    TQUVEngineContext engine;
    ui::TFakeCoreServices services;
    TAppContext context;
    context.ProgramFolder = dir.path() + QLatin1Char('/');
    TProgramSettings settings;
    TNoPrompt prompt;
    TDMGeneral dm(context, settings, services, prompt);
    dm.DataModuleCreate();
    RunSchemaUpgrades(dm);
    context.BusinessABN = BenchABN;

    QByteArray bytes = "Payroll,Surname,First,Born,Department,Title,Start,Rate\r\n";
    for (int i = 0; i < Lines; ++i)
        bytes += "P" + QByteArray::number(i) + ",\"Surname" + QByteArray::number(100000 + i) + "\",First" +
                 QByteArray::number(i) + "," + QByteArray::number(1 + i % 28) + "/0" + QByteArray::number(1 + i % 9) +
                 "/1980,Sales,\"Clerk, senior\",1/07/2020," + QByteArray::number(20 + i % 30) + ".25\r\n";
    const TCsvMapping mapping{{"Payroll No.", "Surname", "First Name", "Date of Birth", "Department",
                               "Position Title", "Start Date", "Hourly Rate"},
                              true};

    TCsvFileText file;
    Measure("decode", runs, [&] { file = DecodeCsvText(bytes, QStringLiteral("bench.csv")); });
    int imported = 0;
    Measure(
        "import", runs, [&] { imported = ImportStaff(dm, file.Text, mapping).Imported; },
        [&] {
            if (imported != Lines)
                std::fprintf(stderr, "imported %d of %d lines\n", imported, Lines);
            dm.ExecSQLText(dm.qryTemp, "DELETE FROM Staff WHERE StaffABN=:ABN",
                           {TSqlParam::Text("ABN", BenchABN)});
        });
    return imported == Lines ? 0 : 1;
}
