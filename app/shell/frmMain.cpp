/*
 * Builds the main window and keeps its three views in step: the document tree, the read-only form
 * beside it, and a second tab for help pages. Choosing a category runs CategoryExecute, which
 * shows the overview page and reloads the tree; moving the tree's current row runs treeDocsChange,
 * which loads or clears the document. The shown document is held twice, as stored text in
 * shownText_ for output and as the merged mainDoc_ for the view. Printing, the staff file dialog
 * and editing depend on SetDocumentWindows and SetEditor being called after construction. The
 * first show of the window runs FormShow, which opens the tables and loads the first tree.
 */
#include "frmMain.h"

#include "AppContext.h"
#include "AppSchema.h"
#include "DM1.h"
#include "DocumentMerge.h"
#include "DocumentsSql.h"
#include "DocumentLookup.h"
#include "DocumentPrinter.h"
#include "FileDialogs.h"
#include "FlowLayout.h"
#include "HelpViewer.h"
#include "ModalRunner.h"
#include "MaintenanceActions.h"
#include "PageView.h"
#include "Preferences.h"
#include "PrintJob.h"
#include "RtfReader.h"
#include "RtlExcept.h"
#include "ShellDocumentOutput.h"
#include "ShellService.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "WaitCursor.h"
#include "UiText.h"
#include "WPEditor.h"
#include "frmExportDocs.h"
#include "frmImportDoc.h"
#include "frmPrinting.h"
#include "frmSimpleEditor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Caption colours: orange for a category, teal for the Assistance Centre.
const QColor CategoryColour(255, 128, 0);
const QColor AssistanceColour(0, 128, 128);
// The splitter beside the tree, in pixels.
constexpr int SplitterWidth = 6;
// How long a bar item's hover text stays.
constexpr int HoverTextTime = 3000;
// A tree of more rows than this tells its progress in the status line.
constexpr int ProgressRows = 200;

using ui::TWaitCursor;

// The tree's pictures from the small image list, by the nodes' image numbers.
class TTreeIcons final : public QIdentityProxyModel {
public:
    // The style's icons are fetched once here, so painting a row costs only a lookup in icons_.
    TTreeIcons(QStyle* style, QObject* parent) : QIdentityProxyModel(parent)
    {
        // Position is meaning here: the number a node gives under ImageRole is the index into this
        // list, so 0 is a subcategory and 3 a category. Inserting or reordering an entry changes
        // the picture of the other nodes.
        const QStyle::StandardPixmap images[] = {
            QStyle::SP_DirClosedIcon,           // subcategory
            QStyle::SP_FileIcon,                // template, library document
            QStyle::SP_FileDialogDetailedView,  // company document
            QStyle::SP_DirHomeIcon,             // category
            QStyle::SP_DirOpenIcon,             // library
            QStyle::SP_DriveHDIcon,             // library folder
        };
        for (QStyle::StandardPixmap image : images)
            icons_.push_back(style->standardIcon(image));
    }
    // Tooltip and decoration are answered here and the other roles pass through to the tree model,
    // so texts and structure stay the model's own.
    QVariant data(const QModelIndex& index, int role) const override
    {
        // A name the tree's width cuts shows whole under the mouse.
        if (role == Qt::ToolTipRole)
            return QIdentityProxyModel::data(index, Qt::DisplayRole);
        if (role != Qt::DecorationRole)
            return QIdentityProxyModel::data(index, role);
        // With six icons the numbers 0 to 5 give a picture; a negative number or 6 and above gives
        // an empty value, and the row is drawn without one.
        const int image = QIdentityProxyModel::data(index, TDocumentTreeModel::ImageRole).toInt();
        return image >= 0 && image < static_cast<int>(icons_.size()) ? QVariant(icons_[image]) : QVariant();
    }

private:
    std::vector<QIcon> icons_;
};

// One button of the navigation bar. HoverText may be null, which leaves the button's tip empty.
struct TBarItem {
    QAction* Action;
    const char* HoverText;
};

} // namespace

// The order of the steps matters. The menus, the bar and the Forms page use the action pointers,
// so BuildActions comes first, and the two pages must exist before pagMain can take them as tabs.
TMain::TMain(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
    : QMainWindow(parent), context_(context), dm_(dm), services_(services)
{
    setObjectName(QStringLiteral("Main"));
    BuildActions();
    BuildMenus();

    auto* central = new QWidget(this);
    lblTitle = new QLabel(central);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont title = lblTitle->font();
    // One and a half times the default size, so a 10 point font gives a 15 point title.
    title.setPointSizeF(title.pointSizeF() * 1.5);
    title.setBold(true);
    lblTitle->setFont(title);
    pagMain = new QTabWidget(central);
    pagMain->setObjectName(QStringLiteral("pagMain"));
    tbsForms = BuildFormsPage();
    tbsHelp = BuildHelpPage();
    pagMain->addTab(tbsForms, QStringLiteral("Forms"));
    // "&&" shows one ampersand.
    pagMain->addTab(tbsHelp, QStringLiteral("Help Overview && Flow Chart"));
    BuildNavigationBar();

    auto* right = new QVBoxLayout;
    right->addWidget(lblTitle);
    right->addWidget(pagMain, 1);
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(ob);
    layout->addLayout(right, 1);
    setCentralWidget(central);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    statusBar()->addWidget(lblStatus, 1);
    // This receives the window itself, so it comes after the actions, menus and widgets have been
    // made.
    ConnectMaintenanceActions(*this, context_, dm_, services_);
    resize(1024, 700);
}

// The views are child widgets, deleted by the base class after this class's own members are gone.
// Without the detaching below they would still point at destroyed documents during their own
// destruction.
TMain::~TMain()
{
    // The views let go of the documents before they go.
    wpMain->SetDocument(nullptr);
    wprHelp->SetDocument(nullptr);
}

// Keeps plain pointers and takes no ownership, so the objects must outlive their use here. Print
// and Save PDF use output_, printer_ and printing_ without a null test, so this call has to come
// before a user can reach them. A null `sfm` leaves both ways into the staff file manager
// disabled.
void TMain::SetDocumentWindows(TShellDocumentOutput& output, TDocumentPrinter& printer, TPrinting& printing,
                               QDialog* sfm)
{
    output_ = &output;
    printer_ = &printer;
    printing_ = &printing;
    sfm_ = sfm;
    actSFM->setEnabled(sfm_ != nullptr);
    butDBStaff->setEnabled(sfm_ != nullptr);
}

// Until this is called editor_ is null and ShowDocument keeps Edit disabled. The callback holds a
// pointer to this window, so the editor must not report a save after the window is gone.
void TMain::SetEditor(TfrmEditor& editor)
{
    editor_ = &editor;
    editor_->OnDocumentSaved = [this](const TDocumentSaved& saved) { EditorDocumentSaved(saved); };
}

// ---- building the window ------------------------------------------------------------

QAction* TMain::NewAction(const char* name, const QString& caption)
{
    // The window is the parent and deletes the action, however many menus and buttons show it.
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// The common path for handlers without arguments. Several of them throw rtl::Exception on failure,
// so they are called inside Guard rather than straight from a Qt signal.
void TMain::Run(void (TMain::*handler)())
{
    dm_.Guard([this, handler] { (this->*handler)(); });
}

// Makes the actions that the menus, the bar and some buttons share. Enabling, disabling or
// renaming one of them here shows in each place that carries it.
void TMain::BuildActions()
{
    actRecruitingStaff = NewAction("actRecruitingStaff", QStringLiteral("Recruiting Staff"));
    actStartingStaff = NewAction("actStartingStaff", QStringLiteral("Starting Staff"));
    actStaffInformation = NewAction("actStaffInformation", QStringLiteral("Staff Information"));
    actStaffPerformance = NewAction("actStaffPerformance", QStringLiteral("Staff Performance"));
    actMotivationalTools = NewAction("actMotivationalTools", QStringLiteral("Motivational Tools"));
    actBusinessReports = NewAction("actBusinessReports", QStringLiteral("Business Reports"));
    actMyFlowcharts = NewAction("actMyFlowcharts", QStringLiteral("My Flowcharts"));
    grpCategories = new QActionGroup(this);
    // The optional policy lets a click on the checked category uncheck it. The triggered signal
    // still comes, so CategoryExecute reloads that category and its closing SelectBarItem checks
    // the action again.
    grpCategories->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // CategoryAction reads the seven pointers assigned above, so this loop cannot move before
    // them. The number is captured by value because the handler runs long after the loop.
    for (const TDocumentCategory& category : DocumentCategories()) {
        QAction* action = CategoryAction(category.Number);
        action->setCheckable(true);
        grpCategories->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, number = category.Number] { dm_.Guard([this, number] { CategoryExecute(number); }); });
    }
    actGotoQL = NewAction("actGotoQL", QStringLiteral("Wizards"));
    // Index 1 is "Quick Links", the second page that BuildNavigationBar adds. Changing the order
    // of the pages there changes what this opens.
    connect(actGotoQL, &QAction::triggered, this, [this] { ob->setCurrentIndex(1); });

    // The windows these open come with their own work; until then they stay disabled.
    actWzRecStaff = NewAction("actWzRecStaff", QStringLiteral("Recruiting Staff Wizard"));
    actWzStartUpData = NewAction("actWzStartUpData", QStringLiteral("Start Up Staff Wizard"));
    actWZSalaryReview = NewAction("actWZSalaryReview", QStringLiteral("Salary Review Wizard"));
    actWzGettingCompliant = NewAction("actWzGettingCompliant", QStringLiteral("Getting Started Wizard"));
    actWzExitStaff = NewAction("actWzExitStaff", QStringLiteral("Exit Staff Wizard"));
    actSFMReports = NewAction("actSFMReports", QStringLiteral("SFM Reports"));
    actPreferences = NewAction("actPreferences", QStringLiteral("Preferences"));
    actDBMaintenance = NewAction("actDBMaintenance", QStringLiteral("Database Maintenance"));
    actExport = NewAction("actExport", QStringLiteral("Export Documents"));
    actImport = NewAction("actImport", QStringLiteral("Import Documents"));
    actImportDoc = NewAction("actImportDoc", QStringLiteral("Import Custom Document into Database"));
    actInstallPackage = NewAction("actInstallPackage", QStringLiteral("Install Package"));
    actAdvice = NewAction("actAdvice", QStringLiteral("Advice"));
    actEULA = NewAction("actEULA", QStringLiteral("Software License Terms And Conditions"));
    for (QAction* action : {actWzRecStaff, actWzStartUpData, actWZSalaryReview, actWzGettingCompliant, actWzExitStaff,
                            actSFMReports, actPreferences, actDBMaintenance, actExport, actImport, actImportDoc,
                            actInstallPackage, actAdvice, actEULA})
        action->setEnabled(false);
    // Enabled by the tree's selection.
    connect(actImportDoc, &QAction::triggered, this, [this] { Run(&TMain::actImportDocExecute); });

    // The staff file manager, once the composition root gives it.
    actSFM = NewAction("actSFM", QStringLiteral("SFM"));
    actSFM->setEnabled(false);
    // sfm_ is read when the action fires, not when it is connected, so the dialog given later by
    // SetDocumentWindows is the one that runs.
    connect(actSFM, &QAction::triggered, this, [this] {
        if (sfm_)
            dm_.Guard([this] { services_.Modal().Run(*sfm_); });
    });

    actACWhatIs = NewAction("actACWhatIs", QStringLiteral("What is Assistance Centre?"));
    connect(actACWhatIs, &QAction::triggered, this, [this] { Run(&TMain::actACWhatIsExecute); });
    // One row for each Assistance Centre page. Caption is the text on menu and button, while Title
    // goes over the page and into the error message; they can differ, as with "Staff Procedural
    // Flow Charts" and "Starting Staff".
    struct TAssistance {
        // A reference to the window's member, so the assignment in the loop sets the member itself
        // and not a copy in the table.
        QAction*& Action;
        const char* Name;
        const char* Caption;
        std::int32_t Number;
        const char* Title;
    };
    const TAssistance pages[] = {
        {actACRecruitment, "actACRecruitment", "Recruitment", 4112, "Recruitment"},
        {actACStaffProc, "actACStaffProc", "Staff Procedural Flow Charts", 4113, "Starting Staff"},
        {actACPerfCouns, "actACPerfCouns", "Performance Counselling", 4114, "Performance Counselling"},
        {actACWorkplaceInvestigations, "actACWorkplaceInvestigations", "Workplace Investigations", 4115,
         "Workplace Investigations"},
        {actACGrievance, "actACGrievance", "Grievance Procedure", 4116, "Grievance Procedure"},
        {actACSFManagement, "actACSFManagement", "Staff File Management", 4117, "Staff File Management"},
        {actACStaffTerm, "actACStaffTerm", "Staff Termination", 4118, "Staff Termination"},
    };
    for (const TAssistance& page : pages) {
        page.Action = NewAction(page.Name, QString::fromLatin1(page.Caption));
        // Number and title are copied into the handler, since the table is local to this method
        // and gone when the user clicks.
        connect(page.Action, &QAction::triggered, this,
                [this, number = page.Number, title = QString::fromLatin1(page.Title)] {
                    dm_.Guard([&] { ShowAssistanceCentre(number, title); });
                });
    }
    actHelpIndex = NewAction("actHelpIndex", QStringLiteral("Help Index"));
    connect(actHelpIndex, &QAction::triggered, this,
            [this] { services_.Help().ShowHelp(ui::THelpViewer::ContentsPage()); });
}

// Places the shared actions in the menus and adds the few items that exist only there. It needs
// the pointers from BuildActions, and the items made here are kept in members or locals so that
// they can be hidden or renamed later.
void TMain::BuildMenus()
{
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
    // The separators are kept by pointer because they are hidden together with the items they set
    // apart; otherwise the menu would show lines with nothing between them.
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
    // The callback rebuilds the tree of the category shown at that moment, because RebuildTree
    // reads treeTag_ when it runs.
    ConnectExchangeActions(actExport, actImport, context_, dm_, services_, this, [this] { RebuildTree(); });
    QAction* importSeparator = mnuSystem->addSeparator();
    mnuSystem->addAction(actImportDoc);
    QAction* tfnSeparator = mnuSystem->addSeparator();
    UpdateTFN1 = mnuSystem->addAction(QStringLiteral("Update TFN document"));
    UpdateTFN1->setObjectName(QStringLiteral("UpdateTFN1"));
    connect(UpdateTFN1, &QAction::triggered, this, [this] { Run(&TMain::UpdateTFN1Click); });
    // Hidden: the company selector and the sample's removal, and the TFN
    // document the program does not ship. The import of a foreign document
    // works here, so it is shown.
    for (QAction* item : {companySeparator, ChangeDatabase1, DeleteSampleDatabase1, tfnSeparator, UpdateTFN1})
        item->setVisible(false);
    importSeparator->setVisible(true);

    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuOverview = mnuHelp->addMenu(QStringLiteral("Overview && Flowcharts"));
    mnuOverview->setObjectName(QStringLiteral("mnuOverview"));
    // Each shows its category, then the category's overview page.
    for (const TDocumentCategory& category : DocumentCategories()) {
        // Category numbers start at 2, so 7 is Business Reports and My Flowcharts, number 8, gets
        // no item. Stopping instead of skipping relies on the categories being listed in ascending
        // order.
        if (category.Number > 7)
            break;
        QAction* item = mnuOverview->addAction(QString::fromLatin1(category.Caption));
        connect(item, &QAction::triggered, this, [this, number = category.Number] {
            // The trigger runs CategoryExecute, which finishes on the Forms tab. The help tab must
            // therefore be chosen after it, or the user would end on the forms.
            CategoryAction(number)->trigger();
            pagMain->setCurrentIndex(1);
        });
    }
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
    // This item closes the window and no more, while Exit2Click also sets the Terminating flag and
    // ends the event loop.
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
}

void TMain::BuildNavigationBar()
{
    ob = new QToolBox(this);
    ob->setObjectName(QStringLiteral("ob"));
    ob->setFixedWidth(220);
    // Builds one page of the bar: a column with a button for each item, added under the caption.
    // The pages get their index from the order of the calls below, and other methods select them
    // by that index.
    const auto page = [this](const char* caption, std::initializer_list<TBarItem> items) {
        auto* widget = new QWidget(ob);
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(2, 2, 2, 2);
        column->setSpacing(2);
        for (const TBarItem& item : items) {
            auto* button = new QToolButton(widget);
            // The button takes its text and its enabled and checked state from the action. That is
            // how actAdvice can stand on two pages and stay the same on both.
            button->setDefaultAction(item.Action);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setAutoRaise(true);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // This comes after setDefaultAction, which copies the action's own tip onto the button
            // and would overwrite a text set earlier.
            button->setToolTip(item.HoverText ? QString::fromLatin1(item.HoverText) : QString());
            button->setToolTipDuration(HoverTextTime);
            column->addWidget(button);
        }
        // The stretch takes the spare height, so a short list of buttons stays at the top of the
        // page.
        column->addStretch();
        ob->addItem(widget, QString::fromLatin1(caption));
    };
    page("Tessaline", {{actGotoQL, "Quickly complete key processes"},
                       {actAdvice, "Access advice and resources"},
                       {actRecruitingStaff, "Forms to help you when recruiting staff"},
                       {actStartingStaff, "Forms for when you start staff"},
                       {actStaffInformation, "Internal processes for managing staff information"},
                       {actStaffPerformance, "Processes to manage staff performance"},
                       {actMotivationalTools, "Processes to keep your staff motivated at work"},
                       {actBusinessReports, "Internal management report formats"},
                       {actMyFlowcharts, nullptr}});
    page("Quick Links", {{actWzRecStaff, "Wizard to guide you through the recruiting process"},
                         {actWzStartUpData, "Wizard to help you when you are employing new staff"},
                         {actWZSalaryReview, "Wizard to guide you when reviewing staff salaries"},
                         {actWzGettingCompliant, "Wizard to guide you when you first install Tessaline"},
                         {actWzExitStaff, nullptr},
                         {actSFM, "Staff File Manager to manage your staff information"},
                         {actSFMReports, "Reports and Key Data from your SFM"}});
    page("Assistance Centre", {{actACWhatIs, nullptr},
                               {actAdvice, nullptr},
                               {actACRecruitment, nullptr},
                               {actACStaffProc, nullptr},
                               {actACPerfCouns, nullptr},
                               {actACWorkplaceInvestigations, nullptr},
                               {actACGrievance, nullptr},
                               {actACSFManagement, nullptr},
                               {actACStaffTerm, nullptr}});
}

// Builds the tree on the left and the buttons and reading view on the right, joined by a splitter.
// It needs actSFM from BuildActions and leaves the page in the state of having no document.
QWidget* TMain::BuildFormsPage()
{
    auto* page = new QWidget(pagMain);
    page->setObjectName(QStringLiteral("tbsForms"));

    treeDocs = new QTreeView(page);
    treeDocs->setObjectName(QStringLiteral("treeDocs"));
    TreeModel = new TDocumentTreeModel(this);
    // The view sits on this proxy and not on TreeModel, so the view's indexes belong to the proxy.
    // An index must be mapped with mapToSource or mapFromSource when it passes between treeDocs
    // and TreeModel.
    auto* icons = new TTreeIcons(style(), this);
    icons->setSourceModel(TreeModel);
    treeDocs->setModel(icons);
    treeDocs->setHeaderHidden(true);
    treeDocs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeDocs->setSelectionMode(QAbstractItemView::SingleSelection);
    // With the stretch off and the size taken from the contents, the column can grow wider than
    // the view, and long names are reached by scrolling sideways.
    treeDocs->header()->setStretchLastSection(false);
    treeDocs->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // setModel gives the view a new selection model, so this connection must follow it. Code that
    // moves the current row relies on this signal to load the document.
    connect(treeDocs->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, icons](const QModelIndex& current) {
                dm_.Guard([&] { treeDocsChange(icons->mapToSource(current)); });
            });

    auto* documentSide = new QWidget(page);
    // The buttons wrap onto a second row rather than squeeze the tree.
    auto* buttons = new ui::TFlowLayout;
    butHideTree = new QToolButton(documentSide);
    butHideTree->setObjectName(QStringLiteral("butHideTree"));
    butHideTree->setArrowType(Qt::LeftArrow);
    butHideTree->setToolTip(QStringLiteral("Hide/Show documents tree"));
    connect(butHideTree, &QToolButton::clicked, this, [this] { Run(&TMain::butHideTreeClick); });
    buttons->addWidget(butHideTree);
    // One row for each button. Button refers to the window's member, which the loop fills, and
    // Click may be null for a button that is connected in another way.
    struct TButton {
        QPushButton*& Button;
        const char* Name;
        const char* Caption;
        void (TMain::*Click)();
    };
    const TButton list[] = {
        {butPrint, "butPrint", "Print", &TMain::butPrintClick},
        {butEdit, "butEdit", "Edit", &TMain::butEditClick},
        {butPreview, "butPreview", "Preview", &TMain::butPreviewClick},
        {butPDF, "butPDF", "Save PDF", &TMain::butPDFClick},
        {butDelete, "butDelete", "Delete", &TMain::butDeleteClick},
        {butWizard, "butWizard", "Wizard", &TMain::butWizardClick},
        {butDBStaff, "butDBStaff", "SFM", nullptr},
        {butATO, "butATO", "ATO - TFN", &TMain::actATOExecute},
    };
    for (const TButton& b : list) {
        b.Button = new QPushButton(QString::fromLatin1(b.Caption), documentSide);
        b.Button->setObjectName(QString::fromLatin1(b.Name));
        // The SFM button has no handler of its own. It is connected below to actSFM, so button,
        // bar and action share one path.
        if (b.Click)
            connect(b.Button, &QPushButton::clicked, this, [this, click = b.Click] { Run(click); });
        buttons->addWidget(b.Button);
    }
    connect(butDBStaff, &QPushButton::clicked, actSFM, &QAction::trigger);
    butDBStaff->setEnabled(false);
    butDBStaff->setVisible(false);
    butATO->setVisible(false);
    butWizard->setVisible(false);

    wpMain = new ui::WPEditor(documentSide);
    wpMain->setObjectName(QStringLiteral("wpMain"));
    wpMain->setReadOnly(true);
    wpMain->SetFieldMarkersVisible(false);
    // A reading view at 85 per cent: lines break at the view's width.
    wpMain->SetWrapAtView(true);
    wpMain->SetZoom(0.85);
    SetViewDocument();
    auto* side = new QVBoxLayout(documentSide);
    side->setContentsMargins(0, 0, 0, 0);
    side->addLayout(buttons);
    side->addWidget(wpMain, 1);

    // The tree must be added first: size index 0 is read as the tree's width and index 1 as the
    // document's in the methods that work with splTree.
    splTree = new QSplitter(Qt::Horizontal, page);
    splTree->setObjectName(QStringLiteral("splTree"));
    splTree->setHandleWidth(SplitterWidth);
    splTree->setChildrenCollapsible(true);
    splTree->addWidget(treeDocs);
    splTree->addWidget(documentSide);
    // The tree keeps the width the user gives it; the document takes the rest.
    splTree->setStretchFactor(0, 0);
    splTree->setStretchFactor(1, 1);
    splTree->setSizes({330, 700});
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splTree);
    // No row is selected yet, so there is nothing to act on. Delete has its own line because
    // SetDocumentButtons leaves it out.
    SetDocumentButtons(false);
    butDelete->setEnabled(false);
    return page;
}

// Builds the page that overview and Assistance Centre pages share. Both are loaded into helpDoc_,
// so showing one replaces the other.
QWidget* TMain::BuildHelpPage()
{
    auto* page = new QWidget(pagMain);
    page->setObjectName(QStringLiteral("tbsHelp"));
    panHelp = new QWidget(page);
    panHelp->setObjectName(QStringLiteral("panHelp"));
    wprHelp = new ui::PageView(panHelp);
    wprHelp->setObjectName(QStringLiteral("wprHelp"));
    wprHelp->SetDocument(&helpDoc_);
    tbZoom = new QSlider(Qt::Horizontal, panHelp);
    tbZoom->setObjectName(QStringLiteral("tbZoom"));
    tbZoom->setRange(30, 200);
    tbZoom->setSingleStep(10);
    tbZoom->setPageStep(10);
    tbZoom->setFixedWidth(200);
    // The value is set before the signal is connected, so tbZoomChange does not run while the page
    // is being built. The label's starting text therefore has to agree with this number by hand.
    tbZoom->setValue(100);
    lblZoom = new QLabel(QStringLiteral("Zoom 100%"), panHelp);
    lblZoom->setObjectName(QStringLiteral("lblZoom"));
    connect(tbZoom, &QSlider::valueChanged, this, [this] { Run(&TMain::tbZoomChange); });
    butPrintHelp = new QPushButton(QStringLiteral("Print"), panHelp);
    butPrintHelp->setObjectName(QStringLiteral("butPrintHelp"));
    connect(butPrintHelp, &QPushButton::clicked, this, [this] { Run(&TMain::butPrintHelpClick); });
    auto* tools = new QHBoxLayout;
    tools->addWidget(tbZoom);
    tools->addWidget(lblZoom);
    tools->addStretch();
    tools->addWidget(butPrintHelp);
    auto* inner = new QVBoxLayout(panHelp);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addLayout(tools);
    inner->addWidget(wprHelp, 1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panHelp);
    return page;
}

// Qt sends a show event again when a minimised window comes back. The shown_ flag keeps the
// start-up work to the first one, and it is set before FormShow so that a nested show cannot start
// it twice.
void TMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// The width is stored on each close of the window, and FormShow applies it at the next start.
void TMain::closeEvent(QCloseEvent* event)
{
    SaveTreeWidth(context_, TreeWidth());
    QMainWindow::closeEvent(event);
}

// A hidden tree has width 0, which would be useless to restore. The width remembered in treeWidth_
// is given instead: a tree hidden at 330 pixels still reports 330.
int TMain::TreeWidth() const
{
    const int shown = splTree->sizes().value(0);
    return shown > 0 ? shown : treeWidth_;
}

// Keeps the sum of both sides and moves only the border. With 330 and 700, a width of 400 gives
// 400 and 630; a width of 1200 exceeds the total of 1030, and the document side is held at 0
// instead of going negative.
void TMain::SetTreeWidth(int width)
{
    const QList<int> sizes = splTree->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    splTree->setSizes({width, std::max(0, total - width)});
}

void TMain::contextMenuEvent(QContextMenuEvent* event)
{
    popMain->popup(event->globalPos());
}

// ---- start-up and the categories --------------------------------------------------------

void TMain::FormShow()
{
    // The order is that of need: the tables are opened and the schema upgraded before the overview
    // page and the tree are read from them. A step that throws skips those after it in this block.
    dm_.Guard([this] {
        CreateOrderedTable(dm_);
        mnuAbout->setText(QStringLiteral("About ") + ui::ToQString(context_.AppTitle));
        mnuImportDocs->setText(QStringLiteral("Import Tessaline Documents"));
        mnuExportDoc->setText(QStringLiteral("Export Tessaline Documents"));
        ShowStatus(QStringLiteral("Starting up..."));
        context_.ReportVariables["BUSINESSNAME"] = context_.BusinessName;
        // The label is part of the stored value, so a business number of 123 is held as "ABN:
        // 123".
        context_.ReportVariables["ABN"] = "ABN: " + context_.BusinessABN;
        LoadPreferences(context_);
        // A saved width of 0 counts as none, and the splitter keeps the 330 and 700 set in
        // BuildFormsPage.
        if (const int width = LoadTreeWidth(context_))
            SetTreeWidth(width);
        dm_.OpenDocumentTables();
        RunSchemaUpgrades(dm_);
        ShowOverview(DocumentCategory(2).OverviewPage);
        ob->setCurrentIndex(0);
        pagMain->setCurrentIndex(0);
        // Calls the loader directly instead of CategoryExecute, so the wizard button and
        // wizardTag_ are left alone. Overview, tree and title must name the same category, here
        // number 2, Recruiting Staff.
        LoadDocumentTree(2);
        // The title names the tree shown, as when its category is chosen.
        SetTitle(actRecruitingStaff->text(), CategoryColour);
        // The first tree is shown without a checked category, so the bar has no highlighted entry
        // until the user picks one.
        SelectBarItem(nullptr);
        ShowStatus({});
    });
    setWindowTitle(ui::ToQString(context_.AppTitle + " - " + context_.BusinessName));
    // The wizard opens over the window once it is on the screen, not while
    // it is still being shown.
    if (context_.FirstRun && context_.BusinessABN != "0")
        QMetaObject::invokeMethod(actWzGettingCompliant, &QAction::trigger, Qt::QueuedConnection);
}

// For use after the business or its data has changed: sets the caption, rebuilds the tree of the
// last loaded category and shows the last help page again. A treeTag_ of 0 means there is no
// category to rebuild.
void TMain::RefreshAfterDataChange()
{
    setWindowTitle(ui::ToQString(context_.AppTitle + " - " + context_.BusinessName));
    // The documents and the help page are the current business's, as the
    // file now holds them (a package brings its own pages).
    if (treeTag_ != 0)
        RebuildTree();
    if (reloadHelp_) {
        // The call is made on a copy because ShowOverview and ShowAssistanceCentre assign a new
        // function to reloadHelp_. Calling the member directly would destroy the running lambda,
        // and the page name or title it holds, while still in use.
        const std::function<void()> reload = reloadHelp_;
        reload();
    }
}

// Turns a category number into its action by position: 2 becomes index 0, actRecruitingStaff, and
// 8 becomes index 6, actMyFlowcharts. The list must stay in number order and cover each number
// that DocumentCategories gives, as the index is not checked.
QAction* TMain::CategoryAction(std::int32_t category) const
{
    QAction* const actions[] = {actRecruitingStaff,   actStartingStaff,   actStaffInformation, actStaffPerformance,
                                actMotivationalTools, actBusinessReports, actMyFlowcharts};
    const std::int32_t number = DocumentCategory(category).Number;
    return actions[number - 2];
}

// A null action clears the selection. setChecked does not send the triggered signal, so
// CategoryExecute can call this without starting itself again.
void TMain::SelectBarItem(QAction* action)
{
    if (action) {
        action->setChecked(true);
    } else if (QAction* checked = grpCategories->checkedAction()) {
        checked->setChecked(false);
    }
}

void TMain::SetTitle(const QString& caption, const QColor& colour)
{
    lblTitle->setText(QStringLiteral(" ") + caption);
    QPalette palette = lblTitle->palette();
    palette.setColor(QPalette::WindowText, colour);
    lblTitle->setPalette(palette);
}

// Switches the window to a category: help page first, then tabs and title, then the tree, and last
// the buttons and the bar. The bar is marked at the end, so a load that throws does not reach it.
void TMain::CategoryExecute(std::int32_t category)
{
    const TDocumentCategory& shown = DocumentCategory(category);
    ShowOverview(shown.OverviewPage);
    // ShowAssistanceCentre hides the Forms tab and renames the help tab. These two lines undo
    // that, whichever view was open before.
    pagMain->setTabVisible(0, true);
    pagMain->setTabText(1, QStringLiteral("Help Overview && Flow Chart"));
    SetTitle(CategoryAction(category)->text(), CategoryColour);
    // The pages stay out of sight while a large tree is rebuilt.
    if (category >= 2 && category <= 6)
        pagMain->hide();
    // Runs on leaving the method, also when the load throws, so the pages cannot stay hidden.
    // Categories 7 and 8 were not hidden, but they too end on the Forms tab this way.
    const auto showPages = qScopeGuard([this] {
        pagMain->setCurrentIndex(0);
        pagMain->show();
    });
    LoadDocumentTree(category);
    butDBStaff->setVisible(category == 4);
    butATO->setVisible(false);
    // The tag must be set before ShowWizardButton, which asks WizardAction which wizard belongs to
    // the category. Categories 2 to 4 show the button for the whole category; 5 starts without it,
    // and the tree's selection decides.
    wizardTag_ = category;
    ShowWizardButton(category >= 2 && category <= 4);
    ob->setCurrentIndex(0);
    SelectBarItem(CategoryAction(category));
}

// Reads the category's documents into a new tree, puts it into the model and selects the first
// row. Earlier selection and expanded rows are lost, so callers that want to keep a place must
// select it again.
void TMain::LoadDocumentTree(std::int32_t category)
{
    // Remembered for RebuildTree, which repeats the load with this number.
    treeTag_ = category;
    const TWaitCursor wait;
    // Progress messages overwrite the status line, so the text that stood there is kept and put
    // back after the build.
    const QString status = lblStatus->text();
    const auto progress = [this](int done, int total) {
        // Reports every hundredth row and the last one. A tree of 450 rows tells 100, 200, 300,
        // 400 and 450, while one of exactly 200 stays silent.
        if (total > ProgressRows && (done % 100 == 0 || done == total))
            ShowStatus(QStringLiteral("Loading documents... %1 of %2").arg(done).arg(total));
    };
    // The new tree is complete before Reset replaces the old one, so a failed read leaves the
    // model as it was.
    std::unique_ptr<TDocumentNode> root = BuildDocumentTree(dm_, category, progress);
    ShowStatus(status);
    TreeModel->Reset(std::move(root));
    const QModelIndex top = treeDocs->model()->index(0, 0);
    treeDocs->expand(top);
    // Making the first row current runs treeDocsChange, which brings the view and its buttons in
    // line with the new tree.
    treeDocs->setCurrentIndex(top);
}

// ---- overview and Assistance Centre ------------------------------------------------------

void TMain::ShowOverview(const std::string& pageName)
{
    // Recorded before the page is read, so a later RefreshAfterDataChange tries this page again
    // even if it is missing now. The name is copied into the function, as the argument may not
    // live that long.
    reloadHelp_ = [this, pageName] { ShowOverview(pageName); };
    // The old page goes before the new one is looked up. If the lookup finds nothing, the pane
    // stays hidden instead of showing another category's page.
    ClearHelp();
    const std::optional<std::string> text = ReadOverviewPage(dm_, pageName);
    // A database without the page: it is reported, and what shows the page
    // (a category's switch) carries on without it.
    if (!text) {
        dm_.ShowError(ui::ToQString("Document \"" + pageName + "\" not found in Overview & Flowcharts database"));
        return;
    }
    ShowHelp(*text);
}

// Hides the pane and empties helpDoc_. The view is detached while the document changes, so it does
// not work on a half-cleared one, and is attached again afterwards.
void TMain::ClearHelp()
{
    panHelp->hide();
    wprHelp->SetDocument(nullptr);
    helpDoc_.Clear();
    wprHelp->SetDocument(&helpDoc_);
}

// Expects the text to be found already. The pane that ClearHelp hid is shown last, when the new
// document is attached and stands at its first page.
void TMain::ShowHelp(const std::string& text)
{
    wprHelp->SetDocument(nullptr);
    ui::LoadDocument(helpDoc_, text);
    wprHelp->SetDocument(&helpDoc_);
    wprHelp->ShowPage(0);
    panHelp->show();
}

void TMain::ShowAssistanceCentre(std::int32_t number, const QString& title)
{
    // A missing page is reported before anything changes: the window stays
    // as it was, its title over the page it shows.
    const std::optional<std::string> text = ReadAssistancePage(dm_, number);
    if (!text)
        throw rtl::Exception("Document \"" + ui::ToAnsiOrRaise(title) + "\" not found in Assistance Centre database");
    // Set only once the page is known to exist, so a missing page also leaves the function for
    // reloading the former one in place.
    reloadHelp_ = [this, number, title] { ShowAssistanceCentre(number, title); };
    SetTitle(title, AssistanceColour);
    ClearHelp();
    pagMain->setTabText(1, QStringLiteral("Assistance Centre"));
    ShowHelp(*text);
    // The help tab is selected before the Forms tab is hidden, so the tab that disappears is not
    // the current one. CategoryExecute brings it back.
    pagMain->setCurrentIndex(1);
    pagMain->setTabVisible(0, false);
}

void TMain::actACWhatIsExecute()
{
    dm_.ShowInfo(QStringLiteral("The Assistance Centre is a reference guide which provides a step by step summary of "
                                "processes to manage staff in the workplace. You can access Assistance Centre section "
                                "by Help menu or using the left toolbar."));
}

// The slider's whole number is both the label and the zoom, from 30 to 200. PageView takes a
// percentage here, whereas wpMain is given a fraction, 0.85 for 85 per cent.
void TMain::tbZoomChange()
{
    lblZoom->setText(QStringLiteral("Zoom %1%").arg(tbZoom->value()));
    wprHelp->SetZoom(tbZoom->value());
}

// Does nothing until SetDocumentWindows has given a printer. ReadyToPrint is asked first, and a
// negative answer ends it without printing.
void TMain::butPrintHelpClick()
{
    if (printer_ && printer_->ReadyToPrint(helpDoc_, pagMain->tabText(1)))
        printer_->Print(helpDoc_, pagMain->tabText(1));
}

// ---- the tree and the shown document ----------------------------------------------------

QModelIndex TMain::SelectedIndex() const
{
    // The cast holds because BuildFormsPage gives the view a TTreeIcons proxy; another kind of
    // model there would break it. The result belongs to TreeModel, and it is invalid when no row
    // is current.
    return static_cast<const QIdentityProxyModel*>(treeDocs->model())->mapToSource(treeDocs->currentIndex());
}

// Gives -1 when nothing is selected. That fails tests such as "equal to dlCompanyDocument", so
// callers need no separate check for an empty selection.
int TMain::SelectedLevel() const
{
    const TDocumentNode* node = TreeModel->Node(SelectedIndex());
    return node ? node->Level() : -1;
}

QString TMain::SelectedText() const
{
    const TDocumentNode* node = TreeModel->Node(SelectedIndex());
    return node ? node->Text : QString();
}

// Searches depth first and takes the first node whose level and text both match, so of two equal
// names on a level the upper one wins. A hit becomes the current row and is loaded through
// treeDocsChange; without a tree or a match it returns false and the selection stays.
bool TMain::SelectNode(int level, const QString& text)
{
    const std::function<const TDocumentNode*(const TDocumentNode&)> find =
        [&](const TDocumentNode& node) -> const TDocumentNode* {
        if (node.Level() == level && node.Text == text)
            return &node;
        for (const auto& child : node.Children)
            if (const TDocumentNode* found = find(*child))
                return found;
        return nullptr;
    };
    const TDocumentNode* node = TreeModel->Root() ? find(*TreeModel->Root()) : nullptr;
    if (!node)
        return false;
    treeDocs->setCurrentIndex(
        static_cast<const QIdentityProxyModel*>(treeDocs->model())->mapFromSource(TreeModel->IndexOf(node)));
    return true;
}

// The one place where a change of row turns into a change of view. Rows of level 2 and deeper
// carry documents; levels 0 and 1, and no row at all, clear the view.
void TMain::treeDocsChange(const QModelIndex& index)
{
    const TDocumentNode* node = TreeModel->Node(index);
    const int level = node ? node->Level() : -1;
    // In category 5 the wizard belongs to salary reviews, so on a subcategory row the text
    // decides. For a document row ShowDocument decides by its number.
    if (level == 1 && wizardTag_ == 5)
        ShowWizardButton(node->Text == QLatin1String("Salary Review Process"));
    actImportDoc->setEnabled(level > 1);
    if (level < 2)
        ClearDocument();
    else
        ShowDocument(node->Text);
}

// Covers the four buttons that need a shown document. Delete is not among them, because it also
// depends on the level of the selected row.
void TMain::SetDocumentButtons(bool enabled)
{
    for (QPushButton* button : {butPDF, butPreview, butPrint, butEdit})
        button->setEnabled(enabled);
}

// Visibility is the caller's choice, but the enabled state comes from the action for wizardTag_.
// The tag must therefore be up to date before this is called.
void TMain::ShowWizardButton(bool visible)
{
    butWizard->setVisible(visible);
    // Usable once the wizard is there.
    QAction* wizard = WizardAction();
    butWizard->setEnabled(wizard && wizard->isEnabled());
}

// Brings the view, the stored text and the buttons back to "no document" together. Emptying
// mainDoc_ is what makes HasShownText false afterwards.
void TMain::ClearDocument()
{
    wpMain->SetDocument(nullptr);
    mainDoc_.Clear();
    SetViewDocument();
    shownText_.clear();
    shownSavePdf_ = false;
    // No document in sight: nothing to print, show or delete.
    SetDocumentButtons(false);
    butDelete->setEnabled(false);
}

void TMain::ShowDocument(const QString& name)
{
    const TWaitCursor wait;
    ShowStatus(QStringLiteral("Loading Form..."));
    // Clears the loading message on each way out, including the early return and the throw.
    const auto clearStatus = qScopeGuard([this] { ShowStatus({}); });
    // The level comes from the current row and not from an argument, so `name` must be the text of
    // that same row. That holds in treeDocsChange, which runs after the selection has moved.
    const std::optional<TShownDocument> shown = FindShownDocument(dm_, SelectedLevel(), ui::ToAnsiOrRaise(name));
    if (!shown) {
        ClearDocument();
        return;
    }
    // The view lets go of mainDoc_ before it is refilled; SetViewDocument attaches it again once
    // the load has succeeded.
    wpMain->SetDocument(nullptr);
    try {
        LoadViewDocument(shown->Text);
    } catch (const ui::ERtfError& e) {
        // The view stays empty and the tree usable.
        ClearDocument();
        throw rtl::Exception("The document \"" + ui::ToAnsiOrRaise(name) + "\" cannot be shown: " + e.Message);
    }
    SetViewDocument();
    wpMain->moveCursor(QTextCursor::Start);
    // The stored text is kept as it was read, without the merge done for the view. Print and PDF
    // make their own merged copy from it.
    shownText_ = shown->Text;
    shownSavePdf_ = shown->SavePDF;
    // Print and Preview are open to each document that loads. Edit needs an editor, Delete a
    // company document, and Save PDF the document's own SavePDF flag.
    butPreview->setEnabled(true);
    butPrint->setEnabled(true);
    butEdit->setEnabled(editor_ != nullptr);
    butDelete->setEnabled(SelectedLevel() == dlCompanyDocument);
    butPDF->setEnabled(shown->SavePDF);
    if (wizardTag_ == 5)
        ShowWizardButton(shown->Number == SalaryReviewOffer);
}

// Fills mainDoc_ for reading. Callers must have detached the view first, as both ShowDocument and
// LoadShownText do.
void TMain::LoadViewDocument(const std::string& text)
{
    ui::LoadDocument(mainDoc_, text);
    // The view shows what the print shows: the current business in the
    // merge fields, whichever business the stored text was merged for.
    MergeBusinessFields(mainDoc_, dm_);
}

// Shows a new text for the document already selected, without looking it up again. Buttons and
// shownSavePdf_ keep the values from the last ShowDocument.
void TMain::LoadShownText(const std::string& text)
{
    wpMain->SetDocument(nullptr);
    LoadViewDocument(text);
    SetViewDocument();
    wpMain->moveCursor(QTextCursor::Start);
    shownText_ = text;
}

// Reloads the category last given to LoadDocumentTree, which also moves the selection back to the
// first row.
void TMain::RebuildTree()
{
    LoadDocumentTree(treeTag_);
}

void TMain::SetViewDocument()
{
    wpMain->SetDocument(&mainDoc_);
}

// Judged by the text in the view and not by shownText_, so a stored document that holds formatting
// but no characters counts as nothing to print or edit.
bool TMain::HasShownText() const
{
    return !mainDoc_.PlainText().isEmpty();
}

// ---- output -------------------------------------------------------------------------------

void TMain::butPrintClick()
{
    if (!HasShownText()) {
        QApplication::beep();
        return;
    }
    const std::string name = ui::ToAnsiOrRaise(SelectedText());
    // With no printer, the merged copy is what a PDF file would hold.
    if (!printer_->ReadyToPrint(output_->MergedCopy(shownText_), SelectedText()))
        return;
    // mainDoc_ was loaded from the same stored text that is about to be printed, so its page
    // direction is right for the job. It must be set before PrintDocument begins.
    output_->SetPrinterOrientation(mainDoc_.Page().Landscape);
    // A long document can be stopped between its pages.
    context_.PrintCancelled = false;
    // The window has to be up before printing starts, and the guard closes it whether
    // PrintDocument returns or throws.
    printing_->show();
    const auto closePrinting = qScopeGuard([this] { printing_->close(); });
    output_->PrintDocument(shownText_, name);
}

void TMain::butPreviewClick()
{
    if (!HasShownText()) {
        QApplication::beep();
        return;
    }
    // The stored text goes along with its PDF permission, so the preview can be told whether this
    // document may be saved that way.
    dm_.PreviewDocument(shownText_, shownSavePdf_);
}

void TMain::butPDFClick()
{
    if (!HasShownText())
        return;
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Save Form as PDF");
    request.Filter = QStringLiteral("PDF files (*.pdf)|*.pdf");
    request.DefaultExt = QStringLiteral("pdf");
    request.InitialDir = context_.DocumentsFolder;
    // A colon is not allowed in a Windows file name, so "Leave: Form" is suggested as "Leave
    // Form". The title handed to ExportPdf keeps its colon.
    request.FileName = SelectedText().remove(QLatin1Char(':'));
    request.OverwritePrompt = true;
    const std::optional<QString> path = services_.FileDialogs().SaveFile(request);
    if (!path)
        return;
    // Written from a fresh merged copy of the stored text, as for printing, and not from the
    // document in the view.
    ui::ExportPdf(output_->MergedCopy(shownText_), *path, SelectedText());
}

void TMain::butEditClick()
{
    if (!HasShownText() || !editor_) {
        QApplication::beep();
        return;
    }
    // The document is looked up again by level and name instead of using shownText_, because the
    // editor also needs its number, subcategories and save rules. If nothing is found, the editor
    // does not open.
    const std::optional<TEditedDocument> edited =
        FindEditedDocument(dm_, SelectedLevel(), ui::ToAnsiOrRaise(SelectedText()));
    if (!edited)
        return;
    context_.EditingFromTree = true;
    // A store clears the flag; so does leaving the editor without one.
    const auto clearFlag = qScopeGuard([this] { context_.EditingFromTree = false; });
    // The editor is told which document it holds before the text is loaded and the window shown,
    // since a save can happen at any time after that.
    editor_->MustSaveAs = edited->MustSaveAs;
    editor_->DocName = edited->Name;
    editor_->SubCatID = edited->SubCatID;
    editor_->SubCatID2 = edited->SubCatID2;
    editor_->DocNum = edited->Number;
    context_.EditorSavePDF = edited->SavePDF;
    editor_->panMessage->setText(ui::ToQString(" Editing " + edited->Name));
    editor_->LoadText(edited->Text);
    // Saves made while the editor is open reach this window through EditorDocumentSaved, so the
    // tree may already have changed when this returns.
    editor_->ShowModal();
    // The selection may be a new document now.
    treeDocsChange(SelectedIndex());
}

// Called by the editor after a save. A new row changes the tree, either by one added node or by a
// full rebuild; an existing row leaves the tree alone. In both cases the view is refreshed if the
// saved name is the selected one.
void TMain::EditorDocumentSaved(const TDocumentSaved& saved)
{
    if (saved.NewRow) {
        if (!saved.FromTree) {
            RebuildTree();
        } else if (saved.AddNode) {
            // A node can be added directly only when the selection is a template or a company
            // document, since its parent is found from there. From any other level the tree is
            // rebuilt.
            if (SelectedLevel() > dlCompanyDocument || SelectedLevel() < dlTemplate) {
                RebuildTree();
            } else {
                // A company document hangs under its template. With a template selected, that row
                // is the parent; with a company document selected, its parent row is, so the new
                // node becomes a sibling.
                QModelIndex parent = SelectedIndex();
                if (SelectedLevel() == dlCompanyDocument)
                    parent = parent.parent();
                const QModelIndex added = TreeModel->AddNode(parent, ui::ToQString(saved.Name), tiCompanyDocument);
                if (added.isValid())
                    treeDocs->setCurrentIndex(
                        static_cast<const QIdentityProxyModel*>(treeDocs->model())->mapFromSource(added));
            }
        }
    }
    // Compared after the tree has changed, so the selection meant here may be the node just added.
    // The text comes from the save itself and needs no further lookup.
    if (SelectedText() == ui::ToQString(saved.Name))
        LoadShownText(saved.Text);
}

// Passes the selected template and its subcategory to the free function of the same name. The
// leading "::" in the call is needed, as the plain name would find this member instead.
void TMain::actImportDocExecute()
{
    const QModelIndex selected = SelectedIndex();
    const TDocumentNode* node = TreeModel->Node(selected);
    if (!node || node->Level() < dlTemplate)
        return;
    // A template's own subcategory; a deeper node's template and its subcategory.
    const TDocumentNode* master = node->Level() == dlTemplate ? node : node->Parent;
    ::actImportDocExecute(context_, dm_, services_, master->Parent->Text, master->Text, &mainDoc_,
                          [this] { RebuildTree(); }, this);
}

// Only company documents can be deleted. The name is looked up for its row first, and a name
// without a row ends the method before the question is asked.
void TMain::butDeleteClick()
{
    if (SelectedLevel() != dlCompanyDocument) {
        QApplication::beep();
        dm_.ShowInfo(QStringLiteral("The master documents cannot be deleted"));
        return;
    }
    const std::optional<TCompanyDocumentRow> row = FindCompanyDocument(dm_, ui::ToAnsiOrRaise(SelectedText()));
    if (!row)
        return;
    // The document cannot be brought back: Enter answers No.
    if (dm_.AskYesNo(QStringLiteral("Are you sure you want to delete \"%1\"?").arg(ui::ToQString(row->Name)),
                     ui::mrNo) != ui::mrYes)
        return;
    // The database row goes first. If that throws, the node stays in the tree, which then still
    // matches what is stored.
    DeleteCompanyDocument(dm_, row->Id);
    TreeModel->RemoveNode(SelectedIndex());
}

// Maps the category in wizardTag_ to its wizard. Categories outside 2 to 5 have none and give
// null, which ShowWizardButton and butWizardClick both test for.
QAction* TMain::WizardAction() const
{
    switch (wizardTag_) {
    case 2:
        return actWzRecStaff;
    case 3:
        return actWzStartUpData;
    case 4:
        return actWzGettingCompliant;
    case 5:
        return actWZSalaryReview;
    default:
        return nullptr;
    }
}

void TMain::butWizardClick()
{
    if (QAction* wizard = WizardAction())
        wizard->trigger();
}

// Toggles by the tree's actual width, not by a flag, so a tree dragged shut is also opened by the
// next click. From 330 and 700, hiding remembers 330 and sets 0 and 1030; showing goes back to 330
// and 700.
void TMain::butHideTreeClick()
{
    QList<int> sizes = splTree->sizes();
    if (sizes[0] > 0) {
        treeWidth_ = sizes[0];
        splTree->setSizes({0, sizes[0] + sizes[1]});
        // Without a handle the hidden tree cannot be dragged open, so the button and its arrow
        // stay the way back. Showing the tree restores the handle first.
        splTree->setHandleWidth(0);
        butHideTree->setArrowType(Qt::RightArrow);
    } else {
        splTree->setHandleWidth(SplitterWidth);
        SetTreeWidth(treeWidth_);
        butHideTree->setArrowType(Qt::LeftArrow);
    }
}

void TMain::actATOExecute()
{
    // The result is not looked at: a missing file simply opens nothing.
    services_.Shell().OpenDataFile(QStringLiteral("TFN.pdf"));
}

// Replaces the stored TFN document with a file the user picks. The question comes only after a
// file is chosen, and cancelling either dialog changes nothing.
void TMain::UpdateTFN1Click()
{
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Select the new TFN file");
    request.Filter = QStringLiteral("Acrobat PDF files (*.pdf)|*.pdf");
    request.DefaultExt = QStringLiteral("PDF");
    const std::optional<QString> path = services_.FileDialogs().OpenFile(request);
    if (!path ||
        dm_.AskYesNo(QStringLiteral("Are you sure? Current TFN file will be replaced."), ui::mrNo) != ui::mrYes)
        return;
    QFile source(*path);
    if (!source.open(QIODevice::ReadOnly))
        throw rtl::Exception("Cannot read " + ui::ToAnsiOrRaise(*path) + ": " +
                             ui::ToAnsiOrRaise(source.errorString()));
    // Written whole beside the old one, then put in its place.
    QSaveFile target(context_.DataFile(QStringLiteral("TFN.pdf")));
    // Open, write and commit run in this order and stop at the first failure. The old file is
    // replaced only by the commit, so a failed write leaves it as it was.
    if (!target.open(QIODevice::WriteOnly) || target.write(source.readAll()) < 0 || !target.commit())
        throw rtl::Exception("Cannot write the TFN document: " + ui::ToAnsiOrRaise(target.errorString()));
    dm_.ShowInfo(QStringLiteral("TFN document updated."));
}

// ---- status and exit ----------------------------------------------------------------------

void TMain::ShowStatus(const QString& text)
{
    // Painted at once, because the callers go on working without returning to the event loop and
    // the text would otherwise appear too late.
    lblStatus->setText(text);
    lblStatus->repaint();
}

// The flag is set before close(), so code that runs during the closing can already see it. Closing
// saves the tree width through closeEvent, and quit() then ends the event loop.
void TMain::Exit2Click()
{
    context_.Terminating = true;
    close();
    QCoreApplication::quit();
}
