// Turns SIGINT and SIGTERM into a call on the main thread, from the event loop, so that the
// program can shut down in order (destructors run) instead of dying inside a signal handler.
// The handler only writes one byte into a pipe; a socket notifier on its other end calls back.
// Ownership: owned by the program's entry; one per process. Threading: main thread.
#pragma once

#include <functional>
#include <memory>

#include <QSocketNotifier>

namespace plat {

class CSignalWatcher {
public:
    // Installs the handlers; onSignal gets the signal number.
    explicit CSignalWatcher(std::function<void(int)> onSignal);
    ~CSignalWatcher();  // restores the default handlers
    CSignalWatcher(const CSignalWatcher&) = delete;
    CSignalWatcher& operator=(const CSignalWatcher&) = delete;

    // False when the pipe or the handlers could not be set up.
    bool IsValid() const { return m_notifier != nullptr; }

private:
    void OnReadable();

    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace plat
