/*
 * Passes a canvas's calls on to the widget it creates and ignores them once that widget is gone;
 * the handler set here runs later, inside the widget's paint event.
 */
#include "kit/qt/QtCanvas.h"

namespace plat {

CQtCanvas::CQtCanvas(QWidget* parent, const std::string& name, const KitRect& rect, int id,
                     unsigned style)
    : CQtControl(new CQtCanvasWidget(parent, (style & kStyleBorder) != 0), id, true) {
    GetWidget()->setObjectName(QString::fromStdString(name));
    GetWidget()->setWindowTitle(QString::fromStdString(name));
    Place(GetWidget(), rect, style);
}

CQtCanvasWidget* CQtCanvas::GetWidget() const {
    return static_cast<CQtCanvasWidget*>(Widget());
}

void CQtCanvas::SetPaintHandler(std::function<void(CKitPainter&)> handler) {
    if (Widget()) {
        GetWidget()->SetPaintHandler(std::move(handler));
    }
}

void CQtCanvas::Invalidate() {
    if (Widget()) {
        // Queued for the event loop, so calls in a row may merge; repaint() below paints a visible
        // widget before it returns.
        GetWidget()->update();
    }
}

void CQtCanvas::Repaint() {
    if (Widget()) {
        GetWidget()->repaint();
    }
}

}  // namespace plat
