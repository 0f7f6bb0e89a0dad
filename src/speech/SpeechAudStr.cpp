/*
 * Hands playback and recorded buffers to the owning CSpeechIO. Each direction has its own flag, so
 * a nested call is turned away only by one of the same kind.
 */
#include "speech/SpeechAudStr.h"

#include "speech/SpeechIO.h"

void CSpeechAudStr::FillBuffer(CAudioBuffer* buffer) {
    if (m_inFill) {
        return;
    }
    m_inFill = true;
    if (m_owner) {
        m_owner->FillPlayback(buffer);
    }
    m_inFill = false;
}

void CSpeechAudStr::ProcessRecorded(CAudioBuffer* buffer) {
    if (m_inProcess) {
        return;
    }
    m_inProcess = true;
    if (m_owner) {
        m_owner->OnRecorded(buffer);
    } else {
        CAudioStream::ProcessRecorded(buffer);
    }
    m_inProcess = false;
}
