// The wave device interface: one direction (playback or recording) of a sound device (the
// default one unless a name is chosen). A device is made closed, is opened once
// with a format and the window that receives its notifications, takes buffers in order, returns
// them in the same order (one MM_WOM_DONE or MM_WIM_DATA notification per buffer, posted to that
// window's main-thread queue), gives every buffer back at once on Reset, and is closed and
// destroyed.
// Results are the wave functions' error numbers (0 for success), so callers can show them.
// The device to make is chosen once per process by the factory (SDL by default; tests install the
// scripted device).
// Ownership: whoever calls MakeWaveDevice owns the device; buffer headers and their data belong to
// the caller and must outlive the device's use of them. Threading: every operation is called on the
// main thread; a device may complete buffers on a thread of its own, which only moves bytes and
// posts notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class CWaveWindow;

// Error numbers, as the wave functions return them.
constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_ERROR = 1;
constexpr uint32_t MMSYSERR_BADDEVICEID = 2;
constexpr uint32_t MMSYSERR_ALLOCATED = 4;
constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr uint32_t MMSYSERR_NODRIVER = 6;
constexpr uint32_t MMSYSERR_NOMEM = 7;
constexpr uint32_t MMSYSERR_INVALPARAM = 11;
constexpr uint32_t WAVERR_BADFORMAT = 32;
constexpr uint32_t WAVERR_STILLPLAYING = 33;
constexpr uint32_t WAVERR_UNPREPARED = 34;

// Notifications, carrying the device's handle and the returned buffer's header.
constexpr uint32_t MM_WOM_DONE = 0x3BD;
constexpr uint32_t MM_WIM_DATA = 0x3C0;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

// Header flags.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_BEGINLOOP = 0x04;
constexpr uint32_t WHDR_ENDLOOP = 0x08;
constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WAVEHDR {
    uint8_t* lpData;           // the data block
    uint32_t dwBufferLength;   // its size in bytes
    uint32_t dwBytesRecorded;  // recording: bytes recorded into it
    uintptr_t dwUser;
    uint32_t dwFlags;
    uint32_t dwLoops;
    WAVEHDR* lpNext;
    uintptr_t reserved;
};

// True when the device layer can play or record this format: PCM, 1 or 2 channels, 8 or 16 bits,
// a sample rate from 1000 to 192000, block alignment and byte rate consistent with them.
bool IsPlayableFormat(const WAVEFORMATEX& format);

class CWaveDevice {
public:
    explicit CWaveDevice(bool isOutput);
    virtual ~CWaveDevice();
    CWaveDevice(const CWaveDevice&) = delete;
    CWaveDevice& operator=(const CWaveDevice&) = delete;

    bool IsOutput() const { return m_isOutput; }
    // A number that names this device in its notifications; unique within the process, so a
    // notification of a device closed meanwhile never names a device opened later.
    uint32_t GetHandle() const { return m_handle; }

    // Whether the device accepts the format, without opening anything (WAVE_FORMAT_QUERY).
    virtual uint32_t Query(const WAVEFORMATEX& format) = 0;
    // Opens the device; its notifications go to window until it is closed.
    virtual uint32_t Open(const WAVEFORMATEX& format, CWaveWindow* window) = 0;
    // Marks a header prepared (WHDR_PREPARED); unprepare fails with WAVERR_STILLPLAYING while the
    // header is in the device.
    virtual uint32_t Prepare(WAVEHDR* header);
    virtual uint32_t Unprepare(WAVEHDR* header);
    // Hands a prepared buffer over (waveOutWrite / waveInAddBuffer): played or recorded in order.
    virtual uint32_t Submit(WAVEHDR* header) = 0;
    // Recording: starts filling the buffers handed over (waveInStart). Playback plays at once.
    virtual uint32_t Start() = 0;
    // Stops, and returns every buffer in the device at once, marked done (recording: with the
    // bytes recorded so far); the notifications for them arrive later.
    virtual uint32_t Reset() = 0;
    // Closes the device; WAVERR_STILLPLAYING while buffers are in it.
    virtual uint32_t Close() = 0;

protected:
    // Header bookkeeping shared by the devices: takes a prepared header into the device (flags
    // and, for recording, bytes recorded set for a new pass), and gives it back marked done.
    uint32_t TakeHeader(WAVEHDR* header) const;
    static void ReturnHeader(WAVEHDR* header);

private:
    bool m_isOutput;
    uint32_t m_handle;
};

using WaveDeviceFactory = std::function<std::unique_ptr<CWaveDevice>(bool isOutput)>;

// Installs the factory that makes every device from now on; an empty one restores the default
// (SDL2 audio).
void SetWaveDeviceFactory(WaveDeviceFactory factory);
// A new closed device of the chosen kind, or null when none can be made.
std::unique_ptr<CWaveDevice> MakeWaveDevice(bool isOutput);

// The sound device that devices of a direction open from now on, by the name the sound system
// lists it under; empty for the system default.
void SetWaveDeviceName(bool isOutput, const std::string& name);
const std::string& GetWaveDeviceName(bool isOutput);
// A device that could not open the named one opens the default instead and leaves a line for
// the user here; the line is handed out once, then cleared.
void NoteWaveDeviceFallback(const std::string& text);
std::string TakeWaveDeviceNotice();
// The names of the sound system's devices of a direction, as SetWaveDeviceName takes them (empty
// when the sound system cannot be started).
std::vector<std::string> ListWaveDeviceNames(bool isOutput);

}  // namespace plat
