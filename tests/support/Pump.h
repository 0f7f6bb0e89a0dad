// CPump: runs the program's one event loop for a test: Qt events (socket notifications, look-up
// results), then the idle work of the hosts and sessions it was given, until a condition holds or
// a time-out passes. When nothing happened in a pass it sleeps a millisecond instead of spinning.
// Ownership: owned by the test; the hosts and sessions it drives are not owned and must outlive
// it. Threading: the test's main thread only.
#pragma once

#include <functional>
#include <vector>

class CHost;
class CSession;

class CPump {
public:
    void Add(CHost* host) { m_hosts.push_back(host); }
    void Add(CSession* session) { m_sessions.push_back(session); }
    // Drives the host no more (before a test destroys it).
    void Remove(CHost* host) { std::erase(m_hosts, host); }

    // One pass: pending events, then idle steps until no host or session has work left.
    // True when anything did work.
    bool Step();
    // Passes until cond() is true (true) or timeoutMs has passed (false).
    bool Until(const std::function<bool()>& cond, int timeoutMs = 5000);
    // Passes for ms milliseconds.
    void For(int ms);
    // A callable for CTestPeer::m_pump.
    std::function<void()> AsCallback() {
        return [this] { Step(); };
    }

private:
    std::vector<CHost*> m_hosts;
    std::vector<CSession*> m_sessions;
};
