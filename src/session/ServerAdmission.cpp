#include "session/ServerAdmission.h"

#include <ctime>
#include <memory>
#include <utility>

#include "host/AccessRules.h"
#include "host/LogText.h"
#include "net/MySocket.h"
#include "net/Packet.h"
#include "os/Format.h"
#include "session/Host.h"
#include "session/LogEvents.h"
#include "session/Party.h"
#include "session/Session.h"
#include "session/SessionPackets.h"

namespace {

// The burst a connection may send at once, in seconds' worth of its rate.
constexpr int32_t kTextBurstSeconds = 2;
constexpr int32_t kPacketBurstSeconds = 4;
// An address that connects more often than connect_rate in a minute is refused this long.
constexpr int64_t kConnectMinuteMs = 60'000;
constexpr int64_t kRefusedForMs = 5 * 60'000;
// How many connections are admitted between two sweeps of the addresses no longer in use.
constexpr uint32_t kAdmitsPerSweep = 1024;

}  // namespace

CServerAdmission::CServerAdmission(const HostSettings& settings, Clock clock, StatusSink status)
    : m_settings(settings), m_clock(clock), m_peerLines(std::move(clock), std::move(status)) {}

CServerAdmission::ConnectionLimits& CServerAdmission::LimitsOf(const CMySocket* connection) {
    return m_connections[connection->GetSerial()];
}

std::string CServerAdmission::AdmitConnection(const CMySocket* connection) {
    const int64_t now = m_clock();
    if (++m_admitsSinceSweep >= kAdmitsPerSweep) {
        SweepAddresses(now);
    }
    AddressUse& use = m_addresses[connection->GetPeerAddr()];
    if (now - use.minuteStartMs >= kConnectMinuteMs || use.connects == 0) {
        use.minuteStartMs = now;
        use.connects = 0;
    }
    ++use.connects;
    const int32_t rate = m_settings.connect_rate;
    if (rate > 0 && use.connects > rate) {
        use.refusedUntilMs = now + kRefusedForMs;
    }
    const int32_t perAddress = m_settings.max_per_address;
    if (use.refusedUntilMs > now || (perAddress > 0 && use.live >= perAddress)) {
        return "Too many connections from your address.";
    }
    int most = m_settings.max_connections > 0 ? m_settings.max_connections : 0;
    if (m_descriptorRoom > 0 && (most == 0 || m_descriptorRoom < most)) {
        most = m_descriptorRoom;
    }
    if (most > 0 && m_liveConnections >= most) {
        return "Server full.";
    }
    ++use.live;
    ++m_liveConnections;
    m_counted[connection->GetSerial()] = connection->GetPeerAddr();
    return std::string();
}

void CServerAdmission::SweepAddresses(int64_t now) {
    m_admitsSinceSweep = 0;
    std::erase_if(m_addresses, [now](const auto& entry) {
        const AddressUse& use = entry.second;
        return use.live == 0 && now - use.minuteStartMs >= kConnectMinuteMs &&
               use.refusedUntilMs <= now;
    });
}

void CServerAdmission::Forget(const CMySocket* connection) {
    auto counted = m_counted.find(connection->GetSerial());
    if (counted != m_counted.end()) {
        auto use = m_addresses.find(counted->second);
        if (use != m_addresses.end() && use->second.live > 0) {
            --use->second.live;
        }
        --m_liveConnections;
        m_counted.erase(counted);
    }
    m_connections.erase(connection->GetSerial());
    m_peerLines.Forget(connection->GetSerial());
}

void CServerAdmission::ReportPeer(const CMySocket* connection, PeerLine kind,
                                  const std::string& text) {
    m_peerLines.Say(connection != nullptr ? connection->GetSerial() : 0, kind, text);
}

void CServerAdmission::ReportOverLimit(CMySocket* connection, const char* what) {
    ReportPeer(connection, PeerLine::kOverLimit,
               plat::Format("%s %s", what, connection->GetName().c_str()));
}

bool CServerAdmission::AdmitPacket(CMySocket* connection) {
    const int32_t rate = m_settings.packet_rate;
    if (LimitsOf(connection).packets.Take(rate, int64_t{rate} * kPacketBurstSeconds, m_clock())) {
        return true;
    }
    ReportOverLimit(connection, "dropped packets over the rate from");
    return false;
}

bool CServerAdmission::AdmitText(CMySocket* connection) {
    const int32_t rate = m_settings.text_rate;
    if (LimitsOf(connection).text.Take(rate, int64_t{rate} * kTextBurstSeconds, m_clock())) {
        return true;
    }
    ReportOverLimit(connection, "dropped party text over the rate from");
    return false;
}

bool CServerAdmission::IsFromItsOwnConnection(const CSession& session, PacketHeader* packet,
                                              CMySocket* arrival) {
    if (arrival == nullptr) {
        return false;
    }
    switch (GetType(packet)) {
        case PKT_PARTY_DELETED: {
            PartyID id;
            if (!GetDeletedID(packet, id)) {
                return false;
            }
            const CParty* party = session.FindParty(id);
            return party != nullptr && party->GetConnection() == arrival;
        }
        case PKT_PARTY_TEXT:
        case PKT_PARTY_DATA:
            // Routing and delivery go by dest, and every receiver shows the line under the
            // nickname of the party it is addressed to: a party speaks only to itself.
            if (!SameID(packet->source, packet->dest)) {
                return false;
            }
            return session.FindPartyFrom(packet->source, arrival) != nullptr;
        case PKT_CONNECT_REQUEST:
        case PKT_CONNECT_FAILED:
        case PKT_CONNECT_ACCEPTED:
            // The handshake runs between a new connection and the listener. An admitted client
            // has no say in it: a refusal relayed to the others would close their connections,
            // an acceptance would make them announce their parties again.
            return false;
        default:
            return true;  // not a party packet; announcements are judged by AdmitAnnouncement
    }
}

bool CServerAdmission::AdmitAnnouncement(CSession& session, PacketHeader* packet,
                                         CMySocket* arrival) {
    // An announcement goes to the whole session or it is not mirrored here, and then it would
    // be neither counted nor deleted when its sender goes: one addressed to a party is refused.
    if (!IsNull(packet->dest)) {
        ReportPeer(arrival, PeerLine::kForged,
                   plat::Format("dropped party announcement with a dest from %s",
                                arrival ? arrival->GetName().c_str() : "an unknown connection"));
        return false;
    }
    // What the server cannot read, or would not mirror, it does not pass on either: the others
    // would keep a party that no deletion ever names.
    std::unique_ptr<CParty> party = ReadAnnouncement(session, packet);
    if (!party) {
        return false;
    }
    // The limit first: an announcement it drops has no other effect, a claim takes nothing over.
    const int32_t maxParties = m_settings.max_parties;
    if (maxParties > 0) {
        int count = 0;
        for (const CParty* mirror : session.GetParties()) {
            count += mirror->GetConnection() == arrival;
        }
        if (count >= maxParties) {
            ReportOverLimit(arrival, "too many parties from");
            return false;
        }
    }
    const PartyID id = party->GetID();
    CParty* holder = session.FindParty(id);
    CMySocket* old =
        holder != nullptr && holder->GetConnection() != arrival ? holder->GetConnection() : nullptr;
    const bool claimed = holder != nullptr && holder->GetConnection() != arrival;
    CHost* host = session.GetHost();
    if (host == nullptr) {
        return false;
    }
    CIdentityStore& identities = host->GetAccess().GetIdentities();
    const std::string& proof = arrival->GetIdentityProof();
    const std::time_t now = std::time(nullptr);
    // An id bound to a proof belongs to whoever shows that proof, from any address, whether its
    // holder is here or away; an id without one is the first comer's, and its holder's own
    // address may take it over (a program that came back before its old connection was found
    // gone), unless legacy_takeover is off.
    bool takeOver = false;
    switch (identities.Judge(id, proof, now)) {
        case CIdentityStore::Claim::kOtherProof:
            return RefuseClaim(session, arrival, *party, "Avatar already present.");
        case CIdentityStore::Claim::kSameProof:
            takeOver = claimed;
            break;
        case CIdentityStore::Claim::kUnbound:
            if (claimed) {
                const bool sameMachine =
                    old != nullptr && old->GetPeerAddr() == arrival->GetPeerAddr();
                if (!sameMachine || !m_settings.access.legacy_takeover) {
                    return RefuseClaim(session, arrival, *party, "Avatar already present.");
                }
                takeOver = true;
            }
            break;
    }
    // A nickname shows one avatar at a time: the same avatar taking its place again keeps it.
    const std::string nick = NicknameKey(party->GetNickName());
    if (!nick.empty()) {
        for (const CParty* other : session.GetParties()) {
            if (other != holder && other->GetConnection() != arrival && !other->IsLocal() &&
                NicknameKey(other->GetNickName()) == nick) {
                return RefuseClaim(session, arrival, *party, "Nickname already in use.");
            }
        }
    }
    if (takeOver && old != nullptr) {
        // The old connection goes, with its parties; the claim goes on as any other.
        session.LogEvent(plat::Format(
            "%d \"PARTY %s TAKEN OVER by %s in %s: old connection closed.\"", logevent::kPartyClaim,
            LogText(party->GetNickName()).c_str(), LogText(arrival->GetName()).c_str(),
            LogText(session.GetOrigin().name).c_str()));
        session.RefuseConnection(old, "Avatar taken over by a new connection.");
    }
    identities.Use(id, proof, now);
    return true;
}

bool CServerAdmission::RefuseClaim(CSession& session, CMySocket* arrival, const CParty& party,
                                   const char* reason) {
    session.LogEvent(plat::Format("%d \"PARTY %s REFUSED from %s in %s: %s\"",
                                  logevent::kPartyClaim, LogText(party.GetNickName()).c_str(),
                                  LogText(arrival->GetName()).c_str(),
                                  LogText(session.GetOrigin().name).c_str(), reason));
    session.RefuseConnection(arrival, reason);
    return false;
}

bool CServerAdmission::AdmitFromClient(CSession& session, PacketHeader* packet,
                                       CMySocket* arrival) {
    if (!IsFromItsOwnConnection(session, packet, arrival)) {
        ReportPeer(arrival, PeerLine::kForged,
                   plat::Format("dropped forged packet from %s",
                                arrival ? arrival->GetName().c_str() : "an unknown connection"));
        return false;
    }
    switch (GetType(packet)) {
        case PKT_PARTY_TEXT:
            return AdmitText(arrival);
        case PKT_PARTY_ADDED:
            return AdmitAnnouncement(session, packet, arrival);
        case PKT_PARTY_DELETED:
            // The sender's own party leaves the session: everyone it was announced to is told,
            // however the sender routed the deletion, or they would keep a party that no later
            // deletion names. An honest client's deletion is a broadcast already.
            if (IsNull(packet->dest)) {
                SetRouting(packet, ROUTE_BROADCAST);
            }
            return true;
        default:
            return true;
    }
}
