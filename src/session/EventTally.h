// CEventTally: which of the events that peers' traffic causes in bulk (a connection refused,
// joined or gone, a party added or deleted) a server writes to its event log. Of one event
// number from one address in one minute, the first few are written; the rest are counted, and
// the count is written once that minute is over, so that a flood of connects takes a few lines
// a minute per address and cannot rotate the evidence of other events out of the kept files.
// The minute runs from the first event of its number and address. What it keeps is bounded:
// past kMostKept addresses and numbers under way, further ones share one count (address 0).
// Ownership: a member of the host. Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CEventTally {
public:
    static constexpr int kWrittenPerMinute = 20;
    static constexpr int64_t kMinuteMs = 60'000;
    static constexpr size_t kMostKept = 10'000;

    // The count of a minute that has ended: events of the number from the address (0: from
    // addresses past kMostKept) that were not written, in the minute that began at startMs.
    struct Sum {
        int number;
        uint32_t address;
        int64_t count;
        int64_t startMs;
    };

    // True when the event is to be written; false when it has been counted instead. When the
    // event begins a new minute of its number and address and the one before left events
    // unwritten, ended holds that count (to be written first); otherwise its count is 0.
    bool Count(int number, uint32_t address, int64_t nowMs, Sum& ended);
    // The counts of the minutes that have ended by nowMs (every count, when all is set), taken
    // out of the tally. Minutes in which nothing was left unwritten give none.
    std::vector<Sum> TakeEnded(int64_t nowMs, bool all = false);
    size_t GetKeptCount() const { return m_minutes.size(); }

private:
    struct Minute {
        int64_t startMs = 0;
        int written = 0;
        int64_t counted = 0;
    };
    static uint64_t Key(int number, uint32_t address) {
        return (static_cast<uint64_t>(address) << 8) | static_cast<uint64_t>(number & 0xFF);
    }

    std::unordered_map<uint64_t, Minute> m_minutes;
};
