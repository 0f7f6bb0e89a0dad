/*
 * Imitates a Windows wave device: headers go in through Submit and come back with a done or data
 * message posted to the address taken from the window at Open. For playback, ReturnOldest or the
 * clock decides when a header is done; for recording, Start must come first, and then Feed or the
 * clock fills the headers in order. Reset hands back all that are queued, after which Close
 * succeeds. A static registry and a static Setup per direction are shared by the devices.
 */
#include "platform/headless/ScriptedWaveDevice.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

namespace plat {

namespace {

std::vector<CScriptedWaveDevice*>& Registry() {
    static std::vector<CScriptedWaveDevice*> devices;
    return devices;
}

CScriptedWaveDevice::Setup& SetupFor(bool isOutput) {
    static CScriptedWaveDevice::Setup setups[2];
    return setups[isOutput ? 1 : 0];
}

}  // namespace

CScriptedWaveDevice::CScriptedWaveDevice(bool isOutput)
    : CWaveDevice(isOutput), m_setup(SetupFor(isOutput)) {
    Registry().push_back(this);
}

// Leaving the registry here keeps Find and Devices from handing out a pointer to a deleted device.
CScriptedWaveDevice::~CScriptedWaveDevice() {
    auto& devices = Registry();
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
}

// Both directions go back to default errors and no clock, so settings from an earlier use do not
// carry over; a SetSetup must therefore follow Install.
void CScriptedWaveDevice::Install() {
    SetupFor(true) = Setup();
    SetupFor(false) = Setup();
    SetWaveDeviceFactory(
        [](bool isOutput) { return std::make_unique<CScriptedWaveDevice>(isOutput); });
}

void CScriptedWaveDevice::Uninstall() {
    SetupFor(true) = Setup();
    SetupFor(false) = Setup();
    SetWaveDeviceFactory(nullptr);
}

void CScriptedWaveDevice::SetSetup(bool isOutput, const Setup& setup) {
    SetupFor(isOutput) = setup;
}

CScriptedWaveDevice* CScriptedWaveDevice::Find(bool isOutput) {
    const auto& devices = Registry();
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
        if ((*it)->IsOutput() == isOutput && (*it)->m_open) {
            return *it;
        }
    }
    return nullptr;
}

const std::vector<CScriptedWaveDevice*>& CScriptedWaveDevice::Devices() {
    return Registry();
}

uint32_t CScriptedWaveDevice::Query(const WAVEFORMATEX& format) {
    if (m_setup.queryError != 0) {
        return m_setup.queryError;
    }
    return IsPlayableFormat(format) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

uint32_t CScriptedWaveDevice::Open(const WAVEFORMATEX& format, CWaveWindow* window) {
    if (m_open) {
        return MMSYSERR_ALLOCATED;
    }
    // The post address is needed because completions are posted to it rather than to the window
    // object.
    if (!window || !window->GetPostAddress()) {
        return MMSYSERR_INVALPARAM;
    }
    if (m_setup.openError != 0) {
        return m_setup.openError;
    }
    uint32_t query = Query(format);
    if (query != MMSYSERR_NOERROR) {
        return query;
    }
    m_address = window->GetPostAddress();
    m_open = true;
    if (m_setup.clockMs > 0) {
        StartClock(m_setup.clockMs);
    }
    return MMSYSERR_NOERROR;
}

uint32_t CScriptedWaveDevice::Submit(WAVEHDR* header) {
    if (!m_open) {
        return MMSYSERR_INVALHANDLE;
    }
    // The counter moves before the header is looked at, so a header that TakeHeader rejects uses
    // up an index too.
    if (m_submits++ == m_setup.refuseSubmit) {
        return m_setup.submitError;
    }
    uint32_t result = TakeHeader(header);
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    m_queue.push_back(header);
    m_submitted.push_back(header);
    Pump();
    return MMSYSERR_NOERROR;
}

uint32_t CScriptedWaveDevice::Start() {
    if (!m_open) {
        return MMSYSERR_INVALHANDLE;
    }
    if (m_setup.startError != 0) {
        return m_setup.startError;
    }
    if (!IsOutput()) {
        m_started = true;
        Pump();
    }
    return MMSYSERR_NOERROR;
}

uint32_t CScriptedWaveDevice::Reset() {
    if (!m_open) {
        return MMSYSERR_INVALHANDLE;
    }
    ++m_resets;
    m_started = false;
    std::vector<WAVEHDR*> queued;
    // Swapping leaves m_queue empty before any message is posted, and the headers go back oldest
    // first.
    queued.swap(m_queue);
    for (WAVEHDR* header : queued) {
        Complete(header);
    }
    return MMSYSERR_NOERROR;
}

uint32_t CScriptedWaveDevice::Close() {
    if (!m_open) {
        return MMSYSERR_INVALHANDLE;
    }
    // Headers still queued would lose their completion message, since m_address is dropped below;
    // Reset empties the queue first.
    if (!m_queue.empty()) {
        return WAVERR_STILLPLAYING;
    }
    StopClock();
    m_open = false;
    m_started = false;
    m_address.reset();
    return MMSYSERR_NOERROR;
}

bool CScriptedWaveDevice::ReturnOldest() {
    if (!m_open || m_queue.empty()) {
        return false;
    }
    WAVEHDR* header = m_queue.front();
    m_queue.erase(m_queue.begin());
    if (IsOutput()) {
        // The whole dwBufferLength counts as played, and the bytes are copied while the header
        // still belongs to the device.
        m_played.insert(m_played.end(), header->lpData, header->lpData + header->dwBufferLength);
    }
    Complete(header);
    return true;
}

void CScriptedWaveDevice::Feed(const int16_t* samples, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    // Samples are kept as bytes because headers count in bytes: 160 samples add 320.
    m_input.insert(m_input.end(), bytes, bytes + count * sizeof(int16_t));
    Pump();
}

void CScriptedWaveDevice::StartClock(int ms) {
    if (!m_clock) {
        m_clock = std::make_unique<QTimer>();
        m_clock->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_clock.get(), &QTimer::timeout, [this] { Tick(); });
    }
    // Calling this with the clock running restarts the same timer at the new interval.
    m_clock->start(ms);
}

void CScriptedWaveDevice::StopClock() {
    if (m_clock) {
        m_clock->stop();
    }
}

// Recording: moves the samples fed into the buffers in the device, returning each one that fills.
// With the clock running, the clock paces recording instead.
void CScriptedWaveDevice::Pump() {
    // An active clock leaves the filling to Tick. After StopClock, the next Feed, Submit or Start
    // resumes it here.
    if (IsOutput() || !m_started || (m_clock && m_clock->isActive())) {
        return;
    }
    while (!m_queue.empty() && m_inputRead < m_input.size()) {
        WAVEHDR* header = m_queue.front();
        RecordInto(header);
        // A header that is not full means the input is used up; it keeps its place and its
        // dwBytesRecorded for the next round.
        if (header->dwBytesRecorded < header->dwBufferLength) {
            break;
        }
        m_queue.erase(m_queue.begin());
        Complete(header);
    }
}

// Moves as much of the samples fed as fits into the rest of a recording buffer.
void CScriptedWaveDevice::RecordInto(WAVEHDR* header) {
    // Limited by both sides: 50 bytes waiting for a header with 320 free copies 50, and the input
    // is then cleared.
    size_t n = std::min<size_t>(header->dwBufferLength - header->dwBytesRecorded,
                                m_input.size() - m_inputRead);
    std::memcpy(header->lpData + header->dwBytesRecorded, m_input.data() + m_inputRead, n);
    header->dwBytesRecorded += static_cast<uint32_t>(n);
    m_inputRead += n;
    if (m_inputRead == m_input.size()) {
        m_input.clear();
        m_inputRead = 0;
    }
}

void CScriptedWaveDevice::Tick() {
    if (IsOutput()) {
        ReturnOldest();
        return;
    }
    // Before Start, or with no header queued, a tick passes without using up any samples fed.
    if (!m_started || m_queue.empty()) {
        return;
    }
    WAVEHDR* header = m_queue.front();
    RecordInto(header);
    std::memset(header->lpData + header->dwBytesRecorded, 0,
                header->dwBufferLength - header->dwBytesRecorded);
    // The silence counts as recorded, so a clocked header comes back full even when nothing was
    // fed.
    header->dwBytesRecorded = header->dwBufferLength;
    m_queue.erase(m_queue.begin());
    Complete(header);
}

void CScriptedWaveDevice::Complete(WAVEHDR* header) {
    // The header is handed back before the message is posted, as the receiver may want to reuse it
    // on hearing of it.
    ReturnHeader(header);
    CWaveWindow::Post(m_address, IsOutput() ? MM_WOM_DONE : MM_WIM_DATA, GetHandle(), header);
}

}  // namespace plat
