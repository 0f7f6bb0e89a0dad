/*
 * Holds what the sound devices share: the process-wide choices (factory, device names, fallback
 * notice), the error texts, the format check and the flags of audio blocks. The choices live in
 * function-local statics, built at first use and reached through references that both setters and
 * getters use. A block goes through Prepare, TakeBlock and ReturnBlock, then either TakeBlock
 * again or Unprepare, and its flags alone record how far it has come.
 */
#include "sound/SoundDevice.h"

#include <atomic>
#include <utility>

#include "sound/SdlSoundDevice.h"

namespace plat {

namespace {

SoundDeviceFactory& Factory() {
    static SoundDeviceFactory factory;
    return factory;
}

// Handles count up from 1, so 0 names no device unless the 32-bit counter wraps.
uint32_t NextHandle() {
    static std::atomic<uint32_t> next{1};
    return next++;
}

}  // namespace

namespace {

struct SoundWords {
    uint32_t error;
    const char* words;
};

constexpr SoundWords kSoundWords[] = {
    {kSoundErrFailed, "The sound system failed."},
    {kSoundErrBadDevice, "That sound device is not there (any more): choose another in Settings."},
    {kSoundErrBusy, "The sound device is busy: another program may be using it."},
    {kSoundErrBadHandle, "The sound device had already been closed."},
    {kSoundErrNoDriver,
     "No sound device could be opened: is there a sound card, or a sound server running?"},
    {kSoundErrNoMemory, "There was not enough memory for the sound."},
    {kSoundErrBadParameter, "The sound device was asked for something it cannot do."},
    {kSoundErrBadFormat, "The sound device cannot take speech's format (8000 samples a second)."},
    {kSoundErrStillQueued, "Sound was still waiting in the device."},
    {kSoundErrUnprepared, "A sound buffer was given to the device unprepared."},
};

}  // namespace

// kSoundOk has no entry in the table, so 0 gets the closing sentence too: call this for failures
// only.
std::string SoundErrorWords(uint32_t error) {
    for (const SoundWords& entry : kSoundWords) {
        if (entry.error == error) {
            return entry.words;
        }
    }
    return "The sound system reported an error this program does not know.";
}

std::string WithSoundErrorWords(const std::string& firstLine, uint32_t error) {
    return firstLine + "\n" + SoundErrorWords(error);
}

bool IsPlayableFormat(const AudioFormat& format) {
    if (format.formatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if (format.channels < 1 || format.channels > 2) {
        return false;
    }
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) {
        return false;
    }
    if (format.sampleRate < 1000 || format.sampleRate > 192000) {
        return false;
    }
    // One channel of 16 bits makes a frame of 2 bytes, so at 8000 samples a second byteRate must
    // be 16000. extraBytes plays no part in the check.
    uint32_t align = format.channels * (format.bitsPerSample / 8u);
    return format.frameBytes == align && format.byteRate == align * format.sampleRate;
}

CSoundDevice::CSoundDevice(bool isOutput) : m_isOutput(isOutput), m_handle(NextHandle()) {}

CSoundDevice::~CSoundDevice() = default;

uint32_t CSoundDevice::Prepare(AudioBlock* header) {
    if (!header || !header->data) {
        return kSoundErrBadParameter;
    }
    header->flags |= kBlockPrepared;
    return kSoundOk;
}

uint32_t CSoundDevice::Unprepare(AudioBlock* header) {
    if (!header) {
        return kSoundErrBadParameter;
    }
    // Refusing here keeps a block prepared for as long as a device works on it. A block that was
    // never prepared passes, so the call may be repeated.
    if (header->flags & kBlockQueued) {
        return kSoundErrStillQueued;
    }
    header->flags &= ~kBlockPrepared;
    return kSoundOk;
}

uint32_t CSoundDevice::TakeBlock(AudioBlock* header) const {
    if (!header) {
        return kSoundErrBadParameter;
    }
    if (!(header->flags & kBlockPrepared)) {
        return kSoundErrUnprepared;
    }
    if (header->flags & kBlockQueued) {
        return kSoundErrStillQueued;
    }
    // A block coming round again goes from prepared and done (0x03) to prepared and queued (0x12).
    // The checks above come first, so a refused block keeps its flags and its byte count.
    header->flags = (header->flags & ~kBlockDone) | kBlockQueued;
    if (!m_isOutput) {
        header->filledBytes = 0;
    }
    return kSoundOk;
}

void CSoundDevice::ReturnBlock(AudioBlock* header) {
    // The reverse step, 0x12 to 0x03: the block stays prepared and can be submitted again without
    // another Prepare.
    header->flags = (header->flags & ~kBlockQueued) | kBlockDone;
}

namespace {

std::string& DeviceName(bool isOutput) {
    static std::string input;
    static std::string output;
    return isOutput ? output : input;
}

std::string& DeviceNotice() {
    static std::string notice;
    return notice;
}

}  // namespace

void SetSoundDeviceName(bool isOutput, const std::string& name) {
    DeviceName(isOutput) = name;
}

const std::string& GetSoundDeviceName(bool isOutput) {
    return DeviceName(isOutput);
}

void NoteSoundDeviceFallback(const std::string& text) {
    // Replaces a notice nobody has taken yet, so only the latest is kept.
    DeviceNotice() = text;
}

std::string TakeSoundDeviceNotice() {
    std::string notice;
    notice.swap(DeviceNotice());
    return notice;
}

std::vector<std::string> ListSoundDeviceNames(bool isOutput) {
    return CSdlSoundDevice::ListDevices(isOutput);
}

void SetSoundDeviceFactory(SoundDeviceFactory factory) {
    Factory() = std::move(factory);
}

std::unique_ptr<CSoundDevice> MakeSoundDevice(bool isOutput) {
    // An installed factory decides alone: a null from it goes to the caller, with no fallback to
    // SDL.
    if (Factory()) {
        return Factory()(isOutput);
    }
    return std::make_unique<CSdlSoundDevice>(isOutput);
}

}  // namespace plat
