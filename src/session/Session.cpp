#include "session/Session.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iterator>
#include <memory>
#include <vector>

#include "host/AccessRules.h"
#include "host/LogText.h"
#include "host/Secure.h"
#include "kit/Bitmap.h"
#include "kit/Palette.h"
#include "net/ConnectBlock.h"
#include "net/Packet.h"
#include "net/PacketRef.h"
#include "os/Format.h"
#include "os/MessageBox.h"
#include "os/ModalScope.h"
#include "session/Host.h"
#include "session/LogEvents.h"
#include "session/Party.h"
#include "session/SessionPackets.h"
#include "sockets/SocketCalls.h"
#include "sockets/SocketErrors.h"

namespace {

// As many waiting connections as the system allows: a burst of connects is not left to wait for
// the retransmission of its SYNs.
constexpr int kListenBacklog = plat::kMaxBacklog;
// How often the listener looks for connections that did not join in time.
constexpr int kJoinCheckMs = 1000;

}  // namespace

CSession::CSession() : m_pollCursor(m_connections.end()), m_link(*this) {}

CSession::~CSession() {
    Shutdown();
}

// m_path is kept in lower case, which the session's name is made from; the files themselves are
// opened by the path as given, since this file system tells letter cases apart.
void CSession::SetFilePath(const std::string& path) {
    m_path = plat::LowerAscii(path);
    m_filePath = path;
}

void CSession::DeriveName() {
    m_name.clear();
    if (m_path.empty()) {
        return;
    }
    // The directory text is dropped by its length alone; the scanner only hands us paths below it.
    const std::string dir =
        plat::LowerAscii((m_host ? m_host->GetSessionDir() : std::string()) + "/");
    std::string rest = m_path.size() > dir.size() ? m_path.substr(dir.size()) : std::string();
    std::replace(rest.begin(), rest.end(), '\\', '/');
    const size_t slash = rest.rfind('/');
    m_name = slash == std::string::npos ? rest : rest.substr(slash + 1);
}

bool CSession::Start(CHost* host, const std::string& path) {
    m_host = host;
    SetFilePath(path);
    DeriveName();
    if (m_name.empty()) {
        m_role = SessionRole::kListener;
    } else {
        m_role = m_host != nullptr && m_host->IsServer() ? SessionRole::kServerSession
                                                         : SessionRole::kClientSession;
    }

    if (m_role != SessionRole::kListener) {
        if (LoadFile(m_filePath)) {
            LogEvent(plat::Format("%d \"SESSION %s STARTED\"", logevent::kSessionStarted,
                                  LogText(m_name).c_str()));
            m_host->UpdateSessionEntry(this);
            m_host->StartNextSessionFile();
            return true;
        }
        Status(plat::Format("Can't restore session '%s'.", m_name.c_str()));
        return false;
    }

    m_listenSocket.SetOwner(this);
    if (!m_listenSocket.Register()) {
        plat::MessageBox("Couldn't init the listener");
        return false;
    }
    m_listenSocket.SetPort(m_host->GetPortNet());
    Listen();
    return true;
}

bool CSession::Restart(CHost* host) {
    return Start(host, m_filePath);
}

bool CSession::Listen() {
    if (m_listenSocket.GetState() != CSocket::STATE_IDLE) {
        return true;
    }
    if (m_listenSocket.Listen(true, kListenBacklog)) {
        Status(plat::Format("listening for clients on port %d.", ntohs(m_listenSocket.GetPort())));
        return true;
    }
    const int error = plat::GetSocketError();
    Status(plat::WithErrorWords(plat::Format("Couldn't listen: %d", error), error));
    return false;
}

void CSession::Shutdown() {
    m_listenSocket.Close();
    m_pollCursor = m_connections.end();
    // Leaving for good: no attempt follows the connections' close, and no one hears of it.
    m_link.Shutdown();

    while (!m_connections.empty()) {
        const std::unique_ptr<CMySocket> connection = std::move(m_connections.front());
        m_connections.pop_front();
        UnindexConnection(connection.get());
        if (m_host) {
            m_host->GetAdmission().Forget(connection.get());
        }
        // Writes "disconnected from" and event 8; the session no longer lists the connection.
        connection->OnClose(0);
    }
    DestroyClosed();

    while (!m_parties.empty()) {
        // Destroyed after it has left the list: what its destructor does sees it gone.
        const std::unique_ptr<CParty> party = Unlink(m_parties.begin());
    }

    if (m_role != SessionRole::kListener) {
        LogEvent(plat::Format("%d \"SESSION %s STOPPED\"", logevent::kSessionStopped,
                              LogText(m_name).c_str()));
    }

    m_description.bitmap.reset();
    m_description.palette.reset();

    if (m_host) {
        m_host->CloseSession(this);
    }
    // A session is shut down once: the destructor's second run, possibly while the host's
    // members are being destroyed, must not call back into the host.
    m_host = nullptr;
}

void CSession::SetHostAddress(uint32_t addr) {
    if (m_role == SessionRole::kListener) {
        return;
    }
    FillHostAddress(m_description.id, addr);
    ForEachParty([addr](CParty* party) { party->SetHostAddress(addr); });
}

std::string CSession::GetListText() const {
    return std::to_string(m_connections.size()) + "\t" + m_name;
}

// ---- Connections ----

void CSession::AddConnection(std::unique_ptr<CMySocket> connection) {
    IndexConnection(connection.get());
    connection->SetOwner(this);
    m_connections.push_back(std::move(connection));
    if (m_host) {
        m_host->UpdateSessionEntry(this);
    }
    WatchJoins();
}

void CSession::LearnLocalAddress(CMySocket* connection) {
    if (m_host) {
        m_host->LearnLocalAddress(connection);
    }
}

bool CSession::IsServerListener() const {
    return m_role == SessionRole::kListener && m_host && m_host->IsServer();
}

void CSession::WatchJoins() {
    if (!IsServerListener() || m_host->GetSettings().join_timeout <= 0) {
        return;
    }
    if (!m_joinTimer) {
        m_joinTimer = std::make_unique<plat::CKitTimer>();
        m_joinTimer->SetTickHandler([this] { CloseLateJoiners(); });
    }
    if (!m_joinTimer->IsActive()) {
        m_joinTimer->SetTimer(kJoinCheckMs);
    }
}

void CSession::CloseLateJoiners() {
    if (!m_host || m_connections.empty()) {
        if (m_joinTimer) {
            m_joinTimer->KillTimer();
        }
        return;
    }
    const int timeout = m_host->GetSettings().join_timeout;
    const int64_t limitMs = static_cast<int64_t>(timeout) * 1000;
    std::vector<CMySocket*> late;
    for (CMySocket* connection : GetConnections()) {
        if (connection->AgeMs() >= limitMs) {
            late.push_back(connection);
        }
    }
    for (CMySocket* connection : late) {
        if (FindListed(connection) == m_connections.end()) {
            continue;  // gone while another one closed
        }
        Status(plat::Format("%s joined no session within %d s", connection->GetName().c_str(),
                            timeout));
        connection->OnClose(0);  // removes it
    }
}

CSession::ConnectionList::iterator CSession::FindListed(const CMySocket* connection) {
    return std::find_if(m_connections.begin(), m_connections.end(),
                        [connection](const std::unique_ptr<CMySocket>& listed) {
                            return listed.get() == connection;
                        });
}

std::unique_ptr<CMySocket> CSession::RemoveConnection(CMySocket* connection) {
    auto it = FindListed(connection);
    if (it == m_connections.end()) {
        return nullptr;
    }
    std::unique_ptr<CMySocket> removed = std::move(*it);
    if (it == m_pollCursor) {
        // The idle turn passes to the connection that followed, beginning with its read turn.
        m_pollCursor = m_connections.erase(it);
        m_pollRead = true;
        m_cursorMoved = true;
    } else {
        m_connections.erase(it);
    }
    UnindexConnection(connection);
    if (m_host) {
        m_host->UpdateSessionEntry(this);
    }
    return removed;
}

void CSession::OnConnectionClosed(CMySocket* connection) {
    if (m_role != SessionRole::kListener) {
        LogEvent(plat::Format("%d \"Disconnect of %s from %s\"", logevent::kDisconnect,
                              LogText(connection->GetName()).c_str(), LogText(m_name).c_str()));
    }
    std::unique_ptr<CMySocket> closed = RemoveConnection(connection);
    if (!closed) {
        return;  // whoever took it out destroys it
    }
    if (m_host) {
        m_host->GetAdmission().Forget(connection);
    }
    // The socket goes now, the object after the step or notification that closed it has
    // returned: its own code may still be running below this call.
    connection->Close();
    m_closedConnections.push_back(std::move(closed));
    const bool serverConnection = m_link.OnConnectionClosing(connection);
    DropPartiesOf(connection);
    if (serverConnection) {
        m_link.OnServerConnectionGone();
    }
}

void CSession::DropPartiesOf(CMySocket* connection) {
    std::vector<CParty*> mirrors;
    for (CParty* party : GetParties()) {
        if (party->GetConnection() == connection) {
            mirrors.push_back(party);
        }
    }
    for (CParty* party : mirrors) {
        // A party that left while another one did is no longer listed (but not yet destroyed).
        if (RemoveParty(party) && !party->IsPersistent()) {
            if (const CPacketRef deleted = MakePartyDeleted(GetID(), NullPartyID(), party)) {
                SendToAll(deleted.Get());
            }
        }
    }
}

void CSession::RefuseConnection(CMySocket* connection, const std::string& reason) {
    const CPacketRef refusal = MakeConnectFailed(GetID(), NullPartyID(), reason);
    if (!refusal) {
        connection->OnClose(0);  // drops it and its parties
        return;
    }
    // Closing first, so that the deletions of its parties are not queued for it.
    connection->CloseAfterSending(refusal.Get());
    DropPartiesOf(connection);
}

void CSession::DestroyClosed() {
    // Parties first: a mirror names the connection it came through.
    m_closedParties.clear();
    m_closedConnections.clear();
}

bool CSession::ServiceConnections(bool& didWork) {
    didWork = false;
    // Parties and connections that went since the last pass are destroyed first. Not in a pass
    // that runs inside another one or inside a modal loop: their code may be running below it.
    if (m_serviceDepth == 0 && !plat::InModalLoop()) {
        DestroyClosed();
    }
    ++m_serviceDepth;
    const bool roundDone = ServiceTurns(didWork);
    --m_serviceDepth;
    return roundDone;
}

bool CSession::ServiceTurns(bool& didWork) {
    if (m_connections.empty()) {
        m_pollCursor = m_connections.end();
        return true;
    }
    if (m_pollCursor == m_connections.end()) {
        m_pollCursor = m_connections.begin();
        m_pollRead = true;
    }
    auto atRoundStart = [this] { return m_pollRead && m_pollCursor == m_connections.begin(); };

    // Every turn ends by moving the cursor on, so a round has two turns per connection. A
    // connection that closes or moves to another session during its step has already moved the
    // cursor on to the one that followed it (RemoveConnection).
    size_t turnsLeft = 2 * m_connections.size() + 2;
    while (turnsLeft-- > 0) {
        CMySocket* connection = m_pollCursor->get();
        m_cursorMoved = false;
        if (m_pollRead) {
            m_pollRead = false;
            if (connection->IsReadable()) {
                connection->ReceiveStep();
                didWork = true;
            }
        } else {
            if (connection->IsWritable()) {
                connection->SendStep();
                didWork = true;
            }
            if (!m_cursorMoved) {
                ++m_pollCursor;
                m_pollRead = true;
            }
        }
        if (m_connections.empty()) {
            m_pollCursor = m_connections.end();
            return true;
        }
        if (m_pollCursor == m_connections.end()) {
            m_pollCursor = m_connections.begin();
            m_pollRead = true;
        }
        if (didWork || atRoundStart()) {
            break;
        }
    }
    return atRoundStart();
}

void CSession::IndexConnection(CMySocket* connection) {
    m_sendOrder.push_back(connection);
    m_bySerial[connection->GetSerial()] = connection;
}

void CSession::UnindexConnection(CMySocket* connection) {
    auto at = std::find(m_sendOrder.begin(), m_sendOrder.end(), connection);
    if (at != m_sendOrder.end()) {
        m_sendOrder.erase(at);
    }
    auto found = m_bySerial.find(connection->GetSerial());
    if (found != m_bySerial.end() && found->second == connection) {
        m_bySerial.erase(found);
    }
    std::erase_if(m_echoes,
                  [&](const Echo& echo) { return echo.serial == connection->GetSerial(); });
}

CMySocket* CSession::FindConnectionByArrival(PacketHeader* packet) {
    auto found = m_bySerial.find(CMySocket::ArrivalOf(packet));
    return found != m_bySerial.end() ? found->second : nullptr;
}

// ---- Packets and parties ----

void CSession::OnPacket(CPacketRef held) {
    PacketHeader* packet = held.Get();
    const bool server = m_host != nullptr && m_host->IsServer();
    CMySocket* arrival = server ? FindConnectionByArrival(packet) : nullptr;
    if (arrival != nullptr && !m_host->GetAdmission().AdmitPacket(arrival)) {
        return;
    }

    // The listener answers connect requests only; so does a session whose file gave it no id,
    // which no peer can ask for.
    if (m_role == SessionRole::kListener || !HasID()) {
        DispatchListenerPacket(packet);
        return;
    }

    // A server relays its clients' traffic to each other: a client may speak only for the
    // parties it announced itself, within its limits, so anything else goes nowhere.
    if (m_role == SessionRole::kServerSession &&
        (m_host == nullptr || !m_host->GetAdmission().AdmitFromClient(*this, packet, arrival))) {
        return;
    }

    if (GetRouting(packet) == ROUTE_BROADCAST) {
        SendToAll(packet);
    }

    if (IsNull(packet->dest)) {
        DispatchSessionPacket(packet);
    } else {
        CParty* target = FindParty(packet->dest);
        if (target) {
            if (GetRouting(packet) == ROUTE_DIRECT && !target->IsLocal()) {
                target->SendToConnection(packet);
            } else {
                target->ReceivePacket(packet);
            }
        }
    }
}

void CSession::SendToAll(PacketHeader* packet) {
    // Each connection sends at once, unless more packets of the same receive step follow: the
    // last of them sends what they all queued there. While one sends, the next connection's
    // data and the one after's are fetched. Nothing in the pass adds or removes a connection
    // (a failed send closes at the connection's next send step); the bound is read each turn
    // all the same.
    const bool now = !CMySocket::SendsHeld();
    for (size_t i = 0; i < m_sendOrder.size(); ++i) {
        if (i + 2 < m_sendOrder.size()) {
            m_sendOrder[i + 2]->Prefetch();
        }
        if (i + 1 < m_sendOrder.size()) {
            m_sendOrder[i + 1]->PrefetchRingSlot();
        }
        CMySocket* connection = m_sendOrder[i];
        connection->SendPacket(packet);
        if (now) {
            connection->SendQueuedNow();
        }
    }
}

bool CSession::AddParty(std::unique_ptr<CParty> owned) {
    CParty* party = owned.get();
    m_parties.push_back(std::move(owned));
    party->SetSession(this);
    if (!party->Start()) {
        party->SetSession(nullptr);
        Unlink(std::prev(m_parties.end()));  // its Start has returned: it goes at once
        return false;
    }
    ForEachParty([party](CParty* other) {
        if (other != party) {
            other->OnPartyAdded(party);
        }
    });
    LogEvent(plat::Format("%d \"PARTY %s ADDED to %s\"", logevent::kPartyAddedOrDeleted,
                          LogText(party->GetNickName()).c_str(), LogText(m_name).c_str()));
    return true;
}

bool CSession::RemoveParty(CParty* party) {
    auto found =
        std::find_if(m_parties.begin(), m_parties.end(),
                     [party](const std::unique_ptr<CParty>& p) { return p.get() == party; });
    if (found == m_parties.end()) {
        return false;
    }
    m_closedParties.push_back(Unlink(found));
    party->Stop();
    ForEachParty([party](CParty* other) { other->OnPartyDeleted(party); });
    LogEvent(plat::Format("%d \"PARTY %s DELETED from %s\"", logevent::kPartyAddedOrDeleted,
                          LogText(party->GetNickName()).c_str(), LogText(m_name).c_str()));
    return true;
}

std::unique_ptr<CParty> CSession::Unlink(PartyList::iterator at) {
    // A walk that stands on the party goes on with the one after it.
    for (CPartyCursor* cursor : m_partyCursors) {
        if (cursor->At() == at) {
            ++cursor->At();
        }
    }
    std::unique_ptr<CParty> party = std::move(*at);
    m_parties.erase(at);
    return party;
}

CSession::CPartyCursor::CPartyCursor(CSession& session)
    : m_session(session), m_at(session.m_parties.begin()) {
    m_session.m_partyCursors.push_back(this);
}

CSession::CPartyCursor::~CPartyCursor() {
    m_session.m_partyCursors.pop_back();
}

CParty* CSession::FindParty(const PartyID& id) const {
    for (CParty* party : GetParties()) {
        if (SameID(party->GetID(), id)) {
            return party;
        }
    }
    return nullptr;
}

void CSession::DispatchSessionPacket(PacketHeader* packet) {
    switch (GetType(packet)) {
        case PKT_CONNECT_FAILED:
            m_link.OnConnectFailed(packet);
            break;
        case PKT_CONNECT_ACCEPTED:
            m_link.OnConnectAccepted(packet);
            break;
        case PKT_PARTY_ADDED:
            HandlePartyAdded(packet);
            break;
        case PKT_PARTY_DELETED:
            HandlePartyDeleted(packet);
            break;
        default:
            Status(plat::Format("Unknown packet type %d", GetType(packet)));
            break;
    }
}

void CSession::HandlePartyAdded(PacketHeader* packet) {
    std::unique_ptr<CParty> party = ReadAnnouncement(*this, packet);
    CMySocket* connection = party ? FindConnectionByArrival(packet) : nullptr;
    if (connection == nullptr) {
        return;
    }
    // A client's own parties are never mirrored: an announcement of one of their ids is this
    // program's own avatar of an earlier connection, which the server had not yet found gone
    // when it told this one who was present. It goes unseen, and so does the deletion that the
    // server sends for it once the old connection closes.
    if (m_role == SessionRole::kClientSession) {
        const CParty* holder = FindParty(party->GetID());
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
    AddParty(std::move(party));
}

void CSession::HandlePartyDeleted(PacketHeader* packet) {
    PartyID id;
    const bool hasID = GetDeletedID(packet, id);
    CMySocket* from = FindConnectionByArrival(packet);
    if (!hasID) {
        return;  // too short to name a party
    }
    // A mirror that came through the connection the deletion came on goes first: that
    // connection can only mean a party it announced itself.
    CParty* target = nullptr;
    for (CParty* party : GetParties()) {
        if (from != nullptr && party->GetConnection() == from && SameID(party->GetID(), id)) {
            target = party;
            break;
        }
    }
    if (target == nullptr) {
        target = FindParty(id);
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
    RemoveParty(target);
}

void CSession::ChangePartyIdentity(CParty* party, const std::string& nickName, const PartyID& id) {
    if (party == nullptr) {
        return;
    }
    if (const CPacketRef deleted = MakePartyDeleted(GetID(), NullPartyID(), party)) {
        SendToAll(deleted.Get());
    }
    const PartyID old = party->GetID();
    party->SetNickName(nickName);
    party->SetID(id);
    for (CParty* other : GetParties()) {
        if (other != party && SameID(other->GetContainerID(), old)) {
            other->SetContainerID(id);
        }
    }
    if (const CPacketRef added = MakePartyAdded(GetID(), NullPartyID(), party)) {
        SendToAll(added.Get());
    }
}

void CSession::Status(const std::string& text) {
    if (m_host) {
        m_host->ShowStatus(text);
    }
}

void CSession::LogEvent(const std::string& text) {
    if (m_host) {
        m_host->LogEvent(text);
    }
}

// ---- Loading the description file ----

bool CSession::LoadFile(const std::string& path) {
    return CSessionLoader(*this, m_description).LoadFile(path);
}

// ---- Joining a session ----

void CSession::OnConnectionOpened(CMySocket* connection) {
    // What only the server is told rides after the session name: the proof of this program's
    // identity, and the session's password when one is known.
    ConnectFields fields;
    if (m_host != nullptr) {
        const std::string proof = m_host->GetIdentityProof();
        if (!proof.empty()) {
            fields.emplace_back("proof", proof);
        }
    }
    if (m_hasJoinPassword) {
        fields.emplace_back("password", m_joinPassword);
    }
    const CPacketRef request =
        BuildConnectRequest(GetID(), NullPartyID(), connection->GetRequestName(), fields);
    if (!request) {
        connection->OnClose(0);
        return;
    }
    connection->SendPacket(request.Get());
}

bool CSession::CanAccept() const {
    return m_description.connectMax < 0 ||
           static_cast<int>(m_connections.size()) < m_description.connectMax;
}

CMySocket* CSession::FindConnectionByID(const PartyID& id) {
    for (CMySocket* connection : GetConnections()) {
        if (SameID(connection->GetPeerID(), id)) {
            return connection;
        }
    }
    return nullptr;
}

void CSession::SendPartiesTo(CMySocket* connection) {
    if (connection == nullptr) {
        return;
    }
    // The peer needs every announcement: the ring makes room for all of them at once (the
    // drop-newest rule of a full ring is for the traffic that follows).
    int announcements = 0;
    for (CParty* party : GetParties()) {
        announcements += party->IsPersistent() ? 0 : 1;
    }
    connection->MakeRoom(announcements);
    ForEachParty([this, connection](CParty* party) {
        if (party->IsPersistent()) {
            return;
        }
        const CPacketRef added = MakePartyAdded(GetID(), NullPartyID(), party);
        if (!added) {
            return;  // one party that cannot be announced hides no other
        }
        connection->SendPacket(added.Get());
    });
    if (m_role != SessionRole::kListener) {
        LogEvent(plat::Format("%d \"Connect from %s to %s.\"", logevent::kConnectAccepted,
                              LogText(connection->GetName()).c_str(), LogText(m_name).c_str()));
    }
}

void CSession::DispatchListenerPacket(PacketHeader* packet) {
    if (GetType(packet) == PKT_CONNECT_REQUEST) {
        HandleConnectRequest(packet);
        return;
    }
    Status(plat::Format("Unknown packet type %d", GetType(packet)));
}

void CSession::HandleConnectRequest(PacketHeader* packet) {
    TerminateLastByte(packet);
    std::string name;
    // A request whose text offset points outside the packet names no session that exists.
    const bool hasName = ReadText(packet, name);

    CMySocket* connection = FindConnectionByArrival(packet);
    if (connection == nullptr || m_host == nullptr) {
        return;
    }

    const std::time_t now = std::time(nullptr);
    if (m_host->GetAccess().IsBanned(connection->GetPeerAddr(), now)) {
        RefuseConnection(connection, CAccessRules::kBanned);
        return;
    }
    // A block that does not read is no block: the request counts as one without a proof.
    ConnectFields fields;
    ReadConnectBlock(packet, fields);
    CSession* target = hasName ? m_host->FindSession(name) : nullptr;
    std::string refusal;
    if (target == nullptr) {
        refusal = "Session not found.";
    } else if (!target->CanAccept()) {
        refusal = "Connection Refused.";
    } else {
        bool passwordGiven = false;
        std::string password;
        for (const auto& [key, value] : fields) {
            if (key == "password") {
                passwordGiven = true;
                password = value;
                break;
            }
        }
        refusal = m_host->GetAccess().JudgeJoin(connection->GetPeerAddr(), target->GetName(),
                                                password, passwordGiven, now);
        secure::Wipe(password);
        if (!refusal.empty()) {
            LogEvent(plat::Format("%d \"REFUSED %s for %s: %s\"", logevent::kAccessRefused,
                                  LogText(connection->GetName()).c_str(),
                                  LogText(target->GetName()).c_str(), refusal.c_str()));
        }
    }
    if (!refusal.empty()) {
        const CPacketRef reply = MakeConnectFailed(GetID(), NullPartyID(), refusal);
        if (!reply) {
            connection->OnClose(0);
        } else {
            connection->SendPacket(reply.Get());
        }
        return;
    }

    const PartyID peer = packet->source;
    std::unique_ptr<CMySocket> admitted = RemoveConnection(connection);
    connection->SetPeerID(peer);
    connection->SetRequestName("");
    std::string proof = FindConnectField(fields, "proof");
    if (proof.size() < CIdentityStore::kProofMin) {
        proof.clear();  // too short to prove anything: a request without a proof
    }
    connection->SetIdentityProof(std::move(proof));
    connection->SetAdmittedAt(now);
    target->AddConnection(std::move(admitted));

    const CPacketRef accepted = MakeConnectAccepted(target->GetID(), NullPartyID());
    if (!accepted) {
        connection->OnClose(0);
        return;
    }
    connection->SendPacket(accepted.Get());
    target->SendPartiesTo(connection);
}

void CSession::ClearJoinPassword() {
    secure::Wipe(m_joinPassword);
    m_hasJoinPassword = false;
}

std::string CSession::NicknameKey(const std::string& nickName) {
    const size_t first = nickName.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = nickName.find_last_not_of(" \t");
    std::string key = nickName.substr(first, last - first + 1);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    return key;
}
