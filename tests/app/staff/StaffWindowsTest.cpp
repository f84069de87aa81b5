// The staff file manager and the record sheet offscreen on a started data
// module, every dialog answered by script, the calendar in memory.
#include "StaffListColumn.h"
#include "WindowScreenshots.h"
#include "StaffTestSupport.h"

#include "BandHeader.h"
#include "DiskFaults.h"
#include "MessageService.h"
#include "StaffGrid.h"
#include "StaffSql.h"
#include "UiFakes.h"
#include "RefusedYearChecks.h"
#include "ScreenFit.h"
#include "UiTestSupport.h"
#include "UiServices.h"
#include "frmCriticalDate.h"
#include "StaffLifecycle.h"
#include "TypingNotice.h"
#include "frmStaffFileManager.h"
#include "frmStaffLifecycle.h"
#include "frmStaffRecordSheet.h"
#include "DatabaseMaintenance.h"
#include "HelperProcess.h"
#include "QUVDatabaseCopy.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QCalendarWidget>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace {

// Works the staff file manager, the record sheet and their dialogs through clicks and keys, then
// reads the database file and the calendar to see what arrived there. StaffWindows starts the data
// module with scripted services; a test queues answers in Fakes, makes the click that opens a
// dialog, and checks at the end that the answers were used. A modal expectation runs its lambda
// while the dialog is open, so answers for nested questions are queued inside it, before the click
// that asks them. Manager, Sheet and Reminders depend on DM and must be gone before it stops.
const char* const Injection = "'; DELETE FROM Staff; --";

// Selecting everything first makes the typed text replace what a line edit holds; in another kind
// of widget, such as a memo, the text goes in at the cursor. The keys are sent straight to the
// box, so it need not have the focus. A null box ends this helper but not the calling test.
void Type(QWidget* box, const QString& text)
{
    ASSERT_NE(box, nullptr);
    if (auto* edit = qobject_cast<QLineEdit*>(box))
        edit->selectAll();
    QTest::keyClicks(box, text);
}

class StaffWindows : public TStaffFixture {
protected:
    // The calendar starts switched off, so a test that wants appointments turns on UseOutlook, and
    // WarnOutlook too if it wants the message about them. The time of day is a fraction of a day:
    // 9.0 / 24.0 is 0.375, nine in the morning.
    StaffWindows()
    {
        Restart();
        Context.UseOutlook = false;
        Context.WarnOutlook = false;
        Context.AppointmentTime = 9.0 / 24.0;
    }
    // Starts the data module on the folder again, the windows and the data
    // module answering through the same fakes.
    void Restart()
    {
        // The reminders are bound to *DM and go before it stops, then are made again on the new
        // one. Sfm is left alone here, so a caller that has a manager open must close it before
        // restarting.
        Reminders.reset();
        Stop();
        DM = std::make_unique<TDMGeneral>(Context, Settings, Ui, CompanyPrompt);
        DM->DataModuleCreate();
        Reminders = std::make_unique<TStaffReminders>(*DM, Calendar);
    }
    // The same order as in Restart, with the manager first: the window holds both the data module
    // and the reminders.
    ~StaffWindows() override
    {
        Sfm.reset();
        Reminders.reset();
        Stop();
    }
    // FormShow is called directly, which reads the lists without putting the window on screen;
    // tests that need layout or focus show it themselves. Calling this again replaces the former
    // manager, so references to the old window and its grids must not be used afterwards.
    TfrmSFM& Manager()
    {
        Sfm = std::make_unique<TfrmSFM>(Context, *DM, Ui, *Reminders);
        Sfm->FormShow();
        return *Sfm;
    }
    // The sheet is shown, not run modally, so the test keeps control and can type, click and look
    // at it. An id of -1 opens it for a new member. The caller owns the window and must let it go
    // before the fixture stops the data module.
    std::unique_ptr<TfrmSRS> Sheet(int id)
    {
        auto sheet = std::make_unique<TfrmSRS>(Context, *DM, Ui, *Reminders, id);
        sheet->show();
        return sheet;
    }

    // Looks up the column by field name and the row by surname in the current list. The first
    // match is taken when a surname occurs twice, and either number stays -1 when nothing matches.
    // Look the cell up again after a write, since a list that was read again may have moved the
    // member.
    QModelIndex Cell(TfrmSFM& sfm, const char* surname, const char* field)
    {
        auto* model = sfm.Grid(TStaffState::Current).DataSetModel();
        int row = -1, column = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->ColumnField(c) && model->ColumnField(c)->FieldName() == field)
                column = c;
        const QStringList names = ListColumn(sfm, TStaffState::Current, "StaffSurname");
        row = static_cast<int>(names.indexOf(QString::fromLatin1(surname)));
        return model->index(row, column);
    }
    // Opens the current list's cell of a member for editing, selects what it
    // holds and types the text with Return, as a user does in the list.
    void TypeIntoCell(TfrmSFM& sfm, const char* surname, const char* field, const QString& text)
    {
        TStaffGrid& grid = sfm.Grid(TStaffState::Current);
        const QModelIndex cell = Cell(sfm, surname, field);
        // Made current before it is opened, as a user would do, so that the grid's record is the
        // member being edited.
        grid.setCurrentIndex(cell);
        grid.edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(cell));
        // Ends this helper alone. Callers that go on to compare stored values therefore ask
        // HasFatalFailure() and return, or they would report a second error that follows from this
        // one.
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Work that the commit has put off until the next turn of the event loop, such as reading
        // the list again, is done here before the caller looks at the results.
        QCoreApplication::processEvents();
    }
    // The surname goes in as a parameter, so names with quotes, and even the SQL text used as a
    // name, can be searched for. The column name is joined into the statement and must come from
    // the test itself. The value is read from the file, not from the window.
    std::string Value(const std::string& surname, const std::string& column)
    {
        return TDatabaseProbe(DatabaseFile())
            .Value("SELECT " + column + " FROM Staff WHERE StaffSurname=:S", {TSqlParam::Text("S", surname)});
    }

    // Declared before Fakes, which is built from it, and before the reminders and the manager.
    // Members are destroyed in reverse, so Ui outlives the things that use it.
    ui::TUiServices Ui;
    ui::TFakeUi Fakes{Ui};
    std::unique_ptr<TStaffReminders> Reminders;
    std::unique_ptr<TfrmSFM> Sfm;
};

TEST_F(StaffWindows, ListsShowOneBusinessAndItsThreeStates)
{
    // A member of a different business, whose name must not turn up in the lists below.
    AddMember("12 345 678 900", "Elsewhere", "Eve");
    TfrmSFM& sfm = Manager();
    EXPECT_EQ(sfm.windowTitle(), QStringLiteral("Staff File Manager - Sample Business"));
    EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"),
              (QStringList{"Nguyen", "Sharma", "Thompson"}));
    EXPECT_EQ(ListColumn(sfm, TStaffState::Terminated, "StaffSurname"), QStringList{"O'Brien"});
    EXPECT_TRUE(ListColumn(sfm, TStaffState::Deleted, "StaffSurname").isEmpty());
    // The lists build on one another: the terminated list has five columns more than the current
    // one, 30 and 35, and the deleted list two more again, its date and its note, which makes 37.
    EXPECT_EQ(sfm.Grid(TStaffState::Current).model()->columnCount(), 30);
    EXPECT_EQ(sfm.Grid(TStaffState::Terminated).model()->columnCount(), 35);
    EXPECT_EQ(sfm.Grid(TStaffState::Deleted).model()->columnCount(), 37);

    // The Deleted page disables Terminate and Recover where they stand, and
    // the permanent Delete keeps its place on every page.
    struct TPage {
        int Page;
        bool Add, TerminateShown, TerminateEnabled, RecoverShown, RecoverEnabled;
    };
    sfm.show();
    std::optional<QPoint> deleteAt;
    // One row for each page, in the order of TPage's fields. Terminate and Recover share the
    // space: page 0 shows Terminate, page 1 Recover, and page 2 both but disabled. Changing which
    // buttons appear on a page means changing this table.
    for (const TPage& p : {TPage{0, true, true, true, false, false}, TPage{1, false, false, false, true, true},
                           TPage{2, false, true, false, true, false}}) {
        sfm.SetPage(p.Page);
        // Hiding or showing a button merely marks the layout as out of date. Activating it now
        // settles the positions, without which pos() for the Delete button could still be that of
        // the former page.
        sfm.layout()->activate();
        EXPECT_EQ(sfm.butAdd->isEnabled(), p.Add) << p.Page;
        EXPECT_EQ(sfm.butEdit->isEnabled(), p.Add) << p.Page;
        EXPECT_EQ(sfm.mnuAdd->isEnabled(), p.Add) << p.Page;
        EXPECT_EQ(sfm.butTerminate->isVisibleTo(&sfm), p.TerminateShown) << p.Page;
        EXPECT_EQ(sfm.butTerminate->isEnabled(), p.TerminateEnabled) << p.Page;
        EXPECT_EQ(sfm.mnuTerminate->isEnabled(), p.TerminateEnabled) << p.Page;
        EXPECT_EQ(sfm.butRecover->isVisibleTo(&sfm), p.RecoverShown) << p.Page;
        EXPECT_EQ(sfm.butRecover->isEnabled(), p.RecoverEnabled) << p.Page;
        EXPECT_EQ(sfm.mnuRecover->isEnabled(), p.RecoverEnabled) << p.Page;
        EXPECT_TRUE(sfm.butDelete->isEnabled()) << p.Page;
        // The first page sets the reference position and the other pages are compared with it, so
        // no pixel value is fixed in the test.
        if (!deleteAt)
            deleteAt = sfm.butDelete->pos();
        EXPECT_EQ(sfm.butDelete->pos(), *deleteAt) << "Delete moved on page " << p.Page;
    }
    sfm.hide();
    EXPECT_FALSE(sfm.butRecordSheet->isEnabled());
    EXPECT_TRUE(sfm.mnuImport->isVisible());

    // No member belongs to this number. Showing the form again must read the lists for the new
    // business and leave them empty, and Edit must answer with a message instead of opening a
    // sheet.
    Context.BusinessABN = "99";
    sfm.FormShow();
    for (TStaffState state : {TStaffState::Current, TStaffState::Terminated, TStaffState::Deleted})
        EXPECT_EQ(sfm.Grid(state).model()->rowCount(), 0);
    sfm.butEditClick();
    ASSERT_FALSE(Fakes.Messages.Shown.empty());
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("No records to edit"));
}

TEST_F(StaffWindows, TheTerminatedListShowsTheLengthOfService)
{
    TfrmSFM& sfm = Manager();
    // Started 18/05/2015, terminated 30/06/2023.
    const double years = QDate(2015, 5, 18).daysTo(QDate(2023, 6, 30)) / 365.0;
    auto* model = sfm.Grid(TStaffState::Terminated).DataSetModel();
    EXPECT_EQ(model->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Length Service (years)"));
    EXPECT_EQ(model->index(0, 7).data().toString(), QString::number(years, 'f', 1));
}

TEST_F(StaffWindows, GridEditsWriteTheColumnAndRefuseABadDate)
{
    TfrmSFM& sfm = Manager();
    auto* model = sfm.Grid(TStaffState::Current).DataSetModel();
    // setData is what a cell editor calls when it commits, so this takes the path of a real edit
    // without opening one. The events processed afterwards let the list be read again before the
    // stored value and the current record are compared.
    ASSERT_TRUE(model->setData(Cell(sfm, "Sharma", "StaffStatus"), QStringLiteral("Part time")));
    QCoreApplication::processEvents();
    EXPECT_EQ(Value("Sharma", "StaffStatus"), "Part time");
    EXPECT_EQ(sfm.List(TStaffState::Current).FieldByName("StaffSurname").AsString(), "Sharma")
        << "the list was read again and keeps its row";

    const std::string birth = Value("Sharma", "StaffDateOfBirth");
    // 31 February does not exist. The refusal has to come back as false from setData, give a
    // message and leave the former date in the file, which is why the date was read beforehand.
    EXPECT_FALSE(model->setData(Cell(sfm, "Sharma", "StaffDateOfBirth"), QStringLiteral("31/02/1990")));
    ASSERT_FALSE(Fakes.Messages.Shown.empty());
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("\"31/02/1990\" is not a valid date"));
    EXPECT_EQ(Value("Sharma", "StaffDateOfBirth"), birth);

    // Yes/no columns are changed through the check state, not as text, and are read back from the
    // file as "True".
    ASSERT_TRUE(model->setData(Cell(sfm, "Sharma", "StaffSignedPD"), Qt::Checked, Qt::CheckStateRole));
    QCoreApplication::processEvents();
    EXPECT_EQ(Value("Sharma", "StaffSignedPD"), "True");
    // A surname that is itself an SQL command has to be stored letter for letter. That the table
    // still has its four members, and that the row found under this text is Priya's, shows that
    // the value travelled as data.
    ASSERT_TRUE(model->setData(Cell(sfm, "Sharma", "StaffSurname"), QString::fromLatin1(Injection)));
    QCoreApplication::processEvents();
    EXPECT_EQ(Value(Injection, "StaffFirstName"), "Priya");
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("Staff"), 4u);
    EXPECT_TRUE(ListColumn(sfm, TStaffState::Current, "StaffSurname").contains(QString::fromLatin1(Injection)));

    // A character the file cannot hold is refused where typed.
    EXPECT_FALSE(model->setData(Cell(sfm, "Nguyen", "StaffDepartment"), QStringLiteral("Ops \u4e2d")));
    EXPECT_EQ(Value("Nguyen", "StaffDepartment"), "Administration");
    // A text that is too long is refused as a whole: the department in the file stays as it was
    // and is not replaced by a shortened version.
    EXPECT_FALSE(model->setData(Cell(sfm, "Nguyen", "StaffDepartment"), QString(51, QLatin1Char('x'))));
    EXPECT_EQ(Value("Nguyen", "StaffDepartment"), "Administration");
}

TEST_F(StaffWindows, AGridDateRemakesItsReminderWhenWanted)
{
    // Switched on before the manager is built. WarnOutlook stays off, so no answer needs to be
    // queued for a calendar message.
    Context.UseOutlook = true;
    TfrmSFM& sfm = Manager();
    auto* model = sfm.Grid(TStaffState::Current).DataSetModel();
    ASSERT_TRUE(model->setData(Cell(sfm, "Nguyen", "StaffDateOfBirth"), QStringLiteral("12/04/1987")));
    // One entry is expected, dated on the day typed, 12 April 1987. The reminder is thus made from
    // the new value and not from the one the cell held before.
    ASSERT_EQ(Calendar.Entries.size(), 1u);
    EXPECT_EQ(Calendar.Entries[0].Appointment.Subject, QStringLiteral("Olivia Nguyen Birthday!"));
    EXPECT_EQ(Calendar.Entries[0].Appointment.Start.date(), QDate(1987, 4, 12));
}

// The lists' columns fit what they hold each time the manager shows (a list
// that was empty at the first show among them), and a column the user sized
// by dragging its border keeps the user's width.
TEST_F(StaffWindows, ColumnsFitTheirContentsAndKeepTheUsersWidths)
{
    TfrmSFM& sfm = Manager();
    sfm.show();
    const auto expectFit = [&](const char* when) {
        // The check covers the three lists, the empty ones included. A column must be at least as
        // wide as its widest cell and as its title need, whichever is larger.
        for (TStaffState state : {TStaffState::Current, TStaffState::Terminated, TStaffState::Deleted}) {
            TStaffGrid& grid = sfm.Grid(state);
            for (int c = 0; c < grid.model()->columnCount(); ++c) {
                // Cast to the base class because QTableView makes sizeHintForColumn protected,
                // while QAbstractItemView offers it publicly; the call still reaches the table's
                // own version.
                const int needed = std::max(static_cast<QAbstractItemView&>(grid).sizeHintForColumn(c),
                                            grid.horizontalHeader()->sectionSizeHint(c));
                EXPECT_GE(grid.columnWidth(c), needed)
                    << when << ": " << grid.model()->headerData(c, Qt::Horizontal).toString().toStdString();
            }
        }
    };
    expectFit("first show");
    // Long texts go into the list that was empty at the first show: this member is marked as
    // deleted, and her note is longer still. The second member brings the same long department
    // into the current list. Hiding and showing must then fit the columns again.
    const int id = AddMember("0", "Kowalczyk-Brightwater", "Alexandria", "Kitchen & Bar Front of House");
    MarkStaffDeleted(*DM, id, QDate(2025, 3, 14), QStringLiteral("Left to study full time at the university"));
    AddMember("0", "Ng", "Al", "Kitchen & Bar Front of House");
    sfm.hide();
    sfm.show();
    expectFit("shown again");

    // From here on the test is about a width set by hand. The department column is looked up by
    // its field, since its place among the columns is of no interest.
    TStaffGrid& grid = sfm.Grid(TStaffState::Current);
    int department = -1;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        if (grid.DataSetModel()->ColumnField(c) && grid.DataSetModel()->ColumnField(c)->FieldName() == "StaffDepartment")
            department = c;
    ASSERT_GE(department, 0);
    QHeaderView& header = *grid.horizontalHeader();
    const int wide = grid.columnWidth(department);
    // The last pixel of the section is its border, which can be dragged; four pixels above the
    // lower edge keep the point on the column titles, below the bands that share this header.
    const QPoint border(header.sectionViewportPosition(department) + wide - 1, header.height() - 4);
    QTest::mousePress(header.viewport(), Qt::LeftButton, {}, border);
    // Dragging left by half the width: a column of 120 ends at about 60. Press, move and release
    // are sent one by one, because the header takes the new width from the mouse movement.
    QTest::mouseMove(header.viewport(), border - QPoint(wide / 2, 0));
    QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, border - QPoint(wide / 2, 0));
    const int narrowed = grid.columnWidth(department);
    ASSERT_LT(narrowed, wide) << "the border was dragged";
    sfm.hide();
    sfm.show();
    // Showing the window fits the columns anew, but this one must keep the user's width although
    // its contents need more. Sorting reads the list again and must respect it as well.
    EXPECT_EQ(grid.columnWidth(department), narrowed);
    sfm.SortCurrent("StaffDepartment");
    EXPECT_EQ(grid.columnWidth(department), narrowed);
}

// Counts the cells measured for their size.
class TMeasureCount final : public QStyledItemDelegate {
public:
    // Counts and then hands over to the standard delegate, so the widths come out as they would
    // without the counter.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++Cells;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    // Mutable because sizeHint is const in Qt's interface and yet has to count.
    mutable int Cells = 0;
};

TEST_F(StaffWindows, ColumnsAreFittedOnceFromABoundedNumberOfRows)
{
    // Twenty rows more than the grid measures, on top of the members already there. If the fitting
    // looked at the whole list, the count would pass the limit checked below.
    for (int n = 0; n < TStaffGrid::RowsMeasured + 20; ++n)
        AddMember("0", "Member " + std::to_string(n), "Staff");
    TfrmSFM& sfm = Manager();
    TStaffGrid& grid = sfm.Grid(TStaffState::Current);
    ASSERT_GT(grid.model()->rowCount(), TStaffGrid::RowsMeasured);
    TMeasureCount count;
    // The view does not take ownership of a delegate; the counter remains the test's own object
    // and can be read after each step.
    grid.setItemDelegate(&count);
    // Hidden columns are left out of the total, which makes the limit as tight as it can be:
    // visible columns times rows measured.
    int columns = 0;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        columns += grid.isColumnHidden(c) ? 0 : 1;
    // Two occasions on which the list is read: the first show, and the return from a record sheet
    // opened with Edit. The empty lambda lets the sheet open and close again without a change.
    const std::vector<std::pair<const char*, std::function<void()>>> reads{
        {"shown", [&] { sfm.show(); }},
        {"a record sheet closed", [&] {
             Fakes.Modal.Expect<TfrmSRS>([](TfrmSRS&) {});
             QTest::mouseClick(sfm.butEdit, Qt::LeftButton);
         }},
    };
    for (const auto& [when, read] : reads) {
        SCOPED_TRACE(when);
        count.Cells = 0;
        read();
        EXPECT_GT(count.Cells, 0);
        // The limit is that of one fitting. Two passes over the same rows would count up to twice
        // as much, so this also catches columns fitted twice for one reading, while the check
        // above makes sure that something was measured at all.
        EXPECT_LE(count.Cells, columns * TStaffGrid::RowsMeasured);
    }
    Fakes.VerifyAllUsed();
}

TEST_F(StaffWindows, SortingAndFrozenColumns)
{
    AddMember("0", "Adams", "Amy", "Sales");
    TfrmSFM& sfm = Manager();
    sfm.SortCurrent("StaffDepartment");
    // Sorted by department, not by name: Adams of Sales stands between Sharma and Thompson, where
    // the surname alone would have put her first.
    EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"),
              (QStringList{"Nguyen", "Sharma", "Adams", "Thompson"}));
    // The dataset holds more fields than the 30 columns the list shows. Sorting must not narrow
    // the query to the visible ones, as other code reads fields by name from it.
    EXPECT_EQ(sfm.List(TStaffState::Current).FieldCount(), 79);
    // Ten presses are more than the limit allows, so the number must stop by itself: at 6 on the
    // current list and at 8 on the deleted one, which has the two extra columns in front.
    for (int page : {0, 2}) {
        sfm.SetPage(page);
        for (int i = 0; i < 10; ++i)
            sfm.butUpClick();
        EXPECT_EQ(sfm.lblFixedCols->text(), page == 0 ? QStringLiteral("6") : QStringLiteral("8"));
    }
    // Back on page 0 the label must show that page's own 6 again, not the 8 last set on the other.
    // Ten presses down then stop at 0 and do not go below it.
    sfm.SetPage(0);
    EXPECT_EQ(sfm.lblFixedCols->text(), QStringLiteral("6"));
    for (int i = 0; i < 10; ++i)
        sfm.butDownClick();
    EXPECT_EQ(sfm.lblFixedCols->text(), QStringLiteral("0"));
}

TEST_F(StaffWindows, EnterMovesLikeTabAndCommitsAnOpenCellEditorFirst)
{
    TfrmSFM& sfm = Manager();
    sfm.show();
    TStaffGrid& grid = sfm.Grid(TStaffState::Current);
    grid.setFocus();
    auto* model = grid.DataSetModel();
    const int last = model->columnCount() - 1;
    const QModelIndex department = Cell(sfm, "Sharma", "StaffDepartment");
    const int row = department.row();
    ASSERT_GE(row, 0);
    // The last case below steps into the next row, so the member must not stand in the final one.
    ASSERT_LT(row, model->rowCount() - 1);
    struct Case {
        int Row, Column, NextRow, NextColumn;
    };
    // Enter goes one column to the right, also into the last column, and from there to the first
    // column of the next row. With 30 columns last is 29: (row, 28) leads to (row, 29), and (row,
    // 29) to (row + 1, 0).
    for (const Case& c : {Case{row, 0, row, 1}, Case{row, last - 1, row, last}, Case{row, last, row + 1, 0}}) {
        grid.setCurrentIndex(model->index(c.Row, c.Column));
        QTest::keyClick(&grid, Qt::Key_Return);
        EXPECT_EQ(grid.currentIndex(), model->index(c.NextRow, c.NextColumn)) << c.Row << "," << c.Column;
    }
    EXPECT_EQ(sfm.List(TStaffState::Current).FieldByName("StaffSurname").AsString(), "Thompson")
        << "the next row is the dataset's record";

    // Typed into the cell, Enter writes the column and the list, read again,
    // stays on the member in the next column.
    grid.setCurrentIndex(department);
    grid.edit(department);
    QWidget* editor = grid.indexWidget(department);
    ASSERT_NE(editor, nullptr);
    Type(editor, QStringLiteral("Kitchen"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The value is in the file before the position is looked at: Enter has to commit the open
    // editor first and move on afterwards. The list is then read again, which could easily lose
    // the place; the cell right of the department and the same member are expected.
    EXPECT_EQ(Value("Sharma", "StaffDepartment"), "Kitchen");
    EXPECT_EQ(grid.indexWidget(department), nullptr) << "the editor is closed";
    const QModelIndex position = Cell(sfm, "Sharma", "StaffPositionTitle");
    EXPECT_EQ(grid.currentIndex(), position);
    EXPECT_EQ(sfm.List(TStaffState::Current).FieldByName("StaffSurname").AsString(), "Sharma");
}

TEST_F(StaffWindows, TitleBandsSpanTheirColumnsAndFollowWidthsScrollingAndFrozenColumns)
{
    TfrmSFM& sfm = Manager();
    sfm.show();
    struct Case {
        TStaffState State;
        QStringList Captions;
        // The title of each band's first column.
        QStringList FirstTitles;
    };
    const QStringList common{"Recruitment", "Start Up", "Performance Review", "Mandatory Training"};
    const QStringList commonFirst{"Source", "Signed Letter of Offer", "Probation Date Due", "Mandatory Training 1"};
    // For each list, the bands from left to right and the title under which each band begins. The
    // terminated list adds its own band after the personal data, the deleted list puts one more in
    // front. A column moved from one band to another shows up here in the first titles.
    const Case cases[] = {
        {TStaffState::Current, QStringList{"Personal Data"} + common, QStringList{"Payroll Number"} + commonFirst},
        {TStaffState::Terminated, QStringList{"Personal Data", "Termination Details"} + common,
         QStringList{"Payroll Number", "Termination Date"} + commonFirst},
        {TStaffState::Deleted, QStringList{"Delete Data", "Personal Data", "Termination Details"} + common,
         QStringList{"Date", "Payroll Number", "Termination Date"} + commonFirst},
    };
    for (const Case& c : cases) {
        TStaffGrid& grid = sfm.Grid(c.State);
        const auto& bands = grid.BandHeader().Bands();
        QStringList captions, firstTitles;
        // Where the next band has to begin. If it equals the number of columns at the end, the
        // bands cover the list without a gap and without overlapping.
        int next = 0;
        for (const ui::TColumnBand& band : bands) {
            captions << band.Caption;
            firstTitles << grid.model()->headerData(band.First, Qt::Horizontal).toString();
            EXPECT_EQ(band.First, next) << band.Caption.toStdString() << ": bands follow each other";
            next = band.First + band.Count;
        }
        EXPECT_EQ(captions, c.Captions);
        EXPECT_EQ(firstTitles, c.FirstTitles);
        EXPECT_EQ(next, grid.model()->columnCount());
    }

    TStaffGrid& grid = sfm.Grid(TStaffState::Current);
    ui::TBandHeader& header = grid.BandHeader();
    // The width a band ought to have, as the sum of its columns. It is worked out anew at each
    // call, so it follows the changes of width made below.
    auto spanWidth = [&](const ui::TColumnBand& band) {
        int width = 0;
        for (int c = band.First; c < band.First + band.Count; ++c)
            width += grid.columnWidth(c);
        return width;
    };
    // An odd amount on a column inside the first band. That band must grow with it and the bands
    // to its right must move along.
    grid.setColumnWidth(1, grid.columnWidth(1) + 57);
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(header.BandRect(b).width(), spanWidth(header.Bands()[static_cast<std::size_t>(b)])) << b;
        // QRect::right() is the last pixel inside the rectangle, so the neighbour begins at
        // right() + 1. A band of width 300 at 0 ends at 299 and the next one starts at 300.
        if (b > 0) {
            EXPECT_EQ(header.BandRect(b).left(), header.BandRect(b - 1).right() + 1) << b;
        }
    }
    EXPECT_GT(header.height(), header.BandHeight() + 10) << "titles under the bands";

    // Scrolled to the last column, the first band is out of view and the last in it.
    grid.scrollTo(grid.model()->index(0, grid.model()->columnCount() - 1));
    EXPECT_LT(header.BandRect(0).right(), 0);
    EXPECT_TRUE(header.BandRect(4).intersects(header.viewport()->rect()));
    grid.scrollTo(grid.model()->index(0, 0));
    EXPECT_EQ(header.BandRect(0).left(), 0);

    // Frozen columns carry their part of the band; resizing one there resizes the column.
    sfm.butUpClick();
    sfm.butUpClick();
    const auto overlays = grid.findChildren<ui::TBandHeader*>();
    ASSERT_EQ(overlays.size(), 2);
    // findChildren returns both band headers of the grid in no agreed order, so the one that is
    // not the main header is taken as the frozen one.
    ui::TBandHeader& frozen = *(overlays[0] == &header ? overlays[1] : overlays[0]);
    EXPECT_EQ(frozen.Bands().front().Caption, QStringLiteral("Personal Data"));
    // Just the two frozen columns count towards the band here, although the band is wider in the
    // main header. The second band has no frozen column, and its rectangle is empty.
    EXPECT_EQ(frozen.BandRect(0).width(), grid.columnWidth(0) + grid.columnWidth(1));
    EXPECT_TRUE(frozen.BandRect(1).isEmpty());
    // Resized in the frozen header, the column must change in the main grid too, and both headers
    // have to work out their bands again. Otherwise the frozen part and the list beneath it would
    // no longer line up.
    frozen.resizeSection(0, 140);
    EXPECT_EQ(grid.columnWidth(0), 140);
    EXPECT_EQ(frozen.BandRect(0).width(), 140 + grid.columnWidth(1));
    EXPECT_EQ(header.BandRect(0).width(), spanWidth(header.Bands()[0]));
}

TEST_F(StaffWindows, ExportWritesTheListAndAsksBeforeReplacing)
{
    // Values that are awkward in a CSV file: an SQL text with quotes and semicolons as surname,
    // and double quotes in the first name and the note. They must come back unchanged when the
    // file is parsed.
    const int id = AddMember("0", Injection, "Say \"Hi\"");
    UpdateStaffColumn(*DM, id, "StaffDeleteDate", TSqlParam::Date("v", DateValue(QDate(2024, 2, 1))));
    UpdateStaffColumn(*DM, id, "StaffDeleteNote", TSqlParam::Text("v", "O'Brien said \"bye\""));
    TfrmSFM& sfm = Manager();
    sfm.SetPage(2);
    const QString path = Folder + QStringLiteral("/deleted.csv");
    Fakes.FileDialogs.Answer(path);
    sfm.mnuExportClick();
    EXPECT_EQ(Fakes.FileDialogs.Asked.back().Request.FileName, QStringLiteral("Deleted Staff Data"));
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("Deleted Staff Data exported."));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    EXPECT_TRUE(bytes.startsWith("Date,Note,Payroll Number,Surname,"));
    const std::vector<QStringList> records = ReadCsv(bytes);
    // One title line and one member. Both must have 37 fields, as many as the deleted list has
    // columns; a quote written wrongly would split a field and change that number.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size(), 37);
    EXPECT_EQ(records[1].size(), 37);
    EXPECT_EQ(records[1][0], QStringLiteral("1/02/2024"));
    EXPECT_EQ(records[1][1], QStringLiteral("O'Brien said \"bye\""));
    EXPECT_EQ(records[1][3], QString::fromLatin1(Injection));

    // A stray Enter on the question, on the program's own box, keeps the file.
    Fakes.FileDialogs.Answer(path);
    AnswerOnScreenByKeys(Ui, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
    sfm.SetPage(0);
    sfm.mnuExportClick();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("File ") + path + QStringLiteral(" already exists, replace?"));
    EXPECT_EQ(Fakes.Messages.Shown.back().DefaultResult, ui::mrNo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte what the first export wrote. The second was started from page 0, so a replaced
    // file would hold the current list instead and differ at once.
    EXPECT_EQ(file.readAll(), bytes);
}

// Every list's export writes an empty (Null) value as an empty field: a
// current member is neither terminated nor deleted, a member without dates
// has none, and a terminated member's empty start date stays empty.
TEST_F(StaffWindows, ExportWritesAnEmptyValueAsAnEmptyField)
{
    AddMember("0", "Blank", "Dates");
    // Deleted but without any other date, so on the deleted page her other date columns have to
    // come out empty.
    const int gone = AddMember("0", "Gone", "Without Dates");
    UpdateStaffColumn(*DM, gone, "StaffDeleteDate", TSqlParam::Date("v", DateValue(QDate(2024, 2, 1))));
    TfrmSFM& sfm = Manager();
    struct TCase {
        int Page;
        const char* Surname;
        std::vector<const char*> Empty;
    };
    // Each case names the page to export, the member to find there and the titles whose fields
    // must be empty. The titles are looked up in the file's own first line, because a column's
    // position differs from page to page.
    const TCase cases[] = {
        {0, "Blank", {"Date of Birth", "Start Date", "Probation Date Due", "Termination Date", "Delete Date"}},
        {0, "Nguyen", {"Termination Date", "Delete Date"}},
        {2, "Gone", {"Date of Birth", "Termination Date", "Start Date", "Probation Date Due"}},
    };
    for (const TCase& c : cases) {
        sfm.SetPage(c.Page);
        const QString path = Folder + QStringLiteral("/") + QString::fromLatin1(c.Surname) + QStringLiteral(".csv");
        Fakes.FileDialogs.Answer(path);
        sfm.mnuExportClick();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::vector<QStringList> records = ReadCsv(file.readAll());
        ASSERT_GE(records.size(), 2u);
        const QStringList& header = records[0];
        const qsizetype surname = header.indexOf(QStringLiteral("Surname"));
        ASSERT_GE(surname, 0);
        // The member is searched for by surname, starting after the title line. value() gives an
        // empty text for a record that is too short, so the search cannot run past its end.
        const auto row = std::find_if(records.begin() + 1, records.end(), [&](const QStringList& record) {
            return record.value(surname) == QLatin1String(c.Surname);
        });
        ASSERT_NE(row, records.end()) << c.Surname;
        for (const char* title : c.Empty) {
            const qsizetype column = header.indexOf(QString::fromLatin1(title));
            ASSERT_GE(column, 0) << title;
            // A null QString equals an empty one, so this asks for an empty field and nothing
            // more.
            EXPECT_EQ(row->value(column), QString()) << c.Surname << ": " << title;
        }
        // 30/12/1899 is day zero of the date type used here. An empty date turned into a number on
        // its way to the file would appear as that day, so the whole export is searched for it,
        // not just the columns listed in the case.
        for (const QStringList& record : records)
            EXPECT_FALSE(record.contains(QStringLiteral("30/12/1899"))) << record.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(StaffWindows, AddingThroughTheSheetWritesTheRowRemindersAndCriticalDates)
{
    // Both switches are on, so saving makes appointments and also shows the message about them.
    // The answers queued below allow for that message twice.
    Context.UseOutlook = true;
    Context.WarnOutlook = true;
    TfrmSFM& sfm = Manager();
    Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
        Type(sheet.edtSurname, QStringLiteral("O'Brien"));
        Type(sheet.edtFirst, QStringLiteral("Aoife"));
        // Typed without separators: the box puts the digits into day, month and year. Six digits
        // mean a two-digit year, so 010225 is stored as 1/02/2025.
        Type(sheet.Editor("StaffDateOfBirth"), QStringLiteral("03111979"));
        Type(sheet.Editor("StaffStartDate"), QStringLiteral("010225"));
        Type(sheet.Editor("StaffProbationDateDue"), QStringLiteral("100325"));
        Type(sheet.Editor("StaffEmail"), QStringLiteral("liam@example.com"));
        // Inclusion and exclusion rule each other out. Excluding first and including afterwards
        // must clear the exclusion, and the stored value is the "I" checked further down.
        sheet.Exclusion("StaffIncOvertime")->click();
        sheet.Inclusion("StaffIncOvertime")->click();
        EXPECT_FALSE(sheet.Exclusion("StaffIncOvertime")->isChecked());
        // A critical date for the member not saved yet saves the member first.
        Fakes.Modal.Expect<TFCriticalDate>([](TFCriticalDate& dialog) {
            dialog.edtItem->setText(QStringLiteral("Forklift licence"));
            dialog.dtpCritical->setDate(QDate(2025, 9, 1));
            dialog.dtpReminder->setDate(QDate(2025, 8, 1));
            dialog.butOK->click();
        });
        // The four answers are used in the order in which the questions come up, so their sequence
        // follows the program: confirm the date, save the member, the message about her dates,
        // then the one for the critical date. A change to that sequence in the sheet has to be
        // made here too.
        Fakes.Messages.Answer(ui::mrYes); // the new critical date
        Fakes.Messages.Answer(ui::mrYes); // save the member first
        Fakes.Messages.Answer(ui::mrOk);  // the reminders of the member's dates
        Fakes.Messages.Answer(ui::mrOk);  // the critical date's reminder
        sheet.butNewCDClick();
        // The critical date needs a member to belong to, so the sheet must hold a real id from now
        // on and no longer stand for a new member.
        EXPECT_GT(sheet.StaffID(), 0);
        EXPECT_EQ(sheet.dbgCriticalDates->model()->rowCount(), 1);
        // A change made after that first save. The second save must update the row already written
        // and not insert the member again.
        Type(sheet.Editor("StaffDepartment"), QStringLiteral("Warehouse"));
        Fakes.Messages.Answer(ui::mrYes); // save changes
        sheet.butOK->click();
    });
    sfm.butAddClick();
    Fakes.VerifyAllUsed();

    TDatabaseProbe probe(DatabaseFile());
    const std::string id = probe.Value("SELECT StaffID FROM Staff WHERE StaffFirstName='Aoife'");
    // The department typed after the first save is there beside the values of that save. Fields
    // that were not filled in carry the sheet's defaults, such as "Wage", and the business number
    // is that of the sample.
    EXPECT_EQ(probe.Rows("SELECT StaffFirstName, StaffDateOfBirth, StaffStartDate, StaffProbationDateDue, "
                         "StaffDepartment, StaffIncOvertime, StaffSalary, StaffABN FROM Staff WHERE StaffID=" + id),
              std::vector<std::string>{"Aoife|3/11/1979|1/02/2025|10/03/2025|Warehouse|I|Wage|0"});
    EXPECT_EQ(probe.Value("SELECT StaffSurname FROM Staff WHERE StaffID=" + id), "O'Brien");
    EXPECT_EQ(probe.Value("SELECT StaffEmail FROM StaffAdditional WHERE StaffID=" + id), "liam@example.com");
    // Five rows come from the member's dates, the probation alone giving two. With the critical
    // date that makes six appointments, and the date's own row names the sixth, "cal-6".
    EXPECT_EQ(probe.Rows("SELECT RemindersType FROM Reminders WHERE RemindersStaffID=" + id + " ORDER BY RemindersType"),
              (std::vector<std::string>{"BDY", "PDD", "PDD", "PRV", "STD"}));
    EXPECT_EQ(probe.Rows("SELECT CustomRemItem, CustomRemSent FROM CustomReminders WHERE CustomRemStaffID=" + id),
              std::vector<std::string>{"Forklift licence|cal-6"});
    EXPECT_EQ(Calendar.Entries.size(), 6u);
    EXPECT_TRUE(Calendar.Subjects().contains(QStringLiteral("Aoife O'Brien Birthday!")));
    EXPECT_TRUE(ListColumn(sfm, TStaffState::Current, "StaffFirstName").contains(QStringLiteral("Aoife")));
}

// What a kill would leave of the database file now: its bytes copied
// aside, read through a connection of their own.
std::vector<std::string> RowsAKillLeaves(const std::string& database, const std::string& copy, const std::string& sql)
{
    // Taken while the program still has the database open. What has not been written to the file
    // by now is absent from the copy, which makes the copy stand for the state after a sudden end.
    WriteFileBytes(copy, FileBytes(database));
    return TDatabaseProbe(copy).Rows(sql);
}

// The sheet's confirmed save, and a critical date confirmed on it, are in
// the file while the calendar's question is on screen: a kill or a power
// cut then loses neither.
TEST_F(StaffWindows, AConfirmedSaveIsInTheFileWhileTheCalendarsQuestionIsOnScreen)
{
    Context.UseOutlook = true;
    Context.WarnOutlook = true;
    // The id is used from here on, since the name is not among the things compared. The two
    // statements are kept as texts, so the same query can be put to the copy and to the live file.
    const std::string id = Value("Nguyen", "StaffID");
    const std::string member = "SELECT StaffPayrollNumber, StaffDateOfBirth, StaffDepartment FROM Staff WHERE StaffID=" + id;
    const std::string dates = "SELECT CustomRemItem, CustomRemReminderDate FROM CustomReminders WHERE CustomRemStaffID=" + id;
    const std::string copy = DataFile("killed.QUV");
    // The calendar's question, answered OK once `rows` were read as a kill would leave them.
    const auto readWhileAsked = [&](const std::string& sql, std::vector<std::string>& rows) {
        // The answer is a function, run at the moment the message appears. The statement is copied
        // into it because the call that queues it is over by then; rows is taken by reference and
        // must still exist when the message comes.
        Fakes.Messages.AnswerWith([&, sql](const ui::TMessage& message) {
            EXPECT_TRUE(message.Text.startsWith(QStringLiteral("A friendly message"))) << message.Text.toStdString();
            rows = RowsAKillLeaves(DatabaseFile(), copy, sql);
            return ui::mrOk;
        });
    };

    auto sheet = Sheet(std::stoi(id));
    ASSERT_TRUE(ShowActive(*sheet));
    Type(sheet->edtPN, QStringLiteral("P4711"));
    Type(sheet->Editor("StaffDateOfBirth"), QStringLiteral("03111979"));
    Type(sheet->Editor("StaffDepartment"), QStringLiteral("Warehouse"));
    std::vector<std::string> memberWhileAsked;
    QStringList shownWhileAsked;
    // The order matters: the first answer confirms the save, and the second belongs to the
    // calendar's message, which comes after it. Reading the copy inside the second shows what had
    // been written by that moment.
    Fakes.Messages.Answer(ui::mrYes); // "Save changes to database?"
    Fakes.Messages.AnswerWith([&](const ui::TMessage& message) {
        EXPECT_TRUE(message.Text.startsWith(QStringLiteral("A friendly message"))) << message.Text.toStdString();
        memberWhileAsked = RowsAKillLeaves(DatabaseFile(), copy, member);
        // Behind the question the sheet still shows what was saved.
        shownWhileAsked = {sheet->edtPN->text(), sheet->Editor("StaffDepartment")->property("text").toString()};
        return ui::mrOk;
    });
    QTest::mouseClick(sheet->butOK, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    const std::vector<std::string> saved{"P4711|3/11/1979|Warehouse"};
    // Compared first from the copy and afterwards from the file itself. If the save were finished
    // after the message, the copy would still hold the old values while the file was already
    // right.
    EXPECT_EQ(memberWhileAsked, saved);
    EXPECT_EQ(shownWhileAsked, (QStringList{QStringLiteral("P4711"), QStringLiteral("Warehouse")}));
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Rows(member), saved);
    EXPECT_TRUE(Calendar.Subjects().contains(QStringLiteral("Olivia Nguyen Birthday!")));

    // A new critical date, and an edit of it, confirmed on the sheet from
    // `button`: the rows as a kill leaves them while the calendar asks.
    auto again = Sheet(std::stoi(id));
    again->suiPageControl1->setCurrentIndex(2);
    // Serves for a new date and for an edit, which differ by button and stored result. It returns
    // the rows as the copy held them during the calendar's message. The item and the date are
    // copied into the dialog's lambda, since that runs later, inside the click.
    const auto confirmDate = [&](QPushButton* button, const QString& item, const QDate& reminder) {
        Fakes.Modal.Expect<TFCriticalDate>([item, reminder](TFCriticalDate& dialog) {
            dialog.edtItem->setText(item);
            dialog.dtpReminder->setDate(reminder);
            dialog.butOK->click();
        });
        std::vector<std::string> rows;
        Fakes.Messages.Answer(ui::mrYes); // "Confirm the new critical date?", "Confirm the changes?"
        readWhileAsked(dates, rows);
        QTest::mouseClick(button, Qt::LeftButton);
        Fakes.VerifyAllUsed();
        return rows;
    };
    EXPECT_EQ(confirmDate(again->butNewCD, QStringLiteral("Forklift licence"), QDate(2009, 8, 1)),
              std::vector<std::string>{"Forklift licence|1/08/2009"});
    // The edit works on the selected row, so the date just added is selected first.
    again->dbgCriticalDates->setCurrentIndex(again->dbgCriticalDates->model()->index(0, 0));
    EXPECT_EQ(confirmDate(again->butEditCD, QStringLiteral("Forklift licence renewal"), QDate(2009, 8, 15)),
              std::vector<std::string>{"Forklift licence renewal|15/08/2009"});
    // The calendar followed: one appointment, named by the date.
    const std::string sent = TDatabaseProbe(DatabaseFile()).Value(
        "SELECT CustomRemSent FROM CustomReminders WHERE CustomRemStaffID=" + id);
    // The stored name must lead to an appointment that exists and has the new words and the new
    // day. That the old subject is gone shows that the edit replaced the appointment and did not
    // add a second one.
    const TFakeCalendar::TEntry* entry = Calendar.Find(QString::fromStdString(sent));
    ASSERT_NE(entry, nullptr) << sent;
    EXPECT_EQ(entry->Appointment.Subject, QStringLiteral("Forklift licence renewal"));
    EXPECT_EQ(entry->Appointment.Start.date(), QDate(2009, 8, 15));
    EXPECT_FALSE(Calendar.Subjects().contains(QStringLiteral("Forklift licence")));
}

// Names the temporary folder whose data folder a test program started by
// the kill test below works on, as the sheet's process to be killed.
const char* const KilledSheetFolder = "TESSALINE_KILLED_SHEET_FOLDER";

// The sheet's process killed while the calendar's message is on screen,
// after the user confirmed the save: the next start finds the edit, with
// no question and no transaction open. The process killed is this test
// run again by a fresh start of the test program (a forked copy of this
// one would lack the paint threads Qt started here).
TEST_F(StaffWindows, AKillWhileTheCalendarsMessageIsOnScreenKeepsTheConfirmedSave)
{
    Context.UseOutlook = true;
    Context.WarnOutlook = true;
    const std::string id = Value("Nguyen", "StaffID");
    // One body plays two parts. Without the variable it is the test; with it, the process that
    // will be killed, working in the folder the variable names. The second part ends in _Exit on
    // each path, so it does not run on into the checks below.
    if (const char* folder = std::getenv(KilledSheetFolder)) {
        // The process to be killed: its word to the test goes on a line of its own.
        const auto tell = [](const std::string& what) { std::cout << "\nsheet: " << what << std::endl; };
        try {
            // The helper's own fixture has already set up a folder. It is given up and removed by
            // hand, as _Exit runs no destructors, and the data module is started again on the
            // folder of the waiting test.
            Reminders.reset();
            Stop();
            std::filesystem::remove_all(Dir.Path(""));
            Folder = QString::fromStdString((std::filesystem::path(folder) / "data").string());
            Context.ProgramFolder = Folder + QLatin1Char('/');
            Context.PersonalFolder = QString::fromStdString((std::filesystem::path(folder) / "documents").string());
            Restart();
            auto sheet = Sheet(std::stoi(id));
            // Throws where a test would assert: a failed assertion would return into the test
            // program, whereas this reaches the catch below, tells the waiting test the reason and
            // leaves the process.
            if (!ShowActive(*sheet))
                throw std::runtime_error("the sheet did not become active");
            Type(sheet->edtPN, QStringLiteral("P4711"));
            Type(sheet->Editor("StaffDateOfBirth"), QStringLiteral("03111979"));
            Type(sheet->Editor("StaffDepartment"), QStringLiteral("Warehouse"));
            // "Save changes to database?": Enter takes Yes.
            AnswerOnScreenByKeys(Ui, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
            // The calendar's message on the program's own box: the test is
            // told, and kills this process while the box is shown.
            Fakes.Messages.AnswerWith([&](const ui::TMessage& message) {
                // The expectation is queued inside the answer, just before the real box is opened
                // by Show. The word goes out once the box is active, and so the kill comes while
                // the box is on screen.
                Fakes.Modal.Expect<QMessageBox>([&](QMessageBox& box) {
                    const bool calendar = box.text().startsWith(QStringLiteral("A friendly message is now being sent"));
                    tell(ShowActive(box) && calendar ? "calendar message on screen" : box.text().toStdString());
                    // Waits to be killed, but for 120 seconds at the longest, so that the process
                    // does not stay behind if the waiting test is gone. The event loop stands
                    // still meanwhile, and nothing more can be written.
                    for (int waited = 0; waited < 120; ++waited)
                        ::sleep(1);
                    std::_Exit(4);
                });
                return ui::TQtMessageService(Ui).Show(message);
            });
            QTest::mouseClick(sheet->butOK, Qt::LeftButton);
            // Reached if the save went through without the calendar's message. The test then
            // receives this sentence instead of the word it expects and shows it in its failure.
            tell("the sheet closed without the calendar's message");
        } catch (const std::exception& e) {
            tell(std::string("the sheet failed: ") + e.what());
        }
        std::_Exit(3);
    }

    // Counted before the data module is stopped. The database has to be released here before the
    // other process opens the same folder.
    const std::size_t members = Read("SELECT * FROM Staff").size();
    Reminders.reset();
    Stop();
    std::string word;
    {
        const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
        ::setenv(KilledSheetFolder, Dir.Path("").c_str(), 1);
        // The program starts itself again through its own path and runs this one test, named by
        // suite and test. The variable is set just around the start: the new process inherits it,
        // and the tests that follow in this one do not see it.
        THelperProcess sheet(std::filesystem::read_symlink("/proc/self/exe").string(),
                             {std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()});
        ::unsetenv(KilledSheetFolder);
        try {
            // Skips what the test program prints on its own until a line with the agreed beginning
            // arrives. If reading fails or takes too long, the text of the exception becomes the
            // word, and the comparison below shows it.
            while (!word.starts_with("sheet: "))
                word = sheet.ReadLine(60000, "the sheet's word");
        } catch (const std::exception& e) {
            word = e.what();
        }
        // Killed whatever the word was, so no helper is left holding the database when the next
        // start opens it.
        sheet.Kill();
    }
    EXPECT_EQ(word, "sheet: calendar message on screen");

    // The next start, through the program's own start-up.
    ASSERT_NO_THROW(Restart());
    // The message text after the comparison is put together when the comparison fails, so front()
    // is not called on an empty list.
    EXPECT_TRUE(Fakes.Messages.Shown.empty()) << Fakes.Messages.Shown.front().Text.toStdString();
    // Three separate signs of a clean end: no repair wanted, no transaction left open, and the
    // three typed values in the row. The number of members is compared as well, so an edit stored
    // as an extra row would be noticed.
    EXPECT_FALSE(QUVDatabaseNeedsRepair(DM->DB));
    EXPECT_FALSE(DM->DB.InTransaction());
    EXPECT_EQ(Read("SELECT StaffPayrollNumber, StaffDateOfBirth, StaffDepartment FROM Staff WHERE StaffID=" + id),
              std::vector<std::string>{"P4711|3/11/1979|Warehouse"});
    EXPECT_EQ(Read("SELECT * FROM Staff").size(), members);
}

TEST_F(StaffWindows, TheSheetRefusesBlankNamesAndWritesNothingUnchanged)
{
    auto sheet = Sheet(-1);
    // Three blanks count as no name. The two names are asked for one after the other, surname
    // first, and the sheet stays open both times.
    Type(sheet->edtSurname, QStringLiteral("   "));
    sheet->butOKClick();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("Please enter the Surname"));
    EXPECT_TRUE(sheet->isVisible());
    Type(sheet->edtSurname, QStringLiteral("Lee"));
    sheet->butOKClick();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("Please enter the First Name"));
    EXPECT_TRUE(sheet->isVisible());
    const std::size_t before = TDatabaseProbe(DatabaseFile()).Count("Staff");

    const std::string id = Value("Nguyen", "StaffID");
    auto edit = Sheet(std::stoi(id));
    EXPECT_EQ(edit->windowTitle(), QStringLiteral("Staff Record Sheet: Olivia Nguyen"));
    // The number of statements run so far. An unchanged sheet must close with OK and add none, not
    // even an update that would write the same values again, and it must not ask whether to save.
    const std::size_t statements = Statements.size();
    edit->butOKClick();
    EXPECT_EQ(TModalResult(edit->result()), TModalResult(ui::mrOk));
    EXPECT_EQ(Statements.size(), statements);
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("Staff"), before);
}

TEST_F(StaffWindows, EditingOnlyTheDepartmentAsksNoReminderQuestionAndAddsTheMissingAdditionalRow)
{
    Context.UseOutlook = true;
    Context.WarnOutlook = true;
    const std::string id = Value("Sharma", "StaffID");
    // A condition for the rest: this member has no row in the additional table yet. Saving the
    // sheet has to insert one where a member with such a row gets an update.
    ASSERT_EQ(TDatabaseProbe(DatabaseFile()).Value("SELECT COUNT(*) FROM StaffAdditional WHERE StaffID=" + id), "0");
    auto sheet = Sheet(std::stoi(id));
    Type(sheet->Editor("StaffDepartment"), QStringLiteral("Pastry"));
    Fakes.Messages.Answer(ui::mrYes);
    sheet->butOKClick();
    Fakes.VerifyAllUsed();
    // One message, the question to save. Both calendar switches are on, but no date was changed,
    // so neither the calendar's message nor a call to the calendar may follow.
    EXPECT_EQ(Fakes.Messages.Shown.size(), 1u);
    EXPECT_EQ(Value("Sharma", "StaffDepartment"), "Pastry");
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Value("SELECT COUNT(*) FROM StaffAdditional WHERE StaffID=" + id), "1");
    EXPECT_EQ(Calendar.Calls, 0);
}

TEST_F(StaffWindows, AMemoLongerThanItsColumnIsRefusedAndNothingWritten)
{
    auto sheet = Sheet(std::stoi(Value("Nguyen", "StaffID")));
    auto* memo = static_cast<QPlainTextEdit*>(sheet->Editor("StaffLeaveEntitlementsDetail"));
    memo->setFocus();
    // 256 characters are one more than the column holds. The refusal comes before the question to
    // save, so no answer is queued, and the text in the file stays as it was.
    QTest::keyClicks(memo, QString(256, QLatin1Char('x')));
    sheet->butOKClick();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("\"Leave Entitlements Detail\" holds at most 255 characters."));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(Value("Nguyen", "StaffLeaveEntitlementsDetail"), "Four weeks annual leave; ten days personal leave");
}

TEST_F(StaffWindows, ASaveTheDiskRefusesKeepsTheSheetAsTypedToBeSavedAgain)
{
    const std::size_t before = TDatabaseProbe(DatabaseFile()).Count("Staff");
    auto sheet = Sheet(-1);
    Type(sheet->edtSurname, QStringLiteral("Lee"));
    Type(sheet->edtFirst, QStringLiteral("Ann"));
    Type(sheet->Editor("StaffDepartment"), QStringLiteral("Kitchen"));
    Type(sheet->Editor("StaffEmail"), QStringLiteral("ann@example.com"));
    // The message names the folder by its absolute path, so the same form is used here for the
    // fault and for the text expected.
    const std::string folder = QDir(Folder).absolutePath().toStdString();
    {
        // The error applies within this block; at the closing brace the disk has room again.
        // Failed() is checked inside it, since the test would prove nothing if the fault had not
        // been met.
        TDiskFault full(1, ENOSPC, folder);
        Fakes.Messages.Answer(ui::mrYes); // save changes
        QTest::mouseClick(sheet->butOK, Qt::LeftButton);
        EXPECT_TRUE(full.Failed());
    }
    Fakes.VerifyAllUsed();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text.toStdString(),
              "The staff member Ann Lee was not saved: the disk that holds " + folder +
                  " is full. Nothing was changed; free some space and try again.");
    // After the refused write the sheet must be open with each typed value, no transaction may
    // hang open, and the table must have as many rows as before. These are the conditions for
    // saving a second time from the same window.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(DM->DB.InTransaction());
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("Staff"), before);
    EXPECT_EQ(sheet->edtSurname->text(), QStringLiteral("Lee"));
    EXPECT_EQ(sheet->edtFirst->text(), QStringLiteral("Ann"));
    EXPECT_EQ(static_cast<QLineEdit*>(sheet->Editor("StaffDepartment"))->text(), QStringLiteral("Kitchen"));
    EXPECT_EQ(static_cast<QLineEdit*>(sheet->Editor("StaffEmail"))->text(), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(SaveScreenshot(*sheet, QStringLiteral("record-sheet-after-a-full-disk")));

    // The disk has room again: the same sheet saves what was typed, once.
    Fakes.Messages.Answer(ui::mrYes);
    QTest::mouseClick(sheet->butOK, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    EXPECT_EQ(sheet->result(), ui::mrOk);
    TDatabaseProbe probe(DatabaseFile());
    // Two tables are joined, the member and the additional row with the e-mail. One result and a
    // count one higher show that the first attempt left nothing behind that the second then
    // doubled.
    EXPECT_EQ(probe.Rows("SELECT StaffFirstName, StaffDepartment, StaffEmail FROM Staff, StaffAdditional WHERE "
                         "Staff.StaffID=StaffAdditional.StaffID AND StaffSurname='Lee'"),
              std::vector<std::string>{"Ann|Kitchen|ann@example.com"});
    EXPECT_EQ(probe.Count("Staff"), before + 1);
}

TEST_F(StaffWindows, CancelAfterAChangeAnsweredNoKeepsWhatWasTyped)
{
    auto sheet = Sheet(std::stoi(Value("Nguyen", "StaffID")));
    Type(sheet->Editor("StaffDepartment"), QStringLiteral("Finance"));
    // The answer belongs to the question whether the changes may be lost. No must leave the sheet
    // open with the typed text; the Yes queued later closes it without writing, and so the old
    // department is read from the file.
    Fakes.Messages.Answer(ui::mrNo);
    sheet->butCancelClick();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(static_cast<QLineEdit*>(sheet->Editor("StaffDepartment"))->text(), QStringLiteral("Finance"));
    Fakes.Messages.Answer(ui::mrYes);
    sheet->butCancelClick();
    EXPECT_EQ(Value("Nguyen", "StaffDepartment"), "Administration");
}

TEST_F(StaffWindows, TypedDatesGoInHoweverTheFocusArrivedWithTheirFourDigitYear)
{
    auto sheet = Sheet(-1);
    ASSERT_TRUE(ShowActive(*sheet));
    Type(sheet->edtSurname, QStringLiteral("Lee"));
    Type(sheet->edtFirst, QStringLiteral("Ann"));
    auto* birth = static_cast<QLineEdit*>(sheet->Editor("StaffDateOfBirth"));
    auto* start = static_cast<QLineEdit*>(sheet->Editor("StaffStartDate"));
    auto* probation = static_cast<QLineEdit*>(sheet->Editor("StaffProbationDateDue"));
    // Tab from the first name; two digits of a year are read as 1930-1999
    // (30-99) or 2000-2029 (00-29), so no birth lands in the future.
    sheet->edtFirst->setFocus();
    // The real Tab key moves the focus, as a box may treat arriving by key and by mouse
    // differently. Typing begins at once, without placing the cursor.
    QTest::keyClick(sheet->edtFirst, Qt::Key_Tab);
    ASSERT_TRUE(birth->hasFocus());
    QTest::keyClicks(birth, QStringLiteral("150345"));
    // A click in the middle of the box.
    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
    ASSERT_TRUE(start->hasFocus());
    QTest::keyClicks(start, QStringLiteral("01122025"));
    QTest::mouseClick(probation, Qt::LeftButton, {}, probation->rect().center());
    QTest::keyClicks(probation, QStringLiteral("01032026"));
    // Leaving the last date box completes it. After that the boxes show years of four digits, and
    // a day below ten has a blank in front, since the mask keeps two places; the file holds it
    // without the blank.
    sheet->edtPN->setFocus();
    EXPECT_EQ(birth->displayText(), QStringLiteral("15/03/1945"));
    EXPECT_EQ(start->displayText(), QStringLiteral(" 1/12/2025"));
    EXPECT_EQ(probation->displayText(), QStringLiteral(" 1/03/2026"));
    Fakes.Messages.Answer(ui::mrYes);
    QTest::mouseClick(sheet->butOK, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    EXPECT_EQ(Value("Lee", "StaffDateOfBirth"), "15/03/1945");
    EXPECT_EQ(Value("Lee", "StaffStartDate"), "1/12/2025");
    EXPECT_EQ(Value("Lee", "StaffProbationDateDue"), "1/03/2026");

    // The file manager's cell takes the four digits too.
    TfrmSFM& sfm = Manager();
    ASSERT_TRUE(ShowActive(sfm));
    // Eight digits without separators, now in a list cell. The old value is selected first, so the
    // digits replace it.
    TypeIntoCell(sfm, "Lee", "StaffStartDate", QStringLiteral("02012024"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Value("Lee", "StaffStartDate"), "2/01/2024");
}

// Today is 5/03/2009. A date of birth after it, typed however the box was
// reached, is refused at the box on OK and nothing is stored or put in the
// calendar; today itself stands. A list cell refuses it as well.
TEST_F(StaffWindows, ADateOfBirthAfterTodayIsRefusedAtTheBox)
{
    Context.UseOutlook = true;
    const int id = std::stoi(Value("Nguyen", "StaffID"));
    // An empty box, as a click finds it when no date was given yet.
    UpdateStaffColumn(*DM, id, "StaffDateOfBirth", TSqlParam::Null("x", db::ftDate));
    const std::string birth = Value("Nguyen", "StaffDateOfBirth");
    enum class TReach { Tab, Click, SelectAll };
    struct TCase {
        TReach Reach;
        const char* Typed;
        const char* Shown;
    };
    // Three ways into the box and three dates after today. The year 27 is read as 2027, and
    // 06/03/2009 is the very next day, so the limit is tested closely. The last column is the date
    // as the message has to write it, without a zero before the day.
    for (const TCase& c : {TCase{TReach::Tab, "01/06/2030", "1/06/2030"}, TCase{TReach::Click, "01/06/27", "1/06/2027"},
                           TCase{TReach::SelectAll, "06/03/2009", "6/03/2009"}}) {
        SCOPED_TRACE(c.Typed);
        auto sheet = Sheet(id);
        ASSERT_TRUE(ShowActive(*sheet));
        auto* box = static_cast<QLineEdit*>(sheet->Editor("StaffDateOfBirth"));
        if (c.Reach == TReach::Tab) {
            sheet->edtFirst->setFocus();
            QTest::keyClick(sheet->edtFirst, Qt::Key_Tab);
        } else {
            QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
            if (c.Reach == TReach::SelectAll)
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        }
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClicks(box, QString::fromLatin1(c.Typed));
        // Moved away before OK, as a user does.
        sheet->suiPageControl1->setCurrentIndex(1);
        QTest::mouseClick(sheet->butOK, Qt::LeftButton);
        EXPECT_EQ(Fakes.Messages.Shown.back().Text,
                  QStringLiteral("\"%1\" is in the future for \"Date of Birth\".").arg(QLatin1String(c.Shown)));
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(box->isVisible());
        EXPECT_TRUE(box->hasFocus());
        if (c.Reach == TReach::Tab) {
            EXPECT_TRUE(SaveScreenshot(*sheet, QStringLiteral("record-sheet-future-birth")));
        }
        EXPECT_EQ(Value("Nguyen", "StaffDateOfBirth"), birth);
        EXPECT_TRUE(Calendar.Entries.empty());
        // Cancelling asks about the typed date, as it is still in the sheet. Yes closes the sheet,
        // and the next case starts with a new one.
        Fakes.Messages.Answer(ui::mrYes);
        sheet->butCancelClick();
        Fakes.VerifyAllUsed();
    }

    auto sheet = Sheet(id);
    ASSERT_TRUE(ShowActive(*sheet));
    auto* box = static_cast<QLineEdit*>(sheet->Editor("StaffDateOfBirth"));
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    // Today itself is the last date allowed. The stored value and the one appointment show that
    // the limit does not refuse one day too many.
    QTest::keyClicks(box, QStringLiteral("05/03/2009"));
    Fakes.Messages.Answer(ui::mrYes);
    QTest::mouseClick(sheet->butOK, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    EXPECT_EQ(Value("Nguyen", "StaffDateOfBirth"), "5/03/2009");
    ASSERT_EQ(Calendar.Entries.size(), 1u);
    EXPECT_EQ(Calendar.Entries[0].Appointment.Start.date(), QDate(2009, 3, 5));

    // The list cell, typed into its editor.
    TfrmSFM& sfm = Manager();
    ASSERT_TRUE(ShowActive(sfm));
    TypeIntoCell(sfm, "Nguyen", "StaffDateOfBirth", QStringLiteral("01/06/2030"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("\"01/06/2030\" is in the future"));
    EXPECT_EQ(Value("Nguyen", "StaffDateOfBirth"), "5/03/2009");
    // Still the one entry from the accepted date: a refusal in the list must leave the calendar
    // alone too.
    EXPECT_EQ(Calendar.Entries.size(), 1u);
}

TEST_F(StaffWindows, TheCriticalDateBoxesTakeTypedDatesAndTwoDigitYears)
{
    TFCriticalDate dialog(*DM);
    dialog.dtpCritical->setDate(QDate(2009, 3, 5));
    dialog.dtpReminder->setDate(QDate(2009, 3, 5));
    ASSERT_TRUE(ShowActive(dialog));
    dialog.edtItem->setFocus();
    QTest::keyClicks(dialog.edtItem, QStringLiteral("First aid"));
    QTest::keyClick(dialog.edtItem, Qt::Key_Tab);
    ASSERT_TRUE(dialog.dtpCritical->hasFocus());
    // Digits typed straight after Tab, without selecting anything: the whole date shown must be
    // replaced, from the day onwards. The second box gets a two-digit year, 25 for 2025.
    QTest::keyClicks(dialog.dtpCritical, QStringLiteral("15031990"));
    QTest::keyClick(dialog.dtpCritical, Qt::Key_Tab);
    ASSERT_TRUE(dialog.dtpReminder->hasFocus());
    QTest::keyClicks(dialog.dtpReminder, QStringLiteral("010325"));
    QTest::keyClick(dialog.dtpReminder, Qt::Key_Tab);
    // Tab goes on in the order the boxes show: the check box, then the note.
    EXPECT_TRUE(dialog.chkNoRem->hasFocus());
    // The key goes to whichever widget has the focus, the check box at this point. That Tab passes
    // over it without ticking it is checked below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(dialog.memNote->hasFocus());
    QTest::keyClicks(dialog.memNote, QStringLiteral("Book the course"));
    EXPECT_EQ(dialog.memNote->toPlainText(), QStringLiteral("Book the course"));
    EXPECT_FALSE(dialog.chkNoRem->isChecked());
    EXPECT_EQ(dialog.dtpCritical->date(), QDate(1990, 3, 15));
    EXPECT_EQ(dialog.dtpReminder->date(), QDate(2025, 3, 1));
    EXPECT_EQ(dialog.dtpReminder->text(), QStringLiteral("1/03/2025"));
    EXPECT_TRUE(SaveScreenshot(dialog, QStringLiteral("critical-date-typed")));
}

TEST_F(StaffWindows, ACriticalDateTypedWithItsSeparatorsIsStoredAndSentToTheCalendarAsTyped)
{
    // The dates typed as the day, month and year people write: after Tab,
    // after select-all and after a click on the day; a year outside
    // 1900-2100 is refused where it is typed and never stored, and the
    // date typed again is.
    Context.UseOutlook = true;
    auto sheet = Sheet(std::stoi(Value("Thompson", "StaffID")));
    Fakes.Modal.Expect<TFCriticalDate>([](TFCriticalDate& dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        dialog.edtItem->setFocus();
        QTest::keyClicks(dialog.edtItem, QStringLiteral("First aid"));
        QTest::keyClick(dialog.edtItem, Qt::Key_Tab);
        ASSERT_TRUE(dialog.dtpCritical->hasFocus());
        // The year 0320 has four digits but lies outside the range. The note must appear while the
        // focus is still in the box, and the date typed next, without moving away, has to begin at
        // the day again.
        QTest::keyClicks(dialog.dtpCritical, QStringLiteral("01/03/0320"));
        EXPECT_EQ(ui::TypingNotice(dialog.dtpCritical), QStringLiteral("Please enter a year from 1900 to 2100."));
        QTest::keyClicks(dialog.dtpCritical, QStringLiteral("01/03/2027"));
        QTest::keyClick(dialog.dtpCritical, Qt::Key_Tab);
        ASSERT_TRUE(dialog.dtpReminder->hasFocus());
        QTest::keyClick(dialog.dtpReminder, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog.dtpReminder, QStringLiteral("15/02/2027"));
        EXPECT_EQ(dialog.dtpCritical->text(), QStringLiteral("1/03/2027"));
        EXPECT_EQ(dialog.dtpReminder->text(), QStringLiteral("15/02/2027"));
        // A click on the reminder's day and the date typed again.
        auto* edit = dialog.dtpReminder->findChild<QLineEdit*>();
        // Placing the cursor serves to find a pixel: its rectangle tells where the text stands
        // after the first character, and two pixels to the left of it lie on the day. The focus
        // then goes elsewhere, so that the click really enters the box.
        edit->setCursorPosition(1);
        const QPoint day = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() - QPoint(2, 0);
        dialog.edtItem->setFocus();
        QTest::mouseClick(edit, Qt::LeftButton, {}, day);
        ASSERT_TRUE(dialog.dtpReminder->hasFocus());
        // The day and month have one digit each here, so the separators decide where a part ends.
        // The box must fill in the month and show 1/02/2027.
        QTest::keyClicks(dialog.dtpReminder, QStringLiteral("1/2/2027"));
        EXPECT_EQ(dialog.dtpReminder->text(), QStringLiteral("1/02/2027"));
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
    });
    Fakes.Messages.Answer(ui::mrYes); // the new critical date
    sheet->butNewCDClick();
    Fakes.VerifyAllUsed();
    // The reminder stored is the last one typed, not the 15 February before it, and the
    // appointment is made on that same day.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Rows("SELECT CustomRemCriticalDate, CustomRemReminderDate FROM CustomReminders"),
              std::vector<std::string>{"1/03/2027|1/02/2027"});
    ASSERT_EQ(Calendar.Entries.size(), 1u);
    EXPECT_EQ(Calendar.Entries[0].Appointment.Start.date(), QDate(2027, 2, 1));
}

// A year outside 1900-2100 typed into the critical date as people type it
// (after Tab, a click on the day or the year, select-all; with or without
// separators and leading zeros) is refused with its note, and the whole date
// stays as it was, never the old year under the day and month typed; OK
// then stores that date.
TEST_F(StaffWindows, ACriticalDateWithARefusedYearStaysAsItWasAndIsTheOneStored)
{
    auto sheet = Sheet(std::stoi(Value("Thompson", "StaffID")));
    const QDate before(2027, 3, 15);
    // The shared check types refused years in many ways into the box and expects the date in
    // before after each. The lambda it receives takes a picture with the note still on screen.
    Fakes.Modal.Expect<TFCriticalDate>([&](TFCriticalDate& dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        dialog.edtItem->setFocus();
        QTest::keyClicks(dialog.edtItem, QStringLiteral("Licence"));
        ExpectEveryRefusedYearKeepsTheDate(dialog.dtpCritical, dialog.edtItem, before, QStringLiteral("15/03/2027"),
                                           TDateArrival::SelectAll, [&] {
                                               EXPECT_TRUE(SaveWindowPicture(
                                                   GrabWithNotes(dialog), QStringLiteral("critical-date-year-refused")));
                                           });
        // Without a reminder the second date does not matter, so the row stored depends on the
        // critical date alone.
        QTest::mouseClick(dialog.chkNoRem, Qt::LeftButton);
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
    });
    Fakes.Messages.Answer(ui::mrYes); // the new critical date
    sheet->butNewCDClick();
    Fakes.VerifyAllUsed();
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Rows("SELECT CustomRemItem, CustomRemCriticalDate FROM CustomReminders"),
              std::vector<std::string>{"Licence|15/03/2027"});
}

TEST_F(StaffWindows, TypingAfterAClickInAFullDateGoesInWhereverTheClickFell)
{
    auto sheet = Sheet(std::stoi(Value("Nguyen", "StaffID")));
    ASSERT_TRUE(ShowActive(*sheet));
    auto* start = static_cast<QLineEdit*>(sheet->Editor("StaffStartDate"));
    ASSERT_EQ(start->displayText(), QStringLiteral(" 5/02/2018"));
    // The middle of the box, past the date's text: the date typed replaces
    // it; a click on a digit: the digits typed replace those from there.
    struct TClick {
        int Position;  // -1 for the middle of the box
        const char* Typed;
        const char* Shown;
    };
    // The cases build on each other, each starting from the date the last one left. After the
    // first the box holds " 1/03/2019"; position 4 is the second digit of the month, so "4" makes
    // it 04. Position 8 is the third digit of the year, so "21" turns 2019 into 2021.
    for (const TClick& c : {TClick{-1, "01/03/2019", "01/03/2019"}, TClick{4, "4", " 1/04/2019"},
                            TClick{8, "21", " 1/04/2021"}}) {
        SCOPED_TRACE(c.Typed);
        sheet->edtSurname->setFocus();
        // Sets the cursor to learn where that character is drawn; the click below goes to this
        // pixel. One pixel to the right puts it on the character itself and not on the border to
        // the one before.
        start->setCursorPosition(c.Position < 0 ? 0 : c.Position);
        const QPoint at = c.Position < 0 ? start->rect().center()
                                         : start->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(1, 0);
        QTest::mouseClick(start, Qt::LeftButton, {}, at);
        ASSERT_TRUE(start->hasFocus());
        QTest::keyClicks(start, QString::fromLatin1(c.Typed));
        EXPECT_EQ(start->displayText(), QString::fromLatin1(c.Shown));
    }
    sheet->edtSurname->setFocus();
    Fakes.Messages.Answer(ui::mrYes);
    QTest::mouseClick(sheet->butOK, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    EXPECT_EQ(Value("Nguyen", "StaffStartDate"), "1/04/2021");
}

// A masked date box refuses a year outside 1900-2100 as the pickers do: when
// its last digit is typed, and when the box is left with such a year (a click
// into the year of 30/11/2026 and "12") or one typed short; the date shown
// before comes back whole, never its year under the day and month typed,
// and OK stores it. The list's cell refuses it too.
TEST_F(StaffWindows, AYearOutside1900To2100IsRefusedInEveryMaskedDateBox)
{
    const QString note = QStringLiteral("Please enter a year from 1900 to 2100.");
    auto sheet = Sheet(std::stoi(Value("Nguyen", "StaffID")));
    ASSERT_TRUE(ShowActive(*sheet));
    auto* start = static_cast<QLineEdit*>(sheet->Editor("StaffStartDate"));
    auto* birth = static_cast<QLineEdit*>(sheet->Editor("StaffDateOfBirth"));
    auto* probation = static_cast<QLineEdit*>(sheet->Editor("StaffProbationDateDue"));
    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(start, QStringLiteral("30/11/2026"));
    sheet->edtSurname->setFocus();
    ASSERT_EQ(start->displayText(), QStringLiteral("30/11/2026"));
    // Position 6 of 30/11/2026 is the first digit of the year. Typing "12" there overwrites the
    // first two digits and gives 1226, which is a complete year and still out of range, so it has
    // to be caught when the box is left.
    start->setCursorPosition(6);
    const QPoint year = start->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(1, 0);
    QTest::mouseClick(start, Qt::LeftButton, {}, year);
    ASSERT_TRUE(start->hasFocus());
    QTest::keyClicks(start, QStringLiteral("12"));
    EXPECT_EQ(start->displayText(), QStringLiteral("30/11/1226"));
    QTest::keyClick(start, Qt::Key_Tab);
    EXPECT_EQ(ui::TypingNotice(start), note);
    // The former date must return whole. Day and month were not touched in this case; the cases
    // below type them too, and there a mix of new day and old year would show.
    EXPECT_EQ(start->displayText(), QStringLiteral("30/11/2026"));
    EXPECT_TRUE(SaveWindowPicture(GrabWithNotes(*sheet), QStringLiteral("record-sheet-year-refused")));

    // Typed whole after Tab: refused at its last digit, then typed again.
    sheet->edtFirst->setFocus();
    QTest::keyClick(sheet->edtFirst, Qt::Key_Tab);
    ASSERT_TRUE(birth->hasFocus());
    // Eight digits fill the box, so the refusal comes with the last of them and without leaving
    // it. The former date is back, and the next digits typed replace it from the start.
    QTest::keyClicks(birth, QStringLiteral("01011850"));
    EXPECT_EQ(ui::TypingNotice(birth), note);
    EXPECT_EQ(birth->displayText(), QStringLiteral("12/04/1986"));
    QTest::keyClicks(birth, QStringLiteral("01011987"));
    EXPECT_EQ(birth->displayText(), QStringLiteral("01/01/1987"));
    // A year of three digits, left with Enter; then one out of range with
    // its separators after select-all, and OK.
    QTest::mouseClick(probation, Qt::LeftButton, {}, probation->rect().center());
    QTest::keyClick(probation, Qt::Key_A, Qt::ControlModifier);
    // Three digits are no full year. Enter leaves the box, and with that the unfinished year is
    // refused in the same way as one out of range.
    QTest::keyClicks(probation, QStringLiteral("01/03/202"));
    QTest::keyClick(probation, Qt::Key_Return);
    EXPECT_EQ(ui::TypingNotice(probation), note);
    EXPECT_EQ(probation->displayText(), QStringLiteral(" 5/08/2018"));
    QTest::keyClick(probation, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(probation, QStringLiteral("01/01/2150"));
    EXPECT_EQ(ui::TypingNotice(probation), note);
    EXPECT_EQ(probation->displayText(), QStringLiteral(" 5/08/2018"));

    sheet->edtSurname->setFocus();
    Fakes.Messages.Answer(ui::mrYes);
    QTest::mouseClick(sheet->butOK, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    // Saved are the dates accepted in between: the start typed first, the birth date typed at the
    // second attempt, and the probation date that was there from the beginning.
    EXPECT_EQ(Value("Nguyen", "StaffStartDate"), "30/11/2026");
    EXPECT_EQ(Value("Nguyen", "StaffDateOfBirth"), "1/01/1987");
    EXPECT_EQ(Value("Nguyen", "StaffProbationDateDue"), "5/08/2018");

    TfrmSFM& sfm = Manager();
    auto* model = sfm.Grid(TStaffState::Current).DataSetModel();
    // The list cell has no mask and no note beside it; here the refusal is a message box with its
    // own wording, and setData returns false.
    EXPECT_FALSE(model->setData(Cell(sfm, "Nguyen", "StaffStartDate"), QStringLiteral("30/11/1226")));
    ASSERT_FALSE(Fakes.Messages.Shown.empty());
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("\"30/11/1226\" is not a date from 1900 to 2100"));
    EXPECT_EQ(Value("Nguyen", "StaffStartDate"), "30/11/2026");
}

// A start date before the member's date of birth is refused at the box: a
// message names both dates and the focus goes back to the box; OK refuses it
// as well and nothing is written. A date of birth after the start likewise;
// the list's cells refuse both.
TEST_F(StaffWindows, AStartDateBeforeTheDateOfBirthIsRefusedAtTheBox)
{
    // Builds the message expected from both dates, start first, whichever of the two boxes was
    // left last.
    const auto refusal = [](const char* start, const char* birth) {
        return QStringLiteral("The Start Date (%1) is before the staff member's Date of Birth (%2).")
            .arg(QLatin1String(start), QLatin1String(birth));
    };
    auto sheet = Sheet(std::stoi(Value("Nguyen", "StaffID")));
    ASSERT_TRUE(ShowActive(*sheet));
    auto* start = static_cast<QLineEdit*>(sheet->Editor("StaffStartDate"));
    auto* birth = static_cast<QLineEdit*>(sheet->Editor("StaffDateOfBirth"));
    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(start, QStringLiteral("01/01/1980"));
    QTest::keyClick(start, Qt::Key_Tab);
    // The message is not expected until the events have run: the sheet compares the dates after
    // the focus has moved, and then gives it back to the box.
    QCoreApplication::processEvents();
    ASSERT_EQ(Fakes.Messages.Shown.size(), 1u);
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, refusal("1/01/1980", "12/04/1986"));
    EXPECT_TRUE(start->hasFocus());
    QTest::mouseClick(sheet->butOK, Qt::LeftButton);
    QCoreApplication::processEvents();
    // Exactly one more message. The click on OK also takes the focus out of the box, so a sheet
    // that checked both on leaving and on OK without care would say the same thing twice.
    ASSERT_EQ(Fakes.Messages.Shown.size(), 2u);
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, refusal("1/01/1980", "12/04/1986"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(start->hasFocus());
    EXPECT_EQ(Value("Nguyen", "StaffStartDate"), "5/02/2018");

    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(start, QStringLiteral("01/01/2005"));
    // The start 1/01/2005 lies after the stored birth date, so leaving its box is silent. The
    // birth date 1/01/2006 then breaks the rule from the other side, and this time the focus must
    // return to the birth box.
    sheet->edtFirst->setFocus();
    QTest::keyClick(sheet->edtFirst, Qt::Key_Tab);
    ASSERT_TRUE(birth->hasFocus());
    QTest::keyClicks(birth, QStringLiteral("01/01/2006"));
    QTest::keyClick(birth, Qt::Key_Tab);
    QCoreApplication::processEvents();
    ASSERT_EQ(Fakes.Messages.Shown.size(), 3u);
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, refusal("1/01/2005", "1/01/2006"));
    EXPECT_TRUE(birth->hasFocus());
    QTest::keyClick(birth, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(birth, QStringLiteral("01/01/1990"));
    sheet->edtSurname->setFocus();
    QCoreApplication::processEvents();
    Fakes.Messages.Answer(ui::mrYes);
    QTest::mouseClick(sheet->butOK, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    // Three refusals and the question to save. With 1990 and 2005 in the boxes, nothing else may
    // be said.
    EXPECT_EQ(Fakes.Messages.Shown.size(), 4u) << "the question to save, nothing else";
    EXPECT_EQ(Value("Nguyen", "StaffStartDate"), "1/01/2005");
    EXPECT_EQ(Value("Nguyen", "StaffDateOfBirth"), "1/01/1990");

    TfrmSFM& sfm = Manager();
    auto* model = sfm.Grid(TStaffState::Current).DataSetModel();
    EXPECT_FALSE(model->setData(Cell(sfm, "Nguyen", "StaffStartDate"), QStringLiteral("1/01/1980")));
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, refusal("1/01/1980", "1/01/1990"));
    // One day after the start is already too late for a birth date, and the message names both
    // dates in the same order as before. Equal dates are accepted in the last step, so the
    // comparison must not be made stricter.
    EXPECT_FALSE(model->setData(Cell(sfm, "Nguyen", "StaffDateOfBirth"), QStringLiteral("2/01/2005")));
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, refusal("1/01/2005", "2/01/2005"));
    EXPECT_EQ(Value("Nguyen", "StaffStartDate"), "1/01/2005");
    EXPECT_EQ(Value("Nguyen", "StaffDateOfBirth"), "1/01/1990");
    // The same day stands.
    EXPECT_TRUE(model->setData(Cell(sfm, "Nguyen", "StaffStartDate"), QStringLiteral("1/01/1990")));
    QCoreApplication::processEvents();
    EXPECT_EQ(Value("Nguyen", "StaffStartDate"), "1/01/1990");
}

// A year typed into the termination calendar's year box (the year whose days
// it shows to pick from) outside 1900-2100 is refused as every date box's is:
// the year shown stays.
TEST_F(StaffWindows, TheTerminationCalendarRefusesAYearOutside1900To2100)
{
    struct TCase {
        const char* Typed;
        int Year;
    };
    // 2012 is inside the range and must be taken over; it proves that the keys reach the year box.
    // The two others lie above and below the range and must leave 2026, the year set before.
    for (const TCase& c : {TCase{"2012", 2012}, TCase{"2500", 2026}, TCase{"1226", 2026}}) {
        SCOPED_TRACE(c.Typed);
        TfrmTerminate terminate(*DM);
        terminate.cal->setSelectedDate(QDate(2026, 11, 30));
        ASSERT_TRUE(ShowActive(terminate));
        // Qt names these inner parts of its calendar itself. The spin box for the year is used
        // after the click on the year's button, which brings it up and gives it the focus.
        auto* yearButton = terminate.cal->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
        ASSERT_NE(yearButton, nullptr);
        QTest::mouseClick(yearButton, Qt::LeftButton);
        auto* year = terminate.cal->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
        ASSERT_NE(year, nullptr);
        ASSERT_TRUE(year->hasFocus());
        QTest::keyClick(year, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(year, QString::fromLatin1(c.Typed));
        QTest::keyClick(year, Qt::Key_Return);
        EXPECT_EQ(terminate.cal->yearShown(), c.Year);
    }
}

TEST_F(StaffWindows, ACriticalDatesItemAndNoteLeaveOutACharacterTheDatabaseCannotHoldAsItIsTyped)
{
    TFCriticalDate dialog(*DM);
    ASSERT_TRUE(ShowActive(dialog));
    const QString note = QStringLiteral("The character '\u1ec5' cannot be stored, so it was left out.");
    dialog.edtItem->setFocus();
    // One letter that cannot be stored sits in the middle of the text, so the letters after it
    // show that typing goes on: "Chng chi". The memo has it at the end and keeps the blank before
    // it.
    TypeText(dialog.edtItem, QStringLiteral("Ch\u1ec5ng chi"));
    EXPECT_EQ(dialog.edtItem->text(), QStringLiteral("Chng chi"));
    EXPECT_EQ(ui::TypingNotice(dialog.edtItem), note);
    dialog.memNote->setFocus();
    TypeText(dialog.memNote, QStringLiteral("Renew \u1ec5"));
    EXPECT_EQ(dialog.memNote->toPlainText(), QStringLiteral("Renew "));
    EXPECT_EQ(ui::TypingNotice(dialog.memNote), note);
    EXPECT_TRUE(SaveWindowPicture(GrabWithNotes(dialog), QStringLiteral("critical-date-character-left-out")));
    // The note appears beside the box. A message box would interrupt the typing and swallow the
    // next keys, so none may have been shown.
    EXPECT_TRUE(Fakes.Messages.Shown.empty());
}

TEST_F(StaffWindows, ANameLetterTheDatabaseCannotHoldIsLeftOutAsItIsTypedAndTheRestKept)
{
    auto sheet = Sheet(-1);
    ASSERT_TRUE(ShowActive(*sheet));
    sheet->edtSurname->setFocus();
    TypeText(sheet->edtSurname, QStringLiteral("Nguy\u1ec5n"));
    EXPECT_EQ(sheet->edtSurname->text(), QStringLiteral("Nguyn"));
    EXPECT_EQ(ui::TypingNotice(sheet->edtSurname),
              QStringLiteral("The character '\u1ec5' cannot be stored, so it was left out."));
    EXPECT_TRUE(Fakes.Messages.Shown.empty()) << "no message takes the keys typed after it";
    QTest::keyClick(sheet->edtSurname, Qt::Key_Tab);
    ASSERT_TRUE(sheet->edtFirst->hasFocus());
    // The first name loses one letter as well and keeps its blank. What the boxes show is what the
    // file must hold after the save, which is why the member is looked up under the shortened
    // surname.
    TypeText(sheet->edtFirst, QStringLiteral("Th\u1ecb Lan"));
    EXPECT_EQ(sheet->edtFirst->text(), QStringLiteral("Th Lan"));
    Fakes.Messages.Answer(ui::mrYes);
    QTest::mouseClick(sheet->butOK, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    EXPECT_EQ(Value("Nguyn", "StaffFirstName"), "Th Lan");
}

TEST_F(StaffWindows, EscapeOnTheSheetAsksAsCancelAndNoKeepsWhatWasTyped)
{
    auto sheet = Sheet(std::stoi(Value("Nguyen", "StaffID")));
    ASSERT_TRUE(ShowActive(*sheet));
    auto* department = static_cast<QLineEdit*>(sheet->Editor("StaffDepartment"));
    department->setFocus();
    Type(department, QStringLiteral("Finance"));
    // Escape, then Enter on the question: what was typed stays.
    AnswerOnScreenByKeys(Ui, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
    // The answers for the question on screen were set up in the line before, as the question runs
    // inside this key press. Enter presses the box's default button, which here must be No.
    QTest::keyClick(department, Qt::Key_Escape);
    ASSERT_FALSE(Fakes.Messages.Shown.empty());
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("All changes will be lost, confirm?"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(department->text(), QStringLiteral("Finance"));
    // The window's close asks the same.
    Fakes.Messages.Answer(ui::mrNo);
    // The window's own close takes the same road as Escape. If it went round the question, the
    // typed department would be lost without a word.
    sheet->close();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(department->text(), QStringLiteral("Finance"));
    Fakes.Messages.Answer(ui::mrYes);
    QTest::keyClick(department, Qt::Key_Escape);
    Fakes.VerifyAllUsed();
    EXPECT_FALSE(sheet->isVisible());
    // A confirmed Escape counts as Cancel for the caller, so the manager treats it like the
    // button, and the file still holds the old department.
    EXPECT_EQ(TModalResult(sheet->result()), TModalResult(ui::mrCancel));
    EXPECT_EQ(Value("Nguyen", "StaffDepartment"), "Administration");
}

TEST_F(StaffWindows, LeavingANameBoxPutsTheTypedNamesInTheCaption)
{
    auto sheet = Sheet(-1);
    ASSERT_TRUE(ShowActive(*sheet));
    sheet->edtSurname->setFocus();
    QTest::keyClicks(sheet->edtSurname, QStringLiteral("O'Brien"));
    QTest::keyClick(sheet->edtSurname, Qt::Key_Tab);
    // Two blanks follow the colon, since the caption joins first name, blank and surname, and the
    // first name is still empty. Once it is typed the gap closes.
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Staff Record Sheet:  O'Brien"));
    ASSERT_TRUE(sheet->edtFirst->hasFocus());
    QTest::keyClicks(sheet->edtFirst, QStringLiteral("Aoife"));
    QTest::keyClick(sheet->edtFirst, Qt::Key_Tab);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Staff Record Sheet: Aoife O'Brien"));
}

TEST_F(StaffWindows, EnterOnTheCriticalDatesQuestionAnswersOk)
{
    for (const auto& [key, result] :
         {std::pair{Qt::Key_Return, int(ui::mrOk)}, std::pair{Qt::Key_Escape, int(QDialog::Rejected)}}) {
        // A fresh dialog for each key, since a result set by the first would otherwise remain.
        // Enter must give OK and Escape must reject.
        TFCriticalDatesDialog dialog;
        ASSERT_TRUE(ShowActive(dialog));
        EXPECT_TRUE(SaveScreenshot(dialog, QStringLiteral("critical-dates-question")));
        // The key goes to the widget that has the focus after opening, without the test choosing
        // one; that is how a user's first key arrives.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(TModalResult(dialog.result()), TModalResult(result));
    }
}

TEST_F(StaffWindows, CriticalDatesAndDocumentLinksOnTheSheet)
{
    auto sheet = Sheet(std::stoi(Value("Thompson", "StaffID")));
    Fakes.Modal.Expect<TFCriticalDate>([](TFCriticalDate& dialog) {
        // OK without a description must leave the dialog open. The message about it is the first
        // one shown, ahead of the question that follows the second attempt.
        dialog.butOK->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        dialog.edtItem->setText(QStringLiteral("O'Brien's \"first aid\""));
        // No reminder wanted: the reminder's date is switched off, NULL is stored for it, and no
        // call to the calendar is made even after the confirmation. The quotes in the description
        // must reach the file unchanged.
        dialog.chkNoRem->click();
        EXPECT_FALSE(dialog.dtpReminder->isEnabled());
        dialog.butOK->click();
    });
    Fakes.Messages.Answer(ui::mrYes);
    sheet->butNewCDClick();
    EXPECT_EQ(Fakes.Messages.Shown[0].Text, QStringLiteral("Please enter the item description."));
    EXPECT_EQ(Fakes.Messages.Shown[1].Text, QStringLiteral("Confirm the new critical date?"));
    EXPECT_EQ(Calendar.Calls, 0);
    TDatabaseProbe probe(DatabaseFile());
    EXPECT_EQ(probe.Rows("SELECT CustomRemItem, CustomRemReminderDate, CustomRemSent FROM CustomReminders"),
              std::vector<std::string>{"O'Brien's \"first aid\"|NULL|NULL"});
    EXPECT_TRUE(sheet->butArchiveCd->isEnabled());
    EXPECT_EQ(sheet->dbgCriticalDates->model()->index(0, 4).data().toString(), QStringLiteral("No"));
    EXPECT_EQ(sheet->dbgCriticalDates->model()->headerData(4, Qt::Horizontal).toString(),
              QStringLiteral("Sent to Calendar"));

    Fakes.Messages.Answer(ui::mrYes);
    // Archiving moves the row: one list is empty afterwards and the other has it, with today's
    // date from the program's clock and not from the computer's.
    sheet->butArchiveCdClick();
    EXPECT_EQ(sheet->dbgCriticalDates->model()->rowCount(), 0);
    ASSERT_EQ(sheet->dbgArchived->model()->rowCount(), 1);
    EXPECT_EQ(sheet->dbgArchived->model()->index(0, 2).data().toString(),
              Ui.Clock().Today().toString(QStringLiteral("dd/MM/yyyy")));

    const QString document = Folder + QStringLiteral("/contract.pdf");
    // A real file is written, since the link is opened at the end of the test. The launch goes to
    // the fake shell, which records the address without starting a program.
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    Fakes.Modal.Expect<TAddStaffDocument>([&](TAddStaffDocument& dialog) {
        EXPECT_FALSE(dialog.butOK->isEnabled());
        // The answer for the file dialog is queued right before the button that opens it. Up to
        // then OK is disabled, as there is no document to add.
        Fakes.FileDialogs.Answer(document);
        dialog.butFile->click();
        dialog.edtName->setText(QString::fromLatin1(Injection));
        Fakes.Messages.Answer(ui::mrYes);
        dialog.butOK->click();
    });
    sheet->butAddDocClick();
    ASSERT_EQ(sheet->dgbStaffDocument->model()->rowCount(), 1);
    EXPECT_EQ(sheet->dgbStaffDocument->model()->index(0, 0).data().toString(), QString::fromLatin1(Injection));
    sheet->butOpenDocClick();
    ASSERT_EQ(Fakes.Shell.Launched.size(), 1u);
    EXPECT_EQ(Fakes.Shell.Launched[0].toLocalFile(), document);
}

// The record sheet's questions whose Yes archives or deletes a critical
// date, an archived date or a document link have No as the button Enter
// presses: Enter on the program's own box keeps every row.
TEST_F(StaffWindows, EnterOnTheSheetsQuestionsBeforeArchivingOrDeletingKeepsTheRows)
{
    const int id = std::stoi(Value("Thompson", "StaffID"));
    InsertCriticalDate(*DM, id, {QStringLiteral("First aid"), QDate(2009, 6, 1), std::nullopt, {}, {}});
    InsertCriticalDate(*DM, id, {QStringLiteral("Licence"), QDate(2009, 7, 1), std::nullopt, {}, {}});
    // One of the two dates is archived, so each of the four buttons finds a row to work on: one
    // critical date, one archived date and one document. Its id is read from the file because the
    // insert is not asked for it.
    ArchiveCriticalDate(*DM,
                        std::stoi(TDatabaseProbe(DatabaseFile())
                                      .Value("SELECT CustomRemID FROM CustomReminders WHERE CustomRemItem='Licence'")),
                        QDate(2009, 3, 1));
    InsertStaffDocument(*DM, id, Folder + QStringLiteral("/contract.pdf"), QStringLiteral("Contract"));
    // Every column of both tables, so a row that was changed and not removed is noticed as well.
    // Archived and current dates are in the same table.
    const auto rows = [&] {
        TDatabaseProbe probe(DatabaseFile());
        std::vector<std::string> all = probe.Rows("SELECT * FROM CustomReminders ORDER BY CustomRemID");
        for (const std::string& row : probe.Rows("SELECT * FROM StaffDocuments ORDER BY StaffDocID"))
            all.push_back(row);
        return all;
    };
    const std::vector<std::string> before = rows();
    ASSERT_EQ(before.size(), 3u);
    // The question expected and the button's handler. The handler is called directly through a
    // member pointer, so the four cases can share one loop and one open sheet.
    struct TCase {
        QString Question;
        void (TfrmSRS::*Click)();
    };
    const std::vector<TCase> cases{
        {QStringLiteral("Selected Critical Date record will be archived, confirm?"), &TfrmSRS::butArchiveCdClick},
        {QStringLiteral("Selected Critical Date record will be deleted, confirm?"), &TfrmSRS::butDeleteCDClick},
        {QStringLiteral("Selected Archived Date record will be deleted, confirm?"), &TfrmSRS::butDeleteADClick},
        {QStringLiteral("Selected Staff Document link will be deleted, confirm?"), &TfrmSRS::butDelDocClick},
    };
    auto sheet = Sheet(id);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Question.toStdString());
        AnswerOnScreenByKeys(Ui, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
        ((*sheet).*c.Click)();
        ASSERT_FALSE(Fakes.Messages.Shown.empty());
        EXPECT_EQ(Fakes.Messages.Shown.back().Text, c.Question);
        // Two checks of the same rule: the default stated in the request, and the rows after a
        // real Enter on the program's own box.
        EXPECT_EQ(Fakes.Messages.Shown.back().DefaultResult, ui::mrNo);
        EXPECT_EQ(rows(), before);
        Fakes.VerifyAllUsed();
    }
}

// The member's reminder rows' types, sorted.
std::vector<std::string> ReminderTypes(const std::string& file, int id)
{
    return TDatabaseProbe(file).Rows("SELECT RemindersType FROM Reminders WHERE RemindersStaffID=" +
                                     std::to_string(id) + " ORDER BY RemindersType");
}

// The prompt of Add Staff Document reads whole from its start.
TEST_F(StaffWindows, AddStaffDocumentShowsItsPromptWhole)
{
    TAddStaffDocument dialog(*DM, Ui);
    dialog.show();
    QLineEdit& file = *dialog.edtFile;
    EXPECT_EQ(file.text(), QStringLiteral("Use Open button to select the document to add  ->"));
    EXPECT_EQ(file.cursorPosition(), 0);
    // The room for text is the box's width less the frame on both sides and 4 more pixels. The
    // width of the whole prompt in the box's own font must fit into that; the cursor at 0 makes
    // sure that the text is shown from its beginning.
    const int frame = file.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &file);
    EXPECT_GE(file.width() - 2 * frame - 4, file.fontMetrics().horizontalAdvance(file.text()));
}

TEST_F(StaffWindows, TerminateThenRecoverComposesTheNotesAndKeepsTheAppointmentsInStep)
{
    Context.UseOutlook = true;
    // Today is 5/03/2009: the probation lies behind, the start ahead.
    const int id = AddMember("0", "O'Brien", "Aoife");
    UpdateStaffColumn(*DM, id, "StaffNotes", TSqlParam::Memo("x", "Old notes"));
    UpdateStaffColumn(*DM, id, "StaffPerformanceReviewMonthDue", TSqlParam::Text("x", "June"));
    const QString name = QStringLiteral("Aoife O'Brien");
    // The appointments are made first and the matching columns filled in afterwards, directly in
    // the table. Both have to agree, as Recover makes the appointments again from the columns.
    Reminders->AddBirthdayReminder(id, name, QDate(1980, 1, 2));
    Reminders->AddProbationReminder(id, name, QDate(2008, 6, 1));
    Reminders->AddStartDateReminder(id, name, QDate(2010, 1, 4));
    Reminders->AddPerformanceReviewReminder(id, name, 6, QDate(2008, 6, 1), QDate(2010, 1, 4));
    for (const auto& [column, date] : {std::pair{"StaffDateOfBirth", QDate(1980, 1, 2)},
                                       std::pair{"StaffProbationDateDue", QDate(2008, 6, 1)},
                                       std::pair{"StaffStartDate", QDate(2010, 1, 4)}})
        UpdateStaffColumn(*DM, id, column, TSqlParam::Date("x", DateValue(date)));
    // One row each for birthday, review and start date, and two for the probation. This list is
    // the measure for the state after the termination and after the recovery.
    ASSERT_EQ(ReminderTypes(DatabaseFile(), id), (std::vector<std::string>{"BDY", "PDD", "PDD", "PRV", "STD"}));

    TfrmSFM& sfm = Manager();
    sfm.LocateOnPage(id);
    Fakes.Modal.Expect<TfrmTerminate>([&](TfrmTerminate& dialog) {
        EXPECT_EQ(dialog.lblName->text(), name);
        EXPECT_EQ(dialog.cal->selectedDate(), QDate(2009, 3, 5));
        ASSERT_TRUE(ShowActive(dialog));
        dialog.chkSurvey->setChecked(true);
        dialog.memNotes->setPlainText(QStringLiteral("Moved to Perth"));
        // Today lies before the start: refused where it was chosen, nothing asked.
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
        // The dialog opens on today, 5/03/2009, which lies before the start on 4/01/2010. It must
        // refuse this before asking for confirmation and stay open, with the focus on the days,
        // ready for another choice.
        EXPECT_EQ(Fakes.Messages.Shown.back().Text,
                  QStringLiteral("The Termination Date (5/03/2009) is before the staff member's Start Date "
                                 "(4/01/2010). Please choose the Start Date or a later date."));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(SaveScreenshot(dialog, QStringLiteral("terminate-before-start")));
        auto* days = dialog.cal->findChild<QAbstractItemView*>();
        ASSERT_NE(days, nullptr);
        ASSERT_TRUE(days->hasFocus());
        // The start day with the keyboard: ten months on, a day back.
        for (int month = 0; month < 10; ++month)
            QTest::keyClick(days, Qt::Key_PageDown);
        QTest::keyClick(days, Qt::Key_Left);
        EXPECT_EQ(dialog.cal->selectedDate(), QDate(2010, 1, 4));
        // The No shows that the question can be declined without losing what was entered; the same
        // dialog is then confirmed with a second click.
        Fakes.Messages.Answer(ui::mrNo); // stays open
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
        EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("Confirm termination data for Aoife O'Brien?"));
        Fakes.Messages.Answer(ui::mrYes);
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
    });
    sfm.butTerminateClick();
    Fakes.VerifyAllUsed();
    EXPECT_EQ(StaffValue(id, "StaffTerminationDate"), "4/01/2010");
    EXPECT_EQ(StaffValue(id, "StaffExitSurveyConducted"), "True");
    // The notes of the termination are added below the old ones under a heading line. Recovering
    // depends on that heading to take them off again, so its wording must not be changed in one
    // place alone.
    EXPECT_EQ(StaffValue(id, "StaffNotes"),
              "Old notes\r\n\r\n************Termination Notes****************\r\nMoved to Perth");
    // The past probation keeps its appointments; the rest go.
    EXPECT_EQ(ReminderTypes(DatabaseFile(), id), (std::vector<std::string>{"PDD", "PDD"}));
    EXPECT_EQ(Calendar.Subjects().size(), 2);
    EXPECT_TRUE(ListColumn(sfm, TStaffState::Terminated, "StaffSurname").contains(QStringLiteral("O'Brien")));
    EXPECT_FALSE(ListColumn(sfm, TStaffState::Current, "StaffSurname").contains(QStringLiteral("O'Brien")));
    // The terminated list's cell keeps to the same rule.
    auto* terminated = sfm.Grid(TStaffState::Terminated).DataSetModel();
    int row = -1, column = -1;
    for (int c = 0; c < terminated->columnCount(); ++c)
        if (terminated->ColumnField(c) && terminated->ColumnField(c)->FieldName() == "StaffTerminationDate")
            column = c;
    row = static_cast<int>(ListColumn(sfm, TStaffState::Terminated, "StaffSurname").indexOf(QStringLiteral("O'Brien")));
    // One day before the start, typed into the terminated list. The cell follows the dialog's rule
    // and gives the same message, and the stored date stays.
    EXPECT_FALSE(terminated->setData(terminated->index(row, column), QStringLiteral("03/01/2010")));
    EXPECT_EQ(Fakes.Messages.Shown.back().Text,
              QStringLiteral("The Termination Date (3/01/2010) is before the staff member's Start Date "
                             "(4/01/2010). Please choose the Start Date or a later date."));
    EXPECT_EQ(StaffValue(id, "StaffTerminationDate"), "4/01/2010");

    // LocateOnPage works on the page in sight, so the page is changed first.
    sfm.SetPage(1);
    sfm.LocateOnPage(id);
    Fakes.Messages.Answer(ui::mrYes);
    sfm.butRecoverClick();
    Fakes.VerifyAllUsed();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text,
              QStringLiteral("Confirm recovering from terminated staff for Aoife O'Brien?"));
    EXPECT_EQ(StaffValue(id, "StaffTerminationDate"), "NULL");
    EXPECT_EQ(StaffValue(id, "StaffExitSurveyConducted"), "False");
    // The added heading and text are gone, and the old notes remain with one of the line breaks
    // that were put between them. The survey mark and the date are reset along with them.
    EXPECT_EQ(StaffValue(id, "StaffNotes"), "Old notes\r\n");
    // The three removed kinds are back beside the two probation rows that were kept, and none of
    // them is doubled.
    EXPECT_EQ(ReminderTypes(DatabaseFile(), id), (std::vector<std::string>{"BDY", "PDD", "PDD", "PRV", "STD"}));
    EXPECT_TRUE(ListColumn(sfm, TStaffState::Current, "StaffSurname").contains(QStringLiteral("O'Brien")));
}

// The event of the calendar file whose summary is `summary`, its lines
// unfolded; empty when there is none.
QStringList CalendarEvent(const QString& file, const QString& summary)
{
    QFile ics(file);
    if (!ics.open(QIODevice::ReadOnly))
        return {};
    // Long lines in a calendar file are folded by a line break and a blank. Taking both out joins
    // the pieces, so that a summary can be compared as one line.
    const QString text = QString::fromUtf8(ics.readAll()).replace(QStringLiteral("\r\n "), QString());
    QStringList event;
    bool found = false;
    // Lines are collected from each BEGIN:VEVENT on, which also drops the file's own head. If the
    // summary did not match by END:VEVENT the collection is emptied and the next event begins;
    // otherwise the lines of this one are returned. The summary has to match as a whole, not in
    // part.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (line == QLatin1String("BEGIN:VEVENT"))
            event.clear();
        event << line;
        found = found || line == QStringLiteral("SUMMARY:") + summary;
        if (line == QLatin1String("END:VEVENT") && found)
            return event;
        if (line == QLatin1String("END:VEVENT"))
            event.clear();
    }
    return {};
}

// A member's reminder that a critical date shares is made again by Recover
// with the date's note, as the date's edit writes it into the calendar file.
TEST_F(StaffWindows, RecoverWritesTheNoteOfACriticalDateIntoTheCalendarFile)
{
    Context.UseOutlook = true;
    // The calendar that writes a file is used here in place of the fake one, because the note has
    // to be found in the file. The reminders are built on it, and both are declared before the
    // manager that uses them.
    TBusinessCalendar file(Context);
    TStaffReminders reminders(*DM, file);
    const int id = AddMember("0", "Walsh", "Nora");
    const QDate start(2008, 1, 7);
    UpdateStaffColumn(*DM, id, "StaffStartDate", TSqlParam::Date("x", DateValue(start)));
    UpdateStaffColumn(*DM, id, "StaffPerformanceReviewMonthDue", TSqlParam::Text("x", "6 monthly"));
    const QString name = QStringLiteral("Nora Walsh");
    // The review's critical date as a staff wizard writes it: the review's
    // words and first day, and the schedule as its note.
    InsertCriticalDate(*DM, id, {ReviewSubject(name), start.addMonths(6), start.addMonths(6),
                                 QStringLiteral("6 Monthly"), {}});
    reminders.AddPerformanceReviewReminder(id, name, 14, {}, start);
    const std::string sent = "SELECT CustomRemSent FROM CustomReminders WHERE CustomRemStaffID=" + std::to_string(id);
    // The reminder and the critical date share one appointment, and the date's row must name it.
    // Without this link the rest of the test would prove nothing about the note.
    ASSERT_NE(TDatabaseProbe(DatabaseFile()).Value(sent), "NULL");

    // Built by hand, since Manager() would pass the fixture's reminders, which write to the fake
    // calendar. It is the last of the three objects declared and so is destroyed first.
    TfrmSFM sfm(Context, *DM, Ui, reminders);
    sfm.FormShow();
    sfm.LocateOnPage(id);
    Fakes.Modal.Expect<TfrmTerminate>([&](TfrmTerminate& dialog) {
        Fakes.Messages.Answer(ui::mrYes); // "Confirm termination data for Nora Walsh?"
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
    });
    QTest::mouseClick(sfm.butTerminate, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    const QString calendar = BusinessCalendarFile(Context);
    EXPECT_TRUE(CalendarEvent(calendar, ReviewSubject(name)).isEmpty()) << "terminated: the review is gone";

    sfm.SetPage(1);
    sfm.LocateOnPage(id);
    Fakes.Messages.Answer(ui::mrYes); // "Confirm recovering from terminated staff for Nora Walsh?"
    QTest::mouseClick(sfm.butRecover, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    const QStringList event = CalendarEvent(calendar, ReviewSubject(name));
    ASSERT_FALSE(event.isEmpty()) << "recovered: the review is back";
    // The first version of the event had this description from the critical date. Recover makes
    // the appointment from the member's own data, so the note would be lost if the date were not
    // consulted again.
    EXPECT_TRUE(event.contains(QStringLiteral("DESCRIPTION:6 Monthly"))) << event.join(QLatin1Char('\n')).toStdString();
    // The date names the appointment made again.
    const std::string uid = TDatabaseProbe(DatabaseFile()).Value(sent);
    EXPECT_TRUE(event.contains(QStringLiteral("UID:") + QString::fromStdString(uid)))
        << uid << "\n" << event.join(QLatin1Char('\n')).toStdString();
}

TEST_F(StaffWindows, DeletingMarksThePagesMemberThenRemovesItAndTheSampleBusinessRefuses)
{
    // The sample business refuses before any dialog.
    TfrmSFM& sample = Manager();
    sample.butDeleteClick();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("Records from sample database cannot be deleted."));

    Context.BusinessABN = "12 345 678 900";
    const int current = AddMember(Context.BusinessABN, "Keep", "Kate");
    const int leaving = AddMember(Context.BusinessABN, "O'Neil", "Liam");
    TTermination termination;
    termination.Date = QDate(2008, 1, 1);
    TerminateStaff(*DM, leaving, termination);
    Reminders->AddBirthdayReminder(leaving, QStringLiteral("Liam O'Neil"), QDate(1970, 5, 5));
    InsertCriticalDate(*DM, leaving,
                       {QStringLiteral("Exit interview"), QDate(2008, 2, 1), std::nullopt, QStringLiteral("Private"), {}});
    TfrmSFM& sfm = Manager();
    // A different member is selected on page 0 before the page is changed. Delete must take the
    // one selected on the visible page; the checks on both delete dates below would show a mix-up.
    sfm.LocateOnPage(current);
    sfm.SetPage(1);
    sfm.LocateOnPage(leaving);
    Fakes.Modal.Expect<TfrmSFMDel>([&](TfrmSFMDel& dialog) {
        EXPECT_EQ(dialog.lblDelete->text(), QStringLiteral("Liam O'Neil"));
        dialog.memDelete->setText(QString::fromLatin1(Injection));
        // A stray Enter on the question, on the program's own box, deletes nothing.
        AnswerOnScreenByKeys(Ui, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
        dialog.butOK->click();
        EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("Confirm you want to delete this record?"));
        EXPECT_EQ(Fakes.Messages.Shown.back().DefaultResult, ui::mrNo);
        EXPECT_NE(dialog.result(), ui::mrOk);
        EXPECT_EQ(StaffValue(leaving, "StaffDeleteDate"), "NULL");
        Fakes.Messages.Answer(ui::mrYes);
        dialog.butOK->click();
    });
    sfm.butDeleteClick();
    Fakes.VerifyAllUsed();
    // This first delete is a mark: the row stays in the table with today's date and the note, and
    // it moves to the Deleted page. Her reminders go at once, while the critical date stays until
    // the row itself is removed.
    EXPECT_EQ(StaffValue(leaving, "StaffDeleteDate"), "5/03/2009");
    EXPECT_EQ(StaffValue(leaving, "StaffDeleteNote"), Injection);
    EXPECT_EQ(StaffValue(current, "StaffDeleteDate"), "NULL");
    EXPECT_TRUE(ReminderTypes(DatabaseFile(), leaving).empty());
    EXPECT_EQ(ListColumn(sfm, TStaffState::Deleted, "StaffSurname"), QStringList{QStringLiteral("O'Neil")});

    // The deleted member's notes are shown, not edited.
    sfm.SetPage(2);
    Fakes.Modal.Expect<TEditNotes>([&](TEditNotes& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Notes for Liam O'Neil"));
        EXPECT_TRUE(dialog.memNotes->isReadOnly());
        EXPECT_FALSE(dialog.butOK->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.butCancel->text(), QStringLiteral("Close"));
        EXPECT_EQ(dialog.memNotes->toPlainText(),
                  QStringLiteral("**************Deleted Notes******************\n") + QString::fromLatin1(Injection));
        dialog.butCancel->click();
    });
    // The lambda above runs inside this call. For a deleted member the notes open for reading,
    // under a heading for the delete note, so OK is hidden and the other button reads Close.
    sfm.butNotesClick();

    Fakes.Messages.Answer(ui::mrNo);
    sfm.butDeleteClick();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text,
              QStringLiteral("Delete permanently the record for Liam O'Neil?. There is no way to recover this record "
                             "after deletion."));
    // A stray Enter keeps the member.
    EXPECT_EQ(Fakes.Messages.Shown.back().DefaultResult, ui::mrNo);
    // After No the member must still be there. On this page Delete removes the row for good, which
    // is why the question says so and why Enter must not mean Yes.
    EXPECT_EQ(StaffValue(leaving, "StaffSurname"), "O'Neil");
    Fakes.Messages.Answer(ui::mrYes);
    sfm.butDeleteClick();
    Fakes.VerifyAllUsed();
    EXPECT_TRUE(TDatabaseProbe(DatabaseFile())
                    .Rows("SELECT StaffID FROM Staff WHERE StaffID=" + std::to_string(leaving))
                    .empty());
    // Her critical dates go with her.
    EXPECT_TRUE(TDatabaseProbe(DatabaseFile())
                    .Rows("SELECT CustomRemID FROM CustomReminders WHERE CustomRemStaffID=:ID", {IdParam(leaving)})
                    .empty());
    // The page is empty now, so Delete has nothing selected. It must answer with a message and
    // open no question.
    sfm.butDeleteClick();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("No records to delete"));
}

// The items and notes a record sheet's Critical Dates page lists.
QStringList CriticalDatesListed(TfrmSRS& sheet)
{
    QStringList listed;
    const QAbstractItemModel& model = *sheet.dbgCriticalDates->model();
    // Columns 0 and 3 are joined by a bar, so a row can be compared as one text. An empty list
    // stands for a page without dates.
    for (int row = 0; row < model.rowCount(); ++row)
        listed << model.index(row, 0).data().toString() + QLatin1Char('|') + model.index(row, 3).data().toString();
    return listed;
}

// A member with critical dates moved to the Deleted page and deleted there
// for good, the database compacted, then a member added: the new member
// has an id of her own and her Critical Dates page lists none of the old
// member's dates.
TEST_F(StaffWindows, AMemberAddedAfterOneDeletedForGoodAndACompactionShowsNoneOfHerDates)
{
    // The windows fitted to the screen as the program fits them: the
    // pictures show them as the user does.
    const ui::TScreenFit fit;
    Context.BusinessABN = "12 345 678 900";
    AddMember(Context.BusinessABN, "Best", "Bob");
    const int cara = AddMember(Context.BusinessABN, "Cole", "Cara");
    // Three dates belong to the member who will be deleted, one with a note. If a later member
    // were given her id, these would be the rows to appear on the wrong sheet.
    InsertCriticalDate(*DM, cara, {QStringLiteral("Cara first aid"), QDate(2009, 6, 1), std::nullopt, {}, {}});
    InsertCriticalDate(*DM, cara,
                       {QStringLiteral("Cara licence"), QDate(2009, 7, 1), std::nullopt,
                        QStringLiteral("Cara due note C1"), {}});
    InsertCriticalDate(*DM, cara, {QStringLiteral("Cara visa"), QDate(2009, 8, 1), std::nullopt, {}, {}});

    // A pointer, since the manager is closed for the compaction and a new one takes its place
    // later on.
    TfrmSFM* sfm = &Manager();
    sfm->show();
    sfm->LocateOnPage(cara);
    Fakes.Modal.Expect<TfrmSFMDel>([&](TfrmSFMDel& dialog) {
        EXPECT_EQ(dialog.lblDelete->text(), QStringLiteral("Cara Cole"));
        Fakes.Messages.Answer(ui::mrYes); // confirm the delete
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
    });
    QTest::mouseClick(sfm->butDelete, Qt::LeftButton);
    ASSERT_EQ(ListColumn(*sfm, TStaffState::Deleted, "StaffSurname"), QStringList{QStringLiteral("Cole")});

    // The second delete must be started on the Deleted page, where it removes the row for good.
    // The member is selected there again, as each page has its own selection.
    sfm->SetPage(2);
    sfm->LocateOnPage(cara);
    const QString question = QStringLiteral(
        "Delete permanently the record for Cara Cole?. There is no way to recover this record after deletion.");
    Fakes.Messages.AnswerWith([&](const ui::TMessage& message) {
        // The question is passed on to the program's real message box, and the expectation for
        // that box is queued just before it opens. Yes is found by its text and clicked with the
        // mouse.
        Fakes.Modal.Expect<QMessageBox>([&](QMessageBox& box) {
            ASSERT_TRUE(ShowActive(box));
            EXPECT_EQ(box.text(), question);
            EXPECT_TRUE(SaveScreenshot(box, QStringLiteral("staff-delete-for-good-question")));
            for (QAbstractButton* button : box.buttons())
                if (button->text() == QStringLiteral("Yes"))
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        return ui::TQtMessageService(Ui).Show(message);
    });
    QTest::mouseClick(sfm->butDelete, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    ASSERT_EQ(Fakes.Messages.Shown.back().Text, question);
    EXPECT_EQ(ListColumn(*sfm, TStaffState::Deleted, "StaffSurname"), QStringList{});

    // System - Database Maintenance - Compact, with the manager closed.
    Sfm.reset();
    std::string problems;
    // Compacting rewrites the database, which is the moment when a counter for ids could start
    // again below a number already used. Problems are returned in the string, and it must stay
    // empty.
    CompactMainDatabase(*DM, problems);
    EXPECT_EQ(problems, "");

    sfm = &Manager();
    sfm->show();
    Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
        Type(sheet.edtSurname, QStringLiteral("East"));
        Type(sheet.edtFirst, QStringLiteral("Eve"));
        Fakes.Messages.Answer(ui::mrYes); // save changes
        QTest::mouseClick(sheet.butOK, Qt::LeftButton);
    });
    QTest::mouseClick(sfm->butAdd, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    // The ids may have a gap between them, but the old one must not return. Comparing for
    // inequality leaves the numbering itself free.
    const int eve = std::stoi(Value("East", "StaffID"));
    std::cout << "[ walk      ] Cara was " << cara << ", Eve is " << eve << std::endl;
    EXPECT_NE(eve, cara);

    sfm->LocateOnPage(eve);
    Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
        EXPECT_EQ(sheet.StaffID(), eve);
        sheet.suiPageControl1->setCurrentIndex(2);
        EXPECT_TRUE(SaveScreenshot(sheet, QStringLiteral("record-sheet-critical-dates-after-a-deletion")));
        // An empty list on the new member's own page. It is read from the sheet, not from the
        // table, because the sheet is where a wrong assignment would be seen.
        EXPECT_EQ(CriticalDatesListed(sheet), QStringList{});
        QTest::mouseClick(sheet.butCancel, Qt::LeftButton);
    });
    QTest::mouseClick(sfm->butEdit, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    // Nothing went wrong on the way: the walk's three questions, no error.
    QStringList said;
    for (const ui::TMessage& message : Fakes.Messages.Shown)
        said << message.Text;
    // Two deletes and one save make three questions. An error message on the way would lengthen
    // this list, even if the checks before it had passed.
    EXPECT_EQ(said, (QStringList{QStringLiteral("Confirm you want to delete this record?"), question,
                                 QStringLiteral("Save changes to database?")}));
}

TEST_F(StaffWindows, NotesOfACurrentMemberAreEditedAsTyped)
{
    const int id = AddMember("0", "O'Brien", "Aoife");
    TfrmSFM& sfm = Manager();
    sfm.LocateOnPage(id);
    Fakes.Modal.Expect<TEditNotes>([&](TEditNotes& dialog) {
        EXPECT_FALSE(dialog.memNotes->isReadOnly());
        // An apostrophe, a percent sign and a line break, which must reach the file as they were
        // typed. The line break stays a single "\n" and is not widened.
        dialog.memNotes->setPlainText(QStringLiteral("Aoife's review\n50% done"));
        dialog.butOK->click();
    });
    sfm.butNotesClick();
    Fakes.VerifyAllUsed();
    EXPECT_EQ(StaffValue(id, "StaffNotes"), "Aoife's review\n50% done");
}

// Another user deletes a listed member and adds one, who takes the deleted
// member's place in the file. Choosing the deleted member, by a click on the
// row or by working on the selected row, says so and reads the list again;
// nobody is shown, changed or deleted in the member's place.
TEST_F(StaffWindows, AMemberAnotherUserDeletedIsRefusedWhereverChosenAndTheListReadAgain)
{
    // Every way of choosing a member: a name for the trace, whether she is selected before she
    // disappears, and the action itself. Edit, Terminate, Delete, Notes and typing need her
    // selected; the click and Find come upon her after the row has gone.
    const struct {
        const char* What;
        // Whether the member is the list's selected row before it goes.
        bool Selected;
        std::function<void(TfrmSFM&)> Choose;
    } cases[] = {
        {"a click on the row", false,
         [](TfrmSFM& sfm) {
             TStaffGrid& grid = sfm.Grid(TStaffState::Current);
             const auto row = ListColumn(sfm, TStaffState::Current, "StaffSurname").indexOf(QStringLiteral("Patil"));
             ASSERT_GT(row, 0);
             // The click must lead to another row. On the row already current it would not be a
             // new choice, and the list would have no reason to look for the member.
             ASSERT_NE(row, grid.DataSetModel()->CurrentRow());
             const QRect cell = grid.visualRect(grid.model()->index(static_cast<int>(row), 1));
             QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
         }},
        {"Edit", true, [](TfrmSFM& sfm) { QTest::mouseClick(sfm.butEdit, Qt::LeftButton); }},
        {"Terminate", true, [](TfrmSFM& sfm) { QTest::mouseClick(sfm.butTerminate, Qt::LeftButton); }},
        {"Delete", true, [](TfrmSFM& sfm) { QTest::mouseClick(sfm.butDelete, Qt::LeftButton); }},
        {"Notes", true, [](TfrmSFM& sfm) { QTest::mouseClick(sfm.butNotes, Qt::LeftButton); }},
        {"a value typed into the row", true,
         [this](TfrmSFM& sfm) { TypeIntoCell(sfm, "Patil", "StaffDepartment", QStringLiteral("Sales")); }},
        {"Find", false,
         [this](TfrmSFM& sfm) {
             // The second match was found before it went.
             TSFMFind& find = *sfm.FindWindow;
             QTest::mouseClick(find.butFind, Qt::LeftButton);
         }},
    };
    Context.BusinessABN = "12 345 678 900";
    AddMember(Context.BusinessABN, "Nguyen", "Ann");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const int kept = AddMember(Context.BusinessABN, "Patel", "Anil");
        const int gone = AddMember(Context.BusinessABN, "Patil", "Priya");
        TfrmSFM& sfm = Manager();
        sfm.show();
        if (c.Selected)
            sfm.LocateOnPage(gone);
        // "Pat" fits both members. The first press, before the deletion, stops at Patel, so the
        // press made by the case itself goes on to Patil, who is gone by then.
        if (std::string_view(c.What) == "Find") {
            sfm.butFindClick();
            sfm.FindWindow->edtFind->setText(QStringLiteral("Pat"));
            QTest::mouseClick(sfm.FindWindow->butFind, Qt::LeftButton);
            ASSERT_EQ(sfm.List(TStaffState::Current).FieldByName("StaffID").AsInteger(), kept);
        }
        // A second connection to the same file plays the other user. It deletes the member and
        // adds one who may take her place, so a list that went by position and not by id would now
        // work on Zoe.
        TDatabaseProbe other(DatabaseFile());
        other.Exec("DELETE FROM Staff WHERE StaffID=:ID", {TSqlParam::Integer("ID", gone)});
        other.Exec("INSERT INTO Staff (StaffABN, StaffSurname, StaffFirstName) VALUES (:ABN, 'Young', 'Zoe')",
                   {TSqlParam::Text("ABN", Context.BusinessABN)});
        // Taken after the other user's changes: from here on the action under test must not alter
        // the file. The numbers of messages and dialogs are kept for the same comparison, as they
        // run on over the cases.
        const std::string before = DatabaseRows(DatabaseFile());
        const std::size_t messages = Fakes.Messages.Shown.size();
        const std::size_t dialogs = Fakes.Modal.Titles.size();

        c.Choose(sfm);
        QCoreApplication::processEvents();

        ASSERT_EQ(Fakes.Messages.Shown.size(), messages + 1);
        EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("The record was deleted by another user."));
        EXPECT_EQ(Fakes.Modal.Titles.size(), dialogs) << "no dialog for the member gone";
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffFirstName").filter(QStringLiteral("Priya")).size(), 0);
        // Priya is gone from the list and Zoe is in it, so the list was really read again and did
        // not just drop a row.
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffFirstName").filter(QStringLiteral("Zoe")).size(), 1);
        EXPECT_EQ(DatabaseRows(DatabaseFile()), before);
        if (sfm.FindWindow)
            sfm.FindWindow->close();
        // Clears the table for the next case, which adds its own pair. Otherwise the surnames
        // would occur twice and the search by name would find the wrong row.
        other.Exec("DELETE FROM Staff WHERE StaffID=:ID", {TSqlParam::Integer("ID", kept)});
        other.Exec("DELETE FROM Staff WHERE StaffSurname='Young'");
    }
    // Nothing of it waited to be written: closed and opened again, the file
    // holds what it held.
    const std::string before = DatabaseRows(DatabaseFile());
    // Window, reminders and data module are closed in this order. A change held back until the end
    // would be written now and show in the comparison.
    Sfm.reset();
    Reminders.reset();
    Stop();
    EXPECT_EQ(DatabaseRows(DatabaseFile()), before);
}

// The member deleted for good, terminated or moved to the Deleted page by
// another user after the list checked her and before the sheet read her:
// the sheet says where she went and is not shown, holding nothing in edit
// and never taking the member for a new one.
TEST_F(StaffWindows, ASheetForAMemberDeletedOrMovedMeanwhileSaysSoAndIsNotShown)
{
    const struct {
        const char* Change;
        const char* Told;
    } cases[] = {
        {"DELETE FROM Staff WHERE StaffID=:ID", "The record was deleted by another user."},
        {"UPDATE Staff SET StaffTerminationDate=:Day WHERE StaffID=:ID",
         "The record was terminated by another user: it is now on the Terminated page."},
        {"UPDATE Staff SET StaffDeleteDate=:Day WHERE StaffID=:ID",
         "The record was deleted by another user: it is now on the Deleted page."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Change);
        const int id = AddMember("0", "Patil", "Priya");
        TSqlParams params{TSqlParam::Integer("ID", id)};
        // The parameter for the day is added when the statement names it. The plain delete has no
        // such place for it.
        if (std::string_view(c.Change).find(":Day") != std::string_view::npos)
            params.push_back(TSqlParam::Date("Day", DateValue(QDate(2025, 3, 14))));
        // Runs before the sheet is built. The constructor that follows reads the member by her id
        // and finds her gone or on a different page.
        TDatabaseProbe(DatabaseFile()).Exec(c.Change, params);
        const std::string before = DatabaseRows(DatabaseFile());
        Fakes.Messages.Shown.clear();
        TfrmSRS sheet(Context, *DM, Ui, *Reminders, id);
        // A sheet that could not read its member reports it here, and the caller must not show it.
        // One message tells where the member went.
        EXPECT_FALSE(sheet.Ready());
        ASSERT_EQ(Fakes.Messages.Shown.size(), 1u);
        EXPECT_EQ(Fakes.Messages.Shown.back().Text, QString::fromLatin1(c.Told));
        // The id stays that of the member asked for. If it fell back to -1 the sheet would stand
        // for a new member, and a save would add her a second time.
        EXPECT_EQ(sheet.StaffID(), id);
        // Neither dataset may be left waiting: the member's is in plain reading state and the
        // additional one has not begun a new row. An open edit or insert could still be written
        // when the sheet is closed.
        EXPECT_EQ(sheet.qryStaff.State(), db::dsBrowse);
        EXPECT_NE(sheet.qryStaffAdditional.State(), db::dsInsert);
        EXPECT_EQ(DatabaseRows(DatabaseFile()), before);
    }
}

TEST_F(StaffWindows, EscapeInTheNotesAsksOnlyForChangedNotesAndEnterKeepsThem)
{
    const int id = AddMember("0", "O'Brien", "Aoife");
    TfrmSFM& sfm = Manager();
    sfm.LocateOnPage(id);
    // As they were shown: Escape closes without a word.
    Fakes.Modal.Expect<TEditNotes>([&](TEditNotes& dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        // Nothing was typed, so there is nothing to lose and no question may come. The empty
        // message list after the call confirms it.
        QTest::keyClick(dialog.memNotes, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    });
    sfm.butNotesClick();
    EXPECT_TRUE(Fakes.Messages.Shown.empty());

    // Typed: Escape asks, and Enter on the question keeps the notes.
    Fakes.Modal.Expect<TEditNotes>([&](TEditNotes& dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        ASSERT_TRUE(dialog.memNotes->hasFocus());
        QTest::keyClicks(dialog.memNotes, QStringLiteral("Called in"));
        // In the notes Enter begins a new line and does not press OK. The two lines are found
        // again in the stored text.
        QTest::keyClick(dialog.memNotes, Qt::Key_Return);
        QTest::keyClicks(dialog.memNotes, QStringLiteral("sick"));
        EXPECT_TRUE(SaveScreenshot(dialog, QStringLiteral("notes-typed")));
        // Queued before Escape, which opens the question. The second Enter therefore goes to the
        // question, where the default keeps the notes, and not to the memo.
        AnswerOnScreenByKeys(Ui, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
        QTest::keyClick(dialog.memNotes, Qt::Key_Escape);
        ASSERT_EQ(Fakes.Messages.Shown.size(), 1u);
        EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("All changes will be lost, confirm?"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.memNotes->toPlainText(), QStringLiteral("Called in\nsick"));
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
    });
    sfm.butNotesClick();
    EXPECT_EQ(StaffValue(id, "StaffNotes"), "Called in\nsick");

    // Yes throws typed notes away; Cancel asks as Escape does.
    Fakes.Modal.Expect<TEditNotes>([&](TEditNotes& dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        // The words are typed and then thrown away: the stored notes must still be those of the
        // step before, without " again".
        QTest::keyClicks(dialog.memNotes, QStringLiteral(" again"));
        Fakes.Messages.Answer(ui::mrYes);
        QTest::mouseClick(dialog.butCancel, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    });
    sfm.butNotesClick();
    Fakes.VerifyAllUsed();
    // One question from Escape and one from Cancel. The save in between and the first, unchanged
    // closing added none.
    EXPECT_EQ(Fakes.Messages.Shown.size(), 2u);
    EXPECT_EQ(StaffValue(id, "StaffNotes"), "Called in\nsick");
}

TEST_F(StaffWindows, FindWalksTheMatchesOfTheVisiblePageThenStartsAgain)
{
    const int first = AddMember("0", "Ab_Cd", "Zoe");
    // A decoy. In an SQL pattern "_" stands for one arbitrary character, and "b_c" would then
    // match "bxc" in this name. It must not be found, since the text is searched for as typed.
    AddMember("0", "Abxcd", "Yan");
    const int second = AddMember("0", "Smith", "Rab_c");
    TfrmSFM& sfm = Manager();
    sfm.butFindClick();
    ASSERT_TRUE(sfm.FindWindow);
    TSFMFind& find = *sfm.FindWindow;
    EXPECT_TRUE(sfm.FindWindowOpen);
    // The blanks around the text are not part of the search, and capital letters make no
    // difference, as "Ab_Cd" is to be found with "b_c". The second match has it in the first name.
    find.edtFind->setText(QStringLiteral(" b_c "));
    auto selected = [&] { return sfm.List(TStaffState::Current).FieldByName("StaffID").AsInteger(); };
    std::vector<int> visited;
    find.butFind->click();
    visited.push_back(selected());
    find.butFind->click();
    visited.push_back(selected());
    // Sorted because the order in which the two are visited is not laid down here; that both are
    // found, each once, is.
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<int>{first, second}));
    find.butFind->click();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("No more records found"));
    EXPECT_TRUE(find.isVisible());
    const std::size_t shown = Fakes.Messages.Shown.size();
    // After the end was reported, the next press begins from the top. No new message may appear,
    // which means that a match was found again.
    find.butFind->click(); // searches anew
    EXPECT_EQ(Fakes.Messages.Shown.size(), shown);
    find.cmbLook->setCurrentIndex(2); // first name only
    // A percent sign would match everything in an SQL pattern. Taken as a plain character it is in
    // no first name, and the search must say so.
    find.edtFind->setText(QStringLiteral("%"));
    find.butFind->click();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("Not found"));
    find.close();
    EXPECT_FALSE(sfm.FindWindowOpen);
}

TEST_F(StaffWindows, FindWindowsTakeTheKeyboardGiveWayToTheSheetAndCloseWithTheManager)
{
    TfrmSFM& sfm = Manager();
    ASSERT_TRUE(ShowActive(sfm));
    QTest::mouseClick(sfm.butFind, Qt::LeftButton);
    // A QPointer turns null when its window is deleted. The tests further on can then ask for the
    // window and its visibility in one condition, whether closing hides or deletes it.
    const QPointer<TSFMFind> first = sfm.FindWindow;
    ASSERT_TRUE(first);
    QTest::mouseClick(sfm.butFind, Qt::LeftButton);
    QPointer<TSFMFind> second = sfm.FindWindow;
    ASSERT_TRUE(second);
    ASSERT_NE(first, second);
    // The second find window has the keyboard, not the manager: Escape
    // closes that window only.
    ASSERT_TRUE(WaitActive(*second));
    ASSERT_EQ(QApplication::focusWidget(), second->edtFind);
    QTest::keyClick(second->edtFind, Qt::Key_Escape);
    EXPECT_FALSE(second && second->isVisible());
    EXPECT_TRUE(sfm.isVisible());
    EXPECT_TRUE(first->isVisible());

    // Add and Edit hide every find window while the sheet is open.
    QTest::mouseClick(sfm.butFind, Qt::LeftButton);
    // Refers to a new window: the one before was closed by Escape. Two find windows are open again
    // for the steps that follow.
    second = sfm.FindWindow;
    for (QPushButton* button : {sfm.butAdd, sfm.butEdit}) {
        SCOPED_TRACE(button->text().toStdString());
        bool checked = false;
        // Looks at the find windows while the sheet is open, which is the one time they have to be
        // hidden. The flag proves that the sheet came up and the checks inside were run;
        // afterwards both windows must be back.
        Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS&) {
            EXPECT_FALSE(first->isVisible());
            EXPECT_FALSE(second->isVisible());
            checked = true;
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(checked);
        EXPECT_TRUE(first->isVisible());
        EXPECT_TRUE(second->isVisible());
    }

    // Escape in the manager closes it and every find window with it.
    QTest::keyClick(&sfm, Qt::Key_Escape);
    EXPECT_FALSE(sfm.isVisible());
    EXPECT_FALSE(first && first->isVisible());
    EXPECT_FALSE(second && second->isVisible());
}

TEST_F(StaffWindows, EachFindWindowOpensBesideTheLastAndItsMessagesShowAboveThemAll)
{
    TfrmSFM& sfm = Manager();
    ASSERT_TRUE(ShowActive(sfm));
    std::vector<QPointer<TSFMFind>> windows;
    for (int click = 0; click < 3; ++click) {
        QTest::mouseClick(sfm.butFind, Qt::LeftButton);
        windows.emplace_back(sfm.FindWindow);
        ASSERT_TRUE(windows.back());
        // Each window must be active before the next click, since the position of the next one
        // depends on the windows that are open.
        ASSERT_TRUE(WaitActive(*windows.back()));
    }
    const QRect screen = sfm.screen()->availableGeometry();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Two rules for the places: the whole frame is on the screen, and it does not overlap the
        // window opened just before. Older windows are not compared, as a small screen has no room
        // for an unlimited row.
        EXPECT_TRUE(screen.contains(windows[i]->frameGeometry())) << i;
        if (i > 0) {
            EXPECT_FALSE(windows[i]->frameGeometry().intersects(windows[i - 1]->frameGeometry())) << i;
        }
    }
    // The last one closed, the next opens beside the one before it.
    QTest::keyClick(windows[2]->edtFind, Qt::Key_Escape);
    QTest::mouseClick(sfm.butFind, Qt::LeftButton);
    ASSERT_TRUE(sfm.FindWindow);
    EXPECT_FALSE(sfm.FindWindow->frameGeometry().intersects(windows[1]->frameGeometry()));
    windows[2] = sfm.FindWindow;
    ASSERT_TRUE(WaitActive(*windows[2]));

    // The program's own message boxes from here on (the fake is not used
    // again): a find window's message stays above the find windows in sight.
    Ui.Install(std::make_unique<ui::TQtMessageService>(Ui));
    QStringList said;
    Fakes.Modal.Expect<QMessageBox>([&](QMessageBox& box) {
        said << box.text();
        EXPECT_TRUE(box.isVisible());
        // The find windows stay above the manager, so a box without this flag could open behind
        // them and hold up the program unseen. The others must remain visible while it is shown.
        EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(windows[0]->isVisible());
        EXPECT_TRUE(windows[2]->isVisible());
        // The whole screen, under a real X display only.
        if (qEnvironmentVariableIsSet("QUV_SCREENSHOT_DIR")) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
            QTest::qWait(300); // the display draws what was mapped and unmapped
            EXPECT_TRUE(SaveWindowPicture(box.screen()->grabWindow(0).toImage(), "find-windows-message"));
        }
    });
    QTest::keyClicks(windows[1]->edtFind, QStringLiteral("Nobody"));
    QTest::keyClick(windows[1]->edtFind, Qt::Key_Return);
    // The list is filled inside the expectation, so one entry shows that the box came up exactly
    // once and had this text.
    EXPECT_EQ(said, QStringList{QStringLiteral("Not found")});
    EXPECT_TRUE(windows[1]->isVisible());
}

TEST_F(StaffWindows, Screenshots)
{
    TfrmSFM& sfm = Manager();
    sfm.show();
    // Two frozen columns, so the picture shows the overlay with its bands as well.
    sfm.butUpClick();
    sfm.butUpClick();
    EXPECT_TRUE(SaveScreenshot(sfm, QStringLiteral("staff-file-manager")));
    sfm.SetPage(1);
    EXPECT_TRUE(SaveScreenshot(sfm, QStringLiteral("staff-file-manager-terminated")));
    // A critical date with a note of two lines and an appointment's name gives the sheet's page
    // something to show in its columns.
    InsertCriticalDate(*DM, std::stoi(Value("Thompson", "StaffID")),
                       {QStringLiteral("Food safety"), QDate(2025, 3, 1), QDate(2025, 2, 1),
                        QStringLiteral("Renew the certificate\r\nat the council"), QStringLiteral("cal-1")});
    auto sheet = Sheet(std::stoi(Value("Thompson", "StaffID")));
    const char* names[] = {"general", "staff-info", "critical-dates", "archived-dates", "documents"};
    // The names above are in the order of the sheet's five pages; a page added or moved means
    // changing the list and this limit together.
    for (int page = 0; page < 5; ++page) {
        sheet->suiPageControl1->setCurrentIndex(page);
        EXPECT_TRUE(SaveScreenshot(*sheet, QStringLiteral("record-sheet-") + QString::fromLatin1(names[page])));
    }
    // Built without the manager, which would otherwise fill in the name, so the label is set by
    // hand. The same goes for the delete dialog below.
    TfrmTerminate terminate(*DM);
    terminate.lblName->setText(QStringLiteral("Aoife O'Brien"));
    terminate.show();
    EXPECT_TRUE(SaveScreenshot(terminate, QStringLiteral("staff-terminate")));
    TfrmSFMDel remove(*DM);
    remove.lblDelete->setText(QStringLiteral("Aoife O'Brien"));
    remove.show();
    EXPECT_TRUE(SaveScreenshot(remove, QStringLiteral("staff-delete")));
    sfm.butFindClick();
    EXPECT_TRUE(SaveScreenshot(*sfm.FindWindow, QStringLiteral("staff-find")));
}

} // namespace
