/*
 * Opens at most one input and one output device through SDL, both in the same fixed speech format
 * and independent of each other. Opening either one closes its predecessor, starts SDL's audio,
 * checks the name and then unpauses the new device; a device id of 0 stands for closed. Recording
 * runs through a callback into m_peak, while playback has no callback and relies on SDL's own
 * queue.
 */
#include "sound/SoundCheck.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sound/SdlSoundDevice.h"

namespace plat {

namespace {

SDL_AudioSpec SpeechSpec() {
    SDL_AudioSpec spec;
    std::memset(&spec, 0, sizeof spec);
    spec.freq = 8000;
    spec.format = AUDIO_S16SYS;
    spec.channels = 1;
    // One callback covers 256 samples, which at 8000 a second is 32 ms of sound.
    spec.samples = 256;
    return spec;
}

// True for the system default (the empty name) and for a device the sound system lists now:
// only those are opened, since some drivers would open anything under any name.
bool IsListed(const std::string& device, bool isOutput) {
    if (device.empty()) {
        return true;
    }
    const std::vector<std::string> listed = CSdlSoundDevice::ListDevices(isOutput);
    return std::find(listed.begin(), listed.end(), device) != listed.end();
}

}  // namespace

CSoundCheck::~CSoundCheck() {
    CloseMeter();
    StopTone();
}

bool CSoundCheck::OpenMeter(const std::string& device) {
    CloseMeter();
    if (!CSdlSoundDevice::InitAudio() || !IsListed(device, false)) {
        return false;
    }
    SDL_AudioSpec want = SpeechSpec();
    want.callback = &CSoundCheck::MeterCallback;
    want.userdata = this;
    m_peak = 0;
    // The 1 asks for recording, and the final 0 allows no change of format: SDL converts where the
    // hardware differs, so MeterCallback can count on 16-bit samples of one channel.
    m_meter = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &want, nullptr, 0);
    if (m_meter == 0) {
        return false;
    }
    SDL_PauseAudioDevice(m_meter, 0);
    return true;
}

void CSoundCheck::CloseMeter() {
    if (m_meter != 0) {
        SDL_CloseAudioDevice(m_meter);  // waits for a running callback
        m_meter = 0;
    }
}

int CSoundCheck::TakePeak() {
    return m_peak.exchange(0);
}

void CSoundCheck::MeterCallback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<CSoundCheck*>(userdata);
    int peak = self->m_peak.load(std::memory_order_relaxed);
    for (int i = 0; i + 1 < len; i += 2) {
        int16_t sample;
        std::memcpy(&sample, stream + i, sizeof sample);
        // The magnitude is taken as an int because that of -32768 is 32768, one more than an
        // int16_t holds.
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    self->m_peak.store(peak, std::memory_order_relaxed);
}

bool CSoundCheck::PlayTone(const std::string& device, const std::vector<int16_t>& samples) {
    StopTone();
    if (!CSdlSoundDevice::InitAudio() || !IsListed(device, true)) {
        return false;
    }
    SDL_AudioSpec want = SpeechSpec();  // no callback: the samples are queued
    m_tone = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, nullptr, 0);
    if (m_tone == 0) {
        return false;
    }
    // SDL copies the samples, so the caller's vector need not outlive this call. The length is in
    // bytes: 8000 samples, one second, are 16000.
    SDL_QueueAudio(m_tone, samples.data(), static_cast<Uint32>(samples.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(m_tone, 0);
    return true;
}

void CSoundCheck::StopTone() {
    if (m_tone != 0) {
        SDL_CloseAudioDevice(m_tone);
        m_tone = 0;
    }
}

}  // namespace plat
