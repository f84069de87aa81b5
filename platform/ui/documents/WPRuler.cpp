/*
 * Draws a centimetre scale along the editor by converting the editor's layout into the ruler's own
 * pixels. Current() converts afresh for each paint: Origin() gives the offset between the two
 * widgets, text coordinates are multiplied by the zoom, and scrolling is taken into account.
 * paintEvent() then draws one band for both orientations, turning the painter for the vertical
 * one. No marks are cached, so the signals connected in the constructor need only ask for a
 * repaint. The editor is held by plain pointer and must be alive whenever the ruler paints.
 */
#include "WPRuler.h"

#include "WPEditor.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

namespace ui {

namespace {

constexpr double PxPerCm = 96.0 / 2.54;

} // namespace

WPRuler::WPRuler(Qt::Orientation orientation, WPEditor* editor, QWidget* parent)
    : QWidget(parent), orientation_(orientation), editor_(editor)
{
    setObjectName(orientation == Qt::Horizontal ? QStringLiteral("WPRuler1") : QStringLiteral("WPVertRuler1"));
    setSizePolicy(orientation == Qt::Horizontal ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)
                                                : QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    // update() only queues a repaint, so one edit that moves the caret, scrolls and changes the
    // layout does not paint the ruler three times.
    const auto follow = [this] { update(); };
    connect(editor_, &WPEditor::ViewChanged, this, follow);
    connect(editor_, &QTextEdit::cursorPositionChanged, this, follow);
    connect(editor_->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(editor_->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
}

QSize WPRuler::sizeHint() const
{
    const int thickness = fontMetrics().height() + 10;
    return orientation_ == Qt::Horizontal ? QSize(200, thickness) : QSize(thickness, 200);
}

double WPRuler::Origin() const
{
    // Both corners are taken in the coordinates of the ruler's window, so the viewport must lie in
    // that same window. The result is negative when the viewport starts before the ruler does.
    const QPoint corner = editor_->viewport()->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
    return orientation_ == Qt::Horizontal ? corner.x() : corner.y();
}

WPRuler::Marks WPRuler::Current() const
{
    Marks marks;
    const double origin = Origin();
    const double z = editor_->Zoom();
    if (orientation_ == Qt::Horizontal) {
        // TextLeft() is already a viewport position with scrolling applied, so it is not
        // multiplied by the zoom; the width, indents and tabs are text lengths and are.
        const double left = origin + editor_->TextLeft();
        const double width = editor_->TextWidth() * z;
        marks.Text.emplace_back(left, left + width);
        const QTextBlockFormat f = editor_->textCursor().blockFormat();
        marks.IndentLeft = left + f.leftMargin() * z;
        // The first line's indent counts from the left indent, not from the text's edge: margin 40
        // and indent -20 at zoom 2 put the marks at left + 80 and left + 40.
        marks.IndentFirst = marks.IndentLeft + f.textIndent() * z;
        marks.IndentRight = left + width - f.rightMargin() * z;
        for (const QTextOption::Tab& tab : f.tabPositions())
            marks.Tabs.push_back(left + tab.position * z);
        return marks;
    }
    // BodyRect() knows nothing of scrolling, so the scroll value, already in zoomed pixels, is
    // subtracted once here and only the rectangles are scaled.
    const double top = origin - editor_->verticalScrollBar()->value();
    const double length = editor_->viewport()->height();
    for (int i = 0; i < editor_->PageCount(); ++i) {
        const QRectF body = editor_->BodyRect(i);
        // Pages run downwards, so the first one starting below the view ends the search; those
        // wholly above it are skipped by the next test.
        if (top + body.top() * z > origin + length)
            break;
        if (top + body.bottom() * z >= origin)
            marks.Text.emplace_back(top + body.top() * z, top + body.bottom() * z);
    }
    return marks;
}

void WPRuler::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool horizontal = orientation_ == Qt::Horizontal;
    const double length = horizontal ? width() : height();
    const double thickness = horizontal ? height() : width();
    // Drawn along x; the vertical ruler turns the painter.
    if (!horizontal) {
        // After the shift and the quarter turn, x runs down the widget and y runs from its right
        // edge to its left. Without the shift everything would land outside the widget.
        p.translate(thickness, 0);
        p.rotate(90);
    }
    p.fillRect(QRectF(0, 0, length, thickness), palette().color(QPalette::Window));
    const QRectF band(0, 3, length, thickness - 6);
    p.fillRect(band, QColor(0xb4, 0xb4, 0xb4));
    const Marks marks = Current();
    const double cm = PxPerCm * editor_->Zoom();
    for (const auto& [from, to] : marks.Text) {
        const QRectF text(from, band.top(), to - from, band.height());
        p.fillRect(text, Qt::white);
        // Centimetres from the text's start, both ways.
        p.setPen(Qt::black);
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        p.setFont(small);
        // Numbers far enough apart to read when zoomed out; quarter ticks only where they fit.
        const int every = cm >= 28 ? 1 : cm >= 14 ? 2 : 5;
        // At zoom 1 a centimetre is about 37.8 pixels: each is numbered, with quarters 9.4 apart.
        // At 0.5 it is 18.9: every second number, quarters still drawn. At 0.25 it is 9.4: every
        // fifth number and no quarters.
        const bool quarters = cm / 4 >= 4;
        // k counts quarter centimetres from the text's start, beginning just before the ruler's
        // edge. With from = 100 at zoom 1 it starts at -11 (x about -3.9, skipped), and -10 is the
        // first drawn.
        for (int k = -int(from / (cm / 4)) - 1; from + k * cm / 4 <= length; ++k) {
            const double x = from + k * cm / 4;
            if (x < 0 || (!quarters && k % 2 != 0))
                continue;
            // Zero gets a tick instead of a number, as does a whole centimetre whose number is
            // left out.
            if (k % 4 == 0 && k != 0 && (k / 4) % every == 0) {
                const QString number = QString::number(std::abs(k / 4));
                p.drawText(QRectF(x - 10, band.top(), 20, band.height()), Qt::AlignCenter, number);
            } else if (k % 4 == 0 || quarters) {
                const double tick = k % 2 == 0 ? band.height() / 3 : band.height() / 6;
                const double mid = band.center().y();
                p.drawLine(QPointF(x, mid - tick / 2), QPointF(x, mid + tick / 2));
            }
        }
    }
    if (!horizontal)
        return;
    // Indents: the first line's triangle above, the left's and right's below.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(QColor(0xe8, 0xe8, 0xe8));
    const double s = 5;
    // The base lies on the band's edge and the tip, 5 pixels inside, points at the mark. The size
    // is in ruler pixels, so it stays the same at any zoom.
    const auto triangle = [&](double x, bool down) {
        const double y = down ? band.top() : band.bottom();
        const double tip = down ? y + s : y - s;
        const QPointF pts[] = {{x - s, y}, {x + s, y}, {x, tip}};
        p.drawPolygon(pts, 3);
    };
    triangle(marks.IndentFirst, true);
    triangle(marks.IndentLeft, false);
    triangle(marks.IndentRight, false);
    // Tab stops: an L at each.
    p.setPen(QPen(Qt::black, 2));
    for (double x : marks.Tabs) {
        p.drawLine(QPointF(x, band.bottom() - 7), QPointF(x, band.bottom() - 1));
        p.drawLine(QPointF(x, band.bottom() - 1), QPointF(x + 5, band.bottom() - 1));
    }
}

} // namespace ui
