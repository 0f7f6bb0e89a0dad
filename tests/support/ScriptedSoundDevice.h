// CScriptedSoundDevice: a sound device without sound hardware, for the tests and the fuzz targets.
// The test says when a playback buffer has been played (or lets a clock do it), and supplies the
// samples that recording delivers. Every returned buffer is notified through the completion queue
// the device was opened on, exactly as a real device does, so the logic above it runs unchanged and
// exactly. Install() makes MakeSoundDevice produce these devices; the test finds the devices a
// stream opened through Find() or Devices(). Ownership: owned by whoever made it (the audio stream
// that opened it); the registry only lists live devices. Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/SoundCompletionQueue.h"
#include "sound/SoundDevice.h"

class QTimer;

namespace plat {

class CScriptedSoundDevice : public CSoundDevice {
public:
    // How the devices made from now on behave; errors are device error numbers, 0 for none.
    struct Setup {
        uint32_t queryError = 0;
        uint32_t openError = 0;
        uint32_t startError = 0;
        int refuseSubmit = -1;  // index (from 0) of the hand-over each device refuses, or -1
        uint32_t submitError = kSoundErrNoMemory;
        int clockMs = 0;  // when above 0, the clock runs from Open (see StartClock)
    };

    explicit CScriptedSoundDevice(bool isOutput);
    ~CScriptedSoundDevice() override;

    // Makes MakeSoundDevice produce scripted devices, with the default Setup for both directions.
    static void Install();
    // Restores the default devices and the default Setup.
    static void Uninstall();
    static void SetSetup(bool isOutput, const Setup& setup);
    // The newest open device of that direction, or null.
    static CScriptedSoundDevice* Find(bool isOutput);
    // Every live device, oldest first.
    static const std::vector<CScriptedSoundDevice*>& Devices();

    uint32_t Query(const AudioFormat& format) override;
    uint32_t Open(const AudioFormat& format, CSoundCompletionQueue* completions) override;
    uint32_t Submit(AudioBlock* header) override;
    uint32_t Start() override;
    uint32_t Reset() override;
    uint32_t Close() override;

    // What the device saw.
    bool IsOpen() const { return m_open; }
    bool IsStarted() const { return m_started; }
    int GetQueuedCount() const { return static_cast<int>(m_queue.size()); }
    const std::vector<AudioBlock*>& GetQueued() const { return m_queue; }
    // Every header handed over and accepted, in order.
    const std::vector<AudioBlock*>& GetSubmitted() const { return m_submitted; }
    int GetResetCount() const { return m_resets; }
    // Playback: the bytes of every buffer played to its end, in order.
    const std::vector<uint8_t>& GetPlayed() const { return m_played; }

    // Playback: the oldest buffer in the device has been played; its notification is posted.
    // False when the device holds none.
    bool ReturnOldest();
    // Recording: samples to record, appended to what is still waiting. While the device is
    // started (and its clock is off) they fill its buffers in order at once, and each buffer that
    // becomes full is returned; a buffer filled in part waits for more, or for Reset.
    void Feed(const int16_t* samples, size_t count);
    void Feed(const std::vector<int16_t>& samples) { Feed(samples.data(), samples.size()); }
    size_t GetFedBytesLeft() const { return m_input.size() - m_inputRead; }
    // Every ms milliseconds: playback returns its oldest buffer; recording (while started)
    // completes its oldest buffer from the samples fed, with silence once they are used up, so a
    // clocked recording runs at the clock's pace.
    void StartClock(int ms);
    void StopClock();

private:
    void Pump();
    void Tick();
    void RecordInto(AudioBlock* header);
    void Complete(AudioBlock* header);

    Setup m_setup;
    bool m_open = false;
    bool m_started = false;
    int m_submits = 0;
    int m_resets = 0;
    std::shared_ptr<CSoundCompletionQueue::CPostAddress> m_address;
    std::vector<AudioBlock*> m_queue;  // in the device, oldest first
    std::vector<AudioBlock*> m_submitted;
    std::vector<uint8_t> m_played;
    std::vector<uint8_t> m_input;
    size_t m_inputRead = 0;
    std::unique_ptr<QTimer> m_clock;
};

}  // namespace plat
