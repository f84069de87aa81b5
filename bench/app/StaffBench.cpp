// The staff file manager with 1,000 current staff of one business (and the
// delivered sample business beside it), offscreen:
//   show     the manager made and its three lists read for the business
//   sort     the current list ordered by Department, then by Surname
//   save     a member's record sheet opened, one field changed, saved
//   each staff report (a tenth of the staff terminated, a critical date a
//   member): "query" its rows read, "pages" laid out on pages, "pdf" the
//   pages written as a PDF file
// Each is run several times; the median and the slowest run are printed.
//
//   tessaline_staff_bench [runs]     (default 7 runs)
#include "AppContext.h"
#include "AppSchema.h"
#include "BenchBusiness.h"
#include "CompanyData.h"
#include "DM1.h"
#include "ProgramSettings.h"
#include "QUVMain.h"
#include "SqlParams.h"
#include "PrintJob.h"
#include "StaffLifecycle.h"
#include "StaffReminders.h"
#include "StaffReportLayouts.h"
#include "StaffReports.h"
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

class TNoPrompt final : public TCompanyDataPrompt {
public:
    bool Execute(TCompanyData&, TCompanyField) override { return false; }
};

// Median and slowest of the runs, in milliseconds.
void Measure(const std::string& name, int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = TClock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-10s median %9.2f ms   slowest %9.2f ms   (%d runs)\n", name.c_str(), times[times.size() / 2],
                times.back(), runs);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TQUVEngineContext engine;
    benchdata::TBusiness business;
    business.Documents = 0;
    business.Staff = StaffMembers;
    benchdata::PrepareBusiness(dir.path().toStdString(), business);

    ui::TUiServices services(dir.path());
    ui::TFakeUi fakes(services);
    TAppContext context;
    context.ProgramFolder = dir.path() + QLatin1Char('/');
    TProgramSettings settings;
    TNoPrompt prompt;
    TDMGeneral dm(context, settings, services, prompt);
    dm.DataModuleCreate();
    RunSchemaUpgrades(dm);
    context.BusinessABN = benchdata::BusinessABN;
    context.BusinessName = benchdata::BusinessName;
    // The bench business's staff were added last.
    dm.ReopenQuery(dm.qryTemp, "SELECT MAX(StaffID) AS NewestID FROM Staff");
    const std::int32_t member = dm.qryTemp.FieldByName("NewestID").AsInteger();
    dm.qryTemp.Close();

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

    TTermination termination;
    termination.Date = QDate(2025, 6, 30);
    for (std::int32_t id = member - StaffMembers + 1; id <= member; ++id) {
        InsertCriticalDate(dm, id, {QStringLiteral("Licence renewal"), QDate(2026, 1, 1).addDays(id % 365), {}, {}, {}});
        if (id % 10 == 0)
            TerminateStaff(dm, id, termination);
    }
    const QDate today(2026, 1, 1);
    QTemporaryDir pdfDir;
    for (int index = 0; index < StaffReportCount; ++index) {
        const std::string tag = "r" + std::to_string(index);
        ui::ReportData data;
        Measure(tag + " query", runs, [&] { data = StaffReportData(dm, index, today); });
        const ui::ReportLayout layout = StaffReportLayout(index);
        ui::PreparedReport report;
        Measure(tag + " pages", runs, [&] { report = ui::PrepareReport(layout, data); });
        Measure(tag + " pdf", runs, [&] { ui::ExportPdf(report, pdfDir.filePath("report.pdf"), report.Title()); });
        std::printf("%-10s %d rows, %d pages\n", tag.c_str(), data.Table(QString()).RowCount(), report.PageCount());
    }
    return 0;
}
