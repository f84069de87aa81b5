// The staff reports: their titles, queries and CSV header lines, the data a
// report is prepared from (the query's rows and the report variables), the
// record-sheet report's data of one member, and a report's CSV file.
#pragma once

#include "ReportData.h"
#include "StaffData.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

class TDMGeneral;
class TQUVQuery;

inline constexpr int StaffReportCount = 12;
// The reports' titles by index.
extern const std::array<const char*, StaffReportCount> ReportNames;
// The index of the staff compliance report.
inline constexpr int ComplianceReportIndex = 5;

// The report's statement over the current business (":ABN" bound); an
// index outside 0..11 raises ui::EReportError.
std::string StaffReportSql(int index);
// Closes the query, gives it the report's statement and opens it.
void OpenReportQuery(TDMGeneral& dm, TQUVQuery& query, int index);

// The open dataset's rows as a report table: every field in field order.
ui::ReportTable QueryTable(TQUVQuery& query);

// The report variables every staff report prints: BUSINESSNAME and ABN ("ABN: " and the ABN).
void SetBusinessVariables(TDMGeneral& dm, ui::ReportData& data);

// The report's main table, read now (the length-of-service report with its
// calculated "LenghtService", LengthOfService to `today`), and the business
// variables. The lengths of service of the length-of-service and terminated
// staff reports are texts with one decimal ("0.0" for a member of a few
// days), NULL for a member who has not started.
ui::ReportData StaffReportData(TDMGeneral& dm, int index, const QDate& today);

// The report's CSV text: its header line, then a record per row of every
// column in order. The birthday reports write their seven columns, the
// birthday as day and month ("05 March"); the compliance report's header
// names the thirteen columns its rows hold.
QByteArray StaffReportCsv(const ui::ReportData& data, int index);
// Writes the CSV text to `path`, replacing it, as the user's own file
// (SaveCsvFile).
void WriteReportCsv(const QString& path, const QByteArray& text);

// The record-sheet report of one member of the current business in a state:
// the main table (Staff and StaffAdditional, one row; none when the member
// is not in that state), "Critical" and "Archived" (the member's active and
// archived critical dates), and the variables TERMINATE, STATUS, NOTES,
// INCLUSIONS and EXCLUSIONS besides the business's; printed `today`.
ui::ReportData RecordSheetData(TDMGeneral& dm, TStaffState state, std::int32_t staffId, const QDate& today);
// The record sheet's NOTES: the notes, for a deleted member followed by the
// delete date and the delete note under their banner, each break LF CR.
QString RecordSheetNotes(TStaffState state, const QString& notes, const QDate& deleted, const QString& deleteNote);
