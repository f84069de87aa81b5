// The company selector "Select the work database" and the routines of the
// System menu that change the current business: SelectCompany and the
// removal of the sample business.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class QWidget;
class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TChangeDatabase final : public QDialog {
public:
    TChangeDatabase(TDMGeneral& dm, QWidget* parent = nullptr);

    QComboBox* cmbCompanies;
    QPushButton* butOK;
    QPushButton* butCancel;
    // The ABNs, in the order of the names.
    std::vector<std::string> ABNs;

    void FormShow();
    // The ABN of the entry chosen; empty when none.
    std::string SelectedABN() const;

private:
    TDMGeneral& dm_;
};

// Runs the selector and makes the chosen business current. `mainWindow`:
// the main window when it exists (Cancel is offered then), whose caption
// and tree `refresh` brings up to date.
void SelectCompany(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* mainWindow,
                   const std::function<void()>& refresh);

// The System menu's "Delete Sample Database"; `refresh` runs once it is gone.
void DeleteSampleDatabase(TAppContext& context, TDMGeneral& dm, const std::function<void()>& refresh);
