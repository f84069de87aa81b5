// SQL on Staff, StaffAdditional, CustomReminders, StaffDocuments and
// Reminders. Every value is bound; the only names put into a statement's
// text are column names of the staff column table (StaffData.h) and the
// tables that name a member (MemberTables, AppSchema.h).
#pragma once

#include "SqlParams.h"
#include "StaffData.h"
#include "WorkTransaction.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TDMGeneral;
class TQUVDatabase;
class TQUVQuery;

// An unknown column name given where a staff column is expected.
class EStaffColumnError : public rtl::Exception {
public:
    using Exception::Exception;
};

// A member who is no longer where a list showed her: another user
// terminated, recovered or deleted her, or deleted her for good, since the
// list was read. Its message is the user's (StaffMovedText).
class EStaffMemberMoved : public rtl::Exception {
public:
    using Exception::Exception;
};

// ---- lists --------------------------------------------------------------------------------

// The list of a state for the current business: current staff joined with
// StaffAdditional, the others Staff alone; ordered by `orderColumn` (a
// staff column) then surname and first name, or by surname and first name.
std::string StaffListSql(TStaffState state, std::string_view orderColumn = {});
// Opens the list on `query` (read-only).
void OpenStaffList(TDMGeneral& dm, TQUVQuery& query, TStaffState state, std::string_view orderColumn = {});

// A column of the query's current row: as text; as a date (none for NULL);
// a staff row's "first name surname", each trimmed.
QString ColumnText(TQUVQuery& query, const char* column);
QDate ColumnDate(TQUVQuery& query, const char* column);
QString MemberName(TQUVQuery& query);

// A value typed into a list cell for a Staff column, ready to bind, or the
// message that refuses it: a date in the short date format ("" or a blank
// mask is NULL; otherwise '"<typed>" is not a valid date'), a whole number,
// an amount of money for the rates (ReadMoney: "$65,000.00"), a Boolean
// ("True"/"False"), text the column can hold (Windows-1252, within its size).
// With `today` valid, a date of birth after it is refused too (BirthDateError).
struct TCellValue {
    std::optional<TSqlParam> Value;
    QString Error;
};
TCellValue StaffCellValue(const TStaffColumn& column, const QString& text, const QDate& today = {});

// The member's Staff columns set, each to the value of the parameter named
// after it, through her row taken into edit as the record sheet's Edit
// takes it: where another copy holds her record (her record sheet open
// there) the engine's "Record is locked" is raised after that short wait,
// nothing written. With `state`, written only while she is of that state,
// read under her record lock. Whether her row was written.
bool UpdateStaffMember(TDMGeneral& dm, std::int32_t staffId, const TSqlParams& columns,
                       std::optional<TStaffState> state = std::nullopt);
// One column of one member set to `value` (a parameter of any name; it is
// renamed). EStaffColumnError for a name that is not a Staff column. With
// `state`, as UpdateStaffMember.
bool UpdateStaffColumn(TDMGeneral& dm, std::int32_t staffId, std::string_view column, TSqlParam value,
                       std::optional<TStaffState> state = std::nullopt);

// ---- one member ---------------------------------------------------------------------------

// Opens the member's Staff and StaffAdditional rows live on the two queries
// (id -1 opens them empty, for adding).
void OpenStaffRecord(TDMGeneral& dm, TQUVQuery& staff, TQUVQuery& additional, std::int32_t staffId);
// Takes the member's Staff row, opened by OpenStaffRecord, into edit (its
// record lock held until it is posted or cancelled) and begins her
// StaffAdditional row when she has none. EStaffMemberMoved, nothing left in
// edit, when the row is gone or the member is no longer current: the state
// is read from the row once it is locked, so no other user moves her while
// it is edited.
void EditCurrentStaffRecord(TQUVQuery& staff, TQUVQuery& additional, std::int32_t staffId);
// Raises the engine's "Record is locked" when another copy holds the
// member's record (her record sheet is open there), as the record sheet's
// Edit finds it; nothing when she is free or gone. A change of hers is
// refused so before its dialog is shown, never after the long waits of a
// statement.
void CheckStaffRecordFree(TDMGeneral& dm, std::int32_t staffId);
// The member's state as stored now; none when her Staff row is gone.
std::optional<TStaffState> StaffMemberState(TDMGeneral& dm, std::int32_t staffId);
// What the user is told of a member whom another user moved off a list
// since it was read, by where she is now (none: deleted for good).
QString StaffMovedText(std::optional<TStaffState> now);
// The id the connection gave the Staff row it inserted last.
std::int32_t LastInsertedStaffId(TDMGeneral& dm);
// What the user is told of a staff member (`name`: "Ann Lee") whose row
// the machine failed to store (WorkTransaction.h).
TWorkTexts StaffMemberTexts(const std::string& name);
// Stores what the two queries of OpenStaffRecord hold, in one transaction:
// the Staff row (added when `staffId` is 0), then the StaffAdditional row
// under the member's id. Returns the member's id, the queries closed. On a
// failure nothing is stored, the queries are open again holding what was
// typed in the states they had, and the error passes on (EMachineError
// naming the member `name` for a failure of the machine).
std::int32_t SaveStaffRecord(TDMGeneral& dm, TQUVQuery& staff, TQUVQuery& additional, std::int32_t staffId,
                             const QString& name);
// Fills a row being added through the record sheet: the business's ABN, the
// thirteen LOGICAL columns false, StaffSalary "Wage".
void SetNewStaffDefaults(TQUVQuery& staff, const std::string& abn);

// A member stored by a staff wizard: the statement binds :ABN, :Surname,
// :FirstName, :Position, :Source, :Start, :Status, :Salary, :HourlyRate,
// :SalaryRate, :LeaveLoading, :Allowances, :RecruitmentDocs, :MonthDue,
// :ProbationDue, :AllowancesDetail, :LeaveDetail, :IncShift, :IncLeave,
// :IncOvertime, :IncHoliday, :IncSuper and :Termination; the thirteen
// compliance ticks are false.
void InsertWizardStaff(TDMGeneral& dm, const TSqlParams& values);
// The member's Staff row and its critical dates.
void DeleteStaffWithCriticalDates(TDMGeneral& dm, std::int32_t staffId);

// ---- critical dates and documents ------------------------------------------------------

// The member's active (archived false) or archived critical dates,
// ordered by critical date.
void OpenCriticalDates(TDMGeneral& dm, TQUVQuery& query, std::int32_t staffId, bool archived);
void OpenStaffDocuments(TDMGeneral& dm, TQUVQuery& query, std::int32_t staffId);

struct TCriticalDate {
    QString Item;
    QDate Critical;
    // None: no reminder wanted (stored NULL).
    std::optional<QDate> Reminder;
    QString Notes;
    // The reminder appointment's id; empty for none.
    QString Sent;
};

// The new date's CustomRemID.
std::int32_t InsertCriticalDate(TDMGeneral& dm, std::int32_t staffId, const TCriticalDate& date);
// The appointment a stored critical date stands for ("" for none), once the
// calendar has made it.
void SetCriticalDateAppointment(TDMGeneral& dm, std::int32_t criticalId, const QString& entryId);
// The member's active critical dates reminded on their own day (a wizard's
// dates, once reminders are wanted).
void RemindCriticalDatesOnTheirDay(TDMGeneral& dm, std::int32_t staffId);
// An active critical date of a member.
struct TMemberCriticalDate {
    std::int32_t Id = 0;
    QString Item;
    // None: no reminder day (a date not reminded yet, or none wanted).
    std::optional<QDate> Reminder;
    QString Notes;
    // The appointment it names; empty for none.
    QString Sent;
};
// The member's active critical dates of those words whose critical date is
// `day`, by their ids: the dates that stand for the member's reminder of
// those words on that day (the staff wizards write one for each), whatever
// reminder day and note the user has given them since.
std::vector<TMemberCriticalDate> CriticalDatesStandingFor(TDMGeneral& dm, std::int32_t staffId, const QString& item,
                                                          const QDate& day);
void UpdateCriticalDate(TDMGeneral& dm, std::int32_t criticalId, const TCriticalDate& date);
// The id of the appointment the active critical date stands for ("" for
// none). The probation's two critical dates an earlier version wrote both
// name the week before's appointment; the later of them (the due date)
// stands for the member's other probation reminder, which no critical date
// names: it is named so now.
QString CriticalDateAppointmentId(TDMGeneral& dm, std::int32_t criticalId);
void ArchiveCriticalDate(TDMGeneral& dm, std::int32_t criticalId, const QDate& today);
void DeleteCriticalDate(TDMGeneral& dm, std::int32_t criticalId);
void InsertStaffDocument(TDMGeneral& dm, std::int32_t staffId, const QString& file, const QString& name);
void DeleteStaffDocument(TDMGeneral& dm, std::int32_t documentId);

// ---- rows that name a member -------------------------------------------------------------

// Each works on `database` (the main one, or a backup's copy before it is
// restored) through `query`, set on it; a table the database lacks is
// passed over.

// Inside the database's transaction: every row of the tables of
// MemberTables that names the member gone. The appointment ids her
// reminders and critical dates named, read before.
std::vector<QString> DeleteRowsNamingMember(TDMGeneral& dm, TQUVDatabase& database, TQUVQuery& query,
                                            std::int32_t staffId);
// The staff ids that rows of MemberTables name and no Staff row holds (none
// without Staff). Those tables are read before Staff: a member another copy
// stores meanwhile, whose Staff row is stored before any row that names
// her, is never among them.
std::set<std::int32_t> StaffIdsOfNoMember(TDMGeneral& dm, TQUVDatabase& database, TQUVQuery& query);
// Inside the database's transaction: the rows naming each of `staffIds`
// gone (DeleteRowsNamingMember), then Staff read again. False when one of
// them is a member's by then (another copy gave its id to a new member
// meanwhile): the caller rolls back, so that no row of hers goes. Else
// `appointments` gets the appointment ids the rows named.
bool DeleteRowsOfNoMember(TDMGeneral& dm, TQUVDatabase& database, TQUVQuery& query,
                          const std::set<std::int32_t>& staffIds, std::vector<QString>& appointments);

// ---- reminder rows ------------------------------------------------------------------------

// The appointment ids recorded for the member's reminders of one type.
std::vector<QString> ReminderIds(TDMGeneral& dm, std::int32_t staffId, std::string_view type);
// The member's rows of the type that record no appointment id.
void DeleteBlankReminderRows(TDMGeneral& dm, std::int32_t staffId, std::string_view type);
void AddReminderRecord(TDMGeneral& dm, std::int32_t staffId, const QString& entryId, std::string_view type);
// The member's appointment of the type recorded, in one transaction with
// the member's critical dates that stand for it (CriticalDatesStandingFor
// `item` and `day`), name no appointment and are reminded on `reminder` or
// not at all: those name it and are reminded on `reminder`, since a
// critical date and the reminder it stands for are one appointment in the
// calendar.
void RecordStaffAppointment(TDMGeneral& dm, std::int32_t staffId, const QString& entryId, std::string_view type,
                            const QString& item, const QDate& day, const QDate& reminder);
// The appointment `oldId` the calendar no longer holds, replaced there by
// `newId` (a critical date's edit), in one transaction: the Reminders rows
// of the old id record the new one, and the active critical dates that
// named the old one name none (the edited date takes the new id). Without
// a new id the old one is forgotten (ForgetAppointment).
void ReplaceAppointment(TDMGeneral& dm, const QString& oldId, const QString& newId);
// An appointment the calendar no longer holds, forgotten in one transaction:
// the Reminders rows of its id go, and the active critical dates that name
// it keep no id (a date's appointment exists while it holds one), so that
// nothing makes it again.
void ForgetAppointment(TDMGeneral& dm, const QString& entryId);

// The dates of a member that the reminders are made from.
struct TMemberDates {
    // Trimmed first name + " " + trimmed surname.
    QString Name;
    QDate Birth, Start, Probation;
    // The performance review's code (ReviewMonthCode).
    std::int32_t ReviewCode = 0;
};
// The member's dates as stored; all invalid when the member is not there.
TMemberDates StaffMemberDates(TDMGeneral& dm, std::int32_t staffId);

// Whether the error is the engine's refusal of a record that another user
// holds locked ("Record is locked").
bool RecordLockedByOther(const std::exception& error);

// A Reminders row of a member of the current business, with the member's
// dates the appointment was made from.
struct TRecordedReminder {
    std::int32_t StaffId = 0;
    QString Id;
    std::string Type;
    // Trimmed first name + " " + trimmed surname.
    QString Name;
    QDate Birth, Start, Probation;
    std::string ReviewMonth;
};
// Every such row with an id.
std::vector<TRecordedReminder> BusinessReminderRows(TDMGeneral& dm);
// The same of the business of that ABN.
std::vector<TRecordedReminder> BusinessReminderRows(TDMGeneral& dm, const std::string& abn);
// The current business's active critical dates that hold an appointment
// (a reminder date and an id), by their ids.
struct TRecordedCriticalDate {
    QString Id;
    QString Item;
    QString Notes;
    QDate Reminder;
};
std::vector<TRecordedCriticalDate> BusinessCriticalDateReminders(TDMGeneral& dm);
// The same of the business of that ABN.
std::vector<TRecordedCriticalDate> BusinessCriticalDateReminders(TDMGeneral& dm, const std::string& abn);

// A getting-compliant reminder of the current business.
struct TRecordedComplianceReminder {
    QString Id;
    QDate Day;
    QStringList Names;
};
// Records the reminder made for the business (the table is made when it is
// the first); a failure leaves nothing of it.
void RecordComplianceReminder(TDMGeneral& dm, const TRecordedComplianceReminder& reminder);
// The current business's getting-compliant reminders in the order they were made.
std::vector<TRecordedComplianceReminder> BusinessComplianceReminders(TDMGeneral& dm);
// The same of the business of that ABN.
std::vector<TRecordedComplianceReminder> BusinessComplianceReminders(TDMGeneral& dm, const std::string& abn);
