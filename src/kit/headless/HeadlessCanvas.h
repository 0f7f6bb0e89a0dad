// CHeadlessCanvas: an in-memory canvas: its owner paints into a bitmap of the client area's size,
// which a test reads. A pending Invalidate is painted when the pixels are read, as a window system
// paints an invalid window before it is looked at.
// Ownership: owned by the object that created it. Threading: main thread only.
#pragma once

#include <functional>
#include <string>

#include "kit/Bitmap.h"
#include "kit/KitCanvas.h"
#include "kit/headless/HeadlessControl.h"

namespace plat {

class CHeadlessCanvas : public CHeadlessControl<CKitCanvas> {
public:
    // Pixels of the client area before anything was painted.
    static constexpr KitColor kUnpainted = 0xFF000000u;

    CHeadlessCanvas(CHeadlessNode* parent, const std::string& name, const KitRect& rect, int id,
                    unsigned style);

    void SetPaintHandler(std::function<void(CKitPainter&)> handler) override;
    void Invalidate() override;
    void Repaint() override;

    // The client area's pixels, after painting what is pending.
    const CBitmap& GetPixels();
    // Shorthand for one pixel of GetPixels (0 outside the client area).
    KitColor GetPixel(int x, int y);
    bool IsInvalid() const { return m_invalid; }
    // Number of times the paint handler ran.
    int GetPaintCount() const { return m_paintCount; }

protected:
    void OnNodeMoved() override;

private:
    void ResizePixels();

    CBitmap m_pixels;
    bool m_invalid = true;
    int m_paintCount = 0;
    std::function<void(CKitPainter&)> m_onPaint;
};

}  // namespace plat
