#include "frmMain.h"

#include "AppContext.h"
#include "AppSchema.h"
#include "DM1.h"
#include "MaintenanceActions.h"
#include "Preferences.h"
#include "UiText.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

TMain::TMain(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
    : QMainWindow(parent), context_(context), dm_(dm), services_(services)
{
    setObjectName(QStringLiteral("Main"));
    auto* central = new QWidget(this);
    lblTitle = new QLabel(central);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont title = lblTitle->font();
    title.setPointSizeF(title.pointSizeF() * 1.5);
    title.setBold(true);
    lblTitle->setFont(title);
    pagMain = new QTabWidget(central);
    pagMain->setObjectName(QStringLiteral("pagMain"));
    tbsForms = new QWidget(pagMain);
    tbsForms->setObjectName(QStringLiteral("tbsForms"));
    tbsHelp = new QWidget(pagMain);
    tbsHelp->setObjectName(QStringLiteral("tbsHelp"));
    pagMain->addTab(tbsForms, QStringLiteral("Forms"));
    // "&&" shows one ampersand.
    pagMain->addTab(tbsHelp, QStringLiteral("Help Overview && Flow Chart"));
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(lblTitle);
    layout->addWidget(pagMain, 1);
    setCentralWidget(central);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    statusBar()->addWidget(lblStatus, 1);
    BuildMenus();
    ConnectMaintenanceActions(*this, context_, dm_, services_);
    resize(1024, 700);
}

QAction* TMain::NewAction(const char* name, const QString& caption)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    // Enabled by the window that carries it out.
    action->setEnabled(false);
    return action;
}

void TMain::BuildMenus()
{
    actRecruitingStaff = NewAction("actRecruitingStaff", QStringLiteral("Recruiting Staff"));
    actStartingStaff = NewAction("actStartingStaff", QStringLiteral("Starting Staff"));
    actStaffInformation = NewAction("actStaffInformation", QStringLiteral("Staff Information"));
    actStaffPerformance = NewAction("actStaffPerformance", QStringLiteral("Staff Performance"));
    actMotivationalTools = NewAction("actMotivationalTools", QStringLiteral("Motivational Tools"));
    actBusinessReports = NewAction("actBusinessReports", QStringLiteral("Business Reports"));
    actMyFlowcharts = NewAction("actMyFlowcharts", QStringLiteral("My Flowcharts"));
    actWzRecStaff = NewAction("actWzRecStaff", QStringLiteral("Recruiting Staff Wizard"));
    actWzStartUpData = NewAction("actWzStartUpData", QStringLiteral("Start Up Staff Wizard"));
    actWZSalaryReview = NewAction("actWZSalaryReview", QStringLiteral("Salary Review Wizard"));
    actWzGettingCompliant = NewAction("actWzGettingCompliant", QStringLiteral("Getting Started Wizard"));
    actWzExitStaff = NewAction("actWzExitStaff", QStringLiteral("Exit Staff Wizard"));
    actSFM = NewAction("actSFM", QStringLiteral("SFM"));
    actSFMReports = NewAction("actSFMReports", QStringLiteral("SFM Reports"));
    actPreferences = NewAction("actPreferences", QStringLiteral("Preferences"));
    actDBMaintenance = NewAction("actDBMaintenance", QStringLiteral("Database Maintenance"));
    actExport = NewAction("actExport", QStringLiteral("Export Documents"));
    actImport = NewAction("actImport", QStringLiteral("Import Documents"));
    actImportDoc = NewAction("actImportDoc", QStringLiteral("Import Custom Document into Database"));
    actInstallPackage = NewAction("actInstallPackage", QStringLiteral("Install Package"));
    actACWhatIs = NewAction("actACWhatIs", QStringLiteral("What is Assistance Centre?"));
    actAdvice = NewAction("actAdvice", QStringLiteral("Advice"));
    actACRecruitment = NewAction("actACRecruitment", QStringLiteral("Recruitment"));
    actACStaffProc = NewAction("actACStaffProc", QStringLiteral("Staff Procedural Flow Charts"));
    actACPerfCouns = NewAction("actACPerfCouns", QStringLiteral("Performance Counselling"));
    actACWorkplaceInvestigations =
        NewAction("actACWorkplaceInvestigations", QStringLiteral("Workplace Investigations"));
    actACGrievance = NewAction("actACGrievance", QStringLiteral("Grievance Procedure"));
    actACSFManagement = NewAction("actACSFManagement", QStringLiteral("Staff File Management"));
    actACStaffTerm = NewAction("actACStaffTerm", QStringLiteral("Staff Termination"));
    actHelpIndex = NewAction("actHelpIndex", QStringLiteral("Help Index"));
    actEULA = NewAction("actEULA", QStringLiteral("Software License Terms And Conditions"));

    // "What is Assistance Centre?" needs no window of its own.
    actACWhatIs->setEnabled(true);
    connect(actACWhatIs, &QAction::triggered, this, [this] { dm_.Guard([this] { actACWhatIsExecute(); }); });

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mnuMain"));
    mnuControlCentre = bar->addMenu(QStringLiteral("&Control Centre"));
    mnuControlCentre->addActions({actRecruitingStaff, actStartingStaff, actStaffInformation, actStaffPerformance,
                                  actMotivationalTools, actBusinessReports, actMyFlowcharts});
    mnuControlCentre->addSeparator();
    Exit2 = mnuControlCentre->addAction(QStringLiteral("Exit"));
    Exit2->setObjectName(QStringLiteral("Exit2"));
    connect(Exit2, &QAction::triggered, this, &TMain::Exit2Click);

    mnuWizards = bar->addMenu(QStringLiteral("&Wizards"));
    mnuWizards->addActions({actWzRecStaff, actWzStartUpData, actWZSalaryReview, actWzGettingCompliant, actWzExitStaff});

    mnuSystem = bar->addMenu(QStringLiteral("&System"));
    mnuSystem->addActions({actPreferences, actDBMaintenance});
    QAction* companySeparator = mnuSystem->addSeparator();
    ChangeDatabase1 = mnuSystem->addAction(QStringLiteral("Change Database"));
    ChangeDatabase1->setObjectName(QStringLiteral("ChangeDatabase1"));
    DeleteSampleDatabase1 = mnuSystem->addAction(QStringLiteral("Delete Sample Database"));
    DeleteSampleDatabase1->setObjectName(QStringLiteral("DeleteSampleDatabase1"));
    mnuSystem->addSeparator();
    // The items carry the actions; FormShow gives them their captions.
    mnuExportDoc = actExport;
    mnuImportDocs = actImport;
    mnuSystem->addActions({mnuExportDoc, mnuImportDocs});
    QAction* importSeparator = mnuSystem->addSeparator();
    mnuSystem->addAction(actImportDoc);
    QAction* tfnSeparator = mnuSystem->addSeparator();
    UpdateTFN1 = mnuSystem->addAction(QStringLiteral("Update TFN document"));
    UpdateTFN1->setObjectName(QStringLiteral("UpdateTFN1"));
    // Hidden: the company selector and the sample's removal (shown by their
    // own issue's choice), the import of a foreign document, and the TFN
    // document the program does not ship.
    for (QAction* item : {companySeparator, ChangeDatabase1, DeleteSampleDatabase1, importSeparator, tfnSeparator,
                          UpdateTFN1})
        item->setVisible(false);
    actImportDoc->setVisible(false);

    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    QMenu* overview = mnuHelp->addMenu(QStringLiteral("Overview && Flowcharts"));
    overview->setObjectName(QStringLiteral("mnuOverview"));
    for (const char* page : {"Recruiting Staff", "Starting Staff", "Staff Information", "Staff Performance",
                             "Motivational Tools", "Business Reports"})
        overview->addAction(QString::fromLatin1(page))->setEnabled(false);
    QMenu* assistance = mnuHelp->addMenu(QStringLiteral("Assistance Centre"));
    assistance->setObjectName(QStringLiteral("mnuAssistanceCentre"));
    assistance->addAction(actACWhatIs);
    assistance->addSeparator();
    assistance->addActions({actAdvice, actACRecruitment, actACStaffProc, actACPerfCouns, actACWorkplaceInvestigations,
                            actACGrievance, actACSFManagement, actACStaffTerm});
    mnuHelp->addAction(actHelpIndex);
    mnuHelp->addSeparator();
    mnuHelp->addAction(actEULA);
    mnuHelp->addAction(actInstallPackage);
    actInstallPackage->setVisible(false);
    mnuHelp->addSeparator();
    mnuAbout = mnuHelp->addAction(QStringLiteral("About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    mnuAbout->setEnabled(false);

    popMain = new QMenu(this);
    popMain->setObjectName(QStringLiteral("popMain"));
    Exit1 = popMain->addAction(QStringLiteral("E&xit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
}

void TMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMain::contextMenuEvent(QContextMenuEvent* event)
{
    popMain->popup(event->globalPos());
}

void TMain::FormShow()
{
    dm_.Guard([this] {
        CreateOrderedTable(dm_);
        mnuAbout->setText(QStringLiteral("About ") + ui::ToQString(context_.AppTitle));
        mnuImportDocs->setText(QStringLiteral("Import Tessaline Documents"));
        mnuExportDoc->setText(QStringLiteral("Export Tessaline Documents"));
        ShowStatus(QStringLiteral("Starting up..."));
        context_.ReportVariables["BUSINESSNAME"] = context_.BusinessName;
        context_.ReportVariables["ABN"] = "ABN: " + context_.BusinessABN;
        LoadPreferences(context_);
        dm_.OpenDocumentTables();
        RunSchemaUpgrades(dm_);
        pagMain->setCurrentIndex(0);
        ShowStatus({});
    });
    setWindowTitle(ui::ToQString(context_.AppTitle + " - " + context_.BusinessName));
}

void TMain::RefreshAfterDataChange()
{
    setWindowTitle(ui::ToQString(context_.AppTitle + " - " + context_.BusinessName));
}

void TMain::ShowStatus(const QString& text)
{
    lblStatus->setText(text);
    lblStatus->repaint();
}

void TMain::Exit2Click()
{
    context_.Terminating = true;
    close();
    QCoreApplication::quit();
}

void TMain::actACWhatIsExecute()
{
    dm_.ShowInfo(QStringLiteral("The Assistance Centre is a reference guide which provides a step by step summary of "
                                "processes to manage staff in the workplace. You can access Assistance Centre section "
                                "by Help menu or using the left toolbar."));
}
