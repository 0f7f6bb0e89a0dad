// CManualLinkTimer: a link timer whose time moves only when the test moves it. Advance ticks at
// every period boundary passed, as the event loop's timer would in that time.
// Ownership: given to the link it ticks for; the test keeps a pointer while the link lives.
// Threading: the test's main thread.
#pragma once

#include <cstdint>

#include "session/LinkTimer.h"

class CManualLinkTimer : public CLinkTimer {
public:
    bool Start(int periodMs) override {
        if (periodMs <= 0) {
            return false;
        }
        m_periodMs = periodMs;
        m_nextTickMs = m_nowMs + periodMs;
        m_ticking = true;
        return true;
    }
    void Stop() override { m_ticking = false; }

    // Moves the time on by ms. A tick may stop or restart the timer; a restart counts its
    // period from the tick's time.
    void Advance(int64_t ms) {
        const int64_t end = m_nowMs + ms;
        while (m_ticking && m_nextTickMs <= end) {
            m_nowMs = m_nextTickMs;
            m_nextTickMs += m_periodMs;
            Tick();
        }
        m_nowMs = end;
    }
    int64_t NowMs() const { return m_nowMs; }
    bool IsTicking() const { return m_ticking; }

private:
    int64_t m_nowMs = 0;
    int64_t m_nextTickMs = 0;
    int m_periodMs = 0;
    bool m_ticking = false;
};
