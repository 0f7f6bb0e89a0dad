/*
 * Keeps the list of streams and hands each finished sound block to the stream it belongs to.
 * OnSoundCompletion sorts notifications by message, FindStream picks the stream, and the stream
 * then takes its own next step.
 */
#include "speech/AudWnd.h"

#include <algorithm>

#include "speech/AudioStream.h"

AudWnd* AudWnd::s_pAudWnd = nullptr;

// An instance that was never stored in s_pAudWnd, such as one whose Create failed, leaves the
// pointer alone.
AudWnd::~AudWnd() {
    if (s_pAudWnd == this) {
        s_pAudWnd = nullptr;
    }
}

bool AudWnd::Create() {
    return plat::CSoundCompletionQueue::Create("AudWnd");
}

void AudWnd::AddStream(CAudioStream* stream) {
    m_streams.push_back(stream);
}

// A stream that is not listed is no error; the result still tells whether the list holds others.
bool AudWnd::RemoveStream(CAudioStream* stream) {
    auto it = std::find(m_streams.begin(), m_streams.end(), stream);
    if (it != m_streams.end()) {
        m_streams.erase(it);
    }
    return !m_streams.empty();
}

CAudioStream* AudWnd::FindStream(uint32_t device, plat::AudioBlock* header) const {
    for (CAudioStream* stream : m_streams) {
        if (!stream->IsOpen() || !stream->IsDevice(device)) {
            continue;
        }
        // Null when the stream has nothing in the device.
        CAudioBuffer* oldest = stream->GetOldestSubmitted();
        if (oldest && oldest->GetHeader() == header) {
            return stream;
        }
    }
    return nullptr;
}

void AudWnd::OnBlockPlayed(uint32_t device, plat::AudioBlock* header) {
    if (CAudioStream* stream = FindStream(device, header)) {
        stream->OnOutputDone();
    }
}

void AudWnd::OnBlockRecorded(uint32_t device, plat::AudioBlock* header) {
    if (CAudioStream* stream = FindStream(device, header)) {
        stream->OnInputData();
    }
}

void AudWnd::OnSoundCompletion(uint32_t message, uint32_t device, plat::AudioBlock* header) {
    if (message == plat::kBlockPlayed) {
        OnBlockPlayed(device, header);
    } else if (message == plat::kBlockRecorded) {
        OnBlockRecorded(device, header);
    }
}
