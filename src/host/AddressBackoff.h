// CAddressBackoff: the wrong passwords from each address. More than `tries` of them within
// `window` seconds refuse that address for `block` seconds. Bounded: an address is forgotten
// once its window and block have passed, and at most kMaxAddresses are watched at once (the one
// whose last failure is oldest goes first).
// Ownership: owned by the server's access rules. Threading: main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <unordered_map>

class CAddressBackoff {
public:
    static constexpr size_t kMaxAddresses = 4096;

    void Configure(int tries, int windowSeconds, int blockSeconds) {
        m_tries = tries;
        m_window = windowSeconds;
        m_block = blockSeconds;
    }
    // A wrong password from the address (network order).
    void Failure(uint32_t addrNet, std::time_t now);
    // True while the address is refused.
    bool IsBlocked(uint32_t addrNet, std::time_t now) const;

private:
    struct Record {
        std::deque<std::time_t> failures;  // within the window, at most tries + 1
        std::time_t blockedUntil = 0;
    };
    void Forget(std::time_t now);

    int m_tries = 5;
    int m_window = 60;
    int m_block = 300;
    std::unordered_map<uint32_t, Record> m_records;
};
