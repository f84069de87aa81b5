// The main window: the program's home, shown maximised. Its start-up
// (FormShow) reads the preferences, opens the document tables and runs the
// schema upgrades; its caption names the current business; its menus hold
// every command of the program, each enabled once it has its window.
#pragma once

#include <QMainWindow>

#include <string>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TMain final : public QMainWindow {
    Q_OBJECT
public:
    TMain(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);

    // Puts the text into the status line and paints it at once; "" clears it.
    void ShowStatus(const QString& text);

    // ---- components ---------------------------------------------------------------
    QLabel* lblTitle;
    QTabWidget* pagMain;
    QWidget* tbsForms;
    QWidget* tbsHelp;
    QLabel* lblStatus;

    // The category actions, in the order of the navigation bar.
    QAction* actRecruitingStaff;
    QAction* actStartingStaff;
    QAction* actStaffInformation;
    QAction* actStaffPerformance;
    QAction* actMotivationalTools;
    QAction* actBusinessReports;
    QAction* actMyFlowcharts;
    // Wizards and the staff file manager.
    QAction* actWzRecStaff;
    QAction* actWzStartUpData;
    QAction* actWZSalaryReview;
    QAction* actWzGettingCompliant;
    QAction* actWzExitStaff;
    QAction* actSFM;
    QAction* actSFMReports;
    // System.
    QAction* actPreferences;
    QAction* actDBMaintenance;
    QAction* actExport;
    QAction* actImport;
    QAction* actImportDoc;
    QAction* actInstallPackage;
    // Help and the Assistance Centre.
    QAction* actACWhatIs;
    QAction* actAdvice;
    QAction* actACRecruitment;
    QAction* actACStaffProc;
    QAction* actACPerfCouns;
    QAction* actACWorkplaceInvestigations;
    QAction* actACGrievance;
    QAction* actACSFManagement;
    QAction* actACStaffTerm;
    QAction* actHelpIndex;
    QAction* actEULA;

    QMenu* mnuControlCentre;
    QMenu* mnuWizards;
    QMenu* mnuSystem;
    QMenu* mnuHelp;
    QAction* Exit2;
    QAction* ChangeDatabase1;
    QAction* DeleteSampleDatabase1;
    // The System menu's items of actExport and actImport.
    QAction* mnuExportDoc;
    QAction* mnuImportDocs;
    QAction* UpdateTFN1;
    QAction* mnuAbout;
    // The window's pop-up menu.
    QMenu* popMain;
    QAction* Exit1;

    // The start-up of the window: run once, when it first shows.
    void FormShow();
    // The first menu's Exit: ends the program.
    void Exit2Click();
    void actACWhatIsExecute();
    // After the data changed under the window (a restore, a package, another
    // business): its caption names the current business again.
    void RefreshAfterDataChange();

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QAction* NewAction(const char* name, const QString& caption);
    void BuildMenus();

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    bool shown_ = false;
};
