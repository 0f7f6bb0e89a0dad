/*
 * Keeps bans as 16-byte networks with a bit count, so that IPv4 and IPv6 share one form and one
 * comparison. Text from the operator or the file goes through ParseNetwork, which clears the host
 * bits; the matching code relies on that. Add and Remove change memory only, and Save has to be
 * called to put the result in the file. A ban that has ended can stay in the list until Load or
 * Add drops it, so readers of the list check the end time themselves.
 */
#include "host/BanList.h"

#include <arpa/inet.h>

#include <cstring>
#include <sstream>

#include "os/LocalTime.h"
#include "os/OwnerOnlyFile.h"

namespace {

bool IsMappedV4(const std::array<uint8_t, 16>& addr) {
    static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(addr.data(), kPrefix, sizeof(kPrefix)) == 0;
}

std::array<uint8_t, 16> MapV4(uint32_t addrNet) {
    std::array<uint8_t, 16> mapped{};
    mapped[10] = 0xFF;
    mapped[11] = 0xFF;
    std::memcpy(mapped.data() + 12, &addrNet, 4);
    return mapped;
}

// Keeps the first bits of the address and zeroes the rest. With bits = 100, bytes 0 to 11 stay,
// byte 12 has keep = 4 and is masked with 0xF0, and bytes 13 to 15 become 0.
void ClearHostBits(std::array<uint8_t, 16>& addr, int bits) {
    for (int i = 0; i < 16; ++i) {
        const int keep = bits - i * 8;
        if (keep >= 8) {
            continue;
        }
        addr[static_cast<size_t>(i)] &=
            keep <= 0 ? uint8_t{0} : static_cast<uint8_t>(0xFF << (8 - keep));
    }
}

}  // namespace

bool CBanList::ParseNetwork(const std::string& text, Network& network) {
    if (text.empty() || text.size() > 64) {
        return false;
    }
    const size_t slash = text.find('/');
    const std::string address = text.substr(0, slash);
    // -1 stands for no slash at all, which has to differ from "/0", a network that covers every
    // address of its family.
    int bits = -1;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        // Three digits at most hold the number to 999, so the sum below can't overflow; the real
        // limit depends on the family and is checked once that is known.
        if (digits.empty() || digits.size() > 3) {
            return false;
        }
        bits = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return false;
            }
            bits = bits * 10 + (c - '0');
        }
    }
    Network parsed;
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        if (bits > 32) {
            return false;
        }
        parsed.addr = MapV4(v4.s_addr);
        parsed.bits = 96 + (bits < 0 ? 32 : bits);
    } else if (inet_pton(AF_INET6, address.c_str(), parsed.addr.data()) == 1) {
        if (bits > 128) {
            return false;
        }
        parsed.bits = bits < 0 ? 128 : bits;
    } else {
        return false;
    }
    ClearHostBits(parsed.addr, parsed.bits);
    network = parsed;
    return true;
}

std::string CBanList::NetworkText(const Network& network) {
    char text[INET6_ADDRSTRLEN] = {};
    // Below 96 bits the network reaches beyond the IPv4 range and has no IPv4 form; the check also
    // keeps bits - 96 from going negative.
    if (IsMappedV4(network.addr) && network.bits >= 96) {
        inet_ntop(AF_INET, network.addr.data() + 12, text, sizeof(text));
        return network.bits == 128 ? std::string(text)
                                   : std::string(text) + "/" + std::to_string(network.bits - 96);
    }
    inet_ntop(AF_INET6, network.addr.data(), text, sizeof(text));
    return network.bits == 128 ? std::string(text)
                               : std::string(text) + "/" + std::to_string(network.bits);
}

bool CBanList::SameNetwork(const Network& a, const Network& b) {
    return a.bits == b.bits && a.addr == b.addr;
}

bool CBanList::Contains(const Network& network, const std::array<uint8_t, 16>& addr) {
    std::array<uint8_t, 16> masked = addr;
    ClearHostBits(masked, network.bits);
    return masked == network.addr;
}

bool CBanList::Load(std::time_t now, std::string& problem) {
    if (m_path.empty()) {
        return true;
    }
    std::string text;
    bool missing = false;
    if (!plat::ReadOwnerOnlyFile(m_path, text, missing)) {
        if (missing) {
            m_bans.clear();
            return true;
        }
        problem = "Can't read " + m_path;
        return false;
    }
    // The new list is built aside and takes the old one's place only after the file was read, so a
    // failed read leaves the bans in memory in force. A missing file, in contrast, empties them.
    std::vector<Ban> bans;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line) && bans.size() < kMaxBans) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string network;
        long long until = 0;
        Ban ban;
        if (!(fields >> network >> until) || !ParseNetwork(network, ban.network) || until < 0) {
            continue;
        }
        ban.until = static_cast<std::time_t>(until);
        if (!Ended(ban, now)) {
            bans.push_back(ban);
        }
    }
    m_bans = std::move(bans);
    return true;
}

bool CBanList::Save() const {
    std::string text = "# banned network, end of the ban (seconds since 1970; 0: for ever)\n";
    for (const Ban& ban : m_bans) {
        text += NetworkText(ban.network) + " " + std::to_string(static_cast<long long>(ban.until)) +
                "\n";
    }
    return m_path.empty() || plat::WriteOwnerOnlyFile(m_path, text);
}

bool CBanList::Add(const Network& network, int minutes, std::time_t now) {
    // The cast comes before the multiplication, so the product is worked out in time_t and not in
    // int.
    const std::time_t until = minutes > 0 ? now + static_cast<std::time_t>(minutes) * 60 : 0;
    // A ban of the same network is renewed before the size is looked at, so this works even with a
    // full list. Only a new network needs room, and ended bans are removed first to make it.
    for (Ban& ban : m_bans) {
        if (SameNetwork(ban.network, network)) {
            ban.until = until;
            return true;
        }
    }
    std::erase_if(m_bans, [&](const Ban& ban) { return Ended(ban, now); });
    if (m_bans.size() >= kMaxBans) {
        return false;
    }
    m_bans.push_back(Ban{network, until});
    return true;
}

bool CBanList::Remove(const Network& network) {
    return std::erase_if(m_bans,
                         [&](const Ban& ban) { return SameNetwork(ban.network, network); }) != 0;
}

bool CBanList::IsBanned(uint32_t addrNet, std::time_t now) const {
    const std::array<uint8_t, 16> mapped = MapV4(addrNet);
    for (const Ban& ban : m_bans) {
        if (!Ended(ban, now) && Contains(ban.network, mapped)) {
            return true;
        }
    }
    return false;
}

std::string CBanList::ListText(std::time_t now) const {
    std::string text;
    for (const Ban& ban : m_bans) {
        if (Ended(ban, now)) {
            continue;
        }
        text += NetworkText(ban.network);
        text += ban.until == 0 ? std::string(" for ever")
                               : " until " + plat::FormatLocalTime("%Y-%m-%d %H:%M:%S", ban.until);
        text += "\n";
    }
    return text;
}
