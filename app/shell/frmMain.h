// The main window: the program's home, shown maximised. A navigation bar on
// the left lists the document categories, the wizards and the Assistance
// Centre; the right side shows either the document tree of one category
// beside the document view (page "Forms") or the category's overview and
// flowchart page. The selected document is shown, previewed, printed and
// saved as PDF merged with the business fields in a copy (the stored text
// never changes); a company document can be deleted. Its start-up
// (FormShow) reads the preferences, opens the document tables and runs the
// schema upgrades.
#pragma once

#include "CompanyDocuments.h"
#include "DocumentTree.h"
#include "WPDocument.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QAction;
class QDialog;
class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QSplitter;
class QTabWidget;
class QToolBox;
class QToolButton;
class QTreeView;
class TAppContext;
class TDMGeneral;
class TDocumentPrinter;
class TfrmEditor;
class TPrinting;
class TShellDocumentOutput;

namespace ui {
class PageView;
class TUiServices;
class WPEditor;
}

class TMain final : public QMainWindow {
    Q_OBJECT
public:
    TMain(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);
    ~TMain() override;

    // The windows made after this one that it prints through and opens (the
    // staff file manager, frmSFM, among them); given by the composition root
    // before the window shows.
    void SetDocumentWindows(TShellDocumentOutput& output, TDocumentPrinter& printer, TPrinting& printing,
                            QDialog* sfm);
    // The document editor the Edit button opens; the main window hears of
    // every document it stores (its own edits' and the wizards').
    void SetEditor(TfrmEditor& editor);
    // The tree after the editor stored a document: a wizard's store rebuilds
    // it, a Save As from the tree adds the new document under its template
    // and selects it; the view shows the stored text when its node is selected.
    void EditorDocumentSaved(const TDocumentSaved& saved);

    // Puts the text into the status line and paints it at once; "" clears it.
    void ShowStatus(const QString& text);
    // Rebuilds the tree of the category (its number is kept in the tree's Tag).
    void LoadDocumentTree(std::int32_t category);
    // Loads the overview and flowchart page of that name into the help view.
    void ShowOverview(const std::string& pageName);
    // Loads the Assistance Centre page of that number and shows it.
    void ShowAssistanceCentre(std::int32_t number, const QString& title);
    // Reacts to a new tree selection.
    void treeDocsChange(const QModelIndex& node);
    // Empties the document view and disables Save PDF, Edit, Preview and
    // Print (Delete keeps its state).
    void ClearDocument();
    // Shows the document of the selected node; its level says where it is.
    void ShowDocument(const QString& name);

    // The category action of category N (2 to 8).
    void CategoryExecute(std::int32_t category);
    void butPrintClick();
    void butPreviewClick();
    void butPDFClick();
    void butEditClick();
    void butDeleteClick();
    void butWizardClick();
    void butHideTreeClick();
    void tbZoomChange();
    void butPrintHelpClick();
    void actATOExecute();
    void UpdateTFN1Click();
    // The System menu's import of a document written in another program.
    void actImportDocExecute();

    // The category shown (the tree's Tag) and the last category action's
    // (the Wizard button's Tag).
    std::int32_t TreeTag() const { return treeTag_; }
    std::int32_t WizardTag() const { return wizardTag_; }
    // The selected node's level; -1 when none is selected.
    int SelectedLevel() const;
    QString SelectedText() const;
    // Selects the first node whose text is `text` at `level`; false when none.
    bool SelectNode(int level, const QString& text);
    // The document in the view and the one in the help view.
    const ui::WPDocument& MainDocument() const { return mainDoc_; }
    const ui::WPDocument& HelpDocument() const { return helpDoc_; }

    // ---- components ---------------------------------------------------------------
    QToolBox* ob;
    QLabel* lblTitle;
    QTabWidget* pagMain;
    QWidget* tbsForms;
    QWidget* tbsHelp;
    QLabel* lblStatus;
    QTreeView* treeDocs;
    TDocumentTreeModel* TreeModel;
    QSplitter* splTree;
    QToolButton* butHideTree;
    QPushButton* butPrint;
    QPushButton* butEdit;
    QPushButton* butPreview;
    QPushButton* butPDF;
    QPushButton* butDelete;
    QPushButton* butWizard;
    QPushButton* butDBStaff;
    QPushButton* butATO;
    ui::WPEditor* wpMain;
    // The overview side: the page, its zoom and its print button.
    QWidget* panHelp;
    ui::PageView* wprHelp;
    QSlider* tbZoom;
    QLabel* lblZoom;
    QPushButton* butPrintHelp;

    // The category actions, in the order of the navigation bar.
    QAction* actRecruitingStaff;
    QAction* actStartingStaff;
    QAction* actStaffInformation;
    QAction* actStaffPerformance;
    QAction* actMotivationalTools;
    QAction* actBusinessReports;
    QAction* actMyFlowcharts;
    QActionGroup* grpCategories;
    // "Wizards" on the bar's first page: shows the second.
    QAction* actGotoQL;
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
    QMenu* mnuOverview;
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
    // business, the sample's removal): the caption names the current business
    // and the tree and the help page shown are read again.
    void RefreshAfterDataChange();

    // The tree's width, the one it had before it was hidden while it is;
    // kept at the window's close for the next start.
    int TreeWidth() const;
    void SetTreeWidth(int width);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QAction* NewAction(const char* name, const QString& caption);
    void BuildActions();
    void BuildMenus();
    void BuildNavigationBar();
    QWidget* BuildFormsPage();
    QWidget* BuildHelpPage();
    // Runs a slot's work under the one error handler.
    void Run(void (TMain::*handler)());
    void SetTitle(const QString& caption, const QColor& colour);
    // Empties the help view and hides it; shows a page's text in it.
    void ClearHelp();
    void ShowHelp(const std::string& text);
    // The selected node in the tree model.
    QModelIndex SelectedIndex() const;
    void SetDocumentButtons(bool enabled);
    void ShowWizardButton(bool visible);
    // The wizard the Wizard button starts in the category last chosen.
    QAction* WizardAction() const;
    // Puts the shown document into the view.
    void SetViewDocument();
    // Loads the stored text, merged for the current business, as the view's document.
    void LoadViewDocument(const std::string& text);
    // Shows that stored text in the view.
    void LoadShownText(const std::string& text);
    // Rebuilds the tree of the category shown.
    void RebuildTree();
    void SelectBarItem(QAction* action);
    QAction* CategoryAction(std::int32_t category) const;
    // The shown document merged into the hidden copy; false when it is empty.
    bool HasShownText() const;

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    TShellDocumentOutput* output_ = nullptr;
    TDocumentPrinter* printer_ = nullptr;
    TPrinting* printing_ = nullptr;
    TfrmEditor* editor_ = nullptr;
    QDialog* sfm_ = nullptr;
    bool shown_ = false;
    std::int32_t treeTag_ = 0;
    std::int32_t wizardTag_ = 0;
    int treeWidth_ = 0;
    // The document shown as it is stored, and whether it may go to PDF.
    ui::WPDocument mainDoc_;
    std::string shownText_;
    bool shownSavePdf_ = false;
    ui::WPDocument helpDoc_;
    // Shows the help page in the view again.
    std::function<void()> reloadHelp_;
};
