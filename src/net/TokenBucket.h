// CTokenBucket: how much of something a connection may still send. It holds up to `burst`
// tokens and gains `rate` tokens a second; each packet (or line) takes one, and one that finds
// the bucket empty goes over the limit. Constant time per packet, no queue: what goes over is
// the caller's to drop. A new bucket is full.
// Ownership: a plain member of what measures the connection (the server's admission policy).
// Threading: main thread only.
#pragma once

#include <cstdint>

class CTokenBucket {
public:
    // Takes a token at nowMs (milliseconds of the monotonic clock); false when there is none.
    // A rate of 0 or less means no limit: the bucket never runs dry.
    bool Take(int32_t rate, int64_t burst, int64_t nowMs);

private:
    int64_t m_milliTokens = 0;  // thousandths of a token
    int64_t m_lastMs = 0;
    bool m_started = false;
};
