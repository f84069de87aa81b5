/*
 * Keeps staff reminders as appointments in a business's calendar file, with their ids recorded in
 * the database. Plain functions build appointments from names and dates, TBusinessCalendar writes
 * them and puts a failed write into words, and TStaffReminders joins the two: old appointment out,
 * new one in, its id recorded. Most failures there are swallowed so that the staff work goes on,
 * and AsOneStep shows the first message about the calendar file once, at the end. The two rewrite
 * routines go the other way and build whole files from what the database records, with the same
 * building functions.
 */
#include "StaffReminders.h"

#include "AppContext.h"
#include "AtomicFile.h"
#include "CompaniesSql.h"
#include "DM1.h"
#include "MachineErrors.h"
#include "OSFile.h"
#include "OSSavedFile.h"
#include "StaffSql.h"
#include "UiCoreFakes.h"
#include "UiCoreServices.h"
#include "UiMessages.h"
#include "UiText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ---- the business's calendar ------------------------------------------------------------

ECalendarNotWritten::ECalendarNotWritten(const QString& words)
    : rtl::Exception(ui::ToAnsi(words).value_or(words.toStdString())), Words(words)
{
}

namespace {

std::string Native(const QString& path)
{
    // The system calls below take the name as bytes in the file system's encoding, not as a
    // QString.
    return QFile::encodeName(path).toStdString();
}

QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString Name(uid_t user)
{
    return QString::fromStdString(os::UserName(user));
}

// Why a calendar file cannot be written, and what to do, in the user's words.
struct TCalendarObstacle {
    // Both are set into the middle of NotWrittenText's sentence, so they are worded as clauses
    // without a closing full stop.
    QString Reason, Remedy;
};

// What stands in the way of writing the calendar file, its lock and its
// journal, found at their names and in their folder; none when nothing does.
std::optional<TCalendarObstacle> ObstacleOnDisk(const QString& calendarFile)
{
    const QString lock = calendarFile + QStringLiteral(".lock");
    const QString journal = calendarFile + QStringLiteral(".new");
    // Each file, and how the words name it.
    const std::pair<QString, QString> files[] = {
        {calendarFile, QStringLiteral("it")},
        {lock, QStringLiteral("its lock file \"%1\"").arg(Shown(lock))},
        {journal, QStringLiteral("its unfinished copy \"%1\"").arg(Shown(journal))},
    };
    const QString me = Name(::geteuid());
    // The kinds of all three files are looked at before any rights. The rights check below follows
    // links, so on a link it would report on the target; after this pass the files found are
    // ordinary ones.
    for (const auto& [file, called] : files) {
        struct stat st {};
        // lstat looks at the link itself and not at its target. A name that cannot be looked up,
        // as when the file does not exist yet, is no obstacle here; the folder check at the end
        // covers making it.
        if (::lstat(Native(file).c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
            return TCalendarObstacle{
                called + QStringLiteral(" is a link to another file, and the program writes its reminders only "
                                        "into a file of its own there"),
                QStringLiteral("remove the link (the program then makes a file of its own there), or ask whoever "
                               "put it there to remove it")};
        if (!S_ISREG(st.st_mode))
            return TCalendarObstacle{called + QStringLiteral(" is no ordinary file (a folder, a pipe or a device)"),
                                     QStringLiteral("remove it, or ask whoever put it there to remove it")};
    }
    for (const auto& [file, called] : files) {
        struct stat st {};
        // AT_EACCESS asks for the effective user, the same one the owner is compared with below.
        // Without it the real user's rights would be tested, which can differ.
        if (::lstat(Native(file).c_str(), &st) != 0 ||
            ::faccessat(AT_FDCWD, Native(file).c_str(), R_OK | W_OK, AT_EACCESS) == 0)
            continue;
        // The user's own file without the rights can be put right by the user; for someone else's
        // file the words name the owner to ask.
        if (st.st_uid == ::geteuid())
            return TCalendarObstacle{called + QStringLiteral(" is marked read only"),
                                     QStringLiteral("allow it to be written again")};
        const QString owner = Name(st.st_uid);
        return TCalendarObstacle{
            QStringLiteral("%1 is %2's, and this user (%3) may not change it").arg(called, owner, me),
            QStringLiteral("ask %1 to let %2 change it").arg(owner, me)};
    }
    const std::string folder = os::FolderOf(Native(calendarFile));
    // Making a file in a folder takes both the right to write and the right to enter it. This
    // comes last, so a more exact reason about one of the files wins.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        struct stat st {};
        // An owner that cannot be found stays empty, and the remedy then names nobody.
        const QString owner = ::stat(folder.c_str(), &st) == 0 ? Name(st.st_uid) : QString();
        return TCalendarObstacle{
            ui::ToQString(MachineReason(TMachineProblem::NoRights, folder)),
            owner.isEmpty() || st.st_uid == ::geteuid() ? QStringLiteral("ask for the right to write there")
                                                        : QStringLiteral("ask %1 for the right to write there").arg(owner)};
    }
    return std::nullopt;
}

QString NotWrittenText(const QString& calendarFile, const TCalendarObstacle& why)
{
    // One arg call fills all three places, so a "%1" that happens to stand in a path or a reason
    // is not taken for a place to fill.
    return QStringLiteral("The reminders could not be written to the calendar file \"%1\": %2; %3. The staff records "
                          "are saved all the same; only the calendar does not show this change.")
        .arg(Shown(calendarFile), why.Reason, why.Remedy);
}

} // namespace

QString CalendarNotWrittenText(const QString& calendarFile, const std::exception* error)
{
    TCalendarObstacle why;
    const std::string folder = os::FolderOf(Native(calendarFile));
    // The cases run from the most exact to the vaguest: what the exception's type says, what the
    // disk shows, what the error says of the machine, and last the bare system error. `error` may
    // be null: a dynamic_cast of null gives null, and the later cases test for it.
    if (dynamic_cast<const ui::EFileLocked*>(error)) {
        why = {QStringLiteral("another copy of Tessaline, or another program, kept it in use all the while"),
               QStringLiteral("try again in a moment")};
    } else if (dynamic_cast<const ui::ECalendarError*>(error)) {
        why = {QStringLiteral("it is damaged, or it is no calendar the program wrote"),
               QStringLiteral("move it out of the folder, and the program starts a new calendar there")};
    } else if (std::optional<TCalendarObstacle> found = ObstacleOnDisk(calendarFile)) {
        why = *found;
    } else if (std::optional<std::string> reason = error ? MachineReason(*error, folder) : std::nullopt) {
        why = {ui::ToQString(*reason), ui::ToQString(MachineRemedy(MachineProblemOf(*error)))};
    } else {
        // Zero means that no system error is known, and the general words are used.
        const int code = error ? SystemErrorOf(*error) : 0;
        why = {code ? QStringLiteral("the system refused it (%1)").arg(QString::fromLocal8Bit(std::strerror(code)))
                    : QStringLiteral("it could not be written"),
               QStringLiteral("try again; if it fails again, ask whoever looks after this computer")};
    }
    return NotWrittenText(calendarFile, why);
}

std::optional<QString> CalendarFileUnusable(const QString& calendarFile)
{
    // Looks without opening or writing anything. A lock that another program holds is not noticed
    // here, only when a write is tried.
    if (const std::optional<TCalendarObstacle> found = ObstacleOnDisk(calendarFile))
        return NotWrittenText(calendarFile, *found);
    return std::nullopt;
}

void OnCalendarFile(const QString& calendarFile, const std::function<void()>& work)
{
    // The first handler that fits is taken, so the two special ones must stand before the general
    // one. An ECalendarNotWritten already carries its words, and wrapping it again would replace
    // them. The words for other failures are worked out here, while the state of the disk that
    // caused them is likely still there to be seen.
    try {
        work();
    } catch (const ui::EScriptFailure&) {
        throw;
    } catch (const ECalendarNotWritten&) {
        throw;
    } catch (const std::exception& e) {
        throw ECalendarNotWritten(CalendarNotWrittenText(calendarFile, &e));
    }
}

QString BusinessCalendarFile(const TAppContext& context)
{
    return QDir::cleanPath(ui::TCalendarFileStore::FileFor(context.ProgramFolder, ui::ToQString(context.BusinessABN)));
}

ui::TCalendarFileStore TBusinessCalendar::Store() const
{
    // No store is kept between calls: each operation asks anew for the file of the business in
    // context_.
    return ui::TCalendarFileStore(BusinessCalendarFile(context_));
}

bool TBusinessCalendar::Connect()
{
    // There are two ways to say no. Without a program folder the answer is a quiet false; with
    // something in the way of the file it is an exception whose words RemindersWanted gets shown.
    const QFileInfo folder(context_.ProgramFolder);
    if (context_.ProgramFolder.isEmpty() || !folder.isDir())
        return false;
    if (const std::optional<QString> why = CalendarFileUnusable(Store().FilePath()))
        throw ECalendarNotWritten(*why);
    return true;
}

QString TBusinessCalendar::Create(const ui::TAppointment& appointment)
{
    ui::TCalendarFileStore store = Store();
    QString id;
    OnCalendarFile(store.FilePath(), [&] { id = store.Create(appointment); });
    return id;
}

bool TBusinessCalendar::Delete(const QString& id)
{
    ui::TCalendarFileStore store = Store();
    bool deleted = false;
    // The answer of the store is handed on, but TStaffReminders does not look at it: there a
    // deletion counts as done when it did not throw.
    OnCalendarFile(store.FilePath(), [&] { deleted = store.Delete(id); });
    return deleted;
}

void TBusinessCalendar::ReplaceAll(const std::vector<ui::TStoredAppointment>& appointments)
{
    ui::TCalendarFileStore store = Store();
    OnCalendarFile(store.FilePath(), [&] { store.ReplaceAll(appointments); });
}

std::map<QString, QTime> TBusinessCalendar::TimesOfDay()
{
    ui::TCalendarFileStore store = Store();
    std::map<QString, QTime> times;
    OnCalendarFile(store.FilePath(), [&] { times = store.TimesOfDay(); });
    return times;
}

// ---- appointments -------------------------------------------------------------------------

namespace {

ui::TAppointment Appointment(const QString& subject, const QDate& date, const QTime& time)
{
    ui::TAppointment appointment;
    appointment.Subject = subject;
    appointment.Start = QDateTime(date, time);
    return appointment;
}

// Runs a calendar action; a failure of the calendar or the database is
// swallowed (a test script's failure passes), the words of the first
// calendar file not written kept in `notWritten` when given.
template <class Action>
bool Swallowing(const Action& action, std::optional<QString>* notWritten = nullptr)
{
    // True means the action ran to its end. After a failure the part already done stays done, so
    // callers put into one action just what may stop together.
    try {
        action();
        return true;
    } catch (const ui::EScriptFailure&) {
        throw;
    } catch (const ECalendarNotWritten& e) {
        // The first words are kept and later ones dropped, since one blocked file tends to fail
        // again at each further appointment.
        if (notWritten && !*notWritten)
            *notWritten = e.Words;
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

template <class Action>
bool TStaffReminders::Quietly(const Action& action)
{
    // Words are collected only inside a step. Outside one nobody would show them, and they would
    // turn up at the end of some later, unrelated step.
    return Swallowing(action, steps_ > 0 ? &notWritten_ : nullptr);
}

void TStaffReminders::AsOneStep(const std::function<void()>& work)
{
    // Steps nest, and the count tells which end is the outermost. A removal inside
    // TerminateWithReminders raises it from 1 to 2; its end brings it back to 1 and stays silent,
    // and the end of the whole brings it to 0 and shows the message.
    ++steps_;
    const auto end = [this] {
        if (--steps_ > 0 || !notWritten_)
            return;
        // The words are taken out before the message is shown, so a step that runs while it is
        // open starts without them and cannot show them again.
        const QString words = *std::exchange(notWritten_, std::nullopt);
        dm_.ShowError(words);
    };
    try {
        work();
    } catch (...) {
        // The count must come down on this way out too, or no later step would ever be the
        // outermost and show its message.
        end();
        throw;
    }
    end();
}

QFileInfoList ProgramCalendarFiles(const QString& folder)
{
    // Links are left out, in keeping with the rule that the program writes only into files of its
    // own.
    return QDir(folder).entryInfoList({QStringLiteral("reminders-*.ics")},
                                      QDir::Files | QDir::Hidden | QDir::NoSymLinks);
}

void RemoveFromProgramCalendars(const QString& folder, const std::vector<QString>& ids)
{
    if (ids.empty())
        return;
    // Each id is tried in each file, one at a time, so a file that cannot be written does not stop
    // the others. No place for the words is given, so these failures are not told.
    for (const QFileInfo& file : ProgramCalendarFiles(folder)) {
        ui::TCalendarFileStore store(file.filePath());
        for (const QString& id : ids)
            Swallowing([&] { store.Delete(id); });
    }
}

QString ReminderWarningText(const QString& calendarFile)
{
    return QStringLiteral("A friendly message is now being sent to your calendar to automatically remind you to "
                          "action this on the selected dates.\r\rThe reminders are written to the calendar file "
                          "\"%1\"; add it to your calendar program to see them there.")
        .arg(QDir::toNativeSeparators(calendarFile));
}

QString NoReminderText()
{
    return QStringLiteral("No calendar reminder was made.");
}

QString StartDateSubject(const QString& name)
{
    // The subjects are more than display text. SendEdited compares them with a critical date's
    // item word for word, and the day with it, so changing the wording here would cut stored dates
    // off from the reminder they stand for.
    return QStringLiteral("Start Date for ") + name;
}

QString ProbationDueSubject(const QString& name)
{
    return name + QStringLiteral(": Probation Due Date");
}

QString ProbationWeekSubject(const QString& name)
{
    return name + QStringLiteral(": One Week to Probation Due Date");
}

QString ReviewSubject(const QString& name)
{
    return QStringLiteral("Performance Review: ") + name;
}

ui::TAppointment BirthdayAppointment(const QString& name, const QDate& birth, const QTime& time)
{
    ui::TAppointment appointment = Appointment(name + QStringLiteral(" Birthday!"), birth, time);
    // No pattern start is set, so AppointmentDay gives the date of birth itself, and that is the
    // day a critical date must have to stand for the birthday.
    appointment.Recurrence.Kind = ui::TRecurrenceKind::Yearly;
    return appointment;
}

std::pair<ui::TAppointment, ui::TAppointment> ProbationAppointments(const QString& name, const QDate& due,
                                                                   const QTime& time)
{
    // The order counts: the due day first, the week before second. RecordedAppointments matches a
    // member's stored rows to the two by their turn. A due date of 20 March gives 20 March and 13
    // March.
    return {Appointment(ProbationDueSubject(name), due, time),
            Appointment(ProbationWeekSubject(name), due.addDays(-7), time)};
}

ui::TAppointment StartDateAppointment(const QString& name, const QDate& start, const QTime& time)
{
    return Appointment(StartDateSubject(name), start, time);
}

ui::TAppointment CriticalDateAppointment(const QString& item, const QString& notes, const QDate& reminder,
                                         const QTime& time)
{
    ui::TAppointment appointment = Appointment(item, reminder, time);
    appointment.Body = notes;
    return appointment;
}

ui::TAppointment ReviewAppointment(const QString& name, std::int32_t code, const QDate& probation,
                                   const QDate& start, const QTime& time)
{
    const QString subject = ReviewSubject(name);
    // These two codes recur by months, and the first occurrence is kept in PatternStart while
    // Start stays the start date. With a start on 10 January and probation due on 10 April, code
    // 13 begins on 10 July, three months after the probation date; code 14 begins on 10 July as
    // well, six months after the start. Without a probation date code 13 counts from the start.
    if (code == 13 || code == 14) {
        ui::TAppointment appointment = Appointment(subject, start, time);
        appointment.Recurrence.Kind = ui::TRecurrenceKind::MonthlyNthWeekday;
        appointment.Recurrence.Interval = code == 13 ? 3 : 6;
        appointment.Recurrence.PatternStart =
            code == 13 ? (probation.isValid() ? probation : start).addMonths(3) : start.addMonths(6);
        return appointment;
    }
    QDate first = start;
    // Codes 1 to 12 are taken as the month of the review; any other code leaves the anniversary of
    // the start.
    if (code >= 1 && code <= 12) {
        const QDate month(start.year(), code, 1);
        // The day is cut to the length of the month, since an invalid date would come out
        // otherwise. A start on 31 January 2023 with code 2 gives 28 February 2023, and the first
        // review falls a year later, on 28 February 2024.
        first = QDate(start.year(), code, std::min(start.day(), month.daysInMonth()));
    }
    ui::TAppointment appointment = Appointment(subject, first.addYears(1), time);
    appointment.Recurrence.Kind = ui::TRecurrenceKind::Yearly;
    return appointment;
}

std::vector<ui::TAppointment> MemberAppointments(const char* type, const TMemberDates& dates, const QTime& time)
{
    // The view makes the comparisons below compare the text; two bare char pointers would be
    // compared by address.
    const std::string_view kind = type;
    if (kind == ReminderBirthday && dates.Birth.isValid())
        return {BirthdayAppointment(dates.Name, dates.Birth, time)};
    if (kind == ReminderProbation && dates.Probation.isValid()) {
        const auto [onDay, weekBefore] = ProbationAppointments(dates.Name, dates.Probation, time);
        return {onDay, weekBefore};
    }
    if (kind == ReminderStartDate && dates.Start.isValid())
        return {StartDateAppointment(dates.Name, dates.Start, time)};
    if (kind == ReminderReview && dates.Start.isValid())
        return {ReviewAppointment(dates.Name, dates.ReviewCode, dates.Probation, dates.Start, time)};
    // An unknown type, or one whose date is missing, gives an empty list. Replace then changes
    // nothing, and RecordedAppointments passes over the row.
    return {};
}

QDate AppointmentDay(const ui::TAppointment& appointment)
{
    // The reviews of codes 13 and 14 carry their first day in PatternStart; the other appointments
    // built here leave it unset and have it in Start. Together with the subject this day is how a
    // reminder and a critical date are matched.
    return appointment.Recurrence.PatternStart.isValid() ? appointment.Recurrence.PatternStart
                                                         : appointment.Start.date();
}

ui::TAppointment ComplianceAppointment(const QStringList& names, const QDate& day, const QTime& time)
{
    // Lines of the body end in a lone CR, the blank ones included.
    QString body = QStringLiteral("The staff information is required from the following staff members:\r");
    for (const QString& name : names)
        body += name + QLatin1Char('\r');
    body += QStringLiteral("\rWhen the information is returned, complete the following:\r\r"
                           "1. Go to the Staff File Manager (SFM) via quick links\r"
                           "2. Click on Edit for the Staff record\r"
                           "3. Tick the boxes where you have received the information back from the staff member.\r"
                           "4. File in the staff file.\r"
                           "5. Print the Staff Compliance Report to see what information is still outstanding.\r");
    ui::TAppointment appointment = Appointment(QStringLiteral("Tessaline getting compliant reminder!"), day, time);
    appointment.Body = body;
    return appointment;
}

// ---- the routines -------------------------------------------------------------------------

QTime TStaffReminders::AppointmentTime() const
{
    // The whole days are cut off and the fraction is the part of a day: 0.375 gives 32400000
    // milliseconds, which is 09:00.
    const double fraction = dm_.Context().AppointmentTime - static_cast<double>(static_cast<long long>(
                                                                 dm_.Context().AppointmentTime));
    const int msecs = static_cast<int>(fraction * 86400000.0 + 0.5);
    // Rounding can take a fraction just below 1 up to 86400000, one past the last millisecond of a
    // day; the clamp makes that 23:59:59.999. A negative fraction becomes midnight.
    return QTime::fromMSecsSinceStartOfDay(std::clamp(msecs, 0, 86399999));
}

bool TStaffReminders::RemindersWanted()
{
    const TAppContext& context = dm_.Context();
    if (!context.UseOutlook)
        return false;
    // The question comes before the calendar is looked at, so a user who declines gets no message
    // about the file.
    if (context.WarnOutlook) {
        if (dm_.Services().Messages().AskOkCancel(ReminderWarningText(BusinessCalendarFile(context))) != ui::mrOk) {
            dm_.ShowInfo(NoReminderText());
            return false;
        }
        // Lets waiting events run, so the windows can repaint after the question has closed.
        QCoreApplication::processEvents();
    }
    bool connected = false;
    // `connected` stays false when Connect throws. Quietly keeps the words, and the end of the
    // step shows them.
    AsOneStep([&] { Quietly([&] { connected = calendar_.Connect(); }); });
    return connected;
}

void TStaffReminders::DeleteItem(const QString& entryId)
{
    if (entryId.trimmed().isEmpty())
        return;
    AsOneStep([&] {
        // The record is forgotten only after the calendar has let the appointment go. The other
        // way round, a failed deletion would leave an appointment that no row names and no later
        // call could find.
        if (Quietly([&] { calendar_.Delete(entryId); }))
            Quietly([&] { ForgetAppointment(dm_, entryId); });
    });
}

void TStaffReminders::DeleteAppointments(const std::vector<QString>& entryIds)
{
    // The database is not touched: DeleteStaffForGood has already removed the rows that named
    // these ids. Each id has its own Quietly, so one failure does not keep the rest from being
    // tried.
    AsOneStep([&] {
        for (const QString& id : entryIds)
            if (!id.trimmed().isEmpty())
                Quietly([&] { calendar_.Delete(id); });
    });
}

void TStaffReminders::RemoveReminders(std::int32_t staffId, const char* type)
{
    AsOneStep([&] {
        std::vector<QString> ids;
        // Without the ids there is nothing to go by, so a failed read ends the removal with the
        // rows as they were.
        if (!Quietly([&] { ids = ReminderIds(dm_, staffId, type); }))
            return;
        bool blank = false;
        for (const QString& id : ids) {
            // DeleteItem passes over a blank id, so a row holding one would stay for good; such
            // rows are noted here and deleted together after the loop.
            blank = blank || id.trimmed().isEmpty();
            DeleteItem(id);
        }
        if (blank)
            Quietly([&] { DeleteBlankReminderRows(dm_, staffId, type); });
    });
}

template <class Record>
QString TStaffReminders::CreateAndRecord(const ui::TAppointment& appointment, const Record& record)
{
    // The calendar comes first because the id to record is made there.
    const QString id = calendar_.Create(appointment);
    try {
        record(id);
    } catch (...) {
        // An appointment that could not be recorded is taken out again, since nothing would name
        // it. Quietly keeps a second failure here from replacing the one that is passed on, which
        // the caller has to handle.
        Quietly([&] { calendar_.Delete(id); });
        throw;
    }
    return id;
}

QString TStaffReminders::CreateAndRecord(std::int32_t staffId, const ui::TAppointment& appointment, const char* type)
{
    const QDate day = AppointmentDay(appointment);
    // The first critical date that stands for the reminder and names no
    // appointment: the appointment is that date's too. Reminded on a day of
    // its own it is what the date's edit makes of it; on the day itself, or
    // not reminded yet, it is the reminder with the date's note.
    ui::TAppointment made = appointment;
    // Until a critical date says otherwise, the day of the reminder is the appointment's own day.
    QDate reminder = day;
    for (const TMemberCriticalDate& date : CriticalDatesStandingFor(dm_, staffId, appointment.Subject, day)) {
        // A date that already names an appointment has one of its own and is passed over. This is
        // why Replace removes the old appointments before it comes here.
        if (!date.Sent.isEmpty())
            continue;
        // For a probation due on 20 March whose critical date reminds on 15 March, the appointment
        // is made for 15 March in the date's words. If the date reminds on 20 March or has no
        // reminder day, the member's appointment stays as built and takes just the note.
        if (date.Reminder && *date.Reminder != day) {
            reminder = *date.Reminder;
            made = CriticalDateAppointment(date.Item, date.Notes, reminder, appointment.Start.time());
        } else {
            made.Body = date.Notes;
        }
        break;
    }
    return CreateAndRecord(made, [&](const QString& id) {
        // Recorded under the subject and day of the member's reminder even when the appointment
        // was made in the critical date's words, so that the match by subject and day still finds
        // it. The day it really reminds on is passed beside them.
        RecordStaffAppointment(dm_, staffId, id, type, appointment.Subject, day, reminder);
    });
}

void TStaffReminders::RemoveStanding(std::int32_t staffId, const std::vector<ui::TAppointment>& appointments)
{
    // The appointments serve only as keys, by subject and day; nothing is made from them. If the
    // lookup for one fails, the next is still tried.
    for (const ui::TAppointment& appointment : appointments) {
        const QDate day = AppointmentDay(appointment);
        std::vector<TMemberCriticalDate> dates;
        if (!Quietly([&] { dates = CriticalDatesStandingFor(dm_, staffId, appointment.Subject, day); }))
            continue;
        // A date not yet sent has a blank id here, which DeleteItem ignores.
        for (const TMemberCriticalDate& date : dates)
            DeleteItem(date.Sent);
    }
}

void TStaffReminders::RemoveReminders(std::int32_t staffId, const char* type, const TMemberDates& dates)
{
    AsOneStep([&] {
        RemoveReminders(staffId, type);
        // The time of day has no effect on this: the match goes by the day alone.
        RemoveStanding(staffId, MemberAppointments(type, dates, AppointmentTime()));
    });
}

QString TStaffReminders::Replace(std::int32_t staffId, const char* type,
                                 const std::vector<ui::TAppointment>& appointments)
{
    // With nothing to put in their place the old reminders stay as they are; taking a reminder
    // away is the work of RemoveReminders.
    if (appointments.empty())
        return {};
    QString id;
    AsOneStep([&] {
        RemoveReminders(staffId, type);
        RemoveStanding(staffId, appointments);
        // One Quietly holds the whole loop, so the first failure ends it and those made before it
        // stay. The id returned is that of the last one made: for a probation, the reminder of the
        // week before.
        Quietly([&] {
            for (const ui::TAppointment& appointment : appointments)
                id = CreateAndRecord(staffId, appointment, type);
        });
    });
    return id;
}

QString TStaffReminders::AddBirthdayReminder(std::int32_t staffId, const QString& name, const QDate& birth)
{
    // Here and in the three routines below TMemberDates is filled by position: name, birth, start,
    // probation, review code. Just the dates the type needs are given.
    return Replace(staffId, ReminderBirthday,
                   MemberAppointments(ReminderBirthday, {name, birth, {}, {}, 0}, AppointmentTime()));
}

QString TStaffReminders::AddProbationReminder(std::int32_t staffId, const QString& name, const QDate& due)
{
    return Replace(staffId, ReminderProbation,
                   MemberAppointments(ReminderProbation, {name, {}, {}, due, 0}, AppointmentTime()));
}

QString TStaffReminders::AddStartDateReminder(std::int32_t staffId, const QString& name, const QDate& start)
{
    return Replace(staffId, ReminderStartDate,
                   MemberAppointments(ReminderStartDate, {name, {}, start, {}, 0}, AppointmentTime()));
}

QString TStaffReminders::AddPerformanceReviewReminder(std::int32_t staffId, const QString& name, std::int32_t code,
                                                      const QDate& probation, const QDate& start)
{
    return Replace(staffId, ReminderReview,
                   MemberAppointments(ReminderReview, {name, {}, start, probation, code}, AppointmentTime()));
}

QString TStaffReminders::AddCustomReminder(const QString& subject, const QString& body, const QString& oldEntryId,
                                           const QDate& date)
{
    // The empty id means that no appointment was made. The old one has not been touched at this
    // point.
    if (!date.isValid())
        return {};
    QString id;
    AsOneStep([&] {
        // The old appointment goes first; once it has, what recorded it
        // records the new one (a member's reminder that the date shared
        // stays one appointment), or forgets it when no new one could be
        // made. While the calendar holds it, it stays named and nothing is
        // made beside it.
        const bool old = !oldEntryId.trimmed().isEmpty();
        if (old && !Quietly([&] { calendar_.Delete(oldEntryId); })) {
            // The caller stores what it gets back, so returning the old id keeps the record
            // pointing at the appointment that is still in the calendar.
            id = oldEntryId;
            return;
        }
        // If this fails, `id` stays empty, and that is what the record of the old appointment is
        // then given.
        Quietly([&] { id = calendar_.Create(CriticalDateAppointment(subject, body, date, AppointmentTime())); });
        if (old)
            Quietly([&] { ReplaceAppointment(dm_, oldEntryId, id); });
    });
    return id;
}

void TStaffReminders::SendEditedCriticalDate(std::int32_t staffId, std::int32_t criticalId, const TCriticalDate& date)
{
    // A date without a day to remind on is left alone, together with an appointment it may already
    // name.
    if (!date.Reminder || !date.Reminder->isValid())
        return;
    AsOneStep([&] { SendEdited(staffId, criticalId, date); });
}

void TStaffReminders::SendEdited(std::int32_t staffId, std::int32_t criticalId, const TCriticalDate& date)
{
    // An id of blanks counts as none, both in the comparison with the member's rows and later as
    // the appointment to replace.
    const QString old = date.Sent.trimmed();
    // The member's reminder types made again: one whose appointment the date
    // shared and no longer stands for, and one it now stands for that the
    // calendar holds as the member's own.
    std::vector<std::pair<const char*, std::vector<ui::TAppointment>>> remake;
    // Everything is read before anything is changed, because Replace alters the same rows. The
    // steps after the remaking are not all shielded like this: a database failure in reading or
    // storing the date's appointment id passes on to the caller.
    Quietly([&] {
        const TMemberDates dates = StaffMemberDates(dm_, staffId);
        for (const char* type : {ReminderBirthday, ReminderProbation, ReminderStartDate, ReminderReview}) {
            std::vector<ui::TAppointment> appointments = MemberAppointments(type, dates, AppointmentTime());
            const bool stands =
                std::any_of(appointments.begin(), appointments.end(), [&](const ui::TAppointment& appointment) {
                    // A date stands for a reminder when both the item and the critical day match
                    // exactly. A date edited from 20 to 21 March no longer stands for the
                    // probation due on the 20th.
                    return appointment.Subject == date.Item && AppointmentDay(appointment) == date.Critical;
                });
            const std::vector<QString> ids = ReminderIds(dm_, staffId, type);
            const bool shared = !old.isEmpty() && std::any_of(ids.begin(), ids.end(), [&](const QString& id) {
                                    return id.trimmed() == old;
                                });
            // Tells whether the member has a real reminder of this type; rows with a blank id do
            // not count.
            const bool held = std::any_of(ids.begin(), ids.end(), [](const QString& id) {
                return !id.trimmed().isEmpty();
            });
            // A shared appointment is remade only when the date has moved away from it, so the
            // member gets her own back. One not shared is remade only when the date has come to
            // stand for it and the member already holds one, so the two become a single
            // appointment. In the remaining cases the date simply gets its own below; if it still
            // shares the old one, AddCustomReminder replaces it for both.
            if (!appointments.empty() && (shared ? !stands : stands && held))
                remake.emplace_back(type, std::move(appointments));
        }
    });
    // Replacing removes the appointment the date named (shared, or its own
    // when it now stands for one), and makes the one it stands for.
    for (const auto& [type, appointments] : remake)
        Replace(staffId, type, appointments);
    // A date that stands for none of the member's reminders has its own,
    // in place of the old one where that is still there.
    if (remake.empty() || CriticalDateAppointmentId(dm_, criticalId).isEmpty())
        SetCriticalDateAppointment(dm_, criticalId,
                                   AddCustomReminder(date.Item, date.Notes, remake.empty() ? old : QString(),
                                                     *date.Reminder));
}

void TStaffReminders::AddComplianceReminder(const QStringList& names)
{
    AsOneStep([&] {
        Quietly([&] {
            // A week from today: 3 June gives 10 June. The same day goes into the appointment and
            // the record, from which RecordedAppointments can build it again.
            const QDate day = dm_.Services().Clock().Today().addDays(7);
            CreateAndRecord(ComplianceAppointment(names, day, AppointmentTime()),
                            [&](const QString& id) { RecordComplianceReminder(dm_, {id, day, names}); });
        });
    });
}

namespace {

// A member's recurring reminder that a critical date shares carries the
// date's note, as the reminder routines make it.
ui::TAppointment WithNotes(ui::TAppointment appointment, const TRecordedCriticalDate* shared)
{
    // Null means that no critical date names the appointment, and the body stays as built.
    if (shared)
        appointment.Body = shared->Notes;
    return appointment;
}

// What a business's data records, as RewriteCalendar makes it: `kept` the
// time of day of each appointment the calendar still holds.
std::vector<ui::TStoredAppointment> RecordedAppointments(TDMGeneral& dm, const std::string& abn,
                                                         const std::map<QString, QTime>& kept,
                                                         const QTime& defaultTime)
{
    const auto timeOf = [&](const QString& id) {
        const auto found = kept.find(id);
        // The time the calendar still holds wins over the default, so a changed setting does not
        // move appointments made earlier.
        return found != kept.end() ? found->second : defaultTime;
    };
    std::vector<ui::TStoredAppointment> appointments;
    QSet<QString> ids;
    const auto add = [&](const QString& id, const ui::TAppointment& appointment) {
        // The first appointment added under an id wins, so the order of the loops below matters: a
        // member's reminder comes before the critical date that shares its id. One without a valid
        // start does not use up the id, and a later loop may still add it.
        if (!ids.contains(id) && appointment.Start.isValid()) {
            ids.insert(id);
            appointments.push_back({id, appointment});
        }
    };
    const std::vector<TRecordedCriticalDate> criticalDates = BusinessCriticalDateReminders(dm, abn);
    // The hash points into criticalDates, which therefore must stay unchanged and live as long as
    // the hash does.
    QHash<QString, const TRecordedCriticalDate*> shared;
    for (const TRecordedCriticalDate& date : criticalDates)
        shared.insert(date.Id, &date);
    // A member's two probation rows stand for the due date's appointment
    // and the week before's, in turn. A row's appointment that a critical
    // date names and whose words or day the date changed is that date's, as
    // the date's edit made it; one of a member whose date is gone is the
    // date's (below) or none.
    QHash<std::int32_t, std::size_t> probationRows;
    for (const TRecordedReminder& row : BusinessReminderRows(dm, abn)) {
        const QTime time = timeOf(row.Id);
        const TMemberDates dates{row.Name, row.Birth, row.Start, row.Probation, ReviewMonthCode(row.ReviewMonth)};
        const std::vector<ui::TAppointment> own = MemberAppointments(row.Type.c_str(), dates, time);
        // The count per member gives 0, 1, 0, 1: the first row is the due day, the second the week
        // before. This rests on the rows arriving in the order in which Replace records them.
        // Other types have one appointment, at 0.
        const std::size_t which = row.Type == ReminderProbation ? probationRows[row.StaffId]++ % 2 : 0;
        if (which >= own.size())
            continue;
        const ui::TAppointment& appointment = own[which];
        const TRecordedCriticalDate* date = shared.value(row.Id);
        // With a probation due on 20 March and a shared date that reminds on 15 March, the days
        // differ and the date's version is written. When subject and day agree, the member's
        // appointment is written with the date's note.
        if (date && (date->Item != appointment.Subject || date->Reminder != AppointmentDay(appointment)))
            add(row.Id, CriticalDateAppointment(date->Item, date->Notes, date->Reminder, time));
        else
            add(row.Id, WithNotes(appointment, date));
    }
    // Dates whose id went in with a member's row are dropped by `add`; what is left are the dates
    // with an appointment of their own.
    for (const TRecordedCriticalDate& date : criticalDates)
        add(date.Id, CriticalDateAppointment(date.Item, date.Notes, date.Reminder, timeOf(date.Id)));
    for (const TRecordedComplianceReminder& reminder : BusinessComplianceReminders(dm, abn))
        add(reminder.Id, ComplianceAppointment(reminder.Names, reminder.Day, timeOf(reminder.Id)));
    return appointments;
}

} // namespace

void TStaffReminders::RewriteCalendar()
{
    std::map<QString, QTime> kept;
    // The times must be read before the file is replaced, as they are kept nowhere else in this
    // routine. If they cannot be read, the appointments get the default time.
    Quietly([&] { kept = calendar_.TimesOfDay(); });
    // The list is complete before ReplaceAll is entered, so a database failure leaves the file as
    // it was. Nothing is swallowed on this line: the caller gets the exception.
    calendar_.ReplaceAll(RecordedAppointments(dm_, dm_.Context().BusinessABN, kept, AppointmentTime()));
}

void TStaffReminders::RewriteOtherCalendars()
{
    const TAppContext& context = dm_.Context();
    const QString current = QFileInfo(BusinessCalendarFile(context)).fileName();
    // Maps the file name each business's calendar would have to its ABN, so a file found in the
    // folder can be traced back to its business.
    std::map<QString, std::string> businesses;
    for (const TCompany& company : ListCompanies(dm_))
        businesses[QFileInfo(ui::TCalendarFileStore::FileFor(context.ProgramFolder, ui::ToQString(company.ABN)))
                       .fileName()] = company.ABN;
    for (const QFileInfo& file : ProgramCalendarFiles(context.ProgramFolder)) {
        // The current business's file is the work of RewriteCalendar.
        if (file.fileName() == current)
            continue;
        ui::TCalendarFileStore store(file.filePath());
        const auto business = businesses.find(file.fileName());
        if (business == businesses.end()) {
            // A calendar that belongs to none of the listed businesses is emptied, not deleted.
            OnCalendarFile(file.filePath(), [&] { store.ReplaceAll({}); });
            continue;
        }
        std::map<QString, QTime> kept;
        Quietly([&] { kept = store.TimesOfDay(); });
        // Built outside OnCalendarFile, so a failure of the database is not reported as a calendar
        // file that could not be written.
        const std::vector<ui::TStoredAppointment> recorded =
            RecordedAppointments(dm_, business->second, kept, AppointmentTime());
        // A failure here passes on and ends the loop: files already rewritten stay so, and the
        // later ones are not reached.
        OnCalendarFile(file.filePath(), [&] { store.ReplaceAll(recorded); });
    }
}
