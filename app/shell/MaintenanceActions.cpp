/*
 * Switches on the main window's maintenance commands and ties each to the function that opens its
 * window or does its work. Every command runs through the data module's Guard, and some also get a
 * callback that refreshes the main window after data has changed.
 */
#include "MaintenanceActions.h"

#include "DM1.h"
#include "frmAbout.h"
#include "frmAdvice.h"
#include "frmChangeDatabase.h"
#include "frmDatabaseMaintenance.h"
#include "frmEula.h"
#include "frmInstallPackage.h"
#include "frmMain.h"
#include "frmPreferences.h"

#include <QAction>

#include <functional>

void ConnectMaintenanceActions(TMain& main, TAppContext& context, TDMGeneral& dm, ui::TUiServices& services)
{
    TMain* window = &main;
    const std::function<void()> refresh = [window] { window->RefreshAfterDataChange(); };
    // The window is the connection's context, so the connections end with it. The handlers hold
    // context, dm and services by reference, so these must live as long as the window can trigger
    // a command.
    const auto hook = [&dm, window](QAction* action, std::function<void()> run) {
        action->setEnabled(true);
        QObject::connect(action, &QAction::triggered, window, [&dm, run = std::move(run)] { dm.Guard(run); });
    };
    hook(main.actPreferences, [&context, &dm, &services, window] { EditPreferences(context, dm, services, window); });
    hook(main.actDBMaintenance,
         [&context, &dm, &services, window, refresh] { ShowDatabaseMaintenance(context, dm, services, refresh, window); });
    hook(main.actInstallPackage,
         [&context, &dm, &services, window, refresh] { ShowInstallPackage(context, dm, services, refresh, window); });
    hook(main.ChangeDatabase1,
         [&context, &dm, &services, window, refresh] { SelectCompany(context, dm, services, window, refresh); });
    hook(main.DeleteSampleDatabase1, [&context, &dm, refresh] { DeleteSampleDatabase(context, dm, refresh); });
    hook(main.mnuAbout, [&context, &dm, &services, window] { ShowAbout(context, dm, services, window); });
    hook(main.actEULA, [&dm, &services, window] { ShowEula(dm, services, window); });
    hook(main.actAdvice, [&dm, &services, window] { ShowAdvice(dm, services, window); });
}
