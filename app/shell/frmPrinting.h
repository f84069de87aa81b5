// The printing window: small, always on top, shown while documents print
// one page at a time. Its Cancel sets the program-wide PrintCancelled and
// closes it; the printing loops look at the flag before every page.
#pragma once

#include <QDialog>

class QPushButton;
class TAppContext;

class TPrinting final : public QDialog {
    Q_OBJECT
public:
    explicit TPrinting(TAppContext& context, QWidget* parent = nullptr);

    // Cancel.
    void suiButton1Click();

    QPushButton* suiButton1;

private:
    TAppContext& context_;
};
