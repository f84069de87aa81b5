// Importing staff from a CSV file of 10,000 lines into one business (the
// delivered sample business beside it):
//   check    the file's bytes checked for import (lines decoded as read)
//   import   every line split, checked, asked about (no similar member
//            exists) and inserted with its values bound, in one transaction
//   refuse   a file of one 31 MB line read and refused (its first line is
//            longer than the limit), with how far the process's peak
//            memory grew: the file is held once, the line never decoded
//   quotes   a file of 200,000 lines each of which opens a quoted value
//            that runs on until the first line's 256 values are passed,
//            read record by record (every line refused)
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
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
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
void Measure(const char* name, int runs, const std::function<void()>& work, const std::function<void()>& after = {},
             const char* what = nullptr)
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
    const std::string lines = std::to_string(Lines) + " lines";
    std::printf("%-6s median %9.2f ms   slowest %9.2f ms   (%d runs, %s)\n", name, times[times.size() / 2],
                times.back(), runs, what ? what : lines.c_str());
}

// The process's peak resident memory in MB.
double PeakMemoryMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Reads and refuses a file of one 31 MB line, written a megabyte at a time.
void MeasureLongLine(const QTemporaryDir& dir, int runs)
{
    const QString path = dir.filePath(QStringLiteral("one line.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        const QByteArray megabyte(1024 * 1024, 'x');
        for (int i = 0; i < 31; ++i)
            file.write(megabyte);
    }
    const double before = PeakMemoryMB();
    bool refused = true;
    Measure(
        "refuse", runs,
        [&] {
            try {
                ReadCsvFile(path);
                refused = false;
            } catch (const ECsvFileError&) {
            }
        },
        {}, "one line of 31 MB");
    std::printf("       peak memory grew by %.1f MB%s\n", PeakMemoryMB() - before, refused ? "" : " (NOT REFUSED)");
    QFile::remove(path);
}

void MeasureQuotes(int runs)
{
    QByteArray text = QByteArray(255, ',') + "\n";
    for (int i = 0; i < 200000; ++i)
        text += "x\",\"y\n";
    std::int64_t decoded = 0;
    Measure(
        "quotes", runs,
        [&] {
            TCsvRecordReader reader(text);
            TCsvRecord record;
            while (reader.Next(record)) {
            }
            decoded = reader.LinesDecoded();
        },
        {}, "200,001 lines");
    std::printf("       %lld lines decoded for 200,001 lines\n", static_cast<long long>(decoded));
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2)
        Lines = std::max(1, std::atoi(argv[2]));
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    MeasureLongLine(dir, runs);
    MeasureQuotes(runs);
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
    Measure("check", runs, [&] { file = CheckCsvText(bytes, QStringLiteral("bench.csv")); });
    int imported = 0;
    Measure(
        "import", runs, [&] { imported = ImportStaff(dm, file, mapping, QDate(2024, 1, 1)).Imported; },
        [&] {
            if (imported != Lines)
                std::fprintf(stderr, "imported %d of %d lines\n", imported, Lines);
            dm.ExecSQLText(dm.qryTemp, "DELETE FROM Staff WHERE StaffABN=:ABN",
                           {TSqlParam::Text("ABN", BenchABN)});
        });
    return imported == Lines ? 0 : 1;
}
