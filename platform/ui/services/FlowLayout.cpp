/*
 * Places items left to right at their size hints, starting a new row when the next would pass the
 * right edge. Arrange serves both measuring and placing, so the height told to Qt by
 * heightForWidth matches the rows setGeometry builds at the same width. The vector owns its items
 * in the order added; empty ones, such as hidden widgets, take neither room nor gap.
 */
#include "FlowLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace ui {

TFlowLayout::TFlowLayout(QWidget* parent) : QLayout(parent) {}

TFlowLayout::~TFlowLayout()
{
    for (QLayoutItem* item : items_)
        delete item;
}

void TFlowLayout::addItem(QLayoutItem* item)
{
    items_.push_back(item);
}

int TFlowLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* TFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // From here the caller owns the item; the destructor no longer deletes it.
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

Qt::Orientations TFlowLayout::expandingDirections() const
{
    return {};
}

bool TFlowLayout::hasHeightForWidth() const
{
    return true;
}

int TFlowLayout::heightForWidth(int width) const
{
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize TFlowLayout::minimumSize() const
{
    // The widest item alone on a row.
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const
{
    // Every item on one row.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    // Three shown items have two gaps; with none shown the count stays at 0, not -1.
    return QSize(width + std::max(0, shown - 1) * Gap() + m.left() + m.right(),
                 height + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int TFlowLayout::Gap() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget* parent = parentWidget();
    const int style = parent ? parent->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, parent) : -1;
    return style >= 0 ? style : 6;
}

int TFlowLayout::Arrange(const QRect& rect, bool place) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int gap = Gap();
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // The first item of a row never wraps, so one wider than the area leaves no empty row
        // above it. With width 100, gap 6 and three items of 40, the starts are 0, 46 and 92; 92 +
        // 40 passes 100, so the third opens a new row.
        if (x > area.x() && x + size.width() > area.x() + area.width()) {
            x = area.x();
            y += rowHeight + gap;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + gap;
        rowHeight = std::max(rowHeight, size.height());
    }
    // y started below the top margin, so that margin is already counted.
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace ui
