#include "platform/WaveWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>

namespace plat {

namespace {

const QEvent::Type kWaveEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CWaveEvent : public QEvent {
public:
    CWaveEvent(uint32_t message, uint32_t device, WAVEHDR* header)
        : QEvent(kWaveEvent), m_message(message), m_device(device), m_header(header) {}
    uint32_t m_message;
    uint32_t m_device;
    WAVEHDR* m_header;
};

// The receiving object on the main thread; Qt drops the events still posted to it when it is
// deleted. A window destroyed by a handler of its own notification leaves the receiver to be
// deleted once that delivery has returned.
class CWaveReceiver : public QObject {
public:
    explicit CWaveReceiver(CWaveWindow* window) : m_window(window) {}
    bool event(QEvent* e) override;
    CWaveWindow* m_window;  // null once the window is gone
    int m_delivering = 0;
};

}  // namespace

// Shared between the window and the devices opened on it. The mutex makes a post from a device's
// thread and the window's destruction on the main thread exclude each other.
class CWaveWindow::CPostAddress {
public:
    std::mutex m_mutex;
    CWaveReceiver* m_receiver = nullptr;  // null once the window is gone

    static void Deliver(CWaveWindow* window, const CWaveEvent& e) {
        window->OnWaveMessage(e.m_message, e.m_device, e.m_header);
    }
};

bool CWaveReceiver::event(QEvent* e) {
    if (e->type() != kWaveEvent) {
        return QObject::event(e);
    }
    if (m_window) {
        ++m_delivering;
        CWaveWindow::CPostAddress::Deliver(m_window, *static_cast<CWaveEvent*>(e));
        --m_delivering;
    }
    return true;
}

CWaveWindow::CWaveWindow() = default;

CWaveWindow::~CWaveWindow() {
    if (!m_address) {
        return;
    }
    CWaveReceiver* receiver;
    {
        std::lock_guard<std::mutex> lock(m_address->m_mutex);
        receiver = m_address->m_receiver;
        m_address->m_receiver = nullptr;
    }
    receiver->m_window = nullptr;
    if (receiver->m_delivering > 0) {
        receiver->deleteLater();
    } else {
        delete receiver;
    }
}

bool CWaveWindow::Create(const std::string& title) {
    if (m_address || !QCoreApplication::instance()) {
        return m_address != nullptr;
    }
    m_title = title;
    m_address = std::make_shared<CPostAddress>();
    m_address->m_receiver = new CWaveReceiver(this);
    return true;
}

bool CWaveWindow::HasSystemWindow() const {
    return m_address != nullptr;
}

bool CWaveWindow::Post(const std::shared_ptr<CPostAddress>& address, uint32_t message,
                       uint32_t device, WAVEHDR* header) {
    if (!address) {
        return false;
    }
    std::lock_guard<std::mutex> lock(address->m_mutex);
    if (!address->m_receiver) {
        return false;
    }
    QCoreApplication::postEvent(address->m_receiver, new CWaveEvent(message, device, header));
    return true;
}

}  // namespace plat
