// The viewer of the licence terms: the terms as a page-laid document,
// "Print" and "Close".
#pragma once

#include "WPDocument.h"

#include <QDialog>

#include <functional>
#include <string>

class QPushButton;
class TDMGeneral;

namespace ui {
class PageView;
class TUiServices;
}

// The licence terms (RTF): the program's own and the brand's.
std::string EulaText(bool brand);

class TEULA final : public QDialog {
public:
    TEULA(TDMGeneral& dm, QWidget* parent = nullptr);

    ui::WPDocument wprEULA;
    ui::WPDocument wprEULABrindlemoor;
    ui::PageView* pvwEULA;
    QPushButton* butPrint;
    QPushButton* butClose;

    void FormShow();
    // Prints the terms shown.
    void butPrintClick();

protected:
    // The page keeps the width of the view as the window is sized.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDMGeneral& dm_;
    bool brand_ = true;
};

// TMain's "Software License Terms And Conditions".
void ShowEula(TDMGeneral& dm, ui::TUiServices& services, QWidget* parent);
