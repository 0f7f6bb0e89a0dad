// CAudioBuffer: one buffer of an audio stream's ring: the audio block a device works on (where
// the data is, its size, the bytes recorded, flags) and the data it points at, each in memory of
// its own, kept for the buffer's whole life.
// Ownership: owned by its CAudioStream; owns both blocks. Threading: main thread only (while the
// buffer is in a device, the device may write its data and block from its own thread).
#pragma once

#include <cstdint>
#include <memory>

#include "sound/SoundDevice.h"

class CAudioBuffer {
public:
    CAudioBuffer() = default;
    ~CAudioBuffer();
    CAudioBuffer(const CAudioBuffer&) = delete;
    CAudioBuffer& operator=(const CAudioBuffer&) = delete;

    // Allocates the audio block and bytes of data for it; the block points at the data, holds its
    // length and has every other field zero. False when the buffer was allocated already.
    bool Allocate(uint32_t bytes);
    plat::AudioBlock* GetHeader() const { return m_header.get(); }
    uint8_t* GetData() const { return m_data.get(); }

    // Hands the buffer to a playback (Write) or recording (Add) device: 0, or the device's error.
    uint32_t Write(plat::CSoundDevice* device);
    uint32_t Add(plat::CSoundDevice* device);
    // Unprepares the block when it is prepared for a device.
    void Unprepare(plat::CSoundDevice* device);

private:
    uint32_t Submit(plat::CSoundDevice* device);

    std::unique_ptr<plat::AudioBlock> m_header;
    std::unique_ptr<uint8_t[]> m_data;
};
