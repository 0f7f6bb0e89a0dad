/*
 * Raises the delay during an utterance and lowers it only at the end.
 */
#include "speech/PlayoutDelay.h"

#include <algorithm>

void CPlayoutDelay::BeginUtterance(int64_t nowMs) {
    m_open = true;
    m_firstMs = nowMs;
    m_latest = 0;
    m_packets = 1;
}

void CPlayoutDelay::OnPacket(int64_t nowMs, int64_t speechBeforeMs) {
    if (!m_open) {
        return;
    }
    ++m_packets;
    // First packet at 1000, this one at 1090 with 20 ms of speech before it: 70 late, so 90 is
    // wanted.
    m_latest = std::max(m_latest, nowMs - m_firstMs - speechBeforeMs);
    const int64_t wanted = m_latest + kMarginMs;
    if (wanted > m_delayMs) {
        m_delayMs = static_cast<int>(std::min<int64_t>(wanted, kMaxMs));
    }
}

void CPlayoutDelay::EndUtterance() {
    if (!m_open) {
        return;
    }
    m_open = false;
    if (m_packets < 3) {
        return;  // too few packets to say anything of the jitter
    }
    const int wanted = std::max(GetLatenessMs() + kMarginMs, kMinMs);
    if (wanted < m_delayMs) {
        // Adding 3 rounds up, so even a 1 ms difference shrinks; 60 towards 40 becomes 55.
        m_delayMs -= (m_delayMs - wanted + 3) / 4;
    }
}
