// Preparing a report of 1,000 staff grouped by status with totals, and
// writing the prepared pages as PDF: the work of a staff report after its
// query has run.
#include "PrintJob.h"
#include "ReportRenderer.h"

#include "DateTime.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

// Every value is worked out from n, so each run gets the same rows. Status changes after 37 rows,
// which keeps the rows of a group next to each other: 1,000 rows give 28 groups, the last holding
// one row. Rates run from 20.0 to 24.0 in steps of 0.5, the day stays within 1 to 28 so that it
// exists in every month, and one row in four carries a long note.
ui::ReportData StaffData(int rows)
{
    ui::ReportTable t({"payroll", "surname", "first", "status", "rate", "start", "loading", "notes"});
    for (int n = 0; n < rows; ++n)
        t.AddRow({QString::number(1000 + n), QStringLiteral("Surname%1").arg(n), QStringLiteral("First%1").arg(n),
                  QStringLiteral("Status %1").arg(n / 37), rtl::Variant(20.0 + n % 9 * 0.5),
                  rtl::Variant::Date(rtl::EncodeDate(2015 + n % 9, 1 + n % 12, 1 + n % 28)), rtl::Variant(n % 2 == 0),
                  n % 4 ? QString() : QStringLiteral("Reviewed at the end of probation; moved to the night roster "
                                                     "at the member's request.")});
    ui::ReportData data;
    data.Tables[""] = std::move(t);
    data.SetVariable("BUSINESSNAME", "Brindlemoor Bakery");
    data.SetVariable("ABN", "ABN: 51 824 753 556");
    // A fixed date, not today's, so the data doesn't differ from one day to the next.
    data.PrintDate = QDate(2024, 3, 5);
    return data;
}

// The Source, KeyColumn and SumColumns names must match the column names StaffData gives its
// table. The status column groups the rows without being printed as a column of its own.
ui::ReportLayout StaffLayout()
{
    using ui::ReportFormat;
    ui::ReportLayout layout;
    layout.Title.Title = "Employment Status Report";
    layout.Blocks.push_back(ui::ReportTableBlock{
        .Columns = {{.Source = "payroll", .Caption = "Payroll No", .Width = 1},
                    {.Source = "surname", .Caption = "Surname", .Width = 1.6},
                    {.Source = "first", .Caption = "First Name", .Width = 1.6},
                    {.Source = "start", .Caption = "Start Date", .Width = 1.1, .Format = ReportFormat::Date()},
                    {.Source = "rate", .Caption = "Hourly Rate", .Width = 1, .Align = Qt::AlignRight,
                     .Format = ReportFormat::Currency()},
                    {.Source = "loading", .Caption = "Leave Loading", .Width = 1, .Format = ReportFormat::Boolean()},
                    {.Source = "notes", .Caption = "Notes", .Width = 3, .Wrap = true}},
        .Group = ui::ReportGroup{.KeyColumn = "status",
                                 .Footer = ui::ReportTotals{.Text = "[COUNT] staff", .SumColumns = {"rate"}}},
        .Summary = ui::ReportTotals{.Text = "Staff: [COUNT]", .SumColumns = {"rate"}}});
    return layout;
}

// Data and layout are built before the loop, so only preparing the report, and freeing it at the
// end of each pass, is timed.
void BM_PrepareReport(benchmark::State& state)
{
    const ui::ReportData data = StaffData(int(state.range(0)));
    const ui::ReportLayout layout = StaffLayout();
    int pages = 0;
    for (auto _ : state) {
        const ui::PreparedReport report = ui::PrepareReport(layout, data);
        pages = report.PageCount();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PrepareReport)->Arg(1000)->Unit(benchmark::kMillisecond);

// The report is prepared once, outside the loop. Each pass writes to the same path, so the time
// includes writing the file; the directory goes when dir is destroyed.
void BM_ReportPdf(benchmark::State& state)
{
    const ui::PreparedReport report = ui::PrepareReport(StaffLayout(), StaffData(int(state.range(0))));
    QTemporaryDir dir;
    for (auto _ : state)
        ui::ExportPdf(report, dir.filePath("staff.pdf"), report.Title());
    state.counters["pages"] = report.PageCount();
}
BENCHMARK(BM_ReportPdf)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QGuiApplication, which picks its platform when constructed. A value
    // already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options out of argv first, then the benchmark library takes its flags;
    // whatever is left over ends the run with 1.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
