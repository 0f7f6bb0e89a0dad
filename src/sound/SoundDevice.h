// The sound device interface: one direction (playback or recording) of a sound device (the
// default one unless a name is chosen). A device is made closed, is opened once with a format and
// the completion queue that receives its notifications, takes buffers in order, returns them in
// the same order (one kBlockPlayed or kBlockRecorded notification per buffer, posted to that queue
// and delivered on the main thread), gives every buffer back at once on Reset, and is closed and
// destroyed.
// Results are the device error numbers below (kSoundOk, 0, for success), so callers can show them.
// The device to make is chosen once per process by the factory (SDL by default; tests install the
// scripted device).
// Ownership: whoever calls MakeSoundDevice owns the device; audio blocks and their data belong to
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

class CSoundCompletionQueue;

// Error numbers of the device operations.
constexpr uint32_t kSoundOk = 0;
constexpr uint32_t kSoundErrFailed = 1;
constexpr uint32_t kSoundErrBadDevice = 2;
constexpr uint32_t kSoundErrBusy = 4;
constexpr uint32_t kSoundErrBadHandle = 5;
constexpr uint32_t kSoundErrNoDriver = 6;
constexpr uint32_t kSoundErrNoMemory = 7;
constexpr uint32_t kSoundErrBadParameter = 11;
constexpr uint32_t kSoundErrBadFormat = 32;
constexpr uint32_t kSoundErrStillQueued = 33;
constexpr uint32_t kSoundErrUnprepared = 34;

// What a device error number means, in the words a user would use; a number the devices do not
// give reads as a failure of the sound system.
std::string SoundErrorWords(uint32_t error);
// A message as it stands, then the words of its error number as a second line.
std::string WithSoundErrorWords(const std::string& firstLine, uint32_t error);

// Notifications, carrying the device's handle and the returned buffer's block.
constexpr uint32_t kBlockPlayed = 0x3BD;
constexpr uint32_t kBlockRecorded = 0x3C0;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct AudioFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t byteRate;
    uint16_t frameBytes;
    uint16_t bitsPerSample;
    uint16_t extraBytes;
};

// Block flags: what a device has done with a block.
constexpr uint32_t kBlockDone = 0x01;
constexpr uint32_t kBlockPrepared = 0x02;
constexpr uint32_t kBlockQueued = 0x10;

// One buffer as a device sees it: where its bytes are, how many fit, how many were recorded.
struct AudioBlock {
    uint8_t* data;           // the data block
    uint32_t capacityBytes;  // its size in bytes
    uint32_t filledBytes;    // recording: bytes recorded into it
    uint32_t flags;
};

// True when the device layer can play or record this format: PCM, 1 or 2 channels, 8 or 16 bits,
// a sample rate from 1000 to 192000, block alignment and byte rate consistent with them.
bool IsPlayableFormat(const AudioFormat& format);

class CSoundDevice {
public:
    explicit CSoundDevice(bool isOutput);
    virtual ~CSoundDevice();
    CSoundDevice(const CSoundDevice&) = delete;
    CSoundDevice& operator=(const CSoundDevice&) = delete;

    bool IsOutput() const { return m_isOutput; }
    // A number that names this device in its notifications; unique within the process, so a
    // notification of a device closed meanwhile never names a device opened later.
    uint32_t GetHandle() const { return m_handle; }

    // Whether the device accepts the format, without opening anything.
    virtual uint32_t Query(const AudioFormat& format) = 0;
    // Opens the device; its notifications go to completions until it is closed.
    virtual uint32_t Open(const AudioFormat& format, CSoundCompletionQueue* completions) = 0;
    // Marks a block prepared (kBlockPrepared); unprepare fails with kSoundErrStillQueued while the
    // block is in the device.
    virtual uint32_t Prepare(AudioBlock* header);
    virtual uint32_t Unprepare(AudioBlock* header);
    // Hands a prepared buffer over: played or recorded in order.
    virtual uint32_t Submit(AudioBlock* header) = 0;
    // Recording: starts filling the buffers handed over. Playback plays at once.
    virtual uint32_t Start() = 0;
    // Stops, and returns every buffer in the device at once, marked done (recording: with the
    // bytes recorded so far); the notifications for them arrive later.
    virtual uint32_t Reset() = 0;
    // Closes the device; kSoundErrStillQueued while buffers are in it.
    virtual uint32_t Close() = 0;

protected:
    // Block bookkeeping shared by the devices: takes a prepared block into the device (flags
    // and, for recording, bytes recorded set for a new pass), and gives it back marked done.
    uint32_t TakeBlock(AudioBlock* header) const;
    static void ReturnBlock(AudioBlock* header);

private:
    bool m_isOutput;
    uint32_t m_handle;
};

using SoundDeviceFactory = std::function<std::unique_ptr<CSoundDevice>(bool isOutput)>;

// Installs the factory that makes every device from now on; an empty one restores the default
// (SDL2 audio).
void SetSoundDeviceFactory(SoundDeviceFactory factory);
// A new closed device of the chosen kind, or null when none can be made.
std::unique_ptr<CSoundDevice> MakeSoundDevice(bool isOutput);

// The sound device that devices of a direction open from now on, by the name the sound system
// lists it under; empty for the system default.
void SetSoundDeviceName(bool isOutput, const std::string& name);
const std::string& GetSoundDeviceName(bool isOutput);
// A device that could not open the named one opens the default instead and leaves a line for
// the user here; the line is handed out once, then cleared.
void NoteSoundDeviceFallback(const std::string& text);
std::string TakeSoundDeviceNotice();
// The names of the sound system's devices of a direction, as SetSoundDeviceName takes them (empty
// when the sound system cannot be started).
std::vector<std::string> ListSoundDeviceNames(bool isOutput);

}  // namespace plat
