// The report preview, made at start-up and kept for the program's life: it
// shows the staff reports, the record sheet and the compliance report.
#pragma once

#include <QDialog>

class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TReportPreview final : public QDialog {
    Q_OBJECT
public:
    TReportPreview(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);

private:
    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
};
