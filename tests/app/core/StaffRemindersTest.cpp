// Staff dates as calendar appointments: subjects, starts and recurrences,
// the Reminders rows, replace semantics, the question before writing, and
// a calendar that cannot be reached or refuses.
#include "StaffTestSupport.h"

#include "AtomicFile.h"
#include "DiskFaults.h"
#include "FakeClock.h"
#include "QUVDatabaseCopy.h"
#include "QUVEngineDialogs.h"
#include "StaffLifecycle.h"
#include "StaffReminders.h"
#include "StaffSql.h"
#include "StaffWizard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace {

const QTime Nine(9, 0);

TEST(ReminderAppointments, ReviewStartsAndRecurrencesByCode)
{
    struct TCase {
        int Code;
        QDate Probation, Start;
        QDate First;
        ui::TRecurrenceKind Kind;
        int Interval;
        QDate Pattern;
    };
    const QDate start(2024, 7, 15);
    const std::vector<TCase> cases{
        {0, {}, start, QDate(2025, 7, 15), ui::TRecurrenceKind::Yearly, 1, {}},
        {2, {}, start, QDate(2025, 2, 15), ui::TRecurrenceKind::Yearly, 1, {}},
        {12, {}, start, QDate(2025, 12, 15), ui::TRecurrenceKind::Yearly, 1, {}},
        // A day the month lacks falls on its last day.
        {4, {}, QDate(2024, 1, 31), QDate(2025, 4, 30), ui::TRecurrenceKind::Yearly, 1, {}},
        {2, {}, QDate(2023, 8, 31), QDate(2024, 2, 28), ui::TRecurrenceKind::Yearly, 1, {}},
        {13, QDate(2024, 5, 1), start, start, ui::TRecurrenceKind::MonthlyNthWeekday, 3, QDate(2024, 8, 1)},
        {13, {}, start, start, ui::TRecurrenceKind::MonthlyNthWeekday, 3, QDate(2024, 10, 15)},
        {14, QDate(2024, 5, 1), start, start, ui::TRecurrenceKind::MonthlyNthWeekday, 6, QDate(2025, 1, 15)},
    };
    for (const TCase& c : cases) {
        const ui::TAppointment a = ReviewAppointment(QStringLiteral("Ann Lee"), c.Code, c.Probation, c.Start, Nine);
        EXPECT_EQ(a.Subject, QStringLiteral("Performance Review: Ann Lee"));
        EXPECT_EQ(a.Start, QDateTime(c.First, Nine)) << c.Code;
        EXPECT_EQ(a.Recurrence.Kind, c.Kind) << c.Code;
        if (c.Kind == ui::TRecurrenceKind::MonthlyNthWeekday) {
            EXPECT_EQ(a.Recurrence.Interval, c.Interval) << c.Code;
            EXPECT_EQ(a.Recurrence.PatternStart, c.Pattern) << c.Code;
        }
    }
}

TEST(ReminderAppointments, SubjectsAndStarts)
{
    const ui::TAppointment birthday = BirthdayAppointment(QStringLiteral("Ann Lee"), QDate(1990, 2, 3), Nine);
    EXPECT_EQ(birthday.Subject, QStringLiteral("Ann Lee Birthday!"));
    EXPECT_EQ(birthday.Start, QDateTime(QDate(1990, 2, 3), Nine));
    EXPECT_EQ(birthday.Recurrence.Kind, ui::TRecurrenceKind::Yearly);
    const auto [onDay, weekBefore] = ProbationAppointments(QStringLiteral("Ann Lee"), QDate(2025, 3, 10), Nine);
    EXPECT_EQ(onDay.Subject, QStringLiteral("Ann Lee: Probation Due Date"));
    EXPECT_EQ(onDay.Start, QDateTime(QDate(2025, 3, 10), Nine));
    EXPECT_EQ(weekBefore.Subject, QStringLiteral("Ann Lee: One Week to Probation Due Date"));
    EXPECT_EQ(weekBefore.Start, QDateTime(QDate(2025, 3, 3), Nine));
    EXPECT_EQ(onDay.Recurrence.Kind, ui::TRecurrenceKind::None);
    EXPECT_EQ(StartDateAppointment(QStringLiteral("Ann Lee"), QDate(2025, 1, 6), Nine).Subject,
              QStringLiteral("Start Date for Ann Lee"));
}

class StaffRemindersTest : public TStaffFixture {
protected:
    std::vector<std::string> Rows(int id)
    {
        return Read("SELECT RemindersType, RemindersOutlookID FROM Reminders WHERE RemindersStaffID=:ID "
                    "ORDER BY RemindersType, RemindersOutlookID",
                    {TSqlParam::Integer("ID", id)});
    }
    TStaffReminders Reminders{*DM, Calendar};
};

TEST_F(StaffRemindersTest, TypedRemindersReplaceTheirTypeAndRecordTheirRows)
{
    Context.AppointmentTime = 10.5 / 24.0;
    const QString outId = Reminders.AddProbationReminder(7, QStringLiteral("Ann Lee"), QDate(2025, 3, 10));
    ASSERT_EQ(Calendar.Entries.size(), 2u);
    EXPECT_EQ(Calendar.Entries[0].Appointment.Start, QDateTime(QDate(2025, 3, 10), QTime(10, 30)));
    EXPECT_EQ(Calendar.Entries[1].Appointment.Start, QDateTime(QDate(2025, 3, 3), QTime(10, 30)));
    EXPECT_EQ(outId, Calendar.Entries[1].Id);
    EXPECT_EQ(Rows(7), (std::vector<std::string>{"PDD|cal-1", "PDD|cal-2"}));

    Reminders.AddBirthdayReminder(7, QStringLiteral("Ann Lee"), QDate(1990, 2, 3));
    Reminders.AddBirthdayReminder(7, QStringLiteral("Ann Lee"), QDate(1990, 2, 4));
    EXPECT_EQ(Calendar.Subjects().count(QStringLiteral("Ann Lee Birthday!")), 1);
    EXPECT_EQ(Calendar.Deleted, (std::vector<QString>{QStringLiteral("cal-3")}));
    Reminders.AddStartDateReminder(7, QStringLiteral("Ann Lee"), QDate(2024, 7, 15));
    Reminders.AddPerformanceReviewReminder(7, QStringLiteral("Ann Lee"), 2, {}, QDate(2024, 7, 15));
    EXPECT_EQ(Rows(7), (std::vector<std::string>{"BDY|cal-4", "PDD|cal-1", "PDD|cal-2", "PRV|cal-6", "STD|cal-5"}));
    EXPECT_TRUE(Rows(8).empty());
}

TEST_F(StaffRemindersTest, NoDateMakesNoCallAndNoRow)
{
    EXPECT_EQ(Reminders.AddBirthdayReminder(7, QStringLiteral("A"), {}), QString());
    EXPECT_EQ(Reminders.AddPerformanceReviewReminder(7, QStringLiteral("A"), 0, QDate(2024, 1, 1), {}), QString());
    EXPECT_EQ(Reminders.AddCustomReminder(QStringLiteral("Item"), {}, {}, {}), QString());
    Reminders.DeleteItem({});
    EXPECT_EQ(Calendar.Calls, 0);
    EXPECT_TRUE(Rows(7).empty());
}

TEST_F(StaffRemindersTest, ARefusingCalendarLosesNoStaffWorkAndUnknownIdsAreHarmless)
{
    Calendar.Refuses = true;
    EXPECT_EQ(Reminders.AddBirthdayReminder(7, QStringLiteral("Ann"), QDate(1990, 2, 3)), QString());
    EXPECT_EQ(Reminders.AddCustomReminder(QStringLiteral("Item"), {}, QStringLiteral("gone"), QDate(2025, 1, 1)),
              QString());
    EXPECT_TRUE(Rows(7).empty());
    Reminders.DeleteItem(QStringLiteral("never-made"));
    AddReminderRecord(*DM, 7, QStringLiteral("stale"), ReminderReview);
    Calendar.Refuses = false;
    Reminders.AddPerformanceReviewReminder(7, QStringLiteral("Ann"), 0, {}, QDate(2024, 7, 15));
    EXPECT_EQ(Rows(7), (std::vector<std::string>{"PRV|cal-1"}));
}

TEST_F(StaffRemindersTest, TheQuestionBeforeWriting)
{
    struct TCase {
        bool Use, Warn, Reachable;
        std::optional<int> Answer;
        bool Wanted;
    };
    const std::vector<TCase> cases{
        {false, true, true, std::nullopt, false}, {true, false, true, std::nullopt, true},
        {true, true, true, ui::mrOk, true},       {true, true, true, ui::mrCancel, false},
        {true, false, false, std::nullopt, false},
    };
    Context.ProgramFolder = QStringLiteral("/data/Tessaline/");
    Context.BusinessABN = "12 345 678 900";
    for (const TCase& c : cases) {
        Context.UseOutlook = c.Use;
        Context.WarnOutlook = c.Warn;
        Calendar.Reachable = c.Reachable;
        const std::size_t shown = Services.FakeMessages.Shown.size();
        if (c.Answer)
            Services.FakeMessages.Answer(*c.Answer);
        EXPECT_EQ(Reminders.RemindersWanted(), c.Wanted);
        // Cancel is told that nothing was made.
        const bool cancelled = c.Answer == ui::mrCancel;
        ASSERT_EQ(Services.FakeMessages.Shown.size(), shown + (c.Answer ? 1 : 0) + (cancelled ? 1 : 0));
        if (!c.Answer)
            continue;
        const ui::TMessage& asked = Services.FakeMessages.Shown[shown];
        EXPECT_EQ(asked.Caption, QStringLiteral("Please Confirm"));
        EXPECT_EQ(asked.Buttons, ui::TMessageButtons::OkCancel);
        // The calendar is named as what it is: the business's file.
        EXPECT_EQ(asked.Text, QStringLiteral("A friendly message is now being sent to your calendar to automatically "
                                             "remind you to action this on the selected dates.\r\rThe reminders are "
                                             "written to the calendar file "
                                             "\"/data/Tessaline/reminders-12_345_678_900.ics\"; add it to your "
                                             "calendar program to see them there."));
        EXPECT_FALSE(asked.Text.contains(QStringLiteral("Outlook")));
        if (cancelled) {
            EXPECT_EQ(Services.FakeMessages.Shown.back().Text, QStringLiteral("No calendar reminder was made."));
        }
    }
}

TEST_F(StaffRemindersTest, CustomAndComplianceReminders)
{
    const QString first = Reminders.AddCustomReminder(QStringLiteral("Licence"), QStringLiteral("Renew"), {},
                                                      QDate(2025, 5, 1));
    const QString second = Reminders.AddCustomReminder(QStringLiteral("Licence"), QStringLiteral("Renew"), first,
                                                       QDate(2025, 6, 1));
    ASSERT_EQ(Calendar.Entries.size(), 1u);
    EXPECT_EQ(Calendar.Entries[0].Id, second);
    EXPECT_EQ(Calendar.Entries[0].Appointment.Body, QStringLiteral("Renew"));
    Reminders.AddComplianceReminder({QStringLiteral("Ann Lee"), QStringLiteral("Bo Chen")});
    const ui::TAppointment& compliance = Calendar.Entries.back().Appointment;
    EXPECT_EQ(compliance.Subject, QStringLiteral("Tessaline getting compliant reminder!"));
    EXPECT_EQ(compliance.Start, QDateTime(Services.FakeClock.Today().addDays(7), Nine));
    EXPECT_TRUE(compliance.Body.startsWith(
        QStringLiteral("The staff information is required from the following staff members:\rAnn Lee\rBo Chen\r\r")));
}

TEST_F(StaffRemindersTest, TheCalendarIsRewrittenFromWhatTheDataRecords)
{
    DM->ExecSQLText(DM->qryTemp, "DELETE FROM Reminders");
    DM->ExecSQLText(DM->qryTemp, "DELETE FROM CustomReminders");
    const int ann = AddMember("0", "Lee", "Ann");
    const int cy = AddMember("0", "Young", "Cy");
    const int other = AddMember("99 999 999 999", "Chen", "Bo");
    DM->ExecSQLText(DM->qryTemp,
                    "UPDATE Staff SET StaffDateOfBirth=:Birth, StaffStartDate=:Start, StaffProbationDateDue=:Due, "
                    "StaffPerformanceReviewMonthDue='February' WHERE StaffID=:ID OR StaffID=:Other",
                    {TSqlParam::Date("Birth", DateValue(QDate(1990, 2, 3))),
                     TSqlParam::Date("Start", DateValue(QDate(2024, 7, 15))),
                     TSqlParam::Date("Due", DateValue(QDate(2024, 10, 13))), TSqlParam::Integer("ID", ann),
                     TSqlParam::Integer("Other", other)});
    for (const auto& [id, type] : std::vector<std::pair<const char*, const char*>>{
             {"bdy", ReminderBirthday}, {"pdd-1", ReminderProbation}, {"pdd-2", ReminderProbation},
             {"prv", ReminderReview}, {"std", ReminderStartDate}})
        AddReminderRecord(*DM, ann, QString::fromLatin1(id), type);
    // Cy has no birthday any more; Bo belongs to another business.
    AddReminderRecord(*DM, cy, QStringLiteral("cy-bdy"), ReminderBirthday);
    AddReminderRecord(*DM, other, QStringLiteral("other-bdy"), ReminderBirthday);
    const auto critical = [&](const char* item, std::optional<QDate> reminder, const char* sent) {
        InsertCriticalDate(*DM, ann, {QString::fromLatin1(item), QDate(2025, 5, 1), reminder, QStringLiteral("Renew"),
                                      QString::fromLatin1(sent)});
    };
    critical("Licence", QDate(2025, 4, 24), "licence");
    critical("No reminder", std::nullopt, "");
    // A wizard's start row holds the start appointment's id: one appointment.
    critical("Start Date for Ann Lee", QDate(2024, 7, 15), "std");
    critical("Archived", QDate(2025, 4, 1), "archived");
    DM->ReopenQuery(DM->qryTemp2, "SELECT CustomRemID FROM CustomReminders WHERE CustomRemItem='Archived'");
    const std::int32_t archived = DM->qryTemp2.Fields()[0].AsInteger();
    DM->qryTemp2.Close();
    ArchiveCriticalDate(*DM, archived, QDate(2025, 4, 2));
    Calendar.Create(ui::TAppointment{QStringLiteral("Someone gone since"), {}, QDateTime(QDate(2025, 1, 1), Nine), {}});

    Reminders.RewriteCalendar();
    std::map<QString, std::pair<QString, QDateTime>> held;
    for (const TFakeCalendar::TEntry& entry : Calendar.Entries)
        held[entry.Id] = {entry.Appointment.Subject, entry.Appointment.Start};
    const std::map<QString, std::pair<QString, QDateTime>> expected{
        {"bdy", {"Ann Lee Birthday!", QDateTime(QDate(1990, 2, 3), Nine)}},
        {"prv", {"Performance Review: Ann Lee", QDateTime(QDate(2025, 2, 15), Nine)}},
        {"std", {"Start Date for Ann Lee", QDateTime(QDate(2024, 7, 15), Nine)}},
        {"licence", {"Licence", QDateTime(QDate(2025, 4, 24), Nine)}},
        {"pdd-1", held.count("pdd-1") ? held.at("pdd-1") : std::pair<QString, QDateTime>{}},
        {"pdd-2", held.count("pdd-2") ? held.at("pdd-2") : std::pair<QString, QDateTime>{}},
    };
    EXPECT_EQ(held, expected);
    ASSERT_EQ(held.count("pdd-1") + held.count("pdd-2"), 2u);
    const std::set<QString> probation{held.at("pdd-1").first, held.at("pdd-2").first};
    EXPECT_EQ(probation,
              (std::set<QString>{"Ann Lee: Probation Due Date", "Ann Lee: One Week to Probation Due Date"}));
    EXPECT_EQ(Calendar.Find("prv")->Appointment.Recurrence.Kind, ui::TRecurrenceKind::Yearly);
    EXPECT_EQ(Calendar.Find("licence")->Appointment.Body, QStringLiteral("Renew"));
}

// An appointment as the calendar file keeps it, its id aside.
struct THeldAppointment {
    QString Subject, Body;
    QDateTime Start;
    ui::TRecurrenceKind Kind;
    int Interval;
    QDate Pattern;
    bool operator==(const THeldAppointment&) const = default;
};

// As the calendar shows it: "Subject" at its start, its recurrence and body.
void PrintTo(const THeldAppointment& a, std::ostream* os)
{
    *os << ::testing::PrintToString(a.Subject) << " at " << ::testing::PrintToString(a.Start) << ", "
        << ::testing::PrintToString(a.Kind) << " (interval " << a.Interval << ", pattern from "
        << ::testing::PrintToString(a.Pattern) << "), body " << ::testing::PrintToString(a.Body);
}

std::map<QString, THeldAppointment> Held(const TFakeCalendar& calendar)
{
    std::map<QString, THeldAppointment> held;
    for (const TFakeCalendar::TEntry& e : calendar.Entries) {
        const ui::TAppointment& a = e.Appointment;
        held[e.Id] = {a.Subject, a.Body, a.Start, a.Recurrence.Kind, a.Recurrence.Interval, a.Recurrence.PatternStart};
    }
    return held;
}

// The engine's offer to repair a file a commit was cut short in, taken.
class TRepairingDialogs final : public TQUVHeadlessEngineDialogs {
public:
    bool Confirm(const std::string&) override { return true; }
};

// The staff wizards' commit, the calendar wanted and critical dates too.
class StaffRemindersMadeTest : public StaffRemindersTest {
protected:
    StaffRemindersMadeTest()
    {
        DM->ExecSQLText(DM->qryTemp, "DELETE FROM Reminders");
        DM->ExecSQLText(DM->qryTemp, "DELETE FROM CustomReminders");
        Context.UseOutlook = true;
        Context.WarnOutlook = false;
    }

    // A member through the wizards' commit: probation "1 Month" or "1 Week".
    std::int32_t Started(const QString& first, const QDate& start, int probation)
    {
        TStaffOffer offer = PassingWagesOffer(first, QStringLiteral("Lee"), start);
        offer.ProbationIndex = probation;
        offer.ProbationText = QString::fromLatin1(ProbationPeriods[static_cast<std::size_t>(probation)]);
        return AddToSFM(*DM, Reminders, offer, -1, [] { return true; });
    }

    std::optional<TStaffReminders> live_;

    // The reminders on the data module as it is now: the fixture's until
    // the database was closed and opened, then those of the new data module.
    TStaffReminders& Live() { return live_ ? *live_ : Reminders; }

    // Closes the database and opens it as the program's next start does,
    // taking the repair it offers; `from`, when given, is copied over the
    // database file first.
    void Restart(const std::string& from = {})
    {
        live_.reset();
        StartAgain(from);
        Context.UseOutlook = true;
        Context.WarnOutlook = false;
        live_.emplace(*DM, Calendar);
    }

    // Runs `routine` with the disk of the data folder failing from its nth
    // write on, n = 1, 2, ... until it completes, each run on the database
    // and calendar as they were before the first. The routine never raises
    // (the staff work goes on); after each failure no transaction is open
    // and what `state` reads (a row a line) is as before, or as after the
    // routine where only its commit's flush failed, at once and the same
    // after the database is closed and opened; a commit the disk cut short
    // is played back, never left for a repair. The run that completes
    // changes what `state` reads.
    void UnderFailingDisk(const char* what, const std::function<void()>& routine,
                          const std::function<std::string()>& state)
    {
        SCOPED_TRACE(what);
        Engine.SetDialogs(std::make_unique<TRepairingDialogs>());
        const std::string folder = QFileInfo(QString::fromStdString(DatabaseFile())).absolutePath().toStdString();
        const std::string base = Dir.Path(std::string(what) + "-base.quv");
        Stop();
        std::filesystem::copy_file(DatabaseFile(), base);
        const TFakeCalendar calendar = Calendar;
        Restart();
        const std::string before = state();
        std::int64_t total = 0;
        {
            TDiskFault counter(std::numeric_limits<std::int64_t>::max(), ENOSPC, folder);
            EXPECT_NO_THROW(routine());
            total = counter.Seen();
        }
        const std::string after = state();
        EXPECT_GT(total, 0) << "the routine made no operation the disk could fail";
        ASSERT_NE(after, before) << "the routine changes nothing the loop can see";
        int tried = 0, stored = 0;
        bool completed = false;
        for (int n = 1; n < 200; ++n) {
            SCOPED_TRACE("failure at write " + std::to_string(n) + " of " + std::to_string(total));
            Restart(base);
            Calendar = calendar;
            bool failed = false, onlyFlush = false;
            {
                TDiskFault disk(n, n % 2 ? ENOSPC : EIO, folder);
                EXPECT_NO_THROW(routine());
                failed = disk.Failed();
                // A flush failed first: after a finished commit its work stands.
                onlyFlush = failed && disk.FirstFailed() == os::FileOperation::Flush;
            }
            EXPECT_FALSE(DM->DB.InTransaction());
            if (!failed) {
                EXPECT_EQ(state(), after) << "what the routine stores";
                completed = true;
                break;
            }
            ++tried;
            // A commit the disk cut short is played back from its journal:
            // the file never waits for a repair, and the rows are as they
            // were, or may be as after where a flush failed first (the one
            // after the commit's writes).
            EXPECT_FALSE(QUVDatabaseNeedsRepair(DM->DB)) << "the file was left for a repair";
            const std::string atOnce = state();
            EXPECT_TRUE(atOnce == before || (onlyFlush && atOnce == after)) << "the rows read at once:\n" << atOnce;
            stored += atOnce == after;
            Restart();
            EXPECT_EQ(state(), atOnce) << "the rows after closing and opening";
            if (HasFatalFailure())
                return;
        }
        std::cout << "[ disk      ] " << what << ": " << tried << " failure points tried of " << total << "; "
                  << stored << " stored as only the flush failed" << std::endl;
        EXPECT_TRUE(completed) << "the routine never completed";
        EXPECT_GT(tried, 0) << "no failure point was tried: the disk never failed the routine";
        EXPECT_LT(stored, tried) << "the routine stored its work at every failure point";
    }

    // The Reminders and CustomReminders rows, a row a line.
    std::string ReminderRows()
    {
        std::string all;
        for (const char* sql : {"SELECT * FROM Reminders ORDER BY 1", "SELECT * FROM CustomReminders ORDER BY 1"})
            for (const std::string& row : Read(sql))
                all += row + "\n";
        return all;
    }

    // The member's critical dates: item -> appointment id ("NULL" for none).
    std::map<std::string, std::string> Critical(std::int32_t staffId)
    {
        std::map<std::string, std::string> items;
        for (const std::string& row :
             Read("SELECT CustomRemItem, CustomRemSent FROM CustomReminders WHERE CustomRemStaffID=:ID",
                  {TSqlParam::Integer("ID", staffId)})) {
            const std::size_t bar = row.find('|');
            items[row.substr(0, bar)] = row.substr(bar + 1);
        }
        return items;
    }
};

TEST_F(StaffRemindersMadeTest, AWizardsCriticalDatesReadAsTheirAppointments)
{
    const std::int32_t ann = Started(QStringLiteral("Ann"), QDate(2009, 3, 16), 7);
    // Item -> the subject of the appointment it names: each its own.
    const std::map<std::string, QString> expected{
        {"Start Date for Ann Lee", QStringLiteral("Start Date for Ann Lee")},
        {"Ann Lee: One Week to Probation Due Date", QStringLiteral("Ann Lee: One Week to Probation Due Date")},
        {"Ann Lee: Probation Due Date", QStringLiteral("Ann Lee: Probation Due Date")},
        {"Performance Review: Ann Lee", QStringLiteral("Performance Review: Ann Lee")},
    };
    std::map<std::string, QString> named;
    for (const auto& [item, id] : Critical(ann)) {
        const TFakeCalendar::TEntry* made = Calendar.Find(QString::fromStdString(id));
        named[item] = made ? made->Appointment.Subject : QStringLiteral("(none)");
    }
    EXPECT_EQ(named, expected);
}

TEST_F(StaffRemindersMadeTest, ARewriteMakesWhatTheProgramMadeAndNothingItRemoved)
{
    const QDate today = Services.FakeClock.Today();
    const std::int32_t ann = Started(QStringLiteral("Ann"), QDate(2009, 3, 16), 1);
    const std::int32_t bob = Started(QStringLiteral("Bob"), QDate(2009, 4, 6), 7);
    const QString licence = Reminders.AddCustomReminder(QStringLiteral("Licence"), QStringLiteral("Renew"), {},
                                                        QDate(2009, 6, 1));
    InsertCriticalDate(*DM, ann, {QStringLiteral("Licence"), QDate(2009, 6, 8), QDate(2009, 6, 1),
                                  QStringLiteral("Renew"), licence});
    // Bob leaves before he starts: every appointment of his goes, and his
    // critical dates name none any more.
    TTermination leaving;
    leaving.Date = today;
    TerminateWithReminders(*DM, Reminders, bob, leaving, today);
    for (const auto& [item, id] : Critical(bob))
        EXPECT_EQ(id, "NULL") << item;
    // Ann's week-before critical date deleted on her record sheet: the
    // appointment it shares with her probation reminder goes for both; the
    // due day's keeps its own.
    const std::string week = Critical(ann).at("Ann Lee: One Week to Probation Due Date");
    Reminders.DeleteItem(QString::fromStdString(week));
    EXPECT_EQ(Critical(ann).at("Ann Lee: One Week to Probation Due Date"), "NULL");
    EXPECT_NE(Critical(ann).at("Ann Lee: Probation Due Date"), "NULL");
    EXPECT_EQ(Rows(ann).size(), 3u) << "the due day's probation reminder, the start and the review";
    Reminders.AddComplianceReminder({QStringLiteral("Ann Lee"), QStringLiteral("Bob Lee")});
    // Her start date's critical date edited with a note: its appointment,
    // shared with her start reminder, is made again with the note.
    const QString start = QString::fromStdString(Critical(ann).at("Start Date for Ann Lee"));
    const QString noted = Reminders.AddCustomReminder(QStringLiteral("Start Date for Ann Lee"),
                                                      QStringLiteral("Keys"), start, QDate(2009, 3, 16));
    ASSERT_FALSE(noted.isEmpty());
    DM->ExecSQLText(DM->qryTemp, "UPDATE CustomReminders SET CustomRemSent=:Sent, CustomRemNotes='Keys' WHERE "
                                 "CustomRemItem='Start Date for Ann Lee'",
                    {TSqlParam::Text("Sent", noted.toStdString())});
    EXPECT_EQ(Calendar.Find(start), nullptr);
    EXPECT_EQ(Rows(ann).size(), 3u) << "the start reminder records the new appointment";

    const std::map<QString, THeldAppointment> made = Held(Calendar);
    ASSERT_EQ(made.size(), 5u);
    ASSERT_NE(Calendar.Find(noted), nullptr);
    EXPECT_EQ(Calendar.Find(noted)->Appointment.Body, QStringLiteral("Keys"));
    const auto review = std::find_if(made.begin(), made.end(), [](const auto& entry) {
        return entry.second.Subject == QStringLiteral("Performance Review: Ann Lee");
    });
    ASSERT_NE(review, made.end());
    EXPECT_EQ(review->second.Kind, ui::TRecurrenceKind::MonthlyNthWeekday);
    Reminders.RewriteCalendar();
    EXPECT_EQ(Held(Calendar), made);
}

// Each of a member's critical dates moved off its day with a note (as the
// record sheet's Edit stores and sends it), on a member whose dates the
// wizard sent and on one whose dates it never sent: Terminate leaves none of
// the member's entries, Recover brings each back once as it stood and the
// dates name them, and a rewrite of the calendar then makes the same.
TEST_F(StaffRemindersMadeTest, TerminateAndRecoverBringEachDateBackOnceAsItStood)
{
    const QDate today = Services.FakeClock.Today();
    // The calendar's entries of a member, ids aside, in order.
    const auto entriesOf = [&](const QString& name) {
        std::vector<THeldAppointment> entries;
        for (const auto& [id, held] : Held(Calendar))
            if (held.Subject.contains(name))
                entries.push_back(held);
        std::sort(entries.begin(), entries.end(), [](const THeldAppointment& a, const THeldAppointment& b) {
            return std::tie(a.Subject, a.Start) < std::tie(b.Subject, b.Start);
        });
        return entries;
    };
    for (const bool sentByWizard : {true, false}) {
        const QString first = sentByWizard ? QStringLiteral("Ann") : QStringLiteral("Bea");
        const QString name = first + QStringLiteral(" Lee");
        SCOPED_TRACE(name.toStdString());
        Context.UseOutlook = sentByWizard;
        // Starts 16/03/2009 (after today), probation "1 Month", reviews every three months.
        const std::int32_t id = Started(first, QDate(2009, 3, 16), 1);
        Context.UseOutlook = true;
        for (const std::string& row : Read("SELECT CustomRemID, CustomRemItem, CustomRemCriticalDate FROM "
                                           "CustomReminders WHERE CustomRemStaffID=:ID",
                                           {TSqlParam::Integer("ID", id)})) {
            const QStringList f = QString::fromStdString(row).split(QLatin1Char('|'));
            const std::int32_t critical = f.value(0).toInt();
            const QDate day = QDate::fromString(f.value(2), QStringLiteral("d/MM/yyyy"));
            ASSERT_TRUE(day.isValid()) << row;
            const QString old = CriticalDateAppointmentId(*DM, critical);
            const TCriticalDate date{f.value(1), day, day.addDays(-2), QStringLiteral("Note on ") + f.value(1), old};
            UpdateCriticalDate(*DM, critical, date);
            Reminders.SendEditedCriticalDate(id, critical, date);
        }
        const std::vector<THeldAppointment> asTheyStood = entriesOf(name);
        ASSERT_EQ(asTheyStood.size(), 4u);
        for (const THeldAppointment& entry : asTheyStood)
            EXPECT_EQ(entry.Body, QStringLiteral("Note on ") + entry.Subject);

        TTermination leaving;
        leaving.Date = QDate(2009, 3, 16);
        TerminateWithReminders(*DM, Reminders, id, leaving, today);
        EXPECT_EQ(entriesOf(name), std::vector<THeldAppointment>{});
        for (const auto& [item, sent] : Critical(id))
            EXPECT_EQ(sent, "NULL") << item;

        RecoverStaff(*DM, id, {});
        RecoverReminders(*DM, Reminders, id, today);
        EXPECT_EQ(entriesOf(name), asTheyStood);
        for (const auto& [item, sent] : Critical(id)) {
            const TFakeCalendar::TEntry* entry = Calendar.Find(QString::fromStdString(sent));
            ASSERT_NE(entry, nullptr) << item;
            EXPECT_EQ(entry->Appointment.Subject.toStdString(), item);
        }
        const std::map<QString, THeldAppointment> recovered = Held(Calendar);
        Reminders.RewriteCalendar();
        EXPECT_EQ(Held(Calendar), recovered);
    }
}

TEST_F(StaffRemindersMadeTest, AFailingDiskNeverStopsTheStaffWorkNorLeavesATransactionOpen)
{
    const std::int32_t ann = Started(QStringLiteral("Ann"), QDate(2009, 3, 16), 7);
    // A member whose dates were stored but never sent.
    Context.UseOutlook = false;
    const std::int32_t bea = Started(QStringLiteral("Bea"), QDate(2009, 3, 16), 7);
    Context.UseOutlook = true;
    const QString week = QString::fromStdString(Critical(ann).at("Ann Lee: One Week to Probation Due Date"));
    // Forgetting an appointment (one transaction over two tables), then
    // recording a new one.
    // After a failure the rows are those before it.
    const auto rows = [&] { return ReminderRows(); };
    UnderFailingDisk("forget", [&] { Live().DeleteItem(week); }, rows);
    EXPECT_EQ(Critical(ann).at("Ann Lee: One Week to Probation Due Date"), "NULL");
    UnderFailingDisk("birthday", [&] { Live().AddBirthdayReminder(ann, QStringLiteral("Ann Lee"), QDate(1990, 2, 3)); },
                     rows);
    // A critical date's edit replacing the appointment its member's start
    // reminder shares (one transaction over both tables).
    const std::string start = Critical(ann).at("Start Date for Ann Lee");
    UnderFailingDisk(
        "replace",
        [&] {
            Live().AddCustomReminder(QStringLiteral("Start Date for Ann Lee"), QStringLiteral("Keys"),
                                     QString::fromStdString(start), QDate(2009, 3, 16));
        },
        rows);
    EXPECT_EQ(Critical(ann).at("Start Date for Ann Lee"), "NULL");
    const std::vector<std::string> recorded = Rows(ann);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), std::string("STD|") + start), 0);
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                            [](const std::string& r) { return r.rfind("STD|", 0) == 0; }),
              1);
    // Her start reminder made: recorded, and named by the critical date that
    // stands for it, which takes its day (one transaction over both tables).
    ASSERT_EQ(Critical(bea).at("Start Date for Bea Lee"), "NULL");
    UnderFailingDisk(
        "standing", [&] { Live().AddStartDateReminder(bea, QStringLiteral("Bea Lee"), QDate(2009, 3, 16)); }, rows);
    EXPECT_EQ(Read("SELECT CustomRemReminderDate FROM CustomReminders WHERE CustomRemItem='Start Date for Bea Lee'"),
              std::vector<std::string>{"16/03/2009"});
    EXPECT_EQ(Rows(bea), std::vector<std::string>{"STD|" + Critical(bea).at("Start Date for Bea Lee")});
}

// A critical date's edit that moves it off its member's day, on a failing
// disk: the member's probation reminders are made again on their own days,
// then the date gets an appointment of its own. Calendar and data do not
// change in one step, but each step of the data is whole: at every failure
// point no transaction stays open, nothing waits for a repair and the rows
// read at once are those read after closing and opening.
TEST_F(StaffRemindersMadeTest, AnEditMovingADateOffItsDayOnAFailingDiskLeavesEachStepWhole)
{
    const std::int32_t ann = Started(QStringLiteral("Ann"), QDate(2009, 3, 16), 1);
    const QString item = QStringLiteral("Ann Lee: Probation Due Date");
    const std::vector<std::string> found =
        Read("SELECT CustomRemID, CustomRemCriticalDate FROM CustomReminders WHERE CustomRemItem=:Item",
             {TSqlParam::Text("Item", item.toStdString())});
    ASSERT_EQ(found.size(), 1u);
    const std::int32_t critical = std::stoi(found.front());
    const QDate due = QDate::fromString(QString::fromStdString(found.front().substr(found.front().find('|') + 1)),
                                        QStringLiteral("d/MM/yyyy"));
    ASSERT_TRUE(due.isValid()) << found.front();
    const auto rows = [&] { return ReminderRows(); };
    // As the record sheet's Edit: stored, then sent; a failure it raises is shown there.
    const auto edit = [&] {
        try {
            const TCriticalDate date{item, due.addDays(21), due.addDays(18), QStringLiteral("Moved"),
                                     CriticalDateAppointmentId(*DM, critical)};
            UpdateCriticalDate(*DM, critical, date);
            Live().SendEditedCriticalDate(ann, critical, date);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    Engine.SetDialogs(std::make_unique<TRepairingDialogs>());
    const std::string folder = QFileInfo(QString::fromStdString(DatabaseFile())).absolutePath().toStdString();
    const std::string base = Dir.Path("moved-base.quv");
    Stop();
    std::filesystem::copy_file(DatabaseFile(), base);
    const TFakeCalendar calendar = Calendar;
    Restart();
    std::int64_t total = 0;
    {
        TDiskFault counter(std::numeric_limits<std::int64_t>::max(), ENOSPC, folder);
        ASSERT_TRUE(edit());
        total = counter.Seen();
    }
    const std::string after = rows();
    // The date names its own appointment, on its reminder day; the member's
    // due date reminder is on the member's day again.
    const TFakeCalendar::TEntry* own = Calendar.Find(QString::fromStdString(Critical(ann).at(item.toStdString())));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Appointment.Start.date(), due.addDays(18));
    EXPECT_EQ(own->Appointment.Body, QStringLiteral("Moved"));
    const std::map<QString, THeldAppointment> held = Held(Calendar);
    EXPECT_EQ(std::count_if(held.begin(), held.end(),
                            [&](const auto& entry) {
                                return entry.second.Subject == item && entry.second.Start.date() == due;
                            }),
              1);
    // The points where the edit itself met the failure: it raised, or it
    // left rows other than a whole run's.
    int tried = 0, met = 0;
    bool completed = false;
    for (int n = 1; n < 300; ++n) {
        SCOPED_TRACE("failure at write " + std::to_string(n) + " of " + std::to_string(total));
        Restart(base);
        Calendar = calendar;
        bool failed = false, raised = false;
        {
            TDiskFault disk(n, n % 2 ? ENOSPC : EIO, folder);
            raised = !edit();
            failed = disk.Failed();
        }
        EXPECT_FALSE(DM->DB.InTransaction());
        if (!failed) {
            EXPECT_FALSE(raised);
            EXPECT_EQ(rows(), after);
            completed = true;
            break;
        }
        ++tried;
        EXPECT_FALSE(QUVDatabaseNeedsRepair(DM->DB)) << "the file was left for a repair";
        const std::string atOnce = rows();
        met += raised || atOnce != after;
        Restart();
        EXPECT_EQ(rows(), atOnce) << "the rows after closing and opening";
        if (HasFatalFailure())
            return;
    }
    std::cout << "[ disk      ] moved: " << tried << " failure points tried of " << total << "; the edit met "
              << met << " of them" << std::endl;
    EXPECT_TRUE(completed) << "the edit never completed";
    EXPECT_GT(tried, 0) << "no failure point was tried: the disk never failed the edit";
    EXPECT_GT(met, 0) << "the edit met no failure: it never raised and left a whole run's rows at every point";
}

TEST_F(StaffRemindersMadeTest, AComplianceReminderOnAFailingDiskIsMadeAndRecordedOrNeither)
{
    const auto made = [&] { return Calendar.Subjects().count(QStringLiteral("Tessaline getting compliant reminder!")); };
    UnderFailingDisk(
        "compliance",
        [&] {
            Live().AddComplianceReminder({QStringLiteral("Ann Lee")});
            // A commit cut short inside the file is settled by the repair of
            // the next start, whichever way it goes.
            if (!QUVDatabaseNeedsRepair(DM->DB)) {
                EXPECT_EQ(made(), static_cast<qsizetype>(BusinessComplianceReminders(*DM).size()));
            }
        },
        [&] { return std::to_string(BusinessComplianceReminders(*DM).size()) + " recorded\n"; });
    EXPECT_EQ(made(), 1);
    ASSERT_EQ(BusinessComplianceReminders(*DM).size(), 1u);
    EXPECT_EQ(BusinessComplianceReminders(*DM).front().Names, QStringList{QStringLiteral("Ann Lee")});
}

// The business's calendar file damaged (no calendar the program wrote):
// each step of the user's that meets it is told once, in words naming the
// file and what to do, and no row says a reminder was sent that was not.
// Rows naming appointments the calendar still holds keep naming them (a
// critical date whose appointment could not be replaced included), so the
// next change of those dates tries again; a date that got none names none.
TEST_F(StaffRemindersMadeTest, ACalendarFileThatCannotBeWrittenIsToldOnceAStepAndNoRowSaysItWasSent)
{
    TBusinessCalendar file(Context);
    TStaffReminders reminders(*DM, file);
    const QString calendar = BusinessCalendarFile(Context);
    const std::int32_t ann =
        AddToSFM(*DM, reminders, PassingWagesOffer(QStringLiteral("Ann"), QStringLiteral("Lee"), QDate(2009, 3, 16)),
                 -1, [] { return true; });
    TCriticalDate licence{QStringLiteral("Licence"), QDate(2009, 6, 1), QDate(2009, 5, 25), QStringLiteral("Renew"), {}};
    const std::int32_t critical = InsertCriticalDate(*DM, ann, licence);
    SetCriticalDateAppointment(*DM, critical,
                               reminders.AddCustomReminder(licence.Item, licence.Notes, {}, *licence.Reminder));
    licence.Sent = CriticalDateAppointmentId(*DM, critical);
    ASSERT_FALSE(licence.Sent.isEmpty());
    ASSERT_FALSE(Rows(ann).empty());

    QFile damaged(calendar);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a calendar\n");
    damaged.close();
    const std::string words =
        "The reminders could not be written to the calendar file \"" + calendar.toStdString() +
        "\": it is damaged, or it is no calendar the program wrote; move it out of the folder, and the program "
        "starts a new calendar there. The staff records are saved all the same; only the calendar does not show "
        "this change.";
    const std::vector<std::string> rows = Rows(ann);
    TTermination termination;
    termination.Date = QDate(2009, 3, 20);
    std::int32_t added = 0;
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"terminate", [&] { ASSERT_TRUE(TerminateWithReminders(*DM, reminders, ann, termination, QDate(2009, 3, 5))); }},
        {"recover",
         [&] {
             ASSERT_TRUE(RecoverStaff(*DM, ann, {}));
             RecoverReminders(*DM, reminders, ann, QDate(2009, 3, 5));
         }},
        {"a birthday", [&] { reminders.AddBirthdayReminder(ann, QStringLiteral("Ann Lee"), QDate(1990, 2, 3)); }},
        {"a critical date moved",
         [&] {
             TCriticalDate moved = licence;
             moved.Reminder = QDate(2009, 5, 18);
             UpdateCriticalDate(*DM, critical, moved);
             reminders.SendEditedCriticalDate(ann, critical, moved);
         }},
        {"a new critical date",
         [&] {
             const TCriticalDate course{QStringLiteral("First aid"), QDate(2009, 7, 1), QDate(2009, 6, 24), {}, {}};
             added = InsertCriticalDate(*DM, ann, course);
             SetCriticalDateAppointment(*DM, added,
                                        reminders.AddCustomReminder(course.Item, course.Notes, {}, *course.Reminder));
         }},
        {"a getting-compliant reminder", [&] { reminders.AddComplianceReminder({QStringLiteral("Ann Lee")}); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        Services.FakeMessages.Shown.clear();
        step();
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{words});
        EXPECT_EQ(Rows(ann), rows) << "the calendar still holds what they name";
    }
    EXPECT_EQ(CriticalDateAppointmentId(*DM, critical), licence.Sent) << "the appointment the calendar holds";
    EXPECT_EQ(CriticalDateAppointmentId(*DM, added), QString()) << "none was made";
    EXPECT_TRUE(BusinessComplianceReminders(*DM).empty());
    EXPECT_EQ(damaged.open(QIODevice::ReadOnly) ? damaged.readAll() : QByteArray(), QByteArray("not a calendar\n"));
}

// Why the calendar file cannot be written, told in the user's words: before
// anything is tried where it shows at the names (Connect), else when the
// write meets it; what stands at the names stays as it was.
TEST(BusinessCalendar, AFileItCannotWriteIsToldInWordsNamingItAndWhatToDo)
{
    QTemporaryDir dir;
    TAppContext context;
    context.ProgramFolder = dir.path() + QLatin1Char('/');
    context.BusinessABN = "12 345 678 900";
    const QString file = BusinessCalendarFile(context);
    const std::string shown = file.toStdString();
    const std::string close = ". The staff records are saved all the same; only the calendar does not show this change.";
    const auto linkTo = [](const QString& target, const QString& link) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
    };
    struct TCase {
        const char* Name;
        std::function<bool()> Make;
        bool FoundBefore;
        std::string Told;
    };
    const std::string linkWords = " is a link to another file, and the program writes its reminders only into a "
                                  "file of its own there; remove the link (the program then makes a file of its own "
                                  "there), or ask whoever put it there to remove it";
    const std::vector<TCase> cases{
        {"a link at its name", [&] { return linkTo(dir.filePath("mine.ics"), file); }, true,
         "\": it" + linkWords},
        {"a link at its lock's name", [&] { return linkTo(dir.filePath("mine.lock"), file + ".lock"); }, true,
         "\": its lock file \"" + shown + ".lock\"" + linkWords},
        {"a folder at its name", [&] { return QDir(dir.path()).mkdir(QFileInfo(file).fileName()); }, true,
         "\": it is no ordinary file (a folder, a pipe or a device); remove it, or ask whoever put it there to "
         "remove it"},
        {"a damaged calendar",
         [&] {
             QFile f(file);
             return f.open(QIODevice::WriteOnly) && f.write("BEGIN:VEVENT\r\n") > 0;
         },
         false,
         "\": it is damaged, or it is no calendar the program wrote; move it out of the folder, and the program starts "
         "a new calendar there"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                              QDir::NoDotAndDotDot))
            ASSERT_TRUE(QFile::remove(dir.filePath(name)) || QDir(dir.path()).rmdir(name));
        ASSERT_TRUE(c.Make());
        const std::string told = "The reminders could not be written to the calendar file \"" + shown + c.Told + close;
        TBusinessCalendar calendar(context);
        try {
            EXPECT_TRUE(calendar.Connect());
            EXPECT_FALSE(c.FoundBefore) << "found only by a write";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.FoundBefore);
            EXPECT_EQ(e.what(), told);
        }
        try {
            calendar.Create({QStringLiteral("Start Date"), {}, QDateTime(QDate(2025, 1, 6), Nine), {}});
            ADD_FAILURE() << "written";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), told);
        }
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("mine.ics")));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("mine.lock")));
    }

    // A disk that is full, and a lock another program keeps: told by the write.
    for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        ASSERT_TRUE(QFile::remove(dir.filePath(name)) || QDir(dir.path()).rmdir(name));
    TBusinessCalendar calendar(context);
    const ui::TAppointment appointment{QStringLiteral("Start Date"), {}, QDateTime(QDate(2025, 1, 6), Nine), {}};
    const auto told = [&] {
        try {
            calendar.Create(appointment);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("written");
    };
    {
        TDiskFault full(1, ENOSPC, dir.path().toStdString());
        EXPECT_EQ(told(), "The reminders could not be written to the calendar file \"" + shown +
                              "\": the disk that holds " + dir.path().toStdString() + " is full; free some space" +
                              close);
    }
    {
        TFakeClock clock;
        const ui::TFileLock held(file + ".lock");
        EXPECT_EQ(told(), "The reminders could not be written to the calendar file \"" + shown +
                              "\": another copy of Tessaline, or another program, kept it in use all the while; try "
                              "again in a moment" +
                              close);
    }
    EXPECT_EQ(told(), "written");
}

TEST(BusinessCalendar, WritesTheBusinesssFileAndAnswersForAnUnusableFolder)
{
    QTemporaryDir dir;
    TAppContext context;
    context.ProgramFolder = dir.path() + QLatin1Char('/');
    context.BusinessABN = "12 345 678 900";
    TBusinessCalendar calendar(context);
    ASSERT_TRUE(calendar.Connect());
    ui::TAppointment appointment;
    appointment.Subject = QStringLiteral("O'Brien Birthday!");
    appointment.Start = QDateTime(QDate(2025, 1, 2), Nine);
    const QString id = calendar.Create(appointment);
    EXPECT_FALSE(id.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/reminders-12_345_678_900.ics")));
    EXPECT_TRUE(calendar.Delete(id));
    EXPECT_FALSE(calendar.Delete(id));
    context.ProgramFolder = dir.path() + QStringLiteral("/missing/");
    EXPECT_FALSE(calendar.Connect());
}

} // namespace
