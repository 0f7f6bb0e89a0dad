#include "platform/SoundCompletionQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>

namespace plat {

namespace {

const QEvent::Type kCompletionEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CCompletionEvent : public QEvent {
public:
    CCompletionEvent(uint32_t message, uint32_t device, AudioBlock* header)
        : QEvent(kCompletionEvent), m_message(message), m_device(device), m_header(header) {}
    uint32_t m_message;
    uint32_t m_device;
    AudioBlock* m_header;
};

// The receiving object on the main thread; Qt drops the events still posted to it when it is
// deleted. A queue destroyed by a handler of its own notification leaves the receiver to be
// deleted once that delivery has returned.
class CCompletionReceiver : public QObject {
public:
    explicit CCompletionReceiver(CSoundCompletionQueue* queue) : m_queue(queue) {}
    bool event(QEvent* e) override;
    CSoundCompletionQueue* m_queue;  // null once the queue is gone
    int m_delivering = 0;
};

}  // namespace

// Shared between the queue and the devices opened on it. The mutex makes a post from a device's
// thread and the queue's destruction on the main thread exclude each other.
class CSoundCompletionQueue::CPostAddress {
public:
    std::mutex m_mutex;
    CCompletionReceiver* m_receiver = nullptr;  // null once the queue is gone

    static void Deliver(CSoundCompletionQueue* queue, const CCompletionEvent& e) {
        queue->OnSoundCompletion(e.m_message, e.m_device, e.m_header);
    }
};

bool CCompletionReceiver::event(QEvent* e) {
    if (e->type() != kCompletionEvent) {
        return QObject::event(e);
    }
    if (m_queue) {
        ++m_delivering;
        CSoundCompletionQueue::CPostAddress::Deliver(m_queue, *static_cast<CCompletionEvent*>(e));
        --m_delivering;
    }
    return true;
}

CSoundCompletionQueue::CSoundCompletionQueue() = default;

CSoundCompletionQueue::~CSoundCompletionQueue() {
    if (!m_address) {
        return;
    }
    CCompletionReceiver* receiver;
    {
        std::lock_guard<std::mutex> lock(m_address->m_mutex);
        receiver = m_address->m_receiver;
        m_address->m_receiver = nullptr;
    }
    receiver->m_queue = nullptr;
    if (receiver->m_delivering > 0) {
        receiver->deleteLater();
    } else {
        delete receiver;
    }
}

bool CSoundCompletionQueue::Create(const std::string& title) {
    if (m_address || !QCoreApplication::instance()) {
        return m_address != nullptr;
    }
    m_title = title;
    m_address = std::make_shared<CPostAddress>();
    m_address->m_receiver = new CCompletionReceiver(this);
    return true;
}

bool CSoundCompletionQueue::IsCreated() const {
    return m_address != nullptr;
}

bool CSoundCompletionQueue::Post(const std::shared_ptr<CPostAddress>& address, uint32_t message,
                                 uint32_t device, AudioBlock* header) {
    if (!address) {
        return false;
    }
    std::lock_guard<std::mutex> lock(address->m_mutex);
    if (!address->m_receiver) {
        return false;
    }
    QCoreApplication::postEvent(address->m_receiver, new CCompletionEvent(message, device, header));
    return true;
}

}  // namespace plat
