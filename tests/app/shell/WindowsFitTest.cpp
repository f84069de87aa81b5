// Every window of the program opens within the screen's free area, with
// every button outside a scrolled body in sight: the test screen is
// 1024x768 (and, run again by ctest, a laptop's 1366x720 work area).
#include "ShellTestSupport.h"

#include "DM1.h"
#include "EditorDialogs.h"
#include "HelpViewer.h"
#include "PageSetupDialog.h"
#include "QUVDlgWait.h"
#include "QUVPasswordDialog.h"
#include "SpellCheckDialog.h"
#include "SpellChecker.h"
#include "WindowScreenshots.h"
#include "frmAbout.h"
#include "frmAdvice.h"
#include "frmChangeDatabase.h"
#include "CompanyDataDialog.h"
#include "frmCriticalDate.h"
#include "frmDatabaseMaintenance.h"
#include "frmDocsPreview.h"
#include "frmEula.h"
#include "frmExportDocs.h"
#include "frmImportDoc.h"
#include "frmInstallPackage.h"
#include "frmMain.h"
#include "frmPreferences.h"
#include "frmPrinting.h"
#include "frmReportPreview.h"
#include "frmSFMImportCSV.h"
#include "frmSimpleEditor.h"
#include "frmSplash.h"
#include "frmStaffFileManager.h"
#include "frmStaffLifecycle.h"
#include "frmStaffRecordSheet.h"
#include "StaffGrid.h"
#include "WizardFrame.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Text for failure messages: the size first, then the top left corner, as in "1024x768 at 0,0".
std::string Describe(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," +
           std::to_string(r.y());
}

// A button in a form's scrolled body is in sight once scrolled to.
bool Scrolled(const QWidget& widget, const QWidget& window)
{
    // The walk starts at the parent and stops at the window, so a scroll area that is the widget
    // or the window itself does not count. The corner button of a table view has the table as its
    // parent and so counts as scrolled.
    for (const QWidget* w = widget.parentWidget(); w && w != &window; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w))
            return true;
    return false;
}

// googletest makes a new fixture object for every test, so Checked starts from 0 in both tests.
class WindowsFit : public TProgramFixture {
protected:
    void SetUp() override
    {
        FirstRun();
        // A fatal failure in SetUp keeps the test body from running, so the bodies use DM and
        // App's windows without checking that the program started.
        ASSERT_TRUE(Start());
        DM = App->DMGeneral();
        // Excludes the space taken by task bars and panels. It is read once, so the checks assume
        // the screen does not change during a test.
        Screen = QGuiApplication::primaryScreen()->availableGeometry();
    }

    // The window as it shows now: its frame within the screen's free area,
    // each button outside a scrolled body within the window and the screen.
    void ExpectFits(QWidget& window, const QString& name)
    {
        // A failed ASSERT leaves just this function, not its caller. The test goes on, but Checked
        // misses one and the total in the first test fails too.
        ASSERT_TRUE(window.isVisible()) << name.toStdString();
        // The platform's answer to a maximised window's show.
        QCoreApplication::processEvents();
        // Counted before the geometry is judged: a window that does not fit still counts as
        // reached.
        ++Checked;
        // frameGeometry takes in the title bar and borders. A frame exactly as large as the free
        // area passes, since contains accepts shared edges.
        EXPECT_TRUE(Screen.contains(window.frameGeometry()))
            << name.toStdString() << ": " << Describe(window.frameGeometry()) << " on " << Describe(Screen);
        // Searches the whole tree of children, and finds check boxes, radio buttons and tool
        // buttons as well as push buttons.
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            // A button on a tab page that is not current is hidden from the window and is skipped,
            // so a tabbed window is judged by the page it opens on.
            if (!button->isVisibleTo(&window) || Scrolled(*button, window))
                continue;
            // The same rectangle is taken in window and in screen coordinates. A button 80 wide at
            // x 960 in a window 1024 wide ends at 1040 and fails, even where the screen is wide
            // enough to hold it.
            const QRect inWindow(button->mapTo(&window, QPoint()), button->size());
            const QRect onScreen(button->mapToGlobal(QPoint()), button->size());
            EXPECT_TRUE(window.rect().contains(inWindow) && Screen.contains(onScreen))
                << name.toStdString() << ": \"" << button->text().toStdString() << "\" "
                << Describe(onScreen) << " on " << Describe(Screen);
        }
        // The EXPECTs above do not return, so a window that fails its checks is pictured as well,
        // under a name such as "fit-main".
        if (!qEnvironmentVariableIsEmpty("QUV_SCREENSHOT_DIR"))
            SaveScreenshot(window.grab().toImage(), QStringLiteral("fit-") + name);
    }

    void ShowAndCheck(QWidget& window, const QString& name)
    {
        window.show();
        ExpectFits(window, name);
        // Nothing may touch the window after this call: the splash, for one, frees itself on
        // closing.
        window.close();
    }

    // The next modal dialog is checked, then left (a wizard by its Cancel).
    void CheckNextDialog(const QString& name)
    {
        // Call this before the action that opens the dialog. The handler runs after this method
        // has returned, so it holds its own copy of the name.
        Fakes.Modal.Expect([this, name](QDialog& dialog) {
            ExpectFits(dialog, name);
            if (auto* wizard = dynamic_cast<TWizardFrame*>(&dialog)) {
                // The answer is queued before the click, because click() runs the Cancel handler
                // before it returns.
                Fakes.Messages.Answer(ui::mrYes);
                wizard->butCancel->click();
            }
        });
    }

    // Borrowed from App; the dialogs built in the tests take it by reference.
    TDMGeneral* DM = nullptr;
    QRect Screen;
    int Checked = 0;
};

TEST_F(WindowsFit, EveryWindowOpensWithinTheScreen)
{
    TAppContext& context = App->Context();
    ui::TUiServices& services = App->Services();
    TMain& main = *App->Main();
    // The main window must already be visible after SetUp. It is not closed here, as its actions
    // are triggered further down.
    ExpectFits(main, QStringLiteral("main"));
    ShowAndCheck(*App->frmEditor(), QStringLiteral("editor"));
    ShowAndCheck(*App->frmPP(), QStringLiteral("document-preview"));
    ShowAndCheck(*App->ReportPreview(), QStringLiteral("report-preview"));
    ShowAndCheck(*App->Printing(), QStringLiteral("printing"));

    // The staff file manager, the windows it opens and the staff dialogs.
    TfrmSFM& sfm = *App->frmSFM();
    // Shown without ShowAndCheck, which would close it before its Add and Find handlers have run.
    sfm.show();
    ExpectFits(sfm, QStringLiteral("staff-file-manager"));
    CheckNextDialog(QStringLiteral("record-sheet"));
    sfm.butAddClick();
    sfm.butFindClick();
    ASSERT_TRUE(sfm.FindWindow);
    ExpectFits(*sfm.FindWindow, QStringLiteral("staff-find"));
    sfm.FindWindow->close();
    sfm.close();
    {
        TfrmTerminate terminate(*DM);
        ShowAndCheck(terminate, QStringLiteral("staff-terminate"));
        TfrmSFMDel remove(*DM);
        ShowAndCheck(remove, QStringLiteral("staff-delete"));
        TEditNotes notes(*DM);
        ShowAndCheck(notes, QStringLiteral("staff-notes"));
        TFCriticalDate date(*DM);
        ShowAndCheck(date, QStringLiteral("critical-date"));
        TFCriticalDatesDialog dates;
        ShowAndCheck(dates, QStringLiteral("critical-dates-question"));
        TAddStaffDocument document(*DM, services);
        ShowAndCheck(document, QStringLiteral("add-staff-document"));
        // The CSV is given as text, a heading line and one row, so no file has to be chosen.
        TStaffImport import(context, *DM, services,
                            TCsvFileText{QByteArrayLiteral("Surname,First Name\r\nNguyen,Olivia\r\n"), 2});
        import.FormShow();
        ShowAndCheck(import, QStringLiteral("staff-import"));
    }
    CheckNextDialog(QStringLiteral("staff-reports"));
    main.actSFMReports->trigger();

    // The wizards.
    const std::pair<QAction*, const char*> wizards[] = {
        {main.actWzRecStaff, "recruiting-wizard"}, {main.actWzStartUpData, "start-up-wizard"},
        {main.actWZSalaryReview, "salary-review-wizard"}, {main.actWzGettingCompliant, "getting-started-wizard"},
        {main.actWzExitStaff, "exit-wizard"}};
    // An action that opens no dialog leaves its expectation unmet, which the check of Remaining at
    // the end reports.
    for (const auto& [action, name] : wizards) {
        CheckNextDialog(QString::fromLatin1(name));
        action->trigger();
    }

    // The shell's dialogs.
    {
        TAbout about(context, *DM);
        ShowAndCheck(about, QStringLiteral("about"));
        TEULA eula(*DM);
        ShowAndCheck(eula, QStringLiteral("licence"));
        TAdvice advice(*DM, services);
        ShowAndCheck(advice, QStringLiteral("advice"));
        TPreferences preferences(context, *DM, services);
        ShowAndCheck(preferences, QStringLiteral("preferences"));
        TChangeDatabase company(*DM);
        ShowAndCheck(company, QStringLiteral("company-selector"));
        TDBMaintenance maintenance(context, *DM, services, [] {});
        ShowAndCheck(maintenance, QStringLiteral("maintenance"));
        TExportDocs exportDocs(context, *DM, services);
        ShowAndCheck(exportDocs, QStringLiteral("export-documents"));
        TImportDoc importDoc(context, *DM, services, nullptr);
        ShowAndCheck(importDoc, QStringLiteral("import-document"));
        TInstallPackage package(context, *DM, services, [] {});
        ShowAndCheck(package, QStringLiteral("install-package"));
        TCompanyDataDialog companyData;
        ShowAndCheck(companyData, QStringLiteral("company-data"));
        // Must be on the heap: a local object that frees itself would be destroyed a second time
        // at the end of the block.
        auto* splash = new TSplash(context, DM); // frees itself when closed
        ShowAndCheck(*splash, QStringLiteral("splash"));
        ui::THelpViewer help;
        ShowAndCheck(help, QStringLiteral("help"));
        ui::TQUVPassDialog password(services);
        ShowAndCheck(password, QStringLiteral("database-password"));
        // Only a stopped wait closes (and frees) its dialog.
        auto* wait = new ui::TfrmWait;
        wait->show();
        ExpectFits(*wait, QStringLiteral("wait"));
        wait->StopWait();
    }

    // The editor's dialogs.
    {
        // The braces matter: with round brackets this line would declare a function taking a
        // function, not a dialog. The borders dialog below needs them for the same reason.
        TParagraphDialog paragraph{QTextBlockFormat()};
        ShowAndCheck(paragraph, QStringLiteral("editor-paragraph"));
        TBulletsDialog bullets(QTextListFormat::ListDisc);
        ShowAndCheck(bullets, QStringLiteral("editor-bullets"));
        TTabsDialog tabs({});
        ShowAndCheck(tabs, QStringLiteral("editor-tabs"));
        TBordersDialog borders{QTextBlockFormat()};
        ShowAndCheck(borders, QStringLiteral("editor-borders"));
        TSymbolDialog symbol;
        ShowAndCheck(symbol, QStringLiteral("editor-symbol"));
        ui::TPageSetupDialog page(services, ui::TPageSetup{},
                                  {QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter)});
        ShowAndCheck(page, QStringLiteral("page-setup"));
        ui::TSpellChecker checker(QString::fromStdString(Dir.Path("words.txt")));
        // Declared before the dialog that works on it, so that it is destroyed after the dialog.
        // "sentense" is the misspelt word.
        QTextDocument text(QStringLiteral("A sentense with a mistake."));
        ui::TSpellCheckDialog spelling(services, checker, text);
        ShowAndCheck(spelling, QStringLiteral("spell-check"));
    }
    EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    // 5 windows up to printing, 11 for staff, 5 wizards, 14 of the shell and 7 of the editor make
    // 42. Change the number whenever a check is added or removed; it also catches a dialog handler
    // that never ran.
    EXPECT_EQ(Checked, 42);
}

// On a screen of 1280x800 (ctest runs these tests again on one) the record
// sheet's pages need no sideways scrolling, and the staff file manager,
// taking the screen's width, shows its current list's Personal Data and
// Recruitment columns whole, a member of usual values in it.
TEST_F(WindowsFit, OnAWideScreenTheStaffWindowsShowTheirBoxesAndColumns)
{
    // The skip ends the test here, so a 1024 wide screen reports it as skipped, not failed.
    if (Screen.width() < 1280)
        GTEST_SKIP() << "a screen of " << Screen.width() << " pixels is narrower than 1280";
    // Written before the staff file manager opens, under the ABN of the program's current
    // business; the handler below expects exactly this one row in the current list.
    TDatabaseProbe(DatabaseFile())
        .Exec("INSERT INTO Staff (StaffABN, StaffPayrollNumber, StaffSurname, StaffFirstName, StaffDateOfBirth, "
              "StaffDepartment, StaffPositionTitle, StaffSource, StaffStartDate, StaffStatus, StaffSalary, "
              "StaffHourlyRate) VALUES (:ABN, 'S003', 'Sharma', 'Priya', '22/01/2001', 'Administration', "
              "'Apprentice Cook', 'Internet Ad', '4/03/2024', 'Part Time', 'Wage', 24.1)",
              {TSqlParam::Text("ABN", App->Context().BusinessABN)});
    // Runs while the trigger at the end of the test is in progress, so capturing locals by
    // reference holds. An ASSERT in here leaves the handler, not the test.
    Fakes.Modal.Expect<TfrmSFM>([&](TfrmSFM& sfm) {
        ExpectFits(sfm, QStringLiteral("wide-staff-file-manager"));
        // The screen's width less a desktop's frame.
        EXPECT_GE(sfm.width(), Screen.width() - 16);
        TStaffGrid& grid = sfm.Grid(TStaffState::Current);
        ASSERT_EQ(grid.model()->rowCount(), 1);
        const std::vector<ui::TColumnBand>& bands = grid.BandHeader().Bands();
        ASSERT_GE(bands.size(), 2u);
        EXPECT_EQ(bands[1].Caption, QStringLiteral("Recruitment"));
        // The band's last column: a band with First 5 and Count 4 ends at column 8.
        const int last = bands[1].First + bands[1].Count - 1;
        // Left edge plus width gives the column's right edge within the viewport: 1100 + 120 =
        // 1220 fits in 1240, but not in 1200.
        EXPECT_LE(grid.columnViewportPosition(last) + grid.columnWidth(last), grid.viewport()->width())
            << grid.model()->headerData(last, Qt::Horizontal).toString().toStdString();

        // Queued inside the outer handler, just ahead of the Add click that opens the sheet.
        Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
            ExpectFits(sheet, QStringLiteral("wide-record-sheet"));
            // Within a desktop's frame: 8 pixels a side, 32 for the title bar.
            sheet.resize(sheet.size().boundedTo(Screen.size() - QSize(16, 40)));
            QCoreApplication::processEvents();
            for (int page = 0; page < sheet.suiPageControl1->count(); ++page) {
                sheet.suiPageControl1->setCurrentIndex(page);
                // Lets the layout of the page just chosen settle, as the scroll bar's range is
                // read next.
                QCoreApplication::processEvents();
                auto* area = qobject_cast<QAbstractScrollArea*>(sheet.suiPageControl1->widget(page));
                ASSERT_NE(area, nullptr) << page;
                // A maximum of 0 means that there is nothing to scroll to.
                EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0)
                    << sheet.suiPageControl1->tabText(page).toStdString();
            }
            // On a screen 800 high the tallest page needs no scrolling either.
            if (Screen.height() < 800)
                return;
            // The loop left the last page current, so the first is chosen again and laid out
            // before it is measured.
            sheet.suiPageControl1->setCurrentIndex(0);
            QCoreApplication::processEvents();
            // The plain cast relies on the loop, which has already asserted that page 0 is a
            // scroll area.
            EXPECT_EQ(static_cast<QAbstractScrollArea*>(sheet.suiPageControl1->widget(0))->verticalScrollBar()->maximum(),
                      0);
        });
        sfm.butAddClick();
    });
    App->Main()->actSFM->trigger();
    // Covers the nested record sheet expectation too: it stays unmet if Add opens no sheet.
    EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
}

} // namespace
