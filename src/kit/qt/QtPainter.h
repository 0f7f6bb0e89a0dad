// CQtPainter: the kit's drawing operations on a QPainter that is set to a canvas's client area.
// Ownership: made on the stack by a canvas widget for one paint event; the painter is not owned.
// Threading: main thread only.
#pragma once

#include <QPainter>

#include "kit/KitPainter.h"

namespace plat {

class CQtPainter : public CKitPainter {
public:
    CQtPainter(QPainter& painter, int width, int height)
        : m_painter(painter), m_width(width), m_height(height) {}

    KitRect GetClientRect() const override;
    void FillRect(const KitRect& rect, KitColor color) override;
    void DrawLine(int x0, int y0, int x1, int y1, KitColor color) override;

private:
    QPainter& m_painter;
    int m_width;
    int m_height;
};

}  // namespace plat
