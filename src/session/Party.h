// CParty: the base of every endpoint of a session: the user's avatar, the user's modules, and the
// mirrors of the parties that other programs announce. Holds the identity, nickname, touch URL,
// fragment and container link; reads the statements of a party block; writes and reads the party
// description that PKT_PARTY_ADDED carries; and sends and receives text lines and module data.
// Ownership: owned by its session (m_session), which destroys it on its next idle pass after it
// has left; m_container, m_session and m_connection are not owned. Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lang/CodeNameTable.h"
#include "net/PacketRef.h"
#include "net/PartyID.h"
#include "session/LinkState.h"

class CSession;
class CSessionFile;
class CMySocket;
struct PacketHeader;

// Party kind codes, as they travel in PKT_PARTY_ADDED.
constexpr uint16_t kKindAvatar = 2;
constexpr uint16_t kKindTextIO = 6;
constexpr uint16_t kKindListUsers = 8;
constexpr uint16_t kKindSpeechIO = 9;

// The party kinds by session-file keyword, ended by (0, "<none>").
extern const CodeName kPartyKindNames[];

// Reads the session-file form of an id, `{` n `,` stamp `,` serial `}` (n is ignored), into id
// with an unknown host address. False, with id untouched, when the form is not there; when it was
// begun but is broken, the lexer has reported the missing token.
bool ParsePartyID(CSessionFile& file, PartyID& id);

class CParty {
public:
    static constexpr int kDescriptionHeaderSize = 48;  // description bytes before the texts

    CParty();
    virtual ~CParty();
    CParty(const CParty&) = delete;
    CParty& operator=(const CParty&) = delete;

    // What makes a party of the class for a kind code. The classes of the kinds live above the
    // session layer, so the program installs the maker that knows them all
    // (parties/PartyFactory.h) before any session makes a party.
    using Maker = std::unique_ptr<CParty> (*)(uint16_t kind);
    static void SetMaker(Maker maker);
    // A new party of the class for that kind code, made by the installed maker; null for an
    // unknown code or when no maker is installed.
    static std::unique_ptr<CParty> CreateParty(uint16_t kind);
    // The same by session-file keyword (exact, case-sensitive); null for an unknown name.
    static std::unique_ptr<CParty> CreatePartyByName(const std::string& name);

    // Reads a whole party block after its kind keyword; on success the party is local.
    bool ParseBlock(CSessionFile& file);
    bool IsKind(uint16_t kind) const { return m_kind == kind; }

    // Builders of party traffic with source = m_id; each returns the packet, or none when it
    // cannot be made.
    CPacketRef MakeTextPacket(const PartyID& dest, const std::string& text);
    CPacketRef MakeDataPacket(const PartyID& dest, uint16_t dataFormat, int16_t capacity);

    // Hands the packet to m_connection when there is one; the caller keeps its reference.
    void SendToConnection(PacketHeader* packet);

    virtual void SetHostAddress(uint32_t addr);
    // One statement of a party block; false (token pushed back) for a keyword it does not know.
    virtual bool ParseKeyword(CSessionFile& file);
    // A packet addressed to this party; the caller keeps its reference.
    virtual void ReceivePacket(PacketHeader* packet);
    // RoundUp8 of 51 + the three texts; -1 when the texts are too long for a 16-bit length.
    virtual int16_t GetDescriptionSize();
    // Writes the description at offset (the packet has room for GetDescriptionSize bytes there);
    // returns its length, or -1 (nothing written) when the packet has no such room.
    virtual int16_t WriteDescription(PacketHeader* packet, int offset);
    // Reads and checks a description at offset; its length, or -1 when it is not valid. The
    // fields are taken only when every check has passed.
    virtual int16_t ReadDescription(const PacketHeader* packet, int offset);
    virtual void SetFragment(const std::string& fragment, const std::string& rest);
    virtual bool Start();
    virtual void OnPartyAdded(CParty* other);
    virtual void Stop();
    virtual void OnPartyDeleted(CParty* other);
    virtual void SendText(const std::string& text);
    virtual void OnText(const std::string& text, CParty* sender);
    // Stamps a PKT_PARTY_DATA packet as this party's, offers it to every party of the session
    // and sends it to every connection.
    virtual void SendData(CPacketRef packet);
    virtual void OnData(PacketHeader* packet, CParty* sender);
    // The client session's link to its server changed: state, the server's host name, and
    // whether it is the session's own automatic attempt (retrying) that got there. Nothing by
    // default.
    virtual void OnLinkChanged(LinkState state, const std::string& host, bool retrying);

    // The party's identity and what its description says of it.
    uint16_t GetKind() const { return m_kind; }
    const PartyID& GetID() const { return m_id; }
    // A new id; the session the party is in finds it by the new one from now on.
    void SetID(const PartyID& id);
    const std::string& GetNickName() const { return m_nickName; }
    void SetNickName(const std::string& nickName) { m_nickName = nickName; }
    // The id of the party this one belongs to (a module's avatar), and that party once found.
    const PartyID& GetContainerID() const { return m_containerID; }
    void SetContainerID(const PartyID& id) { m_containerID = id; }
    CParty* GetContainer() const { return m_container; }
    const std::string& GetTouchURL() const { return m_touchURL; }
    void SetTouchURL(const std::string& url) { m_touchURL = url; }
    const std::string& GetFragment() const { return m_fragment; }
    void SetFragmentText(const std::string& fragment) { m_fragment = fragment; }
    // The session the party belongs to; null until it joins one.
    CSession* GetSession() const { return m_session; }
    void SetSession(CSession* session) { m_session = session; }
    // Local: read from this program's own session file. Persistent: a module, which never
    // travels in an announcement.
    bool IsLocal() const { return m_isLocal; }
    bool IsPersistent() const { return m_isPersistent; }
    void SetPersistent(bool persistent) { m_isPersistent = persistent; }
    // The connection a mirror came through; null for a local party.
    CMySocket* GetConnection() const { return m_connection; }
    void SetConnection(CMySocket* connection) { m_connection = connection; }

protected:
    void SetKind(uint16_t kind) { m_kind = kind; }
    // ParseBlock makes a party local; a party class that is never read from a file may say so
    // itself.
    void SetLocal(bool local) { m_isLocal = local; }

private:
    uint16_t m_kind = 0;
    PartyID m_id;
    std::string m_nickName;
    PartyID m_containerID;
    std::string m_touchURL;
    std::string m_fragment;
    CParty* m_container = nullptr;
    CSession* m_session = nullptr;
    bool m_isLocal = false;
    bool m_isPersistent = false;
    CMySocket* m_connection = nullptr;
};

// A nickname as two are compared: blanks at either end dropped, ASCII letters in lower case.
std::string NicknameKey(const std::string& nickName);
