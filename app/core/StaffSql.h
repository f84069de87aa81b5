// SQL on Staff, StaffAdditional, CustomReminders, StaffDocuments and
// Reminders. Every value is bound; the only names put into a statement's
// text are column names of the staff column table (StaffData.h).
#pragma once

#include "SqlParams.h"
#include "StaffData.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TDMGeneral;
class TQUVQuery;

// An unknown column name given where a staff column is expected.
class EStaffColumnError : public rtl::Exception {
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

// A value typed into a list cell for a Staff column, ready to bind, or the
// message that refuses it: a date in the short date format ("" or a blank
// mask is NULL; otherwise '"<typed>" is not a valid date'), a number, a
// Boolean ("True"/"False"), text the column can hold (Windows-1252, within
// its size).
struct TCellValue {
    std::optional<TSqlParam> Value;
    QString Error;
};
TCellValue StaffCellValue(const TStaffColumn& column, const QString& text);

// One column of one member set to `value` (a parameter of any name; it is
// renamed). EStaffColumnError for a name that is not a Staff column.
void UpdateStaffColumn(TDMGeneral& dm, std::int32_t staffId, std::string_view column, TSqlParam value);

// ---- one member ---------------------------------------------------------------------------

// Opens the member's Staff and StaffAdditional rows live on the two queries
// (id -1 opens them empty, for adding).
void OpenStaffRecord(TDMGeneral& dm, TQUVQuery& staff, TQUVQuery& additional, std::int32_t staffId);
// The id the connection gave the Staff row it inserted last.
std::int32_t LastInsertedStaffId(TDMGeneral& dm);
// Fills a row being added through the record sheet: the business's ABN, the
// thirteen LOGICAL columns false, StaffSalary "Wage".
void SetNewStaffDefaults(TQUVQuery& staff, const std::string& abn);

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

void InsertCriticalDate(TDMGeneral& dm, std::int32_t staffId, const TCriticalDate& date);
void UpdateCriticalDate(TDMGeneral& dm, std::int32_t criticalId, const TCriticalDate& date);
void ArchiveCriticalDate(TDMGeneral& dm, std::int32_t criticalId, const QDate& today);
void DeleteCriticalDate(TDMGeneral& dm, std::int32_t criticalId);
void InsertStaffDocument(TDMGeneral& dm, std::int32_t staffId, const QString& file, const QString& name);
void DeleteStaffDocument(TDMGeneral& dm, std::int32_t documentId);

// ---- reminder rows ------------------------------------------------------------------------

// The appointment ids recorded for the member's reminders of one type.
std::vector<QString> ReminderIds(TDMGeneral& dm, std::int32_t staffId, std::string_view type);
void DeleteReminderRows(TDMGeneral& dm, std::int32_t staffId, std::string_view type);
void AddReminderRecord(TDMGeneral& dm, std::int32_t staffId, const QString& entryId, std::string_view type);
