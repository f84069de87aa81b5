// The about box: the version, the current business, the package logo, the
// maker's contact page (or, with branding, the adviser's) and the list of
// installed packages.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;
class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TAbout final : public QDialog {
public:
    TAbout(TAppContext& context, TDMGeneral& dm, QWidget* parent = nullptr);

    QLabel* lblVersion;
    QLabel* lblName;
    QLabel* lblABN;
    // The package logo over the maker's picture; the branding's about picture.
    QLabel* imgLogo;
    QLabel* imgAbout;
    QTabWidget* pagAbout;
    QWidget* tbsContact;
    QWidget* tbsPacks;
    // The maker's contact lines, or the adviser's panel with branding.
    QLabel* lblContact;
    QWidget* panBrindlemoor;
    QLabel* lblBrindlemoorName;
    QLabel* lblBrindlemoorPhone;
    QTableWidget* grdPacks;
    QPushButton* butOK;

    void FormShow();

private:
    TAppContext& context_;
    TDMGeneral& dm_;
};

void ShowAbout(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent);
