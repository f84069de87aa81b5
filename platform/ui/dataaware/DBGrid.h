// A data grid: a table view over a TDataSetModel whose current row is the
// dataset's current record both ways (moving the selection moves the
// dataset, posting the record left; moving the dataset moves the
// selection). Rows are selected whole. Cells with a pick list are edited
// through a drop-down list that ignores typed keys, cells with an edit mask
// through a masked line edit. An open cell editor commits when the dataset
// writes the record, and, with PostOnExit, the focus leaving the grid posts
// a pending edit or insert.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

namespace ui {

class TDataSetModel;

// The drop-down list of a pick-list cell: chosen with the mouse or the
// arrow keys; typed text changes nothing.
class TPickListEditor final : public QComboBox {
public:
    explicit TPickListEditor(QWidget* parent) : QComboBox(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TDBGridDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // The cell editor open now, if any.
    QWidget* OpenEditor() const { return editor_; }

private:
    mutable QPointer<QWidget> editor_;
};

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    void SetDataSetModel(TDataSetModel* model);
    TDataSetModel* DataSetModel() const { return model_; }
    bool PostOnExit() const { return postOnExit_; }
    void SetPostOnExit(bool value) { postOnExit_ = value; }
    // Commits the open cell editor's text to the model.
    void CommitEditor();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void FollowModel(int row);
    void FocusChanged(QWidget* old, QWidget* now);

    TDataSetModel* model_ = nullptr;
    TDBGridDelegate delegate_;
    bool following_ = false;
    bool postOnExit_ = false;
};

} // namespace ui
