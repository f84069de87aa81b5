// The program started in the test's process on a data folder of its own,
// with the services' fakes and a recording page sink.
#pragma once

#include <functional>

#include "AppTestSupport.h"
#include "PrintJob.h"
#include "TessalineApp.h"
#include "UiFakes.h"
#include "UiServices.h"
#include "WizardFrame.h"

#include <QImage>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class TStaffForm;
class TfrmSFM;
namespace ui {
class WPDocument;
}

// The staff form of a wages member as a user types it: start 9/03/2009,
// probation "1 Month", the rate typed "1.2.3a" (kept "1.23"), leave on two lines.
void FillWages(TStaffForm& form, const QString& first, const QString& last);
// A salaried member: start 31/08/2009, reviews "6 Monthly", Overtime
// included and Superannuation excluded.
void FillSalaried(TStaffForm& form, const QString& first, const QString& last);

class TProgressDialog;

// Watches every progress window the program shows while it lives: each
// move of the window's bar is handed to `OnStep` with the window, which a
// test answers as a user would (a click on its Cancel).
class TProgressWatch final : public QObject {
public:
    TProgressWatch();
    ~TProgressWatch() override;
    std::function<void(TProgressDialog& window, int permille)> OnStep;
    // The title and first text of every window shown, in turn.
    std::vector<QString> Shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Clicks the progress window's Cancel with the mouse.
void ClickCancel(TProgressDialog& window);

class TProgramFixture : public ::testing::Test {
protected:
    TProgramFixture();
    ~TProgramFixture() override;

    TStartOptions Options();
    // A new program on the folder; the result of its start.
    bool Start();
    void Stop();
    // The getting-started wizard a first start opens, left at once (after
    // `atOpen` has looked at the program as the wizard opened).
    void ExpectGettingStartedLeft(std::function<void()> atOpen = {});
    // A first start answered with this company (the getting-started wizard
    // it opens left), then stopped; its messages are forgotten.
    void FirstRun(const QString& name = QStringLiteral("Harbour Caf\u00e9"),
                  const QString& abnDigits = QStringLiteral("51824753556"));
    // Scripts the company data dialog: the name typed over the default, the
    // ABN's digits typed into the masked edit, then OK.
    void ExpectCompanyData(const QString& name, const QString& abnDigits);
    std::string DatabaseFile() const;
    std::vector<std::string> Definitions() const { return ::Definitions(Statements); }
    std::vector<std::string> MessageTexts() const { return ::MessageTexts(Fakes.Messages); }
    // The merge fields (name -> text) of the current business's company
    // document of that name; none when there is no such document.
    std::map<QString, QString> StoredFields(const std::string& name);
    // That company document loaded into `doc` (empty when there is none).
    void LoadStored(ui::WPDocument& doc, const std::string& name);
    // The text of the first sheet of every document printed, in print order.
    std::vector<QString> FirstPages() const;
    // Cancel on the wizard's current step: "No" to `question` keeps it open,
    // "Yes" closes it rejected.
    void CancelLeaves(TWizardFrame& wizard, const std::string& question);
    // Next from the wizard's step to its last, each click taking one step.
    void ToLastStep(TWizardFrame& wizard);
    // Saves the picture as <screenshots>/<name>.png; false when it could not.
    static bool SaveScreenshot(const QImage& picture, const QString& name);
    // `text` shown as the program shows an error, on its own message box,
    // which must fit a 1024x768 screen; its picture is saved as `name`.
    void ShowErrorOnScreen(const QString& text, const QString& name);
    // The text of a PDF file as poppler reads it; empty when it cannot.
    static QString PdfText(const QString& file);

    TQUVEngineContext Engine;
    TTempDir Dir;
    ui::TUiServices Services;
    ui::TFakeUi Fakes{Services};
    ui::RecordingPageSink Pages;
    // Pages go to the program's printer (none installed, as the fake print
    // dialogs say unless told) instead of Pages.
    bool UsePrinter = false;
    std::vector<TSqlStatement> Statements;
    // The calendar the staff reminders go to; none: the business's file.
    TReminderCalendar* Calendar = nullptr;
    std::unique_ptr<TTessalineApp> App;
    // The database an empty data folder is given.
    std::string SeedFile = SEED_SHIPPED_DATABASE;
};

// A fixture whose program has made its first start on the business of
// FirstRun and shows its main window.
class TStartedProgramFixture : public TProgramFixture {
protected:
    void SetUp() override
    {
        FirstRun();
        ASSERT_TRUE(Start());
        DM = App->DMGeneral();
        Main = App->Main();
    }

    // The staff file manager from the main window, `script` driving it, then
    // its Exit clicked.
    void InFileManager(const std::function<void(TfrmSFM&)>& script);

    TDMGeneral* DM = nullptr;
    TMain* Main = nullptr;
};
