// The recruiting wizard in the started program, walked by script: the
// applicant kinds, the position kind choosing the lists, the position
// description step, the print rows that apply and Print All's order, an
// application form saved from the editor, and Cancel on every step.
#include "ShellTestSupport.h"

#include "frmMain.h"
#include "frmRecruitingStaffWizard.h"
#include "frmSimpleEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the recruiting wizard through its own widgets. Each test gives Run a script, which is
// queued for the wizard and runs while it is open. Editors, typed names, message answers and print
// dialogs are queued in Fakes before the click that calls for them. What the wizard leaves behind
// is checked after the script, from the captured pages and from UserDocs row counts taken before
// and after.
class RecruitingWizardTest : public TProgramFixture {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so scripts can rely on App being
        // started.
        FirstRun();
        ASSERT_TRUE(Start());
    }

    // The script is queued first because trigger() opens the wizard and returns only once it has
    // closed. An ASSERT that fails in a script leaves only that script, so the checks after Run
    // still happen.
    void Run(std::function<void(TfrmWZRecStaff&)> script)
    {
        Fakes.Modal.Expect<TfrmWZRecStaff>(std::move(script));
        App->Main()->actWzRecStaff->trigger();
        // Zero left over shows that the wizard and the editors the script queued really opened.
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }

    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    std::size_t Count(const std::string& table) { return TDatabaseProbe(DatabaseFile()).Count(table); }
};

TEST_F(RecruitingWizardTest, AnExternalStaffVacancyPrintsFourFormsInOrder)
{
    // Counted first so the check at the end holds whatever number of documents the set-up brings.
    const std::size_t docs = Count("UserDocs");
    Run([this](TfrmWZRecStaff& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Recruiting Staff Wizard"));
        EXPECT_FALSE(w.cmbAppForm->isEnabled());
        // With no applicant kind ticked, Next must refuse and stay. Step() counts from 0, so the
        // fourth step is 3.
        Click(w.butNext);
        EXPECT_EQ(w.Step(), 0);
        EXPECT_EQ(MessageTexts().back(), "Please select Step 1 options");
        w.chkExternal->setChecked(true);
        EXPECT_TRUE(w.cmbAppForm->isEnabled());
        EXPECT_FALSE(w.cmbIntVac->isEnabled());
        // An application form saved under a new name is selected.
        Fakes.Modal.Expect<TfrmEditor>([this](TfrmEditor& editor) {
            EXPECT_EQ(editor.panMessage->text(),
                      QStringLiteral(" Recruiting Staff Wizard: Complete 111 Application Form now and print"));
            // The name has to be waiting before mnuSaveAsClick asks for it. "Cafe" comes back in
            // the list as "AF: Cafe".
            Fakes.Input.Answer(QStringLiteral("Cafe"));
            EXPECT_TRUE(editor.mnuSaveAsClick());
        });
        Click(w.butEditExternal);
        EXPECT_EQ(w.cmbAppForm->currentText(), QStringLiteral("AF: Cafe"));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("recruiting_wizard_step1"));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 1);
        EXPECT_TRUE(w.cmbMIG->isEnabled());
        EXPECT_FALSE(w.cmbSIG->isEnabled());
        // This choice also decides the later steps: it leads to the staff forms 113, 114 and 123
        // in the print rows.
        w.rgrSP->setChecked(true);
        EXPECT_FALSE(w.cmbMIG->isEnabled());
        EXPECT_TRUE(w.cmbSRC->isEnabled());
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 2);
        EXPECT_EQ(w.cmbPD->currentText(), QStringLiteral("123 Staff Position Description"));
        EXPECT_TRUE(w.rgrPDYes->isChecked());
        EXPECT_EQ(w.PDMarker, 1);
        EXPECT_FALSE(w.butEdPD->isEnabled());
        // "Yes" takes a description from the list and "No" opens the master for editing, so just
        // one of cmbPD and butEdPD is usable at a time.
        w.rgrPDNo->setChecked(true);
        EXPECT_FALSE(w.cmbPD->isEnabled());
        EXPECT_TRUE(w.butEdPD->isEnabled());
        // The staff master opens by its number; closed unsaved, nothing changes.
        Fakes.Modal.Expect<TfrmEditor>([](TfrmEditor& editor) {
            EXPECT_EQ(editor.panMessage->text(),
                      QStringLiteral(" Recruiting Staff Wizard: Complete Staff Position Description now and print"));
            EXPECT_EQ(editor.DocNum, 123);
        });
        Click(w.butEdPD);
        EXPECT_EQ(w.cmbPD->count(), 1);
        w.rgrPDYes->setChecked(true);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 3);
        // Internal applicants were not ticked, so this row shows "--" and cannot be ticked. That
        // leaves four of the five rows for Print All.
        EXPECT_EQ(w.edtIVN->text(), QStringLiteral("--"));
        EXPECT_FALSE(w.chkIVN->isEnabled());
        EXPECT_FALSE(w.chkIVN->isChecked());
        EXPECT_EQ(w.edtAF->text(), QStringLiteral("AF: Cafe"));
        EXPECT_EQ(w.edtIG->text(), QStringLiteral("113 Staff Interview Guide"));
        EXPECT_EQ(w.edtRC->text(), QStringLiteral("114 Staff Reference Check"));
        EXPECT_EQ(w.edtPD->text(), QStringLiteral("123 Staff Position Description"));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("recruiting_wizard_step4"));
        // "No" to the question prints nothing.
        Fakes.Messages.Answer(ui::mrNo);
        Click(w.butPrintAll);
        EXPECT_EQ(MessageTexts().back(), "Print all forms?");
        EXPECT_FALSE(w.Printed);
        // Print All asks its question before the print dialog, so both answers must be queued
        // before the click.
        Fakes.Messages.Answer(ui::mrYes);
        Fakes.PrintDialogs.Answer(true);
        Click(w.butPrintAll);
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    const std::vector<QString> firstPages = FirstPages();
    // Fatal, because the loop below indexes entries 0 to 3.
    ASSERT_EQ(firstPages.size(), 4u);
    const QStringList expected{QStringLiteral("Application for Employment"), QStringLiteral("Interview Guide"),
                               QStringLiteral("Reference Check"), QStringLiteral("Position Description")};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(firstPages[i].contains(expected[i], Qt::CaseInsensitive)) << i << firstPages[i].toStdString();
    // The four forms share one print job.
    EXPECT_EQ(Pages.JobsEnded, 1);
    // The one new row is "Cafe"; the description editor was closed unsaved and adds none.
    EXPECT_EQ(Count("UserDocs"), docs + 1);
}

TEST_F(RecruitingWizardTest, ADescriptionSavedFromTheMasterIsListedSelectedAndPrinted)
{
    Run([this](TfrmWZRecStaff& w) {
        w.chkInternal->setChecked(true);
        Click(w.butNext);
        w.rgrSP->setChecked(true);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 2);
        // "No" is needed first, since butEdPD is disabled while "Yes" is ticked.
        w.rgrPDNo->setChecked(true);
        Fakes.Modal.Expect<TfrmEditor>([this](TfrmEditor& editor) {
            EXPECT_EQ(editor.DocNum, 123);
            Fakes.Input.Answer(QStringLiteral("Barista"));
            EXPECT_TRUE(editor.mnuSaveAsClick());
        });
        Click(w.butEdPD);
        // The list again with the copy, the copy selected, "Yes" ticked.
        ASSERT_EQ(w.cmbPD->count(), 2);
        EXPECT_EQ(w.cmbPD->itemText(0), QStringLiteral("123 Staff Position Description"));
        // The text is read from the list and only its ending checked; the same string must then
        // appear in the print row.
        const QString copy = w.cmbPD->itemText(1);
        EXPECT_TRUE(copy.endsWith(QStringLiteral("Barista"))) << copy.toStdString();
        EXPECT_EQ(w.cmbPD->currentIndex(), 1);
        EXPECT_TRUE(w.rgrPDYes->isChecked());
        EXPECT_TRUE(w.cmbPD->isEnabled());
        EXPECT_FALSE(w.butEdPD->isEnabled());
        EXPECT_EQ(w.PDMarker, 1);
        Click(w.butNext);
        EXPECT_EQ(w.edtPD->text(), copy);
        EXPECT_TRUE(w.chkPD->isEnabled());
        // Cancel asks before it closes, so the "Yes" must be queued ahead of the click.
        Fakes.Messages.Answer(ui::mrYes);
        Click(w.butCancel);
    });
}

TEST_F(RecruitingWizardTest, CancelOnEveryStepWritesNothing)
{
    const std::size_t docs = Count("UserDocs");
    for (int step = 0; step < 4; ++step)
        Run([&](TfrmWZRecStaff& w) {
            // Without an applicant kind Next stays on step 0, and the loop below would never reach
            // its step.
            w.chkInternal->setChecked(true);
            while (w.Step() < step)
                Click(w.butNext);
            // The loop ends at the wanted step or beyond it; this rules out a jump past it, such
            // as from 1 to 3.
            ASSERT_EQ(w.Step(), step);
            CancelLeaves(w, "Leave Recruiting Staff Wizard?");
        });
    // Checked once after the four walks, so a row written by one of them would show here.
    EXPECT_EQ(Count("UserDocs"), docs);
    EXPECT_TRUE(Pages.Sheets.empty());
}

} // namespace
