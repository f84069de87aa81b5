// The first run's company data dialog ("Company data"): the business's
// name and its ABN in a masked edit, OK and Cancel. The ABN is read from
// what the edit shows, so blanks left between digits stay in it.
#pragma once

#include "CompanyData.h"
#include "EditMask.h"

#include <QDialog>

#include <memory>

class QLineEdit;
class QPushButton;

namespace ui {
class TUiServices;
}

class TCompanyDataDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TCompanyDataDialog(QWidget* parent = nullptr);

    // The ABN as the edit shows it: 14 characters, a blank for every digit
    // not typed.
    QString ABN() const;

    QLineEdit* EdtEnterpriseName;
    ui::TMaskEdit* edtABN;
    QPushButton* butOK;
    QPushButton* butCancel;
};

// The data module's company data step through the dialog and the
// services' modal runner; one dialog for the whole step, so that what was
// typed stays when it shows again.
class TCompanyDataPromptDialog final : public TCompanyDataPrompt {
public:
    explicit TCompanyDataPromptDialog(ui::TUiServices& services);
    ~TCompanyDataPromptDialog() override;
    bool Execute(TCompanyData& data, TCompanyField focus) override;
    // The dialog, once it was shown.
    TCompanyDataDialog* Dialog() const { return dialog_.get(); }

private:
    ui::TUiServices& services_;
    std::unique_ptr<TCompanyDataDialog> dialog_;
};
