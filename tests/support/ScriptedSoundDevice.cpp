/*
 * Stands in for sound hardware by keeping the submitted blocks in a queue in memory. Playback
 * blocks leave it oldest first through ReturnOldest, recording blocks leave it once Pump or a
 * clock Tick has filled them from the fed bytes, and Reset sends back whatever remains. All three
 * ways end in Complete, which gives the block back and posts the notification to the address taken
 * in Open. Close refuses while blocks are queued, so Reset has to come first.
 */
#include "support/ScriptedSoundDevice.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

namespace plat {

namespace {

std::vector<CScriptedSoundDevice*>& Registry() {
    static std::vector<CScriptedSoundDevice*> devices;
    return devices;
}

// Slot 1 holds the playback setup and slot 0 the recording one. The reference is to shared
// storage, so assigning through it changes what later devices are made with.
CScriptedSoundDevice::Setup& SetupFor(bool isOutput) {
    static CScriptedSoundDevice::Setup setups[2];
    return setups[isOutput ? 1 : 0];
}

}  // namespace

// m_setup is a copy, so a later SetSetup leaves devices that already exist unchanged.
CScriptedSoundDevice::CScriptedSoundDevice(bool isOutput)
    : CSoundDevice(isOutput), m_setup(SetupFor(isOutput)) {
    Registry().push_back(this);
}

CScriptedSoundDevice::~CScriptedSoundDevice() {
    auto& devices = Registry();
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
}

void CScriptedSoundDevice::Install() {
    SetupFor(true) = Setup();
    SetupFor(false) = Setup();
    SetSoundDeviceFactory(
        [](bool isOutput) { return std::make_unique<CScriptedSoundDevice>(isOutput); });
}

void CScriptedSoundDevice::Uninstall() {
    SetupFor(true) = Setup();
    SetupFor(false) = Setup();
    SetSoundDeviceFactory(nullptr);
}

void CScriptedSoundDevice::SetSetup(bool isOutput, const Setup& setup) {
    SetupFor(isOutput) = setup;
}

CScriptedSoundDevice* CScriptedSoundDevice::Find(bool isOutput) {
    const auto& devices = Registry();
    // Goes backwards because the registry is in order of creation, so the newest open device wins
    // and closed ones are passed over.
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
        if ((*it)->IsOutput() == isOutput && (*it)->m_open) {
            return *it;
        }
    }
    return nullptr;
}

const std::vector<CScriptedSoundDevice*>& CScriptedSoundDevice::Devices() {
    return Registry();
}

uint32_t CScriptedSoundDevice::Query(const AudioFormat& format) {
    if (m_setup.queryError != 0) {
        return m_setup.queryError;
    }
    return IsPlayableFormat(format) ? kSoundOk : kSoundErrBadFormat;
}

uint32_t CScriptedSoundDevice::Open(const AudioFormat& format, CSoundCompletionQueue* completions) {
    if (m_open) {
        return kSoundErrBusy;
    }
    // Nothing in the device changes until all checks have passed, so a failed Open leaves it
    // closed and it can be tried again.
    if (!completions || !completions->GetPostAddress()) {
        return kSoundErrBadParameter;
    }
    if (m_setup.openError != 0) {
        return m_setup.openError;
    }
    uint32_t query = Query(format);
    if (query != kSoundOk) {
        return query;
    }
    m_address = completions->GetPostAddress();
    m_open = true;
    if (m_setup.clockMs > 0) {
        StartClock(m_setup.clockMs);
    }
    return kSoundOk;
}

uint32_t CScriptedSoundDevice::Submit(AudioBlock* header) {
    if (!m_open) {
        return kSoundErrBadHandle;
    }
    // Counts each attempt on an open device, the refused one included: with refuseSubmit 2 the
    // third call fails and the fourth goes on. The count starts at 0, so -1 matches none, and
    // Close does not restart it.
    if (m_submits++ == m_setup.refuseSubmit) {
        return m_setup.submitError;
    }
    uint32_t result = TakeBlock(header);
    if (result != kSoundOk) {
        return result;
    }
    m_queue.push_back(header);
    m_submitted.push_back(header);
    // Samples fed earlier may fill this block at once, so its notification can be posted before
    // Submit returns.
    Pump();
    return kSoundOk;
}

uint32_t CScriptedSoundDevice::Start() {
    if (!m_open) {
        return kSoundErrBadHandle;
    }
    if (m_setup.startError != 0) {
        return m_setup.startError;
    }
    // Playback needs no start here: ReturnOldest looks only at m_open and the queue, and IsStarted
    // stays false for an output device.
    if (!IsOutput()) {
        m_started = true;
        Pump();
    }
    return kSoundOk;
}

uint32_t CScriptedSoundDevice::Reset() {
    if (!m_open) {
        return kSoundErrBadHandle;
    }
    ++m_resets;
    m_started = false;
    std::vector<AudioBlock*> queued;
    // The queue is emptied before the first block is completed. Recording blocks go back with the
    // bytes they have so far, playback blocks are not added to m_played, and fed samples not yet
    // recorded stay for the next start.
    queued.swap(m_queue);
    for (AudioBlock* header : queued) {
        Complete(header);
    }
    return kSoundOk;
}

uint32_t CScriptedSoundDevice::Close() {
    if (!m_open) {
        return kSoundErrBadHandle;
    }
    if (!m_queue.empty()) {
        return kSoundErrStillQueued;
    }
    StopClock();
    m_open = false;
    m_started = false;
    m_address.reset();
    return kSoundOk;
}

bool CScriptedSoundDevice::ReturnOldest() {
    if (!m_open || m_queue.empty()) {
        return false;
    }
    AudioBlock* header = m_queue.front();
    m_queue.erase(m_queue.begin());
    if (IsOutput()) {
        m_played.insert(m_played.end(), header->data, header->data + header->capacityBytes);
    }
    Complete(header);
    return true;
}

void CScriptedSoundDevice::Feed(const int16_t* samples, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    m_input.insert(m_input.end(), bytes, bytes + count * sizeof(int16_t));
    Pump();
}

void CScriptedSoundDevice::StartClock(int ms) {
    // The timer is made and connected once. Connecting on each call would make one timeout run
    // Tick several times; a repeated call only restarts it with the new interval.
    if (!m_clock) {
        m_clock = std::make_unique<QTimer>();
        m_clock->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_clock.get(), &QTimer::timeout, [this] { Tick(); });
    }
    m_clock->start(ms);
}

void CScriptedSoundDevice::StopClock() {
    if (m_clock) {
        m_clock->stop();
    }
}

// Recording: moves the samples fed into the buffers in the device, returning each one that fills.
// With the clock running, the clock paces recording instead.
void CScriptedSoundDevice::Pump() {
    if (IsOutput() || !m_started || (m_clock && m_clock->isActive())) {
        return;
    }
    // With two 320-byte blocks queued and 500 bytes fed, the first block fills and is returned,
    // and the second keeps 180 bytes and stays at the front for the next call.
    while (!m_queue.empty() && m_inputRead < m_input.size()) {
        AudioBlock* header = m_queue.front();
        RecordInto(header);
        if (header->filledBytes < header->capacityBytes) {
            break;
        }
        m_queue.erase(m_queue.begin());
        Complete(header);
    }
}

// Moves as much of the samples fed as fits into the rest of a recording buffer.
void CScriptedSoundDevice::RecordInto(AudioBlock* header) {
    size_t n =
        std::min<size_t>(header->capacityBytes - header->filledBytes, m_input.size() - m_inputRead);
    std::memcpy(header->data + header->filledBytes, m_input.data() + m_inputRead, n);
    header->filledBytes += static_cast<uint32_t>(n);
    m_inputRead += n;
    // Once all is read the buffer starts over, so it does not grow through a long recording.
    if (m_inputRead == m_input.size()) {
        m_input.clear();
        m_inputRead = 0;
    }
}

void CScriptedSoundDevice::Tick() {
    if (IsOutput()) {
        ReturnOldest();
        return;
    }
    if (!m_started || m_queue.empty()) {
        return;
    }
    AudioBlock* header = m_queue.front();
    RecordInto(header);
    // Fills the rest with zeros, which is silence in 16-bit samples: 100 bytes left for a 320-byte
    // block give 220 zero bytes, and the block still counts as full.
    std::memset(header->data + header->filledBytes, 0, header->capacityBytes - header->filledBytes);
    header->filledBytes = header->capacityBytes;
    m_queue.erase(m_queue.begin());
    Complete(header);
}

void CScriptedSoundDevice::Complete(AudioBlock* header) {
    // The block is given back before the notification is posted, so the handler does not meet it
    // as still in the device.
    ReturnBlock(header);
    CSoundCompletionQueue::Post(m_address, IsOutput() ? kBlockPlayed : kBlockRecorded, GetHandle(),
                                header);
}

}  // namespace plat
