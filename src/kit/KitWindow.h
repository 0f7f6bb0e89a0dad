// The window kit's base window, as the host and the modules see it: a window that may or may not
// have its system window yet, that sits in a frame showing status lines, and that can make child
// windows and controls of its own back end (Qt widgets or headless).
// Ownership: whoever creates a window owns it; children are destroyed before their parent (a
// child whose parent went first is left without a system window and does nothing).
// Threading: main thread only.
#pragma once

#include <memory>
#include <string>

#include "kit/KitButton.h"
#include "kit/KitCanvas.h"
#include "kit/KitControl.h"
#include "kit/KitEdit.h"
#include "kit/KitListBox.h"
#include "kit/KitRect.h"
#include "kit/KitStyle.h"

namespace plat {

// The frame around the main view: pane 0 of its status bar shows the status line.
class CKitFrame {
public:
    virtual ~CKitFrame() = default;
    // Sets pane 0 and redraws it at once; drops the text while the status bar does not exist.
    virtual void SetStatusText(const std::string& text) = 0;
};

// The operations beyond the first two have defaults that describe a window without a back end of
// its own (such as the server's console frame): it is never shown, and it can make no children.
class CKitWindow : public CKitControl {
public:
    // False until the system window exists (and again after it is destroyed).
    bool HasSystemWindow() const override = 0;
    // The frame that contains this window, or null.
    virtual CKitFrame* GetParentFrame() const = 0;

    int GetId() const override;
    void Show(bool show) override;
    bool IsVisible() const override;
    void Move(const KitRect& rect) override;
    KitRect GetRect() const override;
    KitRect GetClientRect() const override;
    void Destroy() override;
    void Enable(bool enable) override;
    bool IsEnabled() const override;
    void SetToolTip(const std::string& tip) override;
    std::string GetToolTip() const override;
    void SetAccessibleName(const std::string& name) override;
    std::string GetAccessibleName() const override;

    // Each Create operation makes a child of this window at rect (in this window's client
    // coordinates) with the kStyle flags of style, and returns null when it cannot (no system
    // window, or the back end refused). The caller owns the result.

    // A plain child window named name (its window text; never drawn), no background of its own.
    virtual std::unique_ptr<CKitWindow> CreateChildWindow(const std::string& name,
                                                          const KitRect& rect, unsigned style);
    // An edit control, empty, selection 0, 0, no limit.
    virtual std::unique_ptr<CKitEdit> CreateEdit(const KitRect& rect, int id, unsigned style);
    // A list box: unsorted, plain-text lines, single selection, no scroll bar, exactly rect high.
    virtual std::unique_ptr<CKitListBox> CreateListBox(const KitRect& rect, int id, unsigned style);
    // An owner-drawn push button showing its bitmaps (none until SetBitmaps); caption is its
    // window text, never drawn.
    virtual std::unique_ptr<CKitButton> CreateBitmapButton(const std::string& caption,
                                                           const KitRect& rect, int id,
                                                           unsigned style);
    // A child window that its owner paints (a meter); name is its window text, never drawn.
    virtual std::unique_ptr<CKitCanvas> CreateCanvas(const std::string& name, const KitRect& rect,
                                                     int id, unsigned style);
};

}  // namespace plat
