#include "StaffGrid.h"

#include "DateTime.h"
#include "FormatSettings.h"
#include "StaffWidgets.h"
#include "UiText.h"

#include <QHeaderView>
#include <QScrollBar>

namespace {

struct TGridColumn {
    const char* Field;
    const char* Title;
};

const TGridColumn PersonalData[] = {
    {"StaffPayrollNumber", "Payroll Number"}, {"StaffSurname", "Surname"},
    {"StaffFirstName", "First Name"},         {"StaffDateOfBirth", "Date of Birth"},
    {"StaffDepartment", "Department"},        {"StaffPositionTitle", "Position Title"},
};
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

template <std::size_t N>
void AddBand(std::vector<ui::TDataSetColumn>& columns, const TGridColumn (&band)[N], bool readOnly)
{
    for (const TGridColumn& column : band) {
        ui::TDataSetColumn c;
        c.FieldName = column.Field;
        c.Title = QString::fromLatin1(column.Title);
        c.ReadOnly = readOnly || std::string_view(column.Field) == LengthServiceColumn;
        columns.push_back(std::move(c));
    }
}

} // namespace

std::vector<ui::TDataSetColumn> StaffGridColumns(TStaffState state)
{
    std::vector<ui::TDataSetColumn> columns;
    if (state == TStaffState::Current) {
        AddBand(columns, PersonalData, false);
        AddBand(columns, Recruitment, false);
        AddBand(columns, StartUp, false);
        AddBand(columns, PerformanceReview, false);
        AddBand(columns, MandatoryTraining, false);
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
            else if (field == "StaffDateOfBirth")
                column.EditMask = QStringLiteral("!99/99/0000;1; ");
            else if (field == "StaffStartDate" || field == "StaffProbationDateDue")
                column.EditMask = QStringLiteral("!99/99/00;1; ");
        }
        return columns;
    }
    const bool deleted = state == TStaffState::Deleted;
    if (deleted)
        AddBand(columns, DeleteData, true);
    AddBand(columns, PersonalData, true);
    AddBand(columns, TerminationDetails, deleted);
    AddBand(columns, Recruitment, true);
    AddBand(columns, StartUp, true);
    AddBand(columns, PerformanceReview, true);
    AddBand(columns, MandatoryTraining, true);
    if (!deleted)
        for (ui::TDataSetColumn& column : columns)
            if (column.FieldName == "StaffSalaryRate")
                column.ReadOnly = false;
    return columns;
}

QString LengthServiceText(std::optional<double> years)
{
    if (!years || *years == 0)
        return QStringLiteral(" ");
    return QString::number(*years, 'f', 1);
}

// ---- the list model ----------------------------------------------------------------------------

TStaffListModel::TStaffListModel(ui::TUiServices& services, TStaffState state, QObject* parent)
    : ui::TDataSetModel(services, parent), state_(state), columns_(StaffGridColumns(state))
{
    SetColumns(columns_);
    lengthColumn_ = ColumnOf(LengthServiceColumn);
    startColumn_ = ColumnOf("StaffStartDate");
    terminationColumn_ = ColumnOf("StaffTerminationDate");
}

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
        if (role != Qt::DisplayRole)
            return role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        auto dateAt = [&](int column) {
            const QString text = ui::TDataSetModel::data(this->index(index.row(), column)).toString();
            if (text.trimmed().isEmpty())
                return QDate();
            try {
                return DateOfValue(rtl::StrToDate(ui::ToAnsiOrRaise(text), rtl::DefaultFormatSettings()));
            } catch (const std::exception&) {
                return QDate();
            }
        };
        return LengthServiceText(
            LengthOfService(state_, dateAt(startColumn_), dateAt(terminationColumn_), QDate()));
    }
    return ui::TDataSetModel::data(index, role);
}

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

bool TStaffListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const bool boolean = IsBooleanColumn(index.column());
    if (role != (boolean ? Qt::CheckStateRole : Qt::EditRole))
        return false;
    const QString text = boolean ? (value.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False"))
                                 : value.toString();
    if (!boolean && ui::TDataSetModel::data(index, Qt::EditRole).toString() == text)
        return true;
    return writer_(index.row(), ColumnField(index.column())->FieldName(), text);
}

// ---- frozen columns ----------------------------------------------------------------------------

TStaffGrid::TStaffGrid(int maxFrozen, QWidget* parent) : ui::TDBGrid(parent), maxFrozen_(maxFrozen) {}

bool TStaffGrid::FreezeMore()
{
    const int columns = model() ? model()->columnCount() : 0;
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

void TStaffGrid::UpdateFrozen()
{
    if (frozen_ == 0) {
        delete overlay_;
        overlay_ = nullptr;
        return;
    }
    if (!overlay_) {
        overlay_ = new QTableView(this);
        overlay_->setModel(model());
        overlay_->setSelectionModel(selectionModel());
        overlay_->setSelectionBehavior(QAbstractItemView::SelectRows);
        overlay_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        overlay_->setFocusPolicy(Qt::NoFocus);
        overlay_->verticalHeader()->hide();
        overlay_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        overlay_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        overlay_->setStyleSheet(QStringLiteral("QTableView { border: none; border-right: 2px solid palette(mid); }"));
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
    for (int r = 0; r < model()->rowCount(); ++r)
        overlay_->setRowHeight(r, rowHeight(r));
    int width = 0;
    for (int c = 0; c < frozen_; ++c)
        width += columnWidth(c);
    overlay_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), width,
                          viewport()->height() + horizontalHeader()->height());
    overlay_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void TStaffGrid::resizeEvent(QResizeEvent* event)
{
    ui::TDBGrid::resizeEvent(event);
    if (overlay_)
        UpdateFrozen();
}

void TStaffGrid::scrollContentsBy(int dx, int dy)
{
    ui::TDBGrid::scrollContentsBy(dx, dy);
    if (overlay_ && dy != 0)
        overlay_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}
