/*
 * Moves a staff member between the current, terminated and deleted states, removes her rows for
 * good, and finds members by part of a name. The state changes hand their columns to
 * UpdateStaffMember with the state she must still be in, and pass its answer back. Where
 * appointments are to go as well, the database is written first and the calendar after it, so a
 * write that is refused or fails leaves the appointments alone. TerminationNotes and
 * RecoveredNotes are a pair: the second cuts the notes at the banner line the first puts in.
 */
#include "StaffLifecycle.h"

#include "AppContext.h"
#include "DM1.h"
#include "MachineErrors.h"
#include "SqlParams.h"
#include "StaffReminders.h"
#include "StaffSql.h"
#include "QUVDatabase.h"
#include "QUVQuery.h"
#include "QUVTable.h"
#include "UiText.h"
#include "WorkTransaction.h"

#include <QStringList>

#include <set>
#include <string>
#include <vector>

namespace {

// Notes split on any line end; the stored text uses CR LF.
QStringList NoteLines(const QString& notes)
{
    // CR LF must be folded before the lone CR. The other way round each pair would become two line
    // ends, and "a\r\nb" would split into three lines instead of two.
    QString text = notes;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

QString JoinLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

TSqlParam NotesParam(const QString& notes)
{
    // Empty notes are stored as NULL, not as an empty memo.
    return notes.isEmpty() ? TSqlParam::Null("StaffNotes", db::ftMemo)
                           : TSqlParam::Memo("StaffNotes", ui::ToAnsiOrRaise(notes));
}

} // namespace

std::optional<QString> TerminationNotes(const QString& oldNotes, const QString& typed)
{
    if (typed.isEmpty())
        return std::nullopt;
    QStringList lines;
    // The empty string adds the separator line. Old notes "A" and typed "C" give the four lines A,
    // empty, banner, C. The old notes are split and joined again, so their line ends all become CR
    // LF.
    if (!oldNotes.isEmpty())
        lines << NoteLines(oldNotes) << QString();
    lines << QString::fromLatin1(TerminationBanner) << NoteLines(typed);
    return JoinLines(lines);
}

QString RecoveredNotes(const QString& notes)
{
    QStringList lines = NoteLines(notes);
    // The banner counts only as a whole line that matches exactly. From "A", empty, banner, "C"
    // the result is "A" and one line end. With the banner on the first line nothing is left, and
    // RecoverStaff then stores NULL.
    const qsizetype banner = lines.indexOf(QString::fromLatin1(TerminationBanner));
    if (banner < 0)
        return notes;
    lines.erase(lines.begin() + banner, lines.end());
    return JoinLines(lines);
}

QString DeletedNotesView(const QString& deleteNote, const QString& notes)
{
    QStringList lines{QString::fromLatin1(DeletedBanner), deleteNote};
    // The notes go in as one piece, so their own line ends stay as they were stored.
    if (!notes.isEmpty())
        lines << QString() << QString::fromLatin1(NotesBanner) << notes;
    return JoinLines(lines);
}

bool TerminateStaff(TDMGeneral& dm, std::int32_t staffId, const TTermination& termination)
{
    TSqlParams columns{TSqlParam::Date("StaffTerminationDate", DateValue(termination.Date)),
                       TSqlParam::Boolean("StaffExitSurveyConducted", termination.SurveyConducted),
                       TSqlParam::Boolean("StaffWasControllable", termination.WasControllable),
                       TSqlParam::Boolean("StaffWouldReemploy", termination.WouldReemploy)};
    // No value leaves the column out of the update. A value that is an empty text still adds it,
    // and clears the notes.
    if (termination.Notes)
        columns.push_back(NotesParam(*termination.Notes));
    return UpdateStaffMember(dm, staffId, columns, TStaffState::Current);
}

bool TerminateWithReminders(TDMGeneral& dm, TStaffReminders& reminders, std::int32_t staffId,
                            const TTermination& termination, const QDate& today)
{
    // Read before the termination is written: should reading fail, nothing has changed yet.
    const TMemberDates dates = StaffMemberDates(dm, staffId);
    if (!TerminateStaff(dm, staffId, termination))
        return false;
    reminders.AsOneStep([&] {
        reminders.RemoveReminders(staffId, ReminderBirthday, dates);
        // Strictly later than today: with today 10 May, a probation due on 10 May keeps its
        // appointment and one due on 11 May loses it.
        if (dates.Probation.isValid() && dates.Probation > today)
            reminders.RemoveReminders(staffId, ReminderProbation, dates);
        if (dates.Start.isValid() && dates.Start > today)
            reminders.RemoveReminders(staffId, ReminderStartDate, dates);
        reminders.RemoveReminders(staffId, ReminderReview, dates);
    });
    return true;
}

void RecoverReminders(TDMGeneral& dm, TStaffReminders& reminders, std::int32_t staffId, const QDate& today)
{
    // Asked first because it may put a question to the user and checks the calendar; after a no,
    // nothing is read or made.
    if (!reminders.RemindersWanted())
        return;
    const TMemberDates dates = StaffMemberDates(dm, staffId);
    reminders.AsOneStep([&] {
        if (dates.Birth.isValid())
            reminders.AddBirthdayReminder(staffId, dates.Name, dates.Birth);
        if (dates.Probation.isValid() && dates.Probation > today)
            reminders.AddProbationReminder(staffId, dates.Name, dates.Probation);
        if (dates.Start.isValid() && dates.Start > today)
            reminders.AddStartDateReminder(staffId, dates.Name, dates.Start);
        // The review needs just a start date, past or future, because it recurs from there.
        if (dates.Start.isValid())
            reminders.AddPerformanceReviewReminder(staffId, dates.Name, dates.ReviewCode, dates.Probation,
                                                   dates.Start);
    });
}

std::vector<TCurrentMember> CurrentMembers(TDMGeneral& dm)
{
    TQUVQuery query;
    OpenStaffList(dm, query, TStaffState::Current);
    std::vector<TCurrentMember> members;
    // The values fill TCurrentMember by position. Start and probation are both dates, so swapping
    // them would compile and go unnoticed.
    for (query.First(); !query.Eof(); query.Next())
        members.push_back({query.FieldByName("StaffID").AsInteger(), MemberName(query),
                           ColumnText(query, "StaffPositionTitle"), ColumnDate(query, "StaffStartDate"),
                           ColumnDate(query, "StaffProbationDateDue"), ColumnText(query, "StaffNotes")});
    return members;
}

bool RecoverStaff(TDMGeneral& dm, std::int32_t staffId, const QString& notes)
{
    // The notes column is written every time, so `notes` must be the whole text to keep; an empty
    // one clears what was stored.
    return UpdateStaffMember(dm, staffId,
                             {TSqlParam::Null("StaffTerminationDate", db::ftDate),
                              TSqlParam::Boolean("StaffExitSurveyConducted", false),
                              TSqlParam::Boolean("StaffWasControllable", false),
                              TSqlParam::Boolean("StaffWouldReemploy", false), NotesParam(notes)},
                             TStaffState::Terminated);
}

bool MarkStaffDeleted(TDMGeneral& dm, std::int32_t staffId, const QDate& today, const QString& note,
                      TStaffState from)
{
    // The termination columns are not among those written, so a member deleted from the terminated
    // list keeps her termination date and exit flags.
    return UpdateStaffMember(dm, staffId,
                             {TSqlParam::Date("StaffDeleteDate", DateValue(today)),
                              note.isEmpty() ? TSqlParam::Null("StaffDeleteNote", db::ftString)
                                             : TSqlParam::Text("StaffDeleteNote", ui::ToAnsiOrRaise(note))},
                             from);
}

void DeleteStaffForGood(TDMGeneral& dm, TStaffReminders& reminders, std::int32_t staffId, const QString& name)
{
    // The name is converted before the transaction starts, so a failure there happens with nothing
    // deleted.
    const std::string record = "The record for " + ui::ToAnsiOrRaise(name.trimmed());
    std::vector<QString> appointments;
    const TWorkTexts texts{record + " was not deleted", record + " was deleted",
                           record + " may not have been deleted in full"};
    WriteInOneTransaction(dm, texts, [&] {
        dm.ExecSQLText(dm.qryTemp, "DELETE FROM Staff WHERE StaffID=:ID", {IdParam(staffId)});
        appointments = DeleteRowsNamingMember(dm, dm.DB, dm.qryTemp, staffId);
        return true;
    });
    // A calendar file cannot be rolled back with the database. It is touched only after the
    // transaction has gone through; an exception above skips this line and the appointments stay.
    reminders.DeleteAppointments(appointments);
}

void RemoveRowsOfNoMember(TDMGeneral& dm)
{
    // Where nothing can be saved the start has said why: the rows wait for
    // a start that may write (no member shows them meanwhile).
    if (NothingCanBeSaved(dm.DB))
        return;
    // Looked up before the transaction, so the common case of no such rows opens none. The ids may
    // be out of date by the time of the deletion, which gets them passed in.
    const std::set<std::int32_t> ids = StaffIdsOfNoMember(dm, dm.DB, dm.qryTemp);
    if (ids.empty())
        return;
    const std::string rows = "The rows of staff members deleted for good";
    std::vector<QString> appointments;
    try {
        WriteInOneTransaction(dm,
                              {rows + " were not removed", rows + " were removed",
                               rows + " may not have been removed in full", "start the program again"},
                              [&] { return DeleteRowsOfNoMember(dm, dm.DB, dm.qryTemp, ids, appointments); });
    } catch (const EMachineError& e) {
        // A failure of the machine ends here, told to the user, so the caller carries on. Other
        // exceptions pass through.
        dm.ShowError(ui::ToQString(e.what()));
        return;
    }
    // The ids do not say which business's file holds them, so the program's calendar files in the
    // folder are gone through for them.
    RemoveFromProgramCalendars(dm.Context().ProgramFolder, appointments);
}

void RemoveRowsOfNoMember(TDMGeneral& dm, TQUVDatabase& database)
{
    TQUVQuery query;
    // The query is tied to the given database, so its statements run on the copy and not on the
    // main data that dm.qryTemp serves.
    query.SetDatabaseName(database.DatabaseName());
    const std::set<std::int32_t> ids = StaffIdsOfNoMember(dm, database, query);
    if (ids.empty())
        return;
    std::vector<QString> appointments;
    database.StartTransaction();
    try {
        if (DeleteRowsOfNoMember(dm, database, query, ids, appointments))
            database.Commit(true);
        else
            database.Rollback();
    } catch (...) {
        // Commit and Rollback stand inside the try and may themselves fail, so the handler first
        // asks whether a transaction is still open. The first failure is then passed on to the
        // caller.
        if (database.InTransaction())
            database.Rollback();
        throw;
    }
}

bool UpdateStaffNotes(TDMGeneral& dm, std::int32_t staffId, const QString& notes)
{
    return UpdateStaffMember(dm, staffId, {NotesParam(notes)}, TStaffState::Current);
}

std::string StaffFindPattern(const QString& text)
{
    QString pattern;
    for (const QChar c : text.trimmed().toUpper()) {
        // The escape goes in front of the character it protects, and '!' needs one too, or it
        // would escape whatever follows it. " o_b " becomes "%O!_B%"; an empty text becomes "%%",
        // which matches any name that is not NULL.
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('!'))
            pattern += QLatin1Char('!');
        pattern += c;
    }
    return ui::ToAnsiOrRaise(QLatin1Char('%') + pattern + QLatin1Char('%'));
}

std::string StaffFindSql(TStaffFindLook look, TStaffState state)
{
    std::string sql = "SELECT StaffID FROM Staff WHERE ";
    switch (look) {
    case TStaffFindLook::FirstNameAndSurname:
        // The brackets matter: AND binds tighter than OR, so without them a match on the first
        // name would bring in members of any state and any business. Both places share the one
        // :Pattern parameter.
        sql += "(UPPER(StaffFirstName) LIKE :Pattern ESCAPE '!' OR UPPER(StaffSurname) LIKE :Pattern ESCAPE '!')";
        break;
    case TStaffFindLook::Surname:
        sql += "UPPER(StaffSurname) LIKE :Pattern ESCAPE '!'";
        break;
    case TStaffFindLook::FirstName:
        sql += "UPPER(StaffFirstName) LIKE :Pattern ESCAPE '!'";
        break;
    }
    return sql + " AND " + StaffStateClause(state) + " AND StaffABN=:ABN";
}

std::vector<std::int32_t> FindStaff(TDMGeneral& dm, TStaffFindLook look, TStaffState state, const QString& text)
{
    // This takes over the shared qryTemp: a result the caller still had open there is lost. The
    // ids are copied out before the query is closed.
    dm.ReopenQuery(dm.qryTemp, StaffFindSql(look, state),
                   {TSqlParam::Text("Pattern", StaffFindPattern(text)), AbnParam(dm)});
    std::vector<std::int32_t> ids;
    for (dm.qryTemp.First(); !dm.qryTemp.Eof(); dm.qryTemp.Next())
        ids.push_back(dm.qryTemp.FieldByName("StaffID").AsInteger());
    dm.qryTemp.Close();
    return ids;
}
