/*
 * Runs the whole program inside a test, on a temporary folder, with fakes in place of its dialogs,
 * messages and printed pages. A test scripts the coming dialogs and answers first, then starts the
 * program or triggers an action, because a modal dialog runs inside the call that opens it. What
 * the program did is then read from state the fixture keeps: statements, page sheets, message
 * texts and the database file. The free functions fill staff forms, and a separate event filter
 * follows progress windows.
 */
#include "ShellTestSupport.h"
#include "UiTestSupport.h"

#include "CompanyDataDialog.h"
#include "MessageService.h"
#include "ProgressDialog.h"
#include "WindowScreenshots.h"
#include "Program.h"
#include "RtfReader.h"
#include "WPDocument.h"
#include "frmGettingCompliantWizard.h"
#include "frmMain.h"
#include "frmStaffFileManager.h"
#include "frmStaffStartUpWizard.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QProgressBar>
#include <QTest>

#include <filesystem>

TProgramFixture::TProgramFixture()
{
    QDir().mkpath(QString::fromStdString(Dir.Path("home")));
}

TProgramFixture::~TProgramFixture()
{
    Stop();
}

// Pointers and the callback lead back into this fixture, so the program must not outlive it. The
// printer flag, calendar and seed file are read here, so a test sets them before Start.
TStartOptions TProgramFixture::Options()
{
    TStartOptions options;
    options.DataFolder = QString::fromStdString(Dir.Path("data"));
    options.SeedDatabase = QString::fromStdString(SeedFile);
    options.PersonalFolder = QString::fromStdString(Dir.Path("home"));
    options.Services = &Services;
    options.PrintSink = UsePrinter ? nullptr : &Pages;
    options.Calendar = Calendar;
    // The list grows across restarts, as neither Start nor Stop empties it.
    options.OnStatement = [this](const TSqlStatement& statement) { Statements.push_back(statement); };
    return options;
}

bool TProgramFixture::Start()
{
    // The old program goes first: assigning over App would build the new one while the old still
    // ran on the same data folder.
    Stop();
    App = std::make_unique<TTessalineApp>(Engine, Options());
    return App->Start();
}

void TProgramFixture::Stop()
{
    App.reset();
}

void TProgramFixture::ExpectCompanyData(const QString& name, const QString& abnDigits)
{
    // Name and digits are captured by value because the dialog opens after this function has
    // returned.
    Fakes.Modal.Expect<TCompanyDataDialog>([name, abnDigits](TCompanyDataDialog& dialog) {
        // Typed as a paste: the test's key clicks know no accented letters.
        dialog.EdtEnterpriseName->selectAll();
        dialog.EdtEnterpriseName->insert(name);
        dialog.edtABN->selectAll();
        QTest::keyClick(dialog.edtABN, Qt::Key_Delete);
        // Puts the cursor at the mask's start without selecting, so the digits fill it from the
        // first place.
        dialog.edtABN->home(false);
        QTest::keyClicks(dialog.edtABN, abnDigits);
        dialog.butOK->click();
    });
}

void TProgramFixture::ExpectGettingStartedLeft(std::function<void()> atOpen)
{
    Fakes.Modal.Expect<TfrmWZGettingComp>([this, atOpen](TfrmWZGettingComp& wizard) {
        if (atOpen)
            atOpen();
        EXPECT_EQ(wizard.Step(), 0);
        // Queued before the click, since the wizard asks its question while the click is still
        // being handled.
        Fakes.Messages.Answer(ui::mrYes);
        QTest::mouseClick(wizard.butCancel, Qt::LeftButton);
    });
}

void TProgramFixture::FirstRun(const QString& name, const QString& abnDigits)
{
    // Both scripts must be waiting before Start, which opens the two dialogs itself; the zero
    // count below shows that both came up.
    ExpectCompanyData(name, abnDigits);
    ExpectGettingStartedLeft();
    ASSERT_TRUE(Start());
    Stop();
    EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    Fakes.Messages.Shown.clear();
}

std::string TProgramFixture::DatabaseFile() const
{
    return Dir.Path(std::string("data/") + DatabaseFileName);
}

void TProgramFixture::LoadStored(ui::WPDocument& doc, const std::string& name)
{
    // Needs a started program: the ABN comes from its context, while the text is read from the
    // database file through a separate probe.
    const std::string text =
        TDatabaseProbe(DatabaseFile())
            .Value("SELECT UserDocsText FROM UserDocs WHERE UserDocsABN=:ABN AND UserDocsName=:Name",
                   {TSqlParam::Text("ABN", App->Context().BusinessABN), TSqlParam::Text("Name", name)});
    ui::LoadDocument(doc, text);
}

std::map<QString, QString> TProgramFixture::StoredFields(const std::string& name)
{
    ui::WPDocument doc;
    LoadStored(doc, name);
    std::map<QString, QString> fields;
    for (const ui::FieldInfo& field : doc.Fields())
        fields.emplace(field.Name, field.Text);
    return fields;
}

std::vector<QString> TProgramFixture::FirstPages() const
{
    std::vector<QString> pages;
    for (const auto& sheet : Pages.Sheets)
        if (sheet.Index == 0)
            pages.push_back(sheet.Text);
    return pages;
}

void TProgramFixture::CancelLeaves(TWizardFrame& wizard, const std::string& question)
{
    // Escape, then Enter on the question on the program's own box: the
    // wizard stays on its step with everything typed.
    const int step = wizard.Step();
    // Compares line edits only; memos, lists and dates are not covered.
    const auto typed = [&wizard] {
        QStringList texts;
        for (const QLineEdit* edit : wizard.findChildren<QLineEdit*>())
            texts << edit->text();
        return texts;
    };
    const QStringList before = typed();
    AnswerOnScreenByKeys(Services, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
    // Escape goes where a user's key would land, or to the wizard itself when nothing in it has
    // focus.
    QWidget* focus = wizard.focusWidget();
    QTest::keyClick(focus ? focus : &wizard, Qt::Key_Escape);
    EXPECT_EQ(MessageTexts().back(), question);
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.Step(), step);
    EXPECT_EQ(typed(), before);
    Fakes.Messages.Answer(ui::mrYes);
    QTest::mouseClick(wizard.butCancel, Qt::LeftButton);
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

void TProgramFixture::ToLastStep(TWizardFrame& wizard)
{
    while (wizard.Step() < wizard.StepCount() - 1) {
        const int step = wizard.Step();
        QTest::mouseClick(wizard.butNext, Qt::LeftButton);
        // A refused step ends the loop here instead of clicking Next forever, and the last message
        // shown explains why.
        ASSERT_EQ(wizard.Step(), step + 1) << (MessageTexts().empty() ? std::string() : MessageTexts().back());
    }
}

QString TProgramFixture::PdfText(const QString& file)
{
    QProcess p;
    // The dash makes pdftotext write to standard output.
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

TProgressWatch::TProgressWatch()
{
    // A filter on the application sees the events of windows that do not exist yet, so a test
    // needs no pointer to them.
    qApp->installEventFilter(this);
}

TProgressWatch::~TProgressWatch()
{
    qApp->removeEventFilter(this);
}

bool TProgressWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show)
        if (auto* window = qobject_cast<QDialog*>(watched); window && dynamic_cast<TProgressDialog*>(window)) {
            auto* progress = dynamic_cast<TProgressDialog*>(window);
            // Read at the Show event, so this is the text before any progress changes it; a window
            // shown twice is listed twice.
            Shown.push_back(progress->windowTitle() + ": " + progress->lblWhat->text());
            // One connection a window, however often it shows.
            if (!progress->property("watched").toBool()) {
                progress->setProperty("watched", true);
                // OnStep is looked up at each move, so it may be set later. Having the watch as
                // context drops the connection when the watch is destroyed.
                connect(progress->prbDone, &QProgressBar::valueChanged, this, [this, progress](int permille) {
                    if (OnStep)
                        OnStep(*progress, permille);
                });
            }
        }
    // The base class lets the event through, so watching does not alter the program.
    return QObject::eventFilter(watched, event);
}

void ClickCancel(TProgressDialog& window)
{
    ASSERT_TRUE(window.isVisible());
    QTest::mouseClick(window.butCancel, Qt::LeftButton);
}

bool TProgramFixture::SaveScreenshot(const QImage& picture, const QString& name)
{
    return SaveWindowPicture(picture, name);
}

void TProgramFixture::ShowErrorOnScreen(const QString& text, const QString& name)
{
    // Capturing by reference works because ShowError below runs the box before this function
    // returns.
    Fakes.Modal.Expect<QMessageBox>([&](QMessageBox& box) {
        // Lets the box finish its layout and painting before it is measured and pictured.
        QCoreApplication::processEvents();
        EXPECT_LE(box.frameGeometry().width(), 1024);
        EXPECT_LE(box.frameGeometry().height(), 768);
        EXPECT_TRUE(SaveScreenshot(box.grab().toImage(), name));
        box.accept();
    });
    // The real message service, not the fake, so that an actual box opens.
    ui::TQtMessageService(Services).ShowError(text);
}

void FillWages(TStaffForm& form, const QString& first, const QString& last)
{
    QTest::keyClicks(form.EdtFirstName, first);
    QTest::keyClicks(form.EdtLastName, last);
    const TPayGroup& g = form.wage_;
    // The calendar tests count from this day: with one month's probation they expect 8/04/2009 as
    // the due date and 1/04/2009 for the week before.
    g.StartDate->setDate(QDate(2009, 3, 9));
    QTest::keyClicks(g.PositionTitle, QStringLiteral("Barista"));
    QTest::keyClicks(g.ReportingTo, QStringLiteral("Cafe Manager"));
    QTest::keyClicks(g.AuthorisingTitle, QStringLiteral("Owner"));
    g.Probation->setCurrentIndex(1);
    QTest::keyClicks(g.Payment, QStringLiteral("Each Thursday"));
    QTest::keyClicks(g.HoursOfWork, QStringLiteral("38 a week"));
    // Sent as key clicks so the field's own input handling drops the second point and the letter;
    // setText could bypass that.
    QTest::keyClicks(g.Rate, QStringLiteral("1.2.3a"));
    QTest::keyClicks(g.Award, QStringLiteral("Hospitality Award"));
    QTest::keyClicks(g.Classification, QStringLiteral("Level 2"));
    QTest::keyClicks(g.SuperRate, QStringLiteral("9"));
    g.Leave->setPlainText(QStringLiteral("4 weeks annual\n10 days sick"));
    g.Termination->setPlainText(QStringLiteral("Two weeks"));
}

// Sets values directly, without key clicks, so typing rules are not exercised here.
void FillSalaried(TStaffForm& form, const QString& first, const QString& last)
{
    form.EdtFirstName->setText(first);
    form.EdtLastName->setText(last);
    const TPayGroup& g = form.salary_;
    g.StartDate->setDate(QDate(2009, 8, 31));
    g.PositionTitle->setText(QStringLiteral("Accountant"));
    g.ReportingTo->setText(QStringLiteral("Director"));
    g.AuthorisingTitle->setText(QStringLiteral("Director"));
    g.Rate->setText(QStringLiteral("50000"));
    g.Payment->setCurrentIndex(2);
    g.SuperRate->setText(QStringLiteral("9"));
    g.Review->setCurrentIndex(1);
    // Rows count from 0 and are picked by position: reordering either list changes which inclusion
    // or exclusion is ticked.
    g.Inclusions->item(2)->setCheckState(Qt::Checked);
    g.Exclusions->item(4)->setCheckState(Qt::Checked);
    g.Leave->setPlainText(QStringLiteral("4 weeks"));
    g.Termination->setPlainText(QStringLiteral("One month"));
}

void TStartedProgramFixture::InFileManager(const std::function<void(TfrmSFM&)>& script)
{
    // Queued before the trigger, which returns only once the manager has closed. A failed ASSERT
    // inside the script leaves just the script, so Exit is still clicked.
    Fakes.Modal.Expect<TfrmSFM>([&](TfrmSFM& sfm) {
        script(sfm);
        QTest::mouseClick(sfm.butExit, Qt::LeftButton);
    });
    Main->actSFM->trigger();
    // Also catches a dialog the script expected but never opened.
    EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
}
