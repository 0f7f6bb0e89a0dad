// Message boxes: the channel for a condition that stops an operation. A box is modal, captioned
// with the application title "MERVOX", has a warning icon and one OK button, and returns when it
// is dismissed. Where it goes is set once per process: the client installs a Qt box, the server
// writes one line on standard error, tests install a recorder (tests/support).
// Threading: main thread only.
#pragma once

#include <string>

namespace plat {

class CMessageSink {
public:
    virtual ~CMessageSink() = default;
    // Shows text and returns when the user has answered. A sink that runs a nested event loop
    // must hold a CModalScope while it does, so that the idle hook stays out of it.
    virtual void Show(const std::string& text) = 0;
};

// Installs the sink (not owned); null restores the default, a line on standard error.
void SetMessageSink(CMessageSink* sink);
CMessageSink* GetMessageSink();

// Shows a modal message box through the installed sink.
void MessageBox(const std::string& text);

// While one of these lives, a modal box or dialog runs its own loop: the idle hook is not called.
class CModalScope {
public:
    CModalScope();
    ~CModalScope();
    CModalScope(const CModalScope&) = delete;
    CModalScope& operator=(const CModalScope&) = delete;
};

bool InModalLoop();

}  // namespace plat
