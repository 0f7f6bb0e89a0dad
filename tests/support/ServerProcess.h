// CServerProcess: the built mervox-server as a child process on a home of its own and a free
// port, for tests that need a real server to come and go: started, killed as a crash would kill
// it, and started again on the same home and port.
// Ownership: owned by the test; kills the process when it goes. Threading: the test's main thread.
#pragma once

#include <QProcess>
#include <cstdint>
#include <string>

#include "support/TestHome.h"

class CServerProcess {
public:
    // A home with a default.mvl session; the port is a free one. startupKeys are further lines
    // of [Startup], each ended by a line feed.
    explicit CServerProcess(const std::string& startupKeys = "");
    ~CServerProcess();
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    // Starts the server and waits until it accepts connections and has made its operator's
    // socket; false when it does not.
    bool Start();
    // SIGKILL, as a crash or a pulled plug ends it: no goodbye to its clients.
    void Kill();
    // SIGTERM, and waits until it has shut down in order.
    void Stop();
    // What it wrote on standard output and standard error so far.
    std::string Output();

    uint16_t Port() const { return m_port; }
    CTestHome& Home() { return m_home; }

private:
    uint16_t m_port;
    CTestHome m_home;
    QProcess m_process;
    std::string m_output;
};
