/*
 * Paints the icon from vector shapes on a 64-unit grid and gathers seven renderings of it into one
 * QIcon. Each size is painted afresh instead of being scaled from another.
 */
#include "ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

QImage PaintProgramIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64-unit grid.
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x1f, 0x8a, 0x8a));
    tile.setColorAt(1, QColor(0x11, 0x5e, 0x67));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The sheet with its folded corner.
    p.setBrush(QColor(0xfb, 0xfb, 0xf7));
    p.drawPolygon(QPolygonF({{16, 10}, {40, 10}, {50, 20}, {50, 54}, {16, 54}}));
    p.setBrush(QColor(0xc9, 0xd6, 0xd6));
    p.drawPolygon(QPolygonF({{40, 10}, {40, 20}, {50, 20}}));

    // The person: head and shoulders.
    const QColor ink(0x11, 0x5e, 0x67);
    p.setBrush(ink);
    p.drawEllipse(QPointF(26, 22), 5, 5);
    QPainterPath shoulders;
    shoulders.moveTo(18, 36);
    // The ends lie at y 36 and the control points at y 29, so the curve peaks at (36 + 87 + 87 +
    // 36) / 8 = 30.75, clear of the head, which ends at 27.
    shoulders.cubicTo(18, 29, 34, 29, 34, 36);
    shoulders.closeSubpath();
    p.drawPath(shoulders);

    // Lines of the record.
    p.setBrush(QColor(0xe0, 0x8a, 0x2e));
    p.drawRoundedRect(QRectF(20, 40, 26, 3), 1.5, 1.5);
    p.setBrush(QColor(0x9a, 0xad, 0xb0));
    p.drawRoundedRect(QRectF(20, 46, 22, 3), 1.5, 1.5);
    p.drawRoundedRect(QRectF(37, 22, 9, 3), 1.5, 1.5);
    p.drawRoundedRect(QRectF(37, 28, 9, 3), 1.5, 1.5);
    // Ends the painting before the image it works on is returned.
    p.end();
    return image;
}

// QPixmap needs the application object, so call this only once that exists.
QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(PaintProgramIcon(size)));
    return icon;
}
