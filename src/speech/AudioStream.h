// CAudioStream: one direction of the sound device (playback or recording), driven by a ring of
// count + 1 equal buffers of which at most count are filled or in the device at any time. The
// device hands buffers back one at a time, in order; the stream then refills (FillBuffer) or
// consumes (ProcessRecorded) the returned buffer and gives the device the next one. The device's
// notifications arrive at the process's one sound router (CSoundRouter), which passes them to
// the stream they belong to.
// Ring positions (indices into m_buffers, wrapping from the last buffer to the first):
//   m_fillPos   playback: next buffer to fill;       recording: next free buffer to add
//   m_writePos  playback: next filled one to write;  recording: moves with m_fillPos
//   m_donePos   oldest buffer in the device and not yet reclaimed
//   m_limitPos  playback: filling stops one before it; recording: next reclaimed one to deliver,
//               and adding stops one before it
// Buffers from m_donePos up to m_writePos are in the device.
// Ownership: owned by the speech module; owns its buffers and its open device; registered with
// (not owned by) CSoundRouter. The format belongs to the caller and outlives the stream.
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/SoundDevice.h"
#include "speech/AudioBuffer.h"

class CAudioStream {
public:
    CAudioStream();
    // Closes the device without delivering or keeping anything, leaves the sound router
    // (destroying it with the last stream) and frees the buffers.
    virtual ~CAudioStream();
    CAudioStream(const CAudioStream&) = delete;
    CAudioStream& operator=(const CAudioStream&) = delete;

    // Fills a playback buffer before it is written; false when there is nothing to play now: the
    // buffer is then not counted as filled, and the device plays silence of its own until
    // FillAndWrite finds something. Base: leaves it as it is (true).
    virtual bool FillBuffer(CAudioBuffer* buffer);
    // Consumes a recorded buffer (its block's filledBytes bytes) and sets that count to 0.
    // Base: only sets the count to 0.
    virtual void ProcessRecorded(CAudioBuffer* buffer);

    // Called once: makes the sound router if there is none and registers with it, and allocates
    // count + 1 buffers of samplesPerBuffer samples in format. False on any failure.
    bool Create(bool isOutput, const plat::AudioFormat* format, int count, int samplesPerBuffer);
    bool IsOutput() const { return m_isOutput; }
    bool IsOpen() const;
    // True when the open device of the stream is the one with this notification handle.
    bool IsDevice(uint32_t handle) const;
    // The oldest buffer in the device, or null when the device holds none.
    CAudioBuffer* GetOldestSubmitted() const;

    // Playback. OpenOutput fills what it may and writes every filled buffer; 0, or the device's
    // error.
    uint32_t OpenOutput();
    // keepPending: the buffers written and not yet played stay filled, in order, and the next
    // OpenOutput writes them again; otherwise they count as played.
    void CloseOutput(bool keepPending);
    // Playback: fills what it may and writes every filled buffer (what OpenOutput does after the
    // open), so that sound that has just become ready plays at once. Nothing while closed.
    void FillAndWrite();
    // Recording. OpenInput adds count buffers and starts; 0, or the device's error.
    uint32_t OpenInput();
    // deliver: every buffer in the device goes to ProcessRecorded in order, the last one with the
    // bytes recorded before the close; otherwise none does.
    void CloseInput(bool deliver);

    // The oldest buffer came back from the device (called by CSoundRouter).
    void OnOutputDone();
    void OnInputData();

    // Steps of the ring; each returns whether it did something.
    bool FillNext();
    bool WriteNext();
    bool AddNext();
    bool ReclaimOldest();
    bool ReclaimNewest();
    bool DeliverOldest();
    bool DiscardOldest();

private:
    int Next(int pos) const { return pos + 1 == static_cast<int>(m_buffers.size()) ? 0 : pos + 1; }
    int Prev(int pos) const { return pos == 0 ? static_cast<int>(m_buffers.size()) - 1 : pos - 1; }
    plat::CSoundDevice* Device() const;
    uint32_t OpenDevice(std::unique_ptr<plat::CSoundDevice>& handle, bool isOutput);
    void CloseDevice(std::unique_ptr<plat::CSoundDevice>& handle);

    bool m_isOutput = false;
    const plat::AudioFormat* m_format = nullptr;
    std::unique_ptr<plat::CSoundDevice> m_recordDevice;  // null while closed
    std::unique_ptr<plat::CSoundDevice> m_playDevice;    // null while closed
    std::vector<std::unique_ptr<CAudioBuffer>> m_buffers;
    int m_fillPos = 0;
    int m_writePos = 0;
    int m_donePos = 0;
    int m_limitPos = 0;
    bool m_registered = false;
};
