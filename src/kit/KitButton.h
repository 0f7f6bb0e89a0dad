// CKitButton: an owner-drawn push button of the window kit that shows one bitmap when up and
// another when pushed. Its pushed state follows the pointer: pressing pushes it, dragging the
// pointer off lets it up, dragging back pushes it again, releasing over it lets it up and
// clicks it, releasing elsewhere does nothing more.
// Ownership: owned by the object that created it; it keeps copies of its bitmaps.
// Threading: main thread only.
#pragma once

#include <functional>

#include "kit/KitControl.h"

class CBitmap;

namespace plat {

class CKitButton : public CKitControl {
public:
    // Copies the up and pushed bitmaps; false (nothing changed) when either is empty.
    virtual bool SetBitmaps(const CBitmap& up, const CBitmap& pushed) = 0;
    // Sizes the button to its up bitmap, keeping its left and top.
    virtual void SizeToContent() = 0;
    // True while the button is drawn pushed.
    virtual bool IsPushed() const = 0;
    // Called each time the button is redrawn in another pushed state (read it with IsPushed).
    virtual void SetPushHandler(std::function<void()> handler) = 0;
    // Called when the pointer is released over the pushed button.
    virtual void SetClickHandler(std::function<void()> handler) = 0;
    // Pushes the button (true) or lets it up (false) as a held key does: drawn and reported
    // through the push handler as the pointer's push is, but never a click. Ignored while the
    // button is disabled or the pointer holds it.
    virtual void HoldByKey(bool down) = 0;
    // Lets the button up whatever holds it (the pointer or a key): drawn up and reported through
    // the push handler; the pointer's hold ends there, so its release does nothing more.
    virtual void LetGo() = 0;
};

}  // namespace plat
