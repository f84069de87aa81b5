/*
 * Collects one job offer in a five-step wizard, then edits, previews and prints the start-up forms
 * and stores the new member. The staff form keeps two parallel sets of boxes, wages and salaried,
 * and the first step's choice decides which one is shown. Whatever needs the entries asks the form
 * for a fresh TStaffOffer, so checks, letter merges and storing work from what the boxes hold at
 * that moment. Later steps fill their document lists from the first step's answers. Finishing
 * looks for the master letter first, then stores the member, then saves the merged letter unless
 * an edited one was already saved.
 */
#include "frmStaffStartUpWizard.h"

#include "AppContext.h"
#include "DM1.h"
#include "DateBox.h"
#include "DBControls.h"
#include "DocumentMerge.h"
#include "DocumentsSql.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "UiClock.h"
#include "StaffReminders.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "UiText.h"
#include "ModalRunner.h"
#include "StaffWidgets.h"
#include "WPDocument.h"
#include "frmCriticalDate.h"
#include "frmSimpleEditor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Pass -1 as `selected` to start with nothing chosen. The index has to be set after addItems,
// because filling an empty combo box selects its first entry by itself.
QComboBox* List(QWidget* parent, const char* name, const QStringList& items, int selected = 0)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    combo->setCurrentIndex(selected);
    return combo;
}

// A stored text box: a character the database cannot hold is left out as typed.
QLineEdit* Edit(QWidget* parent, const char* name)
{
    auto* edit = Named(new QLineEdit(parent), name);
    new ui::TStorableTyping(edit);
    return edit;
}

// The validator limits only what the user types; text put in by code with setText is not checked
// by it.
QLineEdit* RateEdit(QWidget* parent, const char* name)
{
    QLineEdit* edit = Edit(parent, name);
    edit->setValidator(new TRateValidator(edit));
    return edit;
}

// Tab leaves the memo instead of typing a tab character, so the Tab order that BuildGroup lays
// down also works through the memos.
QPlainTextEdit* Memo(QWidget* parent, const char* name)
{
    auto* memo = Named(new QPlainTextEdit(parent), name);
    new ui::TStorableTyping(memo);
    memo->setTabChangesFocus(true);
    memo->setFixedHeight(46);
    return memo;
}

// One row per entry of SalaryItems, in that order. Both lists of the salaried group are made here,
// so the same row number means the same item in each; the mutual exclusion in BuildGroup and the
// arrays from Ticked depend on that.
QListWidget* CheckList(QWidget* parent, const char* name)
{
    auto* list = Named(new QListWidget(parent), name);
    for (const char* item : SalaryItems) {
        auto* entry = new QListWidgetItem(QString::fromLatin1(item), list);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
    }
    list->setFixedHeight(92);
    return list;
}

// Flags by row number: with the first and third rows ticked the result is {true, false, true,
// false, false}. The array starts all false, so rows a shorter list lacks count as not ticked, and
// rows past the fifth are not read. A longer SalaryItems needs a larger array here and in
// TStaffOffer.
std::array<bool, 5> Ticked(const QListWidget* list)
{
    std::array<bool, 5> ticked{};
    for (int i = 0; i < list->count() && i < 5; ++i)
        ticked[static_cast<std::size_t>(i)] = list->item(i)->checkState() == Qt::Checked;
    return ticked;
}

// The review handler in BuildGroup compares the chosen text with this one exactly. If the wording
// of that entry in ReviewSchedules changes, this must change with it, or the month box will no
// longer appear.
const QString AnnualSameMonth = QStringLiteral("Annually With Other Staff at Same Month Each Year");

} // namespace

// ---- the staff form ----------------------------------------------------------------------

TStaffForm::TStaffForm(QWidget* parent) : QWidget(parent)
{
    PersonalDataGroup = Named(new QGroupBox(QStringLiteral("Personal Data"), this), "PersonalDataGroup");
    EdtFirstName = Edit(PersonalDataGroup, "EdtFirstName");
    EdtLastName = Edit(PersonalDataGroup, "EdtLastName");
    auto* personal = new QHBoxLayout(PersonalDataGroup);
    personal->addWidget(new QLabel(QStringLiteral("First Name"), PersonalDataGroup));
    personal->addWidget(EdtFirstName, 1);
    personal->addWidget(new QLabel(QStringLiteral("Last Name"), PersonalDataGroup));
    personal->addWidget(EdtLastName, 1);
    // Both groups are built up front and live as long as the form. Switching between them only
    // changes visibility, so what was typed in one is still there after a look at the other.
    wage_ = BuildGroup(false);
    salary_ = BuildGroup(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PersonalDataGroup);
    layout->addWidget(wage_.Group, 1);
    layout->addWidget(salary_.Group, 1);
    SetSalaried(false);
}

// Builds one pay group, its handlers, its grid and its Tab order. The employment status, hours,
// award and classification boxes are made only for wages, and the two check lists only for
// salaried. Code that handles both groups must therefore test these pointers before use, as
// ClearForNewMember does.
TPayGroup TStaffForm::BuildGroup(bool salaried)
{
    TPayGroup g;
    // Picks the widget's object name for the group being built, so the two groups' boxes can be
    // told apart by name.
    const auto name = [salaried](const char* wages, const char* salary) { return salaried ? salary : wages; };
    g.Group = Named(new QGroupBox(QStringLiteral("Employment Information"), this), name("grpWage", "grpSalary"));
    QWidget* p = g.Group;
    g.StartDate = Named(new ui::TDateBox(ProgramFormatSettings(), p), name("edtWStartDate", "edtStartDate"));
    g.PositionTitle = Edit(p, name("edtWPositionTitle", "EdtPositionTitle"));
    g.ReportingTo = Edit(p, name("edtWReportingTo", "EdtReportingTo"));
    g.AuthorisingTitle = Edit(p, name("edtWAuthorisingTitle", "edtAuthorisingTitle"));
    g.Probation = List(p, name("cbWProbatoryPeriod", "CbProbatoryPeriod"), PickList(ProbationPeriods));
    if (!salaried) {
        g.Status = List(p, "cbWEmployementStatus",
                        {QStringLiteral("Full Time"), QStringLiteral("Part Time"), QStringLiteral("Casual"),
                         QStringLiteral("Contract")});
        g.HoursOfWork = Edit(p, "edtWHoursOfWork");
        g.Award = Edit(p, "EdtWAwardAgreement");
        g.Classification = Edit(p, "EdtWClassification");
    }
    g.Rate = RateEdit(p, name("EdtWHourlyRate", "EdtSalaryRate"));
    g.SuperRate = RateEdit(p, name("edtWSuperRate", "EdtSuperRate"));
    g.Source = List(p, name("cbWSource", "CbSourceStaffMember"),
                    {QStringLiteral("Ad"), QStringLiteral("Internet Ad"), QStringLiteral("Referral"),
                     QStringLiteral("Agency"), QStringLiteral("Other")});
    g.Benefits = Edit(p, name("edtWBenefits", "EdtBenefits"));
    g.Leave = Memo(p, name("edtWLeaveEntitlements", "edtLeaveEntitlements"));
    g.Allowances = Named(new QCheckBox(QStringLiteral("Allowances?"), p), name("chkWAllowances", "ChkAllowances"));
    g.AllowancesList = Memo(p, name("lstWAllowances", "LstListOfAllowances"));
    // Starts disabled to match the unticked "Allowances?" box; the toggled handler below switches
    // the two together from then on.
    g.AllowancesList->setEnabled(false);
    g.Payment = List(p, name("cbWPaymentProcedure", "CbPaymentProcedure"),
                     {QStringLiteral("Weekly"), QStringLiteral("Fortnightly"), QStringLiteral("Monthly")}, -1);
    // Editable, so a procedure that is not in the list can be typed. The index is set to -1 again
    // afterwards so that the box starts with no choice made.
    g.Payment->setEditable(true);
    (new ui::TStorableTyping(g.Payment))->Watch(g.Payment->lineEdit());
    g.Payment->setCurrentIndex(-1);
    g.Review = List(p, name("cbWPerformanceReview", "CbPerformanceReviewSchedule"), PickList(ReviewSchedules));
    g.MonthLabel = Named(new QLabel(QStringLiteral("=> Month"), p), name("lblWMonth", "lblSMonth"));
    g.Month = List(p, name("cbWMonth", "CbMonth"), PickList(MonthNames), -1);
    // Hidden until the review schedule that needs a month is chosen; the handler on the review box
    // shows the label and the month together.
    g.MonthLabel->setVisible(false);
    g.Month->setVisible(false);
    const QStringList yesNo{QStringLiteral("Yes"), QStringLiteral("No")};
    g.LeaveLoading = List(p, name("cmbWLL", "cmbSLL"), yesNo, 1);
    g.HaveDocs = List(p, name("cmbWHF", "cmbSHF"), yesNo, 1);
    g.Termination = Memo(p, name("edtTerminationNoticeW", "edtTerminationNotice"));
    if (salaried) {
        g.Inclusions = CheckList(p, "cbSalaryInclusions");
        g.Exclusions = CheckList(p, "cbSalaryExclusions");
        // An item ticked in one list cannot be ticked in the other.
        for (auto [from, to] : {std::pair{g.Inclusions, g.Exclusions}, std::pair{g.Exclusions, g.Inclusions}})
            connect(from, &QListWidget::itemChanged, to, [from = from, to = to](QListWidgetItem* item) {
                // Matching goes by row, which works because both lists hold the same items in the
                // same order. Ticking row 2 of the inclusions takes the enabled flag from row 2 of
                // the exclusions, which greys it out; unticking gives the flag back.
                QListWidgetItem* other = to->item(from->row(item));
                if (!other)
                    return;
                const bool ticked = item->checkState() == Qt::Checked;
                // A change of flags is an item change too: not heard back.
                const QSignalBlocker quiet(to);
                other->setFlags(ticked ? Qt::ItemIsUserCheckable : (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
                to->viewport()->update();
            });
    }
    g.Archive = Named(new QCheckBox(QStringLiteral("Add data to SFM"), p), name("chkWArchive", "chkArchive"));
    g.Archive->setChecked(true);
    // The box starts ticked and hidden. FinishWork reads it to decide whether the member is
    // stored.
    g.Archive->setVisible(false);

    connect(g.Allowances, &QCheckBox::toggled, g.AllowancesList, [memo = g.AllowancesList](bool on) {
        memo->setEnabled(on);
        // Switching allowances off discards the list, so an offer without allowances does not
        // carry text typed earlier. Ticking the box again starts with an empty memo.
        if (!on)
            memo->clear();
    });
    // The group is captured by value, which copies only the widget pointers. The label and month
    // box must therefore already exist when this connection is made.
    connect(g.Review, &QComboBox::currentTextChanged, g.Month, [g](const QString& text) {
        const bool shown = text == AnnualSameMonth;
        g.MonthLabel->setVisible(shown);
        g.Month->setVisible(shown);
        // isVisible is true only when the whole form is on screen. A schedule set by code while
        // the page is hidden thus neither moves the focus nor opens the list. The list drops down
        // only when no month has been chosen yet.
        if (shown && g.Month->isVisible()) {
            g.Month->setFocus();
            if (g.Month->currentIndex() < 0)
                g.Month->showPopup();
        }
    });

    // Two columns of rows.
    auto* grid = new QGridLayout(p);
    int row = 0;
    int column = 0;
    bool split = false;
    // The number of rows in the left column. Salaried has ten, Start Date to Leave Entitlements,
    // so List of Allowances opens the right column. Wages has eleven, Start Date to Super Rate, so
    // Source opens it.
    const int half = salaried ? 10 : 11;
    // The boxes as they stand, left column first: Tab goes through them so.
    std::vector<QWidget*> order;
    const auto add = [&](const QString& label, QWidget* field, QWidget* extra = nullptr) {
        // Only widgets that take the Tab key join the order, so the "=> Month" label, passed as an
        // extra, is left out while the month box goes in.
        for (QWidget* box : {field, extra})
            if (box && (box->focusPolicy() & Qt::TabFocus))
                order.push_back(box);
        // Moves to the right column once, when the left one is full. The `split` flag keeps this
        // from happening again when the right column or the check lists reach the same row number.
        if (!split && row == half) {
            split = true;
            row = 0;
            column = 3;
        }
        auto* caption = new QLabel(label, p);
        caption->setWordWrap(true);
        caption->setMaximumWidth(180);
        // The caption becomes the field's buddy, so a mnemonic in a caption would move the focus
        // to that field.
        caption->setBuddy(field);
        grid->addWidget(caption, row, column);
        if (extra) {
            auto* box = new QHBoxLayout;
            box->addWidget(field, 1);
            box->addWidget(extra);
            grid->addLayout(box, row, column + 1);
        } else {
            grid->addWidget(field, row, column + 1);
        }
        ++row;
    };
    add(QStringLiteral("Start Date"), g.StartDate);
    add(QStringLiteral("Position Title"), g.PositionTitle);
    add(QStringLiteral("Position Reporting To"), g.ReportingTo);
    add(QStringLiteral("Authorising Manager Title"), g.AuthorisingTitle);
    add(QStringLiteral("Probationary Period"), g.Probation);
    if (!salaried) {
        add(QStringLiteral("Employment Status"), g.Status);
        add(QStringLiteral("Hours of Work"), g.HoursOfWork);
        add(QStringLiteral("Hourly Rate ($/h)"), g.Rate);
        add(QStringLiteral("Award/Agreement"), g.Award);
        add(QStringLiteral("Classification"), g.Classification);
    } else {
        add(QStringLiteral("Annual Salary Rate"), g.Rate);
    }
    add(QStringLiteral("Super Rate %"), g.SuperRate);
    add(QStringLiteral("Source"), g.Source);
    add(QStringLiteral("Benefits"), g.Benefits);
    add(QStringLiteral("Leave Entitlements (including sick and other leave) "), g.Leave);
    add(QStringLiteral("List of Allowances"), g.AllowancesList, g.Allowances);
    add(QStringLiteral("Payment Procedure"), g.Payment);
    add(QStringLiteral("Performance Review Schedule"), g.Review);
    // The caption is empty because the "=> Month" label stands beside the box and is hidden with
    // it; a fixed caption would stay behind on the row.
    add(QString(), g.Month, g.MonthLabel);
    add(QStringLiteral("Is Leave Loading Applicable?"), g.LeaveLoading);
    add(QStringLiteral("Have you the following? - Resume, Application Form, Completed Interview Guide and "
                       "Reference Checks?:"),
        g.HaveDocs);
    add(QStringLiteral("Termination Notice Period"), g.Termination);
    if (salaried) {
        // The two check lists side by side below both columns.
        row = half;
        // Row 10 lies below both columns: the left one ends at row 9 and the right one at row 6.
        // The split has already happened, so add places the lists exactly where row and column are
        // set here.
        column = 0;
        add(QStringLiteral("Salary Inclusions"), g.Inclusions);
        // add has moved on to row 11; stepping back puts the exclusions on row 10 beside the
        // inclusions.
        --row;
        column = 3;
        add(QStringLiteral("Salary Exclusions"), g.Exclusions);
    }
    // "Allowances?" opens its list: it comes before the list.
    const auto list = std::find(order.begin(), order.end(), g.AllowancesList);
    // add pushes the memo and then its extra, so the check box is the very next entry and swapping
    // the two is enough. This relies on both taking Tab focus; otherwise one would be absent from
    // the order.
    std::iter_swap(list, std::next(list));
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Columns 1 and 4 hold the fields and take the spare width, columns 0 and 3 hold the captions,
    // and column 2 is only the gap between the halves.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(4, 3);
    grid->setColumnMinimumWidth(2, 12);
    return g;
}

// Keeps the flag and the visible group in step. Offer uses the same flag to decide whether to read
// the wages-only boxes or the check lists, so the pay kind should be changed only through here.
void TStaffForm::SetSalaried(bool salaried)
{
    salaried_ = salaried;
    wage_.Group->setVisible(!salaried);
    salary_.Group->setVisible(salaried);
}

// Resets only the start dates and the allowances, in both groups, and leaves names and all other
// entries alone. ClearForNewMember empties those and then calls this.
void TStaffForm::Reset(const QDate& today)
{
    for (TPayGroup* g : {&wage_, &salary_}) {
        g->StartDate->setDate(today);
        g->Allowances->setChecked(false);
        g->AllowancesList->clear();
    }
}

// Clears both groups, the hidden one included, so nothing of the previous member turns up if the
// pay kind is switched afterwards.
void TStaffForm::ClearForNewMember(const QDate& today)
{
    EdtFirstName->clear();
    EdtLastName->clear();
    for (TPayGroup* g : {&wage_, &salary_}) {
        // The hours, award and classification pointers are null in the salaried group, hence the
        // test in the loop.
        for (QLineEdit* edit : {g->PositionTitle, g->ReportingTo, g->AuthorisingTitle, g->HoursOfWork, g->Rate,
                                g->Award, g->Classification, g->SuperRate, g->Benefits})
            if (edit)
                edit->clear();
        g->Leave->clear();
        g->Termination->clear();
        g->Probation->setCurrentIndex(0);
        if (g->Status)
            g->Status->setCurrentIndex(0);
        g->Source->setCurrentIndex(0);
        g->Payment->setCurrentIndex(-1);
        // The payment box is editable, so typed text is emptied as well as the list choice.
        g->Payment->setEditText(QString());
        g->Review->setCurrentIndex(0);
        g->Month->setCurrentIndex(0);
        // Hidden directly rather than left to the review handler, which does not run when the
        // schedule already stood at its first entry.
        g->MonthLabel->setVisible(false);
        g->Month->setVisible(false);
        // Entry 1 is "No", the same default BuildGroup gives these two boxes.
        g->LeaveLoading->setCurrentIndex(1);
        g->HaveDocs->setCurrentIndex(1);
        for (QListWidget* list : {g->Inclusions, g->Exclusions})
            for (int i = 0; list && i < list->count(); ++i) {
                // With signals blocked the mutual exclusion handler does not run during the reset,
                // so the flags of each row are restored here by hand. Otherwise a row greyed out
                // by its counterpart could stay disabled.
                const QSignalBlocker quiet(list);
                list->item(i)->setCheckState(Qt::Unchecked);
                list->item(i)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            }
    }
    Reset(today);
}

// Takes a snapshot of the group in use; entries in the other group are ignored. Fields that the
// pay kind lacks keep the defaults of TStaffOffer. Nothing is checked here: ValidateStaffData
// passes the result to StaffOfferError.
TStaffOffer TStaffForm::Offer() const
{
    const TPayGroup& g = Group();
    TStaffOffer o;
    o.Salaried = salaried_;
    o.FirstName = EdtFirstName->text();
    o.LastName = EdtLastName->text();
    o.StartDate = g.StartDate->date();
    o.PositionTitle = g.PositionTitle->text();
    o.ReportingTo = g.ReportingTo->text();
    o.AuthorisingTitle = g.AuthorisingTitle->text();
    o.ProbationIndex = g.Probation->currentIndex();
    o.ProbationText = g.Probation->currentText();
    if (!salaried_) {
        o.EmploymentStatus = g.Status->currentText();
        o.HoursOfWork = g.HoursOfWork->text();
        o.Award = g.Award->text();
        o.Classification = g.Classification->text();
    }
    o.Rate = g.Rate->text();
    o.SuperRate = g.SuperRate->text();
    o.Source = g.Source->currentText();
    o.Benefits = g.Benefits->text();
    o.Allowances = g.Allowances->isChecked();
    o.AllowancesList = g.AllowancesList->toPlainText();
    o.LeaveEntitlements = g.Leave->toPlainText();
    o.TerminationNotice = g.Termination->toPlainText();
    o.PaymentProcedure = g.Payment->currentText();
    o.ReviewIndex = g.Review->currentIndex();
    o.ReviewText = g.Review->currentText();
    // The position in the month list, not a month number: the first entry gives 0, and -1 means
    // none was chosen.
    o.ReviewMonth = g.Month->currentIndex();
    o.LeaveLoading = g.LeaveLoading->currentText() == QLatin1String("Yes");
    o.RecruitmentDocs = g.HaveDocs->currentText() == QLatin1String("Yes");
    if (salaried_) {
        o.Inclusions = Ticked(g.Inclusions);
        o.Exclusions = Ticked(g.Exclusions);
    }
    return o;
}

// ---- the wizard --------------------------------------------------------------------------

TStaffStartUpDlg::TStaffStartUpDlg(TWizardServices& services, QWidget* parent)
    : TWizardFrame(services, QStringLiteral("Start Up Staff Wizard"), QStringLiteral("Leave Start Up Staff Wizard?"),
                   QStringLiteral(" Start Up Staff Wizard: Editing %1"), parent)
{
    setObjectName(QStringLiteral("StaffStartUpDlg"));
    pagWiz->setObjectName(QStringLiteral("PagWiz"));
    // Must exist before the first step is built, since OfferKindPage connects the salaried button
    // to it. It is added as the second step only afterwards.
    StaffForm = new TStaffForm(pagWiz);
    TOfferKind kind;
    AddStep(OfferKindPage(pagWiz, "TabStep1", kind, StaffForm));
    RbtnManagementPosition = kind.RbtnManagementPosition;
    RbtnStaffPosition = kind.RbtnStaffPosition;
    RbtnWagesMember = kind.RbtnWagesMember;
    RbtnSalariedMember = kind.RbtnSalariedMember;
    // The order of the AddStep calls fixes the step numbers, counted from 0: offer kind 0, staff
    // form 1, letter 2, position description 3, printing 4. CanLeaveStep, CanGoBack and StepShown
    // test these numbers, so a step inserted here shifts them, while the TabStep names count from
    // 1.
    AddStep(StaffForm);
    AddStep(BuildStep3());
    AddStep(BuildStep4());
    AddStep(BuildStep5());
    resize(900, 720);
}

// Builds the page of the two questions and hands its buttons back through `kind`. The buttons of
// each question sit in their own group box, and Qt makes radio buttons exclusive within one
// parent, so the two answers are independent.
QWidget* OfferKindPage(QWidget* parent, const char* name, TOfferKind& kind, TStaffForm* form)
{
    auto* page = Named(new QWidget(parent), name);
    auto* position = new QGroupBox(QStringLiteral("Is this a management or staff position?"), page);
    kind.RbtnManagementPosition = Named(new QRadioButton(QStringLiteral("Management Position"), position),
                                        "RbtnManagementPosition");
    kind.RbtnStaffPosition = Named(new QRadioButton(QStringLiteral("Staff Position"), position), "RbtnStaffPosition");
    kind.RbtnStaffPosition->setChecked(true);
    auto* pl = new QVBoxLayout(position);
    pl->addWidget(kind.RbtnManagementPosition);
    pl->addWidget(kind.RbtnStaffPosition);
    auto* pay = new QGroupBox(
        QStringLiteral("Is the offer for a Wages/Agreement staff member or salaried staff member?"), page);
    kind.RbtnWagesMember = Named(new QRadioButton(QStringLiteral("Wages/Agreement Member"), pay), "RbtnWagesMember");
    kind.RbtnSalariedMember = Named(new QRadioButton(QStringLiteral("Salaried Member"), pay), "RbtnSalariedMember");
    kind.RbtnWagesMember->setChecked(true);
    auto* yl = new QVBoxLayout(pay);
    yl->addWidget(kind.RbtnWagesMember);
    yl->addWidget(kind.RbtnSalariedMember);
    // Listening to one button is enough: choosing Wages unticks Salaried, which reports false
    // here. The ticks set above reach no handler, and the form starts on wages by itself, so page
    // and form agree from the start.
    QObject::connect(kind.RbtnSalariedMember, &QRadioButton::toggled, form, [form](bool on) { form->SetSalaried(on); });
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(position);
    layout->addWidget(pay);
    layout->addStretch();
    return page;
}

// Lays out the print page and returns pointers to its widgets, which the page owns. No button is
// connected here; the wizard using the forms does that, as BuildStep5 shows. The two name
// arguments become object names of preview buttons.
TStartUpForms TStartUpForms::Build(QWidget* page, const QString& title, const char* pdPreview, const char* safPreview)
{
    TStartUpForms f;
    auto* grid = new QGridLayout;
    f.edtLOF = TWizardFrame::NameField(page, "edtLOF");
    f.edtPD = TWizardFrame::NameField(page, "edtPD");
    f.cmbOC = Named(new QComboBox(page), "cmbOC");
    f.cmbSAF = Named(new QComboBox(page), "cmbSAF");
    TWizardFrame::AddPrintRow(grid, 0, f.chkLOF, "chkLOF", "Letter of Offer", f.edtLOF, f.butPrevLOF, "butPrevLOF");
    TWizardFrame::AddPrintRow(grid, 1, f.chkPD, "chkPD", "Position Description", f.edtPD, f.butPrevPD, pdPreview);
    TWizardFrame::AddPrintRow(grid, 2, f.chkOC, "chkOC", "Orientation Checklist", f.cmbOC, f.butPrevOC,
                              "butPVExternal");
    TWizardFrame::AddPrintRow(grid, 3, f.chkSAF, "chkSAF", "Staff Action Form", f.cmbSAF, f.butPrevSAF, safPreview);
    f.butPrintTFN = TWizardFrame::PageButton(page, "butPrintTFN", "Print Selected");
    f.butPrintAll = TWizardFrame::PageButton(page, "butPrintAll", "Print All");
    TWizardFrame::LayPrintPage(page, title, grid, f.butPrintTFN, f.butPrintAll);
    return f;
}

bool TStartUpForms::AnyTicked() const
{
    return chkLOF->isChecked() || chkPD->isChecked() || chkOC->isChecked() || chkSAF->isChecked();
}

// With `selected` false the ticks are ignored and all four forms go out. The letter and the
// position description are printed twice, the checklist and the staff action form once. Only the
// letter is given the merge.
void TStartUpForms::Print(TWizardFrame& wizard, bool selected, const TDocumentMerge& letter) const
{
    if (!selected || chkLOF->isChecked()) {
        wizard.PrintForm(edtLOF->text(), letter);
        wizard.PrintForm(edtLOF->text(), letter);
    }
    if (!selected || chkPD->isChecked()) {
        wizard.PrintForm(edtPD->text());
        wizard.PrintForm(edtPD->text());
    }
    if (!selected || chkOC->isChecked())
        wizard.PrintForm(cmbOC->currentText());
    if (!selected || chkSAF->isChecked())
        wizard.PrintForm(cmbSAF->currentText());
}

// Builds the values from the offer, business name and date, then puts them into the document. It
// needs no wizard, only the data passed in.
void MergeLetterOfOffer(ui::WPDocument& doc, const TStaffOffer& offer, const QString& businessName, const QDate& today)
{
    MergeValues(doc, LetterOfOfferValues(offer, businessName, today));
}

QWidget* TStaffStartUpDlg::BuildStep3()
{
    auto* page = Named(new QWidget(pagWiz), "TabStep3");
    lblLetter = Named(new QLabel(page), "lblLetter");
    QFont bold = lblLetter->font();
    bold.setBold(true);
    lblLetter->setFont(bold);
    cmbLetters = Named(new QComboBox(page), "cmbLetters");
    BtnEdit = Named(new QPushButton(QStringLiteral("Edit"), page), "BtnEdit");
    BtnEdit->setAutoDefault(false);
    lblNote = Named(new QLabel(page), "lblNote");
    lblNote->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->addWidget(cmbLetters, 1);
    row->addWidget(BtnEdit);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lblLetter);
    layout->addWidget(new QLabel(QStringLiteral("Select the Letter of Offer"), page));
    layout->addLayout(row);
    layout->addSpacing(16);
    layout->addWidget(lblNote);
    layout->addStretch();
    connect(BtnEdit, &QPushButton::clicked, this, [this] { dm_.Guard([this] { BtnEditClick(); }); });
    return page;
}

QWidget* TStaffStartUpDlg::BuildStep4()
{
    auto* page = Named(new QWidget(pagWiz), "TabStep4");
    cmbPD = Named(new QComboBox(page), "cmbPD");
    butEdPD = Named(new QPushButton(QStringLiteral("Edit"), page), "butEdPD");
    butEdPD->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(cmbPD, 1);
    row->addWidget(butEdPD);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Have you a completed Position Description for this position?"), page));
    layout->addWidget(new QLabel(QStringLiteral("Select Position Description form"), page));
    layout->addLayout(row);
    layout->addStretch();
    connect(butEdPD, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butEdPDClick(); }); });
    return page;
}

QWidget* TStaffStartUpDlg::BuildStep5()
{
    auto* page = Named(new QWidget(pagWiz), "TabStep5");
    Forms = TStartUpForms::Build(page, QStringLiteral("Print Start Up Forms"), "but", "suiButton1");
    // These members point to the same widgets as Forms, so a change through either is seen by
    // both.
    chkLOF = Forms.chkLOF;
    chkPD = Forms.chkPD;
    chkOC = Forms.chkOC;
    chkSAF = Forms.chkSAF;
    edtLOF = Forms.edtLOF;
    edtPD = Forms.edtPD;
    cmbOC = Forms.cmbOC;
    cmbSAF = Forms.cmbSAF;
    butPrevLOF = Forms.butPrevLOF;
    but = Forms.butPrevPD;
    butPVExternal = Forms.butPrevOC;
    suiButton1 = Forms.butPrevSAF;
    butPrintTFN = Forms.butPrintTFN;
    butPrintAll = Forms.butPrintAll;
    // The form name and the merge are both worked out at the click, so a preview follows the
    // letter selected at that time.
    Guarded(butPrevLOF, [this] { PreviewForm(edtLOF->text(), LetterMerge()); });
    Guarded(but, [this] { PreviewForm(edtPD->text(), LetterMerge()); });
    Guarded(butPVExternal, [this] { PreviewForm(cmbOC->currentText(), LetterMerge()); });
    Guarded(suiButton1, [this] { PreviewForm(cmbSAF->currentText(), LetterMerge()); });
    Guarded(butPrintTFN, [this] { butPrintTFNClick(); });
    Guarded(butPrintAll, [this] { butPrintAllClick(); });
    return page;
}

// Starts a fresh run: no member stored, no letter saved, and -1 as the member id. The staff action
// forms are listed here because they do not depend on the first step; the other lists wait for
// StepShown.
void TStaffStartUpDlg::FormShow()
{
    StaffAdded = false;
    LetterSaved = false;
    MergeLetter = false;
    NewStaffID = -1;
    StaffForm->Reset(services_.Services.Clock().Now().date());
    FillDocComboByNumber(127, cmbSAF);
    lblNote->setText(QStringLiteral("The information contained in the standard Brindlemoor Letters of Offer is not legal\n"
                                    "advice.\n\nTo tailor make this Letter of Offer for your business, go to the "
                                    "Advice section in\nTessaline to access legislative information and Legal "
                                    "Advice experts."));
    TWizardFrame::FormShow();
}

bool TStaffStartUpDlg::CanLeaveStep(int step)
{
    if (!RbtnManagementPosition->isChecked() && !RbtnStaffPosition->isChecked() && !RbtnWagesMember->isChecked() &&
        !RbtnSalariedMember->isChecked()) {
        dm_.ShowError(QStringLiteral("Please select Step 1 options"));
        return false;
    }
    // Only the staff form, step 1, has its entries checked; for the other steps the test stops
    // before ValidateStaffData, so no message appears.
    return step != 1 || ValidateStaffData();
}

// Once the member is stored, the way from the staff form back to the offer kind is closed, so the
// pay kind can no longer be changed under the stored data. Moves back between later steps stay
// possible.
bool TStaffStartUpDlg::CanGoBack(int step)
{
    if (step == 1 && StaffAdded) {
        dm_.ShowInfo(QStringLiteral("You can't go back to Step 1 because SFM data was archived"));
        return false;
    }
    return true;
}

// StaffOfferError answers with an empty text when the offer is acceptable; any other text is shown
// to the user as it is.
bool TStaffStartUpDlg::ValidateStaffData()
{
    const QString error = StaffOfferError(StaffForm->Offer());
    if (error.isEmpty())
        return true;
    dm_.ShowError(error);
    return false;
}

// Fills each step when it comes up rather than in advance, because the lists depend on the first
// step: the letter on the pay kind, the position description and checklist on management or staff.
// Going back and changing an answer is thus picked up on the next visit.
void TStaffStartUpDlg::StepShown(int step)
{
    const bool salaried = RbtnSalariedMember->isChecked();
    const bool management = RbtnManagementPosition->isChecked();
    switch (step) {
    case 1:
        StaffForm->EdtFirstName->setFocus();
        break;
    case 2:
        lblLetter->setText(salaried ? QStringLiteral("Letter of Offer for Salary")
                                    : QStringLiteral("Letter of Offer for Wages"));
        FillDocComboByNumber(salaried ? SalariedLetterOfOffer : WagesLetterOfOffer, cmbLetters);
        break;
    case 3:
        FillDocComboByNumber(management ? 124 : 123, cmbPD);
        break;
    case 4:
        // Copies the names chosen in steps 2 and 3 to the print page. Previews and printing read
        // these boxes, not the combo boxes of the earlier steps.
        edtLOF->setText(cmbLetters->currentText());
        edtPD->setText(cmbPD->currentText());
        FillDocComboByNumber(management ? 126 : 125, cmbOC);
        break;
    default:
        break;
    }
}

// Calls the free function of the same name; the leading :: is needed because this member hides it.
// The offer and date are read on each call, so a merge reflects the form as it stands then.
void TStaffStartUpDlg::MergeLetterOfOffer(ui::WPDocument& doc) const
{
    ::MergeLetterOfOffer(doc, StaffForm->Offer(), ui::ToQString(context_.BusinessName),
                         services_.Services.Clock().Now().date());
}

TDocumentMerge TStaffStartUpDlg::LetterMerge() const
{
    // Previews merge while the master letter is the one selected.
    if (cmbLetters->currentIndex() != 0)
        return {};
    // Captures the wizard itself, not a copy of the offer: the form is read when the merge runs,
    // and the merge must not outlive the wizard.
    return [this](ui::WPDocument& doc) { MergeLetterOfOffer(doc); };
}

// A true result from EditForm lists the letters again with the editor's document name and sets
// LetterSaved, so FinishWork will not save another letter. A false result clears the flag, even if
// an earlier edit had set it.
void TStaffStartUpDlg::BtnEditClick()
{
    MergeLetter = true;
    const QString name = cmbLetters->currentText();
    if (EditForm(name, [this](ui::WPDocument& doc) { MergeLetterOfOffer(doc); })) {
        FillDocCombo(cmbLetters, RbtnSalariedMember->isChecked() ? SalariedLetterOfOffer : WagesLetterOfOffer,
                     ui::ToQString(services_.Editor.DocName));
        LetterSaved = true;
    } else {
        LetterSaved = false;
    }
}

// The position description is edited without a merge, so unlike the letter it gets none of the
// offer's values, and LetterSaved is left alone.
void TStaffStartUpDlg::butEdPDClick()
{
    MergeLetter = false;
    if (EditForm(cmbPD->currentText()))
        FillDocCombo(cmbPD, RbtnManagementPosition->isChecked() ? 124 : 123,
                     ui::ToQString(services_.Editor.DocName));
}

// The letter is merged here whichever one is selected, whereas LetterMerge merges previews only
// for the first entry.
void TStaffStartUpDlg::PrintDocuments(bool selected)
{
    MergeLetter = true;
    Forms.Print(*this, selected, [this](ui::WPDocument& doc) { MergeLetterOfOffer(doc); });
    MergeLetter = false;
}

void TStaffStartUpDlg::butPrintTFNClick()
{
    // Needed only for the selected forms; with nothing ticked the run would start and print
    // nothing.
    if (!Forms.AnyTicked()) {
        dm_.ShowInfo(QStringLiteral("Please select one or more forms to print"));
        return;
    }
    PrintRun([this] { PrintDocuments(true); });
}

void TStaffStartUpDlg::butPrintAllClick()
{
    PrintRun([this] { PrintDocuments(false); });
}

void TStaffStartUpDlg::AddToSFM()
{
    // The id goes in and the result replaces it: -1 on the first run, the stored member's id on a
    // later one. The callback asks about the critical dates, with the Outlook box preset from the
    // user's setting, and answers true only for OK.
    NewStaffID = ::AddToSFM(dm_, services_.Reminders, StaffForm->Offer(), NewStaffID, [this] {
        TFCriticalDatesDialog dialog(this);
        dialog.chkOutlook->setChecked(context_.UseOutlook);
        return services_.Services.Modal().Run(dialog) == ui::mrOk;
    });
    // Set only after the call has returned, so a failure that throws does not close the way back
    // in CanGoBack.
    StaffAdded = true;
}

// Number and name come from one snapshot of the offer, so they belong to the same letter.
// LetterSaved changes only on success.
void TStaffStartUpDlg::SaveLetterOfOffer()
{
    const TStaffOffer offer = StaffForm->Offer();
    if (SaveMergedMaster(LetterOfOfferNumber(offer), LetterOfOfferName(offer),
                         [this](ui::WPDocument& doc) { MergeLetterOfOffer(doc); }))
        LetterSaved = true;
}

bool TStaffStartUpDlg::FinishWork()
{
    // The master letter is looked for before anything is stored: without
    // it the wizard stays open and nothing is written.
    if (!LetterSaved && !ReadTemplateTextByNumber(dm_, LetterOfOfferNumber(StaffForm->Offer()))) {
        dm_.ShowError(QStringLiteral("ERROR: master form not found"));
        return false;
    }
    // Storing comes after the check for the master letter and before the letter is saved.
    // StaffForm->Group() is the pay group in use, so its own box decides.
    if (StaffForm->Group().Archive->isChecked())
        AddToSFM();
    // Skipped when a letter edited in the wizard was already saved; otherwise the master is merged
    // and saved now.
    if (!LetterSaved)
        SaveLetterOfOffer();
    return true;
}
