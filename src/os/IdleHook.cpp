#include "os/IdleHook.h"

#include <chrono>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

#include "os/ModalScope.h"

namespace plat {

CIdleHook::CIdleHook(std::function<bool()> callback) : m_callback(std::move(callback)) {
    // A zero-time single-shot timer fires only once the queue holds nothing else.
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                         [this] { OnAboutToBlock(); });
    }
    m_timer.start();
}

CIdleHook::~CIdleHook() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
    m_timer.stop();
}

bool CIdleHook::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // Our own timer, and the repaints and layouts that follow every event, do not make the
        // program busy again; anything else does.
        case QEvent::Timer:
            if (watched == &m_timer) {
                return false;
            }
            break;
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::LayoutRequest:
            return false;
        default:
            break;
    }
    if (!m_timer.isActive()) {
        m_timer.start();
    }
    return false;
}

void CIdleHook::OnTimer() {
    if (InModalLoop()) {
        m_missedInModal = true;
        return;
    }
    if (m_inCallback || !m_callback) {
        return;
    }
    // While the callback reports work it is called again at once, for up to about a millisecond,
    // before the event loop gets its turn: each call still does one step, but a burst of steps
    // does not cost a pass of the event loop each.
    constexpr auto kBudget = std::chrono::microseconds(1000);
    const auto start = std::chrono::steady_clock::now();
    m_inCallback = true;
    bool again = m_callback();
    while (again && !InModalLoop() && std::chrono::steady_clock::now() - start < kBudget) {
        again = m_callback();
    }
    m_inCallback = false;
    if (again && !m_timer.isActive()) {
        m_timer.start();
    }
}

void CIdleHook::OnAboutToBlock() {
    if (m_missedInModal && !InModalLoop()) {
        m_missedInModal = false;
        if (!m_timer.isActive()) {
            m_timer.start();
        }
    }
}

}  // namespace plat
