/*
 * Counts recent failures per address in a queue, oldest first, and turns one too many into a time
 * until which the address is refused. Old records are cleared out only when a new address meets a
 * full table, so a record's presence means nothing by itself and IsBlocked compares its end time
 * with now.
 */
#include "host/AddressBackoff.h"

void CAddressBackoff::Failure(uint32_t addrNet, std::time_t now) {
    if (m_tries <= 0) {
        return;
    }
    if (m_records.size() >= kMaxAddresses && m_records.count(addrNet) == 0) {
        Forget(now);
        if (m_records.size() >= kMaxAddresses) {
            auto oldest = m_records.begin();
            for (auto it = m_records.begin(); it != m_records.end(); ++it) {
                const std::time_t last =
                    it->second.failures.empty() ? 0 : it->second.failures.back();
                const std::time_t oldestLast =
                    oldest->second.failures.empty() ? 0 : oldest->second.failures.back();
                if (last < oldestLast) {
                    oldest = it;
                }
            }
            m_records.erase(oldest);
        }
    }
    Record& record = m_records[addrNet];
    record.failures.push_back(now);
    // With a window of 60 and now at 1000, a failure at 940 drops out and one at 941 still counts.
    while (!record.failures.empty() && record.failures.front() <= now - m_window) {
        record.failures.pop_front();
    }
    // With 5 tries the sixth failure blocks. The queue is emptied, so counting starts from nothing
    // again.
    if (static_cast<int>(record.failures.size()) > m_tries) {
        record.blockedUntil = now + m_block;
        record.failures.clear();
    }
}

bool CAddressBackoff::IsBlocked(uint32_t addrNet, std::time_t now) const {
    const auto found = m_records.find(addrNet);
    return found != m_records.end() && found->second.blockedUntil > now;
}

void CAddressBackoff::Forget(std::time_t now) {
    std::erase_if(m_records, [&](const auto& entry) {
        const Record& record = entry.second;
        const bool windowOver = record.failures.empty() || record.failures.back() <= now - m_window;
        return windowOver && record.blockedUntil <= now;
    });
}
