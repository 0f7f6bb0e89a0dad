/*
 * Drives one SDL playback or capture device behind an interface of WAVEHDR buffers and MMSYSERR
 * result codes. The caller opens the device, submits buffers and, for recording, calls Start;
 * SDL's audio thread then works through the queue from the front and posts a message to the
 * window's address for each buffer it completes. Both threads share the queue, the position in its
 * front buffer and the started flag, under m_mutex. The SDL device and the post address are set up
 * before callbacks run and given up after they have ended. Shutting down takes Reset and then
 * Close.
 */
#include "platform/SdlWaveDevice.h"

#include <algorithm>
#include <cstring>

namespace plat {

CSdlWaveDevice::CSdlWaveDevice(bool isOutput) : CWaveDevice(isOutput) {}

// Close alone would fail with buffers still queued and leave SDL calling into freed memory, so
// Reset empties the queue first.
CSdlWaveDevice::~CSdlWaveDevice() {
    if (m_device != 0) {
        Reset();
        Close();
    }
}

bool CSdlWaveDevice::InitAudio() {
    // Returning early keeps repeated calls from raising SDL's count of subsystem starts.
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        return true;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// An empty result can mean that there are no devices or that no audio driver started.
std::vector<std::string> CSdlWaveDevice::ListDevices(bool isOutput) {
    std::vector<std::string> names;
    if (!InitAudio()) {
        return names;
    }
    const int capture = isOutput ? 0 : 1;
    const int count = SDL_GetNumAudioDevices(capture);
    for (int i = 0; i < count; ++i) {
        // SDL gives null for an index it has no name for, and such an entry is skipped.
        if (const char* name = SDL_GetAudioDeviceName(i, capture)) {
            names.emplace_back(name);
        }
    }
    return names;
}

// The driver is checked before the format, so without one even a bad format reports
// MMSYSERR_NODRIVER.
uint32_t CSdlWaveDevice::Query(const WAVEFORMATEX& format) {
    if (!InitAudio()) {
        return MMSYSERR_NODRIVER;
    }
    return IsPlayableFormat(format) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

// The handle, window and format checks come before the members are changed, so a refused call
// leaves an open device and its queue as they were.
uint32_t CSdlWaveDevice::Open(const WAVEFORMATEX& format, CWaveWindow* window) {
    if (m_device != 0) {
        return MMSYSERR_ALLOCATED;
    }
    if (!window || !window->GetPostAddress()) {
        return MMSYSERR_INVALPARAM;
    }
    uint32_t query = Query(format);
    if (query != MMSYSERR_NOERROR) {
        return query;
    }
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = static_cast<int>(format.nSamplesPerSec);
    want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.nChannels);
    // About 30 ms per callback: short enough to return buffers close to their real end.
    Uint16 samples = 64;
    // The result is a power of two from 64 to 4096. At 22050 Hz, 512 * 32 = 16384 is still too
    // small, so it ends at 1024 frames, about 46 ms.
    while (samples < 4096 && samples * 32u < format.nSamplesPerSec) {
        samples *= 2;
    }
    want.samples = samples;
    want.callback = &CSdlWaveDevice::AudioCallback;
    want.userdata = this;
    // The fill byte for Play when buffers run out: 0x80 is the midpoint of unsigned 8-bit sound,
    // and zero bytes are silence in signed 16-bit.
    m_silence = format.wBitsPerSample == 8 ? 0x80 : 0;
    m_address = window->GetPostAddress();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
        m_offset = 0;
        m_started = false;
    }
    // SDL converts from our format to the device's when they differ. A chosen device that has
    // gone gives way to the system default, and the user is told.
    const std::string& name = GetWaveDeviceName(IsOutput());
    if (!name.empty()) {
        // Only a device the sound system still lists is asked for: some drivers would open
        // anything under any name.
        const std::vector<std::string> listed = ListDevices(IsOutput());
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) {
            // The null and the final 0 hold SDL to the format in want, so Play and Record can copy
            // bytes without converting them.
            m_device = SDL_OpenAudioDevice(name.c_str(), IsOutput() ? 0 : 1, &want, nullptr, 0);
        }
        if (m_device == 0) {
            NoteWaveDeviceFallback(std::string(IsOutput() ? "Output" : "Input") + " device \"" +
                                   name + "\" is not available: using the system default");
        }
    }
    if (m_device == 0) {
        m_device = SDL_OpenAudioDevice(nullptr, IsOutput() ? 0 : 1, &want, nullptr, 0);
    }
    if (m_device == 0) {
        // No device means no callback that could post, so the address is dropped again.
        m_address.reset();
        return MMSYSERR_NODRIVER;
    }
    if (IsOutput()) {
        SDL_PauseAudioDevice(m_device, 0);
    }
    return MMSYSERR_NOERROR;
}

// Shares m_mutex with the callback, which calls ReturnHeader on buffers while this may be running.
uint32_t CSdlWaveDevice::Prepare(WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CWaveDevice::Prepare(header);
}

uint32_t CSdlWaveDevice::Unprepare(WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CWaveDevice::Unprepare(header);
}

// m_device is read without the lock because the audio thread does not touch it. Recording buffers
// may be queued before Start; they wait there unfilled.
uint32_t CSdlWaveDevice::Submit(WAVEHDR* header) {
    if (m_device == 0) {
        return MMSYSERR_INVALHANDLE;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t result = TakeHeader(header);
    if (result == MMSYSERR_NOERROR) {
        m_queue.push_back(header);
    }
    return result;
}

// Does nothing for output, which Open has already set running.
uint32_t CSdlWaveDevice::Start() {
    if (m_device == 0) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!IsOutput()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_started = true;
        }
        SDL_PauseAudioDevice(m_device, 0);
    }
    return MMSYSERR_NOERROR;
}

uint32_t CSdlWaveDevice::Reset() {
    if (m_device == 0) {
        return MMSYSERR_INVALHANDLE;
    }
    // A completion that the audio thread is posting at this moment may arrive after these. The
    // stream closes the device after every reset, so by then all of them are stale and ignored.
    std::vector<WAVEHDR*> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (WAVEHDR* header : m_queue) {
            ReturnHeader(header);
        }
        // Copied before the clear, so that the messages can be posted in queue order once the lock
        // is released.
        done.assign(m_queue.begin(), m_queue.end());
        m_queue.clear();
        m_offset = 0;
        m_started = false;
    }
    PostDone(done);
    return MMSYSERR_NOERROR;
}

uint32_t CSdlWaveDevice::Close() {
    if (m_device == 0) {
        return MMSYSERR_INVALHANDLE;
    }
    {
        // This scope ends before the device is closed: a running callback may be waiting for
        // m_mutex, and closing while holding it would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_queue.empty()) {
            return WAVERR_STILLPLAYING;
        }
    }
    // Waits for a running callback to finish; it must not be called under m_mutex.
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    m_address.reset();
    return MMSYSERR_NOERROR;
}

void CSdlWaveDevice::AudioCallback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<CSdlWaveDevice*>(userdata);
    std::vector<WAVEHDR*>& done = self->m_callbackDone;
    done.clear();
    {
        // Held for the whole copy, so Submit and Reset find the queue as it is before or after a
        // callback, not halfway through one.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (self->IsOutput()) {
            self->Play(stream, len, done);
        } else {
            self->Record(stream, len, done);
        }
    }
    self->PostDone(done);
}

void CSdlWaveDevice::Play(Uint8* stream, int len, std::vector<WAVEHDR*>& done) {
    uint32_t left = len > 0 ? static_cast<uint32_t>(len) : 0;
    while (left > 0 && !m_queue.empty()) {
        WAVEHDR* header = m_queue.front();
        uint32_t n = std::min(left, header->dwBufferLength - m_offset);
        std::memcpy(stream, header->lpData + m_offset, n);
        stream += n;
        left -= n;
        m_offset += n;
        // A finished buffer goes through ReturnHeader before its message is posted, so whoever
        // receives the message finds it already handed back.
        if (m_offset >= header->dwBufferLength) {
            ReturnHeader(header);
            m_queue.pop_front();
            m_offset = 0;
            done.push_back(header);
        }
    }
    // Fills what the queue could not supply: with 300 bytes queued and len 1000, the last 700
    // become silence.
    std::memset(stream, m_silence, left);
}

// One callback can fill several buffers, and a buffer can span several callbacks. Input left over
// when the queue runs empty is lost.
void CSdlWaveDevice::Record(const Uint8* stream, int len, std::vector<WAVEHDR*>& done) {
    if (!m_started) {
        return;
    }
    uint32_t left = len > 0 ? static_cast<uint32_t>(len) : 0;
    while (left > 0 && !m_queue.empty()) {
        WAVEHDR* header = m_queue.front();
        uint32_t n = std::min(left, header->dwBufferLength - m_offset);
        std::memcpy(header->lpData + m_offset, stream, n);
        stream += n;
        left -= n;
        m_offset += n;
        header->dwBytesRecorded = m_offset;
        if (m_offset >= header->dwBufferLength) {
            ReturnHeader(header);
            m_queue.pop_front();
            m_offset = 0;
            done.push_back(header);
        }
    }
}

// The message number depends only on direction, so buffers handed back by Reset are announced just
// like completed ones.
void CSdlWaveDevice::PostDone(const std::vector<WAVEHDR*>& done) {
    uint32_t message = IsOutput() ? MM_WOM_DONE : MM_WIM_DATA;
    for (WAVEHDR* header : done) {
        CWaveWindow::Post(m_address, message, GetHandle(), header);
    }
}

}  // namespace plat
