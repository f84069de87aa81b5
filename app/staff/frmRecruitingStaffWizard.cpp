/*
 * Builds a four-page wizard that gathers the names of up to five documents and prints them.
 * FormShow fills the lists whose document number is fixed, the check boxes and radio buttons
 * decide which lists are enabled, and StepShown turns the earlier answers into the last two pages.
 * The line edits of the print page are the hand-over point: previewing and printing read the names
 * from them and not from the lists. Edits pass a document's name to the editor and back through
 * services_.Editor.DocName.
 */
#include "frmRecruitingStaffWizard.h"

#include "DM1.h"
#include "DocumentsSql.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "UiText.h"
#include "frmSimpleEditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// FormShow and EditListed pass these numbers to FillDocCombo to say which documents a list gets. A
// list needs the same number in both places, or an edit would refill it with another kind of
// document.
constexpr std::int32_t ApplicationForm = 111;
constexpr std::int32_t InternalVacancy = 112;
constexpr std::int32_t StaffInterviewGuide = 113;
constexpr std::int32_t StaffReferenceCheck = 114;
constexpr std::int32_t ManagementInterviewGuide = 115;
constexpr std::int32_t ManagementReferenceCheck = 116;

// Stands in the name box of a form that does not apply. It is display text and no document name,
// so PrintDocuments relies on the disabled check box beside it to skip the form.
const QString NotApplicable = QStringLiteral("--");

} // namespace

TfrmWZRecStaff::TfrmWZRecStaff(TWizardServices& services, QWidget* parent)
    : TWizardFrame(services, QStringLiteral("Recruiting Staff Wizard"), QStringLiteral("Leave Recruiting Staff Wizard?"),
                   QStringLiteral(" Recruiting Staff Wizard: Complete %1 now and print"), parent)
{
    setObjectName(QStringLiteral("frmWZRecStaff"));

    auto* step1 = Named(new QWidget(pagWiz), "Step1");
    chkInternal = Named(new QCheckBox(QStringLiteral("Internal Applicant"), step1), "chkInternal");
    chkExternal = Named(new QCheckBox(QStringLiteral("External Applicant"), step1), "chkExternal");
    auto* layout1 = new QVBoxLayout(step1);
    layout1->addWidget(new QLabel(QStringLiteral("Please select the kind of applicant: internal, external or both"), step1));
    layout1->addWidget(chkInternal);
    layout1->addWidget(new QLabel(QStringLiteral("Complete Internal Vacancy notice"), step1));
    layout1->addLayout(ListRow(step1, cmbIntVac, "cmbIntVac", butEditInternal, "butEditInternal"));
    layout1->addWidget(chkExternal);
    layout1->addWidget(new QLabel(QStringLiteral("Select Application Form"), step1));
    layout1->addLayout(ListRow(step1, cmbAppForm, "cmbAppForm", butEditExternal, "butEditExternal"));
    layout1->addStretch();
    // ListRow has set these pointers by now, so the loop has to follow the layout calls. Both
    // applicant boxes start unticked and emit toggled only on a change, so the matching disabled
    // state is set by hand.
    for (QWidget* w : std::initializer_list<QWidget*>{cmbIntVac, butEditInternal, cmbAppForm, butEditExternal})
        w->setEnabled(false);
    AddStep(step1);

    auto* step2 = Named(new QWidget(pagWiz), "Step2");
    rgrMP = Named(new QRadioButton(QStringLiteral("Managers Position"), step2), "rgrMP");
    rgrSP = Named(new QRadioButton(QStringLiteral("Staff Position"), step2), "rgrSP");
    rgrMP->setChecked(true);
    auto* layout2 = new QVBoxLayout(step2);
    layout2->addWidget(new QLabel(QStringLiteral("Is the position a management or staff position?"), step2));
    layout2->addWidget(rgrMP);
    layout2->addWidget(rgrSP);
    const auto row = [&](const char* caption, QComboBox*& list, const char* listName, QPushButton*& edit,
                         const char* editName) {
        layout2->addWidget(new QLabel(QString::fromLatin1(caption), step2));
        layout2->addLayout(ListRow(step2, list, listName, edit, editName));
    };
    row("Select Management Interview Guide", cmbMIG, "cmbMIG", butEditMIG, "butEditMIG");
    row("Select Management Reference Check", cmbMRC, "cmbMRC", butEditMRC, "butEditMRC");
    row("Select Staff Interview Guide", cmbSIG, "cmbSIG", butEditSig, "butEditSig");
    row("Select Staff Reference Check", cmbSRC, "cmbSRC", butEditSRC, "butEditSRC");
    layout2->addStretch();
    AddStep(step2);

    auto* step3 = Named(new QWidget(pagWiz), "Step3");
    rgrPDYes = Named(new QRadioButton(QStringLiteral("Yes"), step3), "rgrPDYes");
    rgrPDNo = Named(new QRadioButton(QStringLiteral("No"), step3), "rgrPDNo");
    rgrPDYes->setChecked(true);
    cmbPD = Named(new QComboBox(step3), "cmbPD");
    butEdPD = PageButton(step3, "butEdPD", "Edit");
    auto* answers = new QHBoxLayout;
    answers->addWidget(rgrPDYes);
    answers->addWidget(rgrPDNo);
    answers->addStretch();
    auto* complete = new QHBoxLayout;
    complete->addWidget(new QLabel(QStringLiteral("Complete Position Description now"), step3));
    complete->addWidget(butEdPD);
    complete->addStretch();
    auto* layout3 = new QVBoxLayout(step3);
    layout3->addWidget(new QLabel(QStringLiteral("Have you a completed Position Description for this position?"), step3));
    layout3->addLayout(answers);
    layout3->addWidget(new QLabel(QStringLiteral("Select Position Description form"), step3));
    layout3->addWidget(cmbPD);
    layout3->addLayout(complete);
    layout3->addStretch();
    AddStep(step3);

    auto* step4 = Named(new QWidget(pagWiz), "Step4");
    auto* grid = new QGridLayout;
    const auto field = [step4](const char* name) { return NameField(step4, name); };
    edtIVN = field("edtIVN");
    edtAF = field("edtAF");
    edtIG = field("edtIG");
    edtRC = field("edtRC");
    edtPD = field("edtPD");
    AddPrintRow(grid, 0, chkIVN, "chkIVN", "Internal Vacancy Notice", edtIVN, butPreIVN, "butPreIVN");
    AddPrintRow(grid, 1, chkAF, "chkAF", "Application Form", edtAF, butPreAF, "butPreAF");
    AddPrintRow(grid, 2, chkIG, "chkIG", "Interview Guide", edtIG, butPreIG, "butPreIG");
    AddPrintRow(grid, 3, chkRC, "chkRC", "Reference Check", edtRC, butPreRC, "butPreRC");
    AddPrintRow(grid, 4, chkPD, "chkPD", "Position Description", edtPD, butPrePD, "butPrePD");
    butPrintAll = PageButton(step4, "butPrintAll", "Print All");
    butPrintSelected = PageButton(step4, "butPrintSelected", "Print Selected");
    LayPrintPage(step4, QStringLiteral("Print Forms"), grid, butPrintSelected, butPrintAll);
    AddStep(step4);

    connect(chkInternal, &QCheckBox::toggled, this, [this](bool on) {
        cmbIntVac->setEnabled(on);
        butEditInternal->setEnabled(on);
    });
    connect(chkExternal, &QCheckBox::toggled, this, [this](bool on) {
        cmbAppForm->setEnabled(on);
        butEditExternal->setEnabled(on);
    });
    // The two radio buttons share a parent and so exclude each other: choosing rgrSP switches
    // rgrMP off, and this one signal reports both directions. rgrPDYes stands in for its pair in
    // the same way.
    connect(rgrMP, &QRadioButton::toggled, this, [this] { PositionChanged(); });
    connect(rgrPDYes, &QRadioButton::toggled, this, [this] { DescriptionAnswerChanged(); });
    // rgrMP was ticked before the connection was made, so its signal went unheard and the staff
    // lists have to be disabled here.
    PositionChanged();
    Guarded(butEditInternal, [this] { EditListed(cmbIntVac, InternalVacancy); });
    Guarded(butEditExternal, [this] { EditListed(cmbAppForm, ApplicationForm); });
    Guarded(butEditMIG, [this] { EditListed(cmbMIG, ManagementInterviewGuide); });
    Guarded(butEditMRC, [this] { EditListed(cmbMRC, ManagementReferenceCheck); });
    Guarded(butEditSig, [this] { EditListed(cmbSIG, StaffInterviewGuide); });
    Guarded(butEditSRC, [this] { EditListed(cmbSRC, StaffReferenceCheck); });
    Guarded(butEdPD, [this] { butEdPDClick(); });
    // The handler gets its own copy of the edit pointer, as it outlives the loop. The text is read
    // at the click, so the preview opens whatever name the box holds then.
    for (auto [preview, edit] : {std::pair{butPreIVN, edtIVN}, std::pair{butPreAF, edtAF}, std::pair{butPreIG, edtIG},
                                 std::pair{butPreRC, edtRC}, std::pair{butPrePD, edtPD}})
        Guarded(preview, [this, edit = edit] { PreviewForm(edit->text()); });
    Guarded(butPrintAll, [this] { butPrintAllClick(); });
    Guarded(butPrintSelected, [this] { butPrintSelectedClick(); });
    resize(600, 420);
}

void TfrmWZRecStaff::FormShow()
{
    // cmbPD is not filled here because its document number depends on the management or staff
    // choice; StepShown does it.
    FillDocCombo(cmbAppForm, ApplicationForm);
    FillDocCombo(cmbIntVac, InternalVacancy);
    FillDocCombo(cmbMIG, ManagementInterviewGuide);
    FillDocCombo(cmbMRC, ManagementReferenceCheck);
    FillDocCombo(cmbSIG, StaffInterviewGuide);
    FillDocCombo(cmbSRC, StaffReferenceCheck);
    TWizardFrame::FormShow();
}

// Makes the same test whichever step is being left, as the step number is ignored. Both kinds of
// applicant may be ticked together; with neither, an error is shown and the result is false.
bool TfrmWZRecStaff::CanLeaveStep(int)
{
    if (chkInternal->isChecked() || chkExternal->isChecked())
        return true;
    dm_.ShowError(QStringLiteral("Please select Step 1 options"));
    return false;
}

void TfrmWZRecStaff::PositionChanged()
{
    const bool management = rgrMP->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cmbMIG, butEditMIG, cmbMRC, butEditMRC})
        w->setEnabled(management);
    for (QWidget* w : std::initializer_list<QWidget*>{cmbSIG, butEditSig, cmbSRC, butEditSRC})
        w->setEnabled(!management);
}

void TfrmWZRecStaff::DescriptionAnswerChanged()
{
    // The list needs both a Yes and something to choose, so a Yes while PDMarker is 0 leaves cmbPD
    // and butEdPD both disabled.
    cmbPD->setEnabled(rgrPDYes->isChecked() && PDMarker == 1);
    butEdPD->setEnabled(rgrPDNo->isChecked());
}

// Steps count from 0, so 2 is the position description page and 3 the print page. Both are worked
// out again from the current answers at each call, so a changed answer on an earlier page carries
// through.
void TfrmWZRecStaff::StepShown(int step)
{
    const bool management = rgrMP->isChecked();
    if (step == 2) {
        cmbPD->clear();
        FillDocCombo(cmbPD, management ? ManagementPositionDescription : StaffPositionDescription);
        // Has to be set before the radio button changes, because the toggled handler reads it.
        PDMarker = cmbPD->count() > 0 ? 1 : 0;
        (PDMarker == 1 ? rgrPDYes : rgrPDNo)->setChecked(true);
        // setChecked emits nothing when the button is already on, as rgrPDYes is after
        // construction, so the enabled state is brought up to date explicitly.
        DescriptionAnswerChanged();
        return;
    }
    if (step != 3)
        return;
    // Ticks and enables the row of a form that applies, and unticks and disables one that does
    // not. The ticks of these rows are set afresh each time, so one the user removed comes back.
    const auto show = [](bool applies, QCheckBox* box, QLineEdit* edit, QPushButton* preview, const QString& text) {
        edit->setText(applies ? text : NotApplicable);
        for (QWidget* w : std::initializer_list<QWidget*>{box, edit, preview})
            w->setEnabled(applies);
        box->setChecked(applies);
    };
    show(chkInternal->isChecked(), chkIVN, edtIVN, butPreIVN, cmbIntVac->currentText());
    show(chkExternal->isChecked(), chkAF, edtAF, butPreAF, cmbAppForm->currentText());
    // A guide and a reference check exist for either kind of position, so these two rows have no
    // test and their check boxes stay as they are.
    edtIG->setText((management ? cmbMIG : cmbSIG)->currentText());
    edtRC->setText((management ? cmbMRC : cmbSRC)->currentText());
    show(cmbPD->count() > 0 && !cmbPD->currentText().trimmed().isEmpty(), chkPD, edtPD, butPrePD,
         cmbPD->currentText());
}

void TfrmWZRecStaff::EditListed(QComboBox* list, std::int32_t number)
{
    // DocName is set before the edit and read again after it, since the name may differ by then.
    // When EditForm returns false the list keeps its entries and its selection.
    services_.Editor.DocName = ui::ToAnsiOrRaise(list->currentText());
    if (EditForm(list->currentText()))
        FillDocCombo(list, number, ui::ToQString(services_.Editor.DocName));
}

void TfrmWZRecStaff::butEdPDClick()
{
    const bool management = rgrMP->isChecked();
    const std::int32_t number = management ? ManagementPositionDescription : StaffPositionDescription;
    const QString name = management ? QStringLiteral("Management Position Description")
                                    : QStringLiteral("Staff Position Description");
    if (!EditMaster(number, name) || ui::ToQString(services_.Editor.DocName) == cmbPD->currentText())
        return;
    FillDocCombo(cmbPD, number, ui::ToQString(services_.Editor.DocName));
    // PDMarker goes first because switching rgrPDYes on runs DescriptionAnswerChanged, which would
    // otherwise disable cmbPD. The same handler disables butEdPD.
    PDMarker = 1;
    rgrPDYes->setChecked(true);
    cmbPD->setEnabled(true);
}

void TfrmWZRecStaff::PrintDocuments(bool selected)
{
    // Print All passes false, which ignores the ticks but not the enabled state. With only an
    // external applicant and no description, StepShown has disabled chkIVN and chkPD, so the
    // application form, interview guide and reference check are printed. With true, unticking
    // chkRC as well leaves the first two.
    const auto wanted = [selected](QCheckBox* box) { return box->isEnabled() && (!selected || box->isChecked()); };
    if (wanted(chkIVN))
        PrintForm(edtIVN->text());
    if (wanted(chkAF))
        PrintForm(edtAF->text());
    if (!selected || chkIG->isChecked())
        PrintForm(edtIG->text());
    if (!selected || chkRC->isChecked())
        PrintForm(edtRC->text());
    if (wanted(chkPD))
        PrintForm(edtPD->text());
}

void TfrmWZRecStaff::butPrintAllClick()
{
    if (dm_.AskYesNo(QStringLiteral("Print all forms?")) != ui::mrYes)
        return;
    PrintRun([this] { PrintDocuments(false); });
}

void TfrmWZRecStaff::butPrintSelectedClick()
{
    // StepShown has unticked the rows that do not apply, so they cannot count as a choice here.
    if (!chkIVN->isChecked() && !chkAF->isChecked() && !chkIG->isChecked() && !chkRC->isChecked() &&
        !chkPD->isChecked()) {
        dm_.ShowInfo(QStringLiteral("Please select one or more forms to print"));
        return;
    }
    PrintRun([this] { PrintDocuments(true); });
}
