/*
 * Alternates Qt event delivery with the idle work of the registered hosts and sessions. Until
 * repeats such passes and tests its condition after each one; For is Until with a condition that
 * never holds.
 */
#include "Pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <thread>

#include "session/Host.h"
#include "session/Session.h"

namespace {

// Bounds one pass, so that a step that keeps finding work cannot hold a test for ever.
constexpr int kMaxIdleCalls = 10000;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool CPump::Step() {
    bool any = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (int i = 0; i < kMaxIdleCalls; ++i) {
        bool work = false;
        for (CHost* host : m_hosts) {
            // Idle() stands on the left of the || so that a host still gets its turn when an
            // earlier one had work.
            work = host->Idle() || work;
        }
        for (CSession* session : m_sessions) {
            bool didWork = false;
            session->ServiceConnections(didWork);
            work = didWork || work;
        }
        if (!work) {
            break;
        }
        any = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return any;
}

bool CPump::Until(const std::function<bool()>& cond, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        const bool worked = Step();
        // Checked after the pass and before the deadline, so even a time-out of 0 gives one full
        // pass and a chance to succeed.
        if (cond()) {
            return true;
        }
        if (NowMs() >= deadline) {
            return false;
        }
        if (!worked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void CPump::For(int ms) {
    Until([] { return false; }, ms);
}
