#include "session/Mirrors.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "net/MySocket.h"
#include "net/Packet.h"
#include "net/PacketRef.h"
#include "os/MessageBox.h"
#include "session/Party.h"
#include "session/Session.h"
#include "session/SessionPackets.h"

CMirrors::CMirrors(CSession& session) : m_session(session) {}

void CMirrors::DropPartiesOf(CMySocket* connection) {
    std::vector<CParty*> mirrors;
    for (CParty* party : m_session.GetParties()) {
        if (party->GetConnection() == connection) {
            mirrors.push_back(party);
        }
    }
    for (CParty* party : mirrors) {
        // A party that left while another one did is no longer listed (but not yet destroyed).
        if (m_session.RemoveParty(party) && !party->IsPersistent()) {
            if (const CPacketRef deleted =
                    MakePartyDeleted(m_session.GetID(), NullPartyID(), party)) {
                m_session.SendToAll(deleted.Get());
            }
        }
    }
}

void CMirrors::HandlePartyAdded(PacketHeader* packet) {
    std::unique_ptr<CParty> party = ReadAnnouncement(m_session, packet);
    CMySocket* connection = party ? m_session.GetConnections().FindByArrival(packet) : nullptr;
    if (connection == nullptr) {
        return;
    }
    // A client's own parties are never mirrored: an announcement of one of their ids is the
    // echo of an earlier connection (the class comment).
    if (m_session.GetOrigin().role == SessionRole::kClientSession) {
        const CParty* holder = m_session.FindParty(party->GetID());
        if (holder != nullptr && holder->IsLocal()) {
            const Echo echo{connection->GetSerial(), party->GetID()};
            if (std::none_of(m_echoes.begin(), m_echoes.end(), [&](const Echo& held) {
                    return held.serial == echo.serial && SameID(held.id, echo.id);
                })) {
                m_echoes.push_back(echo);
            }
            return;
        }
    }
    party->SetConnection(connection);
    m_session.AddParty(std::move(party));
}

void CMirrors::HandlePartyDeleted(PacketHeader* packet) {
    PartyID id;
    const bool hasID = GetDeletedID(packet, id);
    CMySocket* from = m_session.GetConnections().FindByArrival(packet);
    if (!hasID) {
        return;  // too short to name a party
    }
    // A mirror that came through the connection the deletion came on goes first: that
    // connection can only mean a party it announced itself.
    CParty* target = from != nullptr ? m_session.FindPartyFrom(id, from) : nullptr;
    if (target == nullptr) {
        target = m_session.FindParty(id);
    }
    if (target == nullptr) {
        return;
    }
    if (target->IsLocal() && from != nullptr) {
        // The deletion of an announcement that was not mirrored because it named a local party
        // (HandlePartyAdded): it names nothing here.
        auto echo = std::find_if(m_echoes.begin(), m_echoes.end(), [&](const Echo& held) {
            return held.serial == from->GetSerial() && SameID(held.id, id);
        });
        if (echo != m_echoes.end()) {
            m_echoes.erase(echo);
            return;
        }
    }
    if (target->IsPersistent() || target->IsLocal()) {
        plat::MessageBox("attempt to destroy a local or persistent party");
        return;
    }
    m_session.RemoveParty(target);
}

void CMirrors::Forget(const CMySocket* connection) {
    std::erase_if(m_echoes,
                  [&](const Echo& echo) { return echo.serial == connection->GetSerial(); });
}
