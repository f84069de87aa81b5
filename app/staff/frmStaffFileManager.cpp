/*
 * Shows the staff on three pages, current, terminated and deleted, each a read-only query behind a
 * data source, a model and a grid. Cell edits, terminations, recoveries, deletions and notes are
 * written by separate statements, after which the affected lists are read again. Since other users
 * may move a member meanwhile, most actions start with ChosenId, and a refused write ends in
 * MemberMoved, which tells the user and queues a refresh. Find windows are children of this window
 * and step aside while its dialogs run. View and Reports work only once a preview window has been
 * set.
 */
#include "frmStaffFileManager.h"

#include "AppContext.h"
#include "DM1.h"
#include "DataSource.h"
#include "FileDialogs.h"
#include "ModalRunner.h"
#include "StaffExport.h"
#include "StaffGrid.h"
#include "StaffLifecycle.h"
#include "StaffReminders.h"
#include "StaffSql.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "StaffWidgets.h"
#include "StaffWizard.h"
#include "UiText.h"
#include "frmSFMImportCSV.h"
#include "frmReportPreview.h"
#include "frmSFMReports.h"
#include "frmStaffLifecycle.h"
#include "StaffReportLayouts.h"
#include "frmStaffRecordSheet.h"
#include "UiClock.h"
#include "ScreenFit.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QGridLayout>
#include <QHideEvent>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

// The order is that of the tabs. PageState turns a tab number into a state through this array,
// while lists_, models_ and grids_ are indexed by Index(state) and in places by the tab number
// itself, so all of these must agree.
constexpr std::array<TStaffState, 3> States{TStaffState::Current, TStaffState::Terminated, TStaffState::Deleted};

} // namespace

TfrmSFM::TfrmSFM(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TStaffReminders& reminders,
                 QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services), reminders_(reminders)
{
    setObjectName(QStringLiteral("frmSFM"));
    setWindowTitle(QStringLiteral("Staff File Manager"));
    // The lists are wide: the window takes the screen's free area.
    const QRect room = ui::WindowRoom(*this);
    // When no free area is reported, the window falls back to 1100 by 640.
    resize(room.isEmpty() ? QSize(1100, 640) : room.size());

    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu(QStringLiteral("File"));
    mnuReports = file->addAction(QStringLiteral("Reports"));
    file->addSeparator();
    mnuExport = file->addAction(QStringLiteral("Export CSV"));
    mnuImport = file->addAction(QStringLiteral("Import CSV"));
    file->addSeparator();
    mnuExit = file->addAction(QStringLiteral("Exit"));
    QMenu* data = menu->addMenu(QStringLiteral("Data"));
    mnuFind = data->addAction(QStringLiteral("Find"));
    data->addSeparator();
    mnuTerminate = data->addAction(QStringLiteral("Terminate"));
    mnuRecover = data->addAction(QStringLiteral("Recover"));
    mnuDelete = data->addAction(QStringLiteral("Delete"));
    data->addSeparator();
    mnuAdd = data->addAction(QStringLiteral("Add"));
    mnuEdit = data->addAction(QStringLiteral("Edit"));
    mnuNotes = data->addAction(QStringLiteral("Notes"));
    mnuView = data->addAction(QStringLiteral("View"));

    pagSFM = new QTabWidget(this);
    const char* pageNames[] = {"Current", "Terminated", "Deleted"};
    for (TStaffState state : States) {
        const std::size_t i = Index(state);
        lists_[i].SetDatabaseName("DB");
        // The query is never edited in place: a changed cell goes through WriteCell, which updates
        // the table by StaffID, and the list is then read again.
        lists_[i].ReadOnly = true;
        sources_[i] = std::make_unique<db::TDataSource>();
        sources_[i]->SetDataSet(&lists_[i]);
        sources_[i]->AutoEdit = false;
        models_[i] = new TStaffListModel(services_, state, this);
        models_[i]->SetDataSource(sources_[i].get());
        // The lists are copies: a row whose member another user deleted is
        // refused when it is chosen.
        models_[i]->SetRowCheck([this, state] { return ChosenId(state) >= 0; });
        // Deleted members get no writer, and their grid below gets no edit triggers, so that page
        // can only be read.
        if (state != TStaffState::Deleted)
            models_[i]->SetWriter([this, state](int row, const std::string& field, const QString& text) {
                return WriteCell(state, row, field, text);
            });
        grids_[i] = new TStaffGrid(state == TStaffState::Deleted ? 8 : 6);
        grids_[i]->setObjectName(QStringLiteral("dbg") + QString::fromLatin1(pageNames[i]));
        grids_[i]->SetDataSetModel(models_[i]);
        grids_[i]->SetBands(StaffGridBands(state));
        grids_[i]->setEditTriggers(state == TStaffState::Deleted ? QAbstractItemView::NoEditTriggers
                                                                 : QAbstractItemView::DoubleClicked |
                                                                       QAbstractItemView::EditKeyPressed |
                                                                       QAbstractItemView::AnyKeyPressed);
        pagSFM->addTab(grids_[i], QString::fromLatin1(pageNames[i]));
    }
    // Only the Current page sorts on a header click. A section without a field behind it does
    // nothing.
    connect(grids_[0]->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (db::TField* field = models_[0]->ColumnField(section))
            dm_.Guard([&] { SortCurrent(field->FieldName()); });
    });

    butAdd = StaffButton("Add", this);
    butEdit = StaffButton("Edit", this);
    butTerminate = StaffButton("Terminate", this);
    butRecover = StaffButton("Recover", this);
    butDelete = StaffButton("Delete", this);
    butFind = StaffButton("Find", this);
    butNotes = StaffButton("Notes", this);
    butRecordSheet = StaffButton("View", this);
    butReports = StaffButton("Reports", this);
    butExit = StaffButton("Exit", this);
    butUp = StaffButton("Up", this);
    butDown = StaffButton("Down", this);
    lblFixedCols = new QLabel(QStringLiteral("0"), this);
    lblFixedCols->setAlignment(Qt::AlignCenter);

    // Terminate and Recover keep their places while hidden, so that the
    // buttons below them stand still from page to page.
    for (QPushButton* button : {butTerminate, butRecover}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
    }
    auto* side = new QVBoxLayout;
    for (QPushButton* button : {butAdd, butEdit, butTerminate, butRecover, butDelete, butFind, butNotes,
                                butRecordSheet, butReports})
        side->addWidget(button);
    // Up above Down, the count beside them: the buttons' column stays as
    // narrow as the buttons, leaving the lists the width.
    auto* fixed = new QGroupBox(QStringLiteral("Fixed Columns"), this);
    auto* fixedLayout = new QGridLayout(fixed);
    fixedLayout->addWidget(butUp, 0, 0);
    fixedLayout->addWidget(butDown, 1, 0);
    fixedLayout->addWidget(lblFixedCols, 0, 1, 2, 1);
    side->addWidget(fixed);
    side->addStretch();
    side->addWidget(butExit);

    auto* body = new QHBoxLayout;
    body->addWidget(pagSFM, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menu);
    layout->addLayout(body);

    // Starts without a preview: this clears preview_ and disables View and Reports until
    // SetReportPreview is called with a window.
    SetReportPreview(nullptr);
    connect(butRecordSheet, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butRecordSheetClick(); }); });
    // The menu items press the buttons instead of calling the handlers. A disabled button ignores
    // click, so an item can do no more than its button allows, and both share one guarded path.
    connect(mnuView, &QAction::triggered, butRecordSheet, &QPushButton::click);
    connect(butReports, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butReportsClick(); }); });
    connect(mnuReports, &QAction::triggered, butReports, &QPushButton::click);

    connect(butAdd, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butAddClick(); }); });
    connect(mnuAdd, &QAction::triggered, butAdd, &QPushButton::click);
    connect(butEdit, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butEditClick(); }); });
    connect(mnuEdit, &QAction::triggered, butEdit, &QPushButton::click);
    const std::pair<QPushButton*, void (TfrmSFM::*)()> handlers[] = {
        {butTerminate, &TfrmSFM::butTerminateClick}, {butRecover, &TfrmSFM::butRecoverClick},
        {butDelete, &TfrmSFM::butDeleteClick},       {butNotes, &TfrmSFM::butNotesClick},
        {butFind, &TfrmSFM::butFindClick}};
    for (const auto& [button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, [this, handler] { dm_.Guard([this, handler] { (this->*handler)(); }); });
    connect(mnuTerminate, &QAction::triggered, butTerminate, &QPushButton::click);
    connect(mnuRecover, &QAction::triggered, butRecover, &QPushButton::click);
    connect(mnuDelete, &QAction::triggered, butDelete, &QPushButton::click);
    connect(mnuNotes, &QAction::triggered, butNotes, &QPushButton::click);
    connect(mnuFind, &QAction::triggered, butFind, &QPushButton::click);
    connect(butUp, &QPushButton::clicked, this, [this] { butUpClick(); });
    connect(butDown, &QPushButton::clicked, this, [this] { butDownClick(); });
    connect(butExit, &QPushButton::clicked, this, &QDialog::close);
    connect(mnuExit, &QAction::triggered, this, &QDialog::close);
    connect(mnuExport, &QAction::triggered, this, [this] { dm_.Guard([this] { mnuExportClick(); }); });
    connect(mnuImport, &QAction::triggered, this, [this] { dm_.Guard([this] { mnuImportClick(); }); });
    connect(pagSFM, &QTabWidget::currentChanged, this, [this](int page) { PageShown(page); });
    // The first tab became current before the signal above was connected, so its button states
    // have to be set by hand.
    PageShown(0);
}

// The queries are closed here while the sources, models and grids attached to them still exist.
TfrmSFM::~TfrmSFM()
{
    for (auto& list : lists_)
        list.Close();
}

void TfrmSFM::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Opening the lists can fail, and an exception must not travel through Qt's event handling,
    // hence the guard.
    dm_.Guard([this] { FormShow(); });
}

void TfrmSFM::FormShow()
{
    FindWindowOpen = false;
    SetPage(0);
    // The sort order lasts for one showing: the Current list opens again in its default order.
    currentOrder_.clear();
    // Each show sizes the columns to what the lists hold now, but for the
    // widths the user gave.
    for (TStaffState state : States)
        OpenList(state, false);
    setWindowTitle(QStringLiteral("Staff File Manager - ") + ui::ToQString(context_.BusinessName));
}

int TfrmSFM::Page() const
{
    return pagSFM->currentIndex();
}

// setCurrentIndex signals only a change of page. The direct call covers the page that is already
// current; after a real change PageShown simply sets the same states twice.
void TfrmSFM::SetPage(int page)
{
    pagSFM->setCurrentIndex(page);
    PageShown(page);
}

TStaffGrid& TfrmSFM::Grid(TStaffState state) const
{
    return *grids_[Index(state)];
}

TStaffState TfrmSFM::PageState() const
{
    // Without a current tab the index is -1, which the clamp turns into the Current page.
    return States[static_cast<std::size_t>(std::clamp(Page(), 0, 2))];
}

void TfrmSFM::PageShown(int page)
{
    // Terminate stands on the Current and Deleted pages, Recover on the
    // Terminated and Deleted pages; the Deleted page disables both, so that
    // Delete keeps its place.
    const bool current = page == 0;
    butTerminate->setVisible(page != 1);
    butTerminate->setEnabled(current);
    butRecover->setVisible(page != 0);
    butRecover->setEnabled(page == 1);
    mnuTerminate->setEnabled(current);
    mnuRecover->setEnabled(page == 1);
    butAdd->setEnabled(current);
    butEdit->setEnabled(current);
    mnuAdd->setEnabled(current);
    mnuEdit->setEnabled(current);
    // currentChanged can also bring -1, which must not index the grids. The fixed column count
    // belongs to each grid, so the label follows the page.
    if (page >= 0 && page <= 2)
        lblFixedCols->setText(QString::number(grids_[static_cast<std::size_t>(page)]->FrozenColumns()));
}

// Opens or reopens one list. A keepId above 0 puts the cursor back on that member; if the member
// is no longer in the list, the result of Locate is ignored and no error arises. With widenOnly
// false the columns are fitted afresh.
void TfrmSFM::OpenList(TStaffState state, bool widenOnly, std::int32_t keepId)
{
    // Read and placed on the member before the list is told: its rows are
    // taken in once, not again for the move to the member.
    TQUVQuery& list = lists_[Index(state)];
    list.DisableControls();
    try {
        // Only the Current list has a sort order chosen by the user; the others pass an empty one.
        OpenStaffList(dm_, list, state, state == TStaffState::Current ? currentOrder_ : std::string());
        if (keepId > 0)
            list.Locate("StaffID", rtl::Variant(static_cast<std::int64_t>(keepId)), {});
    } catch (...) {
        // DisableControls must be matched on the failing path too, or the grid would stay cut off
        // from its query. The error then goes on to the caller.
        list.EnableControls();
        throw;
    }
    list.EnableControls();
    // Read again while the user works, a longer value widens its column and
    // none jumps narrower.
    Grid(state).FitColumns(widenOnly);
}

void TfrmSFM::RefreshList(TStaffState state, std::int32_t keepId)
{
    OpenList(state, true, keepId);
}

// Gives 0 when the list is closed or empty. Together with ChosenId's -1 this makes the convention
// of the handlers: negative means stop silently, 0 means say that there is nothing to work on.
std::int32_t TfrmSFM::SelectedId(TStaffState state)
{
    TQUVQuery& list = lists_[Index(state)];
    if (!list.Active() || list.IsEmpty())
        return 0;
    return list.FieldByName("StaffID").AsInteger();
}

// Compares the page's state with the one stored now. A member who no longer exists has no state,
// which also differs, so permanent deletion counts as having left. An id of 0 or less stands for
// no member and is never reported.
bool TfrmSFM::MemberLeft(TStaffState state, std::int32_t staffId)
{
    if (staffId <= 0 || StaffMemberState(dm_, staffId) == state)
        return false;
    MemberMoved(state, staffId);
    return true;
}

void TfrmSFM::MemberMoved(TStaffState state, std::int32_t staffId)
{
    // The state is read again here, so that the message and the refresh below go by the same
    // answer.
    const std::optional<TStaffState> now = StaffMemberState(dm_, staffId);
    dm_.ShowError(StaffMovedText(now));
    // The refresh is queued because this can run from inside the model's row check or a cell
    // write, where reopening the query would pull the rows from under the grid. As the window is
    // the context object, the call is dropped if the window is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, state, now] {
            dm_.Guard([&] {
                RefreshList(state, 0);
                if (now && *now != state)
                    RefreshList(*now, SelectedId(*now));
            });
        },
        Qt::QueuedConnection);
}

// Returns the selected member's id, 0 for an empty list, or -1 when the member has left this list.
// For -1 the message has been shown and a refresh is queued, so callers just return.
std::int32_t TfrmSFM::ChosenId(TStaffState state)
{
    const std::int32_t id = SelectedId(state);
    return MemberLeft(state, id) ? -1 : id;
}

void TfrmSFM::SortCurrent(const std::string& field)
{
    // Only names found among the staff columns become the sort order.
    if (!FindStaffColumn(field))
        return;
    // Taken before the list is reopened, because reopening loses the row; the user stays on the
    // same member in the new order.
    const std::int32_t keep = SelectedId(TStaffState::Current);
    currentOrder_ = field;
    RefreshList(TStaffState::Current, keep);
}

// Stores one edited cell and returns true only if the table took it. The text is converted and
// checked first, then dates are compared with the member's other dates, then the column is
// updated, and last the reminders and the list follow.
bool TfrmSFM::WriteCell(TStaffState state, int row, const std::string& field, const QString& text)
{
    const TStaffColumn* column = FindStaffColumn(field);
    // Columns that are not stored in the staff table cannot be written, and are refused without a
    // message.
    if (!column || !IsStaffTableColumn(*column))
        return false;
    const TCellValue value = StaffCellValue(*column, text, services_.Clock().Today());
    if (!value.Value) {
        dm_.ShowError(value.Error);
        return false;
    }
    // Stays false on each early return in the guarded part, and also when an exception ends it
    // before the update is done.
    bool written = false;
    dm_.Guard([&] {
        // The fields below are read from the query's current record, so the query must first stand
        // on the edited row.
        if (!models_[Index(state)]->MoveToRow(row))
            return;
        TQUVQuery& list = lists_[Index(state)];
        const std::int32_t id = list.FieldByName("StaffID").AsInteger();
        // Name and dates are read now, while the query is on this member; the reminders further
        // down need them.
        const QString name = ui::ToQString(list.FieldByName("StaffFirstName").AsString()) + QLatin1Char(' ') +
                             ui::ToQString(list.FieldByName("StaffSurname").AsString());
        const QDate probation = DateOfValue(list.FieldByName("StaffProbationDateDue").AsDateTime());
        const QDate start = DateOfValue(list.FieldByName("StaffStartDate").AsDateTime());
        // A termination date typed into the terminated list follows Terminate's
        // rule, a start or birth date the record sheet's.
        const std::string_view changed = column->Name;
        // A cleared date is not compared with anything. For a typed one the other date comes from
        // the row: a new start date is checked against the stored birth date, and a new birth date
        // against the stored start date, with the arguments in the same order, birth then start.
        if (column->Type == TStaffColumnType::Date && !value.Value->Value.IsNull()) {
            const QDate typed = DateOfValue(value.Value->Value.AsDouble());
            const QDate birth = DateOfValue(list.FieldByName("StaffDateOfBirth").AsDateTime());
            QString error;
            if (changed == "StaffTerminationDate")
                error = TerminationDateError(start, typed);
            else if (changed == "StaffStartDate")
                error = StartDateError(birth, typed);
            else if (changed == "StaffDateOfBirth")
                error = StartDateError(typed, start);
            if (!error.isEmpty()) {
                dm_.ShowError(error);
                return;
            }
        }
        // The state is passed along, so a member who changed lists since the row was read is not
        // written. The false result is then treated as a move.
        if (!UpdateStaffColumn(dm_, id, column->Name, *value.Value, state)) {
            MemberMoved(state, id);
            return;
        }
        // Set as soon as the table has the value: trouble with the reminders afterwards does not
        // turn a stored edit into a refused one.
        written = true;
        // The reminder follows the stored value, never an unsaved one.
        if (state == TStaffState::Current) {
            const std::string_view name_ = column->Name;
            const rtl::Variant& stored = value.Value->Value;
            // A cleared date, or a column that is not a date, leaves an invalid QDate here.
            const QDate date = column->Type == TStaffColumnType::Date && !stored.IsNull()
                                   ? DateOfValue(stored.AsDouble())
                                   : QDate();
            if (name_ == "StaffDateOfBirth" || name_ == "StaffStartDate" || name_ == "StaffProbationDateDue" ||
                name_ == "StaffPerformanceReviewMonthDue") {
                // Asked only after one of the four columns that carry a reminder was changed, not
                // for every edit.
                if (reminders_.RemindersWanted()) {
                    if (name_ == "StaffDateOfBirth")
                        reminders_.AddBirthdayReminder(id, name, date);
                    else if (name_ == "StaffStartDate")
                        reminders_.AddStartDateReminder(id, name, date);
                    else if (name_ == "StaffProbationDateDue")
                        reminders_.AddProbationReminder(id, name, date);
                    else
                        reminders_.AddPerformanceReviewReminder(id, name, ReviewMonthCode(ui::ToAnsiOrRaise(text)),
                                                                probation, start);
                }
            }
        }
        // Read again once the grid has finished with the cell.
        QMetaObject::invokeMethod(
            this, [this, state, id] { dm_.Guard([&] { RefreshList(state, id); }); }, Qt::QueuedConnection);
    });
    return written;
}

namespace {

// Hides the open find windows while a dialog of the manager runs (they stay
// on top and would cover it), and shows them again afterwards whatever the
// outcome.
class TFindHidden {
public:
    explicit TFindHidden(TfrmSFM& sfm)
    {
        // Only windows visible now are hidden and noted, so one that was already hidden is not
        // brought up at the end.
        for (TSFMFind* window : sfm.findChildren<TSFMFind*>(Qt::FindDirectChildrenOnly))
            if (window->isVisible()) {
                window->hide();
                windows_.emplace_back(window);
            }
    }
    ~TFindHidden()
    {
        // A find window may have been destroyed while the dialog ran; its QPointer is then null
        // and is skipped.
        for (const QPointer<TSFMFind>& window : windows_)
            if (window)
                window->show();
    }
    TFindHidden(const TFindHidden&) = delete;
    TFindHidden& operator=(const TFindHidden&) = delete;

private:
    std::vector<QPointer<TSFMFind>> windows_;
};

} // namespace

// Runs the record sheet for a member, or for a new one when staffId is -1. The callers read the
// list again afterwards whether or not the sheet was shown or saved.
void TfrmSFM::RunRecordSheet(std::int32_t staffId)
{
    // Declared before the sheet, so the sheet is destroyed first and the find windows come back
    // after it is gone.
    const TFindHidden hidden(*this);
    TfrmSRS sheet(context_, dm_, services_, reminders_, staffId, this);
    // A sheet whose member could not be taken into edit is not shown: the
    // user has been told, and the list is read again.
    if (sheet.Ready())
        services_.Modal().Run(sheet);
}

void TfrmSFM::butAddClick()
{
    RunRecordSheet(-1);
    // The selection stays on the member chosen before, not on the one just added.
    RefreshList(TStaffState::Current, SelectedId(TStaffState::Current));
}

void TfrmSFM::butEditClick()
{
    // Below 0 the user already knows that the member has moved; 0 means that the list is empty.
    const std::int32_t id = ChosenId(TStaffState::Current);
    if (id < 0)
        return;
    if (id == 0) {
        dm_.ShowInfo(QStringLiteral("No records to edit"));
        return;
    }
    RunRecordSheet(id);
    RefreshList(TStaffState::Current, id);
}

void TfrmSFM::butUpClick()
{
    TStaffGrid& grid = *grids_[static_cast<std::size_t>(Page())];
    grid.FreezeMore();
    // The count is read back from the grid after the change, so the label shows what the grid
    // really holds fixed. Up and Down touch no data and run without the guard.
    lblFixedCols->setText(QString::number(grid.FrozenColumns()));
}

void TfrmSFM::butDownClick()
{
    TStaffGrid& grid = *grids_[static_cast<std::size_t>(Page())];
    grid.FreezeLess();
    lblFixedCols->setText(QString::number(grid.FrozenColumns()));
}

void TfrmSFM::mnuImportClick()
{
    // The list is read again only when the import brought in staff; a cancelled or refused import
    // leaves it as it is.
    if (RunStaffImport(context_, dm_, services_, this))
        RefreshList(TStaffState::Current, SelectedId(TStaffState::Current));
}

void TfrmSFM::mnuExportClick()
{
    // Exports the page that is showing.
    const TStaffState state = PageState();
    std::vector<TCsvColumn> columns;
    if (state == TStaffState::Current) {
        // The Current page takes its columns from the staff column list, the other two from their
        // grid's columns, with the grid's titles as headings.
        for (const TStaffColumn* column : CurrentListColumns())
            columns.push_back({column->Name, QString::fromLatin1(column->Label)});
    } else {
        for (const ui::TDataSetColumn& column : StaffGridColumns(state))
            columns.push_back({column.FieldName, column.Title});
    }
    const QString word = StaffStateWord(state);
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Enter the CSV file name");
    request.Filter = QStringLiteral("CSV files (*.csv)|*.csv");
    request.DefaultExt = QStringLiteral("csv");
    request.InitialDir = context_.DocumentsFolder;
    request.FileName = word + QStringLiteral(" Staff Data");
    const std::optional<QString> path = services_.FileDialogs().SaveFile(request);
    if (!path)
        return;
    // Asked here with No as the preset answer. Anything but Yes leaves the file untouched.
    if (QFileInfo::exists(*path) &&
        dm_.AskYesNo(QStringLiteral("File ") + *path + QStringLiteral(" already exists, replace?"), ui::mrNo) !=
            ui::mrYes)
        return;
    TQUVQuery& list = lists_[Index(state)];
    // The callback supplies columns that have no stored value. It is called while the writer goes
    // through the list, so the fields it reads belong to the row being written.
    WriteStaffCsv(*path, list, columns, [&](const std::string& column) {
        // An empty string is returned for every column but the length of service.
        if (column != LengthServiceColumn)
            return QString();
        // Computed per row from that member's start and termination dates.
        return LengthServiceText(LengthOfService(state, DateOfValue(list.FieldByName("StaffStartDate").AsDateTime()),
                                                 DateOfValue(list.FieldByName("StaffTerminationDate").AsDateTime()),
                                                 QDate()));
    });
    // Reached only when the file was written without an exception.
    dm_.ShowInfo(word + QStringLiteral(" Staff Data exported."));
}

// ---- the member's life cycle ----------------------------------------------------------------

QString TfrmSFM::SelectedName(TStaffState state)
{
    // Reads the current row, so the list must be open and not empty. The handlers make sure of
    // that by checking the id first.
    TQUVQuery& list = lists_[Index(state)];
    return ui::ToQString(list.FieldByName("StaffFirstName").AsString()) + QLatin1Char(' ') +
           ui::ToQString(list.FieldByName("StaffSurname").AsString());
}

QDate TfrmSFM::SelectedDate(TStaffState state, const char* column)
{
    // Needs a current row, like SelectedName.
    return DateOfValue(lists_[Index(state)].FieldByName(column).AsDateTime());
}

// Drops the member's birthday, probation, start date and review reminders, grouped as one step
// instead of four separate ones.
void TfrmSFM::RemoveAllReminders(std::int32_t staffId)
{
    reminders_.AsOneStep([&] {
        for (const char* type : {ReminderBirthday, ReminderProbation, ReminderStartDate, ReminderReview})
            reminders_.RemoveReminders(staffId, type);
    });
}

void TfrmSFM::LocateOnPage(std::int32_t staffId)
{
    // A member who is no longer on this page is reported and the list refreshed; there is no row
    // to move to.
    if (MemberLeft(PageState(), staffId))
        return;
    lists_[Index(PageState())].Locate("StaffID", rtl::Variant(static_cast<std::int64_t>(staffId)), {});
}

void TfrmSFM::butTerminateClick()
{
    // Covers the whole handler, so the find windows also return after each early exit.
    const TFindHidden hidden(*this);
    constexpr TStaffState state = TStaffState::Current;
    const std::int32_t id = ChosenId(state);
    if (id < 0)
        return;
    if (id == 0) {
        dm_.ShowInfo(QStringLiteral("No records to terminate."));
        return;
    }
    // Her record sheet open in another copy is told now, not after the dialog.
    CheckStaffRecordFree(dm_, id);
    const QDate start = SelectedDate(state, "StaffStartDate");
    // Start date and notes are taken from the row before the dialog runs, so they are sure to
    // belong to the member chosen above.
    const QString oldNotes = ui::ToQString(lists_[Index(state)].FieldByName("StaffNotes").AsString());
    const QDate today = services_.Clock().Today();
    TfrmTerminate dialog(dm_, this);
    dialog.Start = start;
    // The calendar opens on today.
    dialog.cal->setSelectedDate(today);
    dialog.lblName->setText(SelectedName(state));
    dialog.memNotes->clear();
    if (services_.Modal().Run(dialog) != ui::mrOk)
        return;
    // The old notes go into the dialog's result, so the new ones are combined with them. False
    // means that the member was no longer current: nothing is reopened here, and MemberMoved does
    // the refresh.
    if (!TerminateWithReminders(dm_, reminders_, id, dialog.Termination(oldNotes), today)) {
        MemberMoved(state, id);
        return;
    }
    // The member leaves one list and joins the other, so both are read again.
    OpenList(TStaffState::Current);
    OpenList(TStaffState::Terminated);
}

void TfrmSFM::butRecoverClick()
{
    constexpr TStaffState state = TStaffState::Terminated;
    const std::int32_t id = ChosenId(state);
    if (id < 0)
        return;
    if (id == 0) {
        dm_.ShowInfo(QStringLiteral("No records to recover."));
        return;
    }
    // Stops here if the record is open elsewhere, before the user is asked to confirm.
    CheckStaffRecordFree(dm_, id);
    const QString name = SelectedName(state);
    if (dm_.AskYesNo(QStringLiteral("Confirm recovering from terminated staff for ") + name + QStringLiteral("?")) !=
        ui::mrYes)
        return;
    TQUVQuery& list = lists_[Index(state)];
    // The notes are reworked for the return to current staff and stored by the same call.
    if (!RecoverStaff(dm_, id, RecoveredNotes(ui::ToQString(list.FieldByName("StaffNotes").AsString())))) {
        MemberMoved(state, id);
        return;
    }
    OpenList(TStaffState::Current);
    OpenList(TStaffState::Terminated);
    // Reminders come last, when the recovery is stored and both lists show it.
    RecoverReminders(dm_, reminders_, id, services_.Clock().Today());
}

void TfrmSFM::butDeleteClick()
{
    // The sample business is known by its ABN of "0". The test comes before any selection, so it
    // holds for all three pages.
    if (context_.BusinessABN == "0") {
        dm_.ShowInfo(QStringLiteral("Records from sample database cannot be deleted."));
        return;
    }
    const TFindHidden hidden(*this);
    // The page decides what Delete means: from Current or Terminated the member is marked as
    // deleted and can still be seen on the Deleted page, while from the Deleted page the record is
    // removed for good.
    const TStaffState state = PageState();
    const std::int32_t id = ChosenId(state);
    if (id < 0)
        return;
    if (id == 0) {
        dm_.ShowInfo(QStringLiteral("No records to delete"));
        return;
    }
    const QString name = SelectedName(state);
    if (state == TStaffState::Deleted) {
        // Nothing brings the member back: Enter answers No.
        if (dm_.AskYesNo(QStringLiteral("Delete permanently the record for ") + name +
                             QStringLiteral("?. There is no way to recover this record after deletion."),
                         ui::mrNo) != ui::mrYes)
            return;
        DeleteStaffForGood(dm_, reminders_, id, name);
    } else {
        // Marking writes to the member's record, so it must not be open elsewhere.
        CheckStaffRecordFree(dm_, id);
        TfrmSFMDel dialog(dm_, this);
        dialog.lblDelete->setText(name);
        dialog.StaffID = id;
        if (services_.Modal().Run(dialog) != ui::mrOk)
            return;
        // The old state goes with the call, so a member moved by someone else while the dialog was
        // open is not marked.
        if (!MarkStaffDeleted(dm_, id, services_.Clock().Today(), dialog.memDelete->text(), state)) {
            MemberMoved(state, id);
            return;
        }
        // The list the member came from. With a delete from the Deleted page this line is not
        // reached, and that list is read just once, below.
        OpenList(state);
    }
    OpenList(TStaffState::Deleted);
    // Deleted for good, her appointments went with her rows.
    if (state != TStaffState::Deleted)
        RemoveAllReminders(id);
}

void TfrmSFM::butNotesClick()
{
    const TStaffState state = PageState();
    const std::int32_t id = ChosenId(state);
    if (id < 0)
        return;
    if (id == 0) {
        dm_.ShowInfo(QStringLiteral("No records to add notes"));
        return;
    }
    // Only current members' notes can be changed; for the other pages the dialog is just a view,
    // so an open record does not matter.
    if (state == TStaffState::Current)
        CheckStaffRecordFree(dm_, id);
    const TFindHidden hidden(*this);
    TQUVQuery& list = lists_[Index(state)];
    const QString notes = ui::ToQString(list.FieldByName("StaffNotes").AsString());
    TEditNotes dialog(dm_, this);
    dialog.setWindowTitle(QStringLiteral("Notes for ") +
                          ui::ToQString(list.FieldByName("StaffFirstName").AsString()).trimmed() + QLatin1Char(' ') +
                          ui::ToQString(list.FieldByName("StaffSurname").AsString()).trimmed());
    // The Deleted page shows the reason given at deletion together with the notes; the Terminated
    // page shows the notes alone.
    if (state == TStaffState::Deleted)
        dialog.memNotes->setPlainText(
            DeletedNotesView(ui::ToQString(list.FieldByName("StaffDeleteNote").AsString()), notes));
    else
        dialog.memNotes->setPlainText(notes);
    if (state != TStaffState::Current)
        dialog.SetViewOnly();
    // The state is tested as well as the button, so closing a view with OK writes nothing. This
    // matters most for a deleted member, whose text here is a combined view and not the stored
    // notes.
    if (services_.Modal().Run(dialog) != ui::mrOk || state != TStaffState::Current)
        return;
    if (!UpdateStaffNotes(dm_, id, dialog.memNotes->toPlainText())) {
        MemberMoved(state, id);
        return;
    }
    RefreshList(TStaffState::Current, id);
}

namespace {

// Places `window` beside `last` so that it does not cover it: below it, else
// above, right or left of it, the first place within the screen's free area
// (below it when none is; the screen fit then keeps it on the screen). The
// new window is taken to have the frame the last one has.
void PlaceBeside(QWidget& window, const QWidget& last)
{
    // Works out the frame's thickness from the difference between inner and outer rectangle. With
    // an inner area at (100, 130) sized 300 by 200 and a frame from (92, 100) to (407, 337), the
    // margins are 8 left, 30 top, 8 right and 8 bottom.
    const QRect area = last.geometry();
    const QRect frame = last.frameGeometry();
    const QMargins margins(area.left() - frame.left(), area.top() - frame.top(), frame.right() - area.right(),
                           frame.bottom() - area.bottom());
    const QSize size = window.size();
    // Inner top-left corners, in order of preference. In the same example, for a window of equal
    // size, the place below is (100, 337 + 1 + 30) = (100, 368) and the place to the right is (407
    // + 1 + 8, 130) = (416, 130). The 1 is there because a QRect's bottom and right lie inside it.
    const QPoint places[] = {
        {area.left(), frame.bottom() + 1 + margins.top()},
        {area.left(), frame.top() - margins.bottom() - size.height()},
        {frame.right() + 1 + margins.left(), area.top()},
        {frame.left() - margins.right() - size.width(), area.top()},
    };
    const QRect room = ui::WindowRoom(window);
    const QPoint* at = std::find_if(std::begin(places), std::end(places),
                                    [&](const QPoint& place) { return room.contains(QRect(place, size)); });
    // move places the outer frame of a window, so the margins are taken off again: (100, 368)
    // becomes (92, 338), directly under the last frame's bottom edge at 337.
    window.move((at != std::end(places) ? *at : places[0]) - QPoint(margins.left(), margins.top()));
}

} // namespace

void TfrmSFM::butFindClick()
{
    // A window per click, each beside the last one still open.
    QWidget* last = nullptr;
    // Children are listed in the order they were made, so the last visible one is the newest find
    // window still open.
    for (TSFMFind* window : findChildren<TSFMFind*>(Qt::FindDirectChildrenOnly))
        if (window->isVisible())
            last = window;
    FindWindowOpen = true;
    // FindWindow points at the newest window only; earlier ones stay open and are reached as
    // children of the manager.
    FindWindow = new TSFMFind(dm_, *this);
    // Placed before it is shown, so it does not appear in one spot and jump to another. The first
    // window has no neighbour and keeps its own position.
    if (last)
        PlaceBeside(*FindWindow, *last);
    FindWindow->show();
    // The new window takes the keyboard, also from an earlier find window.
    FindWindow->raise();
    FindWindow->activateWindow();
    // The cursor goes straight into the search box, ready for typing.
    FindWindow->edtFind->setFocus();
}

// A spontaneous hide comes from the window system, as when minimising; a hide made by the program
// means that the manager is closing.
void TfrmSFM::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Closing the manager closes its find windows; a minimised one keeps them.
    if (!event->spontaneous())
        for (TSFMFind* window : findChildren<TSFMFind*>(Qt::FindDirectChildrenOnly))
            window->close();
}

// Takes the window in which View and Reports show their output, or null for none. Only the pointer
// is kept, so the window must stay alive until another one or null is set.
void TfrmSFM::SetReportPreview(TReportPreview* preview)
{
    preview_ = preview;
    for (QPushButton* button : {butRecordSheet, butReports})
        button->setEnabled(preview != nullptr);
    for (QAction* action : {mnuView, mnuReports})
        action->setEnabled(preview != nullptr);
}

void TfrmSFM::butRecordSheetClick()
{
    // The button is disabled without a preview; this also covers a direct call.
    if (!preview_)
        return;
    const TFindHidden hidden(*this);
    const TStaffState state = PageState();
    const std::int32_t id = ChosenId(state);
    if (id < 0)
        return;
    if (id == 0) {
        dm_.ShowInfo(QStringLiteral("No records to display"));
        return;
    }
    // The builder holds the state and id by value, so the sheet is for the member chosen now,
    // wherever the list's cursor stands when it runs.
    preview_->ShowReport(
        [this, state, id] { return PrepareRecordSheet(dm_, state, id, services_.Clock().Today()); });
}

void TfrmSFM::butReportsClick()
{
    if (!preview_)
        return;
    const TFindHidden hidden(*this);
    // Made anew for each use and handed the same preview window that View uses.
    TfrmSFMRep reports(context_, dm_, services_, *preview_, this);
    services_.Modal().Run(reports);
}
