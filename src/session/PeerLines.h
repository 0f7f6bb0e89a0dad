// CPeerLines: the status lines that a server's peers cause, held to a rate an operator can read
// and a disk can keep. A line of one kind about one connection is said the first time; after
// that at most once in ten seconds, carrying "(N more)" for those left out since the one before.
// Lines of a connection's life (accepted, disconnected) come once each by nature and are not
// held back that way. Over all connections at most fifty lines go out in a second; the next one
// after a stretch over that is preceded by the count of the lines left out.
// Ownership: a member of the server's admission policy; it keeps a few numbers per connection
// and kind until the connection is forgotten. Threading: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "net/ConnectionOwner.h"
#include "net/TokenBucket.h"

class CPeerLines {
public:
    using Clock = std::function<int64_t()>;
    using StatusSink = std::function<void(const std::string&)>;

    static constexpr int64_t kRepeatIntervalMs = 10'000;
    static constexpr int32_t kLinesPerSecond = 50;

    CPeerLines(Clock clock, StatusSink status)
        : m_clock(std::move(clock)), m_status(std::move(status)) {}

    // Says text about the connection of that serial, unless the bounds hold it back. True when
    // it went out.
    bool Say(uint32_t serial, PeerLine kind, const std::string& text);
    // The connection has gone: its counts go too.
    void Forget(uint32_t serial);
    size_t GetTrackedCount() const { return m_lines.size(); }

private:
    struct Held {
        int64_t lastShownMs = 0;
        int64_t unsaid = 0;  // lines left out since the last one shown
    };
    static uint64_t Key(uint32_t serial, PeerLine kind) {
        return (static_cast<uint64_t>(serial) << 8) | static_cast<uint64_t>(kind);
    }

    Clock m_clock;
    StatusSink m_status;
    std::unordered_map<uint64_t, Held> m_lines;  // by connection serial and kind
    CTokenBucket m_budget;
    int64_t m_overBudget = 0;  // lines left out for the rate over all connections
};
