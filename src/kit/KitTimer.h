// CKitTimer: a periodic timer on the main thread's event loop (precise, so long periods keep
// their time); it calls its tick handler once per period until it is killed or destroyed.
// Ownership: a member of the window that uses it; destroying it stops it.
// Threading: main thread only; needs the application object (QCoreApplication) to run.
#pragma once

#include <functional>
#include <memory>

namespace plat {

class CKitTimer {
public:
    CKitTimer();
    ~CKitTimer();
    CKitTimer(const CKitTimer&) = delete;
    CKitTimer& operator=(const CKitTimer&) = delete;

    // Starts (or restarts) ticking every periodMs milliseconds; false when periodMs is not
    // positive or there is no event loop to run it.
    bool SetTimer(int periodMs);
    // Stops ticking; harmless when not running.
    void KillTimer();
    bool IsActive() const;
    // The period it ticks with; 0 when it is not running.
    int GetPeriod() const;
    // The handler called at each tick.
    void SetTickHandler(std::function<void()> handler);
    // Calls the tick handler now, as a tick would (for tests).
    void Tick();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::function<void()> m_handler;
};

}  // namespace plat
