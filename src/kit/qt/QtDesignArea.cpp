/*
 * Lays out widgets from design values stored on them as properties. Placing a widget stores its
 * rectangle and looks up the nearest area; fitting a root stores its scale and origin, then goes
 * through the placed widgets below it. Both end in Apply, which starts from the stored values and
 * not from the present geometry, so rounding does not build up over repeated resizes.
 */
#include "kit/qt/QtDesignArea.h"

#include <QApplication>
#include <QFont>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace plat {

namespace {

constexpr const char* kScale = "mervoxDesignScale";
constexpr const char* kOrigin = "mervoxDesignOrigin";
constexpr const char* kDesignRect = "mervoxDesignRect";
constexpr const char* kDesignFont = "mervoxDesignPointSize";

int Scaled(int value, double scale) {
    return static_cast<int>(std::lround(value * scale));
}

// Edges are scaled, not sizes, so that windows side by side in the design stay side by side.
QRect ScaledRect(const QRect& rect, double scale) {
    // At scale 1.5, neighbours at 0 and 3, each 3 wide, become 0 to 5 and 5 to 9; scaled widths
    // would make them overlap or part elsewhere.
    const int left = Scaled(rect.left(), scale);
    const int top = Scaled(rect.top(), scale);
    return QRect(left, top, Scaled(rect.left() + rect.width(), scale) - left,
                 Scaled(rect.top() + rect.height(), scale) - top);
}

}  // namespace

const QWidget* CQtDesignArea::AreaOf(const QWidget* widget) {
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w != nullptr;
         w = w->parentWidget()) {
        if (w->property(kScale).isValid()) {
            return w;
        }
        // Checked after the property, so a top-level window can itself be the area.
        if (w->isWindow()) {
            break;
        }
    }
    return nullptr;
}

double CQtDesignArea::ScaleOf(const QWidget* root) {
    const QVariant scale = root != nullptr ? root->property(kScale) : QVariant();
    return scale.isValid() ? scale.toDouble() : 1.0;
}

QPoint CQtDesignArea::OriginOf(const QWidget* root) {
    const QVariant origin = root != nullptr ? root->property(kOrigin) : QVariant();
    return origin.isValid() ? origin.toPoint() : QPoint();
}

QRect CQtDesignArea::DesignRectOf(const QWidget* widget) {
    const QVariant rect = widget->property(kDesignRect);
    return rect.isValid() ? rect.toRect() : widget->geometry();
}

QRect CQtDesignArea::ToArea(const QWidget* root, const QRect& rect) {
    return ScaledRect(rect, ScaleOf(root)).translated(OriginOf(root));
}

void CQtDesignArea::Apply(QWidget* widget, const QWidget* area) {
    const QRect design = DesignRectOf(widget);
    if (area == nullptr) {
        widget->setGeometry(design);
        return;
    }
    const double scale = ScaleOf(area);
    QRect placed = ScaledRect(design, scale);
    // Only a direct child needs the origin: deeper widgets are positioned within a parent that was
    // already shifted.
    if (widget->parentWidget() == area) {
        placed.translate(OriginOf(area));
    }
    widget->setGeometry(placed);

    QVariant base = widget->property(kDesignFont);
    if (!base.isValid()) {
        // The font the widget's class has by default: the widget's own may already be scaled,
        // inherited from a scaled parent.
        base = QApplication::font(widget).pointSizeF();
        widget->setProperty(kDesignFont, base);
    }
    // Qt gives -1 for a font sized in pixels, which is left as it is.
    if (base.toDouble() > 0) {
        QFont font = widget->font();
        font.setPointSizeF(std::max(1.0, base.toDouble() * scale));
        widget->setFont(font);
    }
}

void CQtDesignArea::Place(QWidget* widget, const KitRect& rect) {
    Place(widget, QRect(rect.left, rect.top, rect.Width(), rect.Height()));
}

void CQtDesignArea::Place(QWidget* widget, const QRect& rect) {
    if (widget == nullptr) {
        return;
    }
    widget->setProperty(kDesignRect, rect);
    Apply(widget, AreaOf(widget));
}

void CQtDesignArea::Fit(QWidget* root, QSize design) {
    if (root == nullptr || design.isEmpty()) {
        return;
    }
    // The smaller ratio keeps the whole design visible: 400x300 in a 1000x600 root gives min(2.5,
    // 2) = 2 and the origin (100, 0).
    const double scale = std::min(static_cast<double>(root->width()) / design.width(),
                                  static_cast<double>(root->height()) / design.height());
    const QPoint origin((root->width() - Scaled(design.width(), scale)) / 2,
                        (root->height() - Scaled(design.height(), scale)) / 2);
    // Stored before the loop, because Apply reads both back from the root.
    root->setProperty(kScale, scale);
    root->setProperty(kOrigin, origin);
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // A widget never placed is skipped: its present geometry would pass for its design and be
        // scaled again at every fit.
        if (widget->property(kDesignRect).isValid() && !widget->isWindow()) {
            Apply(widget, root);
        }
    }
}

}  // namespace plat
