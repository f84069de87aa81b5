// The staff data model on a started data module: the column table, states
// and length of service, the lists of one business, grid writes, the new
// member's id, critical dates and document links, and the CSV export.
#include "StaffTestSupport.h"

#include "QUVDatabase.h"
#include "QUVQuery.h"
#include "StaffData.h"
#include "StaffExport.h"
#include "StaffLifecycle.h"
#include "StaffSql.h"
#include "UiText.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Pasted between quotes in a statement, this text would close the literal, start a DELETE and
// comment out the rest. The tests use it as a value, which must be stored unchanged, and as a
// column name, which must be refused.
const char* const SqlInjection = "'; DELETE FROM Staff; --";

// Walks the whole result and leaves the cursor past the last row, so a caller must go back with
// First before reading a field.
int RowCount(TQUVQuery& query)
{
    int rows = 0;
    for (query.First(); !query.Eof(); query.Next())
        ++rows;
    return rows;
}

// Returns the surnames in the order the query delivers them, so comparing the result checks the
// sorting as well as the membership. Like RowCount it leaves the cursor at the end.
std::vector<std::string> Surnames(TQUVQuery& query)
{
    std::vector<std::string> names;
    for (query.First(); !query.Eof(); query.Next())
        names.push_back(query.FieldByName("StaffSurname").AsString());
    return names;
}

TEST(StaffColumns, TablesInOrderWithTheirLabels)
{
    EXPECT_STREQ(StaffColumns.front().Name, "StaffID");
    EXPECT_STREQ(StaffColumns[25].Name, "StaffPerformanceReviewMonthDue");
    EXPECT_STREQ(StaffColumns.back().Name, "StaffTerminationNotice");
    EXPECT_STREQ(StaffAdditionalColumns.front().Name, "StaffHomeStreet");
    EXPECT_STREQ(StaffAdditionalColumns.back().Name, "StaffSuperFundContactNumber");
    EXPECT_EQ(CurrentListColumns().size(), 78u);
    // The lookup ignores letter case but needs the whole name. The assertion stops the test before
    // the next lines dereference a null result.
    ASSERT_NE(FindStaffColumn("staffphonebussiness"), nullptr);
    EXPECT_STREQ(FindStaffColumn("StaffPhoneBussiness")->Label, "Phone Bussiness");
    // This column is known to the lookup but isn't one of the Staff table's own, which is why
    // UpdateStaffColumn refuses it in the sorting test.
    EXPECT_FALSE(IsStaffTableColumn(*FindStaffColumn("StaffEmail")));
    // None of these may resolve to a column: a mere prefix, a name followed by a semicolon or a
    // sort direction, and a whole statement all give null.
    for (const char* name : {"", "Staff", "StaffID;", "StaffSurname DESC", SqlInjection})
        EXPECT_EQ(FindStaffColumn(name), nullptr) << name;
}

TEST(StaffStates, ADeleteDateMakesADeletedMemberWhateverElseIsSet)
{
    EXPECT_EQ(StaffStateOf(false, false), TStaffState::Current);
    EXPECT_EQ(StaffStateOf(true, false), TStaffState::Terminated);
    EXPECT_EQ(StaffStateOf(true, true), TStaffState::Deleted);
    EXPECT_EQ(StaffStateOf(false, true), TStaffState::Deleted);
}

TEST(StaffStates, LengthOfService)
{
    // The service is counted in days divided by 365, so leap days show: 1 July 2014 to 1 July 2024
    // is 3653 days, or about 10.008 years, and the five years to 1 July 2019 are 1826 days, or
    // about 5.003.
    const QDate today(2024, 7, 1), start(2014, 7, 1), end(2019, 7, 1);
    struct TCase {
        TStaffState State;
        QDate Start, End;
        std::optional<double> Years;
    };
    // A current member is measured up to today, the others up to their end date. A missing start,
    // a missing end for a deleted member, or a start later than the closing day gives no value
    // instead of zero or a negative number. An empty pair of braces makes a null QDate.
    const std::vector<TCase> cases{
        {TStaffState::Current, start, {}, start.daysTo(today) / 365.0},
        {TStaffState::Current, {}, {}, std::nullopt},
        {TStaffState::Current, today.addDays(-2), {}, 2 / 365.0},
        {TStaffState::Current, today.addDays(1), {}, std::nullopt},
        {TStaffState::Terminated, start, end, start.daysTo(end) / 365.0},
        {TStaffState::Terminated, {}, end, std::nullopt},
        {TStaffState::Deleted, start, end, start.daysTo(end) / 365.0},
        {TStaffState::Deleted, {}, end, std::nullopt},
        {TStaffState::Deleted, end.addDays(1), end, std::nullopt},
        {TStaffState::Deleted, start, {}, std::nullopt},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LengthOfService(c.State, c.Start, c.End, today), c.Years)
            << static_cast<int>(c.State) << ' ' << c.Start.toString().toStdString();
}

TEST(StaffStates, InclusionListsTakeTheCaptionsOfOneMarkInReportOrder)
{
    // The map sorts its keys, which would put Public Holiday before Shift Penalties. The expected
    // text has them the other way round, so the order must come from InclusionList itself.
    // Overtime, marked with a blank, appears in neither list.
    const std::map<std::string, std::string> marks{{"StaffIncShiftPenalties", "E"},
                                                    {"StaffIncLeaveLoading", "I"},
                                                    {"StaffIncOvertime", " "},
                                                    {"StaffIncPublicHoliday", "E"},
                                                    {"StaffIncSuperannuation", "I"}};
    // The at call throws for a key the map lacks, so the test also fails if InclusionList asks for
    // a column outside these five.
    auto markOf = [&](const char* column) { return marks.at(column); };
    EXPECT_EQ(InclusionList(markOf, IncludedMark), QStringLiteral("Leave Loading\nSuperannuation\n"));
    EXPECT_EQ(InclusionList(markOf, ExcludedMark), QStringLiteral("Shift Penalties\nPublic Holiday\n"));
}

TEST(StaffCells, TypedTextIsCheckedAgainstItsColumn)
{
    struct TCase {
        const char* Column;
        QString Typed;
        bool Accepted;
        QString Error;
    };
    // The date rows cover a day the month lacks, a day of zero and a five-digit year; a mask with
    // no digits counts as empty and is accepted. A decimal is fine for the hourly rate but not for
    // the review rating. The euro sign passes although Latin-1 lacks it, while the Chinese
    // character is refused.
    const std::vector<TCase> cases{
        {"StaffDateOfBirth", QStringLiteral("3/11/1979"), true, {}},
        {"StaffDateOfBirth", QStringLiteral("  /  /    "), true, {}},
        {"StaffDateOfBirth", QStringLiteral("31/02/1990"), false, QStringLiteral("\"31/02/1990\" is not a valid date")},
        {"StaffStartDate", QStringLiteral("00/01/2020"), false, QStringLiteral("\"00/01/2020\" is not a valid date")},
        {"StaffStartDate", QStringLiteral("1/1/10000"), false, QStringLiteral("\"1/1/10000\" is not a valid date")},
        {"StaffHourlyRate", QStringLiteral("28.5"), true, {}},
        {"StaffHourlyRate", QStringLiteral("28,5"), false, QStringLiteral("\"28,5\" is not a valid number")},
        {"StaffPerformanceReviewRating", QStringLiteral("4.5"), false, QStringLiteral("\"4.5\" is not a valid number")},
        {"StaffSurname", QString(50, QLatin1Char('x')), true, {}},
        {"StaffSurname", QString(51, QLatin1Char('x')), false, QStringLiteral("\"Surname\" holds at most 50 characters.")},
        {"StaffSurname", QStringLiteral("Caf\u00e9 \u20ac"), true, {}},
        {"StaffSurname", QStringLiteral("\u4e2d"), false, {}},
    };
    for (const TCase& c : cases) {
        const TCellValue value = StaffCellValue(*FindStaffColumn(c.Column), c.Typed);
        EXPECT_EQ(value.Value.has_value(), c.Accepted) << c.Column << ' ' << c.Typed.toStdString();
        EXPECT_EQ(value.Error.isEmpty(), c.Accepted) << c.Column << ' ' << c.Typed.toStdString();
        // The last row is refused too, but leaves its expected message empty; for it the check
        // above only asks that there is some message.
        if (!c.Error.isEmpty()) {
            EXPECT_EQ(value.Error, c.Error);
        }
    }
    // A blank date mask yields a value that is NULL, not a missing value, so emptying the cell can
    // clear the stored date.
    EXPECT_TRUE(StaffCellValue(*FindStaffColumn("StaffDateOfBirth"), QStringLiteral(" /  / ")).Value->Value.IsNull());
}

class StaffSqlTest : public TStaffFixture {};

TEST_F(StaffSqlTest, ListsHoldOneStateOfOneBusiness)
{
    const int other = AddMember("12 345 678 900", "Nguyen", "Olivia");
    const int both = AddMember("0", "Zed", "Both");
    // Sets both dates on one member, with the single parameter D serving both places in the
    // statement. She must then turn up in the deleted list only, since the delete date outweighs
    // the termination date.
    DM->ExecSQLText(DM->qryTemp, "UPDATE Staff SET StaffTerminationDate=:D, StaffDeleteDate=:D WHERE StaffID=:ID",
                    {TSqlParam::Date("D", DateValue(QDate(2024, 1, 2))), TSqlParam::Integer("ID", both)});
    TQUVQuery list;
    OpenStaffList(*DM, list, TStaffState::Current);
    EXPECT_EQ(Surnames(list), (std::vector<std::string>{"Nguyen", "Sharma", "Thompson"}));
    EXPECT_EQ(list.FieldCount(), 79) << "Staff's 47 columns and StaffAdditional's 32";
    // Both businesses have a Nguyen, so the surnames alone can't show whose row was listed; the id
    // can.
    for (list.First(); !list.Eof(); list.Next())
        EXPECT_NE(list.FieldByName("StaffID").AsInteger(), other);
    OpenStaffList(*DM, list, TStaffState::Terminated);
    EXPECT_EQ(Surnames(list), (std::vector<std::string>{"O'Brien"}));
    OpenStaffList(*DM, list, TStaffState::Deleted);
    EXPECT_EQ(Surnames(list), (std::vector<std::string>{"Zed"}));
    // The business is taken from the context each time a list is opened, so changing it here and
    // reopening the same query is enough to switch lists.
    Context.BusinessABN = "12 345 678 900";
    OpenStaffList(*DM, list, TStaffState::Current);
    EXPECT_EQ(Surnames(list), (std::vector<std::string>{"Nguyen"}));
    // A business without members gives an empty list in each state, not an error.
    Context.BusinessABN = "99";
    for (TStaffState state : {TStaffState::Current, TStaffState::Terminated, TStaffState::Deleted}) {
        OpenStaffList(*DM, list, state);
        EXPECT_TRUE(list.IsEmpty());
    }
}

TEST_F(StaffSqlTest, SortingTakesTheColumnThenTheNamesAndOnlyStaffColumns)
{
    AddMember("0", "Adams", "Zoe", "Sales");
    AddMember("0", "Adams", "Amy", "Sales");
    TQUVQuery list;
    OpenStaffList(*DM, list, TStaffState::Current, "StaffDepartment");
    // The department decides first, so Nguyen and Sharma come before the two Adams rows in Sales.
    // Those two tie on department and surname and are told apart by first name: Amy precedes Zoe
    // although she was added later.
    EXPECT_EQ(Surnames(list), (std::vector<std::string>{"Nguyen", "Sharma", "Adams", "Adams", "Thompson"}));
    list.First();
    // Two steps from the first row reach the third, which is the first of the two Adams rows.
    for (int i = 0; i < 2; ++i)
        list.Next();
    EXPECT_EQ(list.FieldByName("StaffFirstName").AsString(), "Amy");
    EXPECT_EQ(list.FieldCount(), 79);
    // The sort column becomes part of the SQL text and can't be passed as a parameter, so an
    // unknown name has to throw before a statement is built from it.
    EXPECT_THROW(StaffListSql(TStaffState::Current, "StaffSurname; DROP TABLE Staff"), EStaffColumnError);
    EXPECT_THROW(UpdateStaffColumn(*DM, 1, "StaffEmail", TSqlParam::Text("v", "x")), EStaffColumnError);
}

TEST_F(StaffSqlTest, ColumnWritesKeepQuotesAndStatementsAsText)
{
    const int id = AddMember("0", "Plain", "Pat");
    const std::size_t before = TDatabaseProbe(DatabaseFile()).Count("Staff");
    // The parameter is named x here and v in other tests; the column written is chosen by the
    // separate column argument, not by the parameter's name.
    UpdateStaffColumn(*DM, id, "StaffSurname", TSqlParam::Text("x", SqlInjection));
    UpdateStaffColumn(*DM, id, "StaffStatus", TSqlParam::Text("x", "Part time"));
    UpdateStaffColumn(*DM, id, "StaffSignedPD", TSqlParam::Boolean("x", true));
    EXPECT_EQ(StaffValue(id, "StaffSurname"), SqlInjection);
    EXPECT_EQ(StaffValue(id, "StaffStatus"), "Part time");
    EXPECT_EQ(StaffValue(id, "StaffSignedPD"), "True");
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("Staff"), before);
    // The stored value shows that the text arrived whole; this shows that it travelled as a
    // parameter and never became part of a statement.
    for (const TSqlStatement& statement : Statements)
        EXPECT_EQ(statement.Text.find("DELETE FROM Staff"), std::string::npos) << statement.Text;
}

// Each write of a member's list or life cycle is made only while she is of
// the state it starts from, checked by the statement that writes: a member
// another connection terminated, deleted or deleted for good meanwhile is
// answered false and her row stays as that connection left it.
TEST_F(StaffSqlTest, AMembersWriteIsMadeOnlyWhileSheIsOfTheStateItStartsFrom)
{
    TTermination termination;
    termination.Date = QDate(2025, 3, 14);
    // Each entry pairs a write with the one state in which it must succeed. The Write function
    // passes on the answer of the call, true when the row was changed. MarkStaffDeleted appears
    // twice: without its last argument it expects a current member, and a terminated one has to be
    // asked for.
    const struct {
        const char* Name;
        TStaffState From;
        std::function<bool(int)> Write;
    } writes[] = {
        {"Terminate", TStaffState::Current, [&](int id) { return TerminateStaff(*DM, id, termination); }},
        {"Recover", TStaffState::Terminated, [&](int id) { return RecoverStaff(*DM, id, QStringLiteral("Back")); }},
        {"Delete a current member", TStaffState::Current,
         [&](int id) { return MarkStaffDeleted(*DM, id, QDate(2025, 4, 1), QStringLiteral("Gone")); }},
        {"Delete a terminated member", TStaffState::Terminated,
         [&](int id) {
             return MarkStaffDeleted(*DM, id, QDate(2025, 4, 1), QStringLiteral("Gone"), TStaffState::Terminated);
         }},
        {"Notes", TStaffState::Current, [&](int id) { return UpdateStaffNotes(*DM, id, QStringLiteral("Kind")); }},
        {"A cell of the current list", TStaffState::Current,
         [&](int id) {
             return UpdateStaffColumn(*DM, id, "StaffDepartment", TSqlParam::Text("v", "Sales"), TStaffState::Current);
         }},
        {"A cell of the terminated list", TStaffState::Terminated,
         [&](int id) {
             return UpdateStaffColumn(*DM, id, "StaffDepartment", TSqlParam::Text("v", "Sales"),
                                      TStaffState::Terminated);
         }},
    };
    // How another connection left the member (none: deleted for good).
    const std::optional<TStaffState> states[] = {TStaffState::Current, TStaffState::Terminated,
                                                 TStaffState::Deleted, std::nullopt};
    const TSqlParam day = TSqlParam::Date("Day", DateValue(QDate(2025, 2, 1)));
    // Seven writes meet four states, 28 combinations. Each gets a member of its own, so no earlier
    // write can affect the row under test.
    for (const auto& write : writes)
        for (const std::optional<TStaffState>& state : states) {
            SCOPED_TRACE(std::string(write.Name) + ", the member " +
                         (state ? StaffStateWord(*state).toStdString() : std::string("gone")));
            const int id = AddMember("0", "Moved", "Mia");
            const std::string where = " WHERE StaffID=" + std::to_string(id);
            // The probe works on the same database file outside the data module, and so plays the
            // other connection that changes the member first.
            TDatabaseProbe other(DatabaseFile());
            if (state == TStaffState::Terminated)
                other.Exec("UPDATE Staff SET StaffTerminationDate=:Day" + where, {day});
            else if (state == TStaffState::Deleted)
                other.Exec("UPDATE Staff SET StaffDeleteDate=:Day" + where, {day});
            else if (!state)
                other.Exec("DELETE FROM Staff" + where);
            EXPECT_EQ(StaffMemberState(*DM, id), state);
            // Taken after the other connection's change and before the write, so a difference
            // later can only come from the write under test.
            const std::vector<std::string> before = other.Rows("SELECT * FROM Staff" + where);
            // An optional without a value equals no state, so for a member deleted for good each
            // of the writes must answer false.
            const bool ofTheState = state == write.From;
            EXPECT_EQ(write.Write(id), ofTheState);
            // A refused write must leave every column as it was, and an accepted one must change
            // at least one. For a member who is gone both reads are empty and therefore equal. The
            // values written have to differ from those AddMember stores, or an accepted write
            // would look like none.
            EXPECT_EQ(other.Rows("SELECT * FROM Staff" + where) == before, !ofTheState);
        }
}

TEST_F(StaffSqlTest, ANewMembersIdIsItsOwnEvenAfterAnotherConnectionAddedOne)
{
    const int mine = AddMember("0", "Mine", "Me");
    TDatabaseProbe other(DatabaseFile());
    other.Exec("INSERT INTO Staff (StaffABN, StaffSurname) VALUES ('12', 'Theirs')");
    // The other connection's row now has the highest id, so reading the maximum would return the
    // wrong member. LastInsertedStaffId has to answer for the data module's own insert.
    const int highest = std::stoi(other.Value("SELECT MAX(StaffID) FROM Staff"));
    EXPECT_GT(highest, mine);
    EXPECT_EQ(LastInsertedStaffId(*DM), mine);
    EXPECT_EQ(StaffValue(mine, "StaffSurname"), "Mine");
}

TEST_F(StaffSqlTest, ARecordSheetRowTakesItsDefaults)
{
    TQUVQuery staff, additional;
    // No member has the id -1, so both queries open without rows but with their columns, ready for
    // Append.
    OpenStaffRecord(*DM, staff, additional, -1);
    EXPECT_TRUE(staff.IsEmpty());
    staff.Append();
    // The defaults go in between Append and Post because they are written to the row being added.
    // Fields typed afterwards, such as the surname, are saved by the same Post.
    SetNewStaffDefaults(staff, "0");
    staff.FieldByName("StaffSurname").SetAsString("New");
    staff.Post();
    const int id = LastInsertedStaffId(*DM);
    EXPECT_EQ(StaffValue(id, "StaffABN"), "0");
    EXPECT_EQ(StaffValue(id, "StaffSalary"), "Wage");
    for (const char* logical : {"StaffRecruitmentDocs", "StaffOCSigned", "StaffMandatoryTraining2Completed"})
        EXPECT_EQ(StaffValue(id, logical), "False") << logical;
    // These columns get no default and stay NULL, so a question not yet answered can be told from
    // one answered with False.
    for (const char* unset : {"StaffExitSurveyConducted", "StaffWouldReemploy", "StaffStatus", "StaffStartDate"})
        EXPECT_EQ(StaffValue(id, unset), "NULL") << unset;
}

TEST_F(StaffSqlTest, CriticalDatesStoreTextAsTypedAndNoReminderAsNull)
{
    const int id = AddMember("0", "Dates", "Dee");
    InsertCriticalDate(*DM, id, {QStringLiteral("O'Brien's licence"), QDate(2025, 3, 1), std::nullopt,
                                 QString::fromLatin1(SqlInjection), {}});
    // Added second but expected first, so the list doesn't simply follow the order of insertion.
    InsertCriticalDate(*DM, id, {QStringLiteral("First aid"), QDate(2025, 1, 1), QDate(2024, 12, 1),
                                 QStringLiteral("line one\r\nline two"), QStringLiteral("cal-9")});
    TQUVQuery query;
    OpenCriticalDates(*DM, query, id, false);
    ASSERT_EQ(RowCount(query), 2);
    // RowCount left the cursor at the end, so it must return to the first row before any field is
    // read.
    query.First();
    EXPECT_EQ(query.FieldByName("CustomRemItem").AsString(), "First aid");
    EXPECT_EQ(query.FieldByName("CustomRemSent").AsString(), "cal-9");
    query.Next();
    EXPECT_EQ(query.FieldByName("CustomRemItem").AsString(), "O'Brien's licence");
    EXPECT_TRUE(query.FieldByName("CustomRemReminderDate").IsNull());
    EXPECT_EQ(query.FieldByName("CustomRemNotes").AsString(), SqlInjection);
    EXPECT_TRUE(query.FieldByName("CustomRemSent").AsString().empty());
    // The cursor is on the second row here, so this is the id of the licence entry; it is kept
    // because the query is reopened below.
    const int critical = query.FieldByName("CustomRemID").AsInteger();
    // Archiving moves the entry from the list opened with false to the one opened with true: one
    // row stays in the former.
    ArchiveCriticalDate(*DM, critical, QDate(2024, 6, 30));
    OpenCriticalDates(*DM, query, id, false);
    EXPECT_EQ(RowCount(query), 1);
    OpenCriticalDates(*DM, query, id, true);
    ASSERT_FALSE(query.IsEmpty());
    EXPECT_EQ(DateOfValue(query.FieldByName("CustomRemArchiveDate").AsDateTime()), QDate(2024, 6, 30));
    DeleteCriticalDate(*DM, critical);
    OpenCriticalDates(*DM, query, id, true);
    EXPECT_TRUE(query.IsEmpty());
}

TEST_F(StaffSqlTest, DocumentLinksBelongToTheirMember)
{
    const int id = AddMember("0", "Docs", "Dan");
    InsertStaffDocument(*DM, id, QStringLiteral("/home/o'brien/contract.pdf"), QString::fromLatin1(SqlInjection));
    // This link carries another member's id and must stay out of the list. As deleting a single
    // link empties that list below, it can't have been in it.
    InsertStaffDocument(*DM, id + 1000, QStringLiteral("/tmp/other.pdf"), QStringLiteral("other"));
    TQUVQuery query;
    OpenStaffDocuments(*DM, query, id);
    ASSERT_FALSE(query.IsEmpty());
    EXPECT_EQ(query.FieldByName("StaffDocFile").AsString(), "/home/o'brien/contract.pdf");
    EXPECT_EQ(query.FieldByName("StaffDocName").AsString(), SqlInjection);
    DeleteStaffDocument(*DM, query.FieldByName("StaffDocID").AsInteger());
    // The query is opened again because the rows it already holds needn't reflect the deletion.
    OpenStaffDocuments(*DM, query, id);
    EXPECT_TRUE(query.IsEmpty());
}

TEST_F(StaffSqlTest, ExportQuotesEveryValueAndReadsBackWithACsvParser)
{
    // The two names hold an apostrophe, semicolons, double quotes and a comma, which test the CSV
    // quoting. The leading apostrophe also sorts this member ahead of the others, so her row comes
    // right after the header.
    const int id = AddMember("0", SqlInjection, "Say \"Hi\", O'Brien");
    UpdateStaffColumn(*DM, id, "StaffStartDate", TSqlParam::Date("v", DateValue(QDate(2020, 2, 3))));
    UpdateStaffColumn(*DM, id, "StaffSignedPD", TSqlParam::Boolean("v", true));
    TQUVQuery list;
    OpenStaffList(*DM, list, TStaffState::Current);
    std::vector<TCsvColumn> columns;
    // Each pair joins the field read from the list with the label written in the header. The list
    // has 79 fields but 78 columns are exported, so columns are matched by name and not by
    // position.
    for (const TStaffColumn* column : CurrentListColumns())
        columns.push_back({column->Name, QString::fromLatin1(column->Label)});
    const QString path = Folder + QStringLiteral("/Current Staff Data.csv");
    WriteStaffCsv(path, list, columns);
    // The comparison is exact: any right for the group or for others would fail it.
    EXPECT_EQ(std::filesystem::status(path.toStdString()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("Staff ID,ABN,Payroll Number,Surname,First Name,Date of Birth,"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 5) << "the header and four members";
    const std::vector<QStringList> records = ReadCsv(bytes);
    // Checked with an assertion because the lines below index the records directly.
    ASSERT_EQ(records.size(), 5u);
    // A comma inside a value must not split it, so even the row with the comma in its first name
    // has to read back as 78 fields.
    for (const QStringList& record : records)
        EXPECT_EQ(record.size(), 78);
    const QStringList& row = records[1];
    EXPECT_EQ(row[3], QString::fromLatin1(SqlInjection));
    // The inner double quotes have to survive both the writing and the parsing, so the text must
    // equal the one passed to AddMember.
    EXPECT_EQ(row[4], QStringLiteral("Say \"Hi\", O'Brien"));
    // Dates are exported with the day unpadded and the month in two digits: 3 February 2020
    // becomes 3/02/2020.
    EXPECT_EQ(row[9], QStringLiteral("3/02/2020"));
    EXPECT_EQ(row[20], QStringLiteral("True"));
    EXPECT_EQ(records[2][3], QStringLiteral("Nguyen"));
}

} // namespace
