/*
 * Lets an owner paint into a bitmap and paints lazily: invalidating only sets a flag, and reading
 * the pixels runs the paint handler if that flag is set. Repaint paints at once, whether or not
 * anything is pending.
 */
#include "kit/headless/HeadlessCanvas.h"

#include "kit/headless/HeadlessPainter.h"

namespace plat {

CHeadlessCanvas::CHeadlessCanvas(CHeadlessNode* parent, const std::string& name,
                                 const KitRect& rect, int id, unsigned style)
    : CHeadlessControl(parent, name, id, rect, style) {
    ResizePixels();
}

void CHeadlessCanvas::SetPaintHandler(std::function<void(CKitPainter&)> handler) {
    m_onPaint = std::move(handler);
}

void CHeadlessCanvas::Invalidate() {
    if (IsAlive()) {
        m_invalid = true;
    }
}

void CHeadlessCanvas::Repaint() {
    if (!IsAlive()) {
        return;
    }
    // Cleared before the handler runs, so an Invalidate made while painting stays pending for the
    // next read.
    m_invalid = false;
    if (m_onPaint) {
        ++m_paintCount;
        CHeadlessPainter painter(m_pixels);
        m_onPaint(painter);
    }
}

const CBitmap& CHeadlessCanvas::GetPixels() {
    if (m_invalid) {
        Repaint();
    }
    return m_pixels;
}

KitColor CHeadlessCanvas::GetPixel(int x, int y) {
    return GetPixels().GetPixel(x, y);
}

void CHeadlessCanvas::OnNodeMoved() {
    ResizePixels();
    m_invalid = true;
}

void CHeadlessCanvas::ResizePixels() {
    KitRect client = GetClientRect();
    // An unchanged size keeps the bitmap and its old contents until the next paint.
    if (client.Width() == m_pixels.GetWidth() && client.Height() == m_pixels.GetHeight()) {
        return;
    }
    m_pixels.DeleteObject();
    // An empty client area leaves the bitmap without pixels.
    if (client.Width() > 0 && client.Height() > 0) {
        m_pixels.Create(client.Width(), client.Height(), kUnpainted);
    }
}

}  // namespace plat
