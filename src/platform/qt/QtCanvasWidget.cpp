/*
 * Paints an optional one-pixel border, then hands the area inside it to the owner's handler, with
 * (0, 0) at that area's top left corner.
 */
#include "platform/qt/QtCanvasWidget.h"

#include <QPainter>

#include "platform/qt/QtPainter.h"

namespace plat {

CQtCanvasWidget::CQtCanvasWidget(QWidget* parent, bool border) : QWidget(parent), m_border(border) {
    // The owner paints every pixel itself; nothing is erased before it does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (border) {
        // contentsRect() leaves this margin out: a bordered widget of 100 by 50 gives its handler
        // 98 by 48.
        setContentsMargins(1, 1, 1, 1);
    }
}

void CQtCanvasWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_border) {
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
    QRect client = contentsRect();
    painter.translate(client.topLeft());
    // Clipping keeps the handler from painting over the border.
    painter.setClipRect(0, 0, client.width(), client.height());
    if (m_onPaint) {
        CQtPainter kitPainter(painter, client.width(), client.height());
        m_onPaint(kitPainter);
    }
}

}  // namespace plat
