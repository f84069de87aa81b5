// Staff dates as calendar appointments: the birthday, the probation due
// date with a warning a week before, the start date, the recurring
// performance review, a critical date's reminder day and the getting-
// compliant reminder. Each typed routine replaces the member's appointments
// of its type and records the new ones in Reminders. A calendar that is
// missing or refuses never stops the staff work: the staff data is saved
// regardless. A calendar file that could not be written is told once for
// each step of the user's (ECalendarNotWritten), and the rows keep naming
// what the calendar holds, so the next change of those dates tries again.
#pragma once

#include "CalendarStore.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfoList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "RtlExcept.h"

class TAppContext;
class TDMGeneral;

// A calendar file that could not be written, told in the user's words
// (CalendarNotWrittenText).
class ECalendarNotWritten : public rtl::Exception {
public:
    // `words` whole; the message (Windows-1252 text) as far as it holds them.
    explicit ECalendarNotWritten(const QString& words);
    QString Words;
};

// What the user is told when the calendar file `calendarFile` could not be
// written: why, from `error` (a failure of the calendar store; none when the
// file was found unusable before anything was tried) and from what stands
// at its name, at its lock's and journal's and in its folder (a symbolic
// link, another user's file, a folder this user may not write in, a full
// disk), and what to do and whom to ask.
QString CalendarNotWrittenText(const QString& calendarFile, const std::exception* error);
// Why the calendar file `calendarFile` cannot be written now, found without
// writing (CalendarNotWrittenText); none when nothing stands in the way.
std::optional<QString> CalendarFileUnusable(const QString& calendarFile);
// Runs `work` on the calendar file `calendarFile`; a failure of the calendar
// (not a test script's) is raised as ECalendarNotWritten.
void OnCalendarFile(const QString& calendarFile, const std::function<void()>& work);

// The calendar the reminders go to, with a check that it can be written now.
class TReminderCalendar : public ui::TCalendarStore {
public:
    // Whether the calendar can be reached; false makes reminders unwanted.
    // ECalendarNotWritten when it is there but cannot be written.
    virtual bool Connect() = 0;
};

// The current business's calendar file in the data folder; a change of
// business is followed at the next call. Every failure is raised as
// ECalendarNotWritten.
class TBusinessCalendar final : public TReminderCalendar {
public:
    explicit TBusinessCalendar(const TAppContext& context) : context_(context) {}
    // False without a data folder; ECalendarNotWritten where the calendar
    // file cannot be written (CalendarFileUnusable).
    bool Connect() override;
    QString Create(const ui::TAppointment& appointment) override;
    bool Delete(const QString& id) override;
    void ReplaceAll(const std::vector<ui::TStoredAppointment>& appointments) override;
    std::map<QString, QTime> TimesOfDay() override;

private:
    ui::TCalendarFileStore Store() const;
    const TAppContext& context_;
};

// Reminder types as Reminders records them.
inline constexpr const char* ReminderBirthday = "BDY";
inline constexpr const char* ReminderProbation = "PDD";
inline constexpr const char* ReminderStartDate = "STD";
inline constexpr const char* ReminderReview = "PRV";

// The current business's calendar file: "reminders-" + its ABN + ".ics" in the data folder.
QString BusinessCalendarFile(const TAppContext& context);

// The program's calendar files in the data folder `folder`, every
// business's: "reminders-*.ics".
QFileInfoList ProgramCalendarFiles(const QString& folder);
// Removes the appointments of these ids from each of them (the rows that
// named them may name no member, whose business is then unknown); a
// calendar that fails keeps them.
void RemoveFromProgramCalendars(const QString& folder, const std::vector<QString>& ids);

// The text of the question asked before reminders are written to `calendarFile`.
QString ReminderWarningText(const QString& calendarFile);
// What Cancel on that question is told.
QString NoReminderText();

// The words of a member's dates, shared by the calendar's appointments and
// the critical dates the staff wizards write, so both read alike.
QString StartDateSubject(const QString& name);
QString ProbationDueSubject(const QString& name);
QString ProbationWeekSubject(const QString& name);
QString ReviewSubject(const QString& name);

// The appointments of the typed routines, without the calendar: what each
// would create for its dates. The routines that make reminders and the
// rewrite after a restore both build them here, so a rewritten calendar
// reads as the one the reminders were made in.
ui::TAppointment BirthdayAppointment(const QString& name, const QDate& birth, const QTime& time);
// The due date's and the week-before appointment, in that order.
std::pair<ui::TAppointment, ui::TAppointment> ProbationAppointments(const QString& name, const QDate& due,
                                                                   const QTime& time);
ui::TAppointment StartDateAppointment(const QString& name, const QDate& start, const QTime& time);
// A critical date's reminder: the item as subject, the notes as body.
ui::TAppointment CriticalDateAppointment(const QString& item, const QString& notes, const QDate& reminder,
                                         const QTime& time);
// Code 0: a year after the start, yearly; 1 to 12: that month of the start's
// year (the start's day, or the month's last day when it has fewer), a year
// on, yearly; 13: from the start, every three months from the probation
// date (or the start) plus three months; 14: every six months from the
// start plus six months.
ui::TAppointment ReviewAppointment(const QString& name, std::int32_t code, const QDate& probation,
                                   const QDate& start, const QTime& time);
// The getting-compliant reminder on `day`, naming the staff whose
// information is awaited.
ui::TAppointment ComplianceAppointment(const QStringList& names, const QDate& day, const QTime& time);

struct TCriticalDate;
struct TMemberDates;
// The appointments the typed routine of `type` makes of the member's dates:
// none without its date (the review: without a start).
std::vector<ui::TAppointment> MemberAppointments(const char* type, const TMemberDates& dates, const QTime& time);
// The day an appointment stands for: the first of a pattern that starts
// later than the appointment (the reviews every three or six months), else
// its own. A critical date of the appointment's words on that day stands for it.
QDate AppointmentDay(const ui::TAppointment& appointment);

class TStaffReminders {
public:
    TStaffReminders(TDMGeneral& dm, TReminderCalendar& calendar) : dm_(dm), calendar_(calendar) {}

    // Whether reminders are written now: UseOutlook off answers false with
    // no question; WarnOutlook asks (OK to go on, Cancel is told that no
    // reminder was made); an unreachable calendar answers false, one that
    // cannot be written told why.
    bool RemindersWanted();
    // Runs `work`, calls of these routines, as one step of the user's: the
    // first calendar file that could not be written in it is told once it
    // is over (every routine below is such a step by itself).
    void AsOneStep(const std::function<void()>& work);
    // Removes one appointment, and once the calendar holds it no more (an
    // unknown id included) forgets it in the data (ForgetAppointment);
    // nothing for an empty id, and a calendar that fails keeps the records.
    void DeleteItem(const QString& entryId);
    // Removes appointments whose rows are gone (a member deleted for good);
    // nothing for an empty id, and a calendar that fails keeps them.
    void DeleteAppointments(const std::vector<QString>& entryIds);
    // Removes the member's appointments of the type as DeleteItem does, and
    // the type's rows that record no id.
    void RemoveReminders(std::int32_t staffId, const char* type);
    // The same, and the appointments that the member's critical dates
    // standing for the type's reminders of `dates` name (a date sent on a
    // day of its own, which no row of the type records).
    void RemoveReminders(std::int32_t staffId, const char* type, const TMemberDates& dates);

    // Each does nothing for an invalid date (the review: an invalid start);
    // otherwise it removes the type's appointments and rows and those of the
    // critical dates that stand for the new ones (CriticalDatesStandingFor),
    // then creates and records the new ones. A critical date that stands for
    // a new one shapes it and names it (RecordStaffAppointment): reminded on
    // a day of its own, the appointment is what the date's edit makes (its
    // words, that day, its note); else it is the member's, with the date's
    // note. So the dates come back as they stood after Terminate and Recover.
    // The probation's result is the week-before appointment's id, the
    // others' their appointment's id ("" when none).
    QString AddBirthdayReminder(std::int32_t staffId, const QString& name, const QDate& birth);
    QString AddProbationReminder(std::int32_t staffId, const QString& name, const QDate& due);
    QString AddStartDateReminder(std::int32_t staffId, const QString& name, const QDate& start);
    QString AddPerformanceReviewReminder(std::int32_t staffId, const QString& name, std::int32_t code,
                                         const QDate& probation, const QDate& start);
    // A critical date's appointment: the old one removed first, and the
    // member's reminder that shared it records the new one
    // (ReplaceAppointment); "" for an invalid date or a failure. Where the
    // old one could not be removed nothing is made and its id is returned:
    // the date keeps naming the appointment the calendar holds.
    QString AddCustomReminder(const QString& subject, const QString& body, const QString& oldEntryId,
                              const QDate& date);
    // The reminder of a member's critical date after its edit, which is
    // stored still naming its old appointment (`date.Sent`); the date then
    // names its new one. A date stands for the member's reminder of its
    // words on its day and shares its appointment only while it does: moved
    // off the member's day (or given other words), the member's reminders of
    // that type are made again on their own days and the date has an
    // appointment of its own, as any critical date; moved onto the member's
    // day while the calendar holds the member's reminder, those reminders
    // are made again with the date shaping the one it stands for. Otherwise
    // it is AddCustomReminder. So Terminate and Recover, which go by the
    // member's days, find the calendar as the edits left it.
    void SendEditedCriticalDate(std::int32_t staffId, std::int32_t criticalId, const TCriticalDate& date);
    // The getting-compliant reminder a week from today, recorded for the
    // business (RecordComplianceReminder).
    void AddComplianceReminder(const QStringList& names);

    // Makes the calendar hold exactly the appointments the current
    // business's data records (after a restore): each Reminders row's
    // appointment made again from its member's dates, each active critical
    // date's reminder and each getting-compliant reminder, under the ids
    // the rows hold, as the routines that make them do (a start or probation
    // reminder that a critical date shares as the date's edit made it). An
    // appointment the calendar still holds keeps its time of day (the
    // appointment time when it was made); the others take today's
    // appointment time. A row whose
    // date is gone is left out. Calendar and database errors are raised; a
    // calendar whose times cannot be read is rewritten at today's
    // appointment time.
    void RewriteCalendar();
    // The program's calendar files of the other businesses in the data
    // folder, after a restore: the file of a business the data holds is
    // rewritten as RewriteCalendar does from that business's rows; the file
    // of a business it no longer holds is emptied (kept, since a calendar
    // program may follow it). Files the program never made are left alone;
    // calendar and database errors are raised.
    void RewriteOtherCalendars();

private:
    QTime AppointmentTime() const;
    // Runs a calendar action; a failure of the calendar or the database is
    // swallowed (a test script's failure passes), the first calendar file
    // not written within a step kept to be told. Whether it succeeded.
    template <class Action>
    bool Quietly(const Action& action);
    // Creates the appointment and records its id with `record`; when the
    // record fails the appointment goes again.
    template <class Record>
    QString CreateAndRecord(const ui::TAppointment& appointment, const Record& record);
    QString CreateAndRecord(std::int32_t staffId, const ui::TAppointment& appointment, const char* type);
    // Removes the appointments the member's critical dates standing for
    // these name.
    void RemoveStanding(std::int32_t staffId, const std::vector<ui::TAppointment>& appointments);
    void SendEdited(std::int32_t staffId, std::int32_t criticalId, const TCriticalDate& date);
    // The typed routines: the type's appointments replaced by these.
    QString Replace(std::int32_t staffId, const char* type, const std::vector<ui::TAppointment>& appointments);

    TDMGeneral& dm_;
    TReminderCalendar& calendar_;
    // The steps running (AsOneStep), and what the first calendar failure
    // in them is to tell.
    int steps_ = 0;
    std::optional<QString> notWritten_;
};
