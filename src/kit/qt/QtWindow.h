// CQtWindow: a window of the Qt kit: the client's main view (a widget of the shell made into a
// kit window with Wrap), a popup, or a plain child window, and the maker of Qt controls.
// Ownership: owns its widget, except a wrapped one, which stays the shell's; the frame is not
// owned. Threading: main thread only.
#pragma once

#include <memory>

#include "kit/KitWindow.h"
#include "kit/qt/QtControl.h"

namespace plat {

class CQtWindow : public CQtControl<CKitWindow> {
public:
    // A kit window over widget, which stays the caller's; frame (may be null) shows its status
    // lines. Destroy only lets go of the widget.
    static std::unique_ptr<CQtWindow> Wrap(QWidget* widget, CKitFrame* frame);
    // A window over a widget of its own, placed as style says.
    CQtWindow(QWidget* widget, CKitFrame* frame, const KitRect& rect, unsigned style);

    CKitFrame* GetParentFrame() const override;
    QWidget* GetWidget() const { return Widget(); }

    std::unique_ptr<CKitWindow> CreateChildWindow(const std::string& name, const KitRect& rect,
                                                  unsigned style) override;
    std::unique_ptr<CKitEdit> CreateEdit(const KitRect& rect, int id, unsigned style) override;
    std::unique_ptr<CKitListBox> CreateListBox(const KitRect& rect, int id,
                                               unsigned style) override;
    std::unique_ptr<CKitButton> CreateBitmapButton(const std::string& caption, const KitRect& rect,
                                                   int id, unsigned style) override;
    std::unique_ptr<CKitCanvas> CreateCanvas(const std::string& name, const KitRect& rect, int id,
                                             unsigned style) override;

private:
    CQtWindow(QWidget* widget, CKitFrame* frame);

    CKitFrame* m_frame;
};

}  // namespace plat
