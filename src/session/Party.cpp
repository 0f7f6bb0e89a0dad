/*
 * Gives a session endpoint its identity, texts and container link, and passes its text and data to
 * the other parties. The fields come from a session-file block, read statement by statement, or
 * from a description in a packet, taken only once its checks have passed. Reindexing, the search
 * for the container and delivery all go through m_session and are skipped while it is null.
 * Outgoing traffic is offered to the session's own list of parties first and then sent to the
 * connections; incoming text and data go only to that list.
 */
#include "session/Party.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "lang/SessionFile.h"
#include "net/MySocket.h"
#include "net/Packet.h"
#include "net/PacketRef.h"
#include "os/Format.h"
#include "session/Session.h"

const CodeName kPartyKindNames[] = {
    {kKindAvatar, "Avatar"},     {kKindTextIO, "TextIO"}, {kKindListUsers, "ListUsers"},
    {kKindSpeechIO, "SpeechIO"}, {0, "<none>"},
};

namespace {

// Description layout, from the description's own start.
constexpr int kDescLengthAt = 0;
constexpr int kTextOffsetsAt = 2;  // nickname, touch URL, fragment: three u16 packet offsets
constexpr int kIDAt = 8;
constexpr int kContainerIDAt = 28;

// Calls fn on every party of the session in list order; a party that leaves meanwhile is not
// called once it has left.
template <typename Fn>
void ForEachParty(CSession* session, Fn fn) {
    if (session != nullptr) {
        session->ForEachParty(fn);
    }
}

}  // namespace

bool ParsePartyID(CSessionFile& file, PartyID& id) {
    // Only this first token is given back. Once the brace has been read, a failure leaves it
    // consumed.
    if (file.NextToken() != TOK_LBRACE) {
        file.PushBackToken();
        return false;
    }
    if (!file.Expect(TOK_INTEGER) || !file.Expect(TOK_COMMA) || !file.Expect(TOK_INTEGER)) {
        return false;
    }
    // The first integer has been passed over and this is the second; it is taken before the next
    // Expect moves the lexer on.
    uint32_t stamp = static_cast<uint32_t>(file.IntValue());
    if (!file.Expect(TOK_COMMA) || !file.Expect(TOK_INTEGER)) {
        return false;
    }
    uint32_t serial = static_cast<uint32_t>(file.IntValue());
    if (!file.Expect(TOK_RBRACE)) {
        return false;
    }
    id.hostAddr = kUnknownHostAddr;
    // The file writes plain numbers while the id holds its words in network byte order, so 1 is
    // stored as the bytes 00 00 00 01.
    id.stamp = htonl(stamp);
    id.serial = htonl(serial);
    return true;
}

CParty::CParty() : m_id(NullPartyID()), m_containerID(NullPartyID()) {}

CParty::~CParty() = default;

namespace {
CParty::Maker g_maker = nullptr;
}  // namespace

void CParty::SetMaker(Maker maker) {
    g_maker = maker;
}

std::unique_ptr<CParty> CParty::CreateParty(uint16_t kind) {
    return g_maker != nullptr ? g_maker(kind) : nullptr;
}

std::unique_ptr<CParty> CParty::CreatePartyByName(const std::string& name) {
    int code = CodeForName(name.c_str(), kPartyKindNames);
    // Zero is the table's end entry and no kind, so it stands for a name that was not found.
    return code == 0 ? nullptr : CreateParty(static_cast<uint16_t>(code));
}

bool CParty::ParseBlock(CSessionFile& file) {
    if (!file.Expect(TOK_LBRACE)) {
        return false;
    }
    // ParseKeyword is virtual, so a derived class can add statements of its own. The loop ends at
    // the first token that starts no known statement, normally the closing brace, which has been
    // pushed back for the Expect below.
    while (ParseKeyword(file)) {
    }
    if (!file.Expect(TOK_RBRACE) || !file.Expect(TOK_SEMICOLON)) {
        return false;
    }
    // Set last, so that a block that fails does not make the party local, though fields read
    // before the failure keep their new values.
    m_isLocal = true;
    return true;
}

CPacketRef CParty::MakeTextPacket(const PartyID& dest, const std::string& text) {
    return BuildTextPacket(PKT_PARTY_TEXT, ROUTE_BROADCAST, m_id, dest, text);
}

CPacketRef CParty::MakeDataPacket(const PartyID& dest, uint16_t dataFormat, int16_t capacity) {
    return BuildPartyData(m_id, dest, dataFormat, capacity);
}

void CParty::SendToConnection(PacketHeader* packet) {
    if (m_connection != nullptr) {
        m_connection->SendPacket(packet);
    }
}

void CParty::SetID(const PartyID& id) {
    // The index still files the party under the old id. CPartyList::Reindex needs that id to find
    // the entry and reads the new one from GetID(), so m_id must change before the call.
    const PartyID old = m_id;
    m_id = id;
    if (m_session != nullptr && !SameID(old, id)) {
        m_session->ReindexParty(this, old);
    }
}

// Ids read from a session file have an unknown host address, so the party's own id and its
// container's both get the address here. Its own goes through SetID to keep the index in step;
// nothing is indexed by the container id.
void CParty::SetHostAddress(uint32_t addr) {
    PartyID id = m_id;
    FillHostAddress(id, addr);
    SetID(id);
    FillHostAddress(m_containerID, addr);
}

// A field is set only after its statement's semicolon, so a broken statement leaves it as it was.
// False means either that no known statement starts here or that one was broken after its keyword
// was consumed; ParseBlock ends its loop on both.
bool CParty::ParseKeyword(CSessionFile& file) {
    if (file.NextToken() != TOK_KEYWORD) {
        file.PushBackToken();
        return false;
    }
    if (file.IsKeyword("partyID")) {
        PartyID id = NullPartyID();
        if (!ParsePartyID(file, id)) {
            file.ReportError("missing party ID");
            return false;
        }
        // A party needs an id of its own, and ReadDescription refuses the null id too. Only
        // containerID gives it a meaning.
        if (IsNull(id)) {
            file.ReportError("bad party ID");
            return false;
        }
        if (!file.Expect(TOK_SEMICOLON)) {
            return false;
        }
        // Set without SetID, so no index is told: the block has to be read before the party joins
        // a session.
        m_id = id;
        return true;
    }
    if (file.IsKeyword("nickName") || file.IsKeyword("touchURL")) {
        // The field is chosen now, while the keyword is still the current token; the Expect below
        // moves past it.
        std::string& target = file.IsKeyword("nickName") ? m_nickName : m_touchURL;
        if (!file.Expect(TOK_STRING)) {
            return false;
        }
        std::string value = file.TokenText();
        if (!file.Expect(TOK_SEMICOLON)) {
            return false;
        }
        target = value;
        return true;
    }
    if (file.IsKeyword("containerID")) {
        PartyID id = NullPartyID();
        if (!ParsePartyID(file, id)) {
            file.ReportError("missing party ID");
            return false;
        }
        if (!file.Expect(TOK_SEMICOLON)) {
            return false;
        }
        m_containerID = id;  // the null id means no container
        return true;
    }
    file.PushBackToken();
    return false;
}

// The callbacks get this party as the sender, whatever the packet's source says, and the walk
// includes the party itself.
void CParty::ReceivePacket(PacketHeader* packet) {
    uint16_t type = GetType(packet);
    if (type == PKT_PARTY_TEXT) {
        // The text ends at its NUL or with the packet; an offset outside the packet drops it.
        std::string text;
        if (ReadText(packet, text)) {
            ForEachParty(m_session, [&](CParty* party) { party->OnText(text, this); });
        }
    } else if (type == PKT_PARTY_DATA) {
        ForEachParty(m_session, [&](CParty* party) { party->OnData(packet, this); });
    } else if (m_session != nullptr) {
        m_session->PeerStatus(packet, PeerLine::kUnknown,
                              plat::Format("CParty: Unknown message kind %d", type));
    }
}

int16_t CParty::GetDescriptionSize() {
    // 51 is the 48-byte header plus a NUL for each of the three texts. With the nickname "Ann" and
    // the others empty the sum is 54, rounded up to 56. strlen stops at an embedded NUL, just as
    // the copying in WriteDescription does.
    long size =
        51L + static_cast<long>(std::strlen(m_nickName.c_str()) + std::strlen(m_touchURL.c_str()) +
                                std::strlen(m_fragment.c_str()));
    // 0x7FF8 (32760) is the largest multiple of 8 an int16_t holds; 32761 would round up to 32768
    // and overflow.
    if (size > 0x7FF8) {
        return -1;  // cannot be carried by a 16-bit length
    }
    return RoundUp8(static_cast<int16_t>(size));
}

int16_t CParty::WriteDescription(PacketHeader* packet, int offset) {
    int16_t size = GetDescriptionSize();
    if (size < 0 || offset < 0 || offset + size > GetLength(packet)) {
        return -1;  // the packet has no room for it
    }
    uint8_t* bytes = PacketBytes(packet);
    std::memcpy(bytes + offset + kIDAt, &m_id, sizeof(PartyID));
    std::memcpy(bytes + offset + kContainerIDAt, &m_containerID, sizeof(PartyID));
    const std::string* texts[3] = {&m_nickName, &m_touchURL, &m_fragment};
    int position = offset + kDescriptionHeaderSize;
    for (int i = 0; i < 3; ++i) {
        // The offset counts from the packet's start, not the description's: for a description at
        // 40 the nickname is at 40 + 48 = 88.
        WriteU16(packet, offset + kTextOffsetsAt + 2 * i, static_cast<uint16_t>(position));
        size_t count = std::strlen(texts[i]->c_str()) + 1;
        std::memcpy(bytes + position, texts[i]->c_str(), count);
        position += static_cast<int>(count);
    }
    // The padding is zeroed so that no leftover buffer bytes travel. 54 bytes get two zeros and
    // the length 56; ReadDescription refuses a length that is not a multiple of 8.
    int16_t descLength = RoundUp8(static_cast<int16_t>(position - offset));
    std::memset(bytes + position, 0, offset + descLength - position);
    WriteU16(packet, offset + kDescLengthAt, static_cast<uint16_t>(descLength));
    return descLength;
}

int16_t CParty::ReadDescription(const PacketHeader* packet, int offset) {
    const int length = GetLength(packet);
    uint16_t raw = 0;
    if (offset < 0 || !ReadU16(packet, offset + kDescLengthAt, raw)) {
        return -1;
    }
    const int16_t descLength = static_cast<int16_t>(raw);
    // A raw length above 0x7FFF has turned negative and fails the first test. The minimum covers
    // the offset table and both ids, which is why the fixed-place reads below ignore their
    // results.
    if (descLength < kDescriptionHeaderSize || descLength % 8 != 0 ||
        offset + descLength > length) {
        return -1;
    }
    PartyID id;
    PartyID containerID;
    ReadPartyID(packet, offset + kIDAt, id);
    ReadPartyID(packet, offset + kContainerIDAt, containerID);
    if (IsNull(id)) {
        return -1;
    }
    // Held aside until every check has passed, so that a refused description changes nothing.
    std::string texts[3];
    for (int i = 0; i < 3; ++i) {
        uint16_t textOffset = 0;
        ReadU16(packet, offset + kTextOffsetsAt + 2 * i, textOffset);
        if (!ReadString(packet, textOffset, texts[i], true)) {
            return -1;
        }
    }
    m_id = id;
    m_containerID = containerID;
    m_nickName = texts[0];
    m_touchURL = texts[1];
    m_fragment = texts[2];
    return descLength;
}

void CParty::SetFragment(const std::string& fragment, const std::string& rest) {
    (void)rest;  // no kind uses the rest of the location
    if (IsNull(m_containerID)) {
        m_fragment = fragment;
    }
}

bool CParty::Start() {
    // A container that is not found is no failure: OnPartyAdded makes the link when it joins
    // later.
    if (IsNull(m_containerID) || m_container != nullptr || m_session == nullptr) {
        return true;
    }
    m_container = m_session->FindParty(m_containerID);
    return true;
}

void CParty::OnPartyAdded(CParty* other) {
    // A link already made stays, even when another party with the same id joins.
    if (!IsNull(m_containerID) && m_container == nullptr && SameID(other->m_id, m_containerID)) {
        m_container = other;
    }
}

// The id is cleared with the pointer; otherwise OnPartyAdded could make the link again.
void CParty::Stop() {
    m_containerID = NullPartyID();
    m_container = nullptr;
}

void CParty::OnPartyDeleted(CParty* other) {
    // Only the container itself: a mirror with its id (this program's own avatar of an earlier
    // connection, told of by a server that had not yet dropped that connection) is not it.
    if (!IsNull(m_containerID) && m_container != nullptr && other == m_container) {
        // The link is dropped for good: a container that comes back is not taken up again.
        m_container = nullptr;
        m_containerID = NullPartyID();
    }
}

// The session's parties, this one included, see the text even when no packet can be made. Source
// and dest are both this party's id, as CServerAdmission demands of party text from a client.
void CParty::SendText(const std::string& text) {
    ForEachParty(m_session, [&](CParty* party) { party->OnText(text, this); });
    const CPacketRef packet = MakeTextPacket(m_id, text);
    if (packet && m_session != nullptr) {
        m_session->SendToAll(packet.Get());
    }
}

void CParty::OnText(const std::string& text, CParty* sender) {
    (void)text;
    (void)sender;
}

void CParty::SendData(CPacketRef held) {
    PacketHeader* packet = held.Get();
    // Stamped before the walk, so that each OnData sees the same ids as the connections do.
    SetSource(packet, m_id);
    SetDest(packet, m_id);
    ForEachParty(m_session, [&](CParty* party) { party->OnData(packet, this); });
    if (m_session != nullptr) {
        m_session->SendToAll(packet);
    }
}

void CParty::OnData(PacketHeader* packet, CParty* sender) {
    (void)packet;
    (void)sender;
}

void CParty::OnLinkChanged(LinkState /*state*/, const std::string& /*host*/, bool /*retrying*/) {}

// Blanks inside the name stay: " Ann Lee " gives "ann lee". A name of blanks alone gives the empty
// key, which AdmitAnnouncement does not compare.
std::string NicknameKey(const std::string& nickName) {
    const size_t first = nickName.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = nickName.find_last_not_of(" \t");
    std::string key = nickName.substr(first, last - first + 1);
    // The unsigned parameter keeps bytes from 0x80 up from turning negative, which tolower does
    // not allow; they pass unchanged, so UTF-8 sequences stay whole.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    return key;
}
