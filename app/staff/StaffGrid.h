// The staff lists' grids: the columns of each list with their titles, a
// model whose edits go to a writer (the lists are read-only results; the
// file manager writes each changed column by the member's id and reads the
// list again), the calculated length of service, and frozen leading columns.
#pragma once

#include "BandHeader.h"
#include "DBGrid.h"
#include "DataSetModel.h"
#include "StaffData.h"

#include <QPointer>
#include <QTableView>

#include <functional>
#include <set>
#include <string>
#include <vector>

// The calculated column of the terminated and deleted lists.
inline constexpr const char* LengthServiceColumn = "LengthService";

// The grid columns of a list in order: current 30, terminated 35, deleted 37.
std::vector<ui::TDataSetColumn> StaffGridColumns(TStaffState state);
// The coloured title bands above a list's grid columns, left to right.
std::vector<ui::TColumnBand> StaffGridBands(TStaffState state);
// The length of service as the lists show it: one decimal, blank for none or zero.
QString LengthServiceText(std::optional<double> years);

class TStaffListModel final : public ui::TDataSetModel {
    Q_OBJECT
public:
    // Writes the text typed into (or the "True"/"False" ticked in) a cell of
    // a row; false when refused (the writer tells the user why).
    using TWriter = std::function<bool(int row, const std::string& field, const QString& text)>;

    TStaffListModel(ui::TUiServices& services, TStaffState state, QObject* parent = nullptr);
    void SetWriter(TWriter writer) { writer_ = std::move(writer); }
    TStaffState State() const { return state_; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    int ColumnOf(const char* field) const;
    TStaffState state_;
    std::vector<ui::TDataSetColumn> columns_;
    int lengthColumn_, startColumn_, terminationColumn_;
    TWriter writer_;
};

// A grid whose first n columns stay in place while the others scroll, with
// the column titles in coloured bands. Enter moves like Tab (to the next
// column, at the row's end to the next row), committing an open cell editor
// first.
class TStaffGrid final : public ui::TDBGrid {
    Q_OBJECT
public:
    // At most `maxFrozen` frozen columns, and fewer than the columns.
    TStaffGrid(int maxFrozen, QWidget* parent = nullptr);
    void SetBands(const std::vector<ui::TColumnBand>& bands);
    ui::TBandHeader& BandHeader() const { return *header_; }
    int FrozenColumns() const { return frozen_; }
    int MaxFrozen() const { return maxFrozen_; }
    // One more or one fewer; false when the limit allows no change.
    bool FreezeMore();
    bool FreezeLess();
    // Sizes each column to its title and the rows in sight (at least
    // RowsSampled, at most RowsMeasured of them), except those the user sized
    // by dragging their border, which keep the user's width; `widenOnly`
    // makes no column narrower than it is.
    void FitColumns(bool widenOnly);
    static constexpr int RowsSampled = 10;
    static constexpr int RowsMeasured = 40;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void UpdateFrozen();
    void MoveToNextCell();

    ui::TBandHeader* header_;

    int maxFrozen_;
    int frozen_ = 0;
    // The columns the user sized.
    std::set<int> userSized_;
    QTableView* overlay_ = nullptr;
};
