// The start-up staff wizard: the offer of one new member in five steps
// (position and pay kind; the staff form; the letter of offer, merged with
// the typed values; the position description; printing the start-up
// forms). Finish stores the member with critical dates and reminders and
// saves the merged letter as a company document. The staff form is a
// widget of its own, shared with the getting-started wizard.
#pragma once

#include "StaffWizard.h"
#include "WizardFrame.h"

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;

// One pay kind's "Employment Information": the controls of the wages or
// the salaried group (the wages-only ones are null in the salaried group).
struct TPayGroup {
    QGroupBox* Group = nullptr;
    QDateEdit* StartDate = nullptr;
    QLineEdit *PositionTitle = nullptr, *ReportingTo = nullptr, *AuthorisingTitle = nullptr;
    QComboBox* Probation = nullptr;
    QComboBox* Status = nullptr;
    QLineEdit* HoursOfWork = nullptr;
    QLineEdit* Rate = nullptr;
    QLineEdit *Award = nullptr, *Classification = nullptr;
    QLineEdit* SuperRate = nullptr;
    QComboBox* Source = nullptr;
    QLineEdit* Benefits = nullptr;
    QPlainTextEdit* Leave = nullptr;
    QCheckBox* Allowances = nullptr;
    QPlainTextEdit* AllowancesList = nullptr;
    QComboBox* Payment = nullptr;
    QComboBox* Review = nullptr;
    QLabel* MonthLabel = nullptr;
    QComboBox* Month = nullptr;
    QComboBox* LeaveLoading = nullptr;
    QComboBox* HaveDocs = nullptr;
    QPlainTextEdit* Termination = nullptr;
    QListWidget *Inclusions = nullptr, *Exclusions = nullptr;
    QCheckBox* Archive = nullptr;
};

// The staff form: personal data and the two pay groups, one shown.
class TStaffForm final : public QWidget {
    Q_OBJECT
public:
    explicit TStaffForm(QWidget* parent = nullptr);

    // Shows the group of the pay kind.
    void SetSalaried(bool salaried);
    bool Salaried() const { return salaried_; }
    // Start dates today, allowances cleared.
    void Reset(const QDate& today);
    // Ready for the next member: every field emptied or back to its first
    // choice (probation "None", status "Full Time", source "Ad", reviews
    // "3 Monthly" with the month on "January" and hidden, leave loading and
    // documents "No", no salary item ticked), start dates today. The
    // termination notice periods go too: one member's notice is never
    // another's letter.
    void ClearForNewMember(const QDate& today);
    // The typed values of the shown group.
    TStaffOffer Offer() const;
    const TPayGroup& Group() const { return salaried_ ? salary_ : wage_; }

    QGroupBox* PersonalDataGroup;
    QLineEdit *EdtFirstName, *EdtLastName;
    TPayGroup wage_, salary_;

private:
    TPayGroup BuildGroup(bool salaried);
    bool salaried_ = false;
};

// The offer's kinds: management or staff position, wages or salaried member.
struct TOfferKind {
    QRadioButton *RbtnManagementPosition, *RbtnStaffPosition, *RbtnWagesMember, *RbtnSalariedMember;
};
// The page of the two choices (staff position and wages member chosen),
// the salaried choice showing the form's salaried group.
QWidget* OfferKindPage(QWidget* parent, const char* name, TOfferKind& kind, TStaffForm* form);

// The print step of the start-up forms: the letter of offer, the position
// description, the orientation checklist and the staff action form, each
// with its check box (ticked) and Preview button, then Print Selected and Print All.
struct TStartUpForms {
    QCheckBox *chkLOF, *chkPD, *chkOC, *chkSAF;
    QLineEdit *edtLOF, *edtPD;
    QComboBox *cmbOC, *cmbSAF;
    QPushButton *butPrevLOF, *butPrevPD, *butPrevOC, *butPrevSAF, *butPrintTFN, *butPrintAll;

    // The rows laid on `page` under `title`; the position description's and
    // the staff action form's Preview buttons take the names given.
    static TStartUpForms Build(QWidget* page, const QString& title, const char* pdPreview, const char* safPreview);
    bool AnyTicked() const;
    // The run's documents: the letter twice (merged by `letter`), the
    // position description twice, the checklist, the action form;
    // `selected` leaves out the unticked ones.
    void Print(TWizardFrame& wizard, bool selected, const TDocumentMerge& letter) const;
};

// The letter of offer's fields filled with the offer's values.
void MergeLetterOfOffer(ui::WPDocument& doc, const TStaffOffer& offer, const QString& businessName,
                        const QDate& today);

class TStaffStartUpDlg final : public TWizardFrame {
    Q_OBJECT
public:
    TStaffStartUpDlg(TWizardServices& services, QWidget* parent = nullptr);

    // Step 2's checks: the first failing field's message; true when all pass.
    bool ValidateStaffData();
    // The letter fields merged into the document.
    void MergeLetterOfOffer(ui::WPDocument& doc) const;
    // The master letter of the pay kind merged and stored as a company document.
    void SaveLetterOfOffer();
    // Stores the member (critical dates and reminders with it).
    void AddToSFM();

    void BtnEditClick();
    void butEdPDClick();
    void butPrintTFNClick();
    void butPrintAllClick();

    // Step 1.
    QRadioButton *RbtnManagementPosition, *RbtnStaffPosition, *RbtnWagesMember, *RbtnSalariedMember;
    // Step 2.
    TStaffForm* StaffForm;
    // Step 3.
    QLabel* lblLetter;
    QComboBox* cmbLetters;
    QPushButton* BtnEdit;
    QLabel* lblNote;
    // Step 4.
    QComboBox* cmbPD;
    QPushButton* butEdPD;
    // Step 5.
    QCheckBox *chkLOF, *chkPD, *chkOC, *chkSAF;
    QLineEdit *edtLOF, *edtPD;
    QComboBox *cmbOC, *cmbSAF;
    QPushButton *butPrevLOF, *but, *butPVExternal, *suiButton1, *butPrintTFN, *butPrintAll;

    TStartUpForms Forms{};

    bool MergeLetter = false;
    bool LetterSaved = false;
    std::int32_t NewStaffID = -1;
    bool StaffAdded = false;

protected:
    bool CanLeaveStep(int step) override;
    bool CanGoBack(int step) override;
    void StepShown(int step) override;
    void FormShow() override;
    bool FinishWork() override;

private:
    QWidget* BuildStep3();
    QWidget* BuildStep4();
    QWidget* BuildStep5();
    // The print run's documents; `selected` looks at the check boxes.
    void PrintDocuments(bool selected);
    TDocumentMerge LetterMerge() const;
};
