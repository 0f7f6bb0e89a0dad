// CSdlSoundDevice: the sound device on SDL2 audio, the system's default sound output or input.
// SDL's audio thread only copies bytes between the buffers handed over and the sound device, and
// posts a notification for each buffer it finishes; it never calls into the program's classes and
// holds none of the device's locks while posting (the post takes only the completion queue's own
// short lock, which keeps the queue alive for the post). Samples the device plays while it has no
// buffer are silence; samples recorded while it has none (or before Start) are dropped. Ownership:
// owned by the audio stream that opened it (through MakeSoundDevice). Threading: main thread, apart
// from SDL's audio thread as described.
#pragma once

#include <SDL.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/SoundCompletionQueue.h"
#include "sound/SoundDevice.h"

namespace plat {

class CSdlSoundDevice : public CSoundDevice {
public:
    explicit CSdlSoundDevice(bool isOutput);
    ~CSdlSoundDevice() override;  // resets and closes a device left open

    uint32_t Query(const AudioFormat& format) override;
    uint32_t Open(const AudioFormat& format, CSoundCompletionQueue* completions) override;
    uint32_t Prepare(AudioBlock* header) override;
    uint32_t Unprepare(AudioBlock* header) override;
    uint32_t Submit(AudioBlock* header) override;
    uint32_t Start() override;
    uint32_t Reset() override;
    uint32_t Close() override;

    // Starts SDL's audio subsystem once for the process (with SDL's signal handlers off, so that
    // Ctrl+C still reaches the program); false when no audio driver can be started.
    static bool InitAudio();
    // The names SDL lists for the devices of a direction.
    static std::vector<std::string> ListDevices(bool isOutput);

private:
    static void AudioCallback(void* userdata, Uint8* stream, int len);
    void Play(Uint8* stream, int len, std::vector<AudioBlock*>& done);
    void Record(const Uint8* stream, int len, std::vector<AudioBlock*>& done);
    void PostDone(const std::vector<AudioBlock*>& done);

    SDL_AudioDeviceID m_device = 0;
    uint8_t m_silence = 0;
    std::shared_ptr<CSoundCompletionQueue::CPostAddress> m_address;

    // Shared with the audio thread.
    std::mutex m_mutex;
    std::deque<AudioBlock*> m_queue;  // handed over, oldest first
    uint32_t m_offset = 0;            // bytes of the oldest buffer already played or recorded
    bool m_started = false;           // recording: buffers are being filled

    // Audio thread only (SDL runs one callback of a device at a time): the buffers one callback
    // finished, posted after m_mutex is released; kept between callbacks so that the audio thread
    // does not allocate once its capacity has grown.
    std::vector<AudioBlock*> m_callbackDone;
};

}  // namespace plat
