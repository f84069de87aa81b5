/*
 * Imports staff records from a CSV file after the user has matched its columns to staff fields.
 * RunStaffImport asks for the file, checks its column count and shows TStaffImport, whose
 * constructor has read the first records for a preview. Row 0 of stgData holds the mapping itself,
 * one caption per column; the ticks in popFields and the state of the Import button follow from it
 * and must be updated whenever it changes. suiButton1Click collects that row with Mapping, hands
 * it to ImportStaff with the file, and stores it for next time.
 */
#include "frmSFMImportCSV.h"

#include "AppContext.h"
#include "DM1.h"
#include "FileDialogs.h"
#include "ModalRunner.h"
#include "UiClock.h"
#include "UiMessages.h"
#include "UiServices.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// Grid rows below the captions.
constexpr int PreviewRows = 20;
constexpr int DefaultColumnWidth = 80;

// The grid of the file's columns. A click opens the mapping menu over the
// column under the mouse and maps the current column, so a click never
// scrolls the grid: Qt would bring a column shown in part into sight a
// moment after the press, moving it from under the mouse while its menu
// is open. The keyboard still scrolls to the current cell.
class TMappingGrid final : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        setAutoScroll(false);
        QTableWidget::mousePressEvent(event);
        setAutoScroll(true);
    }
};

// The import's progress in a window of its own, with its Cancel.
class TProgressWindow final : public TImportProgress {
public:
    explicit TProgressWindow(QWidget* parent)
        : dialog_(QStringLiteral("Importing staff..."), QStringLiteral("Cancel"), 0, 100, parent)
    {
        dialog_.setWindowTitle(QStringLiteral("Staff Data Importing"));
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(500);
        // Left on, these two would reset and hide the window as soon as the value reaches the
        // maximum.
        dialog_.setAutoReset(false);
        dialog_.setAutoClose(false);
    }
    // Events are processed before the question is asked, so that a click on Cancel is noticed
    // while the import is running. False means that Cancel was pressed.
    bool Step(int done, int total) override
    {
        dialog_.setMaximum(total);
        dialog_.setValue(done);
        QCoreApplication::processEvents();
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
};

} // namespace

TStaffImport::TStaffImport(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TCsvFileText file,
                           QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services), file_(std::move(file))
{
    setObjectName(QStringLiteral("StaffImport"));
    setWindowTitle(QStringLiteral("Staff Data Importing"));
    // Room for a few columns as wide as the widest caption.
    resize(960, 520);

    Label1 = new QLabel(QStringLiteral("Click on a data cell to map importing fields to corresponding Tessaline "
                                       "fields.\nSurname and First Name fields must be mapped to import."),
                        this);
    chkFirstRow = new QCheckBox(QStringLiteral("First row has column headers"), this);
    stgData = new TMappingGrid(this);
    stgData->setObjectName(QStringLiteral("stgData"));
    // Every column as wide as the widest caption, from the start: mapping a
    // column never moves the others from under the mouse.
    QFont bold = stgData->font();
    bold.setBold(true);
    int width = QFontMetrics(bold).horizontalAdvance(UnusedCaption);
    for (const TImportField& field : ImportFields)
        width = std::max(width, QFontMetrics(bold).horizontalAdvance(QString::fromLatin1(field.Caption)));
    stgData->horizontalHeader()->setDefaultSectionSize(std::max(DefaultColumnWidth, width + 12));
    stgData->setWordWrap(false);
    stgData->horizontalHeader()->hide();
    stgData->verticalHeader()->hide();
    stgData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stgData->setSelectionMode(QAbstractItemView::SingleSelection);

    popFields = new QMenu(this);
    for (const TImportField& field : ImportFields) {
        QAction* item = popFields->addAction(QString::fromLatin1(field.Caption));
        item->setCheckable(true);
        const QString caption = item->text();
        connect(item, &QAction::triggered, this, [this, caption] { PayrollNo1Click(caption); });
        // The field items alone go in here. Clear Mapping and Cancel are left out, so FieldItem
        // does not search them.
        items_.push_back(item);
    }
    popFields->addSeparator();
    ClearMapping1 = popFields->addAction(QStringLiteral("Clear Mapping"));
    connect(ClearMapping1, &QAction::triggered, this, [this] { ClearMapping1Click(); });
    popFields->addAction(QStringLiteral("Cancel"));

    suiButton1 = new QPushButton(QStringLiteral("Import"), this);
    suiButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkFirstRow);
    buttons->addStretch();
    buttons->addWidget(suiButton1);
    buttons->addWidget(suiButton2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(stgData, 1);
    layout->addLayout(buttons);

    // The click has already made its cell current, and the menu's handlers work from
    // currentColumn. popup returns at once, without waiting for a choice.
    connect(stgData, &QTableWidget::cellClicked, this,
            [this] { popFields->popup(QCursor::pos() + QPoint(10, 10)); });
    connect(chkFirstRow, &QCheckBox::toggled, this, [this] { chkFirstRowClick(); });
    connect(suiButton1, &QPushButton::clicked, this, [this] { dm_.Guard([this] { suiButton1Click(); }); });
    connect(suiButton2, &QPushButton::clicked, this, &QDialog::reject);

    TCsvRecordReader reader(file_.Bytes, file_.Separator);
    TCsvRecord record;
    // Reads up to one record more than PreviewRows, 21 in all, so that 20 are left to show when
    // the first is a header.
    while (records_.size() <= PreviewRows && reader.Next(record))
        records_.push_back(record);
}

TStaffImport::~TStaffImport() = default;

// The first record decides the number of columns for the whole file; a file without records gives
// 0.
int TStaffImport::FileColumns() const
{
    return records_.empty() ? 0 : static_cast<int>(records_.front().Fields.size());
}

void TStaffImport::FormShow()
{
    const int columns = FileColumns();
    stgData->setColumnCount(columns);
    stgData->setRowCount(1);
    // Puts a caption item in each column first, as later code reads item(0, c)->text() without a
    // null test.
    for (int c = 0; c < columns; ++c)
        SetCaption(c, UnusedCaption);
    FillPreview(1);
    const QString mapFile = CsvMapFile(context_.ProgramFolder);
    if (QFile::exists(mapFile)) {
        const TCsvMapping mapping = ReadCsvMapping(mapFile, context_.BusinessABN, columns);
        for (int c = 0; c < columns; ++c)
            SetCaption(c, mapping.Captions[c]);
        // The signal is blocked and the handler called directly, so it runs once whether or not
        // the saved setting changes the box.
        const QSignalBlocker quiet(chkFirstRow);
        chkFirstRow->setChecked(mapping.FirstRow);
        chkFirstRowClick();
    }
    for (QAction* item : items_) {
        bool mapped = false;
        for (int c = 0; c < columns; ++c)
            mapped = mapped || stgData->item(0, c)->text() == item->text();
        item->setChecked(mapped);
    }
    if (columns > 0)
        stgData->setCurrentCell(0, 0);
    UpdateImportButton();
    stgData->setFocus();
}

void TStaffImport::FillPreview(int offset)
{
    stgData->setRowCount(1);
    for (int row = 1; row <= PreviewRows; ++row) {
        // Offset 1 shows the first record in row 1; offset 0 puts the second record there and so
        // leaves out the headers. Row starts at 1 and the callers pass at most 1, so the
        // difference cannot go below 0 and wrap to a huge index.
        const std::size_t index = static_cast<std::size_t>(row - offset);
        if (index >= records_.size())
            break;
        stgData->setRowCount(row + 1);
        const QStringList& fields = records_[index].Fields;
        // A record shorter than the first is padded with empty cells, and values beyond the last
        // column are not shown.
        for (int c = 0; c < stgData->columnCount(); ++c)
            stgData->setItem(row, c, new QTableWidgetItem(c < fields.size() ? fields[c] : QString()));
    }
}

void TStaffImport::SetCaption(int column, const QString& caption)
{
    // setItem takes ownership and deletes the item it replaces, so an earlier pointer to this
    // caption cell is no longer valid afterwards.
    auto* cell = new QTableWidgetItem(caption);
    QFont bold = cell->font();
    bold.setBold(true);
    cell->setFont(bold);
    stgData->setItem(0, column, cell);
}

QAction* TStaffImport::FieldItem(const QString& caption) const
{
    for (QAction* item : items_)
        if (item->text() == caption)
            return item;
    return nullptr;
}

// Handles each field of the menu, told apart by caption. A field belongs to one column at most: if
// First Name is on column 0 and the user picks it for column 2, which holds Surname, column 0
// becomes unused, column 2 becomes First Name, Surname loses its tick and Import is disabled.
void TStaffImport::PayrollNo1Click(const QString& caption)
{
    const int current = stgData->currentColumn();
    if (current < 0)
        return;
    for (int c = 0; c < stgData->columnCount(); ++c)
        if (stgData->item(0, c)->text() == caption)
            SetCaption(c, UnusedCaption);
    const QString before = stgData->item(0, current)->text();
    SetCaption(current, caption);
    // Qt has already flipped the tick of the chosen item, which turns it off if the field was
    // mapped before, so it is set on here in either case.
    if (QAction* item = FieldItem(caption))
        item->setChecked(true);
    if (before != caption)
        if (QAction* item = FieldItem(before))
            item->setChecked(false);
    UpdateImportButton();
}

void TStaffImport::ClearMapping1Click()
{
    const int current = stgData->currentColumn();
    if (current < 0)
        return;
    // The item is found through the old caption, so this has to come before the caption is
    // replaced.
    if (QAction* item = FieldItem(stgData->item(0, current)->text()))
        item->setChecked(false);
    SetCaption(current, UnusedCaption);
    UpdateImportButton();
}

void TStaffImport::chkFirstRowClick()
{
    FillPreview(chkFirstRow->isChecked() ? 0 : 1);
}

TCsvMapping TStaffImport::Mapping() const
{
    TCsvMapping mapping;
    // Unmapped columns are included with their UnusedCaption, so a caption's position is also its
    // column in the file.
    for (int c = 0; c < stgData->columnCount(); ++c)
        mapping.Captions << stgData->item(0, c)->text();
    mapping.FirstRow = chkFirstRow->isChecked();
    return mapping;
}

void TStaffImport::UpdateImportButton()
{
    const QStringList captions = Mapping().Captions;
    // These texts must match the captions in ImportFields exactly, or Import could not be enabled.
    suiButton1->setEnabled(captions.contains(QStringLiteral("Surname")) &&
                           captions.contains(QStringLiteral("First Name")));
}

void TStaffImport::suiButton1Click()
{
    if (dm_.AskYesNo(QStringLiteral("Start the importing process?")) != ui::mrYes)
        return;
    const TCsvMapping mapping = Mapping();
    {
        // Made only when no Progress has been set. The block ends its life before the result is
        // reported, so the progress window is gone when the message appears.
        std::optional<TProgressWindow> window;
        if (!Progress)
            window.emplace(this);
        LastResult = ImportStaff(dm_, file_, mapping, services_.Clock().Today(), Progress ? Progress : &*window);
    }
    // After a cancel the mapping is not stored and the window stays open, so the user can start
    // again.
    if (LastResult.Cancelled) {
        dm_.ShowInfo(ImportReport(LastResult));
        return;
    }
    WriteCsvMapping(CsvMapFile(context_.ProgramFolder), context_.BusinessABN, mapping);
    dm_.ShowInfo(ImportReport(LastResult));
    accept();
}

// The result is true when the window was accepted, which suiButton1Click does after a run that was
// not cancelled. A refused file, no file chosen and a cancelled window all give false.
bool RunStaffImport(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
{
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Select the CSV file");
    request.Filter = QStringLiteral("CSV files (*.csv)|*.csv|All files (*.*)|*.*");
    request.DefaultExt = QStringLiteral("csv");
    request.InitialDir = context.DocumentsFolder;
    const std::optional<QString> path = services.FileDialogs().OpenFile(request);
    if (!path)
        return false;
    TCsvFileText text;
    try {
        text = ReadCsvFile(*path);
    } catch (const ECsvFileError& e) {
        dm.ShowError(e.Text);
        return false;
    }
    const QString name = QFileInfo(*path).fileName();
    TStaffImport window(context, dm, services, std::move(text), parent);
    if (window.FileColumns() > MaxImportColumns) {
        dm.ShowError(QStringLiteral("The first line of \"%1\" has %2 values; at most %3 columns can be imported.")
                         .arg(name)
                         .arg(window.FileColumns())
                         .arg(MaxImportColumns));
        return false;
    }
    // This also stops a file without records, whose count is 0. A column carries one caption, so
    // the two required fields need two columns.
    if (window.FileColumns() < 2) {
        dm.ShowError(QStringLiteral("The first line of \"%1\" has only one value: Surname and First Name need a column "
                                    "each, the values of a line separated by commas, semicolons or tabs.")
                         .arg(name));
        return false;
    }
    // An ordinary method and not a Qt event: it sets up the grid and the saved mapping, so it has
    // to be called before the window runs.
    window.FormShow();
    return services.Modal().Run(window) == QDialog::Accepted;
}
