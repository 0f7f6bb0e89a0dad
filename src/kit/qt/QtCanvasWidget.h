// CQtCanvasWidget: the widget behind a Qt kit canvas: it never erases, draws its border (when it
// has one) and hands the client area inside it to its owner's paint handler.
// Ownership: a child widget, owned by its CQtCanvas (and deleted with its parent widget).
// Threading: main thread only.
#pragma once

#include <QWidget>
#include <functional>

#include "kit/KitPainter.h"

namespace plat {

class CQtCanvasWidget : public QWidget {
public:
    CQtCanvasWidget(QWidget* parent, bool border);

    // Called to paint the widget's content.
    void SetPaintHandler(std::function<void(CKitPainter&)> handler) {
        m_onPaint = std::move(handler);
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(CKitPainter&)> m_onPaint;
    bool m_border;
};

}  // namespace plat
