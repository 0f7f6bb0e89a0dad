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

}  // namespace

// The receiving object on the main thread; Qt drops the events still posted to it when it is
// deleted. A queue destroyed by a handler of its own notification leaves the receiver to be
// deleted once that delivery has returned; a queue disposed of there is held by the receiver
// until then.
class CSoundCompletionQueue::CReceiver : public QObject {
public:
    explicit CReceiver(CSoundCompletionQueue* queue) : m_queue(queue) {}
    bool event(QEvent* e) override;
    CSoundCompletionQueue* m_queue;  // null once the queue is gone
    int m_delivering = 0;
    std::unique_ptr<CSoundCompletionQueue> m_disposed;  // destroyed after the delivery
};

// Shared between the queue and the devices opened on it. The mutex makes a post from a device's
// thread and the queue's destruction on the main thread exclude each other.
class CSoundCompletionQueue::CPostAddress {
public:
    std::mutex m_mutex;
    CReceiver* m_receiver = nullptr;  // the queue's; null once the queue is gone

    static void Deliver(CSoundCompletionQueue* queue, const CCompletionEvent& e) {
        queue->OnSoundCompletion(e.m_message, e.m_device, e.m_header);
    }
};

bool CSoundCompletionQueue::CReceiver::event(QEvent* e) {
    if (e->type() != kCompletionEvent) {
        return QObject::event(e);
    }
    if (m_queue) {
        ++m_delivering;
        CSoundCompletionQueue::CPostAddress::Deliver(m_queue, *static_cast<CCompletionEvent*>(e));
        if (m_delivering == 1) {
            // The queue given up during the delivery goes now; this receiver, still running,
            // goes with Qt's deferred deletion.
            m_disposed.reset();
        }
        --m_delivering;
    }
    return true;
}

CSoundCompletionQueue::CSoundCompletionQueue() = default;

CSoundCompletionQueue::~CSoundCompletionQueue() {
    Detach();
    if (m_receiver && m_receiver->m_delivering > 0) {
        m_receiver.release()->deleteLater();  // Qt's from here on
    }
}

void CSoundCompletionQueue::Detach() {
    if (m_address) {
        std::lock_guard<std::mutex> lock(m_address->m_mutex);
        m_address->m_receiver = nullptr;
    }
    if (m_receiver) {
        m_receiver->m_queue = nullptr;
    }
}

void CSoundCompletionQueue::Dispose(std::unique_ptr<CSoundCompletionQueue> queue) {
    if (queue && queue->m_receiver && queue->m_receiver->m_delivering > 0) {
        queue->Detach();
        CReceiver* receiver = queue->m_receiver.get();
        receiver->m_disposed = std::move(queue);
    }
    // Otherwise it goes here.
}

bool CSoundCompletionQueue::Create(const std::string& title) {
    if (m_address || !QCoreApplication::instance()) {
        return m_address != nullptr;
    }
    m_title = title;
    m_address = std::make_shared<CPostAddress>();
    m_receiver = std::make_unique<CReceiver>(this);
    m_address->m_receiver = m_receiver.get();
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
