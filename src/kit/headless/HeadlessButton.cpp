/*
 * Simulates a push button that either the mouse or a key can hold down, but not both at once. The
 * press, drag and key functions update who holds the button and then go through SetPushed, which
 * reports real changes to the push handler. The click handler runs only when the mouse is released
 * over a pushed button, so holding by key never clicks.
 */
#include "kit/headless/HeadlessButton.h"

#include <algorithm>

namespace plat {

// Replaces target's picture by a copy of source's; false when there is no memory.
static bool CopyBitmap(CBitmap& target, const CBitmap& source) {
    target.DeleteObject();
    if (!target.Create(source.GetWidth(), source.GetHeight())) {
        return false;
    }
    for (int y = 0; y < source.GetHeight(); ++y) {
        std::copy_n(source.GetRow(y), source.GetWidth(), target.GetRow(y));
    }
    return true;
}

CHeadlessButton::CHeadlessButton(CHeadlessNode* parent, const std::string& caption,
                                 const KitRect& rect, int id, unsigned style)
    : CHeadlessControl(parent, caption, id, rect, style) {}

bool CHeadlessButton::SetBitmaps(const CBitmap& up, const CBitmap& pushed) {
    if (up.IsNull() || pushed.IsNull()) {
        return false;
    }
    return CopyBitmap(m_up, up) && CopyBitmap(m_pushed, pushed);
}

void CHeadlessButton::SizeToContent() {
    if (m_up.IsNull()) {
        return;
    }
    KitRect rect = GetRect();
    Move(KitRect{rect.left, rect.top, rect.left + m_up.GetWidth(), rect.top + m_up.GetHeight()});
}

bool CHeadlessButton::IsPushed() const {
    return m_isPushed;
}

void CHeadlessButton::SetPushHandler(std::function<void()> handler) {
    m_onPush = std::move(handler);
}

void CHeadlessButton::SetClickHandler(std::function<void()> handler) {
    m_onClick = std::move(handler);
}

void CHeadlessButton::HoldByKey(bool down) {
    if (down) {
        // Repeated key-down calls end here, as does a key pressed while the mouse holds the
        // button, even if it was dragged off.
        if (!IsEnabled() || m_mouseHeld || m_isPushed) {
            return;
        }
        m_keyHeld = true;
        SetPushed(true);
    } else if (m_keyHeld) {
        m_keyHeld = false;
        SetPushed(false);
    }
}

void CHeadlessButton::LetGo() {
    // Both holds are dropped before the push handler runs, so a later ReleaseMouse returns early
    // and no click follows.
    m_keyHeld = false;
    m_mouseHeld = false;
    if (m_isPushed) {
        SetPushed(false);
    }
}

void CHeadlessButton::PressMouse() {
    if (!IsAlive() || !IsVisible() || !IsEnabled() || m_keyHeld) {
        return;
    }
    m_mouseHeld = true;
    m_mouseOver = true;
    SetPushed(true);
}

void CHeadlessButton::DragOff() {
    if (m_mouseHeld && m_mouseOver) {
        m_mouseOver = false;
        SetPushed(false);
    }
}

void CHeadlessButton::DragBack() {
    if (m_mouseHeld && !m_mouseOver) {
        m_mouseOver = true;
        SetPushed(true);
    }
}

void CHeadlessButton::ReleaseMouse() {
    if (!m_mouseHeld) {
        return;
    }
    // Cleared first, so a push handler that calls ReleaseMouse again finds nothing held and cannot
    // cause a second click.
    m_mouseHeld = false;
    if (m_mouseOver && m_isPushed) {
        SetPushed(false);
        // The push handler just called may have destroyed the button, so it is checked again
        // before the click.
        if (IsAlive() && m_onClick) {
            m_onClick();
        }
    }
}

void CHeadlessButton::Click() {
    PressMouse();
    ReleaseMouse();
}

const CBitmap& CHeadlessButton::GetShownBitmap() const {
    return m_isPushed ? m_pushed : m_up;
}

void CHeadlessButton::OnNodeDestroyed() {
    // Written directly rather than through SetPushed, so destruction does not call the push
    // handler.
    m_mouseHeld = false;
    m_keyHeld = false;
    m_isPushed = false;
}

void CHeadlessButton::SetPushed(bool pushed) {
    if (!IsAlive() || pushed == m_isPushed) {
        return;
    }
    m_isPushed = pushed;
    if (m_onPush) {
        m_onPush();
    }
}

}  // namespace plat
