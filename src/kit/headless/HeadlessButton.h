// CHeadlessButton: an in-memory owner-drawn push button; a test works it with the pointer
// helpers, which follow the pushed-state rules of CKitButton.
// Ownership: owned by the object that created it; holds copies of its bitmaps.
// Threading: main thread only.
#pragma once

#include <functional>
#include <string>

#include "kit/Bitmap.h"
#include "kit/KitButton.h"
#include "kit/headless/HeadlessControl.h"

namespace plat {

class CHeadlessButton : public CHeadlessControl<CKitButton> {
public:
    CHeadlessButton(CHeadlessNode* parent, const std::string& caption, const KitRect& rect, int id,
                    unsigned style);

    bool SetBitmaps(const CBitmap& up, const CBitmap& pushed) override;
    void SizeToContent() override;
    bool IsPushed() const override;
    void SetPushHandler(std::function<void()> handler) override;
    void SetClickHandler(std::function<void()> handler) override;
    void HoldByKey(bool down) override;
    void LetGo() override;

    // The pointer: pressed over the button, dragged off it, dragged back over it, released.
    void PressMouse();
    void DragOff();
    void DragBack();
    void ReleaseMouse();
    // Press and release over the button.
    void Click();
    // The bitmap drawn now (the pushed one while pushed); empty before SetBitmaps.
    const CBitmap& GetShownBitmap() const;

protected:
    void OnNodeDestroyed() override;

private:
    void SetPushed(bool pushed);

    CBitmap m_up;
    CBitmap m_pushed;
    bool m_isPushed = false;
    bool m_mouseHeld = false;
    bool m_keyHeld = false;
    bool m_mouseOver = false;
    std::function<void()> m_onPush;
    std::function<void()> m_onClick;
};

}  // namespace plat
