// The export and import of company documents: one dialog in two modes,
// told apart by the caption of its execute button: "Export" (the current
// business's documents into a ".zxd" file), or "Open" then "Import" (a
// ".zxd" file's documents added to the current business).
#pragma once

#include "DocumentExchange.h"

#include <QDialog>

#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TExportDocs final : public QDialog {
    Q_OBJECT
public:
    // The export mode; SetImportMode turns it into the import mode.
    TExportDocs(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);
    void SetImportMode();

    // Hears that documents were added (the main window's tree is rebuilt).
    std::function<void()> OnDocumentsImported;

    void FormShow();
    void cmbCatChange();
    void butSelAllClick();
    void butDesAllClick();
    void butPreviewClick();
    void butExecuteClick();

    // The listed rows and the marked ones' ids, in list order.
    const std::vector<TExchangeRow>& Rows() const { return rows_; }
    std::vector<std::int32_t> MarkedIds() const;
    // Marks or unmarks the listed row.
    void SetMarked(int row, bool marked);

    QTableView* dbgExport;
    QStandardItemModel* qryDocs;
    QLabel* lblCat;
    QComboBox* cmbCat;
    QPushButton* butSelAll;
    QPushButton* butDesAll;
    QPushButton* butPreview;
    QPushButton* butExecute;
    QPushButton* suiButton1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void List();
    void MarkAll(bool marked);
    void EnableList(bool on);
    void Export();
    void Open();
    void Import();
    bool FromImport() const;

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    std::vector<TExchangeRow> rows_;
};

// The System menu's "Export" and "Import": the dialog in its mode, modally.
void actExportExecute(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);
void actImportExecute(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services,
                      const std::function<void()>& documentsImported = {}, QWidget* parent = nullptr);

// Enables the main window's Export and Import actions and opens the dialog
// from them; `documentsImported` hears of every import (the tree's rebuild).
void ConnectExchangeActions(QAction* exportAction, QAction* importAction, TAppContext& context, TDMGeneral& dm,
                            ui::TUiServices& services, QWidget* parent,
                            std::function<void()> documentsImported = {});
