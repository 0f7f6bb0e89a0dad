#include "speech/AudioBuffer.h"

#include <cstring>

CAudioBuffer::~CAudioBuffer() = default;

bool CAudioBuffer::Allocate(uint32_t bytes) {
    if (m_header) {
        return false;
    }
    m_header = std::make_unique<plat::WAVEHDR>();
    std::memset(m_header.get(), 0, sizeof *m_header);
    m_data = std::make_unique<uint8_t[]>(bytes > 0 ? bytes : 1);  // zeroed
    m_header->lpData = m_data.get();
    m_header->dwBufferLength = bytes;
    return true;
}

uint32_t CAudioBuffer::Write(plat::CWaveDevice* device) {
    return Submit(device);
}

uint32_t CAudioBuffer::Add(plat::CWaveDevice* device) {
    return Submit(device);
}

uint32_t CAudioBuffer::Submit(plat::CWaveDevice* device) {
    if (!device || !m_header) {
        return plat::MMSYSERR_INVALHANDLE;
    }
    m_header->dwFlags = 0;
    m_header->dwLoops = 0;
    m_header->lpNext = nullptr;
    m_header->reserved = 0;
    uint32_t result = device->Prepare(m_header.get());
    if (result != plat::MMSYSERR_NOERROR) {
        return result;
    }
    result = device->Submit(m_header.get());
    if (result != plat::MMSYSERR_NOERROR) {
        device->Unprepare(m_header.get());
    }
    return result;
}

void CAudioBuffer::Unprepare(plat::CWaveDevice* device) {
    if (device && m_header && (m_header->dwFlags & plat::WHDR_PREPARED)) {
        device->Unprepare(m_header.get());
    }
}
