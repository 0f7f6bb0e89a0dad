#include "speech/SpeechIO.h"

CSpeechIO::CSpeechIO() {
    m_kind = kKindSpeechIO;
    m_isPersistent = true;
}

CSpeechIO::~CSpeechIO() = default;

void CSpeechIO::FillPlayback(CAudioBuffer* buffer) {
    (void)buffer;
}

void CSpeechIO::OnRecorded(CAudioBuffer* buffer) {
    (void)buffer;
}
