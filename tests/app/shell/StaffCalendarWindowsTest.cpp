// The staff reminders' calendar file as the windows leave it: members
// started through the start-up staff wizard, their critical dates edited on
// the record sheet, terminated and recovered in the staff file manager, and
// backups of other businesses restored in Database Maintenance. The file
// (reminders-<ABN>.ics in the data folder) is read with libical after each
// step.
#include "ShellTestSupport.h"
#include "UiTestSupport.h"

#include "CompaniesSql.h"
#include "DM1.h"
#include "DatabaseMaintenance.h"
#include "StaffReminders.h"
#include "UiMessages.h"
#include "UiText.h"
#include "frmChangeDatabase.h"
#include "frmCriticalDate.h"
#include "frmDatabaseMaintenance.h"
#include "frmMain.h"
#include "frmStaffFileManager.h"
#include "frmStaffLifecycle.h"
#include "frmStaffRecordSheet.h"
#include "frmStaffStartUpWizard.h"

#include <libical/ical.h>

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One event of the calendar file as libical reads it.
struct TEvent {
    std::string Summary;
    QDate Day;
    std::string Description;
    bool operator==(const TEvent&) const = default;
};

void PrintTo(const TEvent& e, std::ostream* os)
{
    *os << "{" << e.Summary << " | " << e.Day.toString(Qt::ISODate).toStdString() << " | " << e.Description << "}";
}

// The events of a calendar file, sorted by summary and day; none for no file.
std::vector<TEvent> Events(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> calendar(icalparser_parse_string(text.constData()),
                                                                      icalcomponent_free);
    EXPECT_NE(calendar, nullptr) << path.toStdString();
    if (!calendar)
        return {};
    EXPECT_EQ(icalcomponent_isa(calendar.get()), ICAL_VCALENDAR_COMPONENT);
    std::vector<TEvent> events;
    for (icalcomponent* e = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        const icaltimetype start = icalcomponent_get_dtstart(e);
        const char* summary = icalcomponent_get_summary(e);
        const char* description = icalcomponent_get_description(e);
        events.push_back({summary ? summary : "", QDate(start.year, start.month, start.day),
                          description ? description : ""});
    }
    std::sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) {
        return std::tie(a.Summary, a.Description) < std::tie(b.Summary, b.Description) ||
               (std::tie(a.Summary, a.Description) == std::tie(b.Summary, b.Description) && a.Day < b.Day);
    });
    return events;
}

class StaffCalendarWindowsTest : public TStartedProgramFixture {
protected:
    void SetUp() override
    {
        TStartedProgramFixture::SetUp();
        Reminding();
    }

    // Reminders wanted without the question (a restore reads the
    // business's preferences again).
    void Reminding()
    {
        App->Context().UseOutlook = true;
        App->Context().WarnOutlook = false;
    }

    static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    QString CalendarFile() const { return BusinessCalendarFile(App->Context()); }

    // For a walk read by eye: with QUV_CALENDAR_LOG naming a file, the step
    // and the text of each calendar file of the data folder are appended to it.
    void Logged(const char* step) const
    {
        const QString log = qEnvironmentVariable("QUV_CALENDAR_LOG");
        if (log.isEmpty())
            return;
        QFile out(log);
        ASSERT_TRUE(out.open(QIODevice::Append));
        out.write(QByteArray("==== ") + step + "\n");
        const QDir folder(App->Context().ProgramFolder);
        for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("reminders-*.ics")})) {
            QFile ics(file.filePath());
            if (ics.open(QIODevice::ReadOnly))
                out.write("---- " + file.fileName().toUtf8() + "\n" + ics.readAll());
        }
    }

    int Screenshots = 0;

    // A wages member from the start-up staff wizard: start 9/03/2009 (today
    // is 5/03/2009), probation "1 Month" (due 8/04/2009), reviews "3
    // Monthly", critical dates wanted. Without `sent` the calendar's
    // question is answered Cancel: the member and the dates are stored and
    // nothing is sent, as a kill with the question on screen leaves them.
    // The member's id.
    std::int32_t StartMember(const QString& first, const QString& last, bool sent = true)
    {
        App->Context().WarnOutlook = !sent;
        Fakes.Modal.Expect<TStaffStartUpDlg>([&](TStaffStartUpDlg& w) {
            Click(w.butNext);
            FillWages(*w.StaffForm, first, last);
            ToLastStep(w);
            // No print run: the question first, then the critical dates.
            Fakes.Messages.Answer(ui::mrYes);
            Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) { Click(d.butOK); });
            if (!sent)
                Fakes.Messages.Answer(ui::mrCancel);
            Click(w.butFinish);
            EXPECT_EQ(w.result(), QDialog::Accepted);
        });
        Main->actWzStartUpData->trigger();
        Reminding();
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
        DM->ReopenQuery(DM->qryTemp2, "SELECT MAX(StaffID) FROM Staff");
        const std::int32_t id = DM->qryTemp2.Fields()[0].AsInteger();
        DM->qryTemp2.Close();
        return id;
    }

    // The current member's record sheet from the file manager's Edit, on
    // its "Critical Dates" page, `script` driving it, then OK.
    void OnCriticalDates(std::int32_t id, const std::function<void(TfrmSRS&)>& script)
    {
        InFileManager([&](TfrmSFM& sfm) {
            sfm.SetPage(0);
            sfm.LocateOnPage(id);
            Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
                QTabWidget* pages = sheet.suiPageControl1;
                for (int i = 0; i < pages->count(); ++i)
                    if (pages->tabText(i) == QStringLiteral("Critical Dates"))
                        pages->setCurrentIndex(i);
                ASSERT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("Critical Dates"));
                script(sheet);
                SaveScreenshot(sheet.grab().toImage(),
                               QStringLiteral("calendar-%1-%2")
                                   .arg(QString::fromLatin1(
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                                   .arg(++Screenshots));
                Click(sheet.butOK);
            });
            Click(sfm.butEdit);
        });
    }

    // The critical dates' list as the sheet shows it: "item|sent to calendar".
    static std::vector<std::string> Listed(TfrmSRS& sheet)
    {
        std::vector<std::string> rows;
        const QAbstractItemModel* model = sheet.dbgCriticalDates->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.push_back((model->index(row, 0).data().toString() + QLatin1Char('|') +
                            model->index(row, 4).data().toString())
                               .toStdString());
        return rows;
    }

    // The critical dates' list as the sheet shows it, every column:
    // "item|critical date|reminder date|note|sent to calendar".
    static std::vector<std::string> ListedWhole(TfrmSRS& sheet)
    {
        std::vector<std::string> rows;
        const QAbstractItemModel* model = sheet.dbgCriticalDates->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            rows.push_back(cells.join(QLatin1Char('|')).toStdString());
        }
        return rows;
    }

    // Clicks the row of that item in the sheet's critical dates.
    static void ClickCriticalDate(TfrmSRS& sheet, const QString& item)
    {
        const QAbstractItemModel* model = sheet.dbgCriticalDates->model();
        int row = 0;
        while (row < model->rowCount() && model->index(row, 0).data().toString() != item)
            ++row;
        ASSERT_LT(row, model->rowCount()) << item.toStdString();
        const QRect cell = sheet.dbgCriticalDates->visualRect(model->index(row, 0));
        QTest::mouseClick(sheet.dbgCriticalDates->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Clicks the row of that item in the sheet's critical dates, then Edit;
    // `edit` fills the dialog before OK, whose question is answered Yes.
    void EditCriticalDate(TfrmSRS& sheet, const QString& item, const std::function<void(TFCriticalDate&)>& edit)
    {
        ClickCriticalDate(sheet, item);
        Fakes.Modal.Expect<TFCriticalDate>([&](TFCriticalDate& dialog) {
            EXPECT_EQ(dialog.edtItem->text(), item);
            edit(dialog);
            Fakes.Messages.Answer(ui::mrYes);
            Click(dialog.butOK);
        });
        Click(sheet.butEditCD);
        EXPECT_EQ(MessageTexts().back(), "Confirm the changes?");
    }

    // Types the note at the end of the dialog's note box.
    static void TypeNote(TFCriticalDate& dialog, const QString& note)
    {
        Click(dialog.memNote);
        QTest::keyClick(dialog.memNote, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(dialog.memNote, note);
    }

    // The four reminders the wizard makes for a member started by StartMember;
    // the review's carries the note of its critical date, the schedule.
    static std::vector<TEvent> Started(const std::string& name, const std::string& dueNote = {},
                                       const std::string& startNote = {})
    {
        std::vector<TEvent> events{{name + ": One Week to Probation Due Date", QDate(2009, 4, 1), ""},
                                   {name + ": Probation Due Date", QDate(2009, 4, 8), dueNote},
                                   {"Performance Review: " + name, QDate(2009, 7, 8), "3 Monthly"},
                                   {"Start Date for " + name, QDate(2009, 3, 9), startNote}};
        std::sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.Summary < b.Summary; });
        return events;
    }

    // Types the reminder day into the dialog's reminder box, ticking the
    // reminder on first when it was off.
    static void TypeReminder(TFCriticalDate& dialog, const QString& day)
    {
        if (dialog.chkNoRem->isChecked())
            Click(dialog.chkNoRem);
        ASSERT_TRUE(dialog.dtpReminder->isEnabled());
        Click(dialog.dtpReminder);
        QTest::keyClick(dialog.dtpReminder, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog.dtpReminder, day);
    }

    // Recovers the terminated member in the file manager, the question answered Yes.
    void Recover(TfrmSFM& sfm, std::int32_t id)
    {
        sfm.SetPage(1);
        sfm.LocateOnPage(id);
        Fakes.Messages.Answer(ui::mrYes);
        Click(sfm.butRecover);
    }

    // The events with the one of that summary on another day.
    static std::vector<TEvent> MovedTo(std::vector<TEvent> events, const std::string& summary, const QDate& day)
    {
        const auto found = std::find_if(events.begin(), events.end(),
                                        [&](const TEvent& e) { return e.Summary == summary; });
        EXPECT_NE(found, events.end()) << summary;
        if (found != events.end())
            found->Day = day;
        return events;
    }

    // Terminates the current member on 9/03/2009 in the file manager.
    void Terminate(TfrmSFM& sfm, std::int32_t id)
    {
        sfm.SetPage(0);
        sfm.LocateOnPage(id);
        Fakes.Modal.Expect<TfrmTerminate>([&](TfrmTerminate& dialog) {
            dialog.cal->setSelectedDate(QDate(2009, 3, 9));
            Fakes.Messages.Answer(ui::mrYes);
            Click(dialog.butOK);
        });
        Click(sfm.butTerminate);
    }

    // Picks the business of that name in the company selector.
    void ChooseBusiness(const QString& name)
    {
        Fakes.Modal.Expect<TChangeDatabase>([name](TChangeDatabase& dialog) {
            dialog.cmbCompanies->setCurrentIndex(dialog.cmbCompanies->findText(name));
            Click(dialog.butOK);
        });
        Main->ChangeDatabase1->trigger();
        ASSERT_EQ(ui::ToQString(App->Context().BusinessName), name);
    }

    // Database Maintenance's Restore of that file, both questions answered Yes.
    void Restore(const QString& backup)
    {
        Fakes.Modal.Expect<TDBMaintenance>([&](TDBMaintenance& dialog) {
            Fakes.Messages.Answer(ui::mrYes);
            Fakes.FileDialogs.Answer(backup);
            Fakes.Messages.Answer(ui::mrYes);
            Click(dialog.butRestore);
            Click(dialog.butClose);
        });
        Main->actDBMaintenance->trigger();
        EXPECT_EQ(MessageTexts().back(), "The backup files were restored.");
    }
};

} // namespace

TEST_F(StaffCalendarWindowsTest, EditingACriticalDateReplacesItsOwnEntryOnly)
{
    const std::int32_t ann = StartMember(QStringLiteral("Ann"), QStringLiteral("Kerr"));
    ASSERT_EQ(Events(CalendarFile()), Started("Ann Kerr"));
    Logged("Ann Kerr started through the wizard");

    // The due date's critical date with a note: its entry takes the note,
    // the week before's stays.
    OnCriticalDates(ann, [&](TfrmSRS& sheet) {
        EditCriticalDate(sheet, QStringLiteral("Ann Kerr: Probation Due Date"),
                         [](TFCriticalDate& dialog) { TypeNote(dialog, QStringLiteral("Book the review")); });
        EXPECT_EQ(Listed(sheet), (std::vector<std::string>{"Start Date for Ann Kerr|Yes",
                                                           "Ann Kerr: One Week to Probation Due Date|Yes",
                                                           "Ann Kerr: Probation Due Date|Yes",
                                                           "Performance Review: Ann Kerr|Yes"}));
    });
    EXPECT_EQ(Events(CalendarFile()), Started("Ann Kerr", "Book the review"));
    Logged("Ann Kerr: the due date edited with a note");

    // Edited again, the week before's too: one entry each.
    OnCriticalDates(ann, [&](TfrmSRS& sheet) {
        EditCriticalDate(sheet, QStringLiteral("Ann Kerr: Probation Due Date"),
                         [](TFCriticalDate& dialog) { TypeNote(dialog, QStringLiteral(" today")); });
        EditCriticalDate(sheet, QStringLiteral("Ann Kerr: One Week to Probation Due Date"),
                         [](TFCriticalDate& dialog) { TypeNote(dialog, QStringLiteral("Ask the manager")); });
    });
    std::vector<TEvent> expected = Started("Ann Kerr", "Book the review today");
    expected[0].Description = "Ask the manager";
    EXPECT_EQ(Events(CalendarFile()), expected);

    // A critical date the user made: New, then Edit with other words and
    // another reminder day; the old entry goes.
    OnCriticalDates(ann, [&](TfrmSRS& sheet) {
        Fakes.Modal.Expect<TFCriticalDate>([&](TFCriticalDate& dialog) {
            QTest::keyClicks(dialog.edtItem, QStringLiteral("Food safety licence"));
            dialog.dtpCritical->setDate(QDate(2009, 6, 30));
            dialog.dtpReminder->setDate(QDate(2009, 6, 1));
            Fakes.Messages.Answer(ui::mrYes);
            Click(dialog.butOK);
        });
        Click(sheet.butNewCD);
    });
    expected.insert(expected.begin() + 2, TEvent{"Food safety licence", QDate(2009, 6, 1), ""});
    EXPECT_EQ(Events(CalendarFile()), expected);
    OnCriticalDates(ann, [&](TfrmSRS& sheet) {
        EditCriticalDate(sheet, QStringLiteral("Food safety licence"), [](TFCriticalDate& dialog) {
            QTest::keyClicks(dialog.edtItem, QStringLiteral(" renewal"));
            dialog.dtpReminder->setDate(QDate(2009, 6, 15));
        });
    });
    expected[2] = TEvent{"Food safety licence renewal", QDate(2009, 6, 15), ""};
    EXPECT_EQ(Events(CalendarFile()), expected);
    Logged("a critical date of the user made and edited");
    Fakes.VerifyAllUsed();
}

TEST_F(StaffCalendarWindowsTest, AfterRecoverTheCriticalDatesNameTheEntriesTheCalendarHolds)
{
    const std::int32_t bob = StartMember(QStringLiteral("Bob"), QStringLiteral("Kerr"));
    ASSERT_EQ(Events(CalendarFile()), Started("Bob Kerr"));
    // Bob leaves before he starts: his entries go.
    InFileManager([&](TfrmSFM& sfm) { Terminate(sfm, bob); });
    EXPECT_EQ(Events(CalendarFile()), std::vector<TEvent>{});
    Logged("Bob Kerr terminated before his start");

    // Recovered: each entry once, and each critical date names its entry.
    InFileManager([&](TfrmSFM& sfm) {
        sfm.SetPage(1);
        sfm.LocateOnPage(bob);
        Fakes.Messages.Answer(ui::mrYes);
        Click(sfm.butRecover);
    });
    EXPECT_EQ(MessageTexts().back(), "Confirm recovering from terminated staff for Bob Kerr?");
    EXPECT_EQ(Events(CalendarFile()), Started("Bob Kerr"));
    Logged("Bob Kerr recovered");
    OnCriticalDates(bob, [&](TfrmSRS& sheet) {
        EXPECT_EQ(Listed(sheet), (std::vector<std::string>{"Start Date for Bob Kerr|Yes",
                                                           "Bob Kerr: One Week to Probation Due Date|Yes",
                                                           "Bob Kerr: Probation Due Date|Yes",
                                                           "Performance Review: Bob Kerr|Yes"}));
        // Editing one replaces its entry rather than adding a second.
        EditCriticalDate(sheet, QStringLiteral("Start Date for Bob Kerr"),
                         [](TFCriticalDate& dialog) { TypeNote(dialog, QStringLiteral("Keys at the door")); });
        EditCriticalDate(sheet, QStringLiteral("Bob Kerr: Probation Due Date"),
                         [](TFCriticalDate& dialog) { TypeNote(dialog, QStringLiteral("Review")); });
    });
    EXPECT_EQ(Events(CalendarFile()), Started("Bob Kerr", "Review", "Keys at the door"));
    Logged("Bob Kerr recovered, two critical dates edited");

    // Terminated and recovered once more: still one entry each, with the
    // notes of their critical dates.
    InFileManager([&](TfrmSFM& sfm) {
        Terminate(sfm, bob);
        sfm.SetPage(1);
        sfm.LocateOnPage(bob);
        Fakes.Messages.Answer(ui::mrYes);
        Click(sfm.butRecover);
    });
    EXPECT_EQ(Events(CalendarFile()), Started("Bob Kerr", "Review", "Keys at the door"));
    Fakes.VerifyAllUsed();
}

// A reminder moved off its date with a note: Terminate takes its entry
// away, and Recover brings it back as it stood, on its reminder day with
// its note, once, the date's row saying the calendar holds it.
TEST_F(StaffCalendarWindowsTest, RecoverBringsAReminderMovedOffItsDateBackOnItsDayWithItsNote)
{
    const std::int32_t ann = StartMember(QStringLiteral("Ann"), QStringLiteral("Kerr"));
    OnCriticalDates(ann, [&](TfrmSRS& sheet) {
        EditCriticalDate(sheet, QStringLiteral("Ann Kerr: Probation Due Date"), [](TFCriticalDate& dialog) {
            TypeReminder(dialog, QStringLiteral("03/04/2009"));
            TypeNote(dialog, QStringLiteral("Confirm Ann's appointment in writing"));
        });
    });
    const std::vector<TEvent> moved = MovedTo(Started("Ann Kerr", "Confirm Ann's appointment in writing"),
                                              "Ann Kerr: Probation Due Date", QDate(2009, 4, 3));
    ASSERT_EQ(Events(CalendarFile()), moved);
    Logged("Ann Kerr's probation reminder moved to 3/04/2009 with a note");

    InFileManager([&](TfrmSFM& sfm) { Terminate(sfm, ann); });
    EXPECT_EQ(Events(CalendarFile()), std::vector<TEvent>{});
    InFileManager([&](TfrmSFM& sfm) { Recover(sfm, ann); });
    EXPECT_EQ(Events(CalendarFile()), moved);
    Logged("Ann Kerr terminated and recovered");
    const std::vector<std::string> listed{
        "Start Date for Ann Kerr|09/03/2009|09/03/2009||Yes",
        "Ann Kerr: One Week to Probation Due Date|01/04/2009|01/04/2009||Yes",
        "Ann Kerr: Probation Due Date|08/04/2009|03/04/2009|Confirm Ann's appointment in writing|Yes",
        "Performance Review: Ann Kerr|08/07/2009|08/07/2009|3 Monthly|Yes"};
    OnCriticalDates(ann, [&](TfrmSRS& sheet) { EXPECT_EQ(ListedWhole(sheet), listed); });

    // Once more: still one entry each, as they stood.
    InFileManager([&](TfrmSFM& sfm) {
        Terminate(sfm, ann);
        Recover(sfm, ann);
    });
    EXPECT_EQ(Events(CalendarFile()), moved);
    OnCriticalDates(ann, [&](TfrmSRS& sheet) { EXPECT_EQ(ListedWhole(sheet), listed); });
    Fakes.VerifyAllUsed();
}

// The probation's critical date moved to a day of its own (the critical
// date and its reminder typed anew, with a note): it no longer stands for
// the member's reminder, which comes back on the member's own day, and it
// keeps an entry of its own, as any critical date; Terminate takes the
// member's reminders away and Recover brings them back, the date's entry
// standing throughout. Moved back onto the member's day, the date is the
// member's reminder again: one entry, on its reminder day with its note.
TEST_F(StaffCalendarWindowsTest, AProbationDateMovedToADayOfItsOwnKeepsItsOwnEntryThroughTerminateAndRecover)
{
    const std::int32_t ann = StartMember(QStringLiteral("Ann"), QStringLiteral("Kerr"));
    // The note typed after what the box holds, once.
    const auto editDue = [&](const QString& critical, const QString& reminder, bool typeNote) {
        OnCriticalDates(ann, [&](TfrmSRS& sheet) {
            EditCriticalDate(sheet, QStringLiteral("Ann Kerr: Probation Due Date"), [&](TFCriticalDate& dialog) {
                Click(dialog.dtpCritical);
                QTest::keyClick(dialog.dtpCritical, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(dialog.dtpCritical, critical);
                TypeReminder(dialog, reminder);
                if (typeNote)
                    TypeNote(dialog, QStringLiteral("Confirm Ann's appointment in writing"));
            });
        });
    };
    editDue(QStringLiteral("01/05/2009"), QStringLiteral("28/04/2009"), true);
    const TEvent own{"Ann Kerr: Probation Due Date", QDate(2009, 4, 28), "Confirm Ann's appointment in writing"};
    std::vector<TEvent> apart = Started("Ann Kerr");
    const auto due = std::find_if(apart.begin(), apart.end(), [&](const TEvent& e) { return e.Summary == own.Summary; });
    ASSERT_NE(due, apart.end());
    apart.insert(due + 1, own);
    ASSERT_EQ(Events(CalendarFile()), apart);
    Logged("Ann Kerr's probation date moved to 1/05/2009, reminded on 28/04/2009 with a note");
    const std::vector<std::string> listed{
        "Start Date for Ann Kerr|09/03/2009|09/03/2009||Yes",
        "Ann Kerr: One Week to Probation Due Date|01/04/2009|01/04/2009||Yes",
        "Ann Kerr: Probation Due Date|01/05/2009|28/04/2009|Confirm Ann's appointment in writing|Yes",
        "Performance Review: Ann Kerr|08/07/2009|08/07/2009|3 Monthly|Yes"};
    OnCriticalDates(ann, [&](TfrmSRS& sheet) { EXPECT_EQ(ListedWhole(sheet), listed); });

    InFileManager([&](TfrmSFM& sfm) { Terminate(sfm, ann); });
    EXPECT_EQ(Events(CalendarFile()), std::vector<TEvent>{own});
    InFileManager([&](TfrmSFM& sfm) { Recover(sfm, ann); });
    EXPECT_EQ(Events(CalendarFile()), apart);
    OnCriticalDates(ann, [&](TfrmSRS& sheet) { EXPECT_EQ(ListedWhole(sheet), listed); });
    Logged("Ann Kerr terminated and recovered with her probation date on a day of its own");

    editDue(QStringLiteral("08/04/2009"), QStringLiteral("03/04/2009"), false);
    const std::vector<TEvent> moved = MovedTo(Started("Ann Kerr", "Confirm Ann's appointment in writing"),
                                              "Ann Kerr: Probation Due Date", QDate(2009, 4, 3));
    EXPECT_EQ(Events(CalendarFile()), moved);
    InFileManager([&](TfrmSFM& sfm) {
        Terminate(sfm, ann);
        Recover(sfm, ann);
    });
    EXPECT_EQ(Events(CalendarFile()), moved);
    OnCriticalDates(ann, [&](TfrmSRS& sheet) {
        EXPECT_EQ(ListedWhole(sheet),
                  (std::vector<std::string>{
                      "Start Date for Ann Kerr|09/03/2009|09/03/2009||Yes",
                      "Ann Kerr: One Week to Probation Due Date|01/04/2009|01/04/2009||Yes",
                      "Ann Kerr: Probation Due Date|08/04/2009|03/04/2009|Confirm Ann's appointment in writing|Yes",
                      "Performance Review: Ann Kerr|08/07/2009|08/07/2009|3 Monthly|Yes"}));
    });
    Fakes.VerifyAllUsed();
}

// A member whose dates the calendar never got (the question declined, as a
// kill with it on screen leaves them), one of them sent later on a day of
// its own: Terminate takes that entry away, and Recover writes each of the
// member's dates once, every row saying what the calendar holds.
TEST_F(StaffCalendarWindowsTest, AMemberWhoseDatesWereNeverSentIsRecoveredWithEachDateOnce)
{
    const std::int32_t priya = StartMember(QStringLiteral("Priya"), QStringLiteral("Shah"), false);
    EXPECT_EQ(Events(CalendarFile()), std::vector<TEvent>{});
    OnCriticalDates(priya, [&](TfrmSRS& sheet) {
        EXPECT_EQ(ListedWhole(sheet),
                  (std::vector<std::string>{"Start Date for Priya Shah|09/03/2009|||No",
                                            "Priya Shah: One Week to Probation Due Date|01/04/2009|||No",
                                            "Priya Shah: Probation Due Date|08/04/2009|||No",
                                            "Performance Review: Priya Shah|08/07/2009||3 Monthly|No"}));
        EditCriticalDate(sheet, QStringLiteral("Priya Shah: Probation Due Date"), [](TFCriticalDate& dialog) {
            TypeReminder(dialog, QStringLiteral("06/04/2009"));
            TypeNote(dialog, QStringLiteral("Book the review meeting"));
        });
    });
    const std::vector<TEvent> sent{{"Priya Shah: Probation Due Date", QDate(2009, 4, 6), "Book the review meeting"}};
    ASSERT_EQ(Events(CalendarFile()), sent);
    Logged("Priya Shah's dates never sent, the due date sent on 6/04/2009");

    InFileManager([&](TfrmSFM& sfm) { Terminate(sfm, priya); });
    EXPECT_EQ(Events(CalendarFile()), std::vector<TEvent>{});
    InFileManager([&](TfrmSFM& sfm) { Recover(sfm, priya); });
    EXPECT_EQ(Events(CalendarFile()), MovedTo(Started("Priya Shah", "Book the review meeting"),
                                              "Priya Shah: Probation Due Date", QDate(2009, 4, 6)));
    Logged("Priya Shah terminated and recovered");
    OnCriticalDates(priya, [&](TfrmSRS& sheet) {
        EXPECT_EQ(ListedWhole(sheet),
                  (std::vector<std::string>{
                      "Start Date for Priya Shah|09/03/2009|09/03/2009||Yes",
                      "Priya Shah: One Week to Probation Due Date|01/04/2009|01/04/2009||Yes",
                      "Priya Shah: Probation Due Date|08/04/2009|06/04/2009|Book the review meeting|Yes",
                      "Performance Review: Priya Shah|08/07/2009|08/07/2009|3 Monthly|Yes"}));
    });
    Fakes.VerifyAllUsed();
}

TEST_F(StaffCalendarWindowsTest, ARestoreLeavesNoCalendarFileWithRemindersTheDataDoesNotHold)
{
    // The backup holds this business and the sample, neither with reminders.
    const QString backup = QString::fromStdString(Dir.Path("home")) + "/before.zxb";
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    const QString harbour = CalendarFile();

    // Since then: the sample business has a member, and a business the
    // backup does not know has one too.
    ChooseBusiness(QStringLiteral("Sample Business"));
    Reminding();
    StartMember(QStringLiteral("Zed"), QStringLiteral("Sample"));
    const QString sample = CalendarFile();
    DM->ExecSQLText(DM->qryTemp,
                    "INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES ('98 765 432 109', "
                    "'Other Business', 0)");
    ChooseBusiness(QStringLiteral("Other Business"));
    Reminding();
    StartMember(QStringLiteral("Cy"), QStringLiteral("Other"));
    const QString other = CalendarFile();
    ASSERT_NE(other, sample);
    ASSERT_EQ(Events(sample), Started("Zed Sample"));
    ASSERT_EQ(Events(other), Started("Cy Other"));
    Logged("before the restore");

    Restore(backup);
    EXPECT_EQ(ui::ToQString(App->Context().BusinessName), QString::fromUtf8("Harbour Caf\u00e9"));
    // Neither file holds what the restored data does not: the sample's
    // member and the business it replaced are gone from it. The files stay
    // (a calendar program may follow them), empty.
    EXPECT_EQ(Events(harbour), std::vector<TEvent>{});
    EXPECT_TRUE(QFileInfo::exists(sample));
    EXPECT_EQ(Events(sample), std::vector<TEvent>{});
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(Events(other), std::vector<TEvent>{});
    Logged("after restoring the backup of before");

    // A business the restored data holds keeps what its data records.
    ChooseBusiness(QStringLiteral("Sample Business"));
    Reminding();
    StartMember(QStringLiteral("Ida"), QStringLiteral("Sample"));
    const QString again = QString::fromStdString(Dir.Path("home")) + "/with-ida.zxb";
    ASSERT_EQ(BackupDatabase(*DM, again, NoProgress()), TWorkResult::Done);
    ChooseBusiness(QString::fromUtf8("Harbour Caf\u00e9"));
    Restore(again);
    EXPECT_EQ(Events(sample), Started("Ida Sample"));
    Logged("after restoring the backup with Ida");
    Fakes.VerifyAllUsed();
}

// The business's calendar file moved elsewhere and a link to it put at its
// name: a new critical date on the record sheet is stored and told once in
// the program's words (which file, why, what to do), its row not marked as
// sent, and nothing is written through the link; a restore says the same
// and no error of the system's. Once the link is gone, the date's next
// edit sends it to a calendar file of the program's own. The message fits
// a 1024x768 screen.
TEST_F(StaffCalendarWindowsTest, ACalendarFileReplacedByALinkIsToldInWordsAndNothingIsWrittenThroughIt)
{
    const std::int32_t eve = StartMember(QStringLiteral("Eve"), QStringLiteral("Kerr"));
    const QString file = CalendarFile();
    const QString elsewhere = QString::fromStdString(Dir.Path("home")) + QStringLiteral("/elsewhere.ics");
    ASSERT_TRUE(QFile::rename(file, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, file));
    const std::vector<TEvent> linked = Events(elsewhere);
    ASSERT_EQ(linked, Started("Eve Kerr"));
    const std::string words =
        "The reminders could not be written to the calendar file \"" + file.toStdString() +
        "\": it is a link to another file, and the program writes its reminders only into a file of its own "
        "there; remove the link (the program then makes a file of its own there), or ask whoever put it there to "
        "remove it. The staff records are saved all the same; only the calendar does not show this change.";

    OnCriticalDates(eve, [&](TfrmSRS& sheet) {
        Fakes.Messages.Shown.clear();
        Fakes.Modal.Expect<TFCriticalDate>([&](TFCriticalDate& dialog) {
            Click(dialog.edtItem);
            QTest::keyClicks(dialog.edtItem, QStringLiteral("First aid"));
            TypeReminder(dialog, QStringLiteral("20/03/2009"));
            Fakes.Messages.Answer(ui::mrYes);
            Click(dialog.butOK);
        });
        Click(sheet.butNewCD);
        EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Confirm the new critical date?", words}));
        const std::vector<std::string> listed = Listed(sheet);
        EXPECT_NE(std::find(listed.begin(), listed.end(), "First aid|No"), listed.end())
            << ::testing::PrintToString(listed);
    });
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(Events(elsewhere), linked);

    const QString backup = QString::fromStdString(Dir.Path("home")) + QStringLiteral("/with-link.zxb");
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    Fakes.Messages.Shown.clear();
    Restore(backup);
    const std::vector<std::string> told = MessageTexts();
    EXPECT_EQ(std::count(told.begin(), told.end(), words), 1) << ::testing::PrintToString(told);
    for (const std::string& text : told)
        EXPECT_EQ(text.find("Cannot"), std::string::npos) << text;
    EXPECT_EQ(Events(elsewhere), linked);
    Reminding();

    ASSERT_TRUE(QFile::remove(file));
    OnCriticalDates(eve, [&](TfrmSRS& sheet) {
        EditCriticalDate(sheet, QStringLiteral("First aid"),
                         [&](TFCriticalDate& dialog) { TypeReminder(dialog, QStringLiteral("21/03/2009")); });
        const std::vector<std::string> listed = Listed(sheet);
        EXPECT_NE(std::find(listed.begin(), listed.end(), "First aid|Yes"), listed.end())
            << ::testing::PrintToString(listed);
    });
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    const std::vector<TEvent> made = Events(file);
    EXPECT_NE(std::find(made.begin(), made.end(), TEvent{"First aid", QDate(2009, 3, 21), ""}), made.end())
        << ::testing::PrintToString(made);

    ShowErrorOnScreen(QString::fromStdString(words), QStringLiteral("calendar-not-written"));
    Fakes.VerifyAllUsed();
}

TEST_F(StaffCalendarWindowsTest, ProbationDatesAnEarlierVersionWroteAreEditedAndDeletedEachAsItsOwnEntry)
{
    const std::int32_t eve = StartMember(QStringLiteral("Eve"), QStringLiteral("Kerr"));
    // As an earlier version wrote them: both probation dates name the week
    // before's entry.
    DM->ExecSQLText(DM->qryTemp,
                    "UPDATE CustomReminders SET CustomRemSent=:Week WHERE CustomRemStaffID=:ID AND "
                    "CustomRemItem='Eve Kerr: Probation Due Date'",
                    {TSqlParam::Text("Week", [&] {
                         DM->ReopenQuery(DM->qryTemp2,
                                         "SELECT CustomRemSent FROM CustomReminders WHERE CustomRemItem='Eve Kerr: "
                                         "One Week to Probation Due Date'");
                         const std::string week = DM->qryTemp2.Fields()[0].AsString();
                         DM->qryTemp2.Close();
                         return week;
                     }()),
                     TSqlParam::Integer("ID", eve)});

    OnCriticalDates(eve, [&](TfrmSRS& sheet) {
        EditCriticalDate(sheet, QStringLiteral("Eve Kerr: Probation Due Date"),
                         [](TFCriticalDate& dialog) { TypeNote(dialog, QStringLiteral("Book the review")); });
    });
    EXPECT_EQ(Events(CalendarFile()), Started("Eve Kerr", "Book the review"));

    // The week before's deleted: its entry alone goes.
    OnCriticalDates(eve, [&](TfrmSRS& sheet) {
        ClickCriticalDate(sheet, QStringLiteral("Eve Kerr: One Week to Probation Due Date"));
        Fakes.Messages.Answer(ui::mrYes);
        Click(sheet.butDeleteCD);
        EXPECT_EQ(MessageTexts().back(), "Selected Critical Date record will be deleted, confirm?");
    });
    std::vector<TEvent> expected = Started("Eve Kerr", "Book the review");
    expected.erase(expected.begin());
    EXPECT_EQ(Events(CalendarFile()), expected);
    Fakes.VerifyAllUsed();
}
