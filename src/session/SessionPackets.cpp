#include "session/SessionPackets.h"

#include "net/Packet.h"
#include "session/Party.h"
#include "session/Session.h"

CPacketRef MakeConnectRequest(const PartyID& source, const PartyID& dest, const std::string& name) {
    return BuildTextPacket(PKT_CONNECT_REQUEST, ROUTE_DIRECT, source, dest, name);
}

CPacketRef MakeConnectFailed(const PartyID& source, const PartyID& dest,
                             const std::string& reason) {
    return BuildTextPacket(PKT_CONNECT_FAILED, ROUTE_DIRECT, source, dest, reason);
}

CPacketRef MakeConnectAccepted(const PartyID& source, const PartyID& dest) {
    return BuildConnectAccepted(source, dest);
}

CPacketRef MakePartyAdded(const PartyID& source, const PartyID& dest, CParty* party) {
    CPacketRef packet =
        BuildPartyAdded(source, dest, party->GetKind(), party->GetDescriptionSize());
    if (packet && party->WriteDescription(packet.Get(), GetDescOffset(packet.Get())) < 0) {
        packet.Reset();
    }
    return packet;
}

CPacketRef MakePartyDeleted(const PartyID& source, const PartyID& dest, const CParty* party) {
    return BuildPartyDeleted(source, dest, party->GetID());
}

std::unique_ptr<CParty> ReadAnnouncement(CSession& session, PacketHeader* packet) {
    std::unique_ptr<CParty> party(CParty::CreateParty(GetPartyKind(packet)));
    // Only users' avatars are ever announced; a mirror of a module kind would open windows and
    // sound devices here on a peer's word, so such an announcement makes no mirror.
    if (!party || party->IsPersistent()) {
        return nullptr;
    }
    party->SetSession(&session);
    if (party->ReadDescription(packet, GetDescOffset(packet)) < 0) {
        return nullptr;
    }
    // Texts may overlap in a packet, and an announcement made from this party writes each of
    // them out: one that would not fit a packet could never be announced to a newcomer.
    const int16_t size = party->GetDescriptionSize();
    if (size < 0 || kPacketBodyOffset + size > kPacketMaxLength) {
        return nullptr;
    }
    return party;
}
