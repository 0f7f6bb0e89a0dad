#include "speech/AudioBuffer.h"

#include <cstring>
#include <new>

#include "platform/MessageBox.h"

CAudioBuffer::~CAudioBuffer() {
    delete[] m_data;
    delete m_header;
}

bool CAudioBuffer::Allocate(uint32_t bytes) {
    if (m_header) {
        return false;
    }
    m_header = new (std::nothrow) plat::WAVEHDR;
    if (!m_header) {
        plat::MessageBox("Can't allocate buffer header");
        return false;
    }
    std::memset(m_header, 0, sizeof *m_header);
    m_data = new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1];
    if (!m_data) {
        plat::MessageBox("Can't allocate buffer");
        delete m_header;
        m_header = nullptr;
        return false;
    }
    std::memset(m_data, 0, bytes);
    m_header->lpData = m_data;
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
    uint32_t result = device->Prepare(m_header);
    if (result != plat::MMSYSERR_NOERROR) {
        return result;
    }
    result = device->Submit(m_header);
    if (result != plat::MMSYSERR_NOERROR) {
        device->Unprepare(m_header);
    }
    return result;
}

void CAudioBuffer::Unprepare(plat::CWaveDevice* device) {
    if (device && m_header && (m_header->dwFlags & plat::WHDR_PREPARED)) {
        device->Unprepare(m_header);
    }
}
