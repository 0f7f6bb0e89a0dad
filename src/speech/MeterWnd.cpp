/*
 * Keeps a value and its range and paints them as a bar on a child canvas. Create ties the canvas's
 * paint handler to Draw, which reads the fields afresh at each paint, so the setters only store
 * and, for the value and the range, ask for painting. They also work before Create; the first
 * paint then shows what was stored.
 */
#include "speech/MeterWnd.h"

#include <cstdlib>

CMeterWnd::CMeterWnd() = default;

CMeterWnd::~CMeterWnd() {
    // The handler holds this object's address, so it is cleared first: a paint while the canvas is
    // being destroyed must not reach Draw.
    if (m_canvas) {
        m_canvas->SetPaintHandler(nullptr);
    }
}

bool CMeterWnd::Create(plat::CKitWindow* parent, const std::string& name, const plat::KitRect& rect,
                       int id, unsigned style) {
    if (parent == nullptr) {
        return false;
    }
    m_canvas = parent->CreateCanvas(name, rect, id, style);
    if (!m_canvas) {
        return false;
    }
    m_canvas->SetPaintHandler([this](plat::CKitPainter& painter) { Draw(painter); });
    return true;
}

void CMeterWnd::SetValue(int value) {
    if (value == m_value) {
        return;
    }
    // Written as two steps rather than std::clamp, which a range with its ends reversed (a
    // minimum above the maximum) would make undefined.
    if (value > m_max) {
        value = m_max;
    }
    if (value < m_min) {
        value = m_min;
    }
    m_value = value;
    if (m_canvas) {
        m_canvas->Invalidate();
        m_canvas->Repaint();
    }
}

void CMeterWnd::SetMin(int minimum) {
    if (minimum == m_min) {
        return;
    }
    // m_value is not clamped again here, so it may lie outside the new range until the next
    // SetValue; Draw limits the bar itself.
    m_min = minimum;
    if (m_canvas) {
        m_canvas->Invalidate();
    }
}

void CMeterWnd::SetMax(int maximum) {
    if (maximum == m_max) {
        return;
    }
    m_max = maximum;
    if (m_canvas) {
        m_canvas->Invalidate();
    }
}

void CMeterWnd::Draw(plat::CKitPainter& painter) const {
    // In 64 bits: the ends of the range may be any two integers.
    long long span = std::llabs(static_cast<long long>(m_max) - m_min);
    // Equal ends would otherwise make the divisions below divide by zero.
    if (span <= 0) {
        span = 100;
    }
    long long pos = static_cast<long long>(m_value) - m_min;
    if (pos < 0) {
        pos = 0;
    }
    if (pos > span) {
        pos = span;
    }

    plat::KitRect client = painter.GetClientRect();
    int width = client.Width();
    int height = client.Height();
    if (height < width) {
        // Horizontal: the bar grows from the right edge.
        int filled = static_cast<int>(static_cast<double>(pos) / static_cast<double>(span) * width);
        // In a client area from 0 to 200, pos 25 of 100 gives filled 50: background from 0 to 150,
        // bar from 150 to 200, line at 149.
        int barLeft = client.right - filled;
        painter.FillRect(plat::KitRect{client.left, client.top, barLeft, client.bottom},
                         m_backColor);
        painter.FillRect(plat::KitRect{barLeft, client.top, client.right, client.bottom},
                         m_barColor);
        // The line lies on the background just outside the bar, so it is drawn after the fills; an
        // empty bar gets none.
        if (filled > 0) {
            painter.DrawLine(barLeft - 1, client.top, barLeft - 1, client.bottom, kLineColor);
        }
    } else {
        // Vertical (a square meter too): the bar grows from the bottom edge.
        int filled =
            static_cast<int>(static_cast<double>(pos) / static_cast<double>(span) * height);
        int barTop = client.bottom - filled;
        painter.FillRect(plat::KitRect{client.left, client.top, client.right, barTop}, m_backColor);
        painter.FillRect(plat::KitRect{client.left, barTop, client.right, client.bottom},
                         m_barColor);
        if (filled > 0) {
            painter.DrawLine(client.left, barTop - 1, client.right, barTop - 1, kLineColor);
        }
    }
}

void CMeterWnd::SetAccessibleInfo(const std::string& name, const std::string& tip) {
    // Without a canvas the texts are dropped rather than kept for later, so this has to follow a
    // successful Create.
    if (m_canvas) {
        m_canvas->SetAccessibleName(name);
        m_canvas->SetToolTip(tip);
    }
}
