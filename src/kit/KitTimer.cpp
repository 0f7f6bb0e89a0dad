/*
 * Wraps a Qt timer that is created on the first successful start and reused for later ones. Each
 * timeout goes through Tick, which calls the handler if one is set.
 */
#include "kit/KitTimer.h"

#include <QCoreApplication>
#include <QTimer>

namespace plat {

struct CKitTimer::Impl {
    QTimer timer;
};

CKitTimer::CKitTimer() = default;

CKitTimer::~CKitTimer() = default;

bool CKitTimer::SetTimer(int periodMs) {
    if (periodMs <= 0 || !QCoreApplication::instance()) {
        return false;
    }
    if (!m_impl) {
        m_impl = std::make_unique<Impl>();
        // Periods of seconds would default to a coarse timer that may be 5% late.
        m_impl->timer.setTimerType(Qt::PreciseTimer);
        // Connected once, when the timer is made; connecting at every start would run the handler
        // several times per period.
        QObject::connect(&m_impl->timer, &QTimer::timeout, [this] { Tick(); });
    }
    m_impl->timer.start(periodMs);
    return true;
}

void CKitTimer::KillTimer() {
    if (m_impl) {
        m_impl->timer.stop();
    }
}

bool CKitTimer::IsActive() const {
    return m_impl && m_impl->timer.isActive();
}

int CKitTimer::GetPeriod() const {
    // A stopped QTimer still remembers its interval, hence the check for activity first.
    return IsActive() ? m_impl->timer.interval() : 0;
}

void CKitTimer::SetTickHandler(std::function<void()> handler) {
    m_handler = std::move(handler);
}

void CKitTimer::Tick() {
    if (m_handler) {
        m_handler();
    }
}

}  // namespace plat
