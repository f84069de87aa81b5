/*
 * Brings the program up, wires its windows together and takes it down again. The constructor gives
 * the engine its dialogs and installs the sleeper; Start then finds the data folder, loads the
 * settings, seeds a database if needed and opens the data module. Only when that succeeds does
 * CreateWindows build the windows, which share the context, the data module and the services, and
 * connect the main window's actions to the wizards and reports. Exec is for a Start that returned
 * true; after false the caller takes ExitCode. The destructor also copes with a start that stopped
 * half way.
 */
#include "TessalineApp.h"

#include "CompanyDataDialog.h"
#include "DM1.h"
#include "DataFolder.h"
#include "DocumentPrinter.h"
#include "EngineDialogs.h"
#include "MessageService.h"
#include "ModalRunner.h"
#include "Program.h"
#include "ProgramIcon.h"
#include "QUVDlgWait.h"
#include "QUVMain.h"
#include "RtfReader.h"
#include "ScreenFit.h"
#include "ShellDocumentOutput.h"
#include "StaffReminders.h"
#include "UiServices.h"
#include "WaitCursor.h"
#include "UiText.h"
#include "WaitingSleeper.h"
#include "frmDocsPreview.h"
#include "frmMain.h"
#include "frmPrinting.h"
#include "frmReportPreview.h"
#include "frmSFMReports.h"
#include "frmSimpleEditor.h"
#include "frmSplash.h"
#include "ProgressDialog.h"
#include "frmStaffFileManager.h"
#include "frmExitStaffWizard.h"
#include "frmGettingCompliantWizard.h"
#include "frmRecruitingStaffWizard.h"
#include "frmSalaryReviewWizard.h"
#include "frmStaffStartUpWizard.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cstdio>
#include <optional>

// Services passed in the options are borrowed and must outlive this object; without them it makes
// and owns a set. The dialogs and the sleeper are in place before Start opens the database, so a
// password request or a lock wait during the opening already has its window.
TTessalineApp::TTessalineApp(TQUVEngineContext& engine, TStartOptions options)
    : engine_(engine), options_(std::move(options)), screenFit_(std::make_unique<ui::TScreenFit>())
{
    if (options_.Services) {
        services_ = options_.Services;
    } else {
        ownServices_ = std::make_unique<ui::TUiServices>();
        services_ = ownServices_.get();
    }
    engine_.SetDialogs(std::make_unique<ui::TQtEngineDialogs>(*services_));
    sleeper_ = std::make_unique<ui::TWaitingSleeper>();
}

TTessalineApp::~TTessalineApp()
{
    // The data module is freed after the output and the reminders, so its links to them are cut
    // first. It is null here when the start failed before making it.
    if (dm_) {
        dm_->SetDocumentOutput(nullptr);
        dm_->OnRestored = nullptr;
    }
    wizardServices_.reset();
    output_.reset();
    printing_.reset();
    pp_.reset();
    printer_.reset();
    reportPreview_.reset();
    sfm_.reset();
    reminders_.reset();
    calendar_.reset();
    editor_.reset();
    main_.reset();
    // Deleting null does nothing, so a start that made no splash passes here too.
    delete splash_.data();
    dm_.reset();
    companyPrompt_.reset();
    // Goes after the data module, so that engine waits while the module closes still run through
    // it; its destructor puts the earlier clock back.
    sleeper_.reset();
    // The engine outlives the services its dialogs would use.
    engine_.SetDialogs(nullptr);
}

// Null until CreateWindows has made the splash.
TSplash* TTessalineApp::Splash() const
{
    return splash_.data();
}

// Records exit code 1 and writes the reason to stderr before the message box is asked for, so the
// console has it first.
void TTessalineApp::Fail(const std::string& message)
{
    exitCode_ = 1;
    std::fprintf(stderr, "%s: %s\n", ProgramName, message.c_str());
    services_->Messages().ShowError(ui::ToQString(message));
}

bool TTessalineApp::Start()
{
    // Must come before the data folder is looked up: Qt builds AppDataLocation from the
    // application name.
    QCoreApplication::setApplicationName(QString::fromLatin1(ProgramName));
    // The icon of every window, and the desktop entry the window belongs to.
    QGuiApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("tessaline"));
    const QString exeFolder = QCoreApplication::applicationDirPath();
    const QString seedFile = options_.SeedDatabase.isEmpty() ? ShippedDatabasePath(exeFolder) : options_.SeedDatabase;
    // Declared outside the try block because the handler for EStartupError has to know whether the
    // database was copied in this run.
    bool seeded = false;
    try {
        const QString folder = !options_.DataFolder.isEmpty()
                                   ? options_.DataFolder
                                   : ResolveDataFolder(exeFolder, QStandardPaths::writableLocation(
                                                                      QStandardPaths::AppDataLocation));
        // The folder is checked before settings are read from it or a database is copied into it.
        CheckDataFolderOpens(folder);
        // The settings first: a settings file that cannot be used stops the
        // start before anything is written.
        settings_ = LoadProgramSettings(folder);
        engine_.SetSupportAddress(settings_.SupportAddress);
        seeded = SeedDataFolder(folder, seedFile);
        // absolutePath gives no closing slash for an ordinary folder, so one is added: /srv/data
        // becomes /srv/data/.
        context_.ProgramFolder = QDir(folder).absolutePath() + QLatin1Char('/');
        context_.PersonalFolder = !options_.PersonalFolder.isEmpty()
                                      ? options_.PersonalFolder
                                      : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        companyPrompt_ = std::make_unique<TCompanyDataPromptDialog>(*services_);
        dm_ = std::make_unique<TDMGeneral>(context_, settings_, *services_, *companyPrompt_);
        dm_->OnStatement = options_.OnStatement;
        dm_->DocumentProblem = ui::DocumentProblem;
        // A copy of the delivered database just made holds nothing of the
        // user's to rescue: one that needs repair is not offered it, and
        // fails the start as any other unusable copy.
        if (seeded)
            dm_->DB.OnNeedRepair = [](TQUVDatabase&, bool& doRepair) { doRepair = false; };
        {
            // The update files found at start-up show their progress before any window.
            TProgressDialog progress(nullptr, QString::fromLatin1(ProgramName));
            dm_->SetProgress(&progress);
            // Takes the pointer back even when DataModuleCreate throws; being declared after
            // `progress`, the guard runs before that local dialog is destroyed.
            const auto forget = qScopeGuard([this] { dm_->SetProgress(nullptr); });
            dm_->DataModuleCreate();
        }
        // The refusal to repair holds for the opening alone.
        dm_->DB.OnNeedRepair = nullptr;
    } catch (const EStartupError& e) {
        // A database that was there before this run is reported and left in place.
        if (!seeded) {
            Fail(e.Message);
            return false;
        }
        // A copy of a delivered database that cannot be used holds nothing
        // of the user's: it goes, so that the next start copies again.
        dm_.reset();
        // Follows the freeing of the data module, so the module is no longer using the file when
        // it is removed.
        QFile::remove(context_.DataFile(QString::fromLatin1(DatabaseFileName)));
        Fail("The database the program is delivered with, " + seedFile.toStdString() + ", cannot be used: " +
             e.Message);
        return false;
    } catch (const EDataFolderError& e) {
        Fail(e.Message);
        return false;
    } catch (const ESettingsError& e) {
        Fail(e.Message);
        return false;
    }
    QCoreApplication::processEvents();
    // A termination asked for during the opening, or by the events just run, is no failure: the
    // exit code is 0 and no window is made.
    if (context_.Terminating) {
        exitCode_ = 0;
        return false;
    }
    CreateWindows();
    return true;
}

void TTessalineApp::CreateWindows()
{
    splash_ = new TSplash(context_, dm_.get());
    splash_->show();
    // Paints at once, as the event loop does not run while the windows below are being built.
    splash_->repaint();
    main_ = std::make_unique<TMain>(context_, *dm_, *services_);
    editor_ = std::make_unique<TfrmEditor>(context_, *dm_, *services_);
    calendar_ = std::make_unique<TBusinessCalendar>(context_);
    // A calendar given in the options takes the place of the program's own, which is made either
    // way.
    reminders_ = std::make_unique<TStaffReminders>(
        *dm_, options_.Calendar ? *options_.Calendar : static_cast<TReminderCalendar&>(*calendar_));
    // A restored database brings its own reminders: the calendar follows
    // it, and no other business's calendar file keeps what it does not hold.
    dm_->OnRestored = [this] {
        // Each rewrite has its own guard and handler, so a calendar that cannot be written is
        // reported and the other rewrite still takes place.
        for (void (TStaffReminders::*rewrite)() : {&TStaffReminders::RewriteCalendar,
                                                   &TStaffReminders::RewriteOtherCalendars})
            dm_->Guard([&] {
                try {
                    (reminders_.get()->*rewrite)();
                } catch (const ECalendarNotWritten& e) {
                    dm_->ShowError(e.Words);
                }
            });
    };
    sfm_ = std::make_unique<TfrmSFM>(context_, *dm_, *services_, *reminders_);
    reportPreview_ = std::make_unique<TReportPreview>(context_, *dm_, *services_, options_.PrintSink);
    sfm_->SetReportPreview(reportPreview_.get());
    printer_ = std::make_unique<TDocumentPrinter>(context_, *services_, options_.PrintSink);
    pp_ = std::make_unique<TfrmPP>(context_, *dm_, *services_, *printer_);
    editor_->SetPrinter(printer_.get());
    printing_ = std::make_unique<TPrinting>(context_);
    // The output works through the printer, the preview and the printing window, so it is made
    // after them and the destructor frees it before them.
    output_ = std::make_unique<TShellDocumentOutput>(context_, *dm_, *printer_, *pp_, *printing_);
    dm_->SetDocumentOutput(output_.get());
    main_->SetDocumentWindows(*output_, *printer_, *printing_, sfm_.get());
    main_->SetEditor(*editor_);
    wizardServices_.reset(new TWizardServices{context_, *dm_, *services_, *editor_, *output_, *printer_, *printing_,
                                              *reminders_,
                                              [this](const TDocumentSaved& saved) {
                                                  main_->EditorDocumentSaved(saved);
                                              }});
    main_->actWzStartUpData->setEnabled(true);
    // With main_ as the context object, the connection ends when the main window is destroyed, so
    // the lambda cannot run after that.
    QObject::connect(main_->actWzStartUpData, &QAction::triggered, main_.get(), [this] { RunStartUpWizard(); });
    // The staff reports list, made per use under the hourglass.
    main_->actSFMReports->setEnabled(true);
    QObject::connect(main_->actSFMReports, &QAction::triggered, main_.get(), [this] {
        dm_->Guard([this] {
            std::optional<ui::TWaitCursor> wait(std::in_place);
            TfrmSFMRep reports(context_, *dm_, *services_, *reportPreview_, main_.get());
            // The hourglass covers only the building of the list and has to go before the modal
            // run; were the constructor to throw, the optional would end it as well.
            wait.reset();
            services_->Modal().Run(reports);
        });
    });
    main_->actWzExitStaff->setEnabled(true);
    QObject::connect(main_->actWzExitStaff, &QAction::triggered, main_.get(),
                     [this] { RunWizard<TfrmWZExitStaff>(); });
    main_->actWzRecStaff->setEnabled(true);
    QObject::connect(main_->actWzRecStaff, &QAction::triggered, main_.get(), [this] { RunWizard<TfrmWZRecStaff>(); });
    main_->actWZSalaryReview->setEnabled(true);
    QObject::connect(main_->actWZSalaryReview, &QAction::triggered, main_.get(),
                     [this] { RunWizard<TfrmWZSalaryRev>(); });
    main_->actWzGettingCompliant->setEnabled(true);
    QObject::connect(main_->actWzGettingCompliant, &QAction::triggered, main_.get(), [this] {
        // RunWizard does not fit here, since this constructor also takes the report preview and a
        // callback that triggers the actSFM action.
        dm_->Guard([this] {
            TfrmWZGettingComp wizard(*wizardServices_, *reportPreview_, [this] { main_->actSFM->trigger(); },
                                     main_.get());
            services_->Modal().Run(wizard);
        });
    });
    // Shown once every window is there: its start-up may reach any of them.
    main_->showMaximized();
    // What the main window's start-up left to run once it is on the screen
    // (the first run's wizard) runs now.
    QCoreApplication::processEvents();
}

void TTessalineApp::RunStartUpWizard()
{
    RunWizard<TStaffStartUpDlg>();
}

// Builds a fresh wizard for each use and runs it modally inside the data module's guard. The
// wizard is a local object, destroyed before its parent, the main window, so Qt's parent does not
// delete it a second time.
template <class TWizard>
void TTessalineApp::RunWizard()
{
    dm_->Guard([this] {
        TWizard wizard(*wizardServices_, main_.get());
        services_->Modal().Run(wizard);
    });
}

// Returns the event loop's own code; exitCode_ plays no part once the start has succeeded.
int TTessalineApp::Exec()
{
    return QApplication::exec();
}
