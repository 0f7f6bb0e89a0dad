/*
 * Holds what wave devices share whatever sound system plays them: format validation, header flag
 * changes, handle numbers and the process-wide choices of factory and device names. The flag
 * checks in TakeHeader and Unprepare keep a header from entering a device twice or being released
 * while queued. Choices sit in function-local statics, created at first use.
 */
#include "platform/WaveDevice.h"

#include <atomic>
#include <utility>

#include "platform/SdlWaveDevice.h"

namespace plat {

namespace {

WaveDeviceFactory& Factory() {
    static WaveDeviceFactory factory;
    return factory;
}

uint32_t NextHandle() {
    static std::atomic<uint32_t> next{1};
    // Returns the value before the increment, so the first device gets 1; the atomic keeps two
    // simultaneous calls from drawing the same number.
    return next++;
}

}  // namespace

bool IsPlayableFormat(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if (format.nChannels < 1 || format.nChannels > 2) {
        return false;
    }
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) {
        return false;
    }
    if (format.nSamplesPerSec < 1000 || format.nSamplesPerSec > 192000) {
        return false;
    }
    // 16-bit mono at 8000 must state a block alignment of 2 and 16000 bytes a second; any other
    // pair is refused. cbSize is not looked at.
    uint32_t align = format.nChannels * (format.wBitsPerSample / 8u);
    return format.nBlockAlign == align && format.nAvgBytesPerSec == align * format.nSamplesPerSec;
}

CWaveDevice::CWaveDevice(bool isOutput) : m_isOutput(isOutput), m_handle(NextHandle()) {}

CWaveDevice::~CWaveDevice() = default;

uint32_t CWaveDevice::Prepare(WAVEHDR* header) {
    if (!header || !header->lpData) {
        return MMSYSERR_INVALPARAM;
    }
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t CWaveDevice::Unprepare(WAVEHDR* header) {
    if (!header) {
        return MMSYSERR_INVALPARAM;
    }
    // While the device holds the header its flags stay untouched; Reset gives it back first. A
    // header that was never prepared passes and returns success.
    if (header->dwFlags & WHDR_INQUEUE) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t CWaveDevice::TakeHeader(WAVEHDR* header) const {
    if (!header) {
        return MMSYSERR_INVALPARAM;
    }
    if (!(header->dwFlags & WHDR_PREPARED)) {
        return WAVERR_UNPREPARED;
    }
    if (header->dwFlags & WHDR_INQUEUE) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    if (!m_isOutput) {
        // Clears the count of the previous pass, so a header returned before any sound arrives
        // does not report old bytes. Playback headers keep theirs.
        header->dwBytesRecorded = 0;
    }
    return MMSYSERR_NOERROR;
}

void CWaveDevice::ReturnHeader(WAVEHDR* header) {
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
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

void SetWaveDeviceName(bool isOutput, const std::string& name) {
    DeviceName(isOutput) = name;
}

const std::string& GetWaveDeviceName(bool isOutput) {
    // The reference is to the stored string itself, so a later SetWaveDeviceName changes what a
    // holder of it sees.
    return DeviceName(isOutput);
}

void NoteWaveDeviceFallback(const std::string& text) {
    DeviceNotice() = text;
}

std::string TakeWaveDeviceNotice() {
    std::string notice;
    notice.swap(DeviceNotice());
    return notice;
}

std::vector<std::string> ListWaveDeviceNames(bool isOutput) {
    return CSdlWaveDevice::ListDevices(isOutput);
}

void SetWaveDeviceFactory(WaveDeviceFactory factory) {
    Factory() = std::move(factory);
}

std::unique_ptr<CWaveDevice> MakeWaveDevice(bool isOutput) {
    if (Factory()) {
        return Factory()(isOutput);
    }
    return std::make_unique<CSdlWaveDevice>(isOutput);
}

}  // namespace plat
