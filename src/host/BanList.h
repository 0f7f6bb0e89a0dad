// CBanList: the addresses a server's operator banned, as IPv4 or IPv6 networks in CIDR form
// (192.0.2.7, 198.51.100.0/24, 2001:db8::/32), each for a number of minutes or for ever. An IPv4
// peer is matched as its IPv4-mapped IPv6 address (::ffff:a.b.c.d), so an IPv4 network is that
// network below ::ffff:0:0/96. Kept in the file "bans" of the server's home, one ban a line
// ("NETWORK UNTIL": UNTIL the time the ban ends, in seconds since 1970, or 0 for ever).
// Ownership: owned by the server's access rules. Threading: main thread.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CBanList {
public:
    static constexpr const char* kFileName = "bans";
    static constexpr size_t kMaxBans = 10000;

    struct Network {
        std::array<uint8_t, 16> addr{};  // IPv6, an IPv4 network mapped
        int bits = 128;                  // of the mapped form
    };
    // Reads "ADDRESS" or "ADDRESS/BITS" (IPv4 or IPv6); false when it is neither.
    static bool ParseNetwork(const std::string& text, Network& network);
    // The network as the operator writes it (an IPv4 one in IPv4 form), its host bits cleared.
    static std::string NetworkText(const Network& network);

    void SetPath(const std::string& path) { m_path = path; }
    bool Load(std::time_t now, std::string& problem);
    bool Save() const;

    // Bans the network for minutes (0 or less: for ever), replacing a ban of the same network.
    // False when the list is full.
    bool Add(const Network& network, int minutes, std::time_t now);
    // Takes the ban of exactly that network away; false when there was none.
    bool Remove(const Network& network);
    // True when the IPv4 address (network order) lies in a ban that has not ended.
    bool IsBanned(uint32_t addrNet, std::time_t now) const;
    // One line per ban in force: "NETWORK for ever" or "NETWORK until YYYY-MM-DD HH:MM:SS".
    std::string ListText(std::time_t now) const;

private:
    struct Ban {
        Network network;
        std::time_t until = 0;  // 0: for ever
    };
    static bool SameNetwork(const Network& a, const Network& b);
    static bool Contains(const Network& network, const std::array<uint8_t, 16>& addr);
    bool Ended(const Ban& ban, std::time_t now) const { return ban.until != 0 && ban.until <= now; }

    std::string m_path;
    std::vector<Ban> m_bans;
};
