#include "kit/headless/HeadlessPainter.h"

#include <algorithm>
#include <cstdlib>

namespace plat {

KitRect CHeadlessPainter::GetClientRect() const {
    return KitRect{0, 0, m_pixels.GetWidth(), m_pixels.GetHeight()};
}

void CHeadlessPainter::FillRect(const KitRect& rect, KitColor color) {
    int left = std::max(rect.left, 0);
    int top = std::max(rect.top, 0);
    int right = std::min(rect.right, m_pixels.GetWidth());
    int bottom = std::min(rect.bottom, m_pixels.GetHeight());
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            m_pixels.SetPixel(x, y, color);
        }
    }
}

void CHeadlessPainter::DrawLine(int x0, int y0, int x1, int y1, KitColor color) {
    // Bresenham's walk from the start towards the end, which is not drawn; SetPixel clips.
    int dx = std::abs(x1 - x0);
    int dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1;
    int sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    int x = x0;
    int y = y0;
    while (x != x1 || y != y1) {
        m_pixels.SetPixel(x, y, color);
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

}  // namespace plat
