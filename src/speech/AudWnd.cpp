#include "speech/AudWnd.h"

#include <algorithm>

#include "speech/AudioStream.h"

AudWnd* AudWnd::s_pAudWnd = nullptr;

AudWnd::~AudWnd() {
    if (s_pAudWnd == this) {
        s_pAudWnd = nullptr;
    }
}

bool AudWnd::Create() {
    return plat::CWaveWindow::Create("AudWnd");
}

void AudWnd::AddStream(CAudioStream* stream) {
    m_streams.push_back(stream);
}

bool AudWnd::RemoveStream(CAudioStream* stream) {
    auto it = std::find(m_streams.begin(), m_streams.end(), stream);
    if (it != m_streams.end()) {
        m_streams.erase(it);
    }
    return !m_streams.empty();
}

CAudioStream* AudWnd::FindStream(uint32_t device, plat::WAVEHDR* header) const {
    for (CAudioStream* stream : m_streams) {
        if (!stream->IsOpen() || !stream->IsDevice(device)) {
            continue;
        }
        CAudioBuffer* oldest = stream->GetOldestSubmitted();
        if (oldest && oldest->GetHeader() == header) {
            return stream;
        }
    }
    return nullptr;
}

void AudWnd::OnWomDone(uint32_t device, plat::WAVEHDR* header) {
    if (CAudioStream* stream = FindStream(device, header)) {
        stream->OnOutputDone();
    }
}

void AudWnd::OnWimData(uint32_t device, plat::WAVEHDR* header) {
    if (CAudioStream* stream = FindStream(device, header)) {
        stream->OnInputData();
    }
}

void AudWnd::OnWaveMessage(uint32_t message, uint32_t device, plat::WAVEHDR* header) {
    if (message == plat::MM_WOM_DONE) {
        OnWomDone(device, header);
    } else if (message == plat::MM_WIM_DATA) {
        OnWimData(device, header);
    }
}
