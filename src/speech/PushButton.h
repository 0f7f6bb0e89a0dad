// CPushButton: the speech window's Talk button, an owner-drawn bitmap button that sends one
// command to its parent when it goes down and another when it comes up again. Its pushed state
// follows the pointer, so dragging off the held button sends the up command, dragging back the
// down command again, and releasing outside it nothing more.
// Ownership: owned by its SpeechIOWnd; owns its kit button; the command target is the parent's and
// is not owned. Threading: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/KitButton.h"
#include "kit/KitRect.h"
#include "kit/KitWindow.h"

class CPushButton {
public:
    // The button's state bits, as DrawItem records them.
    static constexpr unsigned kStatePushed = 0x0004;

    // How commands reach the parent window: synchronously, with the command id alone.
    using CommandTarget = std::function<void(int command)>;

    CPushButton();
    ~CPushButton();
    CPushButton(const CPushButton&) = delete;
    CPushButton& operator=(const CPushButton&) = delete;

    // Makes the kit button as a child of parentWindow at rect with control id and style; commands
    // go to parent (an empty target: the button has no parent and sends nothing). False when the
    // button cannot be made.
    bool Create(plat::CKitWindow* parentWindow, const std::string& caption,
                const plat::KitRect& rect, int id, unsigned style, CommandTarget parent);
    void SetCommands(int downCommand, int upCommand);

    // The button has been redrawn in another pushed state: records the state and sends the
    // command of the change to the parent, unless a command is 0.
    void DrawItem();

    plat::CKitButton* GetButton() const { return m_button.get(); }

private:
    int m_downCommand = 0;
    int m_upCommand = 0;
    unsigned m_lastState = 0;
    CommandTarget m_parent;
    std::unique_ptr<plat::CKitButton> m_button;
};
