#include "net/TokenBucket.h"

#include <algorithm>

bool CTokenBucket::Take(int32_t rate, int64_t burst, int64_t nowMs) {
    if (rate <= 0) {
        return true;
    }
    const int64_t full = std::max<int64_t>(burst, 1) * 1000;
    if (!m_started) {
        m_started = true;
        m_milliTokens = full;
        m_lastMs = nowMs;
    } else if (nowMs > m_lastMs) {
        // rate tokens a second are rate thousandths of a token a millisecond; a long pause only
        // fills the bucket, so it is not multiplied out.
        const int64_t elapsed = nowMs - m_lastMs;
        const int64_t room = full - m_milliTokens;
        m_milliTokens = elapsed >= room / rate + 1 ? full : m_milliTokens + elapsed * rate;
    }
    m_milliTokens = std::min(m_milliTokens, full);
    m_lastMs = std::max(m_lastMs, nowMs);
    if (m_milliTokens < 1000) {
        return false;
    }
    m_milliTokens -= 1000;
    return true;
}
