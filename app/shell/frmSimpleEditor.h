// The document editor, made at start-up and kept for the program's life:
// the main window's Edit button and the wizards fill it and show it modally.
#pragma once

#include <QDialog>

class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TfrmEditor final : public QDialog {
    Q_OBJECT
public:
    TfrmEditor(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);

private:
    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
};
