// CSoundCompletionQueue: carries the notifications of sound devices to the main thread. A device
// posts to the queue's post address from any thread; the queue delivers each notification later
// on the main thread, in the order posted, through OnSoundCompletion, never inside the call that
// posted it. Notifications posted to a queue that is destroyed (or never created) are dropped,
// also those already waiting. Ownership: the queue belongs to whoever made it (and is given up
// with Dispose when that may happen inside one of its notifications); it owns its receiving Qt
// object, which Qt destroys instead once the delivery running has returned. Its post address is
// shared with the devices opened on it and outlives the queue. Threading: main thread only,
// except Post.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

struct AudioBlock;

class CSoundCompletionQueue {
public:
    class CPostAddress;

    CSoundCompletionQueue();
    virtual ~CSoundCompletionQueue();
    CSoundCompletionQueue(const CSoundCompletionQueue&) = delete;
    CSoundCompletionQueue& operator=(const CSoundCompletionQueue&) = delete;

    // Makes the queue, named title; false when there is no event loop to deliver to.
    bool Create(const std::string& title);
    bool IsCreated() const;
    const std::string& GetTitle() const { return m_title; }

    // Where devices post; null before Create.
    std::shared_ptr<CPostAddress> GetPostAddress() const { return m_address; }
    // Posts a notification from any thread; false when the queue is gone.
    static bool Post(const std::shared_ptr<CPostAddress>& address, uint32_t message,
                     uint32_t device, AudioBlock* header);
    // Destroys the queue now or, when it is called from inside one of the queue's own
    // notifications, once that delivery has returned. Either way the queue gets no further
    // notification.
    static void Dispose(std::unique_ptr<CSoundCompletionQueue> queue);

protected:
    // One notification: kBlockPlayed or kBlockRecorded, the device's handle, the returned block.
    virtual void OnSoundCompletion(uint32_t message, uint32_t device, AudioBlock* header) = 0;

private:
    class CReceiver;
    friend class CPostAddress;
    // Nothing more reaches the queue: the post address and the receiver forget it.
    void Detach();

    std::shared_ptr<CPostAddress> m_address;
    std::unique_ptr<CReceiver> m_receiver;
    std::string m_title;
};

}  // namespace plat
