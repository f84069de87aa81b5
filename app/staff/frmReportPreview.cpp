#include "frmReportPreview.h"

TReportPreview::TReportPreview(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services)
{
    setObjectName(QStringLiteral("ReportPreview"));
}
