/*
 * Shows dataset records in a table view and keeps the view's selection and the model's current row
 * in step. A selection change goes through currentChanged to the model's MoveToRow; the model
 * answers with currentRowChanged, which FollowModel turns back into a selection, while following_
 * stops that echo from moving the dataset again. The delegate chooses an editor from the column's
 * roles and remembers it, so that CommitEditor can push its contents into the model before a
 * record is written or the focus leaves.
 */
#include "DBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

#include "DataSetModel.h"
#include "EditMask.h"

namespace ui {

// Swallows printable characters, space included, which QComboBox would otherwise use to search or
// open the list. Arrows, Enter and Escape still reach it.
void TPickListEditor::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// TDBGridDelegate

QWidget* TDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    QWidget* editor = nullptr;
    const QStringList pickList = index.data(TDataSetModel::PickListRole).toStringList();
    const TEditMask mask(index.data(TDataSetModel::EditMaskRole).toString());
    // A pick list wins over a mask when a column has both.
    if (!pickList.isEmpty()) {
        auto* combo = new TPickListEditor(parent);
        combo->addItems(pickList);
        combo->setMaxVisibleItems(static_cast<int>(pickList.size()));
        editor = combo;
    } else if (!mask.IsEmpty()) {
        auto* edit = new TMaskEdit(parent);
        edit->SetEditMask(index.data(TDataSetModel::EditMaskRole).toString());
        editor = edit;
    } else {
        editor = QStyledItemDelegate::createEditor(parent, option, index);
    }
    // The QPointer turns null once the editor is destroyed, so nothing has to reset it.
    editor_ = editor;
    return editor;
}

void TDBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = dynamic_cast<TPickListEditor*>(editor)) {
        // The match ignores case. A text that is not in the list gives -1, and setModelData then
        // writes nothing unless an item gets chosen.
        combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
        return;
    }
    const TEditMask mask(index.data(TDataSetModel::EditMaskRole).toString());
    if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && !mask.IsEmpty()) {
        edit->setText(mask.Fit(text));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TDBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* combo = dynamic_cast<TPickListEditor*>(editor)) {
        // Only a chosen item is a value.
        if (combo->currentIndex() >= 0) model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    const TEditMask mask(index.data(TDataSetModel::EditMaskRole).toString());
    if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && !mask.IsEmpty()) {
        model->setData(index, mask.Value(edit->displayText()), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// ---------------------------------------------------------------------------
// TDBGrid

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(&delegate_);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
}

void TDBGrid::SetDataSetModel(TDataSetModel* model) {
    // Otherwise a replaced model could still move the selection.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    setModel(model);
    if (!model) return;
    connect(model, &TDataSetModel::currentRowChanged, this, [this](int row) { FollowModel(row); });
    connect(model, &TDataSetModel::updateDataRequested, this, [this] { CommitEditor(); });
    // No signal comes for a row that was current before the connection was made.
    FollowModel(model->CurrentRow());
}

void TDBGrid::CommitEditor() {
    if (QWidget* editor = delegate_.OpenEditor()) commitData(editor);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The view commits and closes an editor of the row being left first.
    QTableView::currentChanged(current, previous);
    // Moving between cells of one row leaves the dataset alone, so an edit in progress goes on. If
    // the move itself fails, the model emits its current row again and FollowModel puts the
    // selection back.
    if (following_ || !model_ || !current.isValid() || current.row() == model_->CurrentRow()) return;
    model_->MoveToRow(current.row());
}

void TDBGrid::FollowModel(int row) {
    if (!model_) return;
    following_ = true;
    if (row < 0 || row >= model_->rowCount()) {
        selectionModel()->clear();
    } else {
        int column = currentIndex().isValid() ? currentIndex().column() : -1;
        // Without a usable column, start on the first data column: 1 behind the mark column, else
        // 0. The clamp below turns 1 into 0 when the mark column is the only one.
        if (column < 0 || column >= model_->columnCount()) column = model_->MultiSelect() ? 1 : 0;
        setCurrentIndex(model_->index(row, std::min(column, model_->columnCount() - 1)));
    }
    following_ = false;
}

void TDBGrid::FocusChanged(QWidget* old, QWidget* now) {
    if (!postOnExit_ || !model_) return;
    // Cell editors are descendants of the grid, so entering one is not leaving. A null widget, as
    // when the application loses the focus, counts as outside.
    auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
    if (inside(old) && !inside(now)) {
        // The editor's text has to reach the field before the record is posted.
        CommitEditor();
        model_->PostPending();
    }
}

} // namespace ui
