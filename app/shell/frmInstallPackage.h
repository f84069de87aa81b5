// The "Install Package" dialog: shows the current business and its
// installed packages, takes a ".ndp" file and installs it for the business.
#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TInstallPackage final : public QDialog {
public:
    // `refresh` rebuilds the main window's tree after an installation.
    TInstallPackage(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, std::function<void()> refresh,
                    QWidget* parent = nullptr);

    QLineEdit* EdtEnterpriseName;
    QLineEdit* edtABN;
    // The package file's name and the button that chooses it.
    QLineEdit* fedIP;
    QToolButton* butBrowse;
    // "Package Name", "Version" and the package type, newest first.
    QTableWidget* SMDBGrid1;
    QPushButton* butInstall;
    QPushButton* butCancel;

    void FormShow();
    void fedIPChoose();
    void butInstallClick();

private:
    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    std::function<void()> refresh_;
};

void ShowInstallPackage(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services,
                        std::function<void()> refresh, QWidget* parent);
