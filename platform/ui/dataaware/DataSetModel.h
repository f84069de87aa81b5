// A Qt table model over a dataset, seen through a data link: one row per
// record, known by its bookmark, with the fields' display texts, check
// boxes for Boolean columns and edits written through the fields.
//
// The lists the program shows are small (hundreds of records), so the model
// keeps a snapshot: whenever the dataset's records may have changed (opened,
// moved to either end, posted, cancelled, deleted, refreshed, relocated) it
// walks the dataset from the first record with the controls disabled and
// returns to the record it stood on. The walk moves the cursor, so a
// dataset's own scroll events run during it. A scroll only moves the current
// row; an edit updates the current row from the fields; a record being
// inserted shows as an extra row beside its neighbours until it is posted
// or cancelled. Moving to another row (MoveToRow) first posts a modified
// edit or insert, or cancels an unmodified one, as leaving a record does.
//
// Bookmarks are compared byte for byte: the datasets here make a record's
// bookmark from its position in the file and its key, the same bytes each
// time. A row whose record is gone (a jump to it fails) makes the list be
// read again.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataSource.h"

namespace ui {

class TUiServices;

struct TDataSetColumn {
    std::string FieldName;
    // The column's title; empty shows the field's display label.
    QString Title{};
    bool ReadOnly = false;
    // The values the cell takes, chosen from a list (typing is ignored).
    QStringList PickList{};
    // An edit mask for the cell's editor (see EditMask.h).
    QString EditMask{};
    // Numbers are right-aligned and other values left-aligned unless set.
    std::optional<Qt::Alignment> Alignment{};
};

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Roles that carry a column's editor settings to a delegate.
    static constexpr int PickListRole = Qt::UserRole + 1;
    static constexpr int EditMaskRole = Qt::UserRole + 2;

    explicit TDataSetModel(TUiServices& services, QObject* parent = nullptr);
    ~TDataSetModel() override;

    db::TDataSource* DataSource() const;
    void SetDataSource(db::TDataSource* source);
    db::TDataSet* DataSet() const;

    // The columns in order; none given: every visible field in field order.
    void SetColumns(std::vector<TDataSetColumn> columns);
    // The field shown in a column, or nullptr (the mark column, a field the
    // dataset lacks, or a closed dataset).
    db::TField* ColumnField(int column) const;
    bool IsBooleanColumn(int column) const;
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);

    // Multi-selection: a leading column of check boxes marks records.
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool value);
    bool IsMarked(int row) const;
    bool IsMarked(const db::TBookmark& bookmark) const;
    void SetMarked(int row, bool marked);
    void MarkAll();
    void UnmarkAll();
    // The marked records' bookmarks in the dataset's order.
    std::vector<db::TBookmark> MarkedBookmarks() const;

    // The row of the dataset's current record; -1 when there is none.
    int CurrentRow() const { return currentRow_; }
    // The record's bookmark; empty for a record being inserted.
    db::TBookmark RowBookmark(int row) const;
    int RowOfBookmark(const db::TBookmark& bookmark) const;
    // Leaves the current record (posting or cancelling its edit) and makes
    // the record of `row` current. False, with the error shown and the
    // dataset where it was, when that fails (a record gone since the list
    // was read: the list is read again), or when the row check refuses the
    // record reached.
    bool MoveToRow(int row);
    // Asked once MoveToRow has made a row's record current (or found it
    // current already): false when that record may not be worked on (the
    // check tells the user why and has the list read again). For lists whose
    // rows are a copy of the records they show.
    void SetRowCheck(std::function<bool()> check) { rowCheck_ = std::move(check); }
    // Posts a modified edit or insert of the dataset, or cancels an
    // unmodified one (leaving the grid); false with the error shown.
    bool PostPending();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The edit text (EditRole) or a Boolean's check state (CheckStateRole)
    // goes into the field of the row's record, which becomes current and is
    // put into edit first; the mark column's check state marks the row.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // The dataset's current record is now at `row` (-1: none); views follow.
    void currentRowChanged(int row);
    // The dataset is about to write the record: an open cell editor commits.
    void updateDataRequested();

private:
    class TLink;
    friend class TLink;
    struct TRow {
        db::TBookmark Bookmark;
        // Per column: the display text, or for Boolean columns Null, "0" or "1".
        std::vector<QString> Cells;
        bool Marked = false;
        // The record being inserted.
        bool Pending = false;
    };
    struct TBound {
        TDataSetColumn Column;
        db::TField* Field = nullptr;
    };

    int FieldColumn(int column) const { return multiSelect_ ? column - 1 : column; }
    const TBound* Bound(int column) const;
    std::vector<TBound> BindColumns() const;
    TRow ReadRecord(const std::vector<TBound>& bound) const;
    // The dataset's records may have changed: read them again.
    void Reload();
    void Walk();
    void ShowPendingInsert();
    void ReplaceRows(std::vector<TBound> bound, std::vector<TRow> rows);
    // Finds the dataset's current record among the rows; one the rows lack
    // (added since they were read) makes them be read again when `mayRead`.
    void FollowCurrent(bool mayRead = true);
    void SetCurrentRow(int row, bool always);
    void RefreshCurrentRow(db::TField* field);
    bool CanEdit(const TBound& bound) const;

    TUiServices& services_;
    std::unique_ptr<TLink> link_;
    std::function<bool()> rowCheck_;
    std::vector<TDataSetColumn> columns_;
    std::vector<TBound> bound_;
    std::vector<TRow> rows_;
    int currentRow_ = -1;
    bool readOnly_ = false;
    bool multiSelect_ = false;
    // Set while the model itself moves the dataset or walks it.
    bool navigating_ = false;
    bool walking_ = false;
    bool destroying_ = false;
};

} // namespace ui
