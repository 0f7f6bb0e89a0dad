// CServerAdmission: what a server lets the programs connected to it do. Every check of what a
// client sends is decided here, and the session that received the packet does what the answer
// says: the packet allowance of every connection, whose packets a party may carry (the sender
// checks), which announcements are mirrored and which claims of an id go through, the parties,
// text lines and packets each connection may send, and the status lines that say a connection
// went over one of its limits. The limits run on the clock the policy is given, so that they can
// be tried without waiting.
// Ownership: one per host, which owns it; it owns the allowances of every connection that sent
// something, until the connection's session reports it gone (Forget). Threading: main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "net/ConnectionOwner.h"
#include "net/TokenBucket.h"
#include "session/PeerLines.h"

class CMySocket;
class CParty;
class CSession;
struct HostSettings;
struct PacketHeader;

class CServerAdmission {
public:
    // Milliseconds of a clock that never goes back.
    using Clock = std::function<int64_t()>;
    // Where the policy's own status lines go.
    using StatusSink = std::function<void(const std::string&)>;

    // The limits are read from settings at every check: a change of them applies at once.
    CServerAdmission(const HostSettings& settings, Clock clock, StatusSink status);
    CServerAdmission(const CServerAdmission&) = delete;
    CServerAdmission& operator=(const CServerAdmission&) = delete;

    // Any packet that a connection of the server sent, admitted or not yet: takes a token of the
    // connection's packet allowance (packet_rate a second, a burst of four seconds' worth).
    // False drops the packet.
    bool AdmitPacket(CMySocket* connection);
    // The checks of a server session on a packet from one of its clients, before it is relayed
    // or handled: forgeries, the text rate, and what AdmitAnnouncement judges. False drops it.
    bool AdmitFromClient(CSession& session, PacketHeader* packet, CMySocket* arrival);
    // A party announcement: refused when the server cannot read it or would not mirror it, or
    // when the connection has announced max_parties already (judged first, so that a claim
    // over the limit takes nothing over). An id bound to a proof (CIdentityStore) is taken only
    // by a connection that gave that proof, from any address, whether its holder is present or
    // not; the holder, if any, is told and closed. Any other claim of it is refused, and the
    // claimant told and closed. An id without a proof is the first comer's; a claim of it from
    // its holder's own address takes it over (unless legacy_takeover is off), from any other is
    // refused. An announcement whose nickname another avatar of the session shows is refused.
    // The claim that goes through binds the id to the connection's proof, if it gave one.
    bool AdmitAnnouncement(CSession& session, PacketHeader* packet, CMySocket* arrival);
    // A party text line: takes a token of the connection's text allowance (text_rate a second,
    // a burst of two seconds' worth). False drops the line.
    bool AdmitText(CMySocket* connection);
    // False for a party packet that speaks for a party which did not come through the
    // connection it arrived on, for text or data whose dest is not its source, and for a
    // handshake packet from an admitted client.
    static bool IsFromItsOwnConnection(const CSession& session, PacketHeader* packet,
                                       CMySocket* arrival);
    // Shows the status line "<what> <peer>", bounded as ReportPeer says.
    void ReportOverLimit(CMySocket* connection, const char* what);
    // Every status line a peer causes goes here: a line of one kind about one connection is
    // said once, then at most once in ten seconds with the count of those left out, and at most
    // fifty lines a second go out in all (CPeerLines).
    void ReportPeer(const CMySocket* connection, PeerLine kind, const std::string& text);
    // A connection the listener has just accepted: the reason it is refused, "Server full."
    // (max_connections, or what the descriptors allow) or "Too many connections from your
    // address." (max_per_address, or more than connect_rate connects from its address in a
    // minute, after which the address is refused for five minutes); empty when it may stay. One
    // that stays counts against the limits until it is forgotten.
    std::string AdmitConnection(const CMySocket* connection);
    // The most connections the server's descriptors allow (the host sets it from its limit);
    // 0: no such bound.
    void SetDescriptorRoom(int connections) { m_descriptorRoom = connections; }
    // The connections counted against the limits, and the addresses the policy remembers.
    int GetConnectionCount() const { return m_liveConnections; }
    size_t GetAddressCount() const { return m_addresses.size(); }
    // The connection has gone: what the policy kept of it goes too.
    void Forget(const CMySocket* connection);
    // The connections the policy keeps something of.
    size_t GetTrackedCount() const { return m_connections.size(); }

private:
    // What the policy keeps of one connection: its allowances.
    struct ConnectionLimits {
        CTokenBucket text;
        CTokenBucket packets;
    };
    ConnectionLimits& LimitsOf(const CMySocket* connection);
    // Writes the refusal of a claim to the event log and refuses the claimant; always false.
    static bool RefuseClaim(CSession& session, CMySocket* arrival, const CParty& party,
                            const char* reason);

    // What the policy keeps of one address: its connections, and its connects of the current
    // minute.
    struct AddressUse {
        int live = 0;
        int connects = 0;
        int64_t minuteStartMs = 0;
        int64_t refusedUntilMs = 0;
    };
    void SweepAddresses(int64_t now);

    const HostSettings& m_settings;
    Clock m_clock;
    CPeerLines m_peerLines;
    std::unordered_map<uint32_t, ConnectionLimits> m_connections;  // by connection serial
    std::unordered_map<uint32_t, AddressUse> m_addresses;          // by peer address
    std::unordered_map<uint32_t, uint32_t> m_counted;  // serial -> address, while counted
    int m_liveConnections = 0;
    int m_descriptorRoom = 0;
    uint32_t m_admitsSinceSweep = 0;
};
