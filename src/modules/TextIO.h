// CTextIO: the text module (kind 6, persistent): a window with a transcript of the session's text
// lines and a box to type into. Typed lines go out through the container (the user's avatar);
// every line that reaches OnText is shown under the nickname of the party it came in the name of.
// Ownership: owned by its session, like every party; owns its window (m_window).
// Threading: main thread only.
#pragma once

#include <memory>
#include <string>

#include "modules/RectStatement.h"
#include "platform/KitRect.h"
#include "session/Party.h"

class TextIOWnd;

class CTextIO : public CParty {
public:
    CTextIO();
    ~CTextIO() override;  // destroys the window and its two boxes

    // "windowAt", "textInAt" and "textOutAt", then the statements of every party.
    bool ParseKeyword(CSessionFile& file) override;
    // Creates the window in the host's main window (a top-level one when the host has none),
    // then finds the container.
    bool Start() override;
    void OnText(const std::string& text, CParty* sender) override;

    // The window, or null before Start.
    TextIOWnd* GetWindow() const { return m_window.get(); }

    plat::KitRect m_windowAt = kDefaultModuleRect;   // in the main view's client coordinates
    plat::KitRect m_textInAt = kDefaultModuleRect;   // in the text window's client coordinates
    plat::KitRect m_textOutAt = kDefaultModuleRect;  // likewise
    std::unique_ptr<TextIOWnd> m_window;
};
