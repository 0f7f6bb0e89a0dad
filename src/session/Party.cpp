#include "session/Party.h"

#include "lang/SessionFile.h"
#include "modules/Avatar.h"
#include "modules/ListUsers.h"
#include "modules/TextIO.h"
#include "net/Packet.h"
#include "session/Session.h"
#include "speech/SpeechIO.h"

const CodeName kPartyKindNames[] = {
    {kKindAvatar, "Avatar"},     {kKindTextIO, "TextIO"}, {kKindListUsers, "ListUsers"},
    {kKindSpeechIO, "SpeechIO"}, {0, "<none>"},
};

bool ParsePartyID(CSessionFile& file, PartyID& id) {
    (void)file;
    (void)id;
    return false;
}

CParty::CParty() : m_id(NullPartyID()), m_containerID(NullPartyID()) {}

CParty::~CParty() = default;

CParty* CParty::CreateParty(uint16_t kind) {
    (void)kind;
    return nullptr;
}

CParty* CParty::CreatePartyByName(const std::string& name) {
    return CreateParty(static_cast<uint16_t>(CodeForName(name.c_str(), kPartyKindNames)));
}

bool CParty::ParseBlock(CSessionFile& file) {
    (void)file;
    return false;
}

PacketHeader* CParty::MakeTextPacket(const PartyID& dest, const std::string& text) {
    return BuildTextPacket(PKT_PARTY_TEXT, ROUTE_BROADCAST, m_id, dest, text);
}

PacketHeader* CParty::MakeDataPacket(const PartyID& dest, uint16_t dataFormat, int16_t capacity) {
    return BuildPartyData(m_id, dest, dataFormat, capacity);
}

void CParty::SendToConnection(PacketHeader* packet) {
    (void)packet;
}
void CParty::SetHostAddress(uint32_t addr) {
    (void)addr;
}
bool CParty::ParseKeyword(CSessionFile& file) {
    (void)file;
    return false;
}
void CParty::ReceivePacket(PacketHeader* packet) {
    (void)packet;
}
int16_t CParty::GetDescriptionSize() {
    return 0;
}
int16_t CParty::WriteDescription(PacketHeader* packet, int offset) {
    (void)packet;
    (void)offset;
    return -1;
}
int16_t CParty::ReadDescription(const PacketHeader* packet, int offset) {
    (void)packet;
    (void)offset;
    return -1;
}
void CParty::SetFragment(const std::string& fragment, const std::string& rest) {
    (void)fragment;
    (void)rest;
}
bool CParty::Start() {
    return true;
}
void CParty::OnPartyAdded(CParty* other) {
    (void)other;
}
void CParty::Stop() {}
void CParty::OnPartyDeleted(CParty* other) {
    (void)other;
}
void CParty::SendText(const std::string& text) {
    (void)text;
}
void CParty::OnText(const std::string& text, CParty* sender) {
    (void)text;
    (void)sender;
}
void CParty::SendData(PacketHeader* packet) {
    Release(packet);
}
void CParty::OnData(PacketHeader* packet, CParty* sender) {
    (void)packet;
    (void)sender;
}
