/*
 * Hands each buffer to the owner, with one flag per direction against re-entry; without an owner,
 * playback buffers count as filled and recorded ones get the base class's handling.
 */
#include "speech/SpeechAudStr.h"

#include "speech/SpeechIO.h"

bool CSpeechAudStr::FillBuffer(CAudioBuffer* buffer) {
    if (m_inFill) {
        return false;
    }
    m_inFill = true;
    const bool filled = m_owner == nullptr || m_owner->FillPlayback(buffer);
    m_inFill = false;
    return filled;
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
