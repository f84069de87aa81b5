// The salary review wizard in the started program, walked by script: the
// step-1 choices, the lists of its steps, Print All's order, the hand-over
// to the start-up staff wizard for a new position, and Cancel on every step.
#include "ShellTestSupport.h"

#include "frmMain.h"
#include "frmSalaryReviewWizard.h"
#include "frmSimpleEditor.h"
#include "frmStaffStartUpWizard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Walks the salary review wizard from its step-1 choice to printing, or to the start-up staff
// wizard when a new position is chosen. Run passes control to a script inside the open wizard, and
// a click there may pass it on to an editor or second wizard whose own script was queued
// beforehand. The lines after such a click therefore see what the nested window left in the lists.
// Row counts and captured pages are compared once the wizard has closed.
class SalaryReviewWizardTest : public TProgramFixture {
protected:
    void SetUp() override
    {
        FirstRun();
        ASSERT_TRUE(Start());
    }

    void Run(std::function<void(TfrmWZSalaryRev&)> script)
    {
        Fakes.Modal.Expect<TfrmWZSalaryRev>(std::move(script));
        App->Main()->actWZSalaryReview->trigger();
        // A script that never ran would make its checks pass unseen; a remaining count of 0 rules
        // that out.
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }

    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // A new probe is made on the database file for each call, so the number comes from stored rows
    // and not from the wizard's lists.
    std::size_t Count(const std::string& table) { return TDatabaseProbe(DatabaseFile()).Count(table); }
};

TEST_F(SalaryReviewWizardTest, WalksToPrintAllAndPrintsOfferActionFormAndDescription)
{
    // Staff is counted as well, because a review must leave the staff records alone.
    const std::size_t docs = Count("UserDocs"), staff = Count("Staff");
    Run([this](TfrmWZSalaryRev& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Salary Review Wizard"));
        // Unticked by hand because the wizard opens with a choice that Next accepts: other tests
        // here walk on without ticking anything.
        w.chkReview->setChecked(false);
        Click(w.butNext);
        EXPECT_EQ(w.Step(), 0);
        EXPECT_EQ(MessageTexts().back(), "Please select Step 1 options");
        w.chkReview->setChecked(true);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 1);
        EXPECT_EQ(w.cmbSRO->currentText(), QStringLiteral("251 Salary Review Offer"));
        // A copy saved from the editor is selected in the offer list.
        Fakes.Modal.Expect<TfrmEditor>([this](TfrmEditor& editor) {
            EXPECT_EQ(editor.panMessage->text(),
                      QStringLiteral(" Salary Review Wizard: Complete 251 Salary Review Offer now and print"));
            Fakes.Input.Answer(QStringLiteral("Ann's review"));
            EXPECT_TRUE(editor.mnuSaveAsClick());
        });
        Click(w.butEditSRO);
        // The editor names company copies with the code and quotes as backquotes.
        const QString copy = QStringLiteral("SR: Ann`s review");
        EXPECT_EQ(w.cmbSRO->currentText(), copy);
        // The 251 master and the new copy.
        EXPECT_EQ(w.cmbSRO->count(), 2);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 2);
        // Management and staff descriptions in one list; a copy saved from
        // here is not selected.
        QStringList descriptions;
        for (int i = 0; i < w.cmbPD->count(); ++i)
            descriptions << w.cmbPD->itemText(i);
        // Sorted so that the check is on which descriptions are listed, not on their order.
        descriptions.sort();
        EXPECT_EQ(descriptions, (QStringList{QStringLiteral("123 Staff Position Description"),
                                             QStringLiteral("124 Management Position Description")}));
        // Found by its text, as the position in the list is not something this test fixes.
        w.cmbPD->setCurrentIndex(w.cmbPD->findText(QStringLiteral("124 Management Position Description")));
        Fakes.Modal.Expect<TfrmEditor>([this](TfrmEditor& editor) {
            EXPECT_EQ(editor.panMessage->text(),
                      QStringLiteral(" Salary Review Wizard: Complete 124 Management Position Description now and print"));
            Fakes.Input.Answer(QStringLiteral("Chef"));
            EXPECT_TRUE(editor.mnuSaveAsClick());
        });
        Click(w.butEditPD);
        // Still 2 although "Chef" was saved: unlike the offer list, this one does not take in the
        // copy. The row is in UserDocs all the same, which is why the final count is docs + 2.
        EXPECT_EQ(w.cmbPD->count(), 2);
        EXPECT_EQ(w.cmbPD->currentText(), QStringLiteral("124 Management Position Description"));
        // isVisibleTo asks whether the box is hidden within the wizard, whether or not the wizard
        // itself is on the screen.
        EXPECT_FALSE(w.cmbSAF->isVisibleTo(&w));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 3);
        EXPECT_EQ(w.edtSRO->text(), copy);
        EXPECT_EQ(w.edtSAF->text(), QStringLiteral("127 Staff Action Form"));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("salary_review_wizard_step4"));
        // Only the print dialog gets an answer; no reply to a question is queued for Print All
        // here.
        Fakes.PrintDialogs.Answer(true);
        Click(w.butPrintAll);
        // Printed: Finish closes at once.
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    const std::vector<QString> firstPages = FirstPages();
    // Fatal, since the three lines below index the pages. Their order is the print order: offer,
    // action form, description.
    ASSERT_EQ(firstPages.size(), 3u);
    EXPECT_TRUE(firstPages[0].contains(QStringLiteral("Salary Review"), Qt::CaseInsensitive));
    EXPECT_TRUE(firstPages[1].contains(QStringLiteral("Staff Action Form")));
    EXPECT_TRUE(firstPages[2].contains(QStringLiteral("Position Description")));
    EXPECT_EQ(Pages.JobsEnded, 1);
    // Only the two copies saved from the editor; no staff.
    EXPECT_EQ(Count("UserDocs"), docs + 2);
    EXPECT_EQ(Count("Staff"), staff);
}

TEST_F(SalaryReviewWizardTest, PrintSelectedPrintsTheTickedFormsInPrintOrder)
{
    Run([this](TfrmWZSalaryRev& w) {
        while (w.Step() < 3)
            Click(w.butNext);
        // All three rows are cleared so that what prints depends only on the ticks made below.
        for (QCheckBox* box : {w.chkSRO, w.chkPD, w.chkSAF})
            box->setChecked(false);
        Click(w.butPrintSel);
        EXPECT_EQ(MessageTexts().back(), "Please select one or more forms to print");
        // The refused attempt must not count as printing; Printed turns true only after the second
        // click, with two rows ticked.
        EXPECT_FALSE(w.Printed);
        // Shown description above action form; printed action form first.
        w.chkPD->setChecked(true);
        w.chkSAF->setChecked(true);
        Fakes.PrintDialogs.Answer(true);
        Click(w.butPrintSel);
        EXPECT_TRUE(w.Printed);
        Click(w.butFinish);
    });
    const std::vector<QString> firstPages = FirstPages();
    // Two pages for two ticked rows; the offer, left unticked, must not appear.
    ASSERT_EQ(firstPages.size(), 2u);
    EXPECT_TRUE(firstPages[0].contains(QStringLiteral("Staff Action Form")));
    EXPECT_TRUE(firstPages[1].contains(QStringLiteral("Position Description")));
    // Both forms go out in one job, as with Print All.
    EXPECT_EQ(Pages.JobsEnded, 1);
}

TEST_F(SalaryReviewWizardTest, ANewPositionHandsOverToTheStartUpStaffWizard)
{
    Run([this](TfrmWZSalaryRev& w) {
        w.chkNew->setChecked(true);
        // Set inside the nested script and read after the click, to show that Next itself opened
        // the start-up wizard.
        bool startUpRan = false;
        Fakes.Modal.Expect<TStaffStartUpDlg>([&](TStaffStartUpDlg& startUp) {
            startUpRan = true;
            // The salary wizard is the parent but already hidden, so the user sees one wizard at a
            // time.
            EXPECT_EQ(startUp.parent(), &w);
            EXPECT_FALSE(w.isVisible());
            // The notice is already the latest message when this script runs, so it was shown
            // before the start-up wizard opened.
            EXPECT_EQ(MessageTexts().back(),
                      "Changing to Staff Start Up Staff wizard. New positions are handled by this wizard.");
            // Answers the start-up wizard's own question on Cancel, so it must be queued before
            // that click.
            Fakes.Messages.Answer(ui::mrYes);
            Click(startUp.butCancel);
        });
        // Returns only after the start-up wizard has closed. The salary wizard must not come back
        // then: it stays hidden and ends as rejected.
        Click(w.butNext);
        EXPECT_TRUE(startUpRan);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.result(), QDialog::Rejected);
    });
}

TEST_F(SalaryReviewWizardTest, CancelOnEveryStepWritesNothing)
{
    const std::size_t docs = Count("UserDocs"), staff = Count("Staff");
    // Each pass opens the wizard anew and cancels one step further on, from 0 to 3.
    for (int step = 0; step < 4; ++step)
        Run([&](TfrmWZSalaryRev& w) {
            // Nothing needs ticking on the way, because each step's opening choices satisfy Next.
            while (w.Step() < step)
                Click(w.butNext);
            ASSERT_EQ(w.Step(), step);
            CancelLeaves(w, "Leave Salary Review Offer Wizard?");
        });
    // One check for the four walks together: a row added by one of them would raise the count.
    EXPECT_EQ(Count("UserDocs"), docs);
    EXPECT_EQ(Count("Staff"), staff);
}

} // namespace
