/*
 * Draws a horizontal table header in two rows, coloured bands above and wrapped column titles
 * below, and tells resizes made with the mouse from those made by code. BandHeight() ties the
 * parts together: it is added to the size hint, pushes the titles down in painting and splits band
 * clicks from title clicks. Bands are painted after the base header, from rectangles worked out at
 * each paint, so scrolled or moved columns need no bookkeeping. Title sizes are cached until the
 * font or style changes. The mouse handlers set byUser_ around the base class's work, and the
 * sectionResized handler reads it.
 */
#include "BandHeader.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace ui {

namespace {

// The lines words of these widths take, wrapped at blanks within `width`
// (a word wider than that has a line of its own).
int WrappedLines(const std::vector<int>& words, int blank, int width)
{
    // Lines are filled greedily. With blank 5 and width 60, words of 30, 20 and 40 take two lines:
    // 30 + 5 + 20 = 55 fits, 55 + 5 + 40 = 100 does not, so the 40 starts the second.
    int lines = 0;
    int used = 0;
    for (const int w : words) {
        if (lines > 0 && used + blank + w <= width) {
            used += blank + w;
        } else {
            ++lines;
            used = w;
        }
    }
    return std::max(lines, 1);
}

} // namespace

TBandHeader::TBandHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(true);
    // Titles wrap in their columns rather than being cut.
    setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    setTextElideMode(Qt::ElideNone);
    connect(this, &QHeaderView::sectionResized, this, [this](int logicalIndex) {
        // Resizes made by code raise sectionResized too; only those arriving while byUser_ is set
        // are passed on.
        if (byUser_)
            emit SectionResizedByUser(logicalIndex);
    });
}

void TBandHeader::SetBands(std::vector<TColumnBand> bands)
{
    bands_ = std::move(bands);
    // Gaining or losing the band row changes the header's height, so the layout must ask for the
    // size hint again.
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
    // The base hint is built from sectionSizeFromContents(), so it already has room for wrapped
    // titles and lacks only the band row.
    QSize size = QHeaderView::sizeHint();
    size.setHeight(size.height() + BandHeight());
    return size;
}

QSize TBandHeader::sectionSizeFromContents(int logicalIndex) const
{
    // A title measures the same until the font or the style changes; the
    // lists ask for every column's size several times a read (fitting the
    // columns, the header's own size hint), and each measure shapes text.
    const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
    // The last character keeps apart the sizes of one title sorted ascending, sorted descending
    // and unsorted, since the sort arrow may take room. Columns with the same title and sort state
    // share an entry.
    const QString key =
        title + QLatin1Char(sorted ? (sortIndicatorOrder() == Qt::AscendingOrder ? '\x01' : '\x02') : '\x03');
    if (const auto found = measured_.constFind(key); found != measured_.cend())
        return *found;
    const QSize size = TitleSize(logicalIndex, title);
    measured_.insert(key, size);
    return size;
}

QSize TBandHeader::TitleSize(int logicalIndex, const QString& title) const
{
    // The base class measures the title on one line, together with margins and any sort arrow; the
    // text part is replaced at the end.
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // A sign standing alone ("/", "&", "$") stays with the word before it.
    QStringList words;
    for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool sign = std::none_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); });
        if (sign && !words.isEmpty())
            words.back() += QLatin1Char(' ') + word;
        else
            words << word;
    }
    if (words.size() < 2)
        return size;
    // Measured as the header measures its titles: in bold.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int single = metrics.horizontalAdvance(title);
    const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
    std::vector<int> widths;
    int width = 0;
    // The widest word is the least width to try, because a word is not broken.
    for (const QString& word : words) {
        widths.push_back(metrics.horizontalAdvance(word));
        width = std::max(width, widths.back());
    }
    // Four words of 40 with blanks of 5 start at width 40 on four lines and stay there until 85,
    // where 40 + 5 + 40 fits and they drop to two. The loop ends at the single-line width at the
    // latest.
    while (width < single && WrappedLines(widths, blank, width) > MaxTitleLines)
        ++width;
    // A little room for the text layout's own rounding.
    width = std::min(single, width + 4);
    // Counted again, as the added room may let another word fit on a line.
    const int lines = WrappedLines(widths, blank, width);
    // Taking off the single-line width leaves the base's margins, to which the wrapped width is
    // added.
    size.setWidth(size.width() - single + width);
    size.setHeight(size.height() + (lines - 1) * metrics.lineSpacing());
    return size;
}

void TBandHeader::changeEvent(QEvent* event)
{
    // Cleared before the base class handles the change, so that sizes it asks for are measured
    // with the new font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        measured_.clear();
    QHeaderView::changeEvent(event);
}

QRect TBandHeader::BandRect(int band) const
{
    if (band < 0 || band >= static_cast<int>(bands_.size()))
        return {};
    const TColumnBand& b = bands_[static_cast<std::size_t>(band)];
    int left = 0, right = 0;
    bool any = false;
    // First and Count are logical indexes, while the user may have moved columns. The rectangle
    // therefore runs from the leftmost to the rightmost edge found, not from the first column to
    // the last.
    for (int logical = b.First; logical < b.First + b.Count && logical < count(); ++logical) {
        if (isSectionHidden(logical) || sectionSize(logical) == 0)
            continue;
        // Viewport positions include the scrolling and can be negative: columns at -20 to 60 and
        // 60 to 120 give a band from -20, 140 wide.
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
    // The bands go on top of what the base class paints, so this call has to come first.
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
        // The caption is centred in the visible part only. For a band from -20 to 120 with 30
        // covered on the left, the text area starts at 30; a band wholly under the covered part
        // keeps its colour but gets no caption.
        QRect text = r.intersected(view);
        text.setLeft(std::max(text.left(), coveredLeft_));
        if (text.width() <= 0)
            continue;
        // White text on dark bands, black on light ones; lightness runs from 0 to 255.
        painter.setPen(band.Colour.lightness() < 128 ? Qt::white : Qt::black);
        const QString caption = fontMetrics().elidedText(band.Caption, Qt::ElideRight, text.width() - 4);
        painter.drawText(text, Qt::AlignCenter, caption);
    }
}

// A click on a band is not a click on the column below it.
void TBandHeader::mousePressEvent(QMouseEvent* event)
{
    // Remembered until the release, so a press on a band is swallowed as a pair even when the
    // pointer has moved down to the titles by then. Without bands the height is 0 and no press
    // inside the header counts as one.
    pressedInBand_ = event->position().y() < BandHeight();
    if (pressedInBand_)
        return event->accept();
    // Stays set through the mouse moves that follow, which is when a dragged border resizes its
    // section.
    byUser_ = true;
    QHeaderView::mousePressEvent(event);
}

void TBandHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressedInBand_) {
        pressedInBand_ = false;
        return event->accept();
    }
    // The flag is dropped only after the base class has finished, so a resize made while handling
    // the release still counts as the user's.
    QHeaderView::mouseReleaseEvent(event);
    byUser_ = false;
}

void TBandHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->position().y() < BandHeight())
        return event->accept();
    // A slot connected directly to the border's double-click signal runs inside the base call, so
    // a column fitted there is reported as resized by the user.
    byUser_ = true;
    QHeaderView::mouseDoubleClickEvent(event);
    byUser_ = false;
}

} // namespace ui
