// CQtCanvas: a canvas of the Qt kit: a child widget whose owner paints it in its paint events.
// Ownership: owned by the object that created it; its widget is a child of the parent window's.
// Threading: main thread only.
#pragma once

#include <functional>
#include <string>

#include "kit/KitCanvas.h"
#include "kit/qt/QtCanvasWidget.h"
#include "kit/qt/QtControl.h"

namespace plat {

class CQtCanvas : public CQtControl<CKitCanvas> {
public:
    CQtCanvas(QWidget* parent, const std::string& name, const KitRect& rect, int id,
              unsigned style);

    void SetPaintHandler(std::function<void(CKitPainter&)> handler) override;
    void Invalidate() override;
    void Repaint() override;

    CQtCanvasWidget* GetWidget() const;
};

}  // namespace plat
