// The salary review wizard: the salary review offer, a position
// description and the staff action form chosen, edited, previewed and
// printed. A review for a new position goes to the start-up staff wizard
// instead. It stores no staff data.
#pragma once

#include "WizardFrame.h"

class QCheckBox;
class QLineEdit;

class TfrmWZSalaryRev final : public TWizardFrame {
    Q_OBJECT
public:
    TfrmWZSalaryRev(TWizardServices& services, QWidget* parent = nullptr);

    void butEditSROClick();
    void butEditPDClick();
    void butPrintAllClick();
    void butPrintSelClick();

    // Step 1.
    QCheckBox *chkNew, *chkReview;
    // Step 2.
    QComboBox* cmbSRO;
    QPushButton* butEditSRO;
    // Step 3.
    QComboBox *cmbPD, *cmbSAF;
    QPushButton* butEditPD;
    // Step 4.
    QCheckBox *chkSRO, *chkPD, *chkSAF;
    QLineEdit *edtSRO, *edtPD, *edtSAF;
    QPushButton *butPreSRO, *butPrePD, *butPreSAF, *butPrintAll, *butPrintSel;

protected:
    bool CanLeaveStep(int step) override;
    void StepShown(int step) override;
    void FormShow() override;

private:
    // Closes this wizard and runs the start-up staff wizard in its place.
    void HandOverToStartUp();
    void PrintDocuments(bool selected);
};
