// CKitCanvas: a child window of the window kit that its owner paints through a paint handler
// (the speech window's meters). Painting never erases first: what the handler does not paint
// keeps its old pixels.
// Ownership: owned by the object that created it. Threading: main thread only.
#pragma once

#include <functional>

#include "kit/KitControl.h"
#include "kit/KitPainter.h"

namespace plat {

class CKitCanvas : public CKitControl {
public:
    // Called with a painter whenever the canvas is painted.
    virtual void SetPaintHandler(std::function<void(CKitPainter&)> handler) = 0;
    // Marks the whole client area for painting at the next chance.
    virtual void Invalidate() = 0;
    // Paints now (the handler runs before this returns when the canvas can be painted).
    virtual void Repaint() = 0;
};

}  // namespace plat
