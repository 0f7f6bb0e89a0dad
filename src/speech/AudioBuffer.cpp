/*
 * Takes one block and its data through a sound device: Submit prepares the block and hands it
 * over, and Unprepare undoes the preparation once it is back.
 */
#include "speech/AudioBuffer.h"

#include <cstring>

CAudioBuffer::~CAudioBuffer() = default;

bool CAudioBuffer::Allocate(uint32_t bytes) {
    if (m_header) {
        return false;
    }
    m_header = std::make_unique<plat::AudioBlock>();
    std::memset(m_header.get(), 0, sizeof *m_header);
    // A request for 0 bytes still allocates one, while capacityBytes stays 0.
    m_data = std::make_unique<uint8_t[]>(bytes > 0 ? bytes : 1);  // zeroed
    m_header->data = m_data.get();
    m_header->capacityBytes = bytes;
    return true;
}

uint32_t CAudioBuffer::Write(plat::CSoundDevice* device) {
    return Submit(device);
}

uint32_t CAudioBuffer::Add(plat::CSoundDevice* device) {
    return Submit(device);
}

uint32_t CAudioBuffer::Submit(plat::CSoundDevice* device) {
    if (!device || !m_header) {
        return plat::kSoundErrBadHandle;
    }
    // Clears what the previous round left in the flags.
    m_header->flags = 0;
    uint32_t result = device->Prepare(m_header.get());
    if (result != plat::kSoundOk) {
        return result;
    }
    result = device->Submit(m_header.get());
    if (result != plat::kSoundOk) {
        // A refused block must not stay prepared, since the next Submit clears its flags and
        // prepares it again.
        device->Unprepare(m_header.get());
    }
    return result;
}

void CAudioBuffer::Unprepare(plat::CSoundDevice* device) {
    if (device && m_header && (m_header->flags & plat::kBlockPrepared)) {
        device->Unprepare(m_header.get());
    }
}
