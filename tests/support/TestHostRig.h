// CTestHostRig: a whole host in this process, server or client, on a home of its own: a fresh
// temporary directory with the configuration file (setting the port) and the session files a
// test adds, a headless main window whose frame records every status line, and the host itself.
// Several rigs live side by side; each points the module home at its directory only while its
// host starts.
// Ownership: owned by the test; the host is destroyed before its window and home.
// Threading: the test's main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/headless/HeadlessWindow.h"
#include "session/Host.h"
#include "support/HeadlessFrame.h"
#include "support/TestHome.h"

class CTestHostRig {
public:
    // startupKeys: further lines of the configuration file's [Startup] section ("key=value\n").
    CTestHostRig(bool isServer, uint16_t port, const std::string& startupKeys = "");

    // A session description file, written to sessions/<name>.
    void AddSessionFile(const std::string& name, const std::string& text);
    bool Start(const std::string& commandLine = "");

    // True when a status line containing text was shown.
    bool SawStatus(const std::string& text) const;
    // The event log's lines, without their line ends.
    std::vector<std::string> LogLines() const;
    // The host's first session (a client's own session).
    CSession* ClientSession() {
        return m_host.GetSessions().empty() ? nullptr : m_host.GetSessions().front();
    }

    const bool m_isServer;
    const uint16_t m_port;
    CTestHome m_home;
    plat::CHeadlessFrame m_frame;
    plat::CHeadlessWindow m_window;
    CHost m_host;
};
