/*
 * Plays and records caller-owned audio blocks through an SDL2 audio device. Open sets up the
 * device, Submit appends blocks to a queue, and SDL's audio thread enters through AudioCallback,
 * which has Play or Record copy bytes between the front blocks and SDL's buffer. Finished blocks
 * leave the queue under m_mutex and are posted to the completion address once the lock is
 * released. An input device also needs Start before it records, and Close refuses while blocks are
 * queued, so Reset has to come first.
 */
#include "sound/SdlSoundDevice.h"

#include <algorithm>
#include <cstring>

namespace plat {

CSdlSoundDevice::CSdlSoundDevice(bool isOutput) : CSoundDevice(isOutput) {}

// Reset comes first because Close returns kSoundErrStillQueued, and leaves the device open, while
// a block is still queued.
CSdlSoundDevice::~CSdlSoundDevice() {
    if (m_device != 0) {
        Reset();
        Close();
    }
}

bool CSdlSoundDevice::InitAudio() {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        return true;
    }
    // The hint only counts if it is set before SDL initialises; it keeps SDL from installing its
    // own SIGINT and SIGTERM handlers in the process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

std::vector<std::string> CSdlSoundDevice::ListDevices(bool isOutput) {
    std::vector<std::string> names;
    if (!InitAudio()) {
        return names;
    }
    const int capture = isOutput ? 0 : 1;
    // SDL may answer -1 when it cannot enumerate devices; the loop then runs zero times and the
    // list stays empty.
    const int count = SDL_GetNumAudioDevices(capture);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, capture)) {
            names.emplace_back(name);
        }
    }
    return names;
}

uint32_t CSdlSoundDevice::Query(const AudioFormat& format) {
    if (!InitAudio()) {
        return kSoundErrNoDriver;
    }
    return IsPlayableFormat(format) ? kSoundOk : kSoundErrBadFormat;
}

uint32_t CSdlSoundDevice::Open(const AudioFormat& format, CSoundCompletionQueue* completions) {
    if (m_device != 0) {
        return kSoundErrBusy;
    }
    if (!completions || !completions->GetPostAddress()) {
        return kSoundErrBadParameter;
    }
    uint32_t query = Query(format);
    if (query != kSoundOk) {
        return query;
    }
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = static_cast<int>(format.sampleRate);
    want.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.channels);
    // About 16 ms per callback: short enough to return buffers close to their real end, and to
    // keep speech that has just become ready close to the device (buffers of 20 ms).
    Uint16 samples = 64;
    // Doubles until the buffer lasts at least 1/64 second, so the size stays a power of two. At
    // 8000 Hz, 64 * 64 = 4096 is too small and 128 * 64 = 8192 is enough: 128 samples, 16 ms. At
    // 44100 Hz it stops at 1024, about 23 ms.
    while (samples < 4096 && samples * 64u < format.sampleRate) {
        samples *= 2;
    }
    want.samples = samples;
    want.callback = &CSdlSoundDevice::AudioCallback;
    want.userdata = this;
    // Unsigned 8-bit samples rest at the midpoint 0x80, signed 16-bit samples at 0.
    m_silence = format.bitsPerSample == 8 ? 0x80 : 0;
    m_address = completions->GetPostAddress();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
        m_offset = 0;
        m_started = false;
    }
    // SDL converts from our format to the device's when they differ. A chosen device that has
    // gone gives way to the system default, and the user is told.
    const std::string& name = GetSoundDeviceName(IsOutput());
    if (!name.empty()) {
        // Only a device the sound system still lists is asked for: some drivers would open
        // anything under any name.
        const std::vector<std::string> listed = ListDevices(IsOutput());
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) {
            m_device = SDL_OpenAudioDevice(name.c_str(), IsOutput() ? 0 : 1, &want, nullptr, 0);
        }
        if (m_device == 0) {
            NoteSoundDeviceFallback(std::string(IsOutput() ? "Output" : "Input") + " device \"" +
                                    name + "\" is not available: using the system default");
        }
    }
    if (m_device == 0) {
        m_device = SDL_OpenAudioDevice(nullptr, IsOutput() ? 0 : 1, &want, nullptr, 0);
    }
    if (m_device == 0) {
        m_address.reset();
        return kSoundErrNoDriver;
    }
    // SDL opens devices paused. Output runs from here on and plays silence until blocks arrive;
    // input stays paused until Start.
    if (IsOutput()) {
        SDL_PauseAudioDevice(m_device, 0);
    }
    return kSoundOk;
}

uint32_t CSdlSoundDevice::Prepare(AudioBlock* header) {
    // The audio thread runs ReturnBlock on headers under this same mutex, so the base class must
    // not work on a header without it.
    std::lock_guard<std::mutex> lock(m_mutex);
    return CSoundDevice::Prepare(header);
}

uint32_t CSdlSoundDevice::Unprepare(AudioBlock* header) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CSoundDevice::Unprepare(header);
}

uint32_t CSdlSoundDevice::Submit(AudioBlock* header) {
    if (m_device == 0) {
        return kSoundErrBadHandle;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t result = TakeBlock(header);
    // A block that TakeBlock refuses never enters the queue, so no completion is posted for it.
    if (result == kSoundOk) {
        m_queue.push_back(header);
    }
    return result;
}

uint32_t CSdlSoundDevice::Start() {
    if (m_device == 0) {
        return kSoundErrBadHandle;
    }
    if (!IsOutput()) {
        {
            // Set before the device is unpaused, as Record discards whatever arrives while
            // m_started is false.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_started = true;
        }
        SDL_PauseAudioDevice(m_device, 0);
    }
    return kSoundOk;
}

// Hands back every queued block, oldest first, finished or not. A partly recorded one keeps the
// filledBytes of its last callback. The device itself keeps running: output falls silent, and
// input is discarded until the next Start.
uint32_t CSdlSoundDevice::Reset() {
    if (m_device == 0) {
        return kSoundErrBadHandle;
    }
    // A completion that the audio thread is posting at this moment may arrive after these. The
    // stream closes the device after every reset, so by then all of them are stale and ignored.
    std::vector<AudioBlock*> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (AudioBlock* header : m_queue) {
            ReturnBlock(header);
        }
        done.assign(m_queue.begin(), m_queue.end());
        m_queue.clear();
        m_offset = 0;
        m_started = false;
    }
    PostDone(done);
    return kSoundOk;
}

uint32_t CSdlSoundDevice::Close() {
    if (m_device == 0) {
        return kSoundErrBadHandle;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_queue.empty()) {
            return kSoundErrStillQueued;
        }
    }
    // Waits for a running callback to finish; it must not be called under m_mutex.
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    m_address.reset();
    return kSoundOk;
}

void CSdlSoundDevice::AudioCallback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<CSdlSoundDevice*>(userdata);
    // Reused between callbacks, so the audio thread stops allocating once the vector has grown.
    // Reset collects into a local vector instead, since it runs on another thread.
    std::vector<AudioBlock*>& done = self->m_callbackDone;
    done.clear();
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (self->IsOutput()) {
            self->Play(stream, len, done);
        } else {
            self->Record(stream, len, done);
        }
    }
    self->PostDone(done);
}

// Called with m_mutex held. m_offset carries the position in the front block from one callback to
// the next: with 320-byte blocks and 256-byte callbacks, the second callback takes the last 64
// bytes of the first block, then 192 of the next.
void CSdlSoundDevice::Play(Uint8* stream, int len, std::vector<AudioBlock*>& done) {
    uint32_t left = len > 0 ? static_cast<uint32_t>(len) : 0;
    while (left > 0 && !m_queue.empty()) {
        AudioBlock* header = m_queue.front();
        uint32_t n = std::min(left, header->capacityBytes - m_offset);
        std::memcpy(stream, header->data + m_offset, n);
        stream += n;
        left -= n;
        m_offset += n;
        if (m_offset >= header->capacityBytes) {
            ReturnBlock(header);
            m_queue.pop_front();
            m_offset = 0;
            done.push_back(header);
        }
    }
    // When the queue runs dry the rest must be filled, as SDL does not clear the buffer
    // beforehand; with left at 0 this writes nothing.
    std::memset(stream, m_silence, left);
}

void CSdlSoundDevice::Record(const Uint8* stream, int len, std::vector<AudioBlock*>& done) {
    if (!m_started) {
        return;
    }
    uint32_t left = len > 0 ? static_cast<uint32_t>(len) : 0;
    while (left > 0 && !m_queue.empty()) {
        AudioBlock* header = m_queue.front();
        uint32_t n = std::min(left, header->capacityBytes - m_offset);
        std::memcpy(header->data + m_offset, stream, n);
        stream += n;
        left -= n;
        m_offset += n;
        // Updated on each copy, not just when the block is full, so that a block returned early by
        // Reset tells how much it holds.
        header->filledBytes = m_offset;
        if (m_offset >= header->capacityBytes) {
            ReturnBlock(header);
            m_queue.pop_front();
            m_offset = 0;
            done.push_back(header);
        }
    }
}

void CSdlSoundDevice::PostDone(const std::vector<AudioBlock*>& done) {
    uint32_t message = IsOutput() ? kBlockPlayed : kBlockRecorded;
    for (AudioBlock* header : done) {
        CSoundCompletionQueue::Post(m_address, message, GetHandle(), header);
    }
}

}  // namespace plat
