// CPlayoutDelay: how long a live utterance waits after its first packet came before it begins
// to play, so that the packets behind it arrive before they are due. It starts at
// kStartMs and follows the arrival jitter it sees: in each utterance, a packet's lateness is the
// time since the first packet came less the speech that came before it; playback that begins
// the latest lateness (plus a margin) after the first packet plays the utterance without a gap
// (a packet earlier than that needs no wait). Lateness above the delay raises it at once; at the
// end of an utterance a smaller one lowers it by a quarter of the difference. Held to
// kMinMs .. kMaxMs.
// A plain value of the speech module. Threading: main thread only.
#pragma once

#include <cstdint>

class CPlayoutDelay {
public:
    static constexpr int kStartMs = 60;
    static constexpr int kMinMs = 40;
    static constexpr int kMaxMs = 300;
    static constexpr int kMarginMs = 20;

    // The first packet of an utterance came at nowMs.
    void BeginUtterance(int64_t nowMs);
    // A later packet came at nowMs, with speechBeforeMs of the utterance's speech before it.
    void OnPacket(int64_t nowMs, int64_t speechBeforeMs);
    // The utterance ended.
    void EndUtterance();

    int GetDelayMs() const { return m_delayMs; }
    // The latest lateness seen in the utterance under way (0 before its second packet).
    int GetLatenessMs() const { return static_cast<int>(m_latest); }

private:
    int m_delayMs = kStartMs;
    bool m_open = false;
    int64_t m_firstMs = 0;
    int64_t m_latest = 0;
    int m_packets = 0;
};
