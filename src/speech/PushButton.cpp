/*
 * Turns redraws of a kit button into commands: the push handler calls DrawItem, which compares the
 * pushed state with the one it recorded last and tells the parent only of a change.
 */
#include "speech/PushButton.h"

#include <utility>

CPushButton::CPushButton() = default;

CPushButton::~CPushButton() {
    if (m_button) {
        m_button->SetPushHandler(nullptr);
    }
}

bool CPushButton::Create(plat::CKitWindow* parentWindow, const std::string& caption,
                         const plat::KitRect& rect, int id, unsigned style, CommandTarget parent) {
    if (parentWindow == nullptr) {
        return false;
    }
    m_button = parentWindow->CreateBitmapButton(caption, rect, id, style);
    if (!m_button) {
        return false;
    }
    m_parent = std::move(parent);
    m_button->SetPushHandler([this] { DrawItem(); });
    return true;
}

void CPushButton::SetCommands(int downCommand, int upCommand) {
    m_downCommand = downCommand;
    m_upCommand = upCommand;
}

void CPushButton::DrawItem() {
    if (!m_button) {
        return;
    }
    bool wasPushed = (m_lastState & kStatePushed) != 0;
    // Recorded before the return below, so a change made while no commands are set is not reported
    // later.
    m_lastState = m_button->IsPushed() ? kStatePushed : 0;
    bool isPushed = (m_lastState & kStatePushed) != 0;
    if (!m_parent || m_downCommand == 0 || m_upCommand == 0) {
        return;
    }
    // A redraw in an unchanged state matches neither branch and sends nothing.
    if (!wasPushed && isPushed) {
        m_parent(m_downCommand);
    } else if (wasPushed && !isPushed) {
        m_parent(m_upCommand);
    }
}
