// The journeys' main steps through the program's own code, on a database of
// 2,000 company documents across every category and 1,000 staff, each beside
// the same reads and writes through the engine alone, so that the program's
// own share shows.
//
// The program runs in this process (offscreen, its dialogs answered by
// script); the start timed is an everyday one, after a first start made the
// tables the upgrades add. Every step of the program is timed on its own,
// after its set-up (the window it starts from, the member it works on) is
// done. The statements the step sent are heard through the data module's
// statement hook and run again, with their values, on a connection of the
// engine's own; a step that writes in one transaction is replayed in one, a
// live row posted by a window is written by the matching UPDATE. The start
// and the file steps (backup, restore, compact) run the engine with the
// program's connection closed: the start's file opened anew, then the
// engine's own copy, check and compaction. Writing a PDF reads nothing from
// the database, so it has no engine figure.
//
//   tessaline_journeys_bench [Google Benchmark flags]
//       default: five repetitions of each step, medians with their spread
//       (min - max) printed at the end, every repetition written as JSON to
//       journeys-bench.json beside the executable.
#include "BenchBusiness.h"
#include "BenchReport.h"

#include "AppContext.h"
#include "DM1.h"
#include "DatabaseMaintenance.h"
#include "DocumentLookup.h"
#include "PageView.h"
#include "Program.h"
#include "ProgramSettings.h"
#include "QUVDatabase.h"
#include "QUVDatabaseCopy.h"
#include "QUVMain.h"
#include "QUVTable.h"
#include "ReportRenderer.h"
#include "StaffLifecycle.h"
#include "StaffReminders.h"
#include "StaffReportLayouts.h"
#include "StaffReports.h"
#include "StaffWizard.h"
#include "TessalineApp.h"
#include "UiFakes.h"
#include "UiServices.h"
#include "frmDocsPreview.h"
#include "frmMain.h"
#include "frmSimpleEditor.h"
#include "frmStaffFileManager.h"
#include "frmStaffRecordSheet.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int Documents = 2000;
constexpr int StaffMembers = 1000;
// The engine's own connection to the program's database.
const char* const EngineDatabase = "EngineAlone";
// The template the journey previews, writes as PDF and stores a copy of.
const char* const JourneyTemplate = "111 Application Form";
const char* const OtherTemplate = "112 Internal Vacancy Notice";
// The staff report prepared: every current member.
constexpr int JourneyReport = 0;

double Since(TClock::time_point started)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - started).count();
}

// A wages offer that passes every check of the start-up wizard.
TStaffOffer Offer(int n)
{
    TStaffOffer o;
    o.FirstName = QStringLiteral("Journey");
    o.LastName = QStringLiteral("Member %1").arg(n);
    o.StartDate = QDate(2026, 3, 2);
    o.PositionTitle = QStringLiteral("Cook");
    o.ReportingTo = QStringLiteral("Chef");
    o.AuthorisingTitle = QStringLiteral("Owner");
    o.PaymentProcedure = QStringLiteral("Weekly");
    o.HoursOfWork = QStringLiteral("38");
    o.Rate = QStringLiteral("24.5");
    o.Award = QStringLiteral("Award");
    o.Classification = QStringLiteral("Level 1");
    o.SuperRate = QStringLiteral("11");
    o.LeaveEntitlements = QStringLiteral("4 weeks");
    o.TerminationNotice = QStringLiteral("2 weeks");
    o.ProbationIndex = 3;
    o.ProbationText = QStringLiteral("3 Months");
    return o;
}

// The program on the bench database, started once and kept for the steps
// that follow start-up; what each step sent, for the engine alone.
class TJourney {
public:
    explicit TJourney(fs::path folder) : folder_(std::move(folder)), services_(Q(folder_)), fakes_(services_)
    {
        fs::create_directories(folder_ / "home");
        benchdata::TBusiness business;
        business.Documents = Documents;
        business.Sentences = 40;
        business.Staff = StaffMembers;
        benchdata::PrepareBusiness(folder_, business);
        // The first start makes the tables the delivered database leaves to
        // the upgrades; the starts timed are the everyday ones after it.
        StartProgram();
    }

    ~TJourney()
    {
        CloseEngine();
        app_.reset();
        fs::remove_all(folder_);
    }

    TTessalineApp& App()
    {
        if (!app_)
            StartProgram();
        return *app_;
    }
    TDMGeneral& DM() { return *App().DMGeneral(); }
    TMain& Main() { return *App().Main(); }
    ui::TFakeUi& Fakes() { return fakes_; }
    const fs::path& Folder() const { return folder_; }
    std::string DatabaseFile() const { return (folder_ / DatabaseFileName).string(); }

    // Ends the program (if running) and starts it again; the milliseconds
    // from making the program to its main window shown.
    double StartProgram()
    {
        CloseEngine();
        app_.reset();
        TStartOptions options;
        options.DataFolder = Q(folder_);
        options.PersonalFolder = Q(folder_ / "home");
        options.Services = &services_;
        options.OnStatement = [this](const TSqlStatement& statement) {
            if (recording_)
                heard_.push_back(statement);
        };
        const auto started = Begin();
        app_ = std::make_unique<TTessalineApp>(engine_, options);
        const bool ok = app_->Start() && app_->Main() && app_->Main()->isVisible();
        QApplication::processEvents();
        const double ms = End(started);
        if (!ok)
            throw std::runtime_error("the program did not start");
        calendar_ = std::make_unique<TBusinessCalendar>(app_->Context());
        reminders_ = std::make_unique<TStaffReminders>(*app_->DMGeneral(), *calendar_);
        return ms;
    }

    TStaffReminders& Reminders()
    {
        App();
        return *reminders_;
    }

    // Starts hearing statements (the set heard before is dropped) and the clock.
    TClock::time_point Begin()
    {
        heard_.clear();
        shown_ = fakes_.Messages.Shown.size();
        recording_ = true;
        return TClock::now();
    }
    // Stops both; raises when the program showed a message in between,
    // other than the one `expected`.
    double End(TClock::time_point started, const QString& expected = {})
    {
        const double ms = Since(started);
        recording_ = false;
        for (std::size_t i = shown_; i < fakes_.Messages.Shown.size(); ++i)
            if (fakes_.Messages.Shown[i].Buttons == ui::TMessageButtons::Ok &&
                (expected.isEmpty() || fakes_.Messages.Shown[i].Text != expected))
                throw std::runtime_error("the program said: " + fakes_.Messages.Shown[i].Text.toStdString());
        return ms;
    }
    // What the program sent to its database between Begin and End.
    std::vector<TSqlStatement> Heard() const
    {
        std::vector<TSqlStatement> sent;
        for (const TSqlStatement& statement : heard_)
            if (statement.Database == "DB")
                sent.push_back(statement);
        return sent;
    }

    // The engine's own connection, opened on first use.
    TQUVDatabase& Engine()
    {
        App();
        if (!engineDb_.Connected())
            benchdata::OpenDatabase(engineDb_, EngineDatabase, folder_);
        return engineDb_;
    }
    void CloseEngine() { engineDb_.Close(); }

private:
    static QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

    fs::path folder_;
    TQUVEngineContext engine_;
    ui::TUiServices services_;
    ui::TFakeUi fakes_;
    std::unique_ptr<TTessalineApp> app_;
    std::unique_ptr<TBusinessCalendar> calendar_;
    std::unique_ptr<TStaffReminders> reminders_;
    TQUVDatabase engineDb_;
    bool recording_ = false;
    std::vector<TSqlStatement> heard_;
    std::size_t shown_ = 0;
};

TJourney* Journey = nullptr;

// ---- the engine alone ----------------------------------------------------------------

double ReplayHeard(const std::vector<TSqlStatement>& sent, bool inTransaction = false)
{
    TQUVDatabase& db = Journey->Engine();
    return benchdata::Milliseconds([&] {
        if (inTransaction)
            db.StartTransaction();
        benchdata::Replay(EngineDatabase, sent);
        if (inTransaction)
            db.Commit(true);
    });
}

// Runs `work` with every connection to the program's database closed
// (untimed), as work on the whole file needs; the milliseconds of `work`.
double WithDatabaseClosed(const std::function<void()>& work)
{
    Journey->CloseEngine();
    TMainDatabaseClosed closed(Journey->DM());
    const double ms = benchdata::Milliseconds(work);
    closed.Reopen();
    return ms;
}

bool Continue(std::int32_t) { return true; }

// Opens `file` read only and reads every row of every table: the check a
// backup passes before it is restored.
void ReadEveryRow(const std::string& file)
{
    TQUVDatabase db;
    db.SetDatabaseName("EngineCheck");
    db.SetDatabaseFileName(file);
    db.Password = DefaultDatabasePassword;
    db.ReadOnly = true;
    db.Open();
    std::vector<std::string> tables;
    db.GetTableNames(tables);
    for (const std::string& name : tables) {
        TQUVTable table;
        table.SetDatabaseName("EngineCheck");
        table.SetTableName(name);
        table.Open();
        for (; !table.Eof(); table.Next()) {
        }
        table.Close();
    }
    db.Close();
}

// ---- the steps -------------------------------------------------------------------------

// One step: the program's run and, beside it, the engine's. Each returns
// its milliseconds. Without an engine run of its own, the engine replays
// what the program's last run sent (`Heard`, made by a run of the program
// first when there is none yet); a step with neither does no database work.
struct TStep {
    const char* Name;
    std::function<double()> Program;
    std::function<double()> Engine;
    std::vector<TSqlStatement>* Heard = nullptr;
};

std::vector<TSqlStatement> startSent, treeSent, previewSent, saveSent, sfmSent, sheetSent, addSent, reportSent,
    terminateSent, restoreSent;
int runNumber = 0;
std::int32_t sheetMember = 0, sheetValue = 0;

// The milliseconds of `work` through the program; what it sent kept in
// `sent`; the message `expected` is the only one it may show.
double Timed(const std::function<void()>& work, std::vector<TSqlStatement>* sent = nullptr,
             const QString& expected = {})
{
    const auto started = Journey->Begin();
    work();
    const double ms = Journey->End(started, expected);
    if (sent)
        *sent = Journey->Heard();
    return ms;
}

void ChooseCategory(QAction* action)
{
    action->trigger();
    QApplication::processEvents();
}

void SelectTemplate(const char* name)
{
    ChooseCategory(Journey->Main().actRecruitingStaff);
    if (!Journey->Main().SelectNode(dlTemplate, QString::fromLatin1(name)))
        throw std::runtime_error(std::string("the tree has no template ") + name);
    QApplication::processEvents();
}

std::int32_t ScalarInteger(const std::string& sql, const TSqlParams& params)
{
    TDMGeneral& dm = Journey->DM();
    dm.ReopenQuery(dm.qryTemp, sql, params);
    const std::int32_t value = dm.qryTemp.FieldByName("Member").AsInteger();
    dm.qryTemp.Close();
    return value;
}

void Check(bool done, const char* what)
{
    if (!done)
        throw std::runtime_error(what);
}

// An everyday start: the program ended and started again.
double ProgramStart()
{
    const double ms = Journey->StartProgram();
    startSent = Journey->Heard();
    return ms;
}

// The engine alone at start: with the program's connection closed (so that
// the file is opened anew, as a start opens it), a connection of its own
// opened, the start's statements run, the document tables opened.
double EngineStart()
{
    return WithDatabaseClosed([] {
        TQUVDatabase db;
        benchdata::OpenDatabase(db, "EngineStart", Journey->Folder());
        benchdata::Replay("EngineStart", startSent);
        std::vector<std::unique_ptr<TQUVTable>> tables;
        for (const char* name : {"MasterDocs", "UserDocs", "InfoDocs"}) {
            tables.push_back(std::make_unique<TQUVTable>());
            tables.back()->SetDatabaseName("EngineStart");
            tables.back()->SetTableName(name);
            tables.back()->Open();
        }
        tables.clear();
        db.Close();
    });
}

double ProgramPreview()
{
    SelectTemplate(OtherTemplate);
    int pages = 0;
    Journey->Fakes().Modal.Expect<TfrmPP>([&pages](TfrmPP& pp) {
        pages = pp.wpPreview->PageCount();
        pp.suiButton1->click();
    });
    const double ms = Timed(
        [] {
            Journey->Main().SelectNode(dlTemplate, QString::fromLatin1(JourneyTemplate));
            Journey->Main().butPreviewClick();
        },
        &previewSent);
    Check(pages > 0, "the preview laid out no page");
    return ms;
}

double ProgramPdf()
{
    SelectTemplate(JourneyTemplate);
    const fs::path pdf = Journey->Folder() / "home" / "journey.pdf";
    fs::remove(pdf);
    Journey->Fakes().FileDialogs.Answer(QString::fromStdString(pdf.string()));
    const double ms = Timed([] { Journey->Main().butPDFClick(); });
    Check(fs::exists(pdf) && fs::file_size(pdf) > 0, "no PDF was written");
    return ms;
}

// The editor opened on the template, Save As answered with a new name.
double ProgramSaveAs()
{
    SelectTemplate(JourneyTemplate);
    double ms = 0;
    bool saved = false;
    const int n = ++runNumber;
    Journey->Fakes().Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        Journey->Fakes().Input.Answer(QStringLiteral("Journey copy %1").arg(n));
        ms = Timed([&] { saved = editor.mnuSaveAsClick(); }, &saveSent);
    });
    Journey->Main().butEditClick();
    Check(saved, "the document was not stored");
    return ms;
}

// From the menu to the manager shown with its lists read.
double ProgramSfm()
{
    double ms = 0;
    TClock::time_point started;
    Journey->Fakes().Modal.Expect<TfrmSFM>([&](TfrmSFM&) {
        ms = Journey->End(started);
        sfmSent = Journey->Heard();
    });
    started = Journey->Begin();
    Journey->Main().actSFM->trigger();
    return ms;
}

// The first member's record sheet opened from the manager and its
// department changed; timed from OK to the manager's list shown again.
double ProgramRecordSheet()
{
    double ms = 0;
    Journey->Fakes().Modal.Expect<TfrmSFM>([&](TfrmSFM& sfm) {
        TClock::time_point started;
        Journey->Fakes().Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
            auto* department = static_cast<QLineEdit*>(sheet.Editor("StaffDepartment"));
            department->setFocus();
            department->setText(QStringLiteral("Dept %1").arg(++sheetValue));
            department->textEdited(department->text());
            Journey->Fakes().Messages.Answer(ui::mrYes);
            started = Journey->Begin();
            sheet.butOKClick();
        });
        sfm.butEditClick();
        ms = Journey->End(started);
        sheetSent = Journey->Heard();
    });
    Journey->Main().actSFM->trigger();
    sheetMember = ScalarInteger("SELECT StaffID AS Member FROM Staff WHERE StaffDepartment=:D",
                                {TSqlParam::Text("D", "Dept " + std::to_string(sheetValue))});
    Check(sheetMember != 0, "the record sheet stored nothing");
    return ms;
}

// The window posts its live row; the engine writes the same column by statement.
double EngineRecordSheet()
{
    std::vector<TSqlStatement> sent = sheetSent;
    sent.insert(sent.begin(), {"DB", "UPDATE Staff SET StaffDepartment=:D WHERE StaffID=:ID",
                               {TSqlParam::Text("D", "Dept " + std::to_string(sheetValue)),
                                TSqlParam::Integer("ID", sheetMember)}});
    return ReplayHeard(sent);
}

// A new member stored with its critical dates; calendar reminders declined,
// which the program acknowledges.
double ProgramAddToSfm()
{
    const TAppContext& context = Journey->App().Context();
    const bool asked = context.UseOutlook && context.WarnOutlook;
    if (asked)
        Journey->Fakes().Messages.Answer(ui::mrCancel);
    const TStaffOffer offer = Offer(++runNumber);
    std::int32_t id = 0;
    const double ms =
        Timed([&] { id = AddToSFM(Journey->DM(), Journey->Reminders(), offer, -1, [] { return true; }); }, &addSent,
              asked ? NoReminderText() : QString());
    Check(id > 0, "AddToSFM stored no member");
    return ms;
}

double ProgramReport()
{
    ui::PreparedReport report;
    const double ms = Timed(
        [&] {
            const ui::ReportData data = StaffReportData(Journey->DM(), JourneyReport, QDate(2026, 6, 1));
            report = ui::PrepareReport(StaffReportLayout(JourneyReport), data);
        },
        &reportSent);
    Check(report.PageCount() > 0, "the report has no page");
    return ms;
}

// The business's first current member.
double ProgramTerminate()
{
    const std::int32_t id =
        ScalarInteger("SELECT MIN(StaffID) AS Member FROM Staff WHERE StaffABN=:ABN AND StaffTerminationDate IS NULL",
                      {TSqlParam::Text("ABN", benchdata::BusinessABN)});
    TTermination termination;
    termination.Date = QDate(2026, 6, 30);
    termination.Notes = QStringLiteral("Moved interstate");
    return Timed([&] { TerminateStaff(Journey->DM(), id, termination); }, &terminateSent);
}

fs::path BackupFile() { return Journey->Folder() / "journey.zxb"; }

// The file steps need the file to themselves: the engine's connection goes.
TDMGeneral& FileStep()
{
    Journey->App();
    Journey->CloseEngine();
    return Journey->DM();
}

double ProgramBackup()
{
    TDMGeneral& dm = FileStep();
    return Timed([&] { BackupDatabase(dm, QString::fromStdString(BackupFile().string()), NoProgress()); });
}

double ProgramRestore()
{
    TDMGeneral& dm = FileStep();
    if (!fs::exists(BackupFile()))
        BackupDatabase(dm, QString::fromStdString(BackupFile().string()), NoProgress());
    return Timed([&] { RestoreDatabase(dm, QString::fromStdString(BackupFile().string()), NoProgress()); },
                 &restoreSent);
}

// The check every row, the copy, then what the program sent after it.
double EngineRestore()
{
    if (restoreSent.empty())
        ProgramRestore();
    const double ms = WithDatabaseClosed([] {
        ReadEveryRow(BackupFile().string());
        QUVCopyDatabaseFile(BackupFile().string(), Journey->DatabaseFile(), Continue);
    });
    return ms + ReplayHeard(restoreSent);
}

double ProgramCompact()
{
    TDMGeneral& dm = FileStep();
    std::string errors;
    const double ms = Timed([&] { CompactMainDatabase(dm, errors); });
    Check(errors.empty(), "the repair found damage");
    return ms;
}

double EngineCompact()
{
    return WithDatabaseClosed([] {
        TQUVDatabase db;
        db.SetDatabaseName("EngineCompact");
        db.SetDatabaseFileName(Journey->DatabaseFile());
        db.Password = DefaultDatabasePassword;
        db.CompactDatabase();
        std::string errors;
        db.RepairDatabase(errors);
    });
}

const std::vector<TStep>& Steps()
{
    static const std::vector<TStep> steps{
        {"start to the main window", ProgramStart,
         [] {
             if (startSent.empty())
                 ProgramStart();
             return EngineStart();
         }},
        {"category chosen, its tree built",
         [] {
             ChooseCategory(Journey->Main().actStartingStaff);
             return Timed([] { ChooseCategory(Journey->Main().actRecruitingStaff); }, &treeSent);
         },
         {}, &treeSent},
        {"template chosen and previewed", ProgramPreview, {}, &previewSent},
        {"template written as PDF", ProgramPdf, {}},
        {"company document saved (Save As)", ProgramSaveAs, {}, &saveSent},
        {"staff file manager opened", ProgramSfm, {}, &sfmSent},
        {"record sheet saved (OK to the list)", ProgramRecordSheet,
         [] {
             if (sheetSent.empty())
                 ProgramRecordSheet();
             return EngineRecordSheet();
         }},
        {"start-up wizard's AddToSFM", ProgramAddToSfm,
         [] {
             if (addSent.empty())
                 ProgramAddToSfm();
             return ReplayHeard(addSent, true);
         }},
        {"staff report prepared", ProgramReport, {}, &reportSent},
        {"member terminated", ProgramTerminate, {}, &terminateSent},
        {"backup", ProgramBackup,
         [] {
             const std::string target = (Journey->Folder() / "engine.zxb").string();
             return WithDatabaseClosed([&] { QUVCopyDatabaseFile(Journey->DatabaseFile(), target, Continue); });
         }},
        {"restore", ProgramRestore, EngineRestore},
        {"compact and repair", ProgramCompact, EngineCompact},
    };
    return steps;
}

// The engine's run of a step.
double EngineRun(const TStep& step)
{
    if (step.Engine)
        return step.Engine();
    if (step.Heard->empty())
        step.Program();
    return ReplayHeard(*step.Heard);
}

void RunStep(benchmark::State& state, const std::function<double()>& step)
{
    for (auto _ : state) {
        try {
            state.SetIterationTime(step() / 1000.0);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

// The table at the end: a line per step with the program's and the engine's
// median and spread, the ratio and the program's own milliseconds.
class TJourneyReporter final : public bench::TFiguresReporter {
public:
    void Finalize() override
    {
        bench::TFiguresReporter::Finalize();
        std::printf("\nJourney steps, %d company documents and %d staff: medians in milliseconds, [min - max] over "
                    "the repetitions; ratio = program / engine alone; own = program - engine\n",
                    Documents, StaffMembers);
        std::printf("%-38s %28s %28s %7s %9s\n", "Step", "program", "engine alone", "ratio", "own");
        for (const std::string& work : Order()) {
            const bench::TFigures *program = Find(work, "program"), *engine = Find(work, "engine");
            char own[32] = "-";
            if (program && engine)
                std::snprintf(own, sizeof own, "%.3f", program->Median - engine->Median);
            std::printf("%-38s %28s %28s %7s %9s\n", work.c_str(), Cell(program).c_str(), Cell(engine).c_str(),
                        Ratio(program, engine).c_str(), own);
            for (const char* variant : {"program", "engine"}) {
                const std::string note = Note(work, variant);
                if (!note.empty())
                    std::printf("    %s: %s\n", variant, note.c_str());
            }
        }
        PrintMemory();
    }
};

} // namespace

int main(int argc, char** argv)
{
    // The windows need no display to be measured.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "default.warning=false");
    bench::TBenchArgs args(argc, argv, "journeys-bench.json");
    int appArgc = 1;
    char name[] = "tessaline";
    char* appArgv[] = {name, nullptr};
    try {
        QApplication application(appArgc, appArgv);
        TJourney journey(fs::temp_directory_path() / ("tessaline-journeys-bench-" + std::to_string(getpid())));
        Journey = &journey;
        for (const TStep& step : Steps()) {
            bench::Register(std::string(step.Name) + "/program", [&step](benchmark::State& s) { RunStep(s, step.Program); })
                ->Iterations(1)
                ->UseManualTime();
            if (step.Engine || step.Heard)
                bench::Register(std::string(step.Name) + "/engine",
                                [&step](benchmark::State& s) { RunStep(s, [&step] { return EngineRun(step); }); })
                    ->Iterations(1)
                    ->UseManualTime();
        }
        benchmark::Initialize(args.Count(), args.Args());
        if (benchmark::ReportUnrecognizedArguments(*args.Count(), args.Args()))
            return 1;
        TJourneyReporter reporter;
        const int status = bench::RunAll(args, reporter);
        Journey = nullptr;
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaline_journeys_bench: %s\n", e.what());
        return 1;
    }
}
