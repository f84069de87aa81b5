/*
 * Exercises a calendar store that keeps appointments as events in an iCalendar file, with a lock
 * file and a ".new" journal beside it. Results are judged from outside the store: ReadBack parses
 * the file with libical, and small helpers look at its bytes, mode and inode. The tests start with
 * the content of events, go on to in-place rewriting and recovery from a journal, and then to
 * damaged files, links, pipes, failing disks and a second process. Each store lives in its own
 * temporary folder, so tests share no state.
 */
#include "CalendarStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <libical/ical.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "DiskFaults.h"
#include "FakeClock.h"
#include "HelperProcess.h"

namespace {

// One VEVENT copied out of libical's tree, so that it can be used after the tree is freed. Rule is
// empty for an event without an RRULE.
struct TEvent {
    std::string Summary;
    std::string Description;
    icaltimetype Start{};
    bool StartHasTimeZone = false;
    std::string Duration;
    std::optional<icalrecurrencetype> Rule;
};

// Valid stays false when the file cannot be opened or parsed, so tests assert it before they trust
// Events. Events with the same UID would fall into one entry, which the size checks then show.
struct TCalendarFile {
    bool Valid = false;
    std::string Version;
    std::map<QString, TEvent> Events;  // by UID
};

// The file as libical reads it back.
TCalendarFile ReadBack(const QString& path) {
    TCalendarFile file;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return file;
    icalcomponent* calendar = icalparser_parse_string(f.readAll().constData());
    if (!calendar) return file;
    // libical can return a component even when it could not read a value, and records the trouble
    // as an error inside it. Counting those errors keeps a partly understood file from passing as
    // valid.
    file.Valid = icalcomponent_isa(calendar) == ICAL_VCALENDAR_COMPONENT && icalcomponent_count_errors(calendar) == 0;
    if (icalproperty* version = icalcomponent_get_first_property(calendar, ICAL_VERSION_PROPERTY))
        file.Version = icalproperty_get_version(version);
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        TEvent event;
        // The getter returns null for an event without the property, and a std::string must not be
        // built from null.
        event.Summary = icalcomponent_get_summary(e) ? icalcomponent_get_summary(e) : "";
        event.Description = icalcomponent_get_description(e) ? icalcomponent_get_description(e) : "";
        icalproperty* start = icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY);
        event.Start = icalproperty_get_dtstart(start);
        // A start counts as tied to a zone if it names a TZID or is in UTC. With neither it is a
        // floating time, which means the same clock time wherever it is read.
        event.StartHasTimeZone = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER) != nullptr ||
                                 icaltime_is_utc(event.Start);
        if (icalproperty* duration = icalcomponent_get_first_property(e, ICAL_DURATION_PROPERTY))
            event.Duration = icalproperty_get_value_as_string(duration);
        if (icalproperty* rule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY))
            event.Rule = icalproperty_get_rrule(rule);
        file.Events[QString::fromUtf8(icalcomponent_get_uid(e))] = event;
    }
    icalcomponent_free(calendar);
    return file;
}

QDate DateOf(const icaltimetype& t) {
    return QDate(t.year, t.month, t.day);
}

// The first `count` days the event falls on.
std::vector<QDate> Occurrences(const TEvent& event, int count) {
    // Without a rule there is one day, whatever the count. With a rule, libical expands it from
    // the event's start; a rule without an end is cut off by the count, and one that ends earlier
    // gives fewer dates.
    if (!event.Rule) return {DateOf(event.Start)};
    std::vector<QDate> dates;
    icalrecur_iterator* it = icalrecur_iterator_new(*event.Rule, event.Start);
    for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t) && count-- > 0;
         t = icalrecur_iterator_next(it))
        dates.push_back(DateOf(t));
    icalrecur_iterator_free(it);
    return dates;
}

// Returns the permission bits alone, without the file type. A path that cannot be examined gives
// 0, which no test expects as a mode.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The store's path is built from Dir, so Dir has to be declared first. Being destroyed last, it
// removes the folder after the store is gone.
struct TStoreFixture {
    QTemporaryDir Dir;
    ui::TCalendarFileStore Store{ui::TCalendarFileStore::FileFor(Dir.path(), "12 345 678 900")};
};

// Starts at 09:00 with an empty body, which is why the tests look for hour 9 and QTime(9, 0).
// Leaving out the recurrence gives a one-off appointment.
ui::TAppointment Appointment(const QString& subject, QDate date, ui::TRecurrence recurrence = {}) {
    return {subject, {}, QDateTime(date, QTime(9, 0)), recurrence};
}

TEST(CalendarStore, EachAppointmentBecomesAnEventWithItsStartTextsAndRecurrence) {
    using ui::TRecurrenceKind;
    struct TCase {
        const char* Name;
        ui::TAppointment Appointment;
        std::vector<QDate> Expected;  // the first occurrences
    };
    // For MonthlyNthWeekday the date in the recurrence, not the appointment's start, sets the
    // first occurrence and the pattern. The 15th of January 2025 is a Wednesday and (15 - 1) / 7 +
    // 1 = 3, so the third Wednesday repeats six months later on the 16th of July. The 30th of
    // March 2024 is a fifth Saturday; as June has its last Saturday on the 29th, the rule has to
    // mean "last". A null date falls back to the start.
    const TCase cases[] = {
        {"one-off", Appointment("Ann Lee: Probation Due Date", {2025, 3, 10}), {{2025, 3, 10}}},
        {"yearly", Appointment("Ann Lee Birthday!", {1990, 7, 15}, {TRecurrenceKind::Yearly}),
         {{1990, 7, 15}, {1991, 7, 15}, {1992, 7, 15}}},
        {"yearly from the 29th of February",
         Appointment("Bo Ray Birthday!", {1992, 2, 29}, {TRecurrenceKind::Yearly}),
         {{1992, 2, 29}, {1993, 2, 28}, {1994, 2, 28}, {1995, 2, 28}, {1996, 2, 29}}},
        {"every three months on the first Thursday",
         Appointment("Performance Review :Ann Lee", {2024, 5, 1},
                     {TRecurrenceKind::MonthlyNthWeekday, QDate(2024, 8, 1), 3}),
         {{2024, 8, 1}, {2024, 11, 7}, {2025, 2, 6}}},
        {"every six months on the third Wednesday",
         Appointment("Performance Review :Ann Lee", {2024, 7, 15},
                     {TRecurrenceKind::MonthlyNthWeekday, QDate(2025, 1, 15), 6}),
         {{2025, 1, 15}, {2025, 7, 16}, {2026, 1, 21}}},
        {"the fifth Saturday becomes the last",
         Appointment("Review", {2024, 1, 2}, {TRecurrenceKind::MonthlyNthWeekday, QDate(2024, 3, 30), 3}),
         {{2024, 3, 30}, {2024, 6, 29}, {2024, 9, 28}}},
        {"monthly from the start itself",
         Appointment("Review", {2024, 8, 1}, {TRecurrenceKind::MonthlyNthWeekday, QDate(), 3}),
         {{2024, 8, 1}, {2024, 11, 7}}},
    };
    TStoreFixture f;
    std::map<QString, const TCase*> made;
    for (const TCase& c : cases) {
        const QString id = f.Store.Create(c.Appointment);
        // A UUID written with its hyphens and without braces has 36 characters.
        EXPECT_EQ(id.size(), 36) << c.Name;
        made[id] = &c;
    }
    const TCalendarFile file = ReadBack(f.Store.FilePath());
    ASSERT_TRUE(file.Valid);
    EXPECT_EQ(file.Version, "2.0");
    ASSERT_EQ(file.Events.size(), made.size());
    for (const auto& [id, c] : made) {
        SCOPED_TRACE(c->Name);
        ASSERT_EQ(file.Events.count(id), 1u);
        const TEvent& event = file.Events.at(id);
        EXPECT_EQ(QString::fromStdString(event.Summary), c->Appointment.Subject);
        // The time of day has to survive even where the recurrence moves the event to another
        // date: the review made for the 1st of May begins on the 1st of August, still at nine.
        EXPECT_EQ(event.Start.hour, 9);
        EXPECT_EQ(event.Start.minute, 0);
        EXPECT_FALSE(event.Start.is_date);
        EXPECT_FALSE(event.StartHasTimeZone);
        // An appointment marks a moment, so the event is written with an explicit length of zero.
        EXPECT_EQ(event.Duration, "PT0S");
        EXPECT_EQ(event.Rule.has_value(), c->Appointment.Recurrence.Kind != TRecurrenceKind::None);
        EXPECT_EQ(Occurrences(event, static_cast<int>(c->Expected.size())), c->Expected);
    }
}

TEST(CalendarStore, TextsKeepTheirCharactersAndLineBreaks) {
    TStoreFixture f;
    ui::TAppointment appointment = Appointment(
        QStringLiteral("Zo\u00eb Bront\u00eb, Payroll; \"one\" \\ two: a subject long enough to be folded over lines"),
        {2025, 3, 17});
    // Covers three kinds of line break. A lone CR becomes one LF, two CRs keep the empty line
    // between them, and CR LF counts as one break, not two. The subject holds the characters that
    // iCalendar text has to escape, and is longer than the 75 octets after which lines are folded.
    appointment.Body = "The staff information is required from the following staff members:\rAnn Lee\r\rDone\r\nEnd";
    const QString id = f.Store.Create(appointment);
    const TEvent event = ReadBack(f.Store.FilePath()).Events.at(id);
    EXPECT_EQ(QString::fromUtf8(event.Summary.c_str()), appointment.Subject);
    EXPECT_EQ(event.Description,
              "The staff information is required from the following staff members:\nAnn Lee\n\nDone\nEnd");
}

TEST(CalendarStore, TheFileIsPrivateAndReplacedWhole) {
    TStoreFixture f;
    EXPECT_EQ(QFileInfo(f.Store.FilePath()).fileName(), "reminders-12_345_678_900.ics");
    f.Store.Create(Appointment("Start Date", {2025, 1, 6}));
    EXPECT_EQ(ModeOf(f.Store.FilePath()), 0600u);
    EXPECT_EQ(ModeOf(f.Store.LockPath()), 0600u);
    // Lets others read the file, so that the next change has to bring the mode back to owner-only
    // instead of keeping what it finds.
    ASSERT_TRUE(QFile::setPermissions(f.Store.FilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    f.Store.Create(Appointment("Start Date", {2025, 1, 7}));
    EXPECT_EQ(ModeOf(f.Store.FilePath()), 0600u);
    // The listing includes hidden files, so a journal or temporary file left over by either change
    // would show up here.
    EXPECT_EQ(QDir(f.Dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"reminders-12_345_678_900.ics", "reminders-12_345_678_900.ics.lock"}));

    // A space becomes an underscore, trailing ones included. A character such as the slash becomes
    // a percent sign and four hex digits, so it cannot lead into another folder: "/" is 0x2f and
    // gives %002f. The percent sign is coded as well, as %0025.
    const std::pair<QString, QString> names[] = {
        {"0", "reminders-0.ics"},
        {"12 345 678 9  ", "reminders-12_345_678_9__.ics"},
        {"1/2%", "reminders-1%002f2%0025.ics"},
    };
    for (const auto& [abn, name] : names) EXPECT_EQ(ui::TCalendarFileStore::FileFor("/data", abn), "/data/" + name);
}

// Tells whether two looks at a path saw the same file. A failed stat gives 0, so a test has to
// rule out 0 before it compares.
ino_t InodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A missing or unreadable file gives the same empty result as an empty one; tests that care about
// the difference also check that the file exists.
QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates in place, so an existing file keeps its inode and mode. The function returns void
// because ASSERT_TRUE needs that; a failed open ends just this helper and marks the test as
// failed. Closing on destruction flushes the bytes.
void WriteText(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A calendar program follows the file it was given: every change lands in
// that same file, never in a new one renamed over it.
TEST(CalendarStore, EveryChangeRewritesTheSameFile) {
    TStoreFixture f;
    const QString first = f.Store.Create(Appointment("First", {2025, 1, 1}));
    const ino_t inode = InodeOf(f.Store.FilePath());
    ASSERT_NE(inode, 0u);
    // A second name for the file, as a program holding it open sees it.
    const QString follower = f.Dir.filePath("followed.ics");
    // A hard link shares the inode. Had the store renamed a new file over the calendar, this name
    // would go on showing the old content and the comparisons below would fail.
    ASSERT_EQ(::link(QFile::encodeName(f.Store.FilePath()).constData(), QFile::encodeName(follower).constData()), 0);
    const QString second = f.Store.Create(Appointment("Second", {2025, 1, 2}));
    EXPECT_TRUE(f.Store.Delete(first));
    EXPECT_EQ(InodeOf(f.Store.FilePath()), inode);
    EXPECT_EQ(FileText(follower), FileText(f.Store.FilePath()));
    f.Store.ReplaceAll({{"kept-1", Appointment("Kept", {2025, 2, 1})}});
    EXPECT_EQ(InodeOf(f.Store.FilePath()), inode);
    const TCalendarFile file = ReadBack(follower);
    ASSERT_TRUE(file.Valid);
    ASSERT_EQ(file.Events.size(), 1u);
    EXPECT_EQ(file.Events.begin()->first, "kept-1");
    EXPECT_EQ(ModeOf(f.Store.FilePath()), 0600u);
    EXPECT_FALSE(QFile::exists(f.Store.FilePath() + ".new"));
    (void)second;
}

// A rewrite cut off by a crash: a whole journal is finished before the next
// change; a journal cut short or damaged came before the file was touched
// and is dropped.
TEST(CalendarStore, AnInterruptedRewriteIsFinishedOrDropped) {
    // Builds a journal as the store is expected to leave it: the calendar's bytes, then their
    // length and hash as eight bytes each, lowest byte first. A length of 258 (0x102) is stored as
    // 02 01 and six zero bytes. The hash takes each byte by xor and then multiplies, wrapping at
    // 64 bits.
    const auto journal = [](const QByteArray& bytes) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        QByteArray record = bytes;
        for (const std::uint64_t value : {static_cast<std::uint64_t>(bytes.size()), hash})
            for (int i = 0; i < 8; ++i) record.append(static_cast<char>((value >> (8 * i)) & 0xff));
        return record;
    };
    TStoreFixture f;
    const QString before = f.Store.Create(Appointment("Before", {2025, 1, 1}));
    const QByteArray old = FileText(f.Store.FilePath());
    // What the interrupted change meant to write: the calendar with one more event.
    TStoreFixture scratch;
    // Comes from a separate store, so the journalled calendar holds "Meant" and not "Before". That
    // way the ids found afterwards tell which of the two calendars won.
    const QString meant = scratch.Store.Create(Appointment("Meant", {2025, 1, 2}));
    const QByteArray next = FileText(scratch.Store.FilePath());
    const QString journalPath = f.Store.FilePath() + ".new";

    struct TCase {
        const char* Name;
        QByteArray Journal;
        QByteArray HalfWritten;  // the file as the crash left it
        bool Finished;
    };
    // One bit changes inside the text while the stored length still fits, so just the hash can
    // give this journal away.
    QByteArray flipped = journal(next);
    flipped[10] = flipped[10] ^ 1;
    // In the first case the file begins with the new bytes and goes on with the old ones, as a
    // rewrite stopped halfway leaves it; that file is of no use without the journal. In the cases
    // where the journal is dropped the file is still whole, since the journal has to be complete
    // before the calendar is touched.
    const TCase cases[] = {
        {"whole journal, file half rewritten", journal(next), next.left(next.size() / 2) + old.mid(next.size() / 2),
         true},
        {"whole journal, file untouched", journal(next), old, true},
        {"journal cut short", journal(next).left(next.size() / 2), old, false},
        {"journal damaged", flipped, old, false},
        {"journal empty", QByteArray(), old, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteText(f.Store.FilePath(), c.HalfWritten);
        WriteText(journalPath, c.Journal);
        // Taken after the test's own writes, so it shows that both finishing the journal and
        // adding the event write into the existing file.
        const ino_t inode = InodeOf(f.Store.FilePath());
        const QString added = f.Store.Create(Appointment("Added", {2025, 1, 3}));
        EXPECT_FALSE(QFile::exists(journalPath));
        EXPECT_EQ(InodeOf(f.Store.FilePath()), inode);
        const TCalendarFile file = ReadBack(f.Store.FilePath());
        ASSERT_TRUE(file.Valid);
        std::set<QString> ids;
        for (const auto& [id, event] : file.Events) ids.insert(id);
        // A finished journal replaces the whole calendar, so "Before" is gone; a dropped one
        // leaves it. The new event is added in both cases, on top of the recovered state.
        const std::set<QString> expected =
            c.Finished ? std::set<QString>{meant, added} : std::set<QString>{before, added};
        EXPECT_EQ(ids, expected);
    }
}

TEST(CalendarStore, ReplaceAllLeavesExactlyTheGivenAppointmentsUnderTheirIds) {
    TStoreFixture f;
    // No file and nothing to hold: nothing is written.
    f.Store.ReplaceAll({});
    EXPECT_FALSE(QFile::exists(f.Store.FilePath()));
    EXPECT_TRUE(f.Store.TimesOfDay().empty());
    f.Store.Create(Appointment("Gone", {2025, 1, 1}));
    f.Store.ReplaceAll({{"bdy-7", Appointment("Ann Lee Birthday!", {1990, 2, 3}, {ui::TRecurrenceKind::Yearly})},
                        {"crit-9", Appointment("Licence", {2025, 4, 24})}});
    TCalendarFile file = ReadBack(f.Store.FilePath());
    ASSERT_TRUE(file.Valid);
    ASSERT_EQ(file.Events.size(), 2u);
    EXPECT_EQ(file.Events.at("bdy-7").Summary, "Ann Lee Birthday!");
    EXPECT_TRUE(file.Events.at("bdy-7").Rule.has_value());
    EXPECT_EQ(file.Events.at("crit-9").Summary, "Licence");
    // Each event's time of day by its id, a recurring one's too.
    ui::TAppointment late = Appointment("Late", {2025, 5, 1}, {ui::TRecurrenceKind::MonthlyNthWeekday, {2025, 8, 1}, 3});
    // The seconds are set too, so that a time cut to whole minutes would be noticed. The
    // recurrence starts in August, but the time still comes from Start.
    late.Start.setTime(QTime(16, 45, 30));
    f.Store.ReplaceAll({{"bdy-7", Appointment("Ann Lee Birthday!", {1990, 2, 3}, {ui::TRecurrenceKind::Yearly})},
                        {"crit-9", Appointment("Licence", {2025, 4, 24})}, {"late", late}});
    EXPECT_EQ(f.Store.TimesOfDay(), (std::map<QString, QTime>{
                                        {"bdy-7", QTime(9, 0)}, {"crit-9", QTime(9, 0)}, {"late", QTime(16, 45, 30)}}));
    EXPECT_TRUE(f.Store.Delete("crit-9"));
    // A damaged file is replaced too; an appointment without an id or a start changes nothing.
    WriteText(f.Store.FilePath(), "not a calendar");
    EXPECT_THROW(f.Store.ReplaceAll({{"", Appointment("No id", {2025, 1, 1})}}), ui::ECalendarError);
    EXPECT_THROW(f.Store.ReplaceAll({{"x", {"No start", {}, QDateTime(), {}}}}), ui::ECalendarError);
    // The refused calls must find the bad appointment before they write anything, or the damaged
    // text would have been replaced already.
    EXPECT_EQ(FileText(f.Store.FilePath()), "not a calendar");
    // Unlike the call at the top of the test, a file exists now, so an empty list has to be
    // written out as a valid calendar without events.
    f.Store.ReplaceAll({});
    file = ReadBack(f.Store.FilePath());
    EXPECT_TRUE(file.Valid);
    EXPECT_TRUE(file.Events.empty());
}

TEST(CalendarStore, DeleteRemovesExactlyTheEventAndAnUnknownIdChangesNothing) {
    TStoreFixture f;
    // Deleting where there is no calendar must not create one, and must not leave a lock file
    // behind either.
    EXPECT_FALSE(f.Store.Delete("a1b2c3d4-0000-0000-0000-000000000000"));
    EXPECT_FALSE(QFile::exists(f.Store.FilePath()));
    EXPECT_FALSE(QFile::exists(f.Store.LockPath()));

    const QString first = f.Store.Create(Appointment("First", {2025, 1, 1}));
    const QString second = f.Store.Create(Appointment("Second", {2025, 1, 2}));
    QFile file(f.Store.FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing bytes is stricter than comparing events: a rewrite that gave the same events in
    // another form would fail too. Empty and blank ids are treated as unknown, not as errors.
    const QByteArray before = file.readAll();
    file.close();
    for (const QString& unknown : {QString("a1b2c3d4-0000-0000-0000-000000000000"), QString(""), QString("  ")})
        EXPECT_FALSE(f.Store.Delete(unknown));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    EXPECT_TRUE(f.Store.Delete(first));
    EXPECT_FALSE(f.Store.Delete(first));
    const TCalendarFile after = ReadBack(f.Store.FilePath());
    ASSERT_EQ(after.Events.size(), 1u);
    EXPECT_EQ(after.Events.begin()->first, second);
}

TEST(CalendarStore, ADamagedOrHostileFileIsRefusedAndLeftAsItWas) {
    // libical reads this deep a nesting but overflows its stack freeing it.
    const auto deep = [](const std::string& begin, const std::string& end) {
        // Opens 150000 components before closing the first, so the depth is the full 150000. The
        // delimiters are passed in so that the same nesting can be spelt in several ways.
        std::string s = "BEGIN:VCALENDAR\r\n";
        for (int i = 0; i < 150000; ++i) s += begin;
        for (int i = 0; i < 150000; ++i) s += end;
        return s + "END:VCALENDAR\r\n";
    };
    // The three nesting cases mean the same to a parser: names ignore case, and a line break
    // followed by a space is removed, so "BEG", a break and " IN:X-A" read as "BEGIN:X-A". A depth
    // check therefore has to work on unfolded lines and in any case.
    const std::pair<const char*, std::string> cases[] = {
        {"not a calendar", "hello world\nthis is not a calendar\n"},
        {"cut short", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x\r\n"},
        {"an event alone", "BEGIN:VEVENT\r\nUID:x\r\nEND:VEVENT\r\n"},
        {"two calendars", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"},
        {"a value libical cannot read",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:notadate\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"a NUL byte", std::string("BEGIN:VCALENDAR\r\nX-A:\0\r\nEND:VCALENDAR\r\n", 36)},
        {"nested too deeply", deep("BEGIN:X-A\r\n", "END:X-A\r\n")},
        {"nested too deeply in other cases", deep("Begin:X-A\n", "end:X-A\n")},
        {"nested too deeply in folded lines", deep("BEG\r\n IN:X-A\r\n", "EN\r\n D:X-A\r\n")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        TStoreFixture f;
        QFile file(f.Store.FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        // Changing, deleting and merely reading must all refuse the file. Treating it as empty
        // would let the next change wipe out whatever it held.
        EXPECT_THROW(f.Store.Create(Appointment("Start Date", {2025, 1, 6})), ui::ECalendarError);
        EXPECT_THROW(f.Store.Delete("x"), ui::ECalendarError);
        EXPECT_THROW(f.Store.TimesOfDay(), ui::ECalendarError);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), text);
    }

    TStoreFixture big;
    QFile file(big.Store.FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the limit. The error is an rtl::EOSError here, not the ECalendarError of
    // unreadable content, so callers can meet both.
    file.write(QByteArray(ui::TCalendarFileStore::MaxFileSize + 1, ' '));
    file.close();
    EXPECT_THROW(big.Store.Create(Appointment("Start Date", {2025, 1, 6})), rtl::EOSError);

    TStoreFixture empty;
    // Creates a file of zero bytes, which counts as a calendar without events and not as a damaged
    // one. The temporary QFile closes it at the end of the statement.
    ASSERT_TRUE(QFile(empty.Store.FilePath()).open(QIODevice::WriteOnly));
    EXPECT_THROW(empty.Store.Create({"No start", {}, QDateTime(), {}}), ui::ECalendarError);
    empty.Store.Create(Appointment("An empty file holds no events yet", {2025, 1, 6}));
    EXPECT_EQ(ReadBack(empty.Store.FilePath()).Events.size(), 1u);
}

TEST(CalendarStore, ALockHeldElsewhereIsWaitedForThenReported) {
    TStoreFixture f;
    TFakeClock clock;
    // Has to live to the end of the test; releasing it earlier would let Create through.
    const ui::TFileLock held(f.Store.LockPath());
    // Another handle on the same lock file conflicts even in this process.
    EXPECT_THROW(f.Store.Create(Appointment("Start Date", {2025, 1, 6})), ui::EFileLocked);
    // The fake clock records the waits, one for each try, so the count can be checked without the
    // test really sleeping.
    EXPECT_EQ(clock.Sleeps.size(), static_cast<std::size_t>(ui::TFileLock::DefaultTries));
    EXPECT_FALSE(QFile::exists(f.Store.FilePath()));
}

// The calendar's names (the file, its lock, its journal) in a folder others
// may write in: a symbolic link at one of them is never read or written
// through, whatever it points at, and a link at the journal's name is
// dropped as a journal never written by the program. Today's file, a link
// to nothing, and another calendar the link points to stay as they were.
TEST(CalendarStore, NoLinkAtItsNamesIsReadOrWrittenThrough) {
    // At picks the name at which the link is placed, ToNothing whether its target is missing, and
    // Refused whether a change must fail or go through.
    struct TCase {
        const char* Name;
        QString (*At)(const ui::TCalendarFileStore& store);
        bool ToNothing;
        bool Refused;
    };
    const TCase cases[] = {
        {"the calendar, to another calendar", [](const ui::TCalendarFileStore& s) { return s.FilePath(); }, false, true},
        {"the calendar, to nothing", [](const ui::TCalendarFileStore& s) { return s.FilePath(); }, true, true},
        {"the lock, to another calendar", [](const ui::TCalendarFileStore& s) { return s.LockPath(); }, false, true},
        {"the lock, to nothing", [](const ui::TCalendarFileStore& s) { return s.LockPath(); }, true, true},
        {"the journal, to another calendar", [](const ui::TCalendarFileStore& s) { return s.FilePath() + ".new"; },
         false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStoreFixture f;
        // Another user's calendar, which the link points at.
        TStoreFixture theirs;
        theirs.Store.Create(Appointment("Theirs", {2025, 2, 1}));
        const QString target = c.ToNothing ? f.Dir.filePath("nothing.ics") : theirs.Store.FilePath();
        // Stays empty when the target does not exist. The comparison at the end then needs the
        // separate check on existence to notice a file created through the link.
        const QByteArray targetBytes = FileText(target);
        const QString link = c.At(f.Store);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

        const auto create = [&] { return f.Store.Create(Appointment("Start Date", {2025, 1, 6})); };
        const auto replace = [&] { f.Store.ReplaceAll({{"kept-1", Appointment("Kept", {2025, 2, 1})}}); };
        if (c.Refused) {
            // The create lambda returns an id and the replace lambda nothing;
            // std::function<void()> drops the result, so both fit in one list.
            for (const auto& work : std::initializer_list<std::function<void()>>{create, replace}) {
                try {
                    work();
                    ADD_FAILURE() << "written through the link";
                } catch (const rtl::EOSError& e) {
                    // ELOOP is what opening with O_NOFOLLOW reports for a symbolic link. Checking
                    // the code tells this refusal apart from an unrelated failure, such as a
                    // missing file.
                    EXPECT_EQ(e.ErrorCode, ELOOP) << e.what();
                }
            }
            if (link == f.Store.FilePath()) {
                EXPECT_THROW(f.Store.TimesOfDay(), rtl::EOSError);
                EXPECT_THROW(f.Store.Delete("kept-1"), rtl::EOSError);
            }
            // The link itself must still be there with the same target: a refusal neither removes
            // it nor puts a real file in its place.
            EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
        } else {
            const QString id = create();
            EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the journal's link was dropped";
            EXPECT_EQ(ReadBack(f.Store.FilePath()).Events.count(id), 1u);
        }
        // For a link to nothing this also shows that the refused change did not create the missing
        // target.
        EXPECT_EQ(QFile::exists(target), !c.ToNothing);
        EXPECT_EQ(FileText(target), targetBytes);
        EXPECT_FALSE(QFile::exists(f.Store.FilePath() + ".new"));
    }
}

// A pipe at the calendar's name (a reader or writer would wait for the
// other end for ever) is refused at once; the work runs in a child process
// that an alarm would end, so that a wait shows as a failure.
TEST(CalendarStore, APipeAtItsNameIsRefusedWithoutWaiting) {
    TStoreFixture f;
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.Store.FilePath()).constData(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code and leaves by _exit, so it does not run the
    // destructors or exit handlers it shares with the parent; the fixture's would delete the
    // folder the parent still uses.
    if (child == 0) {
        ::alarm(20);
        int code = 3;
        try {
            f.Store.Create(Appointment("Start Date", {2025, 1, 6}));
            code = 1;
        } catch (const rtl::EOSError&) {
            code = 0;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by the alarm's signal has not exited normally, so waiting on the pipe shows
    // here and not as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "the work waited on the pipe until its alarm";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written, 2: another error";
}

// Whether `bytes` is a whole journal: the calendar's bytes, their length
// and their hash.
bool WholeJournal(const QByteArray& bytes) {
    // The trailer is two numbers of eight bytes, so anything under 16 bytes cannot be whole.
    if (bytes.size() < 16) return false;
    const QByteArray text = bytes.left(bytes.size() - 16);
    std::uint64_t hash = 14695981039346656037ull, length = 0, stored = 0;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // Reads both numbers from their highest byte down, as they are stored lowest byte first: 02 01
    // and six zeros give (1 << 8) | 2 = 258. The casts keep bytes of 0x80 and above from being
    // extended with their sign.
    for (int i = 7; i >= 0; --i) {
        length = (length << 8) | static_cast<unsigned char>(bytes[text.size() + i]);
        stored = (stored << 8) | static_cast<unsigned char>(bytes[text.size() + 8 + i]);
    }
    return length == static_cast<std::uint64_t>(text.size()) && stored == hash;
}

// The disk failing at each point of a change: the calendar then holds what
// it held or the change (once the next use has finished a whole journal),
// and nothing cut short stays beside it: a journal left there is whole.
TEST(CalendarStore, ADiskFailingUnderAChangeLeavesTheOldCalendarOrTheNewAndNoJournalCutShort) {
    int tried = 0, met = 0;
    bool completed = false;
    // Each round uses a fresh store and lets the fault strike one operation later. The first round
    // in which no fault strikes has got past the last operation of a change, and that ends the
    // loop; the bound of 100 keeps it finite if that never happens.
    for (int n = 1; n < 100 && !completed; ++n) {
        SCOPED_TRACE("failure at operation " + std::to_string(n));
        TStoreFixture f;
        const QString before = f.Store.Create(Appointment("Before", {2025, 1, 1}));
        bool raised = false, failed = false;
        QString added;
        {
            // The fault covers just the change under test. The first event is made before it, and
            // it is gone again at the end of the block, so the checks below work on a healthy
            // disk.
            TDiskFault disk(n, n % 2 ? ENOSPC : EIO, f.Dir.path().toStdString());
            try {
                added = f.Store.Create(Appointment("Added", {2025, 1, 2}));
            } catch (const rtl::EOSError&) {
                raised = true;
            }
            failed = disk.Failed();
        }
        if (!failed) {
            EXPECT_FALSE(raised);
            completed = true;
        } else {
            ++tried;
            // Adds one if the failure reached the caller. The two counters must agree at the end,
            // so a failure swallowed at whichever point is noticed.
            met += raised;
        }
        const QString journal = f.Store.FilePath() + ".new";
        if (QFile::exists(journal)) {
            EXPECT_TRUE(WholeJournal(FileText(journal))) << "a journal cut short was left";
        }
        std::set<QString> held;
        // Reading counts as the next use, so a whole journal is finished here and its event may
        // already be listed.
        for (const auto& [id, time] : f.Store.TimesOfDay()) held.insert(id);
        EXPECT_EQ(held.count(before), 1u);
        EXPECT_LE(held.size(), 2u);
        // A change that returned an id must be there. After an error both outcomes are allowed:
        // the old event alone, or the old one with the new.
        if (!raised) {
            EXPECT_EQ(held.count(added), 1u);
        }
        // The store must go on working after the failure, and this change must clear away a
        // journal that was left.
        const QString after = f.Store.Create(Appointment("After", {2025, 1, 3}));
        EXPECT_EQ(ReadBack(f.Store.FilePath()).Events.count(after), 1u);
        EXPECT_FALSE(QFile::exists(journal));
    }
    std::cout << "[ disk      ] calendar: " << tried << " failure points tried, " << met << " met" << std::endl;
    EXPECT_TRUE(completed);
    EXPECT_GT(tried, 0) << "the disk never failed the change";
    EXPECT_EQ(met, tried) << "a failure the change met was not raised";
}

// The helper answers with ids separated by spaces; skipping empty parts keeps a stray space from
// counting as an id.
QStringList Ids(const std::string& answer) {
    return QString::fromStdString(answer).split(' ', Qt::SkipEmptyParts);
}

TEST(CalendarStore, CreatesAndDeletesFromTwoProcessesLoseNothing) {
    TStoreFixture f;
    THelperProcess other(QUV_CALENDAR_HELPER);
    ASSERT_EQ(other.Call(f.Store.FilePath().toStdString()), "ok");

    // Both processes create at the same time.
    other.Send("create 30 Other");
    // Send returns without waiting for the answer, so the 30 creates below run against those of
    // the other process. The answer is collected afterwards.
    QStringList mine;
    for (int i = 1; i <= 30; ++i) mine << f.Store.Create(Appointment(QStringLiteral("Mine %1").arg(i), {2025, 3, 10}));
    const QStringList theirs = Ids(other.ReadLine(60000, "create"));
    ASSERT_EQ(theirs.size(), 30);

    // Each deletes some of the other's, and one id twice.
    QSet<QString> expected(mine.begin(), mine.end());
    expected.unite(QSet<QString>(theirs.begin(), theirs.end()));
    // The ten requests are queued first and their answers read after this process has done its own
    // deletes, so both sides change the file in the same stretch of time.
    for (int i = 0; i < 10; ++i) other.Send("delete " + mine[i].toStdString());
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(f.Store.Delete(theirs[i]));
        expected.remove(theirs[i]);
        expected.remove(mine[i]);
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(other.ReadLine(60000, "delete"), "1");
    // The event is already gone, so a second delete answers "0" where the first one answered "1".
    EXPECT_EQ(other.Call("delete " + mine[0].toStdString()), "0");

    const TCalendarFile file = ReadBack(f.Store.FilePath());
    ASSERT_TRUE(file.Valid);
    QSet<QString> held;
    for (const auto& [id, event] : file.Events) held.insert(id);
    // Comparing whole sets shows lost events as well as deleted ones that came back. Of the 30 +
    // 30 created, 10 + 10 were deleted, which leaves 40.
    EXPECT_EQ(held, expected);
    EXPECT_EQ(held.size(), 40);
    // The ids come back in the order of creation and the names count from 1, so index 29 is "Other
    // 30"; just indexes 0 to 9 were deleted.
    EXPECT_EQ(file.Events.at(theirs[29]).Summary, "Other 30");
}

} // namespace
