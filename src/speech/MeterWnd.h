// CMeterWnd: a bar meter of the speech window: a child canvas that shows m_value within m_min ..
// m_max as a bar, vertical when the meter is not wider than tall (filling from the bottom),
// horizontal otherwise (filling from the right), with a one-pixel black line beside the bar. Its
// window text names it but is never drawn.
// Ownership: owned by its SpeechIOWnd; owns its canvas. Threading: main thread only.
#pragma once

#include <memory>
#include <string>

#include "kit/KitCanvas.h"
#include "kit/KitColor.h"
#include "kit/KitPainter.h"
#include "kit/KitRect.h"
#include "kit/KitWindow.h"

class CMeterWnd {
public:
    static constexpr plat::KitColor kLineColor = plat::KitRGB(0, 0, 0);

    CMeterWnd();
    ~CMeterWnd();
    CMeterWnd(const CMeterWnd&) = delete;
    CMeterWnd& operator=(const CMeterWnd&) = delete;

    // Makes the meter's canvas as a child of parent at rect (parent's client coordinates) with the
    // kStyle flags of style. False when the canvas cannot be made.
    bool Create(plat::CKitWindow* parent, const std::string& name, const plat::KitRect& rect,
                int id, unsigned style);

    // A new value is clamped into the range, stored and drawn at once; the same value again
    // does nothing.
    void SetValue(int value);
    // A changed end of the range is stored and drawn at the next paint.
    void SetMin(int minimum);
    void SetMax(int maximum);
    // Only stored; seen at the next drawing.
    void SetBarColor(plat::KitColor color) { m_barColor = color; }
    void SetBackColor(plat::KitColor color) { m_backColor = color; }

    // The meter's name for screen readers and its tip.
    void SetAccessibleInfo(const std::string& name, const std::string& tip);

    // Paints the whole client area.
    void Draw(plat::CKitPainter& painter) const;

    int GetValue() const { return m_value; }
    int GetMin() const { return m_min; }
    int GetMax() const { return m_max; }

private:
    int m_value = 0;
    int m_min = 0;
    int m_max = 100;
    plat::KitColor m_backColor = plat::KitRGB(128, 128, 128);
    plat::KitColor m_barColor = plat::KitRGB(0, 255, 0);
    std::unique_ptr<plat::CKitCanvas> m_canvas;
};
