#include "sound/SoundCompletionQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <utility>

namespace plat {

namespace {

const QEvent::Type kCompletionEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// One notification on its way to the main thread.
class CCompletionEvent : public QEvent {
public:
    CCompletionEvent(uint32_t message, uint32_t device, AudioBlock* header)
        : QEvent(kCompletionEvent), m_message(message), m_device(device), m_header(header) {}
    uint32_t GetMessage() const { return m_message; }
    uint32_t GetDevice() const { return m_device; }
    AudioBlock* GetBlock() const { return m_header; }

private:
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
    // The queue is gone or going: nothing more is delivered to it.
    void ForgetQueue() { m_queue = nullptr; }
    // True while a notification is being delivered (a handler of it is running).
    bool IsDelivering() const { return m_delivering > 0; }
    // Keeps a queue given up during a delivery until that delivery has returned.
    void HoldUntilDelivered(std::unique_ptr<CSoundCompletionQueue> queue) {
        m_disposed = std::move(queue);
    }

private:
    CSoundCompletionQueue* m_queue;  // null once the queue is gone
    int m_delivering = 0;
    std::unique_ptr<CSoundCompletionQueue> m_disposed;  // destroyed after the delivery
};

// Shared between the queue and the devices opened on it. The mutex makes a post from a device's
// thread and the queue's destruction on the main thread exclude each other.
class CSoundCompletionQueue::CPostAddress {
public:
    explicit CPostAddress(CReceiver* receiver) : m_receiver(receiver) {}
    // From here on every post is refused.
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
    }
    // Posts one notification to the receiver; false once the address is closed.
    bool Post(uint32_t message, uint32_t device, AudioBlock* header) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_receiver) {
            return false;
        }
        QCoreApplication::postEvent(m_receiver, new CCompletionEvent(message, device, header));
        return true;
    }

    static void Deliver(CSoundCompletionQueue* queue, const CCompletionEvent& e) {
        queue->OnSoundCompletion(e.GetMessage(), e.GetDevice(), e.GetBlock());
    }

private:
    std::mutex m_mutex;
    CReceiver* m_receiver;  // the queue's; null once the queue is gone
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
    if (m_receiver && m_receiver->IsDelivering()) {
        m_receiver.release()->deleteLater();  // Qt's from here on
    }
}

void CSoundCompletionQueue::Detach() {
    if (m_address) {
        m_address->Close();
    }
    if (m_receiver) {
        m_receiver->ForgetQueue();
    }
}

void CSoundCompletionQueue::Dispose(std::unique_ptr<CSoundCompletionQueue> queue) {
    if (queue && queue->m_receiver && queue->m_receiver->IsDelivering()) {
        queue->Detach();
        CReceiver* receiver = queue->m_receiver.get();
        receiver->HoldUntilDelivered(std::move(queue));
    }
    // Otherwise it goes here.
}

bool CSoundCompletionQueue::Create(const std::string& title) {
    if (m_address || !QCoreApplication::instance()) {
        return m_address != nullptr;
    }
    m_title = title;
    m_receiver = std::make_unique<CReceiver>(this);
    m_address = std::make_shared<CPostAddress>(m_receiver.get());
    return true;
}

bool CSoundCompletionQueue::IsCreated() const {
    return m_address != nullptr;
}

bool CSoundCompletionQueue::Post(const std::shared_ptr<CPostAddress>& address, uint32_t message,
                                 uint32_t device, AudioBlock* header) {
    return address && address->Post(message, device, header);
}

}  // namespace plat
