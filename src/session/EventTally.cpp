/*
 * Caps the log lines per event number and address: Count decides event by event, while TakeEnded
 * hands out the sums of finished minutes and erases their entries, making room for new addresses.
 */
#include "session/EventTally.h"

bool CEventTally::Count(int number, uint32_t address, int64_t nowMs, Sum& ended) {
    ended = Sum{number, address, 0, 0};
    auto found = m_minutes.find(Key(number, address));
    if (found == m_minutes.end()) {
        if (m_minutes.size() >= kMostKept) {
            address = 0;
        }
        found = m_minutes.try_emplace(Key(number, address)).first;
        // With the map full, try_emplace may return the shared entry already under way, whose
        // start time must stay.
        if (found->second.written == 0 && found->second.counted == 0) {
            found->second.startMs = nowMs;
        }
    }
    Minute& minute = found->second;
    if (nowMs - minute.startMs >= kMinuteMs) {
        // The address comes from the key, as the entry may be the shared one.
        ended =
            Sum{number, static_cast<uint32_t>(found->first >> 8), minute.counted, minute.startMs};
        minute = Minute{nowMs, 0, 0};
    }
    if (minute.written < kWrittenPerMinute) {
        ++minute.written;
        return true;
    }
    ++minute.counted;
    return false;
}

std::vector<CEventTally::Sum> CEventTally::TakeEnded(int64_t nowMs, bool all) {
    std::vector<Sum> sums;
    for (auto it = m_minutes.begin(); it != m_minutes.end();) {
        const Minute& minute = it->second;
        if (!all && nowMs - minute.startMs < kMinuteMs) {
            ++it;
            continue;
        }
        if (minute.counted > 0) {
            // Only numbers from 0 to 255 survive the key's low 8 bits unchanged.
            sums.push_back(Sum{static_cast<int>(it->first & 0xFF),
                               static_cast<uint32_t>(it->first >> 8), minute.counted,
                               minute.startMs});
        }
        it = m_minutes.erase(it);
    }
    return sums;
}
