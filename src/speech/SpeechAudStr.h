// CSpeechAudStr: an audio stream that passes its buffers to the speech module: playback buffers
// to CSpeechIO::FillPlayback, recorded buffers to CSpeechIO::OnRecorded. The module's handlers may
// run a nested event loop (a message box), in which the device can return the next buffer: a call
// that comes while the previous one of its kind still runs returns at once and leaves its buffer
// untouched (a playback buffer counts as not filled).
// Ownership: owned by the speech module (m_owner, not owned). Threading: main thread only.
#pragma once

#include "speech/AudioStream.h"

class CSpeechIO;

class CSpeechAudStr : public CAudioStream {
public:
    CSpeechAudStr() = default;

    void SetOwner(CSpeechIO* owner) { m_owner = owner; }

    bool FillBuffer(CAudioBuffer* buffer) override;
    void ProcessRecorded(CAudioBuffer* buffer) override;

private:
    CSpeechIO* m_owner = nullptr;
    bool m_inFill = false;     // FillBuffer is running
    bool m_inProcess = false;  // ProcessRecorded is running
};
