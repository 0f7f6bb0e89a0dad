// CAudioBuffer: one buffer of an audio stream's ring: a wave buffer header and the data block it
// points at, each in memory of its own, kept for the buffer's whole life.
// Ownership: owned by its CAudioStream; owns both blocks. Threading: main thread only (while the
// buffer is in a device, the device may write its data and header from its own thread).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/WaveDevice.h"

class CAudioBuffer {
public:
    CAudioBuffer() = default;
    ~CAudioBuffer();
    CAudioBuffer(const CAudioBuffer&) = delete;
    CAudioBuffer& operator=(const CAudioBuffer&) = delete;

    // Allocates the header and a data block of bytes; the header points at the block, holds its
    // length and has every other field zero. False when the buffer was allocated already.
    bool Allocate(uint32_t bytes);
    plat::WAVEHDR* GetHeader() const { return m_header.get(); }
    uint8_t* GetData() const { return m_data.get(); }

    // Hands the buffer to a playback (Write) or recording (Add) device: 0, or the device's error.
    uint32_t Write(plat::CWaveDevice* device);
    uint32_t Add(plat::CWaveDevice* device);
    // Unprepares the header when it is prepared for a device.
    void Unprepare(plat::CWaveDevice* device);

private:
    uint32_t Submit(plat::CWaveDevice* device);

    std::unique_ptr<plat::WAVEHDR> m_header;
    std::unique_ptr<uint8_t[]> m_data;
};
