// CQtCanvasWidget: the widget behind a Qt kit canvas: it never erases, draws its border (when it
// has one) and hands the client area inside it to its owner's paint handler.
// Ownership: a child widget, owned by its CQtCanvas (and deleted with its parent widget).
// Threading: main thread only.
#pragma once

#include <QWidget>
#include <functional>

#include "platform/KitPainter.h"

namespace plat {

class CQtCanvasWidget : public QWidget {
public:
    CQtCanvasWidget(QWidget* parent, bool border);

    std::function<void(CKitPainter&)> m_onPaint;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_border;
};

}  // namespace plat
