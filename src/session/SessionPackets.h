// The packets a session builds for its peers (the handshake and the announcements of parties),
// and the reading of an announcement into the party it describes. Free functions: each needs
// only what it is given. Threading: main thread only.
#pragma once

#include <memory>
#include <string>

#include "net/PacketRef.h"
#include "net/PartyID.h"

class CParty;
class CSession;
struct PacketHeader;

// Builders: source is the sending session's id, dest the receiver (the null id: the session at
// the other end). Each is empty when the packet cannot be made.
CPacketRef MakeConnectRequest(const PartyID& source, const PartyID& dest, const std::string& name);
CPacketRef MakeConnectFailed(const PartyID& source, const PartyID& dest, const std::string& reason);
CPacketRef MakeConnectAccepted(const PartyID& source, const PartyID& dest);
// PKT_PARTY_ADDED with the party's kind and description, broadcast.
CPacketRef MakePartyAdded(const PartyID& source, const PartyID& dest, CParty* party);
// PKT_PARTY_DELETED naming the party's id, broadcast.
CPacketRef MakePartyDeleted(const PartyID& source, const PartyID& dest, const CParty* party);

// The party a PKT_PARTY_ADDED describes, made for the session, when it may become a mirror:
// a kind that is never persistent, a description that reads, and one that an announcement made
// from it again would fit into a packet. Null otherwise.
std::unique_ptr<CParty> ReadAnnouncement(CSession& session, PacketHeader* packet);
