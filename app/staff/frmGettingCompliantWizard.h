// The getting-started wizard: a business's first set-up. It prints the
// workplace policies (editing them or making new ones from the policy
// shell), then, when letters of offer are wanted, takes the existing staff
// one by one through the start-up steps (offer kind, staff form, letter of
// offer, position description, start-up forms; each member stored when
// Next leaves the print step), and ends with the staff compliance report
// and a calendar reminder a week ahead. "No" to letters of offer finishes
// into the staff file manager.
#pragma once

#include "StaffWizard.h"
#include "WizardFrame.h"
#include "frmStaffStartUpWizard.h"

#include <cstdint>
#include <functional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class TReportPreview;

class TfrmWZGettingComp final : public TWizardFrame {
    Q_OBJECT
public:
    // `staffFileManager` runs the main window's staff file manager.
    TfrmWZGettingComp(TWizardServices& services, TReportPreview& preview, std::function<void()> staffFileManager,
                      QWidget* parent = nullptr);

    // The staff form's checks in this wizard's order; true when all pass.
    bool ValidateStaffData();
    // Stores the member of the staff form (critical dates and reminders with it).
    void AddToSFM();
    // The master letter of the pay kind merged and stored as a company document.
    void SaveLetterOfOffer();
    void MergeLetterOfOffer(ui::WPDocument& doc) const;

    void butEditPolicyClick();
    void butPrevPolicyClick();
    void butNewPolicyClick();
    void butPrintPolClick();
    void BtnEditClick();
    void butEdPDClick();
    void butPrintTFNClick();
    void butPrintAllClick();
    void butStaffCompReportClick();
    void butPrintSCRClick();
    void butFinishClick() override;

    // Step 1.
    QLabel* lblIntroduction;
    QPlainTextEdit* memStaff;
    // Step 2.
    QListWidget* lisPolicies;
    QPushButton *butEditPolicy, *butPrevPolicy, *butNewPolicy, *butPrintPol;
    // Step 3.
    QRadioButton *chkYes, *chkNo;
    // Step 4.
    TOfferKind Kind{};
    // Step 5.
    TStaffForm* StaffForm;
    // Step 6.
    QLabel *lblStaff6, *lblLetter, *lblStep6;
    QComboBox* cmbLetters;
    QPushButton* BtnEdit;
    // Step 7.
    QLabel* lblStaff7;
    QComboBox* cmbPD;
    QPushButton* butEdPD;
    // Step 8.
    QLabel* lblStaff8;
    TStartUpForms Forms{};
    // Step 9.
    QRadioButton *chkAnother, *chkNoOther;
    // Step 10.
    QPushButton *butStaffCompReport, *butPrintSCR;

    bool PoliciesPrinted = false;
    bool ResetStaffPage = true;
    bool MergeLetter = false;
    bool LetterSaved = false;
    std::int32_t NewStaffID = -1;

protected:
    bool CanLeaveStep(int step) override;
    void StepShown(int step) override;
    void FormShow() override;

private:
    QWidget* BuildIntroduction();
    QWidget* BuildPolicies();
    QWidget* BuildQuestion(const QString& question, QRadioButton*& yes, const char* yesName, QRadioButton*& no,
                           const char* noName, const char* pageName);
    QWidget* BuildLetter();
    QWidget* BuildDescription();
    QWidget* BuildPrint();
    QWidget* BuildReport();
    // Next and Finish after the letters-of-offer answer.
    void LettersAnswered();
    // Adds the name at the end of the policy list unless it is there; ticks its first entry.
    void AddPolicy(const QString& name);
    // Puts the stored member's name in `memStaff`: in its own line when it
    // has one, else in a new line at the end.
    void ListMember(const QString& name);
    // The trimmed first and last name of the staff form.
    QString StaffName() const;
    TDocumentMerge LetterMerge() const;

    TReportPreview& preview_;
    std::function<void()> staffFileManager_;
    // The line of `memStaff` that names the member of the staff form; -1 before it is stored.
    int memberLine_ = -1;
};
