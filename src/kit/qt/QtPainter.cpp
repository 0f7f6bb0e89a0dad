#include "kit/qt/QtPainter.h"

#include <algorithm>
#include <cstdlib>

namespace plat {

KitRect CQtPainter::GetClientRect() const {
    return KitRect{0, 0, m_width, m_height};
}

void CQtPainter::FillRect(const KitRect& rect, KitColor color) {
    if (rect.Width() > 0 && rect.Height() > 0) {
        m_painter.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                           QColor::fromRgba(color));
    }
}

void CQtPainter::DrawLine(int x0, int y0, int x1, int y1, KitColor color) {
    // Straight lines are filled as one-pixel rectangles, so that they cover exactly the pixels
    // from the start up to the end, the end excluded, whatever the painter's pen would add. A
    // line to its own start draws nothing.
    if (x0 == x1 && y0 == y1) {
        return;
    }
    if (y0 == y1) {
        FillRect(KitRect{std::min(x0, x1 + 1), y0, std::max(x0 + 1, x1), y0 + 1}, color);
        return;
    }
    if (x0 == x1) {
        FillRect(KitRect{x0, std::min(y0, y1 + 1), x0 + 1, std::max(y0 + 1, y1)}, color);
        return;
    }
    // A slanted line stops one step short of its end along its longer axis.
    int dx = x1 - x0;
    int dy = y1 - y0;
    int steps = std::max(std::abs(dx), std::abs(dy));
    double endX = x0 + dx * (steps - 1) / static_cast<double>(steps);
    double endY = y0 + dy * (steps - 1) / static_cast<double>(steps);
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setPen(QPen(QColor::fromRgba(color), 0));
    m_painter.drawLine(QPointF(x0, y0), QPointF(endX, endY));
    m_painter.restore();
}

}  // namespace plat
