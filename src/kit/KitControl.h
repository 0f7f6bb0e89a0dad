// CKitControl: what every window and control of the window kit can do: report whether its system
// window exists, show, hide, move and destroy itself.
// Ownership: the object that created a control owns it; destroying the C++ object destroys the
// system window; a control whose parent was destroyed first reports no system window and ignores
// every operation. A control must not be destroyed from inside one of its own notifications.
// Threading: main thread only.
#pragma once

#include <string>

#include "kit/KitRect.h"

namespace plat {

class CKitControl {
public:
    CKitControl() = default;
    CKitControl(const CKitControl&) = delete;
    CKitControl& operator=(const CKitControl&) = delete;
    virtual ~CKitControl() = default;

    // False until the system window exists, and again after it was destroyed.
    virtual bool HasSystemWindow() const = 0;
    // The control id given at creation (0 for windows made without one).
    virtual int GetId() const = 0;
    // Shows (true) or hides (false) the window.
    virtual void Show(bool show) = 0;
    // True when the window itself is shown (its parents are not asked).
    virtual bool IsVisible() const = 0;
    // Moves and sizes the window; rect is in the parent's client coordinates.
    virtual void Move(const KitRect& rect) = 0;
    // The window's rectangle in its parent's client coordinates (empty without a system window).
    virtual KitRect GetRect() const = 0;
    // The client area, 0, 0, width, height: the window less its border, if it has one.
    virtual KitRect GetClientRect() const = 0;
    // Destroys the system window and those of its children; the object stays, without a window.
    virtual void Destroy() = 0;

    // A disabled control is drawn greyed and takes no input (nor focus); enabled at creation.
    virtual void Enable(bool enable) = 0;
    virtual bool IsEnabled() const = 0;
    // The tip shown when the pointer rests on the control (empty: none).
    virtual void SetToolTip(const std::string& tip) = 0;
    virtual std::string GetToolTip() const = 0;
    // The name a screen reader says for the control (empty: the back end's own, such as its
    // text).
    virtual void SetAccessibleName(const std::string& name) = 0;
    virtual std::string GetAccessibleName() const = 0;
};

}  // namespace plat
