/*
 * Builds the staff reports, chosen by index, and the record sheet of one member, as report data
 * for printing and as CSV text. The index ties together the report's name, its SQL, its CSV header
 * line and any column worked out after the query, so a change to one usually needs the others
 * changed too. A report's rows are copied out of the query into a table of cells, the years of
 * service are finished there, and the CSV text is made later from that same table without going
 * back to the database. The record sheet follows the same path but has tables and variables of its
 * own.
 */
#include "StaffReports.h"

#include "AppContext.h"
#include "CsvText.h"
#include "DM1.h"
#include "DateTime.h"
#include "QUVQuery.h"
#include "StaffExport.h"
#include "UiText.h"

#include <optional>

namespace {

// Keeps members with neither a termination nor a delete date. The spaces at both ends let it stand
// between a WHERE condition and an ORDER BY without joining words together.
constexpr const char* CurrentClause = " AND StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL ";

// Shared by reports 0 and 1, which differ in their sort order alone.
constexpr const char* CurrentStaffSelect =
    "SELECT  staffpayrollnumber, staffsurname, stafffirstname, staffdepartment, staffpositiontitle, staffstatus "
    "FROM  staff WHERE StaffABN=:ABN";
// The birth date is fetched in parts: BDay and Mo are the text shown, while OMo is the month's
// number, there for sorting because month names would sort alphabetically. StaffReportCsv looks up
// BDay and Mo by these names.
constexpr const char* BirthdaySelect =
    "SELECT  staffpayrollnumber, staffsurname, stafffirstname, staffdepartment, staffpositiontitle, staffstartdate, "
    "TOSTRING(staffdateofbirth,\"DD\") AS BDay, TOSTRING(StaffDateOfBirth,\"MONTH\") AS Mo, "
    "TOSTRING(StaffDateOfBirth,\"MM\") AS OMo FROM  staff WHERE StaffABN=:ABN";
// The join alone would give a member without critical dates one row of nulls; the test on
// CustomRemItem drops it. Archived dates are left out, and SentToOutlook is 'No' as long as
// CustomRemSent is null. The current-staff condition is already written in here, so reports 10 and
// 11 add just their ORDER BY.
constexpr const char* CriticalSelect =
    "SELECT  staffsurname, stafffirstname, CustomRemItem, CustomRemCriticalDate, CustomRemReminderDate, CASE WHEN "
    "CustomRemSent IS NULL THEN 'No' ELSE 'Yes' END AS SentToOutlook FROM  staff LEFT JOIN CustomReminders ON "
    "StaffID=CustomRemStaffID WHERE StaffABN=:ABN AND StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL AND "
    "CustomRemArchiveDate IS NULL AND CustomRemItem IS NOT NULL ";

// One header line for each report index. The names are matched to the cells by position, so their
// order must follow the SELECT list of the same index in StaffReportSql, plus the length column
// StaffReportData appends for report 3. Reports 8 and 9 are the exception: their last name,
// Birthday, covers the day and month that StaffReportCsv joins.
const std::array<const char*, StaffReportCount> CsvHeaders{
    "Payroll No,Surname,First Name,Department,Position,Status",
    "Payroll No,Surname,First Name,Department,Position,Status",
    "Payroll No,Surname,First Name,Department,Position,Wage/Salary,Status,Hourly Rate,Salary $,Leave Loading,"
    "Allowances",
    "Payroll No,Surname,First Name,Department,Position,Start Date,Length Service yrs.",
    "Surname,First Name,Department,Position,Start Date,Last Perf. Review Rating,Termination Date,Length Service "
    "yrs.,Exit Survey Conducted,Was Reason Controllable,Would Reemploy",
    // The compliance rows hold the combined name and both training columns.
    "Payroll No,Name,Department,Position,Resume Int. Guide & Ref. Checks,Signed Letter of Offer,Staff Action "
    "Form,Copy of ID on File,Signed Position Description,Tax Dec. Super. Form, Orientation Checklist,Mandatory "
    "Training 1,Mandatory Training 2",
    "Payroll No,Surname,First Name,Department,Position,Start Date,Probation Period Date,Probation Period "
    "Completed,Performance Review Month,Performance Review Completed,Last Perf. Review Rating",
    "Payroll No,Surname,First Name,Department,Position,Start Date,Source",
    "Payroll No,Surname,First Name,Department,Position,Start Date,Birthday",
    "Payroll No,Surname,First Name,Department,Position,Start Date,Birthday",
    "Surname, Frist Name,Item,Critical Date,Reminder Date,Sent to Calendar",
    "Surname, First Name,Item,Critical Date,Reminder Date,Sent to Calendar",
};

// Raises EReportError for an index outside 0 to StaffReportCount - 1. The array lookup in
// StaffReportCsv does no range check of its own, and the switch in StaffReportSql would answer a
// stray index with its default report.
void CheckIndex(int index)
{
    if (index < 0 || index >= StaffReportCount)
        throw ui::EReportError("There is no staff report " + std::to_string(index));
}

QString Text(TQUVQuery& query, const char* field)
{
    return ui::ToQString(query.FieldByName(field).AsString());
}

} // namespace

// The position in this list is the report index used by StaffReportSql, StaffReportData and
// StaffReportCsv; moving a name without moving its SQL and header would put it on another report.
const std::array<const char*, StaffReportCount> ReportNames{
    "Current Staff Report (alphabetical)",
    "Current Staff Report (by payroll no.)",
    "Employment Status Report",
    "Length of Service Report",
    "Terminated Staff Report",
    "Staff Compliance Report",
    "Performance Review Report",
    "Recruitment Source Report",
    "Birthday Report (alphabetical)",
    "Birthday Report (by date)",
    "Critical Dates (by staff member)",
    "Critical Dates (by date)",
};

// Returns the SELECT for a report, with :ABN left as a parameter for OpenReportQuery to fill. The
// order of the selected columns is also the order of the CSV columns.
std::string StaffReportSql(int index)
{
    CheckIndex(index);
    switch (index) {
    case 0:
        return std::string(CurrentStaffSelect) + CurrentClause + "ORDER BY StaffSurname, StaffFirstName";
    case 1:
        return std::string(CurrentStaffSelect) + CurrentClause + "ORDER BY StaffPayrollNumber";
    case 2:
        // A yes/no column that is null matches no WHEN and so reads 'No', the same as False. The
        // other reports' Yes/No columns work the same way.
        return std::string(
                   "SELECT  staffpayrollnumber, staffsurname, stafffirstname, staffdepartment, staffpositiontitle, "
                   "StaffSalary, StaffStatus, StaffHourlyRate, StaffSalaryRate, CASE StaffLeaveLoading WHEN True "
                   "THEN 'Yes' ELSE 'No' END AS LeaveLoading, CASE StaffAllowances WHEN True THEN 'Yes' ELSE 'No' "
                   "END AS Allowances FROM  staff WHERE StaffABN=:ABN") +
               CurrentClause + "ORDER BY StaffStatus, StaffSurname";
    case 3:
        // No length of service is selected here: it runs up to the report's day, so
        // StaffReportData works it out for each row.
        return std::string("SELECT  staffpayrollnumber, staffsurname, stafffirstname, staffdepartment, "
                           "staffpositiontitle, StaffStartDate FROM  staff WHERE StaffABN=:ABN") +
               CurrentClause + "ORDER BY StaffStartDate, StaffSurname, StaffFirstName";
    case 4:
        // The length runs from start to termination in years of 365 days, rounded half up to one
        // decimal: 500 days is 1.369..., giving 1.4. It is null when the start is later than the
        // termination or is missing. This report has its own condition in place of CurrentClause,
        // since it wants terminated members who are not deleted.
        return "SELECT  staffsurname, stafffirstname, staffdepartment, staffpositiontitle, staffstartdate, "
               "staffperformancereviewrating, staffterminationdate, "
               "CASE WHEN staffstartdate<=staffterminationdate THEN ROUND(CAST(staffterminationdate-staffstartdate,"
               "Float)/365,1,HALFUP) ELSE NULL END AS LengthService, CASE "
               "staffexitsurveyconducted WHEN True THEN 'Yes' ELSE 'No' END AS SurveyConducted, CASE "
               "staffwascontrollable WHEN True THEN 'Yes' ELSE 'No' END AS WasControllable, CASE staffwouldreemploy "
               "WHEN True THEN 'Yes' ELSE 'No' END AS WouldReemploy FROM  staff WHERE StaffABN=:ABN AND "
               "StaffTerminationDate IS NOT NULL AND StaffDeleteDate IS NULL ORDER BY StaffSurname, StaffFirstName";
    case 5:
        // CNAME joins the surname and the first letter of the trimmed first name, so Smith and
        // Anne give "Smith A.". The CSV header therefore has a single Name column for this report.
        return std::string(
                   "SELECT  staffpayrollnumber, staffsurname+\" \"+SUBSTRING(TRIM(stafffirstname),1,1)+\".\"  AS "
                   "CNAME, staffdepartment, staffpositiontitle, CASE staffrecruitmentdocs WHEN True THEN 'Yes' ELSE "
                   "'No' END AS RecruitmentDocs, CASE staffsignedlof WHEN True THEN 'Yes' ELSE 'No' END AS SignedLOF, "
                   "CASE staffactionformcompleted WHEN True THEN 'Yes' ELSE 'No' END AS ActionFormCompleted, CASE "
                   "staffcopyofidfiled WHEN True THEN 'Yes' ELSE 'No' END AS CopyOfIDFiled, CASE staffsignedpd WHEN "
                   "True THEN 'Yes' ELSE 'No' END AS SignedPD, CASE stafftaxdecreceived WHEN True THEN 'Yes' ELSE "
                   "'No' END AS TaxDecReceived, CASE staffocsigned WHEN True THEN 'Yes' ELSE 'No' END AS OCSigned, "
                   "CASE staffmandatorytraining1completed WHEN True THEN 'Yes' ELSE 'No' END AS MandatoryTraining1, "
                   "CASE staffmandatorytraining2completed WHEN True THEN 'Yes' ELSE 'No' END AS MandatoryTraining2 "
                   "FROM  staff WHERE StaffABN=:ABN") +
               CurrentClause + "ORDER BY StaffSurname, StaffFirstName";
    case 6:
        return std::string(
                   "SELECT  staffpayrollnumber, staffsurname, stafffirstname, staffdepartment, staffpositiontitle, "
                   "staffstartdate, staffprobationdatedue, CASE staffprobationreviewcompleted WHEN True THEN 'Yes' "
                   "ELSE 'No' END AS ProbationReviewCompleted, staffperformancereviewmonthdue, CASE "
                   "staffperformancereviewcompleted WHEN True THEN 'Yes' ELSE 'No' END AS "
                   "PerformanceReviewCompleted, staffperformancereviewrating FROM  staff WHERE StaffABN=:ABN") +
               CurrentClause + "ORDER BY StaffSurname, StaffFirstName";
    case 7:
        return std::string("SELECT  staffpayrollnumber, staffsurname, stafffirstname, staffdepartment, "
                           "staffpositiontitle, staffstartdate, staffsource FROM  staff WHERE StaffABN=:ABN") +
               CurrentClause + "ORDER BY StaffSource, StaffSurname, StaffFirstName";
    case 8:
        return std::string(BirthdaySelect) + CurrentClause + "ORDER BY StaffSurname , StaffFirstName, OMo, BDay";
    case 9:
        // Month number before day puts the birthdays in calendar order whatever the birth year: 3
        // February 1990 comes before 1 March 1960.
        return std::string(BirthdaySelect) + CurrentClause + "ORDER BY OMo, BDay, StaffSurname , StaffFirstName";
    case 10:
        return std::string(CriticalSelect) + "ORDER BY StaffSurname, StaffFirstName, CustomRemCriticalDate";
    default:
        // Stands for index 11, as CheckIndex has already turned away what lies outside the range.
        return std::string(CriticalSelect) + "ORDER BY CustomRemCriticalDate";
    }
}

// Opens the report's rows for the current business, read-only. An index out of range raises from
// StaffReportSql before the query is reopened.
void OpenReportQuery(TDMGeneral& dm, TQUVQuery& query, int index)
{
    query.SetDatabaseName("DB");
    query.RequestLive = false;
    dm.ReopenQuery(query, StaffReportSql(index), {AbnParam(dm)});
}

// Copies an open query into a table, column names first, so a result without rows still has its
// columns and RequireColumn can find them. The query is left at its end: a caller that wants to
// read fields afterwards must call First again, as RecordSheetData does.
ui::ReportTable QueryTable(TQUVQuery& query)
{
    ui::ReportTable table;
    const int count = query.FieldCount();
    for (int i = 0; i < count; ++i)
        table.Columns << ui::ToQString(query.Fields()[i].FieldName());
    for (query.First(); !query.Eof(); query.Next()) {
        std::vector<ui::ReportCell> row;
        row.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
            row.emplace_back(query.Fields()[i].AsVariant());
        table.AddRow(std::move(row));
    }
    return table;
}

// Sets the heading variables shared by the staff reports and the record sheet.
void SetBusinessVariables(TDMGeneral& dm, ui::ReportData& data)
{
    data.SetVariable(QStringLiteral("BUSINESSNAME"), ui::ToQString(dm.Context().BusinessName));
    data.SetVariable(QStringLiteral("ABN"), QStringLiteral("ABN: ") + ui::ToQString(dm.Context().BusinessABN));
}

// Runs the report and returns its data, with the length of service put into its final text for
// reports 3 and 4. `today` is both the print date and the day up to which report 3 counts service,
// so the two agree on the page.
ui::ReportData StaffReportData(TDMGeneral& dm, int index, const QDate& today)
{
    TQUVQuery query;
    OpenReportQuery(dm, query, index);
    ui::ReportTable table = QueryTable(query);
    // The table holds its own cells by now, so the query can be closed before the rows are
    // changed.
    query.Close();
    if (index == 3) {
        const int start = table.RequireColumn(QStringLiteral("StaffStartDate"));
        // The new column goes last, and each row below gains exactly one cell at its end, an empty
        // one included, to keep cells and column names in step.
        table.Columns << QStringLiteral("LenghtService");
        for (auto& row : table.Rows) {
            const rtl::Variant* value = row[std::size_t(start)].Value();
            // The date is taken out of the cell before the row grows, because emplace_back may
            // move the row's cells and leave `value` pointing at freed memory. A null start
            // becomes an invalid date.
            const QDate date = value && !value->IsNull() ? DateOfValue(value->AsDouble()) : QDate();
            // GCC 12 at -O2 and above takes the moved variant's unused string
            // members for uninitialised here; the value is a double.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
            const std::optional<double> years = LengthOfService(TStaffState::Current, date, {}, today);
            // When LengthOfService gives no number the cell is left empty, so the row keeps its
            // width.
            row.emplace_back(years ? ui::ReportCell(YearsText(*years)) : ui::ReportCell());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        }
    }
    if (index == 4) {
        // The report, its PDF and its CSV file read the years alike.
        const int length = table.RequireColumn(QStringLiteral("LengthService"));
        // The query has already worked out these years, so the cell is replaced in place and no
        // column is added. A null length stays as it is.
        for (auto& row : table.Rows) {
            ui::ReportCell& cell = row[std::size_t(length)];
            if (const rtl::Variant* value = cell.Value(); value && !value->IsNull())
                cell = ui::ReportCell(YearsText(value->AsDouble()));
        }
    }
    ui::ReportData data;
    // Stored under the key that StaffReportCsv asks for.
    data.Tables[QString()] = std::move(table);
    SetBusinessVariables(dm, data);
    data.PrintDate = today;
    return data;
}

// Makes the CSV text from data that StaffReportData built for the same index; the index picks the
// header line, and the table is not checked against it. Lines end in CR LF. Apart from reports 8
// and 9, the table's columns are written as they stand.
QByteArray StaffReportCsv(const ui::ReportData& data, int index)
{
    CheckIndex(index);
    const ui::ReportTable& table = data.Table(QString());
    QByteArray out = QByteArray(CsvHeaders[std::size_t(index)]) + "\r\n";
    if (index != 8 && index != 9)
        return out + ui::CsvRows(table, {}, data.Settings);
    // The birthday reports name their columns instead of writing the whole table, because BDay and
    // Mo become one value and OMo, there for sorting, is left out. This list and the joined
    // birthday make the seven values the header names.
    const QStringList leading{"staffpayrollnumber", "staffsurname",       "stafffirstname",
                              "staffdepartment",    "staffpositiontitle", "staffstartdate"};
    const int day = table.RequireColumn(QStringLiteral("BDay"));
    const int month = table.RequireColumn(QStringLiteral("Mo"));
    std::vector<int> columns;
    for (const QString& name : leading)
        columns.push_back(table.RequireColumn(name));
    for (const auto& row : table.Rows) {
        QStringList values;
        for (int c : columns)
            values << ui::PlainText(row[std::size_t(c)], data.Settings);
        // A day cell 07 and a month cell March give "07 March". Trimming turns a row with neither
        // into an empty value instead of a single space.
        values << (ui::PlainText(row[std::size_t(day)], data.Settings) + QLatin1Char(' ') +
                   ui::PlainText(row[std::size_t(month)], data.Settings))
                      .trimmed();
        out += ui::CsvRecord(values);
    }
    return out;
}

void WriteReportCsv(const QString& path, const QByteArray& text)
{
    SaveCsvFile(path, text);
}

// For a deleted member, appends the deletion date, a divider line and the delete note to the
// ordinary notes; in the other states the notes come back unchanged and the last two arguments are
// ignored. The date is written in the program's default date format.
QString RecordSheetNotes(TStaffState state, const QString& notes, const QDate& deleted, const QString& deleteNote)
{
    if (state != TStaffState::Deleted)
        return notes;
    const QString br = QStringLiteral("\n\r");
    return notes + br + QStringLiteral("Deleted: ") +
           QString::fromStdString(rtl::DateToStr(DateValue(deleted), rtl::DefaultFormatSettings())) + br +
           QStringLiteral("**************Deleted Notes******************") + br + deleteNote;
}

// Gathers one member's record sheet: the main table with the staff and additional columns, the
// Critical and Archived tables, and the variables the sheet shows. The member must belong to the
// current business and be in `state`; otherwise the main table has no rows and the notes are
// empty, but no error is raised here.
ui::ReportData RecordSheetData(TDMGeneral& dm, TStaffState state, std::int32_t staffId, const QDate& today)
{
    const TSqlParam id = TSqlParam::Integer("ID", staffId);
    ui::ReportData data;
    SetBusinessVariables(dm, data);
    data.PrintDate = today;

    TQUVQuery query;
    query.SetDatabaseName("DB");
    query.RequestLive = false;
    // The left join keeps a member who has no StaffAdditional row; those columns are then null.
    dm.ReopenQuery(query,
                   std::string("SELECT Staff.*, StaffAdditional.* FROM Staff LEFT JOIN StaffAdditional ON "
                               "Staff.StaffID=StaffAdditional.StaffID WHERE StaffABN=:ABN AND ") +
                       StaffStateClause(state) + " AND Staff.StaffID=:ID",
                   {AbnParam(dm), id});
    data.Tables[QString()] = QueryTable(query);
    // QueryTable ran to the end of the rows, so the query goes back to the member before single
    // fields are read.
    query.First();
    const bool found = !query.Eof();
    // Reads from the query's current record, so both InclusionList calls must come before the
    // query is closed. With no member found it answers an empty string and leaves the query alone.
    const auto mark = [&](const char* column) {
        return found ? query.FieldByName(column).AsString() : std::string();
    };
    // "0" for current staff and "1" for the other states, deleted included.
    data.SetVariable(QStringLiteral("TERMINATE"), state == TStaffState::Current ? QStringLiteral("0")
                                                                                 : QStringLiteral("1"));
    data.SetVariable(QStringLiteral("STATUS"), StaffStateWord(state) + QStringLiteral(" Staff"));
    const QDate deleted = found ? DateOfValue(query.FieldByName("StaffDeleteDate").AsFloat()) : QDate();
    data.SetVariable(QStringLiteral("NOTES"),
                     found ? RecordSheetNotes(state, Text(query, "StaffNotes"), deleted, Text(query, "StaffDeleteNote"))
                           : QString());
    data.SetVariable(QStringLiteral("INCLUSIONS"), InclusionList(mark, IncludedMark));
    data.SetVariable(QStringLiteral("EXCLUSIONS"), InclusionList(mark, ExcludedMark));
    query.Close();

    const char* critical = "SELECT CustomRemItem, CustomRemCriticalDate, CustomRemReminderDate, CASE WHEN "
                           "CustomRemSent IS NULL THEN 'No' ELSE 'Yes' END AS SentToOutlook FROM CustomReminders "
                           "WHERE CustomRemStaffID=:ID";
    // Begins with AND because it follows the archive test, which differs between the two queries
    // below.
    const char* order = " AND CustomRemItem IS NOT NULL ORDER BY CustomRemCriticalDate";
    // The same query object serves both lists, so the first result is copied into its table before
    // the second is opened. A date appears in exactly one of them, depending on whether it has an
    // archive date.
    dm.ReopenQuery(query, std::string(critical) + " AND CustomRemArchiveDate IS NULL" + order, {id});
    data.Tables[QStringLiteral("Critical")] = QueryTable(query);
    dm.ReopenQuery(query, std::string(critical) + " AND CustomRemArchiveDate IS NOT NULL" + order, {id});
    data.Tables[QStringLiteral("Archived")] = QueryTable(query);
    query.Close();
    return data;
}
