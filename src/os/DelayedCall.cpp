/*
 * Runs a stored function from the Qt event loop through one single-shot timer, which is made on
 * the first request that finds an application object and reused after that.
 */
#include "os/DelayedCall.h"

#include <QCoreApplication>
#include <QTimer>

namespace plat {

struct CDelayedCall::Impl {
    QTimer timer;
};

CDelayedCall::CDelayedCall(std::function<void()> call) : m_call(std::move(call)) {}

CDelayedCall::~CDelayedCall() = default;

bool CDelayedCall::Request(int delayMs) {
    if (!QCoreApplication::instance()) {
        return false;
    }
    if (!m_impl) {
        m_impl = std::make_unique<Impl>();
        m_impl->timer.setSingleShot(true);
        QObject::connect(&m_impl->timer, &QTimer::timeout, [this] {
            if (m_call) {
                m_call();
            }
        });
    }
    // A running timer is left alone: asking for 50 ms while a call waits at 200 ms does not bring
    // it forward.
    if (!m_impl->timer.isActive()) {
        m_impl->timer.start(delayMs > 0 ? delayMs : 0);
    }
    return true;
}

void CDelayedCall::Cancel() {
    if (m_impl) {
        m_impl->timer.stop();
    }
}

bool CDelayedCall::IsWaiting() const {
    return m_impl && m_impl->timer.isActive();
}

}  // namespace plat
