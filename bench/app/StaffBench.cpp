// The staff file manager with 1,000 current staff of one business (and the
// delivered sample business beside it), offscreen:
//   show     the manager made and its three lists read for the business
//   sort     the current list ordered by Department, then by Surname
//   save     a member's record sheet opened, one field changed, saved
// Each is run several times; the median and the slowest run are printed.
//
//   tessaline_staff_bench [runs]     (default 7 runs)
#include "AppContext.h"
#include "AppSchema.h"
#include "CompanyData.h"
#include "DM1.h"
#include "ProgramSettings.h"
#include "QUVMain.h"
#include "SeedDatabase.h"
#include "SqlParams.h"
#include "StaffReminders.h"
#include "StaffSql.h"
#include "UiFakes.h"
#include "UiServices.h"
#include "frmStaffFileManager.h"
#include "frmStaffRecordSheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int StaffMembers = 1000;
const char* const BenchABN = "99 999 999 999";

class TNoPrompt final : public TCompanyDataPrompt {
public:
    bool Execute(TCompanyData&, TCompanyField) override { return false; }
};

// Median and slowest of the runs, in milliseconds.
void Measure(const char* name, int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = TClock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-6s median %9.2f ms   slowest %9.2f ms   (%d runs)\n", name, times[times.size() / 2], times.back(),
                runs);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    seed::SeedOptions options = seed::SeedOptions::Shipped();
    options.Install = false;
    seed::BuildSeedDatabase(dir.path().toStdString(), options);

    TQUVEngineContext engine;
    ui::TUiServices services(dir.path());
    ui::TFakeUi fakes(services);
    TAppContext context;
    context.ProgramFolder = dir.path() + QLatin1Char('/');
    TProgramSettings settings;
    TNoPrompt prompt;
    TDMGeneral dm(context, settings, services, prompt);
    dm.DataModuleCreate();
    RunSchemaUpgrades(dm);
    context.BusinessABN = BenchABN;
    context.BusinessName = "Bench Business";
    const char* departments[] = {"Sales", "Kitchen", "Warehouse", "Administration", "Floor"};
    for (int i = 0; i < StaffMembers; ++i)
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO Staff (StaffABN, StaffSurname, StaffFirstName, StaffDepartment, StaffStartDate, "
                       "StaffSignedPD) VALUES (:ABN, :S, :F, :D, :Start, :PD)",
                       {TSqlParam::Text("ABN", BenchABN), TSqlParam::Text("S", "Surname" + std::to_string(i * 7919 % 1000)),
                        TSqlParam::Text("F", "First" + std::to_string(i)),
                        TSqlParam::Text("D", departments[i % 5]), TSqlParam::Date("Start", 40000 + i),
                        TSqlParam::Boolean("PD", i % 2 == 0)});
    const std::int32_t member = LastInsertedStaffId(dm);

    TBusinessCalendar calendar(context);
    TStaffReminders reminders(dm, calendar);
    std::unique_ptr<TfrmSFM> sfm;
    Measure("show", runs, [&] {
        sfm = std::make_unique<TfrmSFM>(context, dm, services, reminders);
        sfm->FormShow();
    });
    bool byDepartment = false;
    Measure("sort", runs, [&] {
        byDepartment = !byDepartment;
        sfm->SortCurrent(byDepartment ? "StaffDepartment" : "StaffSurname");
    });
    int n = 0;
    Measure("save", runs, [&] {
        TfrmSRS sheet(context, dm, services, reminders, member);
        auto* department = static_cast<QLineEdit*>(sheet.Editor("StaffDepartment"));
        department->setFocus();
        department->setText(QStringLiteral("Dept %1").arg(++n));
        department->textEdited(department->text());
        sheet.SaveRecord();
    });
    sfm.reset();
    return 0;
}
