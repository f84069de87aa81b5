// The recruiting wizard: the forms of one vacancy (internal vacancy notice,
// application form, interview guide and reference check for a management
// or a staff position, position description) chosen, edited, previewed and
// printed. It stores no staff data.
#pragma once

#include "WizardFrame.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class TfrmWZRecStaff final : public TWizardFrame {
    Q_OBJECT
public:
    TfrmWZRecStaff(TWizardServices& services, QWidget* parent = nullptr);

    void butEdPDClick();
    void butPrintAllClick();
    void butPrintSelectedClick();

    // Step 1.
    QCheckBox *chkInternal, *chkExternal;
    QComboBox *cmbIntVac, *cmbAppForm;
    QPushButton *butEditInternal, *butEditExternal;
    // Step 2.
    QRadioButton *rgrMP, *rgrSP;
    QComboBox *cmbMIG, *cmbMRC, *cmbSIG, *cmbSRC;
    QPushButton *butEditMIG, *butEditMRC, *butEditSig, *butEditSRC;
    // Step 3.
    QRadioButton *rgrPDYes, *rgrPDNo;
    QComboBox* cmbPD;
    QPushButton* butEdPD;
    // 1 while the list holds descriptions to choose, 0 when it is empty.
    int PDMarker = 0;
    // Step 4.
    QCheckBox *chkIVN, *chkAF, *chkIG, *chkRC, *chkPD;
    QLineEdit *edtIVN, *edtAF, *edtIG, *edtRC, *edtPD;
    QPushButton *butPreIVN, *butPreAF, *butPreIG, *butPreRC, *butPrePD, *butPrintAll, *butPrintSelected;

protected:
    bool CanLeaveStep(int step) override;
    void StepShown(int step) override;
    void FormShow() override;

private:
    // The list's Edit: the chosen name in the editor, the list refilled
    // with a copy saved under a new name selected.
    void EditListed(QComboBox* list, std::int32_t number);
    void PositionChanged();
    void DescriptionAnswerChanged();
    void PrintDocuments(bool selected);
};
