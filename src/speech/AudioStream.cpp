/*
 * Runs a ring of buffers between a stream's data and one sound device. Four positions follow each
 * other round the ring: m_fillPos (next to fill), m_writePos (next to hand over), m_donePos
 * (oldest in the device) and m_limitPos (oldest not yet free again). Opening hands over as many
 * buffers as it can; after that each returned buffer drives one step, OnOutputDone for playback or
 * OnInputData for recording. Closing resets the device first, takes the buffers back and leaves
 * the positions ready for another open.
 */
#include "speech/AudioStream.h"

#include "speech/SoundRouter.h"

CAudioStream::CAudioStream() = default;

CAudioStream::~CAudioStream() {
    // Passing false means nothing recorded reaches ProcessRecorded from the destructor. The device
    // was opened on the router, so it is closed before the stream unregisters.
    if (m_isOutput) {
        CloseOutput(false);
    } else {
        CloseInput(false);
    }
    if (m_registered) {
        CSoundRouter::Unregister(this);
    }
}

bool CAudioStream::FillBuffer(CAudioBuffer* /*buffer*/) {
    return true;
}

void CAudioStream::ProcessRecorded(CAudioBuffer* buffer) {
    buffer->GetHeader()->filledBytes = 0;
}

bool CAudioStream::Create(bool isOutput, const plat::AudioFormat* format, int count,
                          int samplesPerBuffer) {
    if (m_registered || !format || count < 1 || samplesPerBuffer < 1) {
        return false;
    }
    if (!CSoundRouter::Register(this)) {
        return false;
    }
    // Set before the steps that can still fail, so the destructor unregisters the stream even
    // then. It also means that Create cannot be tried again on this object.
    m_registered = true;
    m_isOutput = isOutput;
    // Only the pointer is kept, and OpenDevice reads through it at each open, so the format must
    // stay alive as long as the stream may be opened.
    m_format = format;

    // Computed in 64 bits so that a large request is refused instead of wrapping: 16 bits, one
    // channel and 160 samples give 2 * 1 * 160 = 320 bytes.
    uint64_t bytes = uint64_t(format->bitsPerSample / 8) * format->channels *
                     static_cast<uint64_t>(samplesPerBuffer);
    if (bytes > UINT32_MAX) {
        return false;
    }
    m_buffers.clear();
    // One buffer more than asked for, since one always stays unused to tell a full ring from an
    // empty one. With count 2 there are buffers 0 to 2; from the start, 0 and 1 get filled, and
    // filling stops at 2 because the next position is the limit, 0.
    for (int i = 0; i < count + 1; ++i) {
        auto buffer = std::make_unique<CAudioBuffer>();
        if (!buffer->Allocate(static_cast<uint32_t>(bytes))) {
            m_buffers.clear();
            return false;
        }
        m_buffers.push_back(std::move(buffer));
    }
    m_fillPos = m_writePos = m_donePos = m_limitPos = 0;
    return true;
}

plat::CSoundDevice* CAudioStream::Device() const {
    return m_isOutput ? m_playDevice.get() : m_recordDevice.get();
}

bool CAudioStream::IsOpen() const {
    return Device() != nullptr;
}

bool CAudioStream::IsDevice(uint32_t handle) const {
    plat::CSoundDevice* device = Device();
    return device && device->GetHandle() == handle;
}

CAudioBuffer* CAudioStream::GetOldestSubmitted() const {
    if (m_buffers.empty() || m_donePos == m_writePos) {
        return nullptr;
    }
    return m_buffers[m_donePos].get();
}

// Steps of the ring.

bool CAudioStream::FillNext() {
    if (m_buffers.empty() || Next(m_fillPos) == m_limitPos) {
        return false;
    }
    // On false the position stays, so the same buffer is offered again at the next attempt.
    if (!FillBuffer(m_buffers[m_fillPos].get())) {
        return false;
    }
    m_fillPos = Next(m_fillPos);
    return true;
}

// A buffer the device refuses stays filled and unwritten where it was, so the ring keeps
// matching the device (the oldest buffer in it is still at m_donePos) and the next completion
// writes it again. Counting it as handed over would make every later notification match nothing
// and stall the stream until it is closed.
bool CAudioStream::WriteNext() {
    if (m_buffers.empty() || m_writePos == m_fillPos) {
        return false;
    }
    int pos = m_writePos;
    m_writePos = Next(m_writePos);
    if (m_buffers[pos]->Write(m_playDevice.get()) != plat::kSoundOk) {
        m_writePos = pos;
        return false;
    }
    return true;
}

// As WriteNext: a buffer the device refuses keeps its place and is added again next time.
bool CAudioStream::AddNext() {
    if (m_buffers.empty() || Next(m_fillPos) == m_limitPos) {
        return false;
    }
    int pos = m_fillPos;
    // Nothing is filled ahead when recording, so both positions move together, and the buffers
    // from m_donePos up to here are those in the device.
    m_fillPos = m_writePos = Next(m_fillPos);
    if (m_buffers[pos]->Add(m_recordDevice.get()) != plat::kSoundOk) {
        m_fillPos = m_writePos = pos;
        return false;
    }
    return true;
}

bool CAudioStream::ReclaimOldest() {
    if (m_buffers.empty() || m_donePos == m_writePos) {
        return false;
    }
    CAudioBuffer* buffer = m_buffers[m_donePos].get();
    m_donePos = Next(m_donePos);
    // Works only once the device has given the block back, since Unprepare refuses a queued one;
    // hence the Reset before the closing loops.
    buffer->Unprepare(Device());
    return true;
}

bool CAudioStream::ReclaimNewest() {
    if (m_buffers.empty() || m_writePos == m_donePos) {
        return false;
    }
    // Steps back without touching m_fillPos, so the buffer counts as filled but unwritten. With
    // buffers 1 and 2 in the device, two calls bring m_writePos from 3 to 1, and the next open
    // writes 1 and 2 again in order.
    m_writePos = Prev(m_writePos);
    m_buffers[m_writePos]->Unprepare(Device());
    return true;
}

bool CAudioStream::DeliverOldest() {
    if (m_buffers.empty() || m_limitPos == m_donePos) {
        return false;
    }
    CAudioBuffer* buffer = m_buffers[m_limitPos].get();
    // Moved on before ProcessRecorded runs, so a call back into the ring from there does not
    // deliver this buffer twice.
    m_limitPos = Next(m_limitPos);
    ProcessRecorded(buffer);
    return true;
}

bool CAudioStream::DiscardOldest() {
    if (m_buffers.empty() || m_limitPos == m_donePos) {
        return false;
    }
    m_limitPos = Next(m_limitPos);
    return true;
}

// Opening and closing.

uint32_t CAudioStream::OpenDevice(std::unique_ptr<plat::CSoundDevice>& handle, bool isOutput) {
    if (handle) {
        return plat::kSoundErrBusy;
    }
    if (m_buffers.empty() || !CSoundRouter::Instance()) {
        return plat::kSoundErrBadHandle;
    }
    std::unique_ptr<plat::CSoundDevice> device = plat::MakeSoundDevice(isOutput);
    if (!device) {
        return plat::kSoundErrNoDriver;
    }
    uint32_t result = device->Query(*m_format);
    if (result != plat::kSoundOk) {
        return result;
    }
    result = device->Open(*m_format, CSoundRouter::Instance());
    if (result != plat::kSoundOk) {
        return result;
    }
    // The stream counts as open only from here; on the earlier returns the local device is
    // destroyed and the handle stays null.
    handle = std::move(device);
    return plat::kSoundOk;
}

void CAudioStream::CloseDevice(std::unique_ptr<plat::CSoundDevice>& handle) {
    // The handle must not be null. The device is destroyed whatever Close returns, so its buffers
    // must have been taken back before.
    handle->Close();
    handle.reset();
}

uint32_t CAudioStream::OpenOutput() {
    if (!m_isOutput) {
        return plat::kSoundErrBadHandle;
    }
    uint32_t result = OpenDevice(m_playDevice, true);
    if (result != plat::kSoundOk) {
        return result;
    }
    // Buffers kept by CloseOutput(true) are still filled, so this fills only the free ones behind
    // them and the kept sound plays first.
    while (FillNext()) {
    }
    while (WriteNext()) {
    }
    return plat::kSoundOk;
}

void CAudioStream::FillAndWrite() {
    if (!m_isOutput || !m_playDevice) {
        return;
    }
    // Restarts playback that ran dry: with no buffer in the device no notification comes, so
    // OnOutputDone cannot do it.
    while (FillNext()) {
    }
    while (WriteNext()) {
    }
}

void CAudioStream::OnOutputDone() {
    ReclaimOldest();
    // Frees the played buffer before filling. With three buffers, 0 and 1 in the device and 0
    // coming back, the limit moves to 1, which lets buffer 2 be filled and written.
    m_limitPos = m_donePos;
    FillNext();
    WriteNext();
}

void CAudioStream::CloseOutput(bool keepPending) {
    if (!m_playDevice) {
        return;
    }
    m_playDevice->Reset();
    if (keepPending) {
        while (ReclaimNewest()) {
        }
    } else {
        while (ReclaimOldest()) {
        }
        // They count as played, as when each comes back by itself. Without moving the fill
        // limit up to them, the next OpenOutput would find no buffer it may fill, write nothing,
        // and so never get a notification: playback would stay silent for good.
        m_limitPos = m_donePos;
    }
    CloseDevice(m_playDevice);
}

uint32_t CAudioStream::OpenInput() {
    if (m_isOutput) {
        return plat::kSoundErrBadHandle;
    }
    uint32_t result = OpenDevice(m_recordDevice, false);
    if (result != plat::kSoundOk) {
        return result;
    }
    // Buffers go in before Start, so that the first samples have somewhere to land.
    while (AddNext()) {
    }
    result = m_recordDevice->Start();
    if (result != plat::kSoundOk) {
        CloseInput(false);
        return result;
    }
    return plat::kSoundOk;
}

void CAudioStream::OnInputData() {
    ReclaimOldest();
    // Delivering comes before adding because it moves the limit, without which a full ring would
    // leave AddNext no room.
    DeliverOldest();
    AddNext();
}

void CAudioStream::CloseInput(bool deliver) {
    if (!m_recordDevice) {
        return;
    }
    m_recordDevice->Reset();
    // Buffers leave oldest first, so sound is delivered in the order recorded, the partly filled
    // one included. Discarding moves the limit just as far, so either way the next OpenInput finds
    // the ring free.
    while (ReclaimOldest()) {
        if (deliver) {
            DeliverOldest();
        } else {
            DiscardOldest();
        }
    }
    CloseDevice(m_recordDevice);
}
