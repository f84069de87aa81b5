// A member's life cycle in the staff file manager: terminating, recovering,
// deleting softly or for good, the notes kept with it, and finding members
// by part of a name. Every typed text is bound as a parameter.
#pragma once

#include "StaffData.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class TDMGeneral;
class TQUVDatabase;
class TStaffReminders;

// The banner lines written into a member's notes and the notes window.
inline constexpr const char* TerminationBanner = "************Termination Notes****************";
inline constexpr const char* DeletedBanner = "**************Deleted Notes******************";
inline constexpr const char* NotesBanner = "******************Notes**********************";

// The notes after a termination with `typed` notes: the old notes, an empty
// line, the banner and the typed notes; without old notes the banner and the
// typed notes. None when nothing was typed (the notes stay as they are).
std::optional<QString> TerminationNotes(const QString& oldNotes, const QString& typed);
// The notes after recovering: every line from the first termination banner
// on removed (the lines above it, the empty separator included, stay).
QString RecoveredNotes(const QString& notes);
// What the notes window shows for a deleted member: the delete banner and
// note, then, when there are notes, an empty line, the notes banner and the notes.
QString DeletedNotesView(const QString& deleteNote, const QString& notes);

struct TTermination {
    QDate Date;
    bool SurveyConducted = false;
    bool WasControllable = false;
    bool WouldReemploy = false;
    // None: the notes are left alone.
    std::optional<QString> Notes;
};

// Each change of a member's state below is written only while she is in
// the state it starts from, checked under her record lock
// (UpdateStaffMember): false, nothing written, when another user has moved
// her (or deleted her for good) since she was chosen (StaffMemberState
// tells where she went); the engine's "Record is locked" at once when
// another copy holds her record.

// A current member terminated.
bool TerminateStaff(TDMGeneral& dm, std::int32_t staffId, const TTermination& termination);
// The termination written, then the member's birthday and review
// appointments removed, and the probation and start appointments when their
// dates as stored still lie ahead of `today` (past ones stay as a record);
// with each, the appointments of the critical dates that stand for it
// (TStaffReminders::RemoveReminders). False, nothing done, when she was no
// longer current.
bool TerminateWithReminders(TDMGeneral& dm, TStaffReminders& reminders, std::int32_t staffId,
                            const TTermination& termination, const QDate& today);
// After Recover, once reminders are wanted: the member's birthday and
// review made again from the dates as stored, and the probation and start
// when they lie ahead of `today`; each once, shaped by the critical dates
// that stand for it.
void RecoverReminders(TDMGeneral& dm, TStaffReminders& reminders, std::int32_t staffId, const QDate& today);

// A current member of the business as the exit staff wizard lists it.
struct TCurrentMember {
    std::int32_t Id = 0;
    // Trimmed first name + " " + trimmed surname.
    QString Name;
    QString Position;
    QDate Start, Probation;
    QString Notes;
};
// The business's current members ordered by surname and first name.
std::vector<TCurrentMember> CurrentMembers(TDMGeneral& dm);
// A terminated member back to current: no termination date, the three exit
// flags false, the notes given.
bool RecoverStaff(TDMGeneral& dm, std::int32_t staffId, const QString& notes);
// A member of the list `from` (current or terminated) moved to the deleted.
bool MarkStaffDeleted(TDMGeneral& dm, std::int32_t staffId, const QDate& today, const QString& note,
                      TStaffState from = TStaffState::Current);
// Deletes the member for good, in one transaction: her Staff row and every
// row that names her (DeleteRowsNamingMember); then the appointments those
// rows named go from the calendar. A failure of the machine is told as "The
// record for <name> was not deleted: ..." (WorkTransaction.h), nothing gone.
void DeleteStaffForGood(TDMGeneral& dm, TStaffReminders& reminders, std::int32_t staffId, const QString& name);
// The rows of the main database that name no member (StaffIdsOfNoMember),
// left by deletions of earlier versions, removed in one transaction, and the
// appointments they named from the program's calendar files in the data
// folder. Nothing is removed when another copy gives one of their ids to a
// new member meanwhile. A failure of the machine is told, and the rows wait
// for the next start.
void RemoveRowsOfNoMember(TDMGeneral& dm);
// The same on a backup's copy open as `database` before it is restored,
// without the calendars (the restore makes them again); failures pass on.
void RemoveRowsOfNoMember(TDMGeneral& dm, TQUVDatabase& database);
// A current member's notes.
bool UpdateStaffNotes(TDMGeneral& dm, std::int32_t staffId, const QString& notes);

enum class TStaffFindLook { FirstNameAndSurname, Surname, FirstName };

// The LIKE pattern of a search text: "%" + the trimmed text in upper case +
// "%", with '%', '_' and the escape character '!' taken literally.
std::string StaffFindPattern(const QString& text);
std::string StaffFindSql(TStaffFindLook look, TStaffState state);
// The ids of the business's members of that state whose names contain the
// text, in the engine's natural order.
std::vector<std::int32_t> FindStaff(TDMGeneral& dm, TStaffFindLook look, TStaffState state, const QString& text);
