/*
 * Reads and writes a business's staff members, critical dates, documents and reminder rows as
 * parameterised SQL. A member's stored row is changed through a live query taken into edit, so
 * that her record lock covers both the check of her state and the post. Other statements mostly
 * run on the shared dm.qryTemp; a function that calls another one using it must first copy out its
 * values and close it. Writes that belong together run in the caller's transaction or in one
 * opened here, while several of the deletes open none and rely on the caller. An appointment id
 * may stand both in Reminders and in CustomRemSent of a critical date, so the functions that
 * record, replace or forget an appointment update the two tables together.
 */
#include "StaffSql.h"

#include "AppContext.h"
#include "AppSchema.h"
#include "DBText.h"
#include "DM1.h"
#include "Money.h"
#include "QUVDatabase.h"
#include "QUVQuery.h"
#include "SqlParams.h"
#include "QUVDataSet.h"
#include "QUVTable.h"
#include "UiText.h"
#include "WorkTransaction.h"
#include "DateTime.h"
#include "FormatSettings.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace {

// A column name cannot be bound as a parameter, so it must match the column table before it goes
// into SQL text or FieldByName. Callers use the Name of the column returned, not the text they
// were given. With staffTableOnly a column that is not in Staff itself is refused too.
const TStaffColumn& StaffColumnOrRaise(std::string_view name, bool staffTableOnly)
{
    const TStaffColumn* column = FindStaffColumn(name);
    if (!column || (staffTableOnly && !IsStaffTableColumn(*column)))
        throw EStaffColumnError("\"" + std::string(name) + "\" is not a staff column");
    return *column;
}

// StaffCellValue names its parameter "Value", while UpdateStaffMember takes a parameter's name as
// the field to set. This gives the parameter the column's name in between.
TSqlParam Renamed(TSqlParam param, std::string name)
{
    param.Name = std::move(name);
    return param;
}

// The five values that the insert and the update of a critical date share. The caller appends
// ":ID", which is the member's id in the insert and the critical date's own id in the update. A
// missing reminder and an empty appointment id become typed NULLs, which the IS NOT NULL filters
// of the reads rely on.
TSqlParams CriticalDateParams(const TCriticalDate& date)
{
    return {TSqlParam::Text("Item", ui::ToAnsiOrRaise(date.Item)),
            TSqlParam::Date("Critical", DateValue(date.Critical)),
            date.Reminder ? TSqlParam::Date("Reminder", DateValue(*date.Reminder))
                          : TSqlParam::Null("Reminder", db::ftDate),
            TSqlParam::Memo("Notes", ui::ToAnsiOrRaise(date.Notes)),
            date.Sent.isEmpty() ? TSqlParam::Null("Sent", db::ftString)
                                : TSqlParam::Text("Sent", ui::ToAnsiOrRaise(date.Sent))};
}

// Runs `work` in a transaction of its own (or in the caller's): all of it
// is stored or none.
template <class Work>
void InTransaction(TDMGeneral& dm, const Work& work)
{
    // Inside a caller's transaction the work just joins it: nothing is committed here, and an
    // exception passes through for the caller to roll back.
    if (dm.DB.InTransaction()) {
        work();
        return;
    }
    dm.DB.StartTransaction();
    try {
        work();
        dm.DB.Commit(true);
    } catch (...) {
        // The rollback is asked for only while a transaction is still open, since the exception
        // may come from Commit itself. The first failure is then the one passed on.
        if (dm.DB.InTransaction())
            dm.DB.Rollback();
        throw;
    }
}

} // namespace

// ---- lists --------------------------------------------------------------------------------

std::string StaffListSql(TStaffState state, std::string_view orderColumn)
{
    // The LEFT JOIN keeps current members who have no StaffAdditional row. The other two lists
    // read Staff alone, so a StaffAdditional column is there to order by in the Current list.
    std::string sql = state == TStaffState::Current
                          ? "SELECT * FROM Staff LEFT JOIN StaffAdditional ON Staff.StaffID=StaffAdditional.StaffID"
                          : "SELECT * FROM Staff";
    sql += " WHERE StaffABN=:ABN AND ";
    sql += StaffStateClause(state);
    sql += " ORDER BY ";
    // The chosen column goes before the names, which then settle ties: StaffDateOfBirth gives
    // "ORDER BY StaffDateOfBirth, StaffSurname, StaffFirstName". An unknown column raises
    // EStaffColumnError before anything is opened.
    if (!orderColumn.empty()) {
        sql += StaffColumnOrRaise(orderColumn, false).Name;
        sql += ", ";
    }
    sql += "StaffSurname, StaffFirstName";
    return sql;
}

// The result is not requested live, as the list is for reading. The statement's ":ABN" is bound
// here, which limits the list to the current business.
void OpenStaffList(TDMGeneral& dm, TQUVQuery& query, TStaffState state, std::string_view orderColumn)
{
    query.SetDatabaseName("DB");
    query.RequestLive = false;
    dm.ReopenQuery(query, StaffListSql(state, orderColumn), {AbnParam(dm)});
}

// Turns a cell's typed text into a parameter of the column's type. The result holds either a
// parameter and an empty error, or no parameter and the text to show the user. Bad input is thus
// an answer and not an exception, and empty input is a NULL of a fitting type.
TCellValue StaffCellValue(const TStaffColumn& column, const QString& text, const QDate& today)
{
    const QString bare = text.trimmed();
    // An edit mask left unfilled counts as blank: "  /  /    " trims to "/  /", and without its
    // slashes nothing but spaces is left. This test serves dates; numbers and logicals test the
    // trimmed text itself.
    const bool blank = QString(bare).remove(QLatin1Char('/')).trimmed().isEmpty();
    const db::TFieldType nullType = column.Type == TStaffColumnType::Date      ? db::ftDate
                                    : column.Type == TStaffColumnType::Float   ? db::ftFloat
                                    : column.Type == TStaffColumnType::Integer ? db::ftInteger
                                    : column.Type == TStaffColumnType::Logical ? db::ftBoolean
                                                                               : db::ftString;
    switch (column.Type) {
    case TStaffColumnType::Date: {
        if (blank)
            return {TSqlParam::Null("Value", nullType), {}};
        // The conversion to ANSI stands inside the try as well, so text that cannot be converted
        // gets the same "not a valid date" answer as text StrToDate refuses.
        try {
            const double date = rtl::StrToDate(ui::ToAnsiOrRaise(bare), ProgramFormatSettings());
            int year = 0, month = 0, day = 0;
            rtl::DecodeDate(date, year, month, day);
            if (year < FirstStaffYear || year > LastStaffYear)
                return {std::nullopt, QStringLiteral("\"%1\" is not a date from %2 to %3")
                                          .arg(text)
                                          .arg(FirstStaffYear)
                                          .arg(LastStaffYear)};
            // A value below 1 is not accepted: it leaves the block and ends in the "not a valid
            // date" answer below.
            if (date >= 1) {
                // The birth date has a further check against today and the typed text. A caller
                // that passes an invalid `today` turns that check off; the year range above holds
                // either way.
                if (today.isValid() && column.Name == std::string_view("StaffDateOfBirth"))
                    if (QString error = BirthDateError(DateOfValue(date), today, text); !error.isEmpty())
                        return {std::nullopt, std::move(error)};
                return {TSqlParam::Date("Value", date), {}};
            }
        } catch (const std::exception&) {
        }
        return {std::nullopt, QLatin1Char('"') + text + QStringLiteral("\" is not a valid date")};
    }
    case TStaffColumnType::Float:
    case TStaffColumnType::Integer: {
        if (bare.isEmpty())
            return {TSqlParam::Null("Value", nullType), {}};
        bool ok = false;
        if (column.Type == TStaffColumnType::Integer) {
            // toInt refuses "12.5", "1,000" and numbers beyond 32 bits, which then get the "not a
            // valid number" answer instead of being rounded or cut.
            const int value = bare.toInt(&ok);
            if (ok)
                return {TSqlParam::Integer("Value", value), {}};
        } else if (const std::optional<double> value = ReadMoney(bare)) {
            // The two rates: money as spreadsheets write it ("$65,000.00").
            TSqlParam param{"Value", db::ftFloat, rtl::Variant(*value)};
            return {param, {}};
        }
        return {std::nullopt, QLatin1Char('"') + text + QStringLiteral("\" is not a valid number")};
    }
    case TStaffColumnType::Logical:
        if (bare.isEmpty())
            return {TSqlParam::Null("Value", nullType), {}};
        // "True" in upper or lower case gives True. Other text gives False without an error, so
        // "Yes" is stored as False.
        return {TSqlParam::Boolean("Value", bare.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0), {}};
    default:
        break;
    }
    // Strings and memos use the text as typed, not the trimmed one, so leading and trailing spaces
    // are kept. A cell of spaces alone is therefore stored as spaces and not as NULL.
    QString refusal;
    const std::optional<std::string> converted = ui::ToAnsi(text, &refusal);
    if (!converted)
        return {std::nullopt, refusal};
    const std::string& ansi = *converted;
    // The limit is compared with the converted text, the form that is stored. A text of exactly
    // Size passes, and a Size of 0 means no limit.
    if (column.Size > 0 && ansi.size() > static_cast<std::size_t>(column.Size))
        return {std::nullopt, QStringLiteral("\"%1\" holds at most %2 characters.")
                                  .arg(QString::fromLatin1(column.Label))
                                  .arg(column.Size)};
    if (ansi.empty())
        return {TSqlParam::Null("Value", nullType), {}};
    return {column.Type == TStaffColumnType::Memo ? TSqlParam::Memo("Value", ansi) : TSqlParam::Text("Value", ansi), {}};
}

// ---- one member ---------------------------------------------------------------------------

void OpenStaffRecord(TDMGeneral& dm, TQUVQuery& staff, TQUVQuery& additional, std::int32_t staffId)
{
    // Both queries are opened live so that the record can be edited in place. An id that no row
    // has opens them empty, which SaveStaffRecord uses with -1 for a member not yet stored.
    for (TQUVQuery* query : {&staff, &additional}) {
        query->SetDatabaseName("DB");
        query->RequestLive = true;
    }
    dm.ReopenQuery(staff, "SELECT * FROM Staff WHERE StaffID=:ID", {IdParam(staffId)});
    dm.ReopenQuery(additional, "SELECT * FROM StaffAdditional WHERE StaffID=:ID", {IdParam(staffId)});
    // A date typed with a two-digit year is read by the program's rule.
    for (int i = 0; i < staff.Fields().Count(); ++i) {
        db::TField& field = staff.Fields()[i];
        if (field.DataType() != db::ftDate)
            continue;
        // The handler captures nothing, so it stays valid after this function returns. Blank text
        // clears the date to NULL; text that StrToDate refuses raises before the field is set.
        field.OnSetText = [](db::TField& sender, const std::string& text) {
            const std::string bare = db::Trim(text);
            if (bare.empty())
                sender.Clear();
            else
                sender.SetAsDateTime(rtl::StrToDate(bare, ProgramFormatSettings()));
        };
    }
}

namespace {

// No row gives nullopt; otherwise the state follows from which of the two date columns are filled,
// not from their values. The query must select both StaffTerminationDate and StaffDeleteDate.
std::optional<TStaffState> RowState(TQUVQuery& query)
{
    if (query.IsEmpty())
        return std::nullopt;
    return StaffStateOf(!query.FieldByName("StaffTerminationDate").IsNull(),
                        !query.FieldByName("StaffDeleteDate").IsNull());
}

// The member's Staff row opened live on `row` and taken into edit as the
// record sheet's Edit takes it: her record lock held until it is posted or
// cancelled (the engine's "Record is locked" when another copy holds it,
// after the sheet's short wait). False, nothing in edit, when she is gone,
// or with `state` of another state, read under the lock.
bool EditStaffRow(TDMGeneral& dm, TQUVQuery& row, std::int32_t staffId, std::optional<TStaffState> state)
{
    row.SetDatabaseName("DB");
    row.RequestLive = true;
    dm.ReopenQuery(row, "SELECT * FROM Staff WHERE StaffID=:ID", {IdParam(staffId)});
    if (row.IsEmpty())
        return false;
    row.Edit();
    // The state is compared after Edit has taken the lock. Compared before it, another copy could
    // still terminate or delete the member between the check and the post.
    if (state && RowState(row) != *state) {
        // Cancel gives the lock back; without it the member would stay locked although nothing is
        // being edited.
        row.Cancel();
        return false;
    }
    return true;
}

} // namespace

// Sets the given columns in one post, so they are stored together. Each parameter's name must be a
// Staff field. False means nothing was written, because the member is gone or not in `state`; with
// nullopt the state is not checked. A lock held by another copy raises instead.
bool UpdateStaffMember(TDMGeneral& dm, std::int32_t staffId, const TSqlParams& columns,
                       std::optional<TStaffState> state)
{
    TQUVQuery row;
    if (!EditStaffRow(dm, row, staffId, state))
        return false;
    try {
        for (const TSqlParam& column : columns)
            row.FieldByName(column.Name).SetAsVariant(column.Value);
        row.Post();
    } catch (...) {
        // Whether a value or the post failed, the row may still be in edit and hold the lock, so
        // it is cancelled before the failure is passed on.
        if (row.State() == db::dsEdit)
            row.Cancel();
        throw;
    }
    return true;
}

// Writes one column by way of UpdateStaffMember, with the same meaning of `state` and of the
// result. StaffAdditional columns are refused, because the row opened for the edit comes from
// Staff alone.
bool UpdateStaffColumn(TDMGeneral& dm, std::int32_t staffId, std::string_view column, TSqlParam value,
                       std::optional<TStaffState> state)
{
    const TStaffColumn& target = StaffColumnOrRaise(column, true);
    return UpdateStaffMember(dm, staffId, {Renamed(std::move(value), target.Name)}, state);
}

// Takes the member's lock and gives it straight back, so the call raises when another copy is
// editing her. A member who is gone passes without an error. The answer holds for that moment
// only: another copy can take the lock right afterwards.
void CheckStaffRecordFree(TDMGeneral& dm, std::int32_t staffId)
{
    TQUVQuery row;
    if (EditStaffRow(dm, row, staffId, std::nullopt))
        row.Cancel();
}

// Takes the record that OpenStaffRecord opened into edit, for a member who must still be current.
// If she is gone or was moved to another state, nothing stays in edit and EStaffMemberMoved
// carries the text for the user. On success the Staff row stays locked until it is posted or
// cancelled.
void EditCurrentStaffRecord(TQUVQuery& staff, TQUVQuery& additional, std::int32_t staffId)
{
    if (staff.IsEmpty())
        throw EStaffMemberMoved(ui::ToAnsiOrRaise(StaffMovedText(std::nullopt)));
    staff.Edit();
    // Read under the record lock: what the row says now holds until the post.
    if (const std::optional<TStaffState> now = RowState(staff); now != TStaffState::Current) {
        staff.Cancel();
        throw EStaffMemberMoved(ui::ToAnsiOrRaise(StaffMovedText(now)));
    }
    // A member may have no StaffAdditional row yet. One is then appended with her id, so that
    // there is a row to type into; it is stored when SaveStaffRecord posts it. An existing row is
    // not put into edit here.
    if (additional.IsEmpty()) {
        additional.Append();
        additional.FieldByName("StaffID").SetAsInteger(staffId);
    }
}

// Reads the state without a lock, so it can change right after the call. A write that depends on
// it should pass the state to UpdateStaffMember, which checks it again under the lock.
std::optional<TStaffState> StaffMemberState(TDMGeneral& dm, std::int32_t staffId)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT StaffTerminationDate, StaffDeleteDate FROM Staff WHERE StaffID=:ID",
                   {IdParam(staffId)});
    const std::optional<TStaffState> state = RowState(dm.qryTemp);
    dm.qryTemp.Close();
    return state;
}

// Without a state the member is gone, and the general text for a deleted record is used. Current
// reads as "recovered", since a member who was moved there came back from one of the other two
// pages.
QString StaffMovedText(std::optional<TStaffState> now)
{
    if (!now)
        return QString::fromLatin1(SQUVRecordDeletedByOther);
    const char* done = *now == TStaffState::Current      ? "recovered"
                       : *now == TStaffState::Terminated ? "terminated"
                                                         : "deleted";
    return QStringLiteral("The record was %1 by another user: it is now on the %2 page.")
        .arg(QString::fromLatin1(done), StaffStateWord(*now));
}

namespace {

// The last value the table's AUTOINC field gave.
std::int32_t LastAutoinc(TDMGeneral& dm, const char* tableName, const char* field)
{
    // A table object of its own is used, which leaves dm.qryTemp alone. The value is the table's
    // last one and not tied to a particular insert, so it must be read before another row is
    // added; InsertCriticalDate does so inside the transaction of its insert.
    TQUVTable table;
    table.SetDatabaseName(dm.DB.DatabaseName());
    table.SetTableName(tableName);
    table.ReadOnly = true;
    table.Open();
    const std::int64_t id = table.GetLastAutoinc(field);
    table.Close();
    return static_cast<std::int32_t>(id);
}

} // namespace

// Gives the new member's id when called directly after her Staff row was stored, as
// SaveStaffRecord does inside its transaction.
std::int32_t LastInsertedStaffId(TDMGeneral& dm)
{
    return LastAutoinc(dm, "Staff", "StaffID");
}

namespace {

// A closed query counts as not being edited, so the save and the copying of typed values can pass
// over a query that was not opened or not changed.
bool Editing(const TQUVQuery& query)
{
    return query.Active() && (query.State() == db::dsEdit || query.State() == db::dsInsert);
}

// A row as typed into a query being edited: its state and its fields' values.
struct TTypedRow {
    // Browse, the default, marks a query that was not being edited; Retype then does nothing with
    // it.
    db::TDataSetState State = db::dsBrowse;
    struct TValue {
        // A blob is kept in Bytes. Another value is kept twice: Text to compare with the stored
        // field, and Value to write it back in its own type.
        std::string Field;
        bool Null = true;
        bool Blob = false;
        rtl::Variant Value;
        std::string Text;
        rtl::VariantBytes Bytes;
    };
    std::vector<TValue> Values;
};

// Copies the typed values out of the query, which must happen before a post or a reopen discards
// them. A query that is not being edited gives an empty row in state Browse.
TTypedRow TypedRow(TQUVQuery& query)
{
    TTypedRow row;
    if (!Editing(query))
        return row;
    // As in the VCL, this has bound controls hand over text they still hold, so the value in the
    // control being typed into is part of the copy.
    query.UpdateRecord();
    row.State = query.State();
    for (int i = 0; i < query.Fields().Count(); ++i) {
        const db::TField& field = query.Fields()[i];
        // Retype could not set calculated and read-only fields, so they are left out.
        if (field.Calculated() || field.ReadOnly)
            continue;
        TTypedRow::TValue value{field.FieldName(), field.IsNull(), field.IsBlob(), {}, {}, {}};
        if (!value.Null && value.Blob) {
            value.Bytes = field.AsBytes();
        } else if (!value.Null) {
            value.Value = field.AsVariant();
            value.Text = field.AsString();
        }
        row.Values.push_back(std::move(value));
    }
    return row;
}

// Puts a typed row back into the query, opened afresh on the stored row.
void Retype(TQUVQuery& query, const TTypedRow& row)
{
    // The row returns to the state it was typed in: a new one is appended, an existing one is
    // taken into edit again, which needs its record lock once more.
    if (row.State == db::dsInsert)
        query.Append();
    else if (row.State == db::dsEdit)
        query.Edit();
    else
        return;
    // A field is written only where it differs from what was typed, so untouched fields are not
    // set again. Where the stored row changed in the meantime, the typed value wins.
    for (const TTypedRow::TValue& value : row.Values) {
        db::TField& field = query.FieldByName(value.Field);
        if (value.Null) {
            if (!field.IsNull())
                field.Clear();
        } else if (value.Blob) {
            if (field.IsNull() || field.AsBytes() != value.Bytes)
                field.SetAsBytes(value.Bytes);
        } else if (field.IsNull() || field.AsString() != value.Text) {
            field.SetAsVariant(value.Value);
        }
    }
}

} // namespace

// The texts for the three outcomes of WriteInOneTransaction: nothing stored, stored, and not known
// to be complete.
TWorkTexts StaffMemberTexts(const std::string& name)
{
    const std::string member = "The staff member " + name;
    return {member + " was not saved", member + " was saved", member + " may not have been saved in full"};
}

// Stores both parts of the record in one transaction and returns the member's id; a staffId of 0
// means a new member. On success both queries are closed. On failure they are reopened with the
// typed values put back, and the failure is passed on.
std::int32_t SaveStaffRecord(TDMGeneral& dm, TQUVQuery& staff, TQUVQuery& additional, std::int32_t staffId,
                             const QString& name)
{
    // The copies are taken before the write, because a failed save reopens both queries and would
    // otherwise lose what was typed.
    const TTypedRow typedStaff = TypedRow(staff), typedAdditional = TypedRow(additional);
    std::int32_t id = staffId;
    try {
        WriteInOneTransaction(dm, StaffMemberTexts(ui::ToAnsiOrRaise(name.trimmed())), [&] {
            // Staff is posted first: a new member has no id until her row is stored, and the
            // StaffAdditional row needs that id as its key.
            if (Editing(staff))
                staff.Post();
            if (staffId == 0)
                id = LastInsertedStaffId(dm);
            if (Editing(additional)) {
                db::TField& key = additional.FieldByName("StaffID");
                // The key is filled only where it is missing. If a new member is given id 57, an
                // additional row with StaffID NULL or 0 is posted with 57, while a key set by
                // EditCurrentStaffRecord stays.
                if (key.IsNull() || key.AsInteger() == 0)
                    key.SetAsInteger(id);
                additional.Post();
            }
            return true;
        });
    } catch (...) {
        // What was typed stays, to be saved again once the failure is put right.
        try {
            // The id -1 matches no row, so for a new member both queries open empty and Retype
            // appends the typed rows afresh.
            OpenStaffRecord(dm, staff, additional, staffId > 0 ? staffId : -1);
            Retype(staff, typedStaff);
            Retype(additional, typedAdditional);
        } catch (const std::exception&) {
            // The save's failure is the one to tell.
        }
        // Rethrows the save's own exception: one raised and caught in the inner try does not
        // replace it.
        throw;
    }
    staff.Close();
    additional.Close();
    return id;
}

// The query must already be in insert, as the values go straight into its current row. The three
// logical columns excluded below are not set and so stay NULL in a new row, where the other
// logical columns start as False.
void SetNewStaffDefaults(TQUVQuery& staff, const std::string& abn)
{
    staff.FieldByName("StaffABN").SetAsString(abn);
    for (const TStaffColumn& column : StaffColumns)
        if (column.Type == TStaffColumnType::Logical && std::string_view(column.Name) != "StaffExitSurveyConducted" &&
            std::string_view(column.Name) != "StaffWasControllable" &&
            std::string_view(column.Name) != "StaffWouldReemploy")
            staff.FieldByName(column.Name).SetAsBoolean(false);
    staff.FieldByName("StaffSalary").SetAsString("Wage");
}

// ---- critical dates and documents ------------------------------------------------------

void OpenCriticalDates(TDMGeneral& dm, TQUVQuery& query, std::int32_t staffId, bool archived)
{
    // A row without an archive date is an active critical date; archiving fills that date and so
    // moves the row from one of these two lists to the other.
    query.SetDatabaseName("DB");
    query.RequestLive = false;
    dm.ReopenQuery(query,
                   archived ? "SELECT * FROM CustomReminders WHERE CustomRemStaffID=:ID AND CustomRemArchiveDate IS NOT "
                              "NULL ORDER BY CustomRemCriticalDate"
                            : "SELECT * FROM CustomReminders WHERE CustomRemStaffID=:ID AND CustomRemArchiveDate IS NULL "
                              "ORDER BY CustomRemCriticalDate",
                   {IdParam(staffId)});
}

void OpenStaffDocuments(TDMGeneral& dm, TQUVQuery& query, std::int32_t staffId)
{
    query.SetDatabaseName("DB");
    query.RequestLive = false;
    dm.ReopenQuery(query, "SELECT * FROM StaffDocuments WHERE StaffID=:ID", {IdParam(staffId)});
}

// The id is read within the transaction of the insert, so the row and the id returned for it
// belong together. If reading the id fails, a transaction opened here takes the row back as well.
std::int32_t InsertCriticalDate(TDMGeneral& dm, std::int32_t staffId, const TCriticalDate& date)
{
    TSqlParams params = CriticalDateParams(date);
    params.push_back(IdParam(staffId));
    std::int32_t id = 0;
    InTransaction(dm, [&] {
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO CustomReminders (CustomRemStaffID, CustomRemItem, CustomRemCriticalDate, "
                       "CustomRemReminderDate, CustomRemNotes, CustomRemSent) VALUES (:ID, :Item, :Critical, "
                       ":Reminder, :Notes, :Sent)",
                       params);
        id = LastAutoinc(dm, "CustomReminders", "CustomRemID");
    });
    return id;
}

// An empty entry id removes the link. It is stored as NULL, so that the reads filtering on
// CustomRemSent IS NOT NULL pass over the row.
void SetCriticalDateAppointment(TDMGeneral& dm, std::int32_t criticalId, const QString& entryId)
{
    dm.ExecSQLText(dm.qryTemp, "UPDATE CustomReminders SET CustomRemSent=:Sent WHERE CustomRemID=:ID",
                   {entryId.isEmpty() ? TSqlParam::Null("Sent", db::ftString)
                                      : TSqlParam::Text("Sent", ui::ToAnsiOrRaise(entryId)),
                    IdParam(criticalId)});
}

// Sets the reminder of the member's active dates to the critical date itself, also where a
// different reminder was set before. Archived dates and the appointment ids stay as they are.
void RemindCriticalDatesOnTheirDay(TDMGeneral& dm, std::int32_t staffId)
{
    dm.ExecSQLText(dm.qryTemp,
                   "UPDATE CustomReminders SET CustomRemReminderDate=CustomRemCriticalDate WHERE "
                   "CustomRemStaffID=:ID AND CustomRemArchiveDate IS NULL",
                   {IdParam(staffId)});
}

// Finds the member's active critical dates with exactly this item and day. There may be several,
// and they come in the order of their ids.
std::vector<TMemberCriticalDate> CriticalDatesStandingFor(TDMGeneral& dm, std::int32_t staffId, const QString& item,
                                                          const QDate& day)
{
    TQUVQuery& q = dm.qryTemp;
    dm.ReopenQuery(q,
                   "SELECT CustomRemID, CustomRemItem, CustomRemReminderDate, CustomRemNotes, CustomRemSent FROM "
                   "CustomReminders WHERE CustomRemStaffID=:ID AND CustomRemItem=:Item AND CustomRemCriticalDate=:Day "
                   "AND CustomRemArchiveDate IS NULL ORDER BY CustomRemID",
                   {IdParam(staffId), TSqlParam::Text("Item", ui::ToAnsiOrRaise(item)),
                    TSqlParam::Date("Day", DateValue(day))});
    std::vector<TMemberCriticalDate> dates;
    for (q.First(); !q.Eof(); q.Next()) {
        TMemberCriticalDate date{q.FieldByName("CustomRemID").AsInteger(), ColumnText(q, "CustomRemItem"),
                                 std::nullopt, ColumnText(q, "CustomRemNotes"),
                                 ColumnText(q, "CustomRemSent").trimmed()};
        // A date without a reminder keeps nullopt, so the caller can tell it from one that has a
        // reminder day.
        if (!q.FieldByName("CustomRemReminderDate").IsNull())
            date.Reminder = ColumnDate(q, "CustomRemReminderDate");
        dates.push_back(std::move(date));
    }
    q.Close();
    return dates;
}

// The caller supplies the 23 parameters named in VALUES; the thirteen logical columns from
// StaffSignedLOF to StaffWouldReemploy are written as False in the statement itself. Columns and
// values match by position, so a new column must go into both lists at the same place.
void InsertWizardStaff(TDMGeneral& dm, const TSqlParams& values)
{
    dm.ExecSQLText(
        dm.qryTemp,
        "INSERT INTO Staff (StaffABN, StaffSurname, StaffFirstName, StaffPositionTitle, StaffSource, StaffStartDate, "
        "StaffStatus, StaffSalary, StaffHourlyRate, StaffSalaryRate, StaffLeaveLoading, StaffAllowances, "
        "StaffRecruitmentDocs, StaffPerformanceReviewMonthDue, StaffProbationDateDue, StaffSignedLOF, "
        "StaffActionFormCompleted, StaffCopyOfIDFiled, StaffSignedPD, StaffTaxDecReceived, StaffOCSigned, "
        "StaffProbationReviewCompleted, StaffPerformanceReviewCompleted, StaffMandatoryTraining1Completed, "
        "StaffMandatoryTraining2Completed, StaffExitSurveyConducted, StaffWasControllable, StaffWouldReemploy, "
        "StaffAllowancesDetail, StaffLeaveEntitlementsDetail, StaffIncShiftPenalties, StaffIncLeaveLoading, "
        "StaffIncOvertime, StaffIncPublicHoliday, StaffIncSuperannuation, StaffTerminationNotice) VALUES (:ABN, "
        ":Surname, :FirstName, :Position, :Source, :Start, :Status, :Salary, :HourlyRate, :SalaryRate, "
        ":LeaveLoading, :Allowances, :RecruitmentDocs, :MonthDue, :ProbationDue, False, False, False, False, False, "
        "False, False, False, False, False, False, False, False, :AllowancesDetail, :LeaveDetail, :IncShift, "
        ":IncLeave, :IncOvertime, :IncHoliday, :IncSuper, :Termination)",
        values);
}

// The critical dates go first, so a failure between the two statements does not leave dates whose
// member is gone. No transaction is opened here; the caller needs one if both must go or neither.
void DeleteStaffWithCriticalDates(TDMGeneral& dm, std::int32_t staffId)
{
    dm.ExecSQLText(dm.qryTemp, "DELETE FROM CustomReminders WHERE CustomRemStaffID=:ID", {IdParam(staffId)});
    dm.ExecSQLText(dm.qryTemp, "DELETE FROM Staff WHERE StaffID=:ID", {IdParam(staffId)});
}

// Overwrites the five values, the appointment id included: a date passed with an empty Sent loses
// its link to the appointment.
void UpdateCriticalDate(TDMGeneral& dm, std::int32_t criticalId, const TCriticalDate& date)
{
    TSqlParams params = CriticalDateParams(date);
    params.push_back(IdParam(criticalId));
    dm.ExecSQLText(dm.qryTemp,
                   "UPDATE CustomReminders SET CustomRemItem=:Item, CustomRemCriticalDate=:Critical, "
                   "CustomRemReminderDate=:Reminder, CustomRemNotes=:Notes, CustomRemSent=:Sent WHERE CustomRemID=:ID",
                   params);
}

// Returns the appointment id stored with the critical date, and in one case corrects it first. Say
// dates 11 (reminder 1 May) and 12 (reminder 1 June) both name A, and the member's probation
// reminders are A and B. For 12, the later one, B is the single id that no active date names, so B
// is stored in its row and returned. For 11 the answer stays A.
QString CriticalDateAppointmentId(TDMGeneral& dm, std::int32_t criticalId)
{
    TQUVQuery& q = dm.qryTemp;
    dm.ReopenQuery(q, "SELECT CustomRemStaffID, CustomRemSent FROM CustomReminders WHERE CustomRemID=:ID",
                   {IdParam(criticalId)});
    // Both values are copied before the query closes, because the same query serves the next read.
    // A critical date that no longer exists gives an empty id and ends the search below.
    const std::int32_t staffId = q.Eof() ? 0 : q.FieldByName("CustomRemStaffID").AsInteger();
    const std::string sent = q.Eof() ? std::string() : q.FieldByName("CustomRemSent").AsString();
    q.Close();
    if (sent.empty())
        return {};
    // The member's active critical dates that name an appointment, by
    // reminder day, and the member's probation reminders.
    dm.ReopenQuery(q,
                   "SELECT CustomRemID, CustomRemSent, CustomRemReminderDate FROM CustomReminders WHERE "
                   "CustomRemStaffID=:ID AND CustomRemArchiveDate IS NULL AND CustomRemSent IS NOT NULL",
                   {IdParam(staffId)});
    std::set<std::string> named;
    QDate self, other;
    int sharing = 0;
    for (; !q.Eof(); q.Next()) {
        const std::string id = q.FieldByName("CustomRemSent").AsString();
        named.insert(id);
        if (id != sent)
            continue;
        // Counts the active dates naming this appointment and keeps the reminder day of this one
        // and of the other. With more than two, `other` holds just the last one read, but the
        // count then rules out a change anyway.
        ++sharing;
        (q.FieldByName("CustomRemID").AsInteger() == criticalId ? self : other) = ColumnDate(q, "CustomRemReminderDate");
    }
    q.Close();
    // ReminderIds opens dm.qryTemp, the very query `q` refers to, so it can run only now that the
    // rows above are read and the query is closed.
    const std::vector<QString> probation = ReminderIds(dm, staffId, "PDD");
    const bool isProbation = std::find(probation.begin(), probation.end(), ui::ToQString(sent)) != probation.end();
    // The stored id stands unless exactly two dates share it, it is a probation reminder's, both
    // reminder days are known and this date has the later one. The earlier date, and both dates
    // when the days are equal, keep the shared id.
    if (sharing != 2 || !isProbation || !self.isValid() || !other.isValid() || self <= other)
        return ui::ToQString(sent);
    std::vector<QString> free;
    for (const QString& id : probation)
        if (!id.trimmed().isEmpty() && !named.count(ui::ToAnsiOrRaise(id)))
            free.push_back(id);
    // With no free id there is nothing to give, and with several there is no telling which belongs
    // to this date, so the stored id stands.
    if (free.size() != 1)
        return ui::ToQString(sent);
    dm.ExecSQLText(q, "UPDATE CustomReminders SET CustomRemSent=:Own WHERE CustomRemID=:ID",
                   {TSqlParam::Text("Own", ui::ToAnsiOrRaise(free.front())), IdParam(criticalId)});
    return free.front();
}

// The row stays and only gets an archive date; the queries that ask for a NULL archive date no
// longer return it. Its appointment id is kept.
void ArchiveCriticalDate(TDMGeneral& dm, std::int32_t criticalId, const QDate& today)
{
    dm.ExecSQLText(dm.qryTemp, "UPDATE CustomReminders SET CustomRemArchiveDate=:Today WHERE CustomRemID=:ID",
                   {TSqlParam::Date("Today", DateValue(today)), IdParam(criticalId)});
}

void DeleteCriticalDate(TDMGeneral& dm, std::int32_t criticalId)
{
    dm.ExecSQLText(dm.qryTemp, "DELETE FROM CustomReminders WHERE CustomRemID=:ID", {IdParam(criticalId)});
}

void InsertStaffDocument(TDMGeneral& dm, std::int32_t staffId, const QString& file, const QString& name)
{
    dm.ExecSQLText(dm.qryTemp,
                   "INSERT INTO StaffDocuments (StaffID, StaffDocFile, StaffDocName) VALUES (:ID, :File, :Name)",
                   {IdParam(staffId), TSqlParam::Text("File", ui::ToAnsiOrRaise(file)),
                    TSqlParam::Text("Name", ui::ToAnsiOrRaise(name))});
}

// Removes the database row alone; the file that StaffDocFile names is not touched here.
void DeleteStaffDocument(TDMGeneral& dm, std::int32_t documentId)
{
    dm.ExecSQLText(dm.qryTemp, "DELETE FROM StaffDocuments WHERE StaffDocID=:ID", {IdParam(documentId)});
}

// ---- rows that name a member -------------------------------------------------------------

namespace {

// The staff ids a column holds, from its rows that hold one.
std::set<std::int32_t> StaffIdsIn(TDMGeneral& dm, TQUVQuery& query, const std::string& table, const std::string& column)
{
    // Table and column names are joined into the statement because they cannot be bound, so they
    // must come from the program's own tables and not from typed text. The set drops repeated ids.
    dm.ReopenQuery(query, "SELECT " + column + " FROM " + table + " WHERE " + column + " IS NOT NULL");
    std::set<std::int32_t> ids;
    for (; !query.Eof(); query.Next())
        ids.insert(query.FieldByName(column).AsInteger());
    query.Close();
    return ids;
}

} // namespace

// Deletes the member's rows from the tables listed in MemberTables and returns the appointments
// they named, so that the caller can deal with those. `query` must run on the same `database` that
// is asked which tables exist. No transaction is opened here.
std::vector<QString> DeleteRowsNamingMember(TDMGeneral& dm, TQUVDatabase& database, TQUVQuery& query,
                                            std::int32_t staffId)
{
    // Her reminders' appointments, and her critical dates' (archived ones included).
    constexpr std::pair<const char*, const char*> appointmentReads[] = {
        {"Reminders", "SELECT RemindersOutlookID FROM Reminders WHERE RemindersStaffID=:ID"},
        {"CustomReminders", "SELECT CustomRemSent FROM CustomReminders WHERE CustomRemStaffID=:ID"}};
    // The ids are read before the deletes, which would take them away with the rows.
    std::vector<QString> appointments;
    for (const auto& [table, sql] : appointmentReads) {
        // A table that this database does not have is passed over, here and in the deletes below.
        if (!database.TableExists(table))
            continue;
        dm.ReopenQuery(query, sql, {IdParam(staffId)});
        for (; !query.Eof(); query.Next()) {
            const QString id = ui::ToQString(query.Fields()[0].AsString()).trimmed();
            // A reminder and a critical date can name the same appointment, as
            // RecordStaffAppointment stores one id in both, so an id already collected is not
            // added again.
            if (!id.isEmpty() && std::find(appointments.begin(), appointments.end(), id) == appointments.end())
                appointments.push_back(id);
        }
        query.Close();
    }
    for (const TMemberTable& member : MemberTables)
        if (database.TableExists(member.Table))
            dm.ExecSQLText(query,
                           std::string("DELETE FROM ") + member.Table + " WHERE " + member.StaffColumn + "=:ID",
                           {IdParam(staffId)});
    return appointments;
}

// Collects the ids that the member tables name and takes away those present in Staff: with 3, 7
// and 9 named, and 3 and 9 in Staff, the answer is 7.
std::set<std::int32_t> StaffIdsOfNoMember(TDMGeneral& dm, TQUVDatabase& database, TQUVQuery& query)
{
    // Without a Staff table every id named would look as if it had no member, and the rows of all
    // of them would be open to deletion. The answer is therefore empty.
    if (!database.TableExists("Staff"))
        return {};
    std::set<std::int32_t> named;
    for (const TMemberTable& member : MemberTables)
        if (database.TableExists(member.Table))
            named.merge(StaffIdsIn(dm, query, member.Table, member.StaffColumn));
    if (named.empty())
        return {};
    for (const std::int32_t id : StaffIdsIn(dm, query, "Staff", "StaffID"))
        named.erase(id);
    return named;
}

// Deletes the rows of ids that StaffIdsOfNoMember found, then looks whether one of them has become
// a member since. False asks the caller to roll back, because the deletes have already run and
// nothing here undoes them.
bool DeleteRowsOfNoMember(TDMGeneral& dm, TQUVDatabase& database, TQUVQuery& query,
                          const std::set<std::int32_t>& staffIds, std::vector<QString>& appointments)
{
    // Gathered apart from the caller's list, so that on False `appointments` does not name
    // appointments whose rows come back with the rollback.
    std::vector<QString> named;
    for (const std::int32_t id : staffIds)
        for (const QString& appointment : DeleteRowsNamingMember(dm, database, query, id))
            named.push_back(appointment);
    // A row another copy stored for a new member of one of these ids could
    // have gone only once her Staff row was there.
    for (const std::int32_t id : staffIds) {
        dm.ReopenQuery(query, "SELECT StaffID FROM Staff WHERE StaffID=:ID", {IdParam(id)});
        const bool member = !query.IsEmpty();
        query.Close();
        if (member)
            return false;
    }
    appointments.insert(appointments.end(), named.begin(), named.end());
    return true;
}

// ---- reminder rows ------------------------------------------------------------------------

std::vector<QString> ReminderIds(TDMGeneral& dm, std::int32_t staffId, std::string_view type)
{
    // Rows with a blank id are included as empty texts, so a caller must test for them, as
    // CriticalDateAppointmentId does. The call uses dm.qryTemp and closes it, so a caller must not
    // be in the middle of reading from it.
    dm.ReopenQuery(dm.qryTemp, "SELECT * FROM Reminders WHERE RemindersStaffID=:ID AND RemindersType=:Type",
                   {IdParam(staffId), TSqlParam::Text("Type", std::string(type))});
    std::vector<QString> ids;
    for (dm.qryTemp.First(); !dm.qryTemp.Eof(); dm.qryTemp.Next())
        ids.push_back(ui::ToQString(dm.qryTemp.FieldByName("RemindersOutlookID").AsString()));
    dm.qryTemp.Close();
    return ids;
}

void DeleteBlankReminderRows(TDMGeneral& dm, std::int32_t staffId, std::string_view type)
{
    dm.ExecSQLText(dm.qryTemp,
                   "DELETE FROM Reminders WHERE RemindersStaffID=:ID AND RemindersType=:Type AND "
                   "(RemindersOutlookID IS NULL OR RemindersOutlookID='')",
                   {IdParam(staffId), TSqlParam::Text("Type", std::string(type))});
}

void AddReminderRecord(TDMGeneral& dm, std::int32_t staffId, const QString& entryId, std::string_view type)
{
    dm.ExecSQLText(dm.qryTemp,
                   "INSERT INTO Reminders (RemindersStaffID, RemindersOutlookID, RemindersType) VALUES (:ID, :Entry, "
                   ":Type)",
                   {IdParam(staffId), TSqlParam::Text("Entry", ui::ToAnsiOrRaise(entryId)),
                    TSqlParam::Text("Type", std::string(type))});
}

// Records a new appointment in Reminders and in the matching critical dates, both or neither. A
// date matches when it is active, has this item and day, names no appointment yet, and has no
// reminder or the same one. With `reminder` 1 May, a date without a reminder or with 1 May takes
// the id, and one with 3 May is left alone.
void RecordStaffAppointment(TDMGeneral& dm, std::int32_t staffId, const QString& entryId, std::string_view type,
                            const QString& item, const QDate& day, const QDate& reminder)
{
    InTransaction(dm, [&] {
        AddReminderRecord(dm, staffId, entryId, type);
        dm.ExecSQLText(dm.qryTemp,
                       "UPDATE CustomReminders SET CustomRemSent=:Sent, CustomRemReminderDate=:Reminder WHERE "
                       "CustomRemStaffID=:ID AND CustomRemItem=:Item AND CustomRemCriticalDate=:Day AND "
                       "CustomRemArchiveDate IS NULL AND (CustomRemSent IS NULL OR CustomRemSent='') AND "
                       "(CustomRemReminderDate IS NULL OR CustomRemReminderDate=:Reminder)",
                       {TSqlParam::Text("Sent", ui::ToAnsiOrRaise(entryId)), IdParam(staffId),
                        TSqlParam::Text("Item", ui::ToAnsiOrRaise(item)), TSqlParam::Date("Day", DateValue(day)),
                        TSqlParam::Date("Reminder", DateValue(reminder))});
    });
}

void ReplaceAppointment(TDMGeneral& dm, const QString& oldId, const QString& newId)
{
    // Without a new id the appointment is forgotten instead, which removes its Reminders row
    // rather than leaving one with a blank id.
    if (newId.isEmpty()) {
        ForgetAppointment(dm, oldId);
        return;
    }
    const TSqlParam old = TSqlParam::Text("Old", ui::ToAnsiOrRaise(oldId));
    InTransaction(dm, [&] {
        dm.ExecSQLText(dm.qryTemp, "UPDATE Reminders SET RemindersOutlookID=:New WHERE RemindersOutlookID=:Old",
                       {TSqlParam::Text("New", ui::ToAnsiOrRaise(newId)), old});
        // The active critical dates that named the old appointment lose their link; they are not
        // given the new id. Archived dates keep the old one.
        dm.ExecSQLText(dm.qryTemp,
                       "UPDATE CustomReminders SET CustomRemSent=NULL WHERE CustomRemSent=:Old AND "
                       "CustomRemArchiveDate IS NULL",
                       {old});
    });
}

// Works by appointment id alone, whichever member the rows belong to. The Reminders row goes,
// while an active critical date stays and only loses its link. Called from within a transaction,
// both statements join it.
void ForgetAppointment(TDMGeneral& dm, const QString& entryId)
{
    const TSqlParams id{TSqlParam::Text("Entry", ui::ToAnsiOrRaise(entryId))};
    InTransaction(dm, [&] {
        dm.ExecSQLText(dm.qryTemp, "DELETE FROM Reminders WHERE RemindersOutlookID=:Entry", id);
        dm.ExecSQLText(dm.qryTemp,
                       "UPDATE CustomReminders SET CustomRemSent=NULL WHERE CustomRemSent=:Entry AND "
                       "CustomRemArchiveDate IS NULL",
                       id);
    });
}

QString ColumnText(TQUVQuery& query, const char* column)
{
    return ui::ToQString(query.FieldByName(column).AsString());
}

QDate ColumnDate(TQUVQuery& query, const char* column)
{
    return DateOfValue(query.FieldByName(column).AsDateTime());
}

// The query must select StaffFirstName and StaffSurname. Each part is trimmed before joining, so
// stored padding does not show up inside the name.
QString MemberName(TQUVQuery& query)
{
    return ColumnText(query, "StaffFirstName").trimmed() + QLatin1Char(' ') + ColumnText(query, "StaffSurname").trimmed();
}

TMemberDates StaffMemberDates(TDMGeneral& dm, std::int32_t staffId)
{
    TQUVQuery& q = dm.qryTemp;
    dm.ReopenQuery(q,
                   "SELECT StaffFirstName, StaffSurname, StaffDateOfBirth, StaffStartDate, StaffProbationDateDue, "
                   "StaffPerformanceReviewMonthDue FROM Staff WHERE StaffID=:ID",
                   {IdParam(staffId)});
    TMemberDates dates;
    // A member who is gone gives default values instead of an error, so the caller has to
    // recognise empty dates.
    if (!q.Eof())
        dates = {MemberName(q), ColumnDate(q, "StaffDateOfBirth"), ColumnDate(q, "StaffStartDate"),
                 ColumnDate(q, "StaffProbationDateDue"),
                 ReviewMonthCode(q.FieldByName("StaffPerformanceReviewMonthDue").AsString())};
    q.Close();
    return dates;
}

// Tells a lock held elsewhere, which can be tried again later, from other failures. An exception
// that is not an engine error gives false.
bool RecordLockedByOther(const std::exception& error)
{
    // The dataset's result code of a record lock it could not take.
    constexpr std::int32_t RecordLocked = -12;
    const auto* engine = dynamic_cast<const EQUVEngineError*>(&error);
    return engine && engine->ErrorCode == RecordLocked;
}

std::vector<TRecordedReminder> BusinessReminderRows(TDMGeneral& dm)
{
    return BusinessReminderRows(dm, dm.Context().BusinessABN);
}

// The inner join ties a reminder to its business through the member, so rows whose member has no
// Staff row are left out. The member's state is not tested: terminated and deleted members'
// reminders are included.
std::vector<TRecordedReminder> BusinessReminderRows(TDMGeneral& dm, const std::string& abn)
{
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT RemindersStaffID, RemindersOutlookID, RemindersType, StaffFirstName, StaffSurname, "
                   "StaffDateOfBirth, StaffStartDate, StaffProbationDateDue, StaffPerformanceReviewMonthDue FROM "
                   "Reminders INNER JOIN Staff ON RemindersStaffID=StaffID WHERE StaffABN=:ABN AND RemindersOutlookID "
                   "IS NOT NULL",
                   {TSqlParam::Text("ABN", abn)});
    TQUVQuery& q = dm.qryTemp;
    std::vector<TRecordedReminder> rows;
    for (q.First(); !q.Eof(); q.Next()) {
        // The statement excludes NULL ids but not blank ones, so those are dropped here after
        // trimming.
        const QString id = ColumnText(q, "RemindersOutlookID").trimmed();
        if (id.isEmpty())
            continue;
        rows.push_back({q.FieldByName("RemindersStaffID").AsInteger(), id, q.FieldByName("RemindersType").AsString(),
                        MemberName(q), ColumnDate(q, "StaffDateOfBirth"), ColumnDate(q, "StaffStartDate"),
                        ColumnDate(q, "StaffProbationDateDue"),
                        q.FieldByName("StaffPerformanceReviewMonthDue").AsString()});
    }
    q.Close();
    return rows;
}

std::vector<TRecordedCriticalDate> BusinessCriticalDateReminders(TDMGeneral& dm)
{
    return BusinessCriticalDateReminders(dm, dm.Context().BusinessABN);
}

// Returns the business's active critical dates that have both a reminder day and an appointment.
// As with the reminder rows, blank ids pass the statement and are dropped in the loop.
std::vector<TRecordedCriticalDate> BusinessCriticalDateReminders(TDMGeneral& dm, const std::string& abn)
{
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT CustomRemSent, CustomRemItem, CustomRemNotes, CustomRemReminderDate FROM CustomReminders "
                   "INNER JOIN Staff ON CustomRemStaffID=StaffID WHERE StaffABN=:ABN AND CustomRemArchiveDate IS NULL "
                   "AND CustomRemReminderDate IS NOT NULL AND CustomRemSent IS NOT NULL",
                   {TSqlParam::Text("ABN", abn)});
    TQUVQuery& q = dm.qryTemp;
    std::vector<TRecordedCriticalDate> rows;
    for (q.First(); !q.Eof(); q.Next()) {
        const QString id = ColumnText(q, "CustomRemSent").trimmed();
        if (!id.isEmpty())
            rows.push_back({id, ColumnText(q, "CustomRemItem"), ColumnText(q, "CustomRemNotes"),
                            ColumnDate(q, "CustomRemReminderDate")});
    }
    q.Close();
    return rows;
}

void RecordComplianceReminder(TDMGeneral& dm, const TRecordedComplianceReminder& reminder)
{
    // The values are made before the table is created, so a name that cannot be converted to ANSI
    // raises while the database is still unchanged. The names are stored as one memo, a line for
    // each, which BusinessComplianceReminders splits again.
    const TSqlParams values{AbnParam(dm), TSqlParam::Text("Entry", ui::ToAnsiOrRaise(reminder.Id)),
                            TSqlParam::Date("Day", DateValue(reminder.Day)),
                            TSqlParam::Memo("Staff", ui::ToAnsiOrRaise(reminder.Names.join(QStringLiteral("\r\n"))))};
    const bool made = CreateComplianceRemindersTable(dm);
    try {
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO ComplianceReminders (ComplianceRemABN, ComplianceRemSent, ComplianceRemDate, "
                       "ComplianceRemStaff) VALUES (:ABN, :Entry, :Day, :Staff)",
                       values);
    } catch (...) {
        // `made` is true when this call created the table. Only then is it dropped again after a
        // failed insert; a table that was there before may hold earlier reminders and is left
        // alone.
        if (made) {
            try {
                DropTablesPresent(dm, {"ComplianceReminders"});
            } catch (const std::exception&) {
                // The row's failure is the one told; an empty table harms no one.
            }
        }
        throw;
    }
}

std::vector<TRecordedComplianceReminder> BusinessComplianceReminders(TDMGeneral& dm)
{
    return BusinessComplianceReminders(dm, dm.Context().BusinessABN);
}

std::vector<TRecordedComplianceReminder> BusinessComplianceReminders(TDMGeneral& dm, const std::string& abn)
{
    std::vector<TRecordedComplianceReminder> reminders;
    // RecordComplianceReminder creates the table when it is first needed, so a database without it
    // has no compliance reminders and is not an error.
    if (!dm.DB.TableExists("ComplianceReminders"))
        return reminders;
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT ComplianceRemSent, ComplianceRemDate, ComplianceRemStaff FROM ComplianceReminders WHERE "
                   "ComplianceRemABN=:ABN",
                   {TSqlParam::Text("ABN", abn)});
    TQUVQuery& q = dm.qryTemp;
    for (q.First(); !q.Eof(); q.Next()) {
        const QString id = ColumnText(q, "ComplianceRemSent").trimmed();
        QString names = ColumnText(q, "ComplianceRemStaff");
        // Brings CR LF down to LF so that the split below works with either break and leaves no CR
        // at the end of a name.
        names.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Rows without an appointment id are dropped. Empty names give an empty list explicitly,
        // since splitting an empty text would give a list with one empty name.
        if (!id.isEmpty())
            reminders.push_back({id, ColumnDate(q, "ComplianceRemDate"),
                                 names.isEmpty() ? QStringList() : names.split(QLatin1Char('\n'))});
    }
    q.Close();
    return reminders;
}
