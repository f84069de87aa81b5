// The program block: the one composition root. It makes, in this order, the
// fitting of every window to its screen, the engine's windowed dialogs and
// waiting sleeper, the data folder (seeded at
// the first start) and the settings, the program-wide values, the data
// module (which opens the database, takes the company data or the start-up
// password, makes a company current and applies the update files), and,
// unless start-up was cancelled, the splash and the long-lived windows:
// TMain, TfrmEditor, TfrmSFM, TReportPreview, TfrmPP and TPrinting. It frees
// them in reverse. Each window gets at construction what it uses.
#pragma once

#include "AppContext.h"
#include "ProgramSettings.h"
#include "SqlParams.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TCompanyDataPromptDialog;
class TDMGeneral;
class TDocumentPrinter;
class TMain;
class TPrinting;
class TQUVEngineContext;
class TReportPreview;
class TShellDocumentOutput;
class TBusinessCalendar;
class TReminderCalendar;
struct TWizardServices;
class TStaffReminders;
class TSplash;
class TfrmEditor;
class TfrmPP;
class TfrmSFM;

namespace ui {
class PageSink;
class TScreenFit;
class TUiServices;
class TWaitingSleeper;
}

// What a test chooses in place of the program's own (the program itself
// reads no environment or arguments).
struct TStartOptions {
    // The data folder; empty: the executable's folder or the user's
    // application data folder.
    QString DataFolder;
    // The database copied into an empty data folder; empty: the one
    // delivered beside the program (../share/tessaline).
    QString SeedDatabase;
    // The user's documents folder; empty: the desktop's.
    QString PersonalFolder;
    // The services (with the test's fakes); none: the program's own.
    ui::TUiServices* Services = nullptr;
    // Where printed pages go; none: the printer.
    ui::PageSink* PrintSink = nullptr;
    // The calendar the staff reminders go to; none: the business's calendar file.
    TReminderCalendar* Calendar = nullptr;
    // Hears every statement the data module sends.
    std::function<void(const TSqlStatement&)> OnStatement;
};

class TTessalineApp {
public:
    // The engine context and the application object exist already.
    explicit TTessalineApp(TQUVEngineContext& engine, TStartOptions options = {});
    ~TTessalineApp();
    TTessalineApp(const TTessalineApp&) = delete;
    TTessalineApp& operator=(const TTessalineApp&) = delete;

    // Runs the program block up to the event loop. False when start-up ended
    // before any window: cancelled (ExitCode 0) or failed (ExitCode 1, the
    // reason shown and written to the error output).
    bool Start();
    int ExitCode() const { return exitCode_; }
    // The event loop, until the program ends.
    int Exec();

    TAppContext& Context() { return context_; }
    const TProgramSettings& Settings() const { return settings_; }
    ui::TUiServices& Services() { return *services_; }
    TDMGeneral* DMGeneral() const { return dm_.get(); }
    // The splash while it shows (it frees itself when it closes).
    TSplash* Splash() const;
    TMain* Main() const { return main_.get(); }
    TfrmEditor* frmEditor() const { return editor_.get(); }
    TfrmSFM* frmSFM() const { return sfm_.get(); }
    TReportPreview* ReportPreview() const { return reportPreview_.get(); }
    TfrmPP* frmPP() const { return pp_.get(); }
    TPrinting* Printing() const { return printing_.get(); }
    TDocumentPrinter* Printer() const { return printer_.get(); }
    TShellDocumentOutput* DocumentOutput() const { return output_.get(); }

private:
    void Fail(const std::string& message);
    void CreateWindows();
    // The start-up staff wizard, modal, owned by the main window.
    void RunStartUpWizard();
    // Creates the wizard, runs it modally and frees it.
    template <class TWizard>
    void RunWizard();

    TQUVEngineContext& engine_;
    TStartOptions options_;
    int exitCode_ = 0;
    // In the order they are made; they go in reverse.
    // Every window opens within its screen.
    std::unique_ptr<ui::TScreenFit> screenFit_;
    std::unique_ptr<ui::TUiServices> ownServices_;
    ui::TUiServices* services_;
    std::unique_ptr<ui::TWaitingSleeper> sleeper_;
    TProgramSettings settings_;
    TAppContext context_;
    std::unique_ptr<TCompanyDataPromptDialog> companyPrompt_;
    std::unique_ptr<TDMGeneral> dm_;
    // The business's reminder calendar and the staff reminders on it.
    std::unique_ptr<TBusinessCalendar> calendar_;
    std::unique_ptr<TStaffReminders> reminders_;
    QPointer<TSplash> splash_;
    std::unique_ptr<TMain> main_;
    std::unique_ptr<TfrmEditor> editor_;
    std::unique_ptr<TfrmSFM> sfm_;
    std::unique_ptr<TReportPreview> reportPreview_;
    std::unique_ptr<TDocumentPrinter> printer_;
    std::unique_ptr<TfrmPP> pp_;
    std::unique_ptr<TPrinting> printing_;
    std::unique_ptr<TShellDocumentOutput> output_;
    std::unique_ptr<TWizardServices> wizardServices_;
};
