/*
 * Paints the icon anew for each size asked for, in coordinates of a fixed grid that the painter
 * scales, so that small sizes are drawn and not shrunk from a larger picture.
 */
#include "shell/ProgramIcon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

QPixmap ProgramIconPixmap(int side) {
    QPixmap pixmap(side, side);
    // A new QPixmap has undefined pixels, and the area outside the tile's round corners is never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64 x 64 grid.
    painter.scale(side / 64.0, side / 64.0);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x5F, 0xA8));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The balloon with its tail.
    QPainterPath balloon;
    balloon.addRoundedRect(QRectF(10, 12, 44, 30), 10, 10);
    QPolygonF tail;
    // Two tail points, at y 38 and 40, lie above the balloon's bottom edge at y 42, so the shapes
    // overlap without a gap.
    tail << QPointF(18, 38) << QPointF(16, 54) << QPointF(30, 40);
    balloon.addPolygon(tail);
    painter.setBrush(Qt::white);
    painter.drawPath(balloon.simplified());

    // The microphone inside it.
    painter.setBrush(QColor(0x1F, 0x5F, 0xA8));
    painter.drawRoundedRect(QRectF(28, 16, 8, 14), 4, 4);
    QPen stand(QColor(0x1F, 0x5F, 0xA8), 2.5);
    stand.setCapStyle(Qt::RoundCap);
    painter.setPen(stand);
    painter.setBrush(Qt::NoBrush);
    // Angles count in sixteenths of a degree: from 180 degrees, another 180 counter-clockwise
    // gives the lower half, ending at y 34 where the stem starts.
    painter.drawArc(QRectF(24, 20, 16, 14), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(32, 34), QPointF(32, 38));
    painter.drawLine(QPointF(27, 38), QPointF(37, 38));
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int side : {16, 32, 48, 64}) {
        icon.addPixmap(ProgramIconPixmap(side));
    }
    return icon;
}
