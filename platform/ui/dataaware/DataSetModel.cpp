/*
 * Keeps a snapshot of a dataset's records for Qt views and writes cell edits back through the
 * fields. Link events arrive in Reload, FollowCurrent or RefreshCurrentRow, which renew the rows,
 * the current row or single cells and then signal the views. In the other direction setData calls
 * MoveToRow, because the fields give access to the current record only, and then writes the field.
 * The model's own cursor movements raise the same link events, so walking_ makes Reload ignore
 * them and navigating_ reduces them to finding the current row. Rows are matched by bookmark
 * across reloads, since their numbers can shift.
 */
#include "DataSetModel.h"

#include "FieldDataLink.h"
#include "MessageService.h"
#include "UiServices.h"
#include "UiText.h"

namespace ui {

namespace {

// Accepts null, as a column may be bound to no field.
bool IsBoolean(const db::TField* field) { return field && field->DataType() == db::ftBoolean; }

bool IsEditing(const db::TDataSet& ds) { return ds.State() == db::dsEdit || ds.State() == db::dsInsert; }

} // namespace

// The model's view of the dataset. Two buffers are enough to see a new
// record's neighbour, which places its row.
class TDataSetModel::TLink final : public db::TDataLink {
public:
    explicit TLink(TDataSetModel& model) : model_(model) { SetBufferCount(2); }

protected:
    void ActiveChanged() override { model_.Reload(); }
    void DataSetChanged() override { model_.Reload(); }
    void LayoutChanged() override { model_.Reload(); }
    void DataSetScrolled(int) override { model_.FollowCurrent(); }
    void RecordChanged(db::TField* field) override { model_.RefreshCurrentRow(field); }
    void UpdateData() override { emit model_.updateDataRequested(); }

private:
    TDataSetModel& model_;
};

TDataSetModel::TDataSetModel(TUiServices& services, QObject* parent)
    : QAbstractTableModel(parent), services_(services), link_(std::make_unique<TLink>(*this)) {}

TDataSetModel::~TDataSetModel() {
    // Set before detaching, so that an event the link sends on the way out finds Reload returning
    // at once instead of resetting a model under destruction.
    destroying_ = true;
    link_->SetDataSource(nullptr);
}

db::TDataSource* TDataSetModel::DataSource() const { return link_->DataSource(); }

// Null also stands for a dataset that is attached but closed, so callers need a single check.
db::TDataSet* TDataSetModel::DataSet() const { return link_->Active() ? link_->DataSet() : nullptr; }

void TDataSetModel::SetDataSource(db::TDataSource* source) {
    link_->SetDataSource(source);
    // An active link has read the rows already.
    if (!link_->Active()) Reload();
}

void TDataSetModel::SetColumns(std::vector<TDataSetColumn> columns) {
    columns_ = std::move(columns);
    // The old cells are laid out by the old columns and must go before Reload. Empty rows also
    // force ReplaceRows into a full reset; columns differing only in title have the same fields
    // and would otherwise pass as unchanged. Marks are lost with the rows.
    beginResetModel();
    bound_.clear();
    rows_.clear();
    currentRow_ = -1;
    endResetModel();
    Reload();
}

void TDataSetModel::SetReadOnly(bool value) {
    readOnly_ = value;
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TDataSetModel::SetMultiSelect(bool value) {
    if (value == multiSelect_) return;
    // Switching the mark column on or off shifts the other columns by one, hence the reset. Views
    // lose their current cell in it, so the row is announced again although it is the same.
    beginResetModel();
    multiSelect_ = value;
    endResetModel();
    SetCurrentRow(currentRow_, true);
}

const TDataSetModel::TBound* TDataSetModel::Bound(int column) const {
    // With the mark column shown, view column 3 is bound_[2], and column 0 becomes -1 and yields
    // nullptr.
    const int c = FieldColumn(column);
    return c >= 0 && c < static_cast<int>(bound_.size()) ? &bound_[static_cast<std::size_t>(c)] : nullptr;
}

db::TField* TDataSetModel::ColumnField(int column) const {
    const TBound* b = Bound(column);
    return b ? b->Field : nullptr;
}

bool TDataSetModel::IsBooleanColumn(int column) const { return IsBoolean(ColumnField(column)); }

// ---------------------------------------------------------------------------
// Following the dataset

std::vector<TDataSetModel::TBound> TDataSetModel::BindColumns() const {
    std::vector<TBound> bound;
    if (db::TDataSet* ds = DataSet()) {
        if (columns_.empty()) {
            for (db::TField* field : ds->Fields().List())
                if (field->Visible) bound.push_back({{field->FieldName()}, field});
        } else {
            // A field that is not found stays null: its column remains, with blank cells, and
            // CanEdit refuses it.
            for (const TDataSetColumn& column : columns_) bound.push_back({column, ds->FindField(column.FieldName)});
        }
    } else {
        // A closed dataset still shows the configured columns, so the header keeps its titles.
        for (const TDataSetColumn& column : columns_) bound.push_back({column, nullptr});
    }
    return bound;
}

TDataSetModel::TRow TDataSetModel::ReadRecord(const std::vector<TBound>& bound) const {
    // Reads the record the link stands on. Each bound column adds exactly one cell, blank if it
    // has no field, so cell and column positions agree. Field access may throw, so callers run
    // this inside ReportDataErrors.
    TRow row;
    row.Bookmark = link_->DataSet()->GetBookmark();
    row.Cells.reserve(bound.size());
    for (const TBound& b : bound) {
        if (!b.Field)
            row.Cells.emplace_back();
        else if (IsBoolean(b.Field))
            row.Cells.push_back(b.Field->IsNull() ? QString() : QString(b.Field->AsBoolean() ? u'1' : u'0'));
        else
            row.Cells.push_back(FieldText(*b.Field, true));
    }
    return row;
}

void TDataSetModel::Reload() {
    if (destroying_ || walking_) return;
    db::TDataSet* ds = DataSet();
    if (!ds) {
        beginResetModel();
        // Binding again drops the pointers to the fields of the dataset just closed.
        bound_ = BindColumns();
        rows_.clear();
        currentRow_ = -1;
        endResetModel();
        // currentRow_ is already -1 here, so without the forced call the views would not hear of
        // it.
        SetCurrentRow(-1, true);
        return;
    }
    // MoveToRow is jumping to a record: only the current row changes, and the list need not be
    // read again.
    if (navigating_) {
        FollowCurrent();
        return;
    }
    // Only browse state allows a walk. Walking moves the cursor, and leaving the record would post
    // or cancel an edit or insert in progress.
    switch (ds->State()) {
    case db::dsBrowse: Walk(); break;
    case db::dsInsert: ShowPendingInsert(); break;
    case db::dsEdit: RefreshCurrentRow(nullptr); break;
    default: break;
    }
}

// Reads the whole dataset into local lists and swaps them in only on success. The cursor goes back
// to where it stood before the controls are enabled.
void TDataSetModel::Walk() {
    db::TDataSet* ds = DataSet();
    std::vector<TBound> bound;
    std::vector<TRow> rows;
    // Stays set until after EnableControls, whose notification would otherwise call Reload and
    // start another walk.
    walking_ = true;
    const bool read = ReportDataErrors(services_, [&] {
        const db::TBookmark here = ds->GetBookmark();
        ds->DisableControls();
        try {
            bound = BindColumns();
            ds->First();
            while (!ds->Eof()) {
                rows.push_back(ReadRecord(bound));
                ds->Next();
            }
            // An empty bookmark means there was no record to return to.
            if (!here.empty()) {
                try {
                    ds->GotoBookmark(here);
                } catch (const rtl::Exception&) {
                    // The record went while the list was read: stand on the first.
                    ds->First();
                }
            }
        } catch (...) {
            ds->EnableControls();
            throw;
        }
        ds->EnableControls();
    });
    walking_ = false;
    // On an error the list stays as it was.
    if (!read) return;
    ReplaceRows(std::move(bound), std::move(rows));
    // Reading is forbidden here: if the current record were still not found, FollowCurrent would
    // walk again without end.
    FollowCurrent(false);
}

void TDataSetModel::ReplaceRows(std::vector<TBound> bound, std::vector<TRow> rows) {
    // Marks move to the new rows by bookmark, so they survive reordering, and the mark of a
    // vanished record disappears. This compares each new row with each old one: 300 rows against
    // 300 take 90,000 steps, acceptable for small lists only.
    for (TRow& row : rows)
        for (const TRow& old : rows_)
            if (old.Marked && old.Bookmark == row.Bookmark) row.Marked = true;
    bool sameRows = rows.size() == rows_.size();
    for (std::size_t i = 0; sameRows && i < rows.size(); ++i)
        sameRows = rows[i].Bookmark == rows_[i].Bookmark && !rows_[i].Pending;
    bool sameColumns = bound.size() == bound_.size();
    for (std::size_t c = 0; sameColumns && c < bound.size(); ++c) sameColumns = bound[c].Field == bound_[c].Field;
    // With the same records and fields, only the cell contents can differ. Announcing just those
    // spares the views a reset, which would cost them their selection and scroll position.
    if (sameRows && sameColumns && !rows.empty()) {
        bound_ = std::move(bound);
        rows_ = std::move(rows);
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    bound_ = std::move(bound);
    rows_ = std::move(rows);
    // Makes the following FollowCurrent announce the row even if its number is unchanged, as views
    // drop their selection on a reset.
    currentRow_ = -1;
    endResetModel();
}

void TDataSetModel::ShowPendingInsert() {
    db::TDataSet* ds = DataSet();
    // The dataset may report changes repeatedly during one insert. Removing the earlier pending
    // row keeps it single and lets the row numbers below count real records only.
    for (int r = 0; r < rowCount(); ++r)
        if (rows_[static_cast<std::size_t>(r)].Pending) {
            beginRemoveRows({}, r, r);
            rows_.erase(rows_.begin() + r);
            endRemoveRows();
            break;
        }
    // The new record stands in the buffers between its neighbours: its row
    // goes before the record after it, else after the record before it.
    int at = rowCount();
    // Inserting before row 4 gives active 0 of 2 buffers: the neighbour at offset 1 is row 4, so
    // the new row becomes 4 and the old one 5. Appending after row 9 gives active 1: the neighbour
    // at offset -1 is row 9, so the new row becomes 10. If the neighbour is not among the rows,
    // the new row goes last.
    const int active = link_->ActiveRecord();
    auto rowBeside = [&](int offset) {
        link_->SetActiveRecord(active + offset);
        const int row = RowOfBookmark(ds->GetBookmark());
        // The link must point at the new record again before its fields are read.
        link_->SetActiveRecord(active);
        return row;
    };
    if (active + 1 < link_->RecordCount()) {
        if (const int next = rowBeside(1); next >= 0) at = next;
    } else if (active > 0) {
        if (const int prior = rowBeside(-1); prior >= 0) at = prior + 1;
    }
    TRow row;
    // If reading fails, the row still appears, with blank cells to match the columns.
    if (!ReportDataErrors(services_, [&] { row = ReadRecord(bound_); })) row.Cells.resize(bound_.size());
    // An unposted record has no lasting bookmark; an empty one keeps RowOfBookmark from matching
    // this row.
    row.Bookmark.clear();
    row.Pending = true;
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, std::move(row));
    endInsertRows();
    // Forced because the number may be the old one: inserting before current row 4 makes the new
    // record row 4.
    SetCurrentRow(at, true);
}

void TDataSetModel::FollowCurrent(bool mayRead) {
    db::TDataSet* ds = DataSet();
    if (!ds) return;
    int row = -1;
    // The pending row has no bookmark, so it is found by its flag.
    if (ds->State() == db::dsInsert) {
        for (int r = 0; r < rowCount(); ++r)
            if (rows_[static_cast<std::size_t>(r)].Pending) row = r;
    } else {
        row = RowOfBookmark(ds->GetBookmark());
        // Walk is held back during a jump, which must not start another cursor movement, and
        // outside browse state, where it would end the edit.
        if (row < 0 && mayRead && !navigating_ && ds->State() == db::dsBrowse && !ds->IsEmpty()) {
            Walk();
            return;
        }
    }
    // From -1 the signal is sent even if the result is -1 again, so views settle after a reset.
    SetCurrentRow(row, currentRow_ < 0);
}

// `always` is for cases where the number is unchanged but the record behind it, or the view's own
// selection, may not be.
void TDataSetModel::SetCurrentRow(int row, bool always) {
    if (row == currentRow_ && !always) return;
    currentRow_ = row;
    emit currentRowChanged(row);
}

// Copies the changed field's cell and those of calculated fields, which may depend on it; a null
// field means all cells. The row's bookmark, mark and pending flag stay as they are.
void TDataSetModel::RefreshCurrentRow(db::TField* field) {
    db::TDataSet* ds = DataSet();
    if (!ds || walking_ || currentRow_ < 0 || currentRow_ >= rowCount()) return;
    TRow& row = rows_[static_cast<std::size_t>(currentRow_)];
    // A new record's defaults arrive before its row is shown.
    if (ds->State() == db::dsInsert && !row.Pending) return;
    if (ds->State() != db::dsBrowse && !IsEditing(*ds)) return;
    TRow fresh;
    if (!ReportDataErrors(services_, [&] { fresh = ReadRecord(bound_); })) return;
    for (std::size_t c = 0; c < bound_.size() && c < row.Cells.size(); ++c)
        if (!field || bound_[c].Field == field || (bound_[c].Field && bound_[c].Field->Calculated()))
            row.Cells[c] = fresh.Cells[c];
    emit dataChanged(index(currentRow_, 0), index(currentRow_, columnCount() - 1));
}

// ---------------------------------------------------------------------------
// Rows, marks and moving

db::TBookmark TDataSetModel::RowBookmark(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].Bookmark : db::TBookmark();
}

int TDataSetModel::RowOfBookmark(const db::TBookmark& bookmark) const {
    // The pending row's bookmark is empty too, and must not count as a match.
    if (bookmark.empty()) return -1;
    for (int r = 0; r < rowCount(); ++r)
        if (rows_[static_cast<std::size_t>(r)].Bookmark == bookmark) return r;
    return -1;
}

bool TDataSetModel::IsMarked(int row) const {
    return row >= 0 && row < rowCount() && rows_[static_cast<std::size_t>(row)].Marked;
}

bool TDataSetModel::IsMarked(const db::TBookmark& bookmark) const { return IsMarked(RowOfBookmark(bookmark)); }

void TDataSetModel::SetMarked(int row, bool marked) {
    // A marked pending row would put an empty bookmark into MarkedBookmarks.
    if (row < 0 || row >= rowCount() || rows_[static_cast<std::size_t>(row)].Pending) return;
    rows_[static_cast<std::size_t>(row)].Marked = marked;
    // Without the mark column, column 0 is a field's column and has not changed.
    if (multiSelect_) emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

void TDataSetModel::MarkAll() {
    for (int r = 0; r < rowCount(); ++r) SetMarked(r, true);
}

void TDataSetModel::UnmarkAll() {
    for (int r = 0; r < rowCount(); ++r) SetMarked(r, false);
}

std::vector<db::TBookmark> TDataSetModel::MarkedBookmarks() const {
    std::vector<db::TBookmark> marked;
    for (const TRow& row : rows_)
        if (row.Marked) marked.push_back(row.Bookmark);
    return marked;
}

bool TDataSetModel::MoveToRow(int row) {
    db::TDataSet* ds = DataSet();
    if (!ds || row < 0 || row >= rowCount()) return false;
    // No CheckBrowseMode here: an edit under way on this row goes on, which lets setData write
    // several cells before the record is posted.
    if (row == currentRow_) return !rowCheck_ || rowCheck_();
    // Copied by value, because CheckBrowseMode can rebuild rows_. With rows A, B, pending, C,
    // moving to row 3 cancels an unmodified insert and C becomes row 2; its bookmark still leads
    // there.
    const db::TBookmark target = rows_[static_cast<std::size_t>(row)].Bookmark;
    const bool moved = ReportDataErrors(services_, [&] {
        // Leaving the record posts or cancels its edit; the rows may change.
        ds->CheckBrowseMode();
        // Set only after CheckBrowseMode, so that the reload caused by a post or cancel reads the
        // full list, while the jump's own events just look up the row.
        navigating_ = true;
        try {
            ds->GotoBookmark(target);
        } catch (...) {
            navigating_ = false;
            throw;
        }
        navigating_ = false;
    });
    if (!moved) {
        // Stay where the dataset is; a record that went shows as gone.
        if (ds->State() == db::dsBrowse) Walk();
        // The number is usually unchanged, but the view has already selected the target row and
        // must be sent back.
        SetCurrentRow(currentRow_, true);
        return false;
    }
    return !rowCheck_ || rowCheck_();
}

bool TDataSetModel::PostPending() {
    db::TDataSet* ds = DataSet();
    // With nothing being edited there is nothing to post, which counts as success.
    if (!ds || !IsEditing(*ds)) return true;
    return ReportDataErrors(services_, [&] { ds->CheckBrowseMode(); });
}

// ---------------------------------------------------------------------------
// The Qt model

int TDataSetModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(bound_.size()) + (multiSelect_ ? 1 : 0);
}

bool TDataSetModel::CanEdit(const TBound& bound) const {
    const db::TDataSource* source = link_->DataSource();
    // Only stored fields qualify, not calculated ones. With AutoEdit off, cells open only while
    // the dataset is already being edited, so the answer can change from one call to the next.
    return !readOnly_ && !bound.Column.ReadOnly && bound.Field && bound.Field->FieldKind() == db::TFieldKind::fkData &&
           bound.Field->CanModify() && link_->Active() && !link_->ReadOnly() && source &&
           (source->AutoEdit || link_->Editing());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const TRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (multiSelect_ && index.column() == 0)
        return role == Qt::CheckStateRole ? QVariant(row.Marked ? Qt::Checked : Qt::Unchecked) : QVariant();
    const TBound* b = Bound(index.column());
    if (!b) return {};
    const auto c = static_cast<std::size_t>(FieldColumn(index.column()));
    const QString cell = c < row.Cells.size() ? row.Cells[c] : QString();
    const bool boolean = IsBoolean(b->Field);
    switch (role) {
    // A Boolean shows as a check box only, without "0" or "1" beside it.
    case Qt::DisplayRole: return boolean ? QVariant() : QVariant(cell);
    case Qt::EditRole:
        if (boolean) return {};
        // The current record's edit text comes from its field.
        if (index.row() == currentRow_ && b->Field) {
            try {
                return FieldText(*b->Field, false);
            } catch (const rtl::Exception&) {
                return cell;
            }
        }
        return cell;
    case Qt::CheckStateRole:
        if (!boolean) return {};
        // A Null Boolean has a null string as its cell and so appears unchecked.
        return cell == QLatin1String("1") ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        if (b->Column.Alignment) return QVariant::fromValue(*b->Column.Alignment | Qt::AlignVCenter);
        // A column without a field gives a null cast and aligns left.
        return QVariant::fromValue((dynamic_cast<const db::TNumericField*>(b->Field) ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    case PickListRole: return b->Column.PickList;
    case EditMaskRole: return b->Column.EditMask;
    default: return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const TBound* b = Bound(section);
    // Covers the mark column, for which the base class would show a section number.
    if (!b) return QString();
    if (!b->Column.Title.isEmpty()) return b->Column.Title;
    return ToQString(b->Field ? b->Field->DisplayLabel() : b->Column.FieldName);
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (multiSelect_ && index.column() == 0) return f | Qt::ItemIsUserCheckable;
    const TBound* b = Bound(index.column());
    // Booleans toggle in place through their check box and never open a cell editor.
    if (b && CanEdit(*b)) f |= IsBoolean(b->Field) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

// Checks the value, makes the row's record current, then writes through the field. The cell is not
// touched here; the link's RecordChanged refreshes it from the field.
bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return false;
    if (multiSelect_ && index.column() == 0) {
        if (role != Qt::CheckStateRole) return false;
        SetMarked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    const TBound* b = Bound(index.column());
    if (!b || !CanEdit(*b)) return false;
    const bool boolean = IsBoolean(b->Field);
    if (role != (boolean ? Qt::CheckStateRole : Qt::EditRole)) return false;
    const QString text = value.toString();
    QString refusal;
    // Tested before any movement, so a refused text leaves the dataset and its current edit as
    // they were.
    if (!boolean && !FieldCanHold(b->Field, text, &refusal)) {
        services_.Messages().ShowError(refusal);
        return false;
    }
    // MoveToRow may post a record and rebuild bound_, which leaves `b` dangling. The column number
    // is kept and looked up again afterwards.
    const int column = index.column();
    if (!MoveToRow(index.row())) return false;
    bool written = false;
    ReportDataErrors(services_, [&] {
        const TBound* now = Bound(column);
        if (!now || !now->Field) return;
        // An editor closed without a change writes nothing.
        const bool same = boolean ? !now->Field->IsNull() && now->Field->AsBoolean() == (value.toInt() == Qt::Checked)
                                  : FieldText(*now->Field, false) == text;
        if (same) {
            written = true;
            return;
        }
        if (!link_->Editing()) link_->Edit();
        // Edit may leave the dataset out of edit state; the value is then not written and the
        // result is false.
        if (!link_->Editing()) return;
        if (boolean)
            now->Field->SetAsBoolean(value.toInt() == Qt::Checked);
        else
            SetFieldText(*now->Field, text);
        // Reached only if the field accepted the value, so an exception above leaves the result
        // false.
        written = true;
    });
    return written;
}

} // namespace ui
