/*
 * Leads the user through four pages: the kind of review, the offer document, the position
 * description, and the print page. The choices live in the combo boxes of the middle pages and are
 * copied into the print page's fields when that page appears; preview and print read those fields,
 * not the combos. The base class drives the steps and calls CanLeaveStep and StepShown, which know
 * the pages by number, counted from 0 in the order of the AddStep calls. Choosing a new position
 * on the first page ends this wizard in favour of another one.
 */
#include "frmSalaryReviewWizard.h"

#include "DM1.h"
#include "DocumentsSql.h"
#include "ModalRunner.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "UiText.h"
#include "frmSimpleEditor.h"
#include "frmStaffStartUpWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TfrmWZSalaryRev::TfrmWZSalaryRev(TWizardServices& services, QWidget* parent)
    : TWizardFrame(services, QStringLiteral("Salary Review Wizard"),
                   QStringLiteral("Leave Salary Review Offer Wizard?"),
                   QStringLiteral(" Salary Review Wizard: Complete %1 now and print"), parent)
{
    setObjectName(QStringLiteral("frmWZSalaryRev"));

    auto* step1 = Named(new QWidget(pagWiz), "Step1");
    chkNew = Named(new QCheckBox(QStringLiteral("New position"), step1), "chkNew");
    chkReview = Named(new QCheckBox(QStringLiteral("Salary review"), step1), "chkReview");
    // Salary review starts ticked, so the first page can be left without touching it.
    chkReview->setChecked(true);
    auto* layout1 = new QVBoxLayout(step1);
    layout1->addWidget(TitleLabel(QStringLiteral("Introduction"), step1));
    for (const char* line : {"When reviewing salaries, a Salary Review Offer should be generated.",
                             "Note, if it is an internal transfer, the Letter of Offer should be used."})
        layout1->addWidget(new QLabel(QString::fromLatin1(line), step1));
    layout1->addWidget(chkNew);
    layout1->addWidget(chkReview);
    layout1->addStretch();
    AddStep(step1);

    auto* step2 = Named(new QWidget(pagWiz), "Step2");
    auto* layout2 = new QVBoxLayout(step2);
    layout2->addWidget(TitleLabel(QStringLiteral("Salary Review Offer document"), step2));
    layout2->addWidget(new QLabel(QStringLiteral("Complete Salary Review Offer"), step2));
    // ListRow makes the combo and its edit button and sets both pointers; they may not be used
    // before this call.
    layout2->addLayout(ListRow(step2, cmbSRO, "cmbSRO", butEditSRO, "butEditSRO"));
    layout2->addStretch();
    AddStep(step2);

    auto* step3 = Named(new QWidget(pagWiz), "Step3");
    // The staff action form offers no choice to the user: this combo stays hidden and only carries
    // the template name on to the print page.
    cmbSAF = Named(new QComboBox(step3), "cmbSAF");
    cmbSAF->hide();
    auto* layout3 = new QVBoxLayout(step3);
    layout3->addWidget(new QLabel(QStringLiteral("Have you a completed Position Description for this position?"), step3));
    layout3->addWidget(new QLabel(QStringLiteral("Select Position Description form"), step3));
    layout3->addLayout(ListRow(step3, cmbPD, "cmbPD", butEditPD, "butEditPD"));
    layout3->addStretch();
    AddStep(step3);

    auto* step4 = Named(new QWidget(pagWiz), "Step4");
    auto* grid = new QGridLayout;
    const auto field = [step4](const char* name) { return NameField(step4, name); };
    edtSRO = field("edtSRO");
    edtPD = field("edtPD");
    edtSAF = field("edtSAF");
    AddPrintRow(grid, 0, chkSRO, "chkSRO", "Salary Review Offer", edtSRO, butPreSRO, "butPreSRO");
    AddPrintRow(grid, 1, chkPD, "chkPD", "Position Description", edtPD, butPrePD, "butPrePD");
    AddPrintRow(grid, 2, chkSAF, "chkSAF", "Staff Action Form", edtSAF, butPreSAF, "butPreSAF");
    butPrintAll = PageButton(step4, "butPrintAll", "Print All");
    butPrintSel = PageButton(step4, "butPrintSel", "Print Selected");
    LayPrintPage(step4, QStringLiteral("Print Forms"), grid, butPrintSel, butPrintAll);
    // The fourth page has step number 3, which StepShown tests. A page added before it means
    // changing that number.
    AddStep(step4);

    Guarded(butEditSRO, [this] { butEditSROClick(); });
    Guarded(butEditPD, [this] { butEditPDClick(); });
    Guarded(butPreSRO, [this] { PreviewForm(edtSRO->text()); });
    Guarded(butPrePD, [this] { PreviewForm(edtPD->text()); });
    Guarded(butPreSAF, [this] { PreviewForm(edtSAF->text()); });
    Guarded(butPrintAll, [this] { butPrintAllClick(); });
    Guarded(butPrintSel, [this] { butPrintSelClick(); });
    resize(560, 300);
}

// The hidden staff action form combo is filled here as well, since its current text is what gets
// printed. The lists are ready before the base class does its own part.
void TfrmWZSalaryRev::FormShow()
{
    FillDocCombo(cmbSRO, SalaryReviewOffer);
    FillDocCombo(cmbPD, DocumentNamesByNumbers(dm_, ManagementPositionDescription, StaffPositionDescription));
    FillDocCombo(cmbSAF, TemplateNamesByNumber(dm_, StaffActionForm));
    TWizardFrame::FormShow();
}

bool TfrmWZSalaryRev::CanLeaveStep(int step)
{
    // Only the first page has conditions; the later ones can be left at any time.
    if (step != 0)
        return true;
    if (!chkNew->isChecked() && !chkReview->isChecked()) {
        dm_.ShowError(QStringLiteral("Please select Step 1 options"));
        return false;
    }
    // New position wins when both boxes are ticked. False is returned after the hand-over because
    // this wizard is already finished and must not move to its next page.
    if (chkNew->isChecked()) {
        HandOverToStartUp();
        return false;
    }
    return true;
}

void TfrmWZSalaryRev::HandOverToStartUp()
{
    hide();
    dm_.ShowInfo(QStringLiteral("Changing to Staff Start Up Staff wizard. New positions are handled by this wizard."));
    {
        // The inner block destroys the other wizard before done ends this one, which is its
        // parent.
        TStaffStartUpDlg startUp(services_, this);
        services_.Services.Modal().Run(startUp);
    }
    done(QDialog::Rejected);
}

void TfrmWZSalaryRev::StepShown(int step)
{
    if (step != 3)
        return;
    // Copied on every showing, so a document changed on an earlier page replaces the name shown
    // here before.
    edtSRO->setText(cmbSRO->currentText());
    edtPD->setText(cmbPD->currentText());
    edtSAF->setText(cmbSAF->currentText());
}

void TfrmWZSalaryRev::butEditSROClick()
{
    // The editor receives the document name through this shared field and leaves in it the name it
    // ended with. That name is read back when the list is refilled, so a copy saved under a new
    // name can be picked up.
    services_.Editor.DocName = ui::ToAnsiOrRaise(cmbSRO->currentText());
    if (EditForm(cmbSRO->currentText()))
        FillDocCombo(cmbSRO, SalaryReviewOffer, ui::ToQString(services_.Editor.DocName));
}

void TfrmWZSalaryRev::butEditPDClick()
{
    // A copy saved from here is not offered until the wizard shows again.
    services_.Editor.DocName = ui::ToAnsiOrRaise(cmbPD->currentText());
    EditForm(cmbPD->currentText());
}

// With selected false the tick boxes are ignored and all three forms print. The order on paper is
// offer, staff action form, position description, which differs from the order of the rows on the
// page.
void TfrmWZSalaryRev::PrintDocuments(bool selected)
{
    if (!selected || chkSRO->isChecked())
        PrintForm(edtSRO->text());
    if (!selected || chkSAF->isChecked())
        PrintForm(edtSAF->text());
    if (!selected || chkPD->isChecked())
        PrintForm(edtPD->text());
}

void TfrmWZSalaryRev::butPrintAllClick()
{
    PrintRun([this] { PrintDocuments(false); });
}

void TfrmWZSalaryRev::butPrintSelClick()
{
    // Checked before PrintRun, so an empty selection starts no print run.
    if (!chkSRO->isChecked() && !chkSAF->isChecked() && !chkPD->isChecked()) {
        dm_.ShowInfo(QStringLiteral("Please select one or more forms to print"));
        return;
    }
    PrintRun([this] { PrintDocuments(true); });
}
