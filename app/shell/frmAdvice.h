// The "Tessaline Reference Guide": advice links, opened in the web browser
// (web addresses of http and https only, through the shell service).
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TAdvice final : public QDialog {
public:
    TAdvice(TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* lblCustom;
    QLabel* Label3;
    // The descriptions; the addresses, in the same order, in lbLinks.
    QListWidget* lbAdvice;
    QStringList lbLinks;
    QPushButton* butGo;
    QPushButton* butClose;

    void FormShow();
    // Opens the selected entry's address; one that is not a web address is
    // refused with a message.
    void butGoClick();

private:
    TDMGeneral& dm_;
    ui::TUiServices& services_;
};

void ShowAdvice(TDMGeneral& dm, ui::TUiServices& services, QWidget* parent);
