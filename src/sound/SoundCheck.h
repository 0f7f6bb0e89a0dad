// CSoundCheck: what the settings dialog needs to try the sound devices out, apart from the speech
// path: a microphone level read from a chosen input device while the dialog is open, and a short
// test tone played once on a chosen output device. Devices are named as ListSoundDeviceNames lists
// them; an empty name is the system default, and a name the sound system does not list now is
// not opened (the call fails).
// SDL's audio thread only keeps the highest sample magnitude it saw (an atomic); the main thread
// reads and resets it.
// Ownership: owned by the dialog; closes what it opened when destroyed. Threading: main thread,
// apart from SDL's audio thread as described.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class CSoundCheck {
public:
    CSoundCheck() = default;
    ~CSoundCheck();
    CSoundCheck(const CSoundCheck&) = delete;
    CSoundCheck& operator=(const CSoundCheck&) = delete;

    // Starts reading the level of the named input device (closing one opened before); false
    // when no such device can be opened.
    bool OpenMeter(const std::string& device);
    void CloseMeter();
    bool IsMeterOpen() const { return m_meter != 0; }
    // The highest sample magnitude (0 .. 32768) since the last call.
    int TakePeak();

    // Plays samples (16-bit, one channel, 8000 per second) once on the named output device,
    // stopping a tone that still plays; false when the device cannot be opened.
    bool PlayTone(const std::string& device, const std::vector<int16_t>& samples);
    void StopTone();

private:
    static void MeterCallback(void* userdata, Uint8* stream, int len);

    SDL_AudioDeviceID m_meter = 0;
    SDL_AudioDeviceID m_tone = 0;
    std::atomic<int> m_peak{0};
};

}  // namespace plat
