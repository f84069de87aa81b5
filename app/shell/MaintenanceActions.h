// The main window's commands that open the windows of packages, database
// maintenance, preferences, company selection, about, licence and advice.
#pragma once

class TAppContext;
class TDMGeneral;
class TMain;

namespace ui {
class TUiServices;
}

// Enables the commands and connects them to their windows.
void ConnectMaintenanceActions(TMain& main, TAppContext& context, TDMGeneral& dm, ui::TUiServices& services);
