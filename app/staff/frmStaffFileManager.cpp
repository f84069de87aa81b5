#include "frmStaffFileManager.h"

TfrmSFM::TfrmSFM(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services)
{
    setObjectName(QStringLiteral("frmSFM"));
}
