// CHeadlessPainter: paints into the in-memory pixels of a headless canvas.
// Ownership: made on the stack by the canvas for one paint; the bitmap is not owned.
// Threading: main thread only.
#pragma once

#include "kit/Bitmap.h"
#include "kit/KitPainter.h"

namespace plat {

class CHeadlessPainter : public CKitPainter {
public:
    // Paints into pixels, whose size is the client area (an empty bitmap paints nothing).
    explicit CHeadlessPainter(CBitmap& pixels) : m_pixels(pixels) {}

    KitRect GetClientRect() const override;
    void FillRect(const KitRect& rect, KitColor color) override;
    void DrawLine(int x0, int y0, int x1, int y1, KitColor color) override;

private:
    CBitmap& m_pixels;
};

}  // namespace plat
