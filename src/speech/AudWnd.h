// AudWnd: the hidden window that receives the notifications of every wave device of the process
// (MM_WOM_DONE for playback, MM_WIM_DATA for recording) and passes each one to the stream whose
// oldest buffer in the device came back. One instance serves the whole process: the first
// CAudioStream::Create makes it, and the destruction of the last registered stream destroys it.
// Ownership: s_pAudWnd owns nothing but the window; the streams it lists belong to their owners.
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <list>

#include "platform/WaveWindow.h"

class CAudioStream;

class AudWnd : public plat::CWaveWindow {
public:
    AudWnd() = default;
    ~AudWnd() override;

    // The process's one instance, or null.
    static AudWnd* s_pAudWnd;

    // Makes the hidden window; true when it exists.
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
    void OnWomDone(uint32_t device, plat::WAVEHDR* header);
    void OnWimData(uint32_t device, plat::WAVEHDR* header);

protected:
    void OnWaveMessage(uint32_t message, uint32_t device, plat::WAVEHDR* header) override;

private:
    CAudioStream* FindStream(uint32_t device, plat::WAVEHDR* header) const;

    std::list<CAudioStream*> m_streams;  // not owned, in registration order
};
