#include "BandHeader.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui {

TBandHeader::TBandHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(true);
    connect(this, &QHeaderView::sectionResized, this, [this](int logicalIndex) {
        if (byUser_)
            emit SectionResizedByUser(logicalIndex);
    });
}

void TBandHeader::SetBands(std::vector<TColumnBand> bands)
{
    bands_ = std::move(bands);
    updateGeometry();
    viewport()->update();
}

void TBandHeader::SetCoveredLeft(int width)
{
    if (width == coveredLeft_)
        return;
    coveredLeft_ = width;
    viewport()->update();
}

int TBandHeader::BandHeight() const
{
    return bands_.empty() ? 0 : fontMetrics().height() + 6;
}

QSize TBandHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(size.height() + BandHeight());
    return size;
}

QRect TBandHeader::BandRect(int band) const
{
    if (band < 0 || band >= static_cast<int>(bands_.size()))
        return {};
    const TColumnBand& b = bands_[static_cast<std::size_t>(band)];
    int left = 0, right = 0;
    bool any = false;
    for (int logical = b.First; logical < b.First + b.Count && logical < count(); ++logical) {
        if (isSectionHidden(logical) || sectionSize(logical) == 0)
            continue;
        const int x = sectionViewportPosition(logical);
        const int x2 = x + sectionSize(logical);
        left = any ? std::min(left, x) : x;
        right = any ? std::max(right, x2) : x2;
        any = true;
    }
    if (!any)
        return {};
    return QRect(left, 0, right - left, BandHeight());
}

void TBandHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The titles take the row below the bands.
    QHeaderView::paintSection(painter, rect.adjusted(0, BandHeight(), 0, 0), logicalIndex);
}

void TBandHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    if (bands_.empty())
        return;
    QPainter painter(viewport());
    const QRect view = viewport()->rect();
    for (int i = 0; i < static_cast<int>(bands_.size()); ++i) {
        const QRect r = BandRect(i);
        if (r.isEmpty() || !r.intersects(view))
            continue;
        const TColumnBand& band = bands_[static_cast<std::size_t>(i)];
        painter.fillRect(r, band.Colour);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(r.topRight(), r.bottomRight());
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        QRect text = r.intersected(view);
        text.setLeft(std::max(text.left(), coveredLeft_));
        if (text.width() <= 0)
            continue;
        painter.setPen(band.Colour.lightness() < 128 ? Qt::white : Qt::black);
        const QString caption = fontMetrics().elidedText(band.Caption, Qt::ElideRight, text.width() - 4);
        painter.drawText(text, Qt::AlignCenter, caption);
    }
}

// A click on a band is not a click on the column below it.
void TBandHeader::mousePressEvent(QMouseEvent* event)
{
    pressedInBand_ = event->position().y() < BandHeight();
    if (pressedInBand_)
        return event->accept();
    byUser_ = true;
    QHeaderView::mousePressEvent(event);
}

void TBandHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressedInBand_) {
        pressedInBand_ = false;
        return event->accept();
    }
    QHeaderView::mouseReleaseEvent(event);
    byUser_ = false;
}

void TBandHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->position().y() < BandHeight())
        return event->accept();
    byUser_ = true;
    QHeaderView::mouseDoubleClickEvent(event);
    byUser_ = false;
}

} // namespace ui
