/*
 * Keeps a bounded queue of coded utterances, tells observers of each new one, and turns frames
 * back into samples. Add cuts an utterance to whole frames and to the minutes limit, appends it,
 * and lets Trim drop old entries from the front. m_frameBytes must stay the sum of the entries'
 * frame sizes, since Trim and GetTotalMs go by it. Decoding does not touch the queue: it needs an
 * utterance and a decoder that is given the frames in order.
 */
#include "speech/SpeechHistory.h"

#include <algorithm>
#include <cstring>

#include "speech/GSMPub610.h"

CSpeechHistory::CSpeechHistory(int maxCount, int maxMinutes) {
    SetLimits(maxCount, maxMinutes);
}

CSpeechHistory::~CSpeechHistory() {
    // An observer may remove itself while it is told.
    std::vector<CObserver*> observers;
    observers.swap(m_observers);
    for (CObserver* observer : observers) {
        observer->OnHistoryDestroyed();
    }
}

void CSpeechHistory::SetLimits(int maxCount, int maxMinutes) {
    m_maxCount = std::clamp(maxCount, 0, kMaxCount);
    m_maxMinutes = std::clamp(maxMinutes, 0, kMaxMinutes);
    Trim();
}

size_t CSpeechHistory::MaxFrameBytes() const {
    // The limit is a whole number of frames, so a cut never splits one: 30 minutes give 90,000
    // frames, or 2,970,000 bytes.
    const size_t frames = static_cast<size_t>(m_maxMinutes) * 60 * 1000 / CUtterance::kFrameMs;
    return frames * CUtterance::kFrameBytes;
}

int64_t CSpeechHistory::GetTotalMs() const {
    return static_cast<int64_t>(m_frameBytes / CUtterance::kFrameBytes) * CUtterance::kFrameMs;
}

std::shared_ptr<const CUtterance> CSpeechHistory::Add(CUtterance utterance) {
    // Sizes must be multiples of 33 from here on: 100 bytes become 99, three frames.
    utterance.m_frames.resize(utterance.m_frames.size() -
                              utterance.m_frames.size() % CUtterance::kFrameBytes);
    if (utterance.m_frames.empty()) {
        return nullptr;
    }
    // Observers (a recorder) get the whole utterance even when the history keeps none of it, or
    // keeps only the part that fits the minutes limit.
    std::shared_ptr<const CUtterance> entry;
    const CUtterance* told = &utterance;
    const size_t keep = std::min(utterance.m_frames.size(), MaxFrameBytes());
    if (m_maxCount > 0 && keep > 0) {
        utterance.m_serial = m_nextSerial++;
        if (keep < utterance.m_frames.size()) {
            // Only the copy is shortened; utterance stays whole for told, and both carry the
            // serial set above.
            CUtterance cut = utterance;
            cut.m_frames.resize(keep);
            entry = std::make_shared<const CUtterance>(std::move(cut));
        } else {
            entry = std::make_shared<const CUtterance>(std::move(utterance));
            // utterance has been moved from, so told must point to the entry, which the local
            // entry keeps alive even if an observer's call drops it from the queue.
            told = entry.get();
        }
        m_entries.push_back(entry);
        m_frameBytes += keep;
        // The new entry survives this: it fits the minutes limit by itself and m_maxCount is at
        // least 1, so only older ones go.
        Trim();
    }
    std::vector<CObserver*> observers = m_observers;
    for (CObserver* observer : observers) {
        // The copied list keeps the loop valid while observers come and go; this look-up skips one
        // that an earlier observer's call has removed and perhaps destroyed.
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end()) {
            observer->OnUtteranceHeard(*told);
        }
    }
    return entry;
}

void CSpeechHistory::Trim() {
    const size_t maxBytes = MaxFrameBytes();
    while (!m_entries.empty() &&
           (static_cast<int>(m_entries.size()) > m_maxCount || m_frameBytes > maxBytes)) {
        m_frameBytes -= m_entries.front()->m_frames.size();
        m_entries.pop_front();
    }
}

std::shared_ptr<const CUtterance> CSpeechHistory::GetNewest() const {
    return m_entries.empty() ? nullptr : m_entries.back();
}

std::shared_ptr<const CUtterance> CSpeechHistory::Find(uint64_t serial) const {
    for (const auto& entry : m_entries) {
        if (entry->m_serial == serial) {
            return entry;
        }
    }
    return nullptr;
}

void CSpeechHistory::SetReplaying(uint64_t serial) {
    if (serial == m_replaying) {
        return;
    }
    // Stored before the calls, so an observer that asks GetReplaying gets the new serial.
    m_replaying = serial;
    std::vector<CObserver*> observers = m_observers;
    for (CObserver* observer : observers) {
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end()) {
            observer->OnReplayChanged(serial);
        }
    }
}

void CSpeechHistory::AddObserver(CObserver* observer) {
    if (observer != nullptr &&
        std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
        m_observers.push_back(observer);
    }
}

void CSpeechHistory::RemoveObserver(CObserver* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
}

std::vector<int16_t> CSpeechHistory::Decode(const CUtterance& utterance) {
    // Full length and zeroed from the start, so a codec that cannot be opened gives silence of the
    // right duration.
    std::vector<int16_t> samples(
        static_cast<size_t>(utterance.GetFrameCount()) * CUtterance::kFrameSamples, 0);
    CGSMPub610 decoder;
    if (decoder.OpenCodec()) {
        DecodeFrames(decoder, utterance, 0, utterance.GetFrameCount(), samples);
    }
    return samples;
}

void CSpeechHistory::DecodeFrames(CGSMPub610& decoder, const CUtterance& utterance, int first,
                                  int count, std::vector<int16_t>& samples) {
    const int end = std::min(first + count, utterance.GetFrameCount());
    for (int f = std::max(first, 0); f < end; ++f) {
        const size_t at = static_cast<size_t>(f) * CUtterance::kFrameSamples;
        if (at + CUtterance::kFrameSamples > samples.size()) {
            return;
        }
        int16_t* out = samples.data() + at;
        const int16_t produced = decoder.Decode(
            utterance.m_frames.data() + static_cast<size_t>(f) * CUtterance::kFrameBytes, out,
            CUtterance::kFrameBytes, CUtterance::kFrameSamples * 2);
        // Clears whatever a refused frame left in its 320 bytes; later frames keep their place, as
        // each position comes from the frame number.
        if (produced != CUtterance::kFrameSamples * 2) {
            std::memset(out, 0, CUtterance::kFrameSamples * 2);
        }
    }
}
