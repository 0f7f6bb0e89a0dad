// What every fuzz target shares: the process-wide set-up that a real program makes once (the
// application object, the message sink, the scripted sound devices), a pump that runs hosts'
// idle work and the event loop without sleeping while work is pending, and the way a target
// reports a broken rule (a finding: the process aborts with the rule on standard error).
// Ownership: the set-up lives for the process; a pump drives hosts it does not own.
// Threading: the fuzzer's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CHost;

namespace fuzz {

// Makes the application object (offscreen platform, plain Unix dispatcher), installs a message
// sink that records nothing and the scripted sound devices. Idempotent.
void Init();

// A rule of the program broken by this input: prints what and aborts, so that the fuzzer keeps
// the input as a crash.
[[noreturn]] void Fail(const std::string& what);

// The number of message boxes shown since start-up.
int MessageCount();

// Runs Qt events and the idle work of its hosts.
class CFuzzPump {
public:
    void Add(CHost* host) { m_hosts.push_back(host); }
    // One pass: pending events, then idle calls until no host has work left. True when anything
    // did work.
    bool Step();
    // Passes until cond() holds (true) or timeoutMs have passed (false). Between passes without
    // work it waits for the next event, at most a millisecond.
    bool Until(const std::function<bool()>& cond, int timeoutMs);
    std::function<void()> AsCallback() {
        return [this] { Step(); };
    }

private:
    std::vector<CHost*> m_hosts;
};

// Reads the input as a sequence of fields; past the end every read gives zeros.
class CInput {
public:
    CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_pos >= m_size; }
    uint8_t Byte();
    uint16_t U16();
    // Up to n bytes (fewer at the end).
    std::vector<uint8_t> Bytes(size_t n);

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// How long a target waits for the program under test before it calls the wait a hang.
constexpr int kWaitMs = 10000;

}  // namespace fuzz
