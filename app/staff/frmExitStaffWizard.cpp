/*
 * A three-step wizard for a member who leaves: choose the member and termination date, choose or
 * edit the certificate of service, then preview and print the forms. FormShow reloads the lists
 * and members, and later steps read the choices straight from the widgets through Member and
 * CertificateMerge. Finish first records the termination in its own dialog and then hands over to
 * the frame, whose FinishWork stores a merged certificate unless CertificateSaved says an edit
 * already did.
 */
#include "frmExitStaffWizard.h"

#include "AppContext.h"
#include "CompanyDocuments.h"
#include "DM1.h"
#include "DateBox.h"
#include "DocumentMerge.h"
#include "DocumentsSql.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "StaffSql.h"
#include "StaffWizard.h"
#include "UiClock.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "UiText.h"
#include "ModalRunner.h"
#include "WPDocument.h"
#include "frmSimpleEditor.h"
#include "frmStaffLifecycle.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Template numbers by which FormShow fills the survey and checklist lists.
constexpr std::int32_t ExitSurvey = 323;
constexpr std::int32_t ExitChecklist = 324;

} // namespace

TfrmWZExitStaff::TfrmWZExitStaff(TWizardServices& services, QWidget* parent)
    : TWizardFrame(services, QStringLiteral("Exit Staff Wizard"), QStringLiteral("Leave Exit Staff Wizard?"),
                   QStringLiteral(" Certificate of Service: Complete %1 now and print"), parent)
{
    setObjectName(QStringLiteral("frmWZExitStaff"));

    // The page names run one ahead of the variables and two ahead of the step index: this page is
    // step1, named "Step2", and reaches CanLeaveStep as 0.
    auto* step1 = Named(new QWidget(pagWiz), "Step2");
    cmbStaffMember = Named(new QComboBox(step1), "cmbStaffMember");
    cmbStaffMember->setMaxVisibleItems(12);
    dtpTermination = Named(new ui::TDateBox(ProgramFormatSettings(), step1), "dtpTermination");
    auto* form1 = new QGridLayout;
    form1->addWidget(new QLabel(QStringLiteral("Select Staff Member"), step1), 0, 0);
    form1->addWidget(cmbStaffMember, 0, 1);
    form1->addWidget(new QLabel(QStringLiteral("Termination Date"), step1), 1, 0);
    form1->addWidget(dtpTermination, 1, 1, Qt::AlignLeft);
    form1->setColumnStretch(1, 1);
    auto* layout1 = new QVBoxLayout(step1);
    layout1->addWidget(TitleLabel(QStringLiteral("Termination Data"), step1));
    layout1->addLayout(form1);
    layout1->addStretch();
    AddStep(step1);

    auto* step2 = Named(new QWidget(pagWiz), "Step3");
    auto* layout2 = new QVBoxLayout(step2);
    layout2->addWidget(TitleLabel(QStringLiteral("Certificate of Service"), step2));
    layout2->addWidget(new QLabel(QStringLiteral("Select Certificate of Service form"), step2));
    layout2->addLayout(ListRow(step2, cmbCOS, "cmbCOS", butEditPD, "butEditPD"));
    layout2->addStretch();
    AddStep(step2);

    auto* step3 = Named(new QWidget(pagWiz), "Step4");
    auto* grid = new QGridLayout;
    edtCOS = NameField(step3, "edtCOS");
    cmbES = Named(new QComboBox(step3), "cmbES");
    cmbEC = Named(new QComboBox(step3), "cmbEC");
    AddPrintRow(grid, 0, chkCOS, "chkCOS", "Certificate of Service", edtCOS, butPreSRO, "butPreSRO");
    AddPrintRow(grid, 1, chkES, "chkES", "Exit Survey", cmbES, butPreSAF, "butPreSAF");
    AddPrintRow(grid, 2, chkEC, "chkEC", "Exit Checklist", cmbEC, butPreEC, "butPreEC");
    butPrintAll = PageButton(step3, "butPrintAll", "Print All");
    butPrintSel = PageButton(step3, "butPrintSel", "Print Selected");
    LayPrintPage(step3, QStringLiteral("Print Forms"), grid, butPrintSel, butPrintAll);
    AddStep(step3);

    Guarded(butEditPD, [this] { butEditPDClick(); });
    // The form's name and the merge are taken at the click, so a preview follows the current
    // choices.
    Guarded(butPreSRO, [this] { PreviewForm(edtCOS->text(), CertificateMerge()); });
    Guarded(butPreSAF, [this] { PreviewForm(cmbES->currentText(), CertificateMerge()); });
    Guarded(butPreEC, [this] { PreviewForm(cmbEC->currentText(), CertificateMerge()); });
    Guarded(butPrintAll, [this] { butPrintAllClick(); });
    Guarded(butPrintSel, [this] { butPrintSelClick(); });
    resize(560, 300);
}

// Resets what a previous showing left behind. The lists are filled before the frame's FormShow,
// which makes step 1 current.
void TfrmWZExitStaff::FormShow()
{
    CertificateSaved = false;
    dtpTermination->setDate(services_.Services.Clock().Today());
    FillDocComboByNumber(CertificateOfService, cmbCOS);
    FillDocComboByNumber(ExitChecklist, cmbEC);
    FillDocComboByNumber(ExitSurvey, cmbES);
    members_ = CurrentMembers(dm_);
    cmbStaffMember->clear();
    for (const TCurrentMember& member : members_)
        cmbStaffMember->addItem(member.Name);
    // Adding the first item to an empty combo box selects it; -1 undoes that, so the user has to
    // pick a member deliberately.
    cmbStaffMember->setCurrentIndex(-1);
    TWizardFrame::FormShow();
}

// The result points into members_ and holds only until FormShow refills that list. Null means no
// member is selected, and callers must allow for it.
const TCurrentMember* TfrmWZExitStaff::Member() const
{
    const int index = cmbStaffMember->currentIndex();
    if (index < 0 || index >= static_cast<int>(members_.size()))
        return nullptr;
    // Two members of one name: the first of them.
    for (const TCurrentMember& member : members_)
        if (member.Name == cmbStaffMember->currentText())
            return &member;
    // Reached when no name equals the shown text; the range test above has already made the index
    // valid.
    return &members_[static_cast<std::size_t>(index)];
}

// A member is required on leaving whichever step is current, but the date is tested only on
// leaving the first, where it is entered.
bool TfrmWZExitStaff::CanLeaveStep(int step)
{
    const TCurrentMember* member = Member();
    if (!member) {
        dm_.ShowError(QStringLiteral("Please select the Staff Member"));
        return false;
    }
    if (step == 0) {
        // An empty text means the date is accepted; otherwise the text is the message to show.
        if (const QString error = TerminationDateError(member->Start, dtpTermination->date()); !error.isEmpty()) {
            dm_.ShowError(error);
            dtpTermination->setFocus();
            return false;
        }
    }
    return true;
}

void TfrmWZExitStaff::StepShown(int step)
{
    // Step index 2 is the print page. Copying on each showing picks up a certificate changed after
    // going Back.
    if (step == 2)
        edtCOS->setText(cmbCOS->currentText());
}

void TfrmWZExitStaff::MergeCertificateOfService(ui::WPDocument& doc) const
{
    // With no member selected the merge still runs, with an empty position and a null start date.
    const TCurrentMember* member = Member();
    MergeValues(doc, CertificateOfServiceValues(cmbStaffMember->currentText(), member ? member->Position : QString(),
                                                member ? member->Start : QDate(), dtpTermination->date()));
}

// The returned function captures this and reads the widgets when it runs, not when it is made, so
// it must not outlive the wizard.
TDocumentMerge TfrmWZExitStaff::CertificateMerge() const
{
    return [this](ui::WPDocument& doc) { MergeCertificateOfService(doc); };
}

void TfrmWZExitStaff::butEditPDClick()
{
    services_.Editor.DocName = ui::ToAnsiOrRaise(cmbCOS->currentText());
    // EditForm is true only when the editor stored a copy under another name. The list is then
    // refilled with that copy selected, and the flag keeps Finish from storing a second one. The
    // flag follows the latest edit: closing a later one without such a copy clears it again.
    if (EditForm(cmbCOS->currentText(), CertificateMerge())) {
        FillDocCombo(cmbCOS, CertificateOfService, ui::ToQString(services_.Editor.DocName));
        CertificateSaved = true;
    } else {
        CertificateSaved = false;
    }
}

// Prints the three forms in one job whatever the boxes say; only the certificate is merged.
void TfrmWZExitStaff::butPrintAllClick()
{
    PrintRun([this] {
        PrintForm(edtCOS->text(), CertificateMerge());
        PrintForm(cmbEC->currentText());
        PrintForm(cmbES->currentText());
    });
}

void TfrmWZExitStaff::butPrintSelClick()
{
    // Tested before PrintRun, so the print dialog does not open for an empty job.
    if (!chkCOS->isChecked() && !chkES->isChecked() && !chkEC->isChecked()) {
        dm_.ShowInfo(QStringLiteral("Please select one or more forms to print"));
        return;
    }
    PrintRun([this] {
        if (chkCOS->isChecked())
            PrintForm(edtCOS->text(), CertificateMerge());
        if (chkES->isChecked())
            PrintForm(cmbES->currentText());
        if (chkEC->isChecked())
            PrintForm(cmbEC->currentText());
    });
}

// Runs the termination dialog for the chosen member and writes the result. It returns nothing, and
// Finish goes on after each of its ways out: no member, termination written, write refused, or
// dialog abandoned.
void TfrmWZExitStaff::RecordTermination()
{
    const TCurrentMember* shown = Member();
    if (!shown)
        return;
    // The id finds the same person in the fresh list, where a name could match two.
    const std::int32_t id = shown->Id;
    // The row as it is now: its notes may have changed since the list was read.
    TCurrentMember member = *shown;
    // If the member is no longer listed, the earlier copy stays and the write below decides the
    // outcome.
    for (const TCurrentMember& current : CurrentMembers(dm_))
        if (current.Id == id)
            member = current;
    TfrmTerminate dialog(dm_, this);
    dialog.Start = member.Start;
    dialog.lblName->setText(member.Name);
    // The notes box starts blank; the member's existing notes go in separately through
    // Termination.
    dialog.memNotes->clear();
    dialog.cal->setSelectedDate(dtpTermination->date());
    // Cancel followed by No runs the same dialog object again, so its entries are still there.
    // Cancel followed by Yes leaves with nothing written.
    for (;;) {
        if (services_.Services.Modal().Run(dialog) == ui::mrOk) {
            // Another user may have terminated or deleted the member meanwhile.
            if (!TerminateWithReminders(dm_, services_.Reminders, id, dialog.Termination(member.Notes),
                                        services_.Services.Clock().Today()))
                dm_.ShowError(StaffMovedText(StaffMemberState(dm_, id)));
            // Leaves after a refused write as well; the user has then been told the member's
            // present state.
            return;
        }
        if (dm_.AskYesNo(QStringLiteral("Are you sure you want to finish the wizard without complete termination data?"),
                         ui::mrNo) == ui::mrYes)
            return;
    }
}

void TfrmWZExitStaff::butFinishClick()
{
    // The termination is written before the print rule is applied.
    RecordTermination();
    TWizardFrame::butFinishClick();
}

bool TfrmWZExitStaff::FinishWork()
{
    // SaveMergedMaster's result is not passed on, so a missing master shows its error and the
    // wizard still finishes.
    if (!CertificateSaved)
        SaveCOS();
    return true;
}

// The document's name is the certificate's code prefix followed by the member's name.
void TfrmWZExitStaff::SaveCOS()
{
    // Always the master certificate, whichever one the list shows.
    SaveMergedMaster(CertificateOfService,
                     DocumentCodePrefix(CertificateOfService) + ui::ToAnsiOrRaise(cmbStaffMember->currentText()),
                     CertificateMerge());
}
