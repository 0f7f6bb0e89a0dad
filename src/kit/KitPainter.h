// CKitPainter: what an owner can draw on a canvas while it paints it, in the canvas's client
// coordinates, clipped to the client area. Made by the canvas for one paint; main thread only.
#pragma once

#include "kit/KitColor.h"
#include "kit/KitRect.h"

namespace plat {

class CKitPainter {
public:
    virtual ~CKitPainter() = default;
    // The client area being painted: 0, 0, width, height.
    virtual KitRect GetClientRect() const = 0;
    // Fills rect (right and bottom excluded) with color.
    virtual void FillRect(const KitRect& rect, KitColor color) = 0;
    // A one-pixel line from x0, y0 up to x1, y1, the end point excluded, as a pen draws it.
    virtual void DrawLine(int x0, int y0, int x1, int y1, KitColor color) = 0;
};

}  // namespace plat
