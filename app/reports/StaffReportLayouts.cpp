/*
 * Describes staff reports as ui::ReportLayout values and pairs them with their data for
 * ui::PrepareReport. The builders in the unnamed namespace make single columns, fields, groups and
 * totals. ListLayout turns a set of columns into a one-table list report, while RecordSheetLayout
 * stacks sections and sub-tables for one member. The Prepare functions at the end fetch the data
 * through StaffReports and then build the layout. Columns are named as plain text, which the
 * compiler can't check, so a column renamed in a query has to be renamed here too.
 */
#include "StaffReportLayouts.h"

#include "StaffReports.h"

namespace {

using ui::ReportColumn;
using ui::ReportField;
using ui::ReportFormat;

// A long value wraps onto more lines of its row: a report prints what its
// query returns whole, never cut short.
ReportColumn Col(const char* source, const char* caption, double width = 1, ReportFormat format = {},
                 Qt::Alignment align = Qt::AlignLeft)
{
    // The strings are read as Latin-1, so a caption with a UTF-8 character outside ASCII would
    // come out as two or more wrong characters. DateCol and YesNoCol build on this function, so
    // their columns wrap as well.
    return {.Source = QString::fromLatin1(source), .Caption = QString::fromLatin1(caption), .Width = width,
            .Align = align, .Format = std::move(format), .Wrap = true};
}

// The width is passed just to reach the format parameter; it repeats Col's default of 1, and a
// change to that default would not reach the date columns.
ReportColumn DateCol(const char* source, const char* caption)
{
    return Col(source, caption, 1, ReportFormat::Date());
}

// Sets width and alignment and leaves the format at its default, unlike YesNo below, which asks
// for ReportFormat::Boolean().
ReportColumn YesNoCol(const char* source, const char* caption)
{
    return Col(source, caption, 0.9, {}, Qt::AlignHCenter);
}

// Payroll number, surname, first name, department and position: the
// columns most reports open with.
std::vector<ReportColumn> MemberColumns()
{
    // The widths add up to 5.9, and a report that appends columns adds to that. The lists up to
    // 8.3 (cases 8 and 9) keep the page's default orientation; those from 10.2 (case 2) upwards
    // ask for landscape.
    return {Col("staffpayrollnumber", "Payroll No", 0.8), Col("staffsurname", "Surname", 1.3),
            Col("stafffirstname", "First Name", 1.2), Col("staffdepartment", "Department", 1.2),
            Col("staffpositiontitle", "Position", 1.4)};
}

// Takes the vector by value, so the temporary from MemberColumns() is moved in and extended in
// place. The elements of an initializer list are const and are therefore copied, which lets a
// caller pass a shared column such as `start`.
std::vector<ReportColumn> With(std::vector<ReportColumn> columns, std::initializer_list<ReportColumn> more)
{
    columns.insert(columns.end(), more);
    return columns;
}

// StaffReportLayout works from an index without any data, so the number isn't known yet and
// [COUNT] stays in the text as a placeholder.
ui::ReportTotals StaffCount()
{
    return {.Text = QStringLiteral("Staff: [COUNT]")};
}

// The footer belongs to the group. ListLayout still adds its own summary for the whole table, so a
// grouped report has both counts. The header text should contain [GROUP] where the group's value
// is to stand.
ui::ReportGroup GroupBy(const char* column, const char* header)
{
    return {.KeyColumn = QString::fromLatin1(column), .HeaderText = QString::fromLatin1(header),
            .Footer = ui::ReportTotals{.Text = QStringLiteral("[COUNT] staff")}};
}

// The critical dates, after the member's names when the query gives them.
std::vector<ReportColumn> CriticalColumns(bool withNames)
{
    std::vector<ReportColumn> columns;
    // The names are assigned before the shared columns are appended, which keeps them in front:
    // six columns with names, four without. The record sheet passes false because its first
    // section already names the member.
    if (withNames)
        columns = {Col("staffsurname", "Surname", 1.3), Col("stafffirstname", "First Name", 1.2)};
    columns.insert(columns.end(), {Col("CustomRemItem", "Item", 2.4), DateCol("CustomRemCriticalDate", "Critical Date"),
                                   DateCol("CustomRemReminderDate", "Reminder Date"),
                                   Col("SentToOutlook", "Sent to Calendar", 1, {}, Qt::AlignHCenter)});
    return columns;
}

ui::ReportLayout ListLayout(int index, std::vector<ReportColumn> columns, std::optional<ui::ReportGroup> group = {},
                            bool landscape = false)
{
    ui::ReportLayout layout;
    // ReportNames is indexed without a check here, so the index must already be in range;
    // StaffReportLayout tests it before any call.
    layout.Title.Title = QString::fromLatin1(ReportNames[std::size_t(index)]);
    if (landscape)
        layout.Page.Orientation = QPageLayout::Landscape;
    // No Table is named, in contrast to the record sheet's sub-tables. An empty `group` gives an
    // ungrouped list. The summary counts staff, so a list whose rows are something else has to
    // replace it, as the last case of StaffReportLayout does.
    layout.Blocks.push_back(ui::ReportTableBlock{.Columns = std::move(columns), .Group = std::move(group),
                                                 .Summary = StaffCount()});
    return layout;
}

// A span of 2 is for values that need more room, such as the email address or the leave
// entitlements.
ReportField Field(const char* label, const char* column, ReportFormat format = {}, int span = 1)
{
    return {.Label = QString::fromLatin1(label), .Column = QString::fromLatin1(column), .Format = std::move(format),
            .Span = span};
}

ReportField YesNo(const char* label, const char* column)
{
    return Field(label, column, ReportFormat::Boolean());
}

// Fills Text in place of Column: the value comes from a bracketed placeholder such as [NOTES], not
// from a single query column.
ReportField TextField(const char* label, const char* text, bool above = false)
{
    return {.Label = QString::fromLatin1(label), .Text = QString::fromLatin1(text), .Span = 2, .LabelAbove = above};
}

} // namespace

ui::ReportLayout StaffReportLayout(int index)
{
    // Guards both the ReportNames lookup and the default case below: without it, an index outside
    // 0..11 would get the critical dates layout and read its title from outside the array.
    if (index < 0 || index >= StaffReportCount)
        throw ui::EReportError("There is no staff report " + std::to_string(index));
    const ReportColumn start = DateCol("staffstartdate", "Start Date");
    switch (index) {
    // The two reports share their columns; in the layout they differ just in the title, which
    // ListLayout takes by index.
    case 0:
    case 1:
        return ListLayout(index, With(MemberColumns(), {Col("staffstatus", "Status")}));
    case 2: {
        std::vector<ReportColumn> columns = MemberColumns();
        // StaffSalary carries no currency format; the amounts are in the two columns after it,
        // aligned right so that their digits line up. These five columns add 4.3 to the members'
        // 5.9, hence landscape.
        columns.insert(columns.end(),
                       {Col("StaffSalary", "Wage/ Salary", 0.7), Col("StaffHourlyRate", "Hourly Rate", 0.8,
                                                                   ReportFormat::Currency(), Qt::AlignRight),
                        Col("StaffSalaryRate", "Salary $", 1, ReportFormat::Currency(), Qt::AlignRight),
                        YesNoCol("LeaveLoading", "Leave Loading"), YesNoCol("Allowances", "Allowances")});
        // The status is the group key and stands in each group's header, so it isn't repeated as a
        // column as in cases 0 and 1.
        return ListLayout(index, std::move(columns), GroupBy("StaffStatus", "Status: [GROUP]"), true);
    }
    case 3:
        return ListLayout(index, With(MemberColumns(), {start, Col("LenghtService", "Length Service yrs.", 0.9,
                                                                   ReportFormat::NumberPicture("0.0"),
                                                                   Qt::AlignRight)}));
    case 4:
        // Spells out its columns instead of using MemberColumns(), because it has no payroll
        // number and narrows department and position. The empty braces after the columns mean no
        // group; they are needed to reach the landscape argument.
        return ListLayout(index,
                          {Col("staffsurname", "Surname", 1.3), Col("stafffirstname", "First Name", 1.2),
                           Col("staffdepartment", "Department", 1.1), Col("staffpositiontitle", "Position", 1.3),
                           start, Col("staffperformancereviewrating", "Last Perf. Review Rating", 0.8, {},
                                      Qt::AlignHCenter),
                           DateCol("staffterminationdate", "Termination Date"),
                           Col("LengthService", "Length Service yrs.", 0.8, ReportFormat::NumberPicture("0.0"),
                               Qt::AlignRight),
                           YesNoCol("SurveyConducted", "Exit Survey Conducted"),
                           YesNoCol("WasControllable", "Was Reason Controllable"),
                           YesNoCol("WouldReemploy", "Would Reemploy")},
                          {}, true);
    case 5:
        // The widest list: one CNAME column replaces surname and first name, and nine yes/no
        // columns of 0.9 add 8.1 to the first four's 4.6, making 12.7.
        return ListLayout(index,
                          {Col("staffpayrollnumber", "Payroll No", 0.8), Col("CNAME", "Name", 1.4),
                           Col("staffdepartment", "Department", 1.1), Col("staffpositiontitle", "Position", 1.3),
                           YesNoCol("RecruitmentDocs", "Resume, Int. Guide & Ref. Checks"),
                           YesNoCol("SignedLOF", "Signed Letter of Offer"),
                           YesNoCol("ActionFormCompleted", "Staff Action Form"),
                           YesNoCol("CopyOfIDFiled", "Copy of ID on File"),
                           YesNoCol("SignedPD", "Signed Position Description"),
                           YesNoCol("TaxDecReceived", "Tax Dec. Super. Form"),
                           YesNoCol("OCSigned", "Orientation Checklist"),
                           YesNoCol("MandatoryTraining1", "Mandatory Training 1"),
                           YesNoCol("MandatoryTraining2", "Mandatory Training 2")},
                          {}, true);
    case 6:
        return ListLayout(index,
                          With(MemberColumns(),
                               {start, DateCol("staffprobationdatedue", "Probation Period Date"),
                                YesNoCol("ProbationReviewCompleted", "Probation Period Completed"),
                                Col("staffperformancereviewmonthdue", "Performance Review Month"),
                                YesNoCol("PerformanceReviewCompleted", "Performance Review Completed"),
                                Col("staffperformancereviewrating", "Last Perf. Review Rating", 0.8, {},
                                    Qt::AlignHCenter)}),
                          {}, true);
    case 7:
        return ListLayout(index, With(MemberColumns(), {start}), GroupBy("staffsource", "Source: [GROUP]"));
    case 8:
    case 9: {
        std::vector<ReportColumn> columns = With(MemberColumns(), {start, Col("BDay", "Day", 0.5, {}, Qt::AlignRight),
                                                                   Col("Mo", "Month", 0.9)});
        // std::optional is written out because a ReportGroup and std::nullopt have no common type
        // for the conditional. Index 8 gives a plain list; index 9 has the same columns grouped by
        // month, with the month alone as header.
        return ListLayout(index, std::move(columns),
                          index == 9 ? std::optional(GroupBy("Mo", "[GROUP]")) : std::nullopt);
    }
    // Reached by indexes 10 and 11. If StaffReportCount grows without a new case here, the new
    // report silently gets these columns.
    default: {
        ui::ReportLayout layout = ListLayout(index, CriticalColumns(true));
        // Rows here are dates, not staff, so the summary from ListLayout is replaced. std::get
        // would throw if the first block weren't a table; ListLayout puts exactly one there.
        std::get<ui::ReportTableBlock>(layout.Blocks.front()).Summary = ui::ReportTotals{.Text = "Dates: [COUNT]"};
        return layout;
    }
    }
}

ui::ReportLayout RecordSheetLayout(const ui::ReportData& data)
{
    ui::ReportLayout layout;
    layout.Title.Title = QStringLiteral("Staff Record Sheet");
    layout.Title.Lines << QStringLiteral("[STATUS]");
    // Fields are given in reading order. Email spans two places, and the column count is left at
    // the section's default; the notes section sets its own.
    layout.Blocks.push_back(ui::ReportSection{
        .Heading = QStringLiteral("Staff Member"),
        .Fields = {Field("Surname", "StaffSurname"), Field("First Name", "StaffFirstName"),
                   Field("Payroll Number", "StaffPayrollNumber"), Field("Date of Birth", "StaffDateOfBirth",
                                                                        ReportFormat::Date()),
                   Field("Home Address", "StaffHomeStreet"), Field("City", "StaffHomeCity"),
                   Field("State", "StaffHomeState"), Field("Postcode", "StaffHomePostcode"),
                   Field("Country", "StaffHomeCountry"), Field("Phone Home", "StaffPhoneHome"),
                   Field("Phone Mobile", "StaffPhoneMobile"), Field("Phone Business", "StaffPhoneBussiness"),
                   Field("Email", "StaffEmail", {}, 2)}});
    layout.Blocks.push_back(ui::ReportSection{
        .Heading = QStringLiteral("Postal Address"),
        .Fields = {Field("Street", "StaffPostalStreet"), Field("City", "StaffPostalCity"),
                   Field("State", "StaffPostalState"), Field("Postcode", "StaffPostalPostcode"),
                   Field("Country", "StaffPostalCountry")}});
    // Both contacts use the same labels for relationship, number and email, so the order of the
    // fields is what ties each to its contact.
    layout.Blocks.push_back(ui::ReportSection{
        .Heading = QStringLiteral("Emergency Contacts"),
        .Fields = {Field("Contact 1", "StaffEmergencyContact1Name"),
                   Field("Relationship", "StaffEmergencyContact1Relationship"),
                   Field("Contact Number", "StaffEmergencyContact1Phone"),
                   Field("Contact Email", "StaffEmergencyContact1Email"),
                   Field("Contact 2", "StaffEmergencyContact2Name"),
                   Field("Relationship", "StaffEmergencyContact2Relationship"),
                   Field("Contact Number", "StaffEmergencyContact2Phone"),
                   Field("Contact Email", "StaffEmergencyContact2Email")}});
    layout.Blocks.push_back(ui::ReportSection{
        .Heading = QStringLiteral("Bank, Tax and Superannuation"),
        .Fields = {Field("Bank", "StaffBankName"), Field("BSB", "StaffBankBSB"),
                   Field("Account Name", "StaffBankAccountName"), Field("Account Number", "StaffBankAccountNumber"),
                   Field("Employee TFN", "StaffEmployeeTaxFileNumber"), Field("Super Fund", "StaffSuperFund"),
                   Field("Super Account", "StaffSuperAccount"), Field("Super Number", "StaffSuperNumber"),
                   Field("Super Contact Number", "StaffSuperFundContactNumber")}});
    // The inclusions and exclusions are placeholders among ordinary columns, so the data has to
    // supply them as ready text.
    layout.Blocks.push_back(ui::ReportSection{
        .Heading = QStringLiteral("Employment"),
        .Fields = {Field("Department", "StaffDepartment"), Field("Position Title", "StaffPositionTitle"),
                   Field("Status", "StaffStatus"), Field("Source", "StaffSource"),
                   Field("Start Date", "StaffStartDate", ReportFormat::Date()), Field("Wage/Salary", "StaffSalary"),
                   Field("Hourly Rate", "StaffHourlyRate", ReportFormat::Currency()),
                   Field("Salary Rate", "StaffSalaryRate", ReportFormat::Currency()),
                   YesNo("Leave Loading", "StaffLeaveLoading"), YesNo("Allowances", "StaffAllowances"),
                   Field("Leave Entitlements", "StaffLeaveEntitlementsDetail", {}, 2),
                   Field("Allowances Detail", "StaffAllowancesDetail", {}, 2),
                   TextField("Included in the Rate", "[INCLUSIONS]"), TextField("Excluded from the Rate", "[EXCLUSIONS]"),
                   Field("Termination Notice", "StaffTerminationNotice", {}, 2)}});
    // Each training has a field for its own value followed by a yes/no field labelled just
    // "Completed"; keep the pairs adjacent, or the label no longer tells which training it means.
    layout.Blocks.push_back(ui::ReportSection{
        .Heading = QStringLiteral("Compliance and Reviews"),
        .Fields = {YesNo("Recruitment Documents", "StaffRecruitmentDocs"), YesNo("Signed Letter of Offer", "StaffSignedLOF"),
                   YesNo("Staff Action Form", "StaffActionFormCompleted"), YesNo("Copy of ID on File", "StaffCopyOfIDFiled"),
                   YesNo("Signed Position Description", "StaffSignedPD"), YesNo("Tax Declaration", "StaffTaxDecReceived"),
                   YesNo("Orientation Checklist", "StaffOCSigned"),
                   Field("Probation Date Due", "StaffProbationDateDue", ReportFormat::Date()),
                   YesNo("Probation Review Completed", "StaffProbationReviewCompleted"),
                   Field("Performance Review Month", "StaffPerformanceReviewMonthDue"),
                   YesNo("Performance Review Completed", "StaffPerformanceReviewCompleted"),
                   Field("Performance Review Rating", "StaffPerformanceReviewRating"),
                   Field("Mandatory Training 1", "StaffMandatoryTraining1"),
                   YesNo("Completed", "StaffMandatoryTraining1Completed"),
                   Field("Mandatory Training 2", "StaffMandatoryTraining2"),
                   YesNo("Completed", "StaffMandatoryTraining2Completed")}});
    // This test is why the function needs the data and not just an index. The comparison is with
    // the text "1"; a missing key gives an empty value, and the section is left out.
    if (data.Variables.value(QStringLiteral("TERMINATE")) == QLatin1String("1"))
        layout.Blocks.push_back(ui::ReportSection{
            .Heading = QStringLiteral("Termination"),
            .Fields = {Field("Termination Date", "StaffTerminationDate", ReportFormat::Date()),
                       YesNo("Exit Survey Conducted", "StaffExitSurveyConducted"),
                       YesNo("Was Reason Controllable", "StaffWasControllable"),
                       YesNo("Would Reemploy", "StaffWouldReemploy")}});
    layout.Blocks.push_back(ui::ReportSection{.Heading = QStringLiteral("Notes"),
                                              .Columns = 1,
                                              .Fields = {TextField("", "[NOTES]", true)}});
    // The names "Critical" and "Archived" select tables within the data and must match those
    // RecordSheetData fills. Neither table has a summary.
    layout.Blocks.push_back(ui::ReportTableBlock{.Table = QStringLiteral("Critical"),
                                                 .Caption = QStringLiteral("Critical Dates"),
                                                 .Columns = CriticalColumns(false)});
    layout.Blocks.push_back(ui::ReportTableBlock{.Table = QStringLiteral("Archived"),
                                                 .Caption = QStringLiteral("Archived Critical Dates"),
                                                 .Columns = CriticalColumns(false)});
    return layout;
}

// `today` goes to the data alone; the layout depends on nothing but the index.
ui::PreparedReport PrepareStaffReport(TDMGeneral& dm, int index, const QDate& today)
{
    const ui::ReportData data = StaffReportData(dm, index, today);
    return ui::PrepareReport(StaffReportLayout(index), data);
}

// The data must be read first, since the layout depends on its TERMINATE value. The same object
// then goes to PrepareReport, so sections and contents agree.
ui::PreparedReport PrepareRecordSheet(TDMGeneral& dm, TStaffState state, std::int32_t staffId, const QDate& today)
{
    const ui::ReportData data = RecordSheetData(dm, state, staffId, today);
    return ui::PrepareReport(RecordSheetLayout(data), data);
}
