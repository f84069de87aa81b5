// The exit staff wizard: a current member and the termination date, the
// certificate of service completed with the member's data, the certificate,
// exit survey and exit checklist printed; Finish records the termination
// through the termination dialog and stores the merged certificate as a
// company document.
#pragma once

#include "StaffLifecycle.h"
#include "WizardFrame.h"

#include <vector>

class QCheckBox;
class QDateEdit;
class QLineEdit;

class TfrmWZExitStaff final : public TWizardFrame {
    Q_OBJECT
public:
    TfrmWZExitStaff(TWizardServices& services, QWidget* parent = nullptr);

    // The certificate's fields of the chosen member and date merged into the document.
    void MergeCertificateOfService(ui::WPDocument& doc) const;
    // The master certificate merged and stored as "CS: " + the member's name.
    void SaveCOS();

    void butEditPDClick();
    void butPrintAllClick();
    void butPrintSelClick();
    void butFinishClick() override;

    // Step 1.
    QComboBox* cmbStaffMember;
    QDateEdit* dtpTermination;
    // Step 2.
    QComboBox* cmbCOS;
    QPushButton* butEditPD;
    // Step 3.
    QCheckBox *chkCOS, *chkES, *chkEC;
    QLineEdit* edtCOS;
    QComboBox *cmbES, *cmbEC;
    QPushButton *butPreSRO, *butPreSAF, *butPreEC, *butPrintAll, *butPrintSel;

    // The certificate was stored from the editor: Finish stores no second one.
    bool CertificateSaved = false;

protected:
    bool CanLeaveStep(int step) override;
    void StepShown(int step) override;
    void FormShow() override;
    bool FinishWork() override;

private:
    // The member shown in the list; null when none is.
    const TCurrentMember* Member() const;
    TDocumentMerge CertificateMerge() const;
    // Runs the termination dialog until it is confirmed or the user agrees
    // to finish without it.
    void RecordTermination();

    std::vector<TCurrentMember> members_;
};
