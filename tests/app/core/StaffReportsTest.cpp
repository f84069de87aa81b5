// The staff reports' queries on the sample business: rows, order and
// columns of each report, the business and state each one lists, the
// calculated length of service, the CSV text, and the record sheet's data.
#include "StaffTestSupport.h"

#include "StaffLifecycle.h"
#include "ReportFormat.h"
#include "StaffReports.h"
#include "StaffSql.h"
#include "UiText.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QFile>

namespace {

// A fixed day handed to every report, so the calculated lengths of service do not change with the
// day the tests run.
const QDate Today(2025, 7, 1);

// Adds rows to the sample business so that each filter has something to leave out. Nguyen,
// Thompson, Sharma and O'Brien are not inserted here; they come with the base fixture. Google Test
// builds a new fixture object for each test, so the constructor runs before every one.
class StaffReports : public TStaffFixture {
protected:
    StaffReports()
    {
        // A current member with an apostrophe, one deleted, one of another business.
        DM->ExecSQLText(DM->qryTemp,
                        "INSERT INTO Staff (StaffABN, StaffPayrollNumber, StaffSurname, StaffFirstName, "
                        "StaffDateOfBirth, StaffStartDate, StaffSource, StaffStatus, StaffDepartment) VALUES "
                        "('0', 'S005', :S, 'Anil', :B, :T, 'Agency', 'Casual', 'Kitchen')",
                        {TSqlParam::Text("S", "D'Souza"), TSqlParam::Date("B", DateValue(QDate(1990, 1, 5))),
                         TSqlParam::Date("T", DateValue(QDate(2020, 6, 1)))});
        // Must come straight after the insert, because the AddMember calls below add further staff
        // rows.
        DSouza = LastInsertedStaffId(*DM);
        // Neither this member nor the one of the other business appears in any expected list, so a
        // report that dropped its state or business filter would show an extra row.
        MarkStaffDeleted(*DM, AddMember("0", "Zed", "Deleted"), QDate(2025, 2, 1), QStringLiteral("Duplicate"));
        AddMember("51824753556", "Elsewhere", "Other");
        Nguyen = IdOf("Nguyen");
        // The only critical date with a reminder date and a calendar id. Its row is the one
        // expected to show "Yes" and 1/02/2025, while First aid, which has neither, shows "No" and
        // an empty text.
        InsertCriticalDate(*DM, Nguyen, {QStringLiteral("Visa renewal"), QDate(2025, 3, 1), QDate(2025, 2, 1), {},
                                         QStringLiteral("cal-9")});
        InsertCriticalDate(*DM, IdOf("Thompson"), {QStringLiteral("First aid"), QDate(2025, 1, 10), {}, {}, {}});
        // O'Brien is the member listed by the terminated report. This date is earlier than First
        // aid's and would come first in report 11 if terminated members were let in.
        InsertCriticalDate(*DM, IdOf("O'Brien"), {QStringLiteral("Exit pay"), QDate(2025, 1, 1), {}, {}, {}});
        InsertCriticalDate(*DM, Nguyen, {QStringLiteral("Old licence"), QDate(2024, 1, 1), {}, {}, {}});
        // Archiving needs the row's id, so it is looked up by the item text, which must stay
        // unique among the reminders.
        DM->ReopenQuery(DM->qryTemp, "SELECT CustomRemID FROM CustomReminders WHERE CustomRemItem='Old licence'");
        ArchiveCriticalDate(*DM, DM->qryTemp.FieldByName("CustomRemID").AsInteger(), QDate(2025, 2, 2));
        DM->qryTemp.Close();
    }

    // Uses qryTemp2, so a result open in qryTemp is left alone. The surname is bound as a
    // parameter, which lets O'Brien's apostrophe through without escaping. It must belong to one
    // row only, as the id is read from the first row found.
    int IdOf(const std::string& surname)
    {
        DM->ReopenQuery(DM->qryTemp2, "SELECT StaffID FROM Staff WHERE StaffSurname=:S",
                        {TSqlParam::Text("S", surname)});
        const int id = DM->qryTemp2.FieldByName("StaffID").AsInteger();
        DM->qryTemp2.Close();
        return id;
    }

    int DSouza = 0, Nguyen = 0;
};

// The first column of each row that names the member (or a row's item).
QStringList Column(const ui::ReportTable& table, const QString& column)
{
    // Keeps one entry per row in table order, so a single comparison checks which rows came back,
    // how many and in what order. An empty table gives an empty list.
    QStringList values;
    for (int row = 0; row < table.RowCount(); ++row)
        values << ui::PlainText(table.Cell(row, column));
    return values;
}

} // namespace

TEST_F(StaffReports, EachReportListsItsMembersInItsOrder)
{
    struct TCase {
        int Index;
        const char* Column;
        QStringList Values;
        // Counts the columns of the report table, not of the CSV: report 9 has 9 here but writes 7
        // fields to its CSV.
        int Columns;
    };
    const QStringList alphabetical{"D'Souza", "Nguyen", "Sharma", "Thompson"};
    // Reports 10 and 11 hold the same two items in opposite order: 11 goes by due date, 10 January
    // before 1 March, while 10 puts Nguyen's item before Thompson's.
    const TCase cases[] = {
        {0, "staffsurname", alphabetical, 6},
        {1, "staffsurname", {"Nguyen", "Thompson", "Sharma", "D'Souza"}, 6},
        {2, "staffsurname", {"D'Souza", "Sharma", "Nguyen", "Thompson"}, 11},
        {3, "staffsurname", {"Nguyen", "D'Souza", "Thompson", "Sharma"}, 7},
        {4, "staffsurname", {"O'Brien"}, 11},
        {5, "CNAME", {"D'Souza A.", "Nguyen O.", "Sharma P.", "Thompson J."}, 13},
        {6, "staffsurname", alphabetical, 11},
        {7, "staffsurname", {"D'Souza", "Sharma", "Thompson", "Nguyen"}, 7},
        {8, "staffsurname", alphabetical, 9},
        {9, "staffsurname", {"D'Souza", "Sharma", "Nguyen", "Thompson"}, 9},
        {10, "CustomRemItem", {"Visa renewal", "First aid"}, 6},
        {11, "CustomRemItem", {"First aid", "Visa renewal"}, 6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ReportNames[std::size_t(c.Index)]);
        const ui::ReportData data = StaffReportData(*DM, c.Index, Today);
        // The empty name selects the main table; the record sheet has further tables under names
        // of their own.
        const ui::ReportTable& table = data.Table(QString());
        EXPECT_EQ(Column(table, QString::fromLatin1(c.Column)), c.Values);
        EXPECT_EQ(table.Columns.size(), c.Columns);
        EXPECT_EQ(data.Variables.value("ABN"), "ABN: 0");
        // The CSV header names one column a value of every row.
        const std::vector<QStringList> csv = ReadCsv(StaffReportCsv(data, c.Index));
        // One header plus one record per row, so four members give five records. This is an ASSERT
        // because the loop below calls front(), which needs at least the header.
        ASSERT_EQ(csv.size(), std::size_t(table.RowCount() + 1));
        for (const QStringList& record : csv)
            EXPECT_EQ(record.size(), csv.front().size());
    }
    // The cases above run from 0 to 11, so 12 is the first index past them.
    EXPECT_THROW(StaffReportSql(12), ui::EReportError);
}

TEST_F(StaffReports, ComputedColumnsAndTheBirthdayAndCriticalDateValues)
{
    const ui::ReportData service = StaffReportData(*DM, 3, Today);
    // D'Souza's row in report 3, which lists Nguyen first. From 1 June 2020 to 1 July 2025 is 1856
    // days; over 365 that is 5.08, shown as 5.1.
    const int dsouza = 1;
    // Days over 365 as a real number, shown with one decimal.
    EXPECT_DOUBLE_EQ(ui::CellNumber(service.Table("").Cell(dsouza, "LenghtService")).value(),
                     std::round(double(QDate(2020, 6, 1).daysTo(Today)) / 365.0 * 10) / 10);
    const ui::ReportData terminated = StaffReportData(*DM, 4, Today);
    EXPECT_DOUBLE_EQ(ui::CellNumber(terminated.Table("").Cell(0, "LengthService")).value(), 8.1);
    // Only WasControllable starts with "Wa", so it alone is expected to be "No"; WouldReemploy
    // differs at its second letter.
    for (const char* column : {"SurveyConducted", "WasControllable", "WouldReemploy"})
        EXPECT_EQ(ui::PlainText(terminated.Table("").Cell(0, column)),
                  QString::fromLatin1(column[0] == 'W' && column[1] == 'a' ? "No" : "Yes"));

    const ui::ReportData birthdays = StaffReportData(*DM, 9, Today);
    // The days are not ascending, 22 standing before 12, because the rows are ordered by month
    // first.
    EXPECT_EQ(Column(birthdays.Table(""), "BDay"), QStringList({"05", "22", "12", "30"}));
    EXPECT_EQ(Column(birthdays.Table(""), "Mo").first(), "January");
    const std::vector<QStringList> csv = ReadCsv(StaffReportCsv(birthdays, 9));
    // Record 0 is the header, so record 1 is the first member. The CSV joins the table's separate
    // day and month into "05 January".
    EXPECT_EQ(csv[1], QStringList({"S005", "D'Souza", "Anil", "Kitchen", "", "1/06/2020", "05 January"}));

    const ui::ReportData critical = StaffReportData(*DM, 10, Today);
    EXPECT_EQ(Column(critical.Table(""), "SentToOutlook"), QStringList({"Yes", "No"}));
    EXPECT_EQ(Column(critical.Table(""), "CustomRemReminderDate"), QStringList({"1/02/2025", ""}));
    // The reminders go to a calendar file: no mail program is named.
    for (int index : {10, 11})
        EXPECT_EQ(ReadCsv(StaffReportCsv(StaffReportData(*DM, index, Today), index)).front().back(),
                  QStringLiteral("Sent to Calendar"))
            << index;
}

TEST_F(StaffReports, AnEmptyBusinessGivesHeaderOnlyFilesReadableByTheOwner)
{
    // The report calls take no business number, so the business is switched through the fixture's
    // context. No staff row added above carries this one.
    Context.BusinessABN = "11 222 333 444";
    for (int index = 0; index < StaffReportCount; ++index) {
        const ui::ReportData data = StaffReportData(*DM, index, Today);
        EXPECT_EQ(data.Table("").RowCount(), 0) << index;
        EXPECT_EQ(ReadCsv(StaffReportCsv(data, index)).size(), 1u) << index;
    }
    const QString path = Folder + "/Current Staff Report (alphabetical).csv";
    WriteReportCsv(path, StaffReportCsv(StaffReportData(*DM, 0, Today), 0));
    QFile file(path);
    // Opened without the Text flag, so the bytes are compared as written, including the CRLF line
    // end.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "Payroll No,Surname,First Name,Department,Position,Status\r\n");
    // The mask keeps only the read and write bits of group and others, and all of them must be
    // clear.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(StaffReports, RecordSheetDataOfAMemberInEachState)
{
    // The four values cover each outcome: "I" puts the item under inclusions, "E" under
    // exclusions, and a blank or "N" leaves it out of both lists. Each listed item ends with a
    // line feed, the last one too.
    for (const char* column : {"StaffIncShiftPenalties", "StaffIncOvertime"})
        UpdateStaffColumn(*DM, Nguyen, column, TSqlParam::Text("V", "I"));
    UpdateStaffColumn(*DM, Nguyen, "StaffIncSuperannuation", TSqlParam::Text("V", "E"));
    UpdateStaffColumn(*DM, Nguyen, "StaffIncLeaveLoading", TSqlParam::Text("V", " "));
    UpdateStaffColumn(*DM, Nguyen, "StaffIncPublicHoliday", TSqlParam::Text("V", "N"));
    const ui::ReportData current = RecordSheetData(*DM, TStaffState::Current, Nguyen, Today);
    EXPECT_EQ(current.Table("").RowCount(), 1);
    EXPECT_EQ(current.Variables.value("TERMINATE"), "0");
    EXPECT_EQ(current.Variables.value("STATUS"), "Current Staff");
    EXPECT_EQ(current.Variables.value("INCLUSIONS"), "Shift Penalties\nOvertime\n");
    EXPECT_EQ(current.Variables.value("EXCLUSIONS"), "Superannuation\n");
    EXPECT_EQ(Column(current.Table("Critical"), "CustomRemItem"), QStringList({"Visa renewal"}));
    EXPECT_EQ(Column(current.Table("Archived"), "CustomRemItem"), QStringList({"Old licence"}));
    // Not in that state: no row.
    EXPECT_EQ(RecordSheetData(*DM, TStaffState::Terminated, Nguyen, Today).Table("").RowCount(), 0);

    // Written before the deletion, so the expected text can show the member's own notes kept in
    // front of the deletion date and reason.
    UpdateStaffNotes(*DM, DSouza, QStringLiteral("Kind"));
    MarkStaffDeleted(*DM, DSouza, QDate(2025, 2, 3), QStringLiteral("Left"));
    const ui::ReportData deleted = RecordSheetData(*DM, TStaffState::Deleted, DSouza, Today);
    EXPECT_EQ(deleted.Variables.value("TERMINATE"), "1");
    EXPECT_EQ(deleted.Variables.value("STATUS"), "Deleted Staff");
    EXPECT_EQ(deleted.Variables.value("NOTES"),
              "Kind\n\rDeleted: 3/02/2025\n\r**************Deleted Notes******************\n\rLeft");
    EXPECT_EQ(ui::PlainText(deleted.Table("").Cell(0, "StaffSurname")), "D'Souza");
}
