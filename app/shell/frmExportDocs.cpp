/*
 * Lists a business's documents, or those of an opened exchange file, with tick boxes, and exports
 * or imports the ticked ones. The caption of butExecute is the only record of the mode: it stays
 * "Export", or goes from "Open" to "Import" once a file is read and back to "Open" after the
 * import. List, preview and execute all read that caption to choose their source or action. The
 * rows on screen and rows_ are kept in step, since a row's number is the way from a tick to a
 * document id.
 */
#include "frmExportDocs.h"

#include "AppContext.h"
#include "DM1.h"
#include "FileDialogs.h"
#include "ModalRunner.h"
#include "ProgressDialog.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "UiText.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// These texts are state as well as labels: butExecuteClick, FormShow and FromImport compare the
// button's text with them. The caption given to butExecute in the constructor must equal
// ExportCaption, or pressing the button does nothing.
const QString ExportCaption = QStringLiteral("Export");
const QString OpenCaption = QStringLiteral("Open");
const QString ImportCaption = QStringLiteral("Import");

// Shared by the save and the open dialog. The overwrite question is left out here because it only
// concerns saving; Export switches it on itself.
ui::TFileDialogRequest ExchangeFileRequest(const QString& title, const QString& folder)
{
    ui::TFileDialogRequest request;
    request.Title = title;
    request.Filter = QStringLiteral("Tessaline Documents (*.zxd)|*.zxd");
    request.DefaultExt = QStringLiteral("ZXD");
    request.InitialDir = folder;
    return request;
}

} // namespace

TExportDocs::TExportDocs(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services)
{
    setObjectName(QStringLiteral("ExportDocs"));
    setWindowTitle(QStringLiteral("Export Tessaline Docs"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    qryDocs = new QStandardItemModel(0, 3, this);
    qryDocs->setHorizontalHeaderLabels({QStringLiteral("Category"), QStringLiteral("Sub Category"),
                                        QStringLiteral("Document Name")});
    dbgExport = new QTableView(this);
    dbgExport->setObjectName(QStringLiteral("dbgExport"));
    dbgExport->setModel(qryDocs);
    dbgExport->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgExport->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgExport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgExport->verticalHeader()->hide();
    dbgExport->horizontalHeader()->setStretchLastSection(true);
    dbgExport->setColumnWidth(0, 170);
    dbgExport->setColumnWidth(1, 200);

    lblCat = new QLabel(QStringLiteral("Category:"), this);
    lblCat->setObjectName(QStringLiteral("lblCat"));
    cmbCat = new QComboBox(this);
    cmbCat->setObjectName(QStringLiteral("cmbCat"));
    for (const std::string& category : ExchangeCategories())
        cmbCat->addItem(ui::ToQString(category));
    cmbCat->setCurrentIndex(0);
    // QComboBox emits activated only when the user picks an entry, so filling the box and setting
    // its index above do not start a listing.
    connect(cmbCat, &QComboBox::activated, this, [this] { dm_.Guard([this] { cmbCatChange(); }); });

    // Button is a reference to the dialog's own pointer member, so creating the button through the
    // table also sets the member. A null Click marks a button that is connected separately, as
    // Close is to reject.
    struct TButton {
        QPushButton*& Button;
        const char* Name;
        const char* Caption;
        void (TExportDocs::*Click)();
    };
    const TButton buttons[] = {
        {butSelAll, "butSelAll", "Select All", &TExportDocs::butSelAllClick},
        {butDesAll, "butDesAll", "Deselect All", &TExportDocs::butDesAllClick},
        {butPreview, "butPreview", "Preview", &TExportDocs::butPreviewClick},
        {butExecute, "butExecute", "Export", &TExportDocs::butExecuteClick},
        {suiButton1, "suiButton1", "Close", nullptr},
    };
    auto* bar = new QHBoxLayout;
    for (const TButton& b : buttons) {
        b.Button = new QPushButton(QString::fromLatin1(b.Caption), this);
        b.Button->setObjectName(QString::fromLatin1(b.Name));
        // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter
        // could press one of them.
        b.Button->setAutoDefault(false);
        // The method pointer is copied into the lambda because the table is gone when the
        // constructor returns, long before a click.
        if (b.Click)
            connect(b.Button, &QPushButton::clicked, this,
                    [this, click = b.Click] { dm_.Guard([&] { (this->*click)(); }); });
        if (b.Button == suiButton1)
            bar->addStretch();
        bar->addWidget(b.Button);
    }
    connect(suiButton1, &QPushButton::clicked, this, &QDialog::reject);

    auto* filter = new QHBoxLayout;
    filter->addWidget(lblCat);
    filter->addWidget(cmbCat, 1);
    filter->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter);
    layout->addWidget(dbgExport, 1);
    layout->addLayout(bar);
    resize(760, 480);
}

// Must be called before the dialog is shown: FormShow reads the caption to decide whether to list
// documents or to wait for a file.
void TExportDocs::SetImportMode()
{
    setWindowTitle(QStringLiteral("Import Tessaline Documents"));
    butExecute->setText(OpenCaption);
}

// True only between a successful Open and the end of the import. While the button still says
// "Open" this is false, as it is in export mode.
bool TExportDocs::FromImport() const
{
    return butExecute->text() == ImportCaption;
}

void TExportDocs::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window. Filling the list again then would lose the ticks.
    if (!event->spontaneous())
        dm_.Guard([this] { FormShow(); });
}

void TExportDocs::FormShow()
{
    // Import starts with nothing to list, so the grid and its controls stay off until Open has
    // read a file.
    if (butExecute->text() == OpenCaption) {
        rows_.clear();
        qryDocs->removeRows(0, qryDocs->rowCount());
        EnableList(false);
    } else {
        List();
    }
}

void TExportDocs::EnableList(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{dbgExport, lblCat, cmbCat, butSelAll, butDesAll, butPreview})
        w->setEnabled(on);
}

void TExportDocs::cmbCatChange()
{
    List();
}

// Rebuilds rows_ and the grid together, row n of one matching row n of the other. The new rows are
// read before the grid is emptied, so an exception while reading leaves both as they were. Every
// row starts unticked, which means that changing the category drops the earlier ticks.
void TExportDocs::List()
{
    rows_ = ListExchangeDocuments(dm_, FromImport(), ui::ToAnsiOrRaise(cmbCat->currentText()));
    qryDocs->removeRows(0, qryDocs->rowCount());
    for (const TExchangeRow& row : rows_) {
        auto* category = new QStandardItem(ui::ToQString(row.Category));
        // Only the first column carries a tick box; MarkedIds and SetMarked therefore look at
        // column 0.
        category->setCheckable(true);
        category->setCheckState(Qt::Unchecked);
        qryDocs->appendRow({category, new QStandardItem(ui::ToQString(row.SubCategory)),
                            new QStandardItem(ui::ToQString(row.Name))});
    }
    if (!rows_.empty())
        dbgExport->selectRow(0);
}

std::vector<std::int32_t> TExportDocs::MarkedIds() const
{
    std::vector<std::int32_t> ids;
    // Walks the grid but also stops at the end of rows_, so the index below stays in range. With
    // ids 14, 9 and 31 listed and the first and third ticked, the result is 14, 31.
    for (int row = 0; row < qryDocs->rowCount() && row < int(rows_.size()); ++row)
        if (qryDocs->item(row, 0)->checkState() == Qt::Checked)
            ids.push_back(rows_[std::size_t(row)].Id);
    return ids;
}

void TExportDocs::SetMarked(int row, bool marked)
{
    // The model returns null for a row it does not have, so a row out of range is ignored.
    if (QStandardItem* item = qryDocs->item(row, 0))
        item->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
}

void TExportDocs::MarkAll(bool marked)
{
    for (int row = 0; row < qryDocs->rowCount(); ++row)
        SetMarked(row, marked);
}

void TExportDocs::butSelAllClick()
{
    MarkAll(true);
}

void TExportDocs::butDesAllClick()
{
    MarkAll(false);
}

void TExportDocs::butPreviewClick()
{
    // Preview follows the current row, not the ticks. With no current row the index is invalid and
    // its row is -1, which the check below turns away.
    const int row = dbgExport->currentIndex().row();
    if (row < 0 || row >= int(rows_.size()))
        return;
    // The same id is looked up in the opened file or in the database, depending on FromImport. No
    // text found means no preview.
    if (const std::optional<std::string> text = ReadExchangeDocumentText(dm_, FromImport(), rows_[std::size_t(row)].Id))
        dm_.PreviewDocument(*text, true);
}

void TExportDocs::butExecuteClick()
{
    const QString mode = butExecute->text();
    if (mode == ExportCaption)
        Export();
    else if (mode == OpenCaption)
        Open();
    else if (mode == ImportCaption)
        Import();
}

void TExportDocs::Export()
{
    // The ids are collected before the file is asked for, so with nothing ticked no file dialog
    // appears.
    const std::vector<std::int32_t> ids = MarkedIds();
    if (ids.empty())
        return;
    ui::TFileDialogRequest request =
        ExchangeFileRequest(QStringLiteral("Select the Export File"), context_.DocumentsFolder);
    request.OverwritePrompt = true;
    const std::optional<QString> file = services_.FileDialogs().SaveFile(request);
    if (!file)
        return;
    ExportDocuments(dm_, ids, *file);
    // Reached only when the export did not throw; after an exception the ticks remain for another
    // try.
    MarkAll(false);
    if (!rows_.empty())
        dbgExport->selectRow(0);
    dm_.ShowInfo(QStringLiteral("Exporting process finished."));
}

void TExportDocs::Open()
{
    const std::optional<QString> file = services_.FileDialogs().OpenFile(
        ExchangeFileRequest(QStringLiteral("Selecte the Tessaline Documents file"), context_.DocumentsFolder));
    if (!file)
        return;
    {
        // The block ends the progress window before the message further down. A cancelled read
        // returns with the caption still "Open" and the list still disabled.
        TProgressDialog progress(this, windowTitle());
        if (OpenExchangeFile(dm_, *file, progress) == TWorkResult::Cancelled)
            return;
    }
    // Only a file read whole turns the button to Import.
    butExecute->setText(ImportCaption);
    EnableList(true);
    // Has to follow the caption change, because List asks FromImport where to read from.
    List();
    dm_.ShowInfo(QStringLiteral("File opened. Select the documents to add to the database and press Import"));
}

void TExportDocs::Import()
{
    const std::vector<std::int32_t> ids = MarkedIds();
    if (ids.empty()) {
        dm_.ShowInfo(QStringLiteral("Please select the files to import."));
        return;
    }
    if (dm_.AskYesNo(QStringLiteral("Import selected files into current database?")) != ui::mrYes)
        return;
    ImportDocuments(dm_, ids);
    // From here to the caption change the dialog goes back to the state FormShow gives import
    // mode. Another import needs a file to be opened again.
    MarkAll(false);
    rows_.clear();
    qryDocs->removeRows(0, qryDocs->rowCount());
    EnableList(false);
    butExecute->setText(OpenCaption);
    // Calling an empty std::function throws, hence the test. The listener runs before the closing
    // message, so the tree is already rebuilt when the user reads it.
    if (OnDocumentsImported)
        OnDocumentsImported();
    dm_.ShowInfo(QStringLiteral("Importing process finished."));
}

void actExportExecute(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
{
    TExportDocs dialog(context, dm, services, parent);
    services.Modal().Run(dialog);
}

void actImportExecute(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services,
                      const std::function<void()>& documentsImported, QWidget* parent)
{
    TExportDocs dialog(context, dm, services, parent);
    dialog.SetImportMode();
    dialog.OnDocumentsImported = documentsImported;
    services.Modal().Run(dialog);
}

// The lambdas hold context, dm and services by reference, so these must outlive the connections.
// Qt drops the connections when parent is destroyed, and parent must not be null because it is
// their receiver. The callback is moved into the import lambda, which keeps it for every later
// trigger.
void ConnectExchangeActions(QAction* exportAction, QAction* importAction, TAppContext& context, TDMGeneral& dm,
                            ui::TUiServices& services, QWidget* parent, std::function<void()> documentsImported)
{
    exportAction->setEnabled(true);
    importAction->setEnabled(true);
    QObject::connect(exportAction, &QAction::triggered, parent, [&context, &dm, &services, parent] {
        dm.Guard([&] { actExportExecute(context, dm, services, parent); });
    });
    QObject::connect(importAction, &QAction::triggered, parent,
                     [&context, &dm, &services, parent, imported = std::move(documentsImported)] {
                         dm.Guard([&] { actImportExecute(context, dm, services, imported, parent); });
                     });
}
