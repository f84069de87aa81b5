/*
 * Builds and drives a ten-page wizard that prints policies and then stores staff members with
 * their letters. StepShown fills a page from the choices made on earlier pages, and CanLeaveStep
 * decides whether Next may go on; leaving the print step is what stores the member and, unless
 * already stored, the letter. The steps from stOfferKind to stAnother form a loop run once per
 * member. NewStaffID, memberLine_ and LetterSaved belong to the member in hand and are cleared
 * together when ResetStaffPage is set. Stored names gather in the hidden memStaff, from which
 * butFinishClick makes the compliance reminder.
 */
#include "frmGettingCompliantWizard.h"

#include "AppContext.h"
#include "DM1.h"
#include "DocumentPrinter.h"
#include "DocumentsSql.h"
#include "ModalRunner.h"
#include "PrintJob.h"
#include "StaffReminders.h"
#include "StaffReportLayouts.h"
#include "StaffReports.h"
#include "UiClock.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "UiText.h"
#include "WPDocument.h"
#include "frmCriticalDate.h"
#include "frmPrinting.h"
#include "frmReportPreview.h"
#include "frmSimpleEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Template numbers: the first is the master that butNewPolicyClick opens for a new policy, the
// other two fill the checklist of the print step according to the kind of position.
constexpr std::int32_t PolicyShell = 130;
constexpr std::int32_t StaffOrientationChecklist = 125;
constexpr std::int32_t ManagementOrientationChecklist = 126;

// Values follow the order of the AddStep calls in the constructor, so a step added or moved in one
// must be added or moved in the other. They count from 0 while the page names count from 1:
// stLetters is 2 and its page is "Step3".
enum TStep {
    stIntroduction,
    stPolicies,
    stLetters,
    stOfferKind,
    stStaffForm,
    stLetter,
    stDescription,
    stPrint,
    stAnother,
    stReport,
};

// The name may be null, and the label then stays without an object name.
QLabel* WrappedLabel(const QString& text, QWidget* parent, const char* name = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A template list of masters only: hidden when empty, else its first entry selected.
void FillMasters(TDMGeneral& dm, QComboBox* combo, std::int32_t number)
{
    combo->clear();
    for (const std::string& name : TemplateNamesByNumber(dm, number))
        combo->addItem(ui::ToQString(name));
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
    combo->setVisible(combo->count() > 0);
}

} // namespace

// Pages are built once here; texts and lists that depend on the data or on the member are filled
// later by FormShow and StepShown.
TfrmWZGettingComp::TfrmWZGettingComp(TWizardServices& services, TReportPreview& preview,
                                     std::function<void()> staffFileManager, QWidget* parent)
    : TWizardFrame(services, QStringLiteral("Getting Started Wizard"), QStringLiteral("Leave Getting Started Wizard?"),
                   QStringLiteral(" Getting Started Wizard: Editing %1"), parent),
      preview_(preview), staffFileManager_(std::move(staffFileManager))
{
    setObjectName(QStringLiteral("frmWZGettingComp"));
    // PDF by the template's own permission: the business's copies never offer it.
    companyPdfFromTemplate_ = false;
    // Created ahead of the pages because OfferKindPage takes it as an argument, two lines before
    // it becomes a step itself.
    StaffForm = new TStaffForm(pagWiz);
    AddStep(BuildIntroduction());
    AddStep(BuildPolicies());
    AddStep(BuildQuestion(QStringLiteral("Do you need employment Letters of Offer (Employment Contracts) and "
                                         "Position Descriptions for staff?"),
                          chkYes, "chkYes", chkNo, "chkNo", "Step3"));
    AddStep(OfferKindPage(pagWiz, "Step4", Kind, StaffForm));
    AddStep(StaffForm);
    AddStep(BuildLetter());
    AddStep(BuildDescription());
    AddStep(BuildPrint());
    AddStep(BuildQuestion(QStringLiteral("Do you need another Letter of Offer (employment contract)?"), chkAnother,
                          "chkAnother", chkNoOther, "chkNoOther", "Step9"));
    AddStep(BuildReport());
    // Connected after the pages are built, since BuildQuestion creates chkYes. The two buttons
    // share a parent and so exclude each other: choosing No also toggles chkYes, and one
    // connection covers both answers.
    connect(chkYes, &QRadioButton::toggled, this, [this] { LettersAnswered(); });
    resize(900, 720);
}

QWidget* TfrmWZGettingComp::BuildIntroduction()
{
    auto* page = Named(new QWidget(pagWiz), "Step1");
    // Never made visible here: it serves as the store of member names, one a line, written by
    // ListMember and read by butFinishClick.
    memStaff = Named(new QPlainTextEdit(page), "memStaff");
    memStaff->setVisible(false);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(TitleLabel(QStringLiteral("Introduction"), page));
    // Left empty until FormShow sets the text, as is lblStep6 on the letter page.
    lblIntroduction = WrappedLabel({}, page, "lblIntroduction");
    layout->addWidget(lblIntroduction);
    layout->addSpacing(12);
    layout->addWidget(WrappedLabel(QStringLiteral("To do this complete the following steps activities. Press Next button"),
                                   page));
    layout->addWidget(memStaff);
    layout->addStretch();
    return page;
}

QWidget* TfrmWZGettingComp::BuildPolicies()
{
    auto* page = Named(new QWidget(pagWiz), "Step2");
    lisPolicies = Named(new QListWidget(page), "lisPolicies");
    butEditPolicy = PageButton(page, "butEditPolicy", "Edit");
    butPrevPolicy = PageButton(page, "butPrevPolicy", "Preview");
    butNewPolicy = PageButton(page, "butNewPolicy", "New");
    butPrintPol = PageButton(page, "butPrintPol", "Print Now");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {butEditPolicy, butPrevPolicy, butNewPolicy})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(butPrintPol);
    auto* row = new QHBoxLayout;
    row->addWidget(lisPolicies, 1);
    row->addLayout(buttons);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(TitleLabel(QStringLiteral("Policies in the Workplace"), page));
    layout->addWidget(WrappedLabel(QStringLiteral("Select the policies to print. You may preview and edit the "
                                                  "policies. To create a new policy from shell press New."),
                                   page));
    layout->addLayout(row, 1);
    layout->addWidget(WrappedLabel(QStringLiteral("Print the policies and create a central Workplace policies file."),
                                   page));
    Guarded(butEditPolicy, [this] { butEditPolicyClick(); });
    Guarded(butPrevPolicy, [this] { butPrevPolicyClick(); });
    Guarded(butNewPolicy, [this] { butNewPolicyClick(); });
    Guarded(butPrintPol, [this] { butPrintPolClick(); });
    return page;
}

// The two buttons are returned through the reference parameters, so each call fills its own pair
// of members. Yes is the answer until the user changes it.
QWidget* TfrmWZGettingComp::BuildQuestion(const QString& question, QRadioButton*& yes, const char* yesName,
                                          QRadioButton*& no, const char* noName, const char* pageName)
{
    auto* page = Named(new QWidget(pagWiz), pageName);
    yes = Named(new QRadioButton(QStringLiteral("Yes"), page), yesName);
    no = Named(new QRadioButton(QStringLiteral("No"), page), noName);
    yes->setChecked(true);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(WrappedLabel(question, page));
    layout->addWidget(yes);
    layout->addWidget(no);
    layout->addStretch();
    return page;
}

QWidget* TfrmWZGettingComp::BuildLetter()
{
    auto* page = Named(new QWidget(pagWiz), "Step6");
    lblStaff6 = Named(TitleLabel({}, page), "lblStaff6");
    lblLetter = Named(TitleLabel({}, page), "lblLetter");
    lblStep6 = WrappedLabel({}, page, "lblStep6");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lblStaff6);
    layout->addWidget(lblLetter);
    layout->addWidget(new QLabel(QStringLiteral("Select the Letter of Offer"), page));
    layout->addLayout(ListRow(page, cmbLetters, "cmbLetters", BtnEdit, "BtnEdit"));
    layout->addSpacing(16);
    layout->addWidget(lblStep6);
    layout->addStretch();
    Guarded(BtnEdit, [this] { BtnEditClick(); });
    return page;
}

QWidget* TfrmWZGettingComp::BuildDescription()
{
    auto* page = Named(new QWidget(pagWiz), "Step7");
    lblStaff7 = Named(TitleLabel({}, page), "lblStaff7");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lblStaff7);
    layout->addWidget(new QLabel(QStringLiteral("Have you a completed Position Description for this position?"), page));
    layout->addWidget(new QLabel(QStringLiteral("Select Position Description form"), page));
    layout->addLayout(ListRow(page, cmbPD, "cmbPD", butEdPD, "butEdPD"));
    layout->addStretch();
    Guarded(butEdPD, [this] { butEdPDClick(); });
    return page;
}

QWidget* TfrmWZGettingComp::BuildPrint()
{
    auto* page = Named(new QWidget(pagWiz), "Step8");
    auto* holder = new QWidget(page);
    // Build creates the controls that Forms points to, so it has to run before the buttons are
    // connected below.
    Forms = TStartUpForms::Build(holder, QStringLiteral("Print Forms"), "butPrevPD", "butPrevSAF");
    lblStaff8 = Named(TitleLabel({}, page), "lblStaff8");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblStaff8);
    layout->addWidget(holder, 1);
    // Only the letter is previewed with a merge; the other forms are shown by name alone. The
    // names are read at the click, because StepShown changes them for each member.
    Guarded(Forms.butPrevLOF, [this] {
        MergeLetter = true;
        const auto clear = qScopeGuard([this] { MergeLetter = false; });
        PreviewForm(Forms.edtLOF->text(), LetterMerge());
    });
    Guarded(Forms.butPrevPD, [this] { PreviewForm(Forms.edtPD->text()); });
    Guarded(Forms.butPrevOC, [this] { PreviewForm(Forms.cmbOC->currentText()); });
    Guarded(Forms.butPrevSAF, [this] { PreviewForm(Forms.cmbSAF->currentText()); });
    Guarded(Forms.butPrintTFN, [this] { butPrintTFNClick(); });
    Guarded(Forms.butPrintAll, [this] { butPrintAllClick(); });
    return page;
}

QWidget* TfrmWZGettingComp::BuildReport()
{
    auto* page = Named(new QWidget(pagWiz), "Step10");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(TitleLabel(QStringLiteral("When the information is returned, complete the following:"), page));
    for (const char* line : {"1. Go to the Staff File Manager (SFM) via quick links",
                             "2. Click on Edit for the Staff record",
                             "3. Tick the boxes where you have received the information back from the staff member.",
                             "4. File in the staff file.",
                             "5. Print your compliance report again to check for missing information.  "})
        layout->addWidget(WrappedLabel(QString::fromLatin1(line), page));
    layout->addSpacing(8);
    layout->addWidget(WrappedLabel(QStringLiteral("A reminder will be sent to you in a week to ensure you keep on track."),
                                   page));
    layout->addSpacing(8);
    layout->addWidget(TitleLabel(QStringLiteral("Well done!  You are well on the way of getting your Tessaline in place."),
                                 page));
    layout->addSpacing(8);
    butStaffCompReport = PageButton(page, "butStaffCompReport", "Preview");
    butPrintSCR = PageButton(page, "butPrintSCR", "Print");
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Print Staff Compliance report"), page));
    row->addWidget(butStaffCompReport);
    row->addWidget(butPrintSCR);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    Guarded(butStaffCompReport, [this] { butStaffCompReportClick(); });
    Guarded(butPrintSCR, [this] { butPrintSCRClick(); });
    return page;
}

// Puts the run back to its start: no policies printed, no members listed, and the staff form due
// to be cleared at its first showing.
void TfrmWZGettingComp::FormShow()
{
    lblIntroduction->setText(QStringLiteral("When you have installed Brindlemoor Tessaline for the first time, you will need to "
                                 "input your current staff information into this system and check that you minimise "
                                 "your risk in complying with legislation."));
    lblStep6->setText(QStringLiteral("The information contained in the standard Brindlemoor Letters of Offer is not "
                                     "legal advice.\nTo tailor make this Letter of Offer for your business, go to the "
                                     "Advice section in \nTessaline to access legislative information and Legal "
                                     "Advice experts."));
    ResetStaffPage = true;
    PoliciesPrinted = false;
    memStaff->clear();
    memberLine_ = -1;
    lisPolicies->clear();
    for (const std::string& name : PolicyNames(dm_)) {
        auto* item = new QListWidgetItem(ui::ToQString(name), lisPolicies);
        // These flags leave out editing and dragging, so a policy's name can't be changed in the
        // list; the name is what the preview, edit and print handlers look the form up by.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // An item shows its check box only once a check state has been set. All policies start
        // ticked, so Print Now prints the whole list unless some are unticked.
        item->setCheckState(Qt::Checked);
    }
    // Filled once per run because this list doesn't depend on the member, unlike cmbOC, which
    // StepShown refills by the kind of position.
    FillMasters(dm_, Forms.cmbSAF, StaffActionForm);
    TWizardFrame::FormShow();
}

// With Yes the wizard goes on by Next; with No only Finish is offered, and butFinishClick then
// takes its short way out.
void TfrmWZGettingComp::LettersAnswered()
{
    // A toggle while another step is shown must not change that step's buttons.
    if (Step() != stLetters)
        return;
    butNext->setVisible(chkYes->isChecked());
    butFinish->setVisible(!chkYes->isChecked());
}

QString TfrmWZGettingComp::StaffName() const
{
    // The space is added even when a name is empty, so two empty fields give " " and not an empty
    // string.
    return StaffForm->EdtFirstName->text().trimmed() + QLatin1Char(' ') + StaffForm->EdtLastName->text().trimmed();
}

void TfrmWZGettingComp::StepShown(int step)
{
    // Read at each showing, since the user may have gone back and changed the kind of pay or
    // position.
    const bool salaried = Kind.RbtnSalariedMember->isChecked();
    const bool management = Kind.RbtnManagementPosition->isChecked();
    switch (step) {
    case stPolicies:
        lisPolicies->setFocus();
        // Edit and Preview work on the current item, so one is made current when the list has
        // none; a choice made earlier is kept.
        if (!lisPolicies->currentItem() && lisPolicies->count() > 0)
            lisPolicies->setCurrentRow(0);
        butEditPolicy->setEnabled(lisPolicies->count() > 0);
        break;
    case stLetters:
        // The toggled signal doesn't fire when the default Yes is left as it is, so the buttons
        // are also set on arrival.
        LettersAnswered();
        break;
    case stStaffForm:
        // Clears the form only for a new member; going back here before the member is stored keeps
        // what was typed. The id, the line and the letter flag are cleared with the form: a
        // leftover id or line would tie the next person to the previous one's record or line, and
        // a leftover LetterSaved would skip the new letter.
        if (ResetStaffPage) {
            StaffForm->ClearForNewMember(services_.Services.Clock().Today());
            NewStaffID = -1;
            memberLine_ = -1;
            LetterSaved = false;
            ResetStaffPage = false;
        }
        StaffForm->EdtFirstName->setFocus();
        break;
    case stLetter:
        lblStaff6->setText(StaffName());
        lblLetter->setText(salaried ? QStringLiteral("Letter of Offer for Salary")
                                    : QStringLiteral("Letter of Offer for Wages"));
        FillMasters(dm_, cmbLetters, salaried ? SalariedLetterOfOffer : WagesLetterOfOffer);
        break;
    case stDescription:
        lblStaff7->setText(StaffName());
        FillMasters(dm_, cmbPD, management ? ManagementPositionDescription : StaffPositionDescription);
        break;
    case stPrint:
        // Cleared on each arrival, so printing done for an earlier member doesn't spare this one
        // the question in CanLeaveStep.
        Printed = false;
        lblStaff8->setText(StaffName());
        // Takes over the letter and description chosen on the two steps before; an empty list
        // gives an empty text here.
        Forms.edtLOF->setText(cmbLetters->currentText());
        Forms.edtPD->setText(cmbPD->currentText());
        FillMasters(dm_, Forms.cmbOC, management ? ManagementOrientationChecklist : StaffOrientationChecklist);
        break;
    default:
        break;
    }
}

// Returns false to keep the wizard on the step. For the print step it also does the storing, in a
// fixed order: question, check for the master letter, member, name in the list, letter.
bool TfrmWZGettingComp::CanLeaveStep(int step)
{
    switch (step) {
    case stPolicies:
        return PoliciesPrinted ||
               dm_.AskYesNo(QStringLiteral("You have not printed your policies, do you still wish to continue?")) ==
                   ui::mrYes;
    case stStaffForm:
        return ValidateStaffData();
    case stPrint: {
        if (!Printed &&
            dm_.AskYesNo(QStringLiteral("Are you sure you want to continue without print?")) != ui::mrYes)
            return false;
        // The master letter is looked for before the member is stored:
        // without it nothing is written and the wizard stays here.
        if (!LetterSaved && !ReadTemplateTextByNumber(dm_, LetterOfOfferNumber(StaffForm->Offer()))) {
            dm_.ShowError(QStringLiteral("ERROR: master form not found"));
            return false;
        }
        // Pending events are handled here, before the member is stored, so handlers of this window
        // can run at this point.
        QCoreApplication::processEvents();
        AddToSFM();
        // Listed as soon as stored, so that a letter that then fails to
        // store leaves the member in the compliance reminder.
        ListMember(lblStaff8->text());
        // True when the letter was already stored from the editor by BtnEditClick or by an earlier
        // pass through this step; a second copy is then not made.
        if (!LetterSaved)
            SaveLetterOfOffer();
        // Only marks the form for clearing. NewStaffID and memberLine_ keep their values until the
        // staff form is shown again, so Back from the next step followed by Next works on the same
        // member.
        ResetStaffPage = true;
        return true;
    }
    case stAnother:
        if (chkAnother->isChecked()) {
            // Jumps back to the offer kind for the next member. The false return matters: the step
            // has already been changed, so the ordinary move forward must not follow.
            SetStep(stOfferKind);
            return false;
        }
        return true;
    default:
        return true;
    }
}

void TfrmWZGettingComp::ListMember(const QString& name)
{
    // A member stored again (Back from the next step, or Next again after
    // a failure) keeps its one line.
    QStringList names = memStaff->toPlainText().split(QLatin1Char('\n'));
    if (memStaff->toPlainText().isEmpty())
        names.clear();
    if (memberLine_ >= 0 && memberLine_ < names.size()) {
        names[memberLine_] = name;
    } else {
        // The size before the append is the index of the line about to be added.
        memberLine_ = static_cast<int>(names.size());
        names << name;
    }
    memStaff->setPlainText(names.join(QLatin1Char('\n')));
}

bool TfrmWZGettingComp::ValidateStaffData()
{
    // An empty string means that the offer passed; otherwise the text is shown and the wizard
    // stays on the staff form.
    const QString error = StaffOfferError(StaffForm->Offer(), TOfferCheckOrder::GettingStarted);
    if (error.isEmpty())
        return true;
    dm_.ShowError(error);
    return false;
}

void TfrmWZGettingComp::AddPolicy(const QString& name)
{
    // The list holds a name once: a policy stored again under its own name
    // is ticked, not listed (and printed) a second time.
    const QList<QListWidgetItem*> found = lisPolicies->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // The whole name is compared with its case, so "Leave policy" and "Leave Policy" are two
    // entries.
    QListWidgetItem* item = found.isEmpty() ? nullptr : found.front();
    if (!item) {
        item = new QListWidgetItem(name, lisPolicies);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    }
    item->setCheckState(Qt::Checked);
    // StepShown disables Edit when the list is empty, so the first policy added has to enable it
    // again.
    butEditPolicy->setEnabled(true);
}

void TfrmWZGettingComp::butEditPolicyClick()
{
    QListWidgetItem* item = lisPolicies->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    // DocName carries the name both ways: the chosen policy going in, and after a successful edit
    // the name to list. If that name differs, AddPolicy adds a new entry and the old one stays.
    services_.Editor.DocName = ui::ToAnsiOrRaise(name);
    if (EditSaved(name))
        AddPolicy(ui::ToQString(services_.Editor.DocName));
}

void TfrmWZGettingComp::butPrevPolicyClick()
{
    QListWidgetItem* item = lisPolicies->currentItem();
    // A current item need not be selected in Qt, so both are checked before previewing.
    if (!item || !item->isSelected()) {
        dm_.ShowInfo(QStringLiteral("Select one policy form to preview"));
        return;
    }
    PreviewForm(item->text());
}

void TfrmWZGettingComp::butNewPolicyClick()
{
    if (EditMaster(PolicyShell, QStringLiteral("New Policy Shell")))
        AddPolicy(ui::ToQString(services_.Editor.DocName));
}

void TfrmWZGettingComp::butPrintPolClick()
{
    QStringList ticked;
    for (int i = 0; i < lisPolicies->count(); ++i)
        if (lisPolicies->item(i)->checkState() == Qt::Checked)
            ticked << lisPolicies->item(i)->text();
    if (ticked.isEmpty()) {
        dm_.ShowInfo(QStringLiteral("Please select one or more policies to print"));
        return;
    }
    // The work captures local variables by reference, so PrintRun must finish with it before
    // returning. PoliciesPrinted is set only when PrintRun reports success, and it then spares the
    // user the question on leaving the step.
    if (PrintRun([&] {
            for (const QString& name : ticked)
                PrintForm(name);
        }))
        PoliciesPrinted = true;
}

void TfrmWZGettingComp::MergeLetterOfOffer(ui::WPDocument& doc) const
{
    ::MergeLetterOfOffer(doc, StaffForm->Offer(), ui::ToQString(context_.BusinessName),
                         services_.Services.Clock().Today());
}

TDocumentMerge TfrmWZGettingComp::LetterMerge() const
{
    // The member's data is read when the merge runs, not when it is made, so it uses the staff
    // form as it stands then. It holds a pointer to the wizard and must not outlive it.
    return [this](ui::WPDocument& doc) { MergeLetterOfOffer(doc); };
}

void TfrmWZGettingComp::BtnEditClick()
{
    MergeLetter = true;
    // Resets the flag on every way out, including an exception from the editor.
    const auto clear = qScopeGuard([this] { MergeLetter = false; });
    const bool salaried = Kind.RbtnSalariedMember->isChecked();
    // The result decides what leaving the print step does: true means the edited letter is kept,
    // false means SaveLetterOfOffer stores the merged master.
    LetterSaved = EditForm(cmbLetters->currentText(), LetterMerge());
    if (LetterSaved)
        FillDocCombo(cmbLetters, salaried ? SalariedLetterOfOffer : WagesLetterOfOffer, ui::ToQString(services_.Editor.DocName));
}

void TfrmWZGettingComp::butEdPDClick()
{
    const bool management = Kind.RbtnManagementPosition->isChecked();
    // After a successful edit the list is refilled for the same kind of position, with the edited
    // document's name passed along; the print step then takes its text from this list.
    if (EditForm(cmbPD->currentText()))
        FillDocCombo(cmbPD, management ? ManagementPositionDescription : StaffPositionDescription,
                     ui::ToQString(services_.Editor.DocName));
}

void TfrmWZGettingComp::butPrintTFNClick()
{
    if (!Forms.AnyTicked()) {
        dm_.ShowInfo(QStringLiteral("Please select one or more forms to print"));
        return;
    }
    PrintRun([this] { Forms.Print(*this, true, LetterMerge()); });
}

void TfrmWZGettingComp::butPrintAllClick()
{
    // Needs no ticks, unlike butPrintTFNClick, and passes false where that one passes true. Both
    // hand over the merge for the letter.
    PrintRun([this] { Forms.Print(*this, false, LetterMerge()); });
}

void TfrmWZGettingComp::AddToSFM()
{
    const QDate today = services_.Services.Clock().Today();
    // NewStaffID goes in as -1 for a member not yet stored and takes the returned id, so a
    // repeated call for the same member passes that id instead. The leading :: is needed because
    // this method hides the free function of the same name.
    NewStaffID = ::AddToSFM(
        dm_, services_.Reminders, StaffForm->Offer(), NewStaffID,
        [this] {
            // The callback asks for the critical dates in a modal dialog and returns true only for
            // OK; the Outlook box starts from the setting in the context.
            TFCriticalDatesDialog dialog(this);
            dialog.chkOutlook->setChecked(context_.UseOutlook);
            return services_.Services.Modal().Run(dialog) == ui::mrOk;
        },
        today);
}

void TfrmWZGettingComp::SaveLetterOfOffer()
{
    // One copy of the offer gives both the template number and the document name, so the two
    // agree. If storing fails LetterSaved stays false, and leaving the print step again makes
    // another attempt.
    const TStaffOffer offer = StaffForm->Offer();
    if (SaveMergedMaster(LetterOfOfferNumber(offer), LetterOfOfferName(offer), LetterMerge()))
        LetterSaved = true;
}

void TfrmWZGettingComp::butStaffCompReportClick()
{
    // The report is prepared inside the callback, so its data and date are taken when the preview
    // calls it.
    preview_.Tag = ComplianceReportIndex;
    preview_.ShowReport(
        [this] { return PrepareStaffReport(dm_, ComplianceReportIndex, services_.Services.Clock().Today()); });
}

void TfrmWZGettingComp::butPrintSCRClick()
{
    // Prints without ShowReport: Prepare has to come first, as PrintAll is given no report of its
    // own.
    preview_.Prepare(
        [this] { return PrepareStaffReport(dm_, ComplianceReportIndex, services_.Services.Clock().Today()); });
    preview_.PrintAll();
}

// Has two ways out. From the letters question it opens the staff file manager and closes without a
// reminder; from the end of the wizard it waits for printing and may add the reminder.
void TfrmWZGettingComp::butFinishClick()
{
    if (Step() == stLetters) {
        dm_.ShowInfo(QStringLiteral("Thank you.  You are now ready to enter staff information into the Staff File "
                                    "Manager (SFM) to keep track of workplace information for each staff member.\r\r"
                                    "Enter your staff information on the Staff File Manager (SFM)"));
        // Calling an empty std::function throws, so a wizard made without a staff file manager
        // just closes. The call comes before done, so the wizard closes only after it returns.
        if (staffFileManager_)
            staffFileManager_();
        done(QDialog::Accepted);
        return;
    }
    // An open print job keeps the wizard open and brings the printing window to the front; the
    // user has to press Finish again later.
    if (services_.Printer.Job().IsOpen()) {
        dm_.ShowInfo(QStringLiteral("Please wait until the printing is finished to close the wizard"));
        services_.Printing.raise();
        return;
    }
    // Empty parts are skipped so that an empty memStaff gives an empty list of names, not a list
    // with one blank name.
    if (services_.Reminders.RemindersWanted())
        services_.Reminders.AddComplianceReminder(
            memStaff->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    done(QDialog::Accepted);
}
