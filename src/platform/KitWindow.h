// The window kit's base window, as the host and the modules see it: a window that may or may not
// have its system window yet, that sits in a frame showing status lines, and that can make child
// windows and controls of its own back end (Qt widgets or headless).
// Ownership: whoever creates a window owns it; children are destroyed before their parent.
// Threading: main thread only.
#pragma once

#include <string>

namespace plat {

// The frame around the main view: pane 0 of its status bar shows the status line.
class CKitFrame {
public:
    virtual ~CKitFrame() = default;
    // Sets pane 0 and redraws it at once; drops the text while the status bar does not exist.
    virtual void SetStatusText(const std::string& text) = 0;
};

class CKitWindow {
public:
    virtual ~CKitWindow() = default;
    // False until the system window exists (and again after it is destroyed).
    virtual bool HasSystemWindow() const = 0;
    // The frame that contains this window, or null.
    virtual CKitFrame* GetParentFrame() const = 0;
};

}  // namespace plat
