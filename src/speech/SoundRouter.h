// CSoundRouter: the router that receives the notifications of every sound device of the process
// (kBlockPlayed for playback, kBlockRecorded for recording) and passes each one to the stream whose
// oldest buffer in the device came back. One instance serves the whole process: the first
// CAudioStream::Create makes it, and the destruction of the last registered stream destroys it
// (once the notification being delivered has returned, when that is where the stream went).
// Ownership: the class's static unique_ptr holds the one router, given up by the Unregister
// that leaves no stream; the streams it lists belong to their owners. Threading: main thread
// only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "sound/SoundCompletionQueue.h"

class CAudioStream;

class CSoundRouter : public plat::CSoundCompletionQueue {
public:
    CSoundRouter() = default;

    // The process's one instance, or null.
    static CSoundRouter* Instance() { return s_instance.get(); }
    // Lists the stream with the instance, making the instance first if there is none; false
    // when it cannot be made.
    static bool Register(CAudioStream* stream);
    // Takes the stream off the list; the instance goes with the last one.
    static void Unregister(CAudioStream* stream);

    // Makes its completion queue; true when it exists.
    bool Create();
    void AddStream(CAudioStream* stream);
    // True when other streams remain.
    bool RemoveStream(CAudioStream* stream);
    const std::list<CAudioStream*>& GetStreams() const { return m_streams; }

    // A buffer of the device with this handle came back. The first open stream, in registration
    // order, that uses the device and whose oldest buffer in it has that header takes it; a
    // notification that matches no stream (its stream closed meanwhile, say) is ignored. The
    // handle is matched too because a stream closed keeping its pending buffers writes the same
    // headers to its next device at once, while the old device's notifications for them are still
    // on their way: matched by header alone they would be taken for the new device's.
    void OnBlockPlayed(uint32_t device, plat::AudioBlock* header);
    void OnBlockRecorded(uint32_t device, plat::AudioBlock* header);

protected:
    void OnSoundCompletion(uint32_t message, uint32_t device, plat::AudioBlock* header) override;

private:
    CAudioStream* FindStream(uint32_t device, plat::AudioBlock* header) const;

    std::list<CAudioStream*> m_streams;  // not owned, in registration order
    static std::unique_ptr<CSoundRouter> s_instance;
};
