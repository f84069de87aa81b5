/*
 * Keeps appointments as events in one iCalendar file. An operation works on the whole calendar in
 * memory: under the lock it completes an interrupted rewrite, then parses the file (Create,
 * Delete, TimesOfDay) or starts an empty calendar (ReplaceAll), and a change goes back through
 * Save. The lock must be held from the load to the save, or a change another process makes in
 * between would be lost. Load refuses text libical could not read in full, because a save writes
 * back only what was parsed.
 */
#include "CalendarStore.h"

#include <QFile>
#include <QUuid>

#include <libical/ical.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AtomicFile.h"

namespace ui {
namespace {

struct TComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using TComponent = std::unique_ptr<icalcomponent, TComponentFree>;

struct TBufferFree {
    void operator()(char* buffer) const { icalmemory_free_buffer(buffer); }
};

void UseLibical() {
    // Errors are reported through results, never by aborting the process.
    static const bool once = [] {
        icalerror_set_errors_are_fatal(0);
        return true;
    }();
    (void)once;
}

// The nesting of BEGIN and END lines, checked before libical (which frees
// and writes components recursively) sees the text. Lines are unfolded and
// names compared without regard to case, as libical reads them.
int Nesting(std::string_view text) {
    const auto startsWith = [](std::string_view line, std::string_view name) {
        if (line.size() < name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(line[i])) != name[i]) return false;
        return true;
    };
    // A calendar holding an event holding an alarm goes 1, 2, 3 and gives 3. A stray END leaves
    // the depth at 0, since a negative depth would hide the nesting of the BEGIN lines after it.
    int depth = 0, deepest = 0;
    std::string line;
    const auto finish = [&] {
        if (startsWith(line, "BEGIN:"))
            deepest = std::max(deepest, ++depth);
        else if (startsWith(line, "END:"))
            depth = std::max(0, depth - 1);
        line.clear();
    };
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(begin, end - begin);
        if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
        if (!part.empty() && (part.front() == ' ' || part.front() == '\t')) {
            line.append(part.substr(1, 8));  // a folded continuation; its start is all that counts
        } else {
            finish();
            // Eight bytes are enough to recognise "BEGIN:" or "END:", even when folded: "BEG"
            // continued by " IN:VEVENT" gathers "BEGIN:VEVEN".
            line.assign(part.substr(0, 8));
        }
        begin = end + 1;
    }
    finish();
    return deepest;
}

TComponent NewCalendar() {
    TComponent calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Brindlemoor//Tessaline//EN"));
    return calendar;
}

constexpr mode_t CalendarMode = 0600;

// Whether anything is at the name, a symbolic link (even one to nothing)
// included: what is there is the calendar to read or refuse.
bool AnythingAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The calendar as the file holds it, or a new one when there is no file.
TComponent Load(const QString& path, bool* existed = nullptr) {
    UseLibical();
    // A half-done rewrite must be completed before the read, or the file could be a mixture of old
    // and new bytes. The caller holds the lock.
    FinishRewrite(path, CalendarMode, TCalendarFileStore::MaxFileSize);
    const std::optional<std::string> text = ReadWholeFile(path, TCalendarFileStore::MaxFileSize, TAtName::OwnFile);
    if (existed) *existed = text.has_value();
    // An empty file holds no appointments yet.
    if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return NewCalendar();
    const std::string name = path.toStdString();
    // The parser takes a C string and would stop at a zero byte; the rest of the file would then
    // be missing from the next save.
    if (text->find('\0') != std::string::npos) throw ECalendarError("The calendar file \"" + name + "\" is damaged.");
    if (Nesting(*text) > TCalendarFileStore::MaxNesting)
        throw ECalendarError("The calendar file \"" + name + "\" nests its entries too deeply.");
    TComponent calendar(icalparser_parse_string(text->c_str()));
    // Several top-level components come back under a wrapper of another kind, and a line libical
    // could not parse is kept as an error entry. Both are refused here, before a save could alter
    // the file.
    if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT ||
        icalcomponent_count_errors(calendar.get()) != 0)
        throw ECalendarError("The calendar file \"" + name + "\" is damaged.");
    return calendar;
}

void Save(const QString& path, icalcomponent* calendar) {
    const std::unique_ptr<char, TBufferFree> text(icalcomponent_as_ical_string_r(calendar));
    if (!text) throw ECalendarError("The calendar could not be written.");
    RewriteFileInPlace(path, text.get(), CalendarMode);
}

QByteArray Text(const QString& text) {
    QString lines = text;
    // CR LF goes first, or it would become two line breaks: "a\r\nb\rc" gives "a\nb\nc".
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.toUtf8();
}

// A null zone and is_date 0 make a local time written without a zone, such as 20240514T090000,
// which means nine o'clock wherever the calendar is opened.
icaltimetype LocalTime(const QDate& date, const QTime& time) {
    icaltimetype t = icaltime_null_time();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    t.is_date = 0;
    t.zone = nullptr;
    return t;
}

// The RRULE text of a recurrence starting on `first`, empty for none.
std::string RuleText(const TRecurrence& recurrence, const QDate& first) {
    switch (recurrence.Kind) {
    case TRecurrenceKind::None:
        return {};
    case TRecurrenceKind::Yearly:
        // The 29th of February falls on the 28th in other years.
        if (first.month() == 2 && first.day() == 29) return "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1";
        return "FREQ=YEARLY";
    case TRecurrenceKind::MonthlyNthWeekday: {
        static const char* const days[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
        // Days 1 to 7 are the first of their weekday, 8 to 14 the second. Tuesday 14 May 2024
        // gives (14 - 1) / 7 + 1 = 2, so an interval of 3 makes
        // "FREQ=MONTHLY;INTERVAL=3;BYDAY=2TU". Days 29 to 31 give 5, written as -1 for the last,
        // because not every month has a fifth. The clamp turns an interval below 1 into 1.
        const int nth = (first.day() - 1) / 7 + 1;
        return "FREQ=MONTHLY;INTERVAL=" + std::to_string(std::clamp(recurrence.Interval, 1, 1200)) +
               ";BYDAY=" + std::to_string(nth == 5 ? -1 : nth) + days[first.dayOfWeek() - 1];
    }
    }
    return {};
}

// Adds the appointment to the calendar as an event with that UID.
void AddEvent(icalcomponent* calendar, const QString& id, const TAppointment& appointment) {
    // The event starts on the pattern's first date but at the appointment's time of day, because
    // the recurrence is counted from DTSTART and takes its weekday and place in the month from
    // that date.
    QDate first = appointment.Start.date();
    if (appointment.Recurrence.Kind == TRecurrenceKind::MonthlyNthWeekday && appointment.Recurrence.PatternStart.isValid())
        first = appointment.Recurrence.PatternStart;
    icalcomponent* event = icalcomponent_new_vevent();
    // The calendar owns the event from here, and the event owns the properties added below, so
    // nothing is freed in this function.
    icalcomponent_add_component(calendar, event);
    icalcomponent_add_property(event, icalproperty_new_uid(id.toUtf8().constData()));
    icalcomponent_add_property(
        event, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(std::time(nullptr), 0, icaltimezone_get_utc_timezone())));
    icalcomponent_add_property(event, icalproperty_new_dtstart(LocalTime(first, appointment.Start.time())));
    icalcomponent_add_property(event, icalproperty_new_duration(icaldurationtype_null_duration()));
    icalcomponent_add_property(event, icalproperty_new_summary(Text(appointment.Subject).constData()));
    if (!appointment.Body.isEmpty())
        icalcomponent_add_property(event, icalproperty_new_description(Text(appointment.Body).constData()));
    if (const std::string rule = RuleText(appointment.Recurrence, first); !rule.empty())
        icalcomponent_add_property(event, icalproperty_new_rrule(icalrecurrencetype_from_string(rule.c_str())));
}

} // namespace

TCalendarFileStore::TCalendarFileStore(QString filePath)
    : path_(std::move(filePath)), lockPath_(path_ + QStringLiteral(".lock")) {}

// Any character but a letter, a digit or a space becomes "%" and its code in four hexadecimal
// digits. A "/" gives "%002f", so the ABN cannot lead out of the folder, and a "_" gives "%005f",
// so it is not confused with a space.
QString TCalendarFileStore::FileFor(const QString& dataFolder, const QString& abn) {
    QString name = QStringLiteral("reminders-");
    for (QChar c : abn) {
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            name += c;
        else if (c == u' ')
            name += QLatin1Char('_');
        else
            name += QStringLiteral("%%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return dataFolder + QLatin1Char('/') + name + QStringLiteral(".ics");
}

QString TCalendarFileStore::Create(const TAppointment& appointment) {
    if (!appointment.Start.isValid()) throw ECalendarError("A calendar appointment needs a valid start.");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);

    const TFileLock lock(lockPath_);
    TComponent calendar = Load(path_);
    AddEvent(calendar.get(), id, appointment);
    Save(path_, calendar.get());
    return id;
}

void TCalendarFileStore::ReplaceAll(const std::vector<TStoredAppointment>& appointments) {
    for (const TStoredAppointment& stored : appointments)
        if (!stored.Appointment.Start.isValid() || stored.Id.trimmed().isEmpty())
            throw ECalendarError("A calendar appointment needs an id and a valid start.");
    UseLibical();
    const TFileLock lock(lockPath_);
    // Completed before the look below, so that the file an interrupted rewrite belongs to is whole
    // even when there is nothing to write.
    FinishRewrite(path_, CalendarMode, MaxFileSize);
    if (appointments.empty() && !AnythingAt(path_)) return;
    TComponent calendar = NewCalendar();
    for (const TStoredAppointment& stored : appointments) AddEvent(calendar.get(), stored.Id, stored.Appointment);
    Save(path_, calendar.get());
}

std::map<QString, QTime> TCalendarFileStore::TimesOfDay() {
    std::map<QString, QTime> times;
    // Looked at before the lock is taken, since taking it would create a lock file beside a
    // calendar that does not exist.
    if (!AnythingAt(path_)) return times;
    const TFileLock lock(lockPath_);
    TComponent calendar = Load(path_);
    for (icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        const char* uid = icalcomponent_get_uid(event);
        const icaltimetype start = icalcomponent_get_dtstart(event);
        // An event with a date but no time of day is left out. Where two events share a UID,
        // emplace keeps the first.
        if (uid && !icaltime_is_null_time(start) && !start.is_date)
            times.emplace(QString::fromUtf8(uid), QTime(start.hour, start.minute, start.second));
    }
    return times;
}

bool TCalendarFileStore::Delete(const QString& id) {
    // Without a calendar there is nothing to delete, and nothing is created.
    if (id.trimmed().isEmpty() || !AnythingAt(path_)) return false;
    const TFileLock lock(lockPath_);
    bool existed = false;
    TComponent calendar = Load(path_, &existed);
    // The file may have gone between the look above and the lock.
    if (!existed) return false;
    const QByteArray wanted = id.toUtf8();
    // Gathered first and removed afterwards, because the calendar keeps the position of the walk
    // inside itself and removing a component can move it.
    std::vector<icalcomponent*> found;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        const char* uid = icalcomponent_get_uid(event);
        if (uid && wanted == uid) found.push_back(event);
    }
    if (found.empty()) return false;
    for (icalcomponent* event : found) {
        // Removing only detaches the event and hands it back, so it must be freed here.
        icalcomponent_remove_component(calendar.get(), event);
        icalcomponent_free(event);
    }
    Save(path_, calendar.get());
    return true;
}

} // namespace ui
