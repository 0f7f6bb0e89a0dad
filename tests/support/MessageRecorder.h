// Records the message boxes shown while it is installed, in order; a test reads them and may
// answer each one with an action (for instance running the event loop, as a modal box would).
// Ownership: a local object of a test; it must not outlive the sink it replaced. Threading: main
// thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "os/MessageBox.h"

class CMessageRecorder : public plat::CMessageSink {
public:
    CMessageRecorder();            // installs itself
    ~CMessageRecorder() override;  // restores the sink that was installed before

    void Show(const std::string& text) override;

    std::vector<std::string> m_messages;
    // Called inside Show, under a CModalScope, as a modal box's own loop would run.
    std::function<void(const std::string&)> m_onShow;

private:
    plat::CMessageSink* m_previous;
};
