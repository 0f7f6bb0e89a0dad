#include "kit/qt/QtCanvasWidget.h"

#include <QPainter>

#include "kit/qt/QtPainter.h"

namespace plat {

CQtCanvasWidget::CQtCanvasWidget(QWidget* parent, bool border) : QWidget(parent), m_border(border) {
    // The owner paints every pixel itself; nothing is erased before it does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (border) {
        setContentsMargins(1, 1, 1, 1);
    }
}

void CQtCanvasWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_border) {
        // Filled, not stroked: the border covers its whole pixel of the widget on every side,
        // as many of the screen's pixels as the display scale makes of it, so that nothing is
        // left unpainted between it and the client area.
        const int w = width();
        const int h = height();
        painter.fillRect(0, 0, w, 1, Qt::black);
        painter.fillRect(0, h - 1, w, 1, Qt::black);
        painter.fillRect(0, 0, 1, h, Qt::black);
        painter.fillRect(w - 1, 0, 1, h, Qt::black);
    }
    QRect client = contentsRect();
    painter.translate(client.topLeft());
    painter.setClipRect(0, 0, client.width(), client.height());
    if (m_onPaint) {
        CQtPainter kitPainter(painter, client.width(), client.height());
        m_onPaint(kitPainter);
    }
}

}  // namespace plat
