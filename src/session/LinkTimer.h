// CLinkTimer: the ticks a client's link to its server counts its reconnect countdown by. The
// link is given one: the program's runs on the event loop (CKitLinkTimer); a test's can move
// its own time on by hand, so that the countdown is seen to the tick without waiting.
// Ownership: owned by the link it ticks for. Threading: main thread only.
#pragma once

#include <functional>
#include <utility>

#include "kit/KitTimer.h"

class CLinkTimer {
public:
    CLinkTimer() = default;
    virtual ~CLinkTimer() = default;
    CLinkTimer(const CLinkTimer&) = delete;
    CLinkTimer& operator=(const CLinkTimer&) = delete;

    // Ticks every periodMs milliseconds from now on, until Stop or the next Start; false when
    // it cannot tick.
    virtual bool Start(int periodMs) = 0;
    // Stops ticking; harmless when not ticking.
    virtual void Stop() = 0;
    // Called at every tick; it may stop or restart the timer.
    void SetTickHandler(std::function<void()> handler) { m_handler = std::move(handler); }

protected:
    void Tick() {
        if (m_handler) {
            m_handler();
        }
    }

private:
    std::function<void()> m_handler;
};

// The event loop's ticks.
class CKitLinkTimer : public CLinkTimer {
public:
    CKitLinkTimer() {
        m_timer.SetTickHandler([this] { Tick(); });
    }
    bool Start(int periodMs) override { return m_timer.SetTimer(periodMs); }
    void Stop() override { m_timer.KillTimer(); }

private:
    plat::CKitTimer m_timer;
};
