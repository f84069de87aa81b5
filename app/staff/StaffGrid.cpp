/*
 * Describes the staff lists' columns in static tables and builds from them the column settings,
 * the title bands, the list model and the grid. StaffGridColumns and StaffGridBands walk the same
 * band order from BandsOf, which keeps each band above its own columns. The model calculates the
 * length of service from two other cells and hands edits to a writer instead of storing them. The
 * grid freezes its leading columns by laying a second table view over its left side; UpdateFrozen
 * creates, lines up and removes that view, and is called again whenever the freeze count, a column
 * width or the grid's size changes.
 */
#include "StaffGrid.h"

#include "DM1.h"

#include "DateTime.h"
#include "EditMask.h"
#include "FormatSettings.h"
#include "StaffWidgets.h"
#include "UiText.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <span>

namespace {

// A database field and the title shown for it. The order of the entries in the tables below is the
// order of the columns on screen.
struct TGridColumn {
    const char* Field;
    const char* Title;
};

const TGridColumn PersonalData[] = {
    {"StaffPayrollNumber", "Payroll Number"}, {"StaffSurname", "Surname"},
    {"StaffFirstName", "First Name"},         {"StaffDateOfBirth", "Date of Birth"},
    {"StaffDepartment", "Department"},        {"StaffPositionTitle", "Position Title"},
};
// LengthServiceColumn stands among the fields here, but the model calculates its cells instead of
// reading them.
const TGridColumn TerminationDetails[] = {
    {"StaffTerminationDate", "Termination Date"},
    {LengthServiceColumn, "Length Service (years)"},
    {"StaffExitSurveyConducted", "Exit Survey Conducted"},
    {"StaffWasControllable", "Was Controllable"},
    {"StaffWouldReemploy", "Would Reemploy"},
};
const TGridColumn Recruitment[] = {
    {"StaffSource", "Source"},         {"StaffStartDate", "Start Date"},
    {"StaffRecruitmentDocs", "Resume Int. Guide & Ref. Checks"},
    {"StaffStatus", "Status"},         {"StaffSalary", "Wage / Salary"},
    {"StaffHourlyRate", "Hourly Rate"}, {"StaffSalaryRate", "Salary $"},
    {"StaffLeaveLoading", "Leave Loading"}, {"StaffAllowances", "Allowances"},
};
const TGridColumn StartUp[] = {
    {"StaffSignedLOF", "Signed Letter of Offer"},
    {"StaffActionFormCompleted", "Staff Action Form Completed"},
    {"StaffCopyOfIDFiled", "ID on File Copy on file"},
    {"StaffSignedPD", "Signed Position Description"},
    {"StaffTaxDecReceived", "Tax Dec/ Super Form on File"},
    {"StaffOCSigned", "Orientation Checklist"},
};
const TGridColumn PerformanceReview[] = {
    {"StaffProbationDateDue", "Probation Date Due"},
    {"StaffProbationReviewCompleted", "Probation Review Completed"},
    {"StaffPerformanceReviewMonthDue", "Performance Review Month"},
    {"StaffPerformanceReviewCompleted", "Performance Review Completed"},
    {"StaffPerformanceReviewRating", "Last PR or Interview Rating"},
};
const TGridColumn MandatoryTraining[] = {
    {"StaffMandatoryTraining1", "Mandatory Training 1"},
    {"StaffMandatoryTraining1Completed", "Mandatory Training 1 Completed"},
    {"StaffMandatoryTraining2", "Mandatory Training 2"},
    {"StaffMandatoryTraining2Completed", "Mandatory Training 2 Completed"},
};
const TGridColumn DeleteData[] = {{"StaffDeleteDate", "Date"}, {"StaffDeleteNote", "Note"}};

// Columns only refers to one of the static tables above and copies nothing. A line added to a
// table therefore reaches both the column list and the band's width.
struct TBandDef {
    const char* Caption;
    QColor Colour;
    std::span<const TGridColumn> Columns;
};

// There is one object for each band, and BandsOf hands out its address. StaffGridColumns compares
// such an address to recognise the termination band, so these must not be copied.
const TBandDef PersonalBand{"Personal Data", QColor(0xbf, 0xd7, 0xea), PersonalData};
const TBandDef RecruitmentBand{"Recruitment", QColor(0xc8, 0xe6, 0xc9), Recruitment};
const TBandDef StartUpBand{"Start Up", QColor(0xff, 0xe0, 0xb2), StartUp};
const TBandDef ReviewBand{"Performance Review", QColor(0xe1, 0xbe, 0xe7), PerformanceReview};
const TBandDef TrainingBand{"Mandatory Training", QColor(0xff, 0xf5, 0x9d), MandatoryTraining};
const TBandDef TerminationBand{"Termination Details", QColor(0xff, 0xcd, 0xd2), TerminationDetails};
const TBandDef DeleteBand{"Delete Data", QColor(0xcf, 0xd8, 0xdc), DeleteData};

// The bands of a list's grid from left to right.
std::vector<const TBandDef*> BandsOf(TStaffState state)
{
    // Deleted leaves the switch and takes the return below, which holds all seven bands.
    switch (state) {
    case TStaffState::Current:
        return {&PersonalBand, &RecruitmentBand, &StartUpBand, &ReviewBand, &TrainingBand};
    case TStaffState::Terminated:
        return {&PersonalBand, &TerminationBand, &RecruitmentBand, &StartUpBand, &ReviewBand, &TrainingBand};
    case TStaffState::Deleted:
        break;
    }
    return {&DeleteBand, &PersonalBand, &TerminationBand, &RecruitmentBand, &StartUpBand, &ReviewBand, &TrainingBand};
}

} // namespace

// Lays the bands' columns end to end, then adds pick lists, date masks and exceptions by field
// name. The result's order must stay that of StaffGridBands, which counts column positions from
// the same tables.
std::vector<ui::TDataSetColumn> StaffGridColumns(TStaffState state)
{
    // The current list is edited in place; the others only where noted below.
    const bool current = state == TStaffState::Current;
    std::vector<ui::TDataSetColumn> columns;
    for (const TBandDef* band : BandsOf(state))
        for (const TGridColumn& column : band->Columns) {
            ui::TDataSetColumn c;
            c.FieldName = column.Field;
            c.Title = QString::fromLatin1(column.Title);
            // The length of service is locked in each list because there is no field to write.
            // Otherwise StaffDepartment is open in the current list and locked in the terminated
            // one, while StaffExitSurveyConducted is open in the terminated list and locked in the
            // deleted one.
            c.ReadOnly = std::string_view(column.Field) == LengthServiceColumn ||
                         !(current || (state == TStaffState::Terminated && band == &TerminationBand));
            columns.push_back(std::move(c));
        }
    // Pick lists and masks serve the in-place editing of the current list, so the other lists go
    // without them.
    if (current) {
        for (ui::TDataSetColumn& column : columns) {
            const std::string& field = column.FieldName;
            if (field == "StaffSource")
                column.PickList = PickList(StaffSources);
            else if (field == "StaffStatus")
                column.PickList = PickList(StaffStatusesGrid);
            else if (field == "StaffSalary")
                column.PickList = PickList(StaffPayKinds);
            else if (field == "StaffPerformanceReviewMonthDue")
                column.PickList = PickList(ReviewMonths);
            else if (field == "StaffDateOfBirth" || field == "StaffStartDate" || field == "StaffProbationDateDue")
                column.EditMask = QString::fromLatin1(ui::DateEditMask);
        }
        return columns;
    }
    // The salary rate belongs to the recruitment band, which the loop above has locked for this
    // list, so it is opened again by name.
    if (state == TStaffState::Terminated)
        for (ui::TDataSetColumn& column : columns)
            if (column.FieldName == "StaffSalaryRate")
                column.ReadOnly = false;
    return columns;
}

std::vector<ui::TColumnBand> StaffGridBands(TStaffState state)
{
    std::vector<ui::TColumnBand> bands;
    int first = 0;
    for (const TBandDef* band : BandsOf(state)) {
        const int count = static_cast<int>(band->Columns.size());
        bands.push_back({QString::fromLatin1(band->Caption), band->Colour, first, count});
        // For the current list the bands start at 0, 6, 15, 21 and 26 with 6, 9, 6, 5 and 4
        // columns, 30 in all.
        first += count;
    }
    return bands;
}

QString LengthServiceText(std::optional<double> years)
{
    // A member who has served shows the years, "0.0" for days.
    if (!years)
        return QStringLiteral(" ");
    return YearsText(*years);
}

// ---- the list model ----------------------------------------------------------------------------

TStaffListModel::TStaffListModel(ui::TUiServices& services, TStaffState state, QObject* parent)
    : ui::TDataSetModel(services, parent), state_(state), columns_(StaffGridColumns(state))
{
    SetColumns(columns_);
    // Looked up once, as the positions differ between the lists. The current list has no length or
    // termination column, so both are -1 there and data() never takes the calculated branch.
    lengthColumn_ = ColumnOf(LengthServiceColumn);
    startColumn_ = ColumnOf("StaffStartDate");
    terminationColumn_ = ColumnOf("StaffTerminationDate");
}

// The position of a field in this list, or -1 when the list does not show it.
int TStaffListModel::ColumnOf(const char* field) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].FieldName == field)
            return static_cast<int>(i);
    return -1;
}

QVariant TStaffListModel::data(const QModelIndex& index, int role) const
{
    if (index.isValid() && lengthColumn_ >= 0 && index.column() == lengthColumn_) {
        // Roles other than display and alignment get an empty value and are not passed to the base
        // class, as no field lies behind this column.
        if (role != Qt::DisplayRole)
            return role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        // Reads the date from the text the base model displays for that cell in the same row.
        // Blank text and text that does not parse both give a null date, so a bad value cannot
        // throw out of a paint. The lists with a length column also have both date columns, so the
        // positions passed are valid.
        auto dateAt = [&](int column) {
            const QString text = ui::TDataSetModel::data(this->index(index.row(), column)).toString();
            if (text.trimmed().isEmpty())
                return QDate();
            try {
                return DateOfValue(rtl::StrToDate(ui::ToAnsiOrRaise(text), ProgramFormatSettings()));
            } catch (const std::exception&) {
                return QDate();
            }
        };
        return LengthServiceText(
            LengthOfService(state_, dateAt(startColumn_), dateAt(terminationColumn_), QDate()));
    }
    return ui::TDataSetModel::data(index, role);
}

// Adds editing to the base flags only where a writer is set, the column is not read-only and a
// field stands behind it. Boolean columns get a check box, the others a text editor.
Qt::ItemFlags TStaffListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = ui::TDataSetModel::flags(index);
    if (!index.isValid() || !writer_)
        return f;
    const auto& column = columns_[static_cast<std::size_t>(index.column())];
    if (column.ReadOnly || !ColumnField(index.column()))
        return f;
    return f | (IsBooleanColumn(index.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

// Passes one changed cell to the writer and returns its answer. The model's own data is not
// touched here; the new value appears when the list is read again.
bool TStaffListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const bool boolean = IsBooleanColumn(index.column());
    if (role != (boolean ? Qt::CheckStateRole : Qt::EditRole))
        return false;
    // Only a full tick counts as "True"; a partly checked state would be written as "False".
    const QString text = boolean ? (value.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False"))
                                 : value.toString();
    // An editor closed without a change counts as success, which spares a write and a fresh read
    // of the list.
    if (!boolean && ui::TDataSetModel::data(index, Qt::EditRole).toString() == text)
        return true;
    return writer_(index.row(), ColumnField(index.column())->FieldName(), text);
}

// ---- frozen columns ----------------------------------------------------------------------------

TStaffGrid::TStaffGrid(int maxFrozen, QWidget* parent)
    : ui::TDBGrid(parent), header_(new ui::TBandHeader(this)), maxFrozen_(maxFrozen)
{
    setHorizontalHeader(header_);
    // A column resized on either side keeps the frozen part in step.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        if (overlay_)
            UpdateFrozen();
    });
    // Only the user's own drags are remembered. Widths set by code do not land in the set, so
    // FitColumns may still change those columns.
    connect(header_, &ui::TBandHeader::SectionResizedByUser, this, [this](int column) { userSized_.insert(column); });
}

void TStaffGrid::FitColumns(bool widenOnly)
{
    if (!model())
        return;
    // The rows in sight are measured (the first rows of a grid not laid out
    // yet), never every row: the rows a column's width is taken from are
    // counted by the horizontal header.
    const int inSight = viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1;
    // With a viewport 600 high and rows of 24 this is 26 rows. A viewport of 30 gives 2, which is
    // raised to 10.
    header_->setResizeContentsPrecision(std::clamp(inSight, RowsSampled, RowsMeasured));
    for (int column = 0; column < model()->columnCount(); ++column) {
        if (userSized_.count(column) || isColumnHidden(column))
            continue;
        const int wanted = std::max(sizeHintForColumn(column), header_->sectionSizeHint(column));
        // A column 120 wide that needs 90 keeps 120 with widenOnly and shrinks to 90 without it.
        if (!widenOnly || wanted > columnWidth(column))
            setColumnWidth(column, wanted);
    }
}

void TStaffGrid::SetBands(const std::vector<ui::TColumnBand>& bands)
{
    header_->SetBands(bands);
    // The overlay has a header of its own, which copies the bands only when it is created, so
    // later changes must be passed on. The cast holds because UpdateFrozen gives the overlay a
    // TBandHeader.
    if (overlay_)
        static_cast<ui::TBandHeader*>(overlay_->horizontalHeader())->SetBands(bands);
}

void TStaffGrid::MoveToNextCell()
{
    const QModelIndex next = moveCursor(QAbstractItemView::MoveNext, Qt::NoModifier);
    if (next.isValid())
        setCurrentIndex(next);
}

void TStaffGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter in an open cell editor reaches here too; the delegate then
        // commits and closes the editor, and closeEditor moves on.
        if (state() != QAbstractItemView::EditingState)
            MoveToNextCell();
        // Accepted so that Enter does not travel on to the parent, where a dialog would press its
        // default button.
        event->accept();
        return;
    }
    ui::TDBGrid::keyPressEvent(event);
}

void TStaffGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The delegate ends an edit with Enter by asking the model to submit,
    // the value committed by then.
    ui::TDBGrid::closeEditor(editor, hint);
    if (hint == QAbstractItemDelegate::SubmitModelCache)
        MoveToNextCell();
}

bool TStaffGrid::FreezeMore()
{
    const int columns = model() ? model()->columnCount() : 0;
    // At least one column must stay free to scroll: 5 columns allow 4 frozen ones even if
    // maxFrozen_ is 8. Without a model the count is 0 and nothing is frozen, so UpdateFrozen does
    // not meet a missing model on this path.
    if (frozen_ >= maxFrozen_ || frozen_ >= columns - 1)
        return false;
    ++frozen_;
    UpdateFrozen();
    return true;
}

bool TStaffGrid::FreezeLess()
{
    if (frozen_ <= 0)
        return false;
    --frozen_;
    UpdateFrozen();
    return true;
}

// Brings the overlay into line with frozen_. The overlay shows the same model and selection as the
// grid but only the first frozen_ columns, and never scrolls sideways.
void TStaffGrid::UpdateFrozen()
{
    if (frozen_ == 0) {
        delete overlay_;
        overlay_ = nullptr;
        header_->SetCoveredLeft(0);
        return;
    }
    if (!overlay_) {
        overlay_ = new QTableView(this);
        auto* overlayHeader = new ui::TBandHeader(overlay_);
        overlayHeader->SetBands(header_->Bands());
        overlay_->setHorizontalHeader(overlayHeader);
        connect(overlayHeader, &QHeaderView::sectionResized, this,
                [this](int column, int, int size) {
                    // Hiding the scrolling columns there reports them as size 0.
                    if (column < frozen_ && size > 0)
                        setColumnWidth(column, size);
                });
        connect(overlayHeader, &ui::TBandHeader::SectionResizedByUser, this,
                [this](int column) { userSized_.insert(column); });
        overlay_->setModel(model());
        // Must follow setModel, which gives the view a new selection model of its own. Sharing the
        // grid's makes a selection made in either view show in both.
        overlay_->setSelectionModel(selectionModel());
        overlay_->setSelectionBehavior(QAbstractItemView::SelectRows);
        overlay_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        overlay_->setFocusPolicy(Qt::NoFocus);
        overlay_->verticalHeader()->hide();
        overlay_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        overlay_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        overlay_->setStyleSheet(QStringLiteral("QTableView { border: none; border-right: 2px solid palette(mid); }"));
        // The scroll bars drive each other. Setting a value a bar already has emits no signal,
        // which ends the round trip.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, overlay_->verticalScrollBar(),
                &QScrollBar::setValue);
        connect(overlay_->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
        overlay_->show();
    }
    const int columns = model()->columnCount();
    for (int c = 0; c < columns; ++c) {
        overlay_->setColumnHidden(c, c >= frozen_);
        if (c < frozen_)
            overlay_->setColumnWidth(c, columnWidth(c));
    }
    // Row heights are copied one by one, since a single differing height would shift all the
    // frozen rows below it.
    for (int r = 0; r < model()->rowCount(); ++r)
        overlay_->setRowHeight(r, rowHeight(r));
    int width = 0;
    for (int c = 0; c < frozen_; ++c)
        width += columnWidth(c);
    // Starts right of the row header and inside the frame, and is as tall as the header and the
    // viewport together, so the frozen titles are covered as well.
    overlay_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), width,
                          viewport()->height() + horizontalHeader()->height());
    header_->SetCoveredLeft(width);
    overlay_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void TStaffGrid::resizeEvent(QResizeEvent* event)
{
    // The base class goes first so that the viewport has its new height when the overlay is
    // measured against it.
    ui::TDBGrid::resizeEvent(event);
    if (overlay_)
        UpdateFrozen();
}

void TStaffGrid::scrollContentsBy(int dx, int dy)
{
    ui::TDBGrid::scrollContentsBy(dx, dy);
    // Sideways scrolling is left out on purpose: the frozen columns have to stay where they are.
    if (overlay_ && dy != 0)
        overlay_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}
