/*
 * Decides whether a status line about a peer goes out. A line first has to pass the repeat
 * interval for its serial and kind, unless it is a kLife line, and then a budget shared by all
 * connections. Lines held back are counted, and a later line brings the count out.
 */
#include "session/PeerLines.h"

#include "os/Format.h"

bool CPeerLines::Say(uint32_t serial, PeerLine kind, const std::string& text) {
    const int64_t now = m_clock();
    Held* held = nullptr;
    bool first = false;
    if (kind != PeerLine::kLife) {
        auto [at, made] = m_lines.try_emplace(Key(serial, kind));
        held = &at->second;
        first = made;
        if (!first && now - held->lastShownMs < kRepeatIntervalMs) {
            ++held->unsaid;
            return false;
        }
    }
    if (!m_budget.Take(kLinesPerSecond, kLinesPerSecond, now)) {
        // Counted once, here: the connection's own count does not take it, so that its next line
        // is not held back for a line that never went out.
        ++m_overBudget;
        // A record made by this call would stand for a line never shown, so it goes.
        if (first) {
            m_lines.erase(Key(serial, kind));
        }
        return false;
    }
    if (!m_status) {
        return true;
    }
    if (m_overBudget > 0) {
        m_status(plat::Format("%lld status lines about peers were not shown",
                              static_cast<long long>(m_overBudget)));
        m_overBudget = 0;
    }
    if (held == nullptr) {
        m_status(text);
        return true;
    }
    std::string line = text;
    if (held->unsaid > 0) {
        line += plat::Format(" (%lld more)", static_cast<long long>(held->unsaid));
    }
    held->lastShownMs = now;
    held->unsaid = 0;
    m_status(line);
    return true;
}

void CPeerLines::Forget(uint32_t serial) {
    // Relies on kRefused being the highest kind; records of a kind above it would stay.
    for (int kind = 0; kind <= static_cast<int>(PeerLine::kRefused); ++kind) {
        m_lines.erase(Key(serial, static_cast<PeerLine>(kind)));
    }
}
