// CQtButton: an owner-drawn push button of the Qt kit showing one picture up and another pushed;
// its push handler runs whenever the widget goes down or up under the pointer.
// Ownership: owned by the object that created it; its widget is a child of the parent window's.
// Threading: main thread only.
#pragma once

#include <functional>
#include <string>

#include "kit/KitButton.h"
#include "kit/qt/QtButtonWidget.h"
#include "kit/qt/QtControl.h"

namespace plat {

class CQtButton : public CQtControl<CKitButton> {
public:
    CQtButton(QWidget* parent, const std::string& caption, const KitRect& rect, int id,
              unsigned style);

    bool SetBitmaps(const CBitmap& up, const CBitmap& pushed) override;
    void SizeToContent() override;
    bool IsPushed() const override;
    void SetPushHandler(std::function<void()> handler) override;
    void SetClickHandler(std::function<void()> handler) override;
    void HoldByKey(bool down) override;
    void LetGo() override;

    CQtButtonWidget* GetWidget() const;

private:
    void OnPushChanged(bool pushed);

    bool m_lastPushed = false;
    bool m_keyHeld = false;
    std::function<void()> m_onPush;
    std::function<void()> m_onClick;
};

}  // namespace plat
