// CQtDesignArea: a widget whose children are laid out in the coordinates of a fixed design area
// (the size the session file's positions were written for) and scaled with it: the area fills as
// much of the widget as it can keeping its proportions, centred, and every window and control
// placed inside it (at any depth) gets its design rectangle times the scale, and its font's size
// times the scale. A control placed while the area is scaled lands at the current scale; one
// outside any area is placed as given.
// The design rectangle and font size of each widget, and the scale and origin of an area, are
// kept as properties of the widgets themselves, so that a widget made by any back-end class is
// laid out the same way. Free functions over widgets, no state of their own.
// Threading: main thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "kit/KitRect.h"

class QWidget;

namespace plat {

class CQtDesignArea {
public:
    // Makes root a design area of the given size, laid out for root's present size.
    static void Fit(QWidget* root, QSize design);
    // Remembers rect (design coordinates of the widget's parent) as the widget's place and puts
    // the widget there at the scale of the area it lies in.
    static void Place(QWidget* widget, const KitRect& rect);
    // The same for a widget of the shell's that is not a kit control.
    static void Place(QWidget* widget, const QRect& rect);

    // The area's scale (1 for a widget that is no area) and the origin of its design area.
    static double ScaleOf(const QWidget* root);
    static QPoint OriginOf(const QWidget* root);
    // The widget's place in design coordinates (its geometry when it was never placed).
    static QRect DesignRectOf(const QWidget* widget);
    // rect of the design area in root's own coordinates, at its present scale.
    static QRect ToArea(const QWidget* root, const QRect& rect);

private:
    // The nearest ancestor of widget that is an area, or null.
    static const QWidget* AreaOf(const QWidget* widget);
    static void Apply(QWidget* widget, const QWidget* area);
};

}  // namespace plat
