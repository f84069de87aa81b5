// The staff file manager, made at start-up after the main window and kept
// for the program's life; the main window shows it modally.
#pragma once

#include <QDialog>

class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TfrmSFM final : public QDialog {
    Q_OBJECT
public:
    TfrmSFM(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);

private:
    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
};
