// The staff import window offscreen: reached from the file manager's menu,
// the preview and the mapping from its menu, the mapping kept and restored,
// progress and cancel by script, and files refused before it opens.
#include "WindowScreenshots.h"
#include "StaffTestSupport.h"

#include "StaffGrid.h"
#include "UiFakes.h"
#include "UiServices.h"
#include "UiTestSupport.h"
#include "frmSFMImportCSV.h"
#include "frmStaffFileManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the staff CSV import from file choice to stored rows, with each dialog answered by
// script. A test writes a file, queues the chosen path and the message answers, then triggers the
// manager's import item; the modal expectation runs its lambda while the import window is open,
// maps columns and presses a button. After that the test compares the messages shown with what a
// probe of its own reads from the database file. Answers must be queued before the click that asks
// for them, because the dialogs run inside that click. One test builds the window directly from
// checked text instead of going through the manager.
class TScriptedProgress final : public TImportProgress {
public:
    explicit TScriptedProgress(int cancelAt = 0) : cancelAt_(cancelAt) {}
    // Counts the call first and then compares, so cancelAt is the number of the call that says
    // stop: with 2, call one returns true and call two returns false. The default 0 is passed
    // before the first comparison (Steps is already 1), so such a progress lets the import run
    // through.
    bool Step(int, int) override { return ++Steps != cancelAt_; }
    int Steps = 0;

private:
    int cancelAt_;
};

QStringList Row(const QTableWidget& grid, int row)
{
    QStringList cells;
    for (int c = 0; c < grid.columnCount(); ++c)
        cells << (grid.item(row, c) ? grid.item(row, c)->text() : QStringLiteral("<none>"));
    return cells;
}

// Maps through the window's own menu action after making the column current, since the action acts
// on the current column. Row 1 is used because row 0 holds the captions. An empty caption takes
// the clearing action instead. The ASSERT leaves this helper alone, so the calling test runs on
// after a failure here.
void Map(TStaffImport& window, int column, const QString& caption)
{
    window.stgData->setCurrentCell(1, column);
    QAction* item = caption.isEmpty() ? window.ClearMapping1 : window.FieldItem(caption);
    ASSERT_NE(item, nullptr) << caption.toStdString();
    item->trigger();
}

class StaffImportWindow : public TStaffFixture {
protected:
    // The fixture's data module is stopped and built again with this class's Ui, so that what it
    // asks goes to the same fakes as the windows' questions. The calendar use and its warning are
    // switched off, which keeps calendar messages out of the message counts the tests compare.
    // Reminders comes last, as it is bound to the new DM.
    StaffImportWindow()
    {
        Stop();
        DM = std::make_unique<TDMGeneral>(Context, Settings, Ui, CompanyPrompt);
        DM->DataModuleCreate();
        Context.UseOutlook = false;
        Context.WarnOutlook = false;
        Reminders = std::make_unique<TStaffReminders>(*DM, Calendar);
    }
    // The manager and the reminders were built on *DM, so they go before Stop. Doing it in the
    // body also means the data module is stopped while Ui and Fakes, members of this class, still
    // exist.
    ~StaffImportWindow() override
    {
        Sfm.reset();
        Reminders.reset();
        Stop();
    }
    // The QFile closes when the function returns, so the bytes are on disk before the path reaches
    // the import. Taking a QByteArray lets callers write NUL bytes and mixed encodings unchanged.
    QString WriteCsv(const char* name, const QByteArray& bytes)
    {
        const QString path = QString::fromStdString(Dir.Path(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Finds the column by its field name rather than by a fixed position, so the helper goes on
    // working if columns are moved. It reads the manager's list, not the file, and so shows
    // whether the list was read again after an import.
    QStringList CurrentSurnames()
    {
        QStringList names;
        auto* model = Sfm->Grid(TStaffState::Current).DataSetModel();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->ColumnField(c) && model->ColumnField(c)->FieldName() == "StaffSurname")
                for (int r = 0; r < model->rowCount(); ++r)
                    names << model->index(r, c).data().toString();
        return names;
    }
    // A fresh probe on the database file counts the stored rows, apart from what DM's own
    // connection or the lists hold at that moment.
    std::size_t StaffCount() { return TDatabaseProbe(DatabaseFile()).Count("Staff"); }

    ui::TUiServices Ui;
    // Built from Ui, so Ui has to be declared above it; members are made in the order of
    // declaration and destroyed in reverse.
    ui::TFakeUi Fakes{Ui};
    std::unique_ptr<TStaffReminders> Reminders;
    std::unique_ptr<TfrmSFM> Sfm;
};

TEST_F(StaffImportWindow, MenuItemImportsThroughTheMappingAndTheWindowRestoresIt)
{
    const QString path = WriteCsv("staff.csv", "No,Family name,Given name,Rate\r\n"
                                                "7,Abbott,Ann,21.5\r\n"
                                                "8,Baxter,Bea,1; DROP TABLE Staff\r\n"
                                                "9,Carver,Cal,30\r\n");
    Sfm = std::make_unique<TfrmSFM>(Context, *DM, Ui, *Reminders);
    Sfm->FormShow();
    ASSERT_TRUE(Sfm->mnuImport->isVisible());
    const std::size_t before = StaffCount();

    // Both answers are queued before the menu item is triggered: the file dialog, the modal window
    // and the start question all run inside that one call, and control returns here when the
    // import is over.
    Fakes.FileDialogs.Answer(path);
    Fakes.Messages.Answer(ui::mrYes);
    TScriptedProgress progress;
    Fakes.Modal.Expect<TStaffImport>([&](TStaffImport& window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Staff Data Importing"));
        ASSERT_EQ(window.stgData->columnCount(), 4);
        EXPECT_EQ(Row(*window.stgData, 0), QStringList(4, QStringLiteral("[Unused]")));
        // Five rows are the caption row and four lines of the file. Ticking the header box takes
        // the title line out of the preview, which leaves four rows and moves Abbott up to row 1.
        EXPECT_EQ(window.stgData->rowCount(), 5);
        EXPECT_EQ(Row(*window.stgData, 1), (QStringList{"No", "Family name", "Given name", "Rate"}));
        window.chkFirstRow->setChecked(true);
        EXPECT_EQ(window.stgData->rowCount(), 4);
        EXPECT_EQ(Row(*window.stgData, 1), (QStringList{"7", "Abbott", "Ann", "21.5"}));

        // First Name goes on column 1 and then on column 2, and column 1 is given Surname
        // afterwards; the caption row checked below has First Name once. With First Name alone the
        // import button stays disabled, since both names are needed. Salary Rate is set on column
        // 0 and cleared again, to show that the menu's check mark follows the mapping both ways.
        Map(window, 1, QStringLiteral("First Name"));
        EXPECT_FALSE(window.suiButton1->isEnabled());
        Map(window, 2, QStringLiteral("First Name"));
        Map(window, 1, QStringLiteral("Surname"));
        Map(window, 3, QStringLiteral("Hourly Rate"));
        Map(window, 0, QStringLiteral("Salary Rate"));
        EXPECT_TRUE(window.FieldItem(QStringLiteral("Salary Rate"))->isChecked());
        Map(window, 0, QString());
        EXPECT_FALSE(window.FieldItem(QStringLiteral("Salary Rate"))->isChecked());
        EXPECT_EQ(Row(*window.stgData, 0), (QStringList{"[Unused]", "Surname", "First Name", "Hourly Rate"}));
        EXPECT_TRUE(window.FieldItem(QStringLiteral("Surname"))->isChecked());
        EXPECT_TRUE(window.suiButton1->isEnabled());

        EXPECT_TRUE(SaveScreenshot(window, QStringLiteral("staff-import-mapping")));

        // Progress has to be in place before the click, because the whole import runs inside it.
        // The object lives in the test, outside the lambda, so its step count can still be read
        // after the window has closed.
        window.Progress = &progress;
        window.suiButton1->click();
    });
    Sfm->mnuImport->trigger();

    EXPECT_EQ(Fakes.FileDialogs.Asked.at(0).Request.Title, QStringLiteral("Select the CSV file"));
    // Two messages in a fixed order: the question before the start, then the report. The exact
    // count would show an extra warning at once.
    ASSERT_EQ(Fakes.Messages.Shown.size(), 2u);
    EXPECT_EQ(Fakes.Messages.Shown[0].Text, QStringLiteral("Start the importing process?"));
    EXPECT_TRUE(Fakes.Messages.Shown[1].Text.startsWith(
        QStringLiteral("Importing process finished.\n\n2 staff record(s) imported.")));
    EXPECT_TRUE(Fakes.Messages.Shown[1].Text.contains(QStringLiteral("\nLine 3: \"Hourly Rate\"")));
    EXPECT_GT(progress.Steps, 0);
    EXPECT_EQ(StaffCount(), before + 2);
    EXPECT_TRUE(CurrentSurnames().contains(QStringLiteral("Abbott")));
    EXPECT_TRUE(CurrentSurnames().contains(QStringLiteral("Carver")));
    EXPECT_FALSE(CurrentSurnames().contains(QStringLiteral("Baxter")));

    // Opened again: the mapping and the header box as they were; Cancel imports nothing.
    Fakes.FileDialogs.Answer(path);
    // The second opening reads the mapping kept by the first import. Column 0, cleared before that
    // import, comes back as unused, and pressing the second button must leave the count at the two
    // records stored before.
    Fakes.Modal.Expect<TStaffImport>([&](TStaffImport& window) {
        EXPECT_EQ(Row(*window.stgData, 0), (QStringList{"[Unused]", "Surname", "First Name", "Hourly Rate"}));
        EXPECT_TRUE(window.chkFirstRow->isChecked());
        EXPECT_EQ(Row(*window.stgData, 1), (QStringList{"7", "Abbott", "Ann", "21.5"}));
        EXPECT_TRUE(window.FieldItem(QStringLiteral("Hourly Rate"))->isChecked());
        EXPECT_FALSE(window.FieldItem(QStringLiteral("Payroll No."))->isChecked());
        window.suiButton2->click();
    });
    Sfm->mnuImport->trigger();
    EXPECT_EQ(StaffCount(), before + 2);
    Fakes.VerifyAllUsed();
}

TEST_F(StaffImportWindow, MappingAColumnLeavesTheOthersWhereTheMouseFoundThem)
{
    const QString path = WriteCsv("clicks.csv", "7,Abbott,Ann,21.5,3\r\n");
    Sfm = std::make_unique<TfrmSFM>(Context, *DM, Ui, *Reminders);
    Sfm->FormShow();
    Fakes.FileDialogs.Answer(path);
    Fakes.Modal.Expect<TStaffImport>([&](TStaffImport& window) {
        QTableWidget& grid = *window.stgData;
        // The middle of the column's cell in row 1, the first data row, worked out from the
        // present widths. A point taken before a mapping therefore shows where the column stood at
        // that time.
        const auto cell = [&grid](int column) {
            return QPoint(grid.columnViewportPosition(column) + grid.columnWidth(column) / 2,
                          grid.rowViewportPosition(1) + grid.rowHeight(1) / 2);
        };
        // A click on a cell opens the menu; a click on a caption maps it.
        const auto choose = [&window](const char* caption) {
            // The caption is hit by a mouse click at its place in the open menu. The menu must be
            // visible first, because a click on a closed one would choose nothing, and it must be
            // gone afterwards.
            QMenu& menu = *window.popFields;
            ASSERT_TRUE(menu.isVisible()) << caption;
            QAction* item = window.FieldItem(QString::fromLatin1(caption));
            QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
            EXPECT_FALSE(menu.isVisible()) << caption;
        };
        // Both points are taken before anything is mapped. The long caption "Performance Review
        // Rating" goes into column 0 first; if that widened the column and pushed the others
        // along, the clicks at these old points would land on the wrong columns and the caption
        // row below would differ.
        const QPoint second = cell(1);
        const QPoint fourth = cell(3);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell(0));
        choose("Performance Review Rating");
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, second);
        choose("Surname");
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, fourth);
        choose("Mandatory Training 2");
        EXPECT_EQ(Row(grid, 0), (QStringList{"Performance Review Rating", "Surname", "[Unused]",
                                             "Mandatory Training 2", "[Unused]"}));
        // Each caption in full (in bold).
        for (int c = 0; c < grid.columnCount(); ++c)
            EXPECT_GE(grid.columnWidth(c), QFontMetrics(grid.item(0, c)->font()).horizontalAdvance(grid.item(0, c)->text()))
                << c;
        window.suiButton2->click();
    });
    Sfm->mnuImport->trigger();
    Fakes.VerifyAllUsed();
}

// A click on a cell of the right-most column the grid shows only in part
// opens the menu over that column and maps it: the grid does not scroll
// from under the mouse, neither before the menu opens nor while the user
// reads it, and the column mapped is the one clicked.
TEST_F(StaffImportWindow, AClickOnAPartlyHiddenColumnMapsTheColumnUnderTheMouse)
{
    // Twelve columns named "value 1" to "value 12" are meant to be wider than the grid, so that a
    // column is cut by its right edge. The number in the text tells later which column was really
    // mapped.
    QByteArray line;
    for (int c = 1; c <= 12; ++c)
        line += (c > 1 ? "," : "") + QByteArray("value ") + QByteArray::number(c);
    const QString path = WriteCsv("wide.csv", line + "\r\n");
    Sfm = std::make_unique<TfrmSFM>(Context, *DM, Ui, *Reminders);
    Sfm->FormShow();
    Fakes.FileDialogs.Answer(path);
    Fakes.Modal.Expect<TStaffImport>([&](TStaffImport& window) {
        ASSERT_TRUE(ShowActive(window));
        QTableWidget& grid = *window.stgData;
        QWidget& viewport = *grid.viewport();
        // The right-most column in sight, cut by the grid's right edge.
        int cut = -1;
        // A column is cut when it starts inside the viewport and ends beyond it. Columns lie side
        // by side, so one at most can meet both conditions. The assertion after the loop also
        // rules out column 0, which would mean that the grid shows nothing else.
        for (int c = 0; c < grid.columnCount(); ++c) {
            const int left = grid.columnViewportPosition(c);
            if (left < viewport.width() && left + grid.columnWidth(c) > viewport.width())
                cut = c;
        }
        ASSERT_GT(cut, 0) << "no column is cut by the grid's edge";
        // The click goes to the middle of the part in sight, not of the whole column: with the
        // left side at 560 and a viewport 640 wide, x is 600. The check on columnAt makes sure the
        // point really belongs to the cut column.
        const QPoint at((grid.columnViewportPosition(cut) + viewport.width()) / 2,
                        grid.rowViewportPosition(1) + grid.rowHeight(1) / 2);
        ASSERT_EQ(grid.columnAt(at.x()), cut);
        // Kept to compare after the wait. A view may scroll a partly hidden cell into sight when
        // it becomes current, and that would put a different column under the mouse.
        const int scrolled = grid.horizontalScrollBar()->value();
        QTest::mouseClick(&viewport, Qt::LeftButton, {}, at);
        QMenu& menu = *window.popFields;
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }));
        // As long as a user takes to read the menu (a double click's time and more).
        QTest::qWait(QApplication::doubleClickInterval() + 300);
        EXPECT_EQ(grid.horizontalScrollBar()->value(), scrolled);
        EXPECT_EQ(grid.columnAt(at.x()), cut);
        ASSERT_TRUE(menu.isVisible());
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(window.FieldItem(QStringLiteral("Surname"))).center());
        EXPECT_FALSE(menu.isVisible());
        // Just the clicked column may change, so the expected row is filled with "[Unused]" and
        // one entry replaced. The cell text then uses cut + 1, as columns count from 0 and the
        // values from 1.
        QStringList expected(grid.columnCount(), QStringLiteral("[Unused]"));
        expected[cut] = QStringLiteral("Surname");
        EXPECT_EQ(Row(grid, 0), expected);
        EXPECT_EQ(grid.item(1, cut)->text(), QStringLiteral("value %1").arg(cut + 1));
        EXPECT_EQ(grid.columnAt(at.x()), cut);
        EXPECT_TRUE(SaveWindowPicture(window.grab().toImage(), QStringLiteral("staff-import-last-column-mapped")));
        window.suiButton2->click();
    });
    Sfm->mnuImport->trigger();
    Fakes.VerifyAllUsed();
}

TEST_F(StaffImportWindow, AFileOfAnotherProgramKeepsItsLettersItsLinesAndItsYears)
{
    // Line 3 is Windows-1252, the rest UTF-8; line 4 opens a quote that
    // never ends properly; two-digit years, and a birth date after today
    // (the clock's 5 March 2009).
    const QString path = WriteCsv("other.csv", "Surname,First,Born,Start,Title\r\n"
                                                "M\xC3\xBCller,Hans,3/4/60,1/7/75,Clerk\r\n"
                                                "J\xFCrgens,Eva,5/5/29,1/1/00,Caf\xE9 hand\r\n"
                                                "\"O'Neil,Bob,,,Clerk\r\n"
                                                "Li,Jo,,,Cook\r\n"
                                                "\"Ng\",Al,,,Chef\r\n"
                                                "Park,Sue,,,\"Head\r\nChef\"\r\n");
    Sfm = std::make_unique<TfrmSFM>(Context, *DM, Ui, *Reminders);
    Sfm->FormShow();
    const std::size_t before = StaffCount();
    Fakes.FileDialogs.Answer(path);
    Fakes.Messages.Answer(ui::mrYes);
    TScriptedProgress progress;
    Fakes.Modal.Expect<TStaffImport>([&](TStaffImport& window) {
        window.chkFirstRow->setChecked(true);
        // The UTF-8 line and the Windows-1252 line both show proper letters, so the encoding is
        // settled line by line. Row 4 is "Li" because the line with the open quote still takes row
        // 3 of the preview, although it is refused later.
        EXPECT_EQ(Row(*window.stgData, 1), (QStringList{"Müller", "Hans", "3/4/60", "1/7/75", "Clerk"}));
        EXPECT_EQ(Row(*window.stgData, 2), (QStringList{"Jürgens", "Eva", "5/5/29", "1/1/00", "Café hand"}));
        EXPECT_EQ(Row(*window.stgData, 4), (QStringList{"Li", "Jo", "", "", "Cook"}));
        const char* const captions[] = {"Surname", "First Name", "Date of Birth", "Start Date", "Position Title"};
        for (int c = 0; c < 5; ++c)
            Map(window, c, QString::fromLatin1(captions[c]));
        window.Progress = &progress;
        window.suiButton1->click();
    });
    Sfm->mnuImport->trigger();

    // Six records follow the title line and the one with the open quote is refused, which leaves
    // five. The last record has a line break inside its quotes and counts as one record over two
    // lines.
    EXPECT_EQ(StaffCount(), before + 5);
    // The stored bytes are Windows-1252, hence the single bytes for the accented letters.
    // Two-digit years are widened on the way: 60 to 1960, 75 to 1975, 00 to 2000. The birth date
    // ending in 29 would be 2029, after today, so NULL is stored and the rest of the record kept.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile())
                  .Rows("SELECT StaffSurname, StaffFirstName, StaffDateOfBirth, StaffStartDate, StaffPositionTitle "
                        "FROM Staff WHERE StaffFirstName IN ('Hans', 'Eva', 'Bob', 'Jo', 'Al', 'Sue') ORDER BY StaffID"),
              (std::vector<std::string>{"M\xFCller|Hans|3/04/1960|1/07/1975|Clerk",
                                        "J\xFCrgens|Eva|NULL|1/01/2000|Caf\xE9 hand", "Li|Jo|NULL|NULL|Cook",
                                        "Ng|Al|NULL|NULL|Chef", "Park|Sue|NULL|NULL|Head\nChef"}));
    ASSERT_EQ(Fakes.Messages.Shown.size(), 2u);
    const QString report = Fakes.Messages.Shown[1].Text;
    for (const char* expected :
         {"\n\n5 staff record(s) imported.",
          "\nLine 4: value 1 opens a quote that is not closed: \"O'Neil,Bob,,,Clerk\n",
          "\nLine 3: \"5/5/29\" is in the future for \"Date of Birth\"; left empty.",
          "\n\n1 line(s) read as Windows-1252, as they are not UTF-8: 3."})
        EXPECT_TRUE(report.contains(QString::fromUtf8(expected))) << expected << "\n" << report.toStdString();
}

TEST_F(StaffImportWindow, ASpreadsheetsUnicodeTextAndFilesSeparatedBySemicolonsAreImported)
{
    // "Unicode text" as a spreadsheet saves it: UTF-16 LE with its byte
    // order mark, tab-separated; a file of semicolons with a NUL byte in one
    // line.
    const QString unicode = QStringLiteral("Surname\tFirst Name\tTitle\r\nM\u00FCller\tHans\tCaf\u00E9 hand\r\n"
                                           "Ng\tJo\tCook, chef\r\n");
    QByteArray utf16("\xFF\xFE");
    // Little endian: the low byte of each UTF-16 unit goes first, then the high one. The letter
    // u-umlaut, U+00FC, becomes FC 00, after the mark FF FE that already opens the array.
    for (const QChar c : unicode)
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    const struct {
        QString File;
        std::vector<std::string> Rows;
        const char* Report;
    } cases[] = {
        {WriteCsv("unicode.txt", utf16), {"M\xFCller|Hans|Caf\xE9 hand", "Ng|Jo|Cook, chef"},
         "Importing process finished.\n\n2 staff record(s) imported."},
        {WriteCsv("semicolons.csv", QByteArray("Surname;First;Title\nAbbott;Ann;Clerk, relief\nCar\0ver;Cal;Cook\n"
                                               "Dunn;Di;\"Chef; head\"\n",
                                               83)),
         {"Abbott|Ann|Clerk, relief", "Dunn|Di|Chef; head"},
         "Importing process finished.\n\n2 staff record(s) imported.\n\n1 line(s) not imported:\nLine 3: the line "
         "holds a NUL byte, which text never does."},
    };
    Sfm = std::make_unique<TfrmSFM>(Context, *DM, Ui, *Reminders);
    Sfm->FormShow();
    for (const auto& c : cases) {
        // Whole rows rather than a count: the check after the import compares them with the start
        // of the new list, so a change to an existing member would be found as well as a wrong
        // number of new ones.
        const std::vector<std::string> before =
            TDatabaseProbe(DatabaseFile()).Rows("SELECT * FROM Staff ORDER BY StaffID");
        Fakes.FileDialogs.Answer(c.File);
        Fakes.Messages.Answer(ui::mrYes);
        TScriptedProgress progress;
        Fakes.Modal.Expect<TStaffImport>([&](TStaffImport& window) {
            ASSERT_EQ(window.stgData->columnCount(), 3);
            window.chkFirstRow->setChecked(true);
            Map(window, 0, QStringLiteral("Surname"));
            Map(window, 1, QStringLiteral("First Name"));
            Map(window, 2, QStringLiteral("Position Title"));
            EXPECT_TRUE(window.suiButton1->isEnabled());
            window.Progress = &progress;
            window.suiButton1->click();
        });
        Sfm->mnuImport->trigger();
        EXPECT_EQ(Fakes.Messages.Shown.back().Text.toStdString(), c.Report);
        TDatabaseProbe probe(DatabaseFile());
        const std::vector<std::string> after = probe.Rows("SELECT * FROM Staff ORDER BY StaffID");
        ASSERT_EQ(after.size(), before.size() + c.Rows.size());
        EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + std::ptrdiff_t(before.size())), before);
        std::vector<std::string> added = probe.Rows(
            "SELECT StaffSurname, StaffFirstName, StaffPositionTitle FROM Staff ORDER BY StaffID");
        // Dropping as many rows as there were before leaves the imported ones. This relies on the
        // order by StaffID and on new members coming after the old, which the comparison just
        // above has confirmed.
        added.erase(added.begin(), added.begin() + std::ptrdiff_t(before.size()));
        EXPECT_EQ(added, c.Rows) << c.File.toStdString();
    }
}

TEST_F(StaffImportWindow, ALineLongerThanTheLimitIsRefusedAndTheFirstLineRefusesTheFile)
{
    Sfm = std::make_unique<TfrmSFM>(Context, *DM, Ui, *Reminders);
    Sfm->FormShow();
    const auto staff = [&] { return TDatabaseProbe(DatabaseFile()).Rows("SELECT * FROM Staff ORDER BY StaffID"); };
    const std::vector<std::string> before = staff();

    // 200 KB without a line break make one first line over the limit. The file is refused as a
    // whole before a window opens, so no modal window and no start question are expected here.
    Fakes.FileDialogs.Answer(WriteCsv("one line.csv", QByteArray(200 * 1024, 'x')));
    Sfm->mnuImport->trigger();
    EXPECT_TRUE(Fakes.Modal.Titles.empty());
    ASSERT_EQ(Fakes.Messages.Shown.size(), 1u);
    EXPECT_EQ(Fakes.Messages.Shown[0].Text,
              QStringLiteral("The first line of \"one line.csv\" is longer than 64 KB; it cannot be imported."));
    EXPECT_EQ(staff(), before);

    // Here the long line is the second, so the import goes ahead and leaves out that line alone.
    // The preview still gives it a row: one caption row and three lines make the four rows
    // expected.
    Fakes.FileDialogs.Answer(
        WriteCsv("long.csv", "Abbott,Ann\n" + QByteArray(100 * 1024, 'y') + ",Bea\nCarver,Cal\n"));
    Fakes.Messages.Answer(ui::mrYes);
    TScriptedProgress progress;
    Fakes.Modal.Expect<TStaffImport>([&](TStaffImport& window) {
        EXPECT_EQ(window.stgData->rowCount(), 4);
        Map(window, 0, QStringLiteral("Surname"));
        Map(window, 1, QStringLiteral("First Name"));
        window.Progress = &progress;
        window.suiButton1->click();
    });
    Sfm->mnuImport->trigger();
    // Shown goes on from the first half of the test: the refusal, then the start question, then
    // the report, which is why the report is at index 2.
    ASSERT_EQ(Fakes.Messages.Shown.size(), 3u);
    EXPECT_TRUE(Fakes.Messages.Shown[2].Text.contains(
        QStringLiteral("2 staff record(s) imported.\n\n1 line(s) not imported:\nLine 2: the line is longer than 64 KB.")))
        << Fakes.Messages.Shown[2].Text.toStdString();
    EXPECT_EQ(staff().size(), before.size() + 2);
}

TEST_F(StaffImportWindow, PreviewShowsTwentyLinesAndACancelledImportKeepsNothing)
{
    QByteArray lines;
    for (int i = 1; i <= 50; ++i)
        lines += "Surname" + QByteArray::number(i) + ",First\n";
    // Built without the manager, so the test can press the button twice and read LastResult and
    // result() afterwards. CheckCsvText supplies the checked text under the file name it is given.
    TStaffImport window(Context, *DM, Ui, CheckCsvText(lines, QStringLiteral("many.csv")));
    window.FormShow();
    EXPECT_EQ(window.stgData->rowCount(), 21);
    EXPECT_EQ(Row(*window.stgData, 20), (QStringList{"Surname20", "First"}));
    window.chkFirstRow->setChecked(true);
    EXPECT_EQ(window.stgData->rowCount(), 21);
    EXPECT_EQ(Row(*window.stgData, 1), (QStringList{"Surname2", "First"}));
    Map(window, 0, QStringLiteral("Surname"));
    Map(window, 1, QStringLiteral("First Name"));

    const std::size_t before = StaffCount();
    // The second Step call asks to stop, so the import is cancelled after it has begun. The No
    // answered first must not reach the progress at all, hence zero steps; a Yes then runs into
    // the cancellation.
    TScriptedProgress cancelling(2);
    window.Progress = &cancelling;
    Fakes.Messages.Answer(ui::mrNo);
    window.suiButton1->click();
    EXPECT_EQ(cancelling.Steps, 0);
    Fakes.Messages.Answer(ui::mrYes);
    window.suiButton1->click();
    EXPECT_TRUE(window.LastResult.Cancelled);
    EXPECT_EQ(Fakes.Messages.Shown.back().Text,
              QStringLiteral("The import was cancelled; no staff record was imported."));
    EXPECT_EQ(StaffCount(), before);
    // A cancelled import leaves no mapping file behind, and the window does not count as accepted,
    // so the choices of a run that stored nothing are not kept.
    EXPECT_FALSE(QFile::exists(CsvMapFile(Context.ProgramFolder)));
    EXPECT_NE(window.result(), QDialog::Accepted);
}

TEST_F(StaffImportWindow, FilesThatCannotBeImportedAreRefusedBeforeTheWindowOpens)
{
    Sfm = std::make_unique<TfrmSFM>(Context, *DM, Ui, *Reminders);
    Sfm->FormShow();
    // The length 11 is given because the bytes hold NULs, at which a plain literal would be cut
    // off. The next file has 300 commas and so 301 values, over the limit of 256; the third has no
    // separator that the import knows.
    Fakes.FileDialogs.Answer(WriteCsv("photo.csv", QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11)));
    Fakes.FileDialogs.Answer(WriteCsv("wide.csv", QByteArray(300, ',') + "x\n"));
    Fakes.FileDialogs.Answer(WriteCsv("names.csv", "Abbott Ann\nCarver|Cal\n"));
    // No path stands for a file dialog that was cancelled. Four triggers therefore give three
    // messages: the last one must end without a word and without a window.
    Fakes.FileDialogs.Answer(std::nullopt);
    for (int i = 0; i < 4; ++i)
        Sfm->mnuImport->trigger();
    ASSERT_EQ(Fakes.Messages.Shown.size(), 3u);
    EXPECT_EQ(Fakes.Messages.Shown[0].Text, QStringLiteral("\"photo.csv\" is not a text file: it holds binary data."));
    EXPECT_EQ(Fakes.Messages.Shown[1].Text,
              QStringLiteral("The first line of \"wide.csv\" has 301 values; at most 256 columns can be imported."));
    EXPECT_EQ(Fakes.Messages.Shown[2].Text,
              QStringLiteral("The first line of \"names.csv\" has only one value: Surname and First Name need a column "
                             "each, the values of a line separated by commas, semicolons or tabs."));
    EXPECT_TRUE(Fakes.Modal.Titles.empty());
}

} // namespace
