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
#include "net/TlsChannel.h"
#include "os/Format.h"
#include "os/MessageBox.h"
#include "os/ModalScope.h"
#include "session/Host.h"
#include "session/LogEvents.h"
#include "session/Party.h"
#include "session/ServerTrust.h"
#include "session/SessionPackets.h"
#include "sockets/SocketCalls.h"
#include "sockets/SocketErrors.h"

namespace {

// As many waiting connections as the system allows: a burst of connects is not left to wait for
// the retransmission of its SYNs.
constexpr int kListenBacklog = plat::kMaxBacklog;
// How often a server session looks for members whose packet stays incomplete.
constexpr int kMemberCheckMs = 1000;

// The session's name made from its file's path: the last component of what follows the session
// directory, lower case. The directory text is dropped by its length alone; the scanner only
// hands us paths below it.
std::string NameBelow(const std::string& sessionDir, const std::string& lowerPath) {
    if (lowerPath.empty()) {
        return std::string();
    }
    const std::string dir = plat::LowerAscii(sessionDir + "/");
    std::string rest = lowerPath.size() > dir.size() ? lowerPath.substr(dir.size()) : std::string();
    std::replace(rest.begin(), rest.end(), '\\', '/');
    const size_t slash = rest.rfind('/');
    return slash == std::string::npos ? rest : rest.substr(slash + 1);
}

}  // namespace

CSession::CSession() : m_mirrors(*this), m_link(*this), m_joinDesk(*this) {}

CSession::~CSession() {
    Shutdown();
}

// The path is kept in lower case as well, which the session's name is made from; the files
// themselves are opened by the path as given, since this file system tells letter cases apart.
void CSession::SetFilePath(const std::string& path) {
    m_origin.path = plat::LowerAscii(path);
    m_origin.filePath = path;
}

bool CSession::Start(CHost* host, const std::string& path) {
    m_host = host;
    SetFilePath(path);
    m_origin.name = NameBelow(m_host ? m_host->GetSessionDir() : std::string(), m_origin.path);
    if (m_origin.name.empty()) {
        m_origin.role = SessionRole::kListener;
    } else {
        m_origin.role = m_host != nullptr && m_host->IsServer() ? SessionRole::kServerSession
                                                                : SessionRole::kClientSession;
    }

    if (m_origin.role != SessionRole::kListener) {
        if (LoadFile(m_origin.filePath)) {
            LogEvent(plat::Format("%d \"SESSION %s STARTED\"", logevent::kSessionStarted,
                                  LogText(m_origin.name).c_str()));
            m_host->UpdateSessionEntry(this);
            m_host->StartNextSessionFile();
            return true;
        }
        Status(plat::Format("Can't restore session '%s'.", m_origin.name.c_str()));
        return false;
    }

    m_listenSocket.SetOwner(this);
    if (!m_listenSocket.Register()) {
        plat::MessageBox("Couldn't init the listener");
        return false;
    }
    m_listenSocket.SetPort(m_host->GetPortNet());
    // The TLS port's connections are the same as the plain port's once their handshake is done:
    // they join through this listener, by the same rules and limits.
    if (m_host->GetTlsServerContext() != nullptr) {
        m_tlsListenSocket.SetOwner(this);
        if (!m_tlsListenSocket.Register()) {
            plat::MessageBox("Couldn't init the listener");
            return false;
        }
        m_tlsListenSocket.SetPort(m_host->GetTlsPortNet());
        m_tlsListenSocket.AcceptTls(m_host->GetTlsServerContext());
    }
    Listen();
    return true;
}

bool CSession::Restart(CHost* host) {
    return Start(host, m_origin.filePath);
}

bool CSession::Listen() {
    bool listening = true;
    if (m_listenSocket.GetState() == CSocket::STATE_IDLE) {
        if (m_listenSocket.Listen(true, kListenBacklog)) {
            Status(
                plat::Format("listening for clients on port %d.", ntohs(m_listenSocket.GetPort())));
        } else {
            const int error = plat::GetSocketError();
            Status(plat::WithErrorWords(plat::Format("Couldn't listen: %d", error), error));
            listening = false;
        }
    }
    if (m_tlsListenSocket.GetPort() != 0 && m_tlsListenSocket.GetState() == CSocket::STATE_IDLE) {
        if (m_tlsListenSocket.Listen(true, kListenBacklog)) {
            Status(plat::Format("listening for TLS clients on port %d.",
                                ntohs(m_tlsListenSocket.GetPort())));
        } else {
            const int error = plat::GetSocketError();
            Status(plat::WithErrorWords(plat::Format("Couldn't listen for TLS: %d", error), error));
            listening = false;
        }
    }
    return listening;
}

void CSession::Shutdown() {
    m_listenSocket.Close();
    m_tlsListenSocket.Close();
    // Leaving for good: no attempt follows the connections' close, and no one hears of it.
    m_link.Shutdown();

    m_mirrors.Clear();
    while (!m_connections.empty()) {
        const std::unique_ptr<CMySocket> connection = m_connections.Remove(m_connections.front());
        if (m_host) {
            m_host->GetAdmission().Forget(connection.get());
        }
        // Writes "disconnected from" and event 8; the session no longer lists the connection.
        connection->OnClose(0);
    }
    DestroyClosed();

    while (!m_parties.empty()) {
        // Destroyed after it has left the list: what its destructor does sees it gone.
        const std::unique_ptr<CParty> party = m_parties.Take(m_parties.front());
    }

    if (m_origin.role != SessionRole::kListener) {
        LogEvent(plat::Format("%d \"SESSION %s STOPPED\"", logevent::kSessionStopped,
                              LogText(m_origin.name).c_str()));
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
    if (m_origin.role == SessionRole::kListener) {
        return;
    }
    FillHostAddress(m_description.id, addr);
    ForEachParty([addr](CParty* party) { party->SetHostAddress(addr); });
}

std::string CSession::GetListText() const {
    return std::to_string(m_connections.Count()) + "\t" + m_origin.name;
}

// ---- Connections ----

void CSession::AddConnection(std::unique_ptr<CMySocket> connection) {
    connection->SetOwner(this);
    CMySocket* added = connection.get();
    m_connections.Add(std::move(connection));
    if (m_host) {
        m_host->UpdateSessionEntry(this);
    }
    m_joinDesk.WatchJoins();
    WatchMembers();
    m_joinDesk.Greet(added);
}

void CSession::WatchMembers() {
    if (m_origin.role != SessionRole::kServerSession || !m_host || !m_host->IsServer() ||
        m_host->GetSettings().partial_timeout <= 0) {
        return;
    }
    if (!m_memberTimer) {
        m_memberTimer = std::make_unique<plat::CKitTimer>();
        m_memberTimer->SetTickHandler([this] { CloseStalledMembers(); });
    }
    if (!m_memberTimer->IsActive()) {
        m_memberTimer->SetTimer(kMemberCheckMs);
    }
}

void CSession::CloseStalledMembers() {
    if (!m_host || m_connections.empty()) {
        if (m_memberTimer) {
            m_memberTimer->KillTimer();
        }
        return;
    }
    const int timeout = m_host->GetSettings().partial_timeout;
    if (timeout <= 0) {
        return;
    }
    const int64_t limitMs = static_cast<int64_t>(timeout) * 1000;
    std::vector<CMySocket*> stalled;
    for (CMySocket* connection : m_connections) {
        if (connection->PartialPacketAgeMs() >= limitMs) {
            stalled.push_back(connection);
        }
    }
    for (CMySocket* connection : stalled) {
        if (!m_connections.Contains(connection)) {
            continue;  // gone while another one closed
        }
        PeerStatus(connection, PeerLine::kLife,
                   plat::Format("%s sent part of a packet and nothing more for %d s",
                                connection->GetName().c_str(), timeout));
        connection->OnClose(0);  // removes it
    }
}

void CSession::LearnLocalAddress(CMySocket* connection) {
    if (m_host) {
        m_host->LearnLocalAddress(connection);
    }
}

std::unique_ptr<CMySocket> CSession::RemoveConnection(CMySocket* connection) {
    std::unique_ptr<CMySocket> removed = m_connections.Remove(connection);
    if (!removed) {
        return nullptr;
    }
    m_mirrors.Forget(connection);
    if (m_host) {
        m_host->UpdateSessionEntry(this);
    }
    return removed;
}

void CSession::OnConnectionClosed(CMySocket* connection) {
    if (m_origin.role != SessionRole::kListener) {
        LogPeerEvent(
            connection, logevent::kDisconnect,
            plat::Format("%d \"Disconnect of %s from %s\"", logevent::kDisconnect,
                         LogText(connection->GetName()).c_str(), LogText(m_origin.name).c_str()));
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
    m_connections.KeepClosed(std::move(closed));
    const bool serverConnection = m_link.OnConnectionClosing(connection);
    m_mirrors.DropPartiesOf(connection);
    if (serverConnection) {
        m_link.OnServerConnectionGone();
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
    m_mirrors.DropPartiesOf(connection);
}

void CSession::DestroyClosed() {
    // Parties first: a mirror names the connection it came through.
    m_parties.DestroyLeft();
    m_connections.DestroyClosed();
}

bool CSession::ServiceConnections(bool& didWork) {
    didWork = false;
    // Parties and connections that went since the last pass are destroyed first. Not in a pass
    // that runs inside another one or inside a modal loop: their code may be running below it.
    if (m_serviceDepth == 0 && !plat::InModalLoop()) {
        DestroyClosed();
    }
    ++m_serviceDepth;
    const bool roundDone = m_connections.ServiceTurns(didWork);
    --m_serviceDepth;
    return roundDone;
}

// ---- Packets and parties ----

void CSession::OnPacket(CPacketRef held) {
    PacketHeader* packet = held.Get();
    const bool server = m_host != nullptr && m_host->IsServer();
    CMySocket* arrival = server ? m_connections.FindByArrival(packet) : nullptr;
    if (arrival != nullptr && !m_host->GetAdmission().AdmitPacket(arrival)) {
        return;
    }

    // The listener answers connect requests only; so does a session whose file gave it no id,
    // which no peer can ask for.
    if (m_origin.role == SessionRole::kListener || !HasID()) {
        m_joinDesk.OnPacket(packet);
        return;
    }

    // A server relays its clients' traffic to each other: a client may speak only for the
    // parties it announced itself, within its limits, so anything else goes nowhere.
    if (m_origin.role == SessionRole::kServerSession &&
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
    m_connections.SendToAll(packet);
}

bool CSession::AddParty(std::unique_ptr<CParty> owned) {
    CParty* party = owned.get();
    m_parties.Add(std::move(owned));
    party->SetSession(this);
    if (!party->Start()) {
        party->SetSession(nullptr);
        m_parties.Take(party);  // its Start has returned: it goes at once
        return false;
    }
    ForEachParty([party](CParty* other) {
        if (other != party) {
            other->OnPartyAdded(party);
        }
    });
    LogPeerEvent(
        party->GetConnection(), logevent::kPartyAddedOrDeleted,
        plat::Format("%d \"PARTY %s ADDED to %s\"", logevent::kPartyAddedOrDeleted,
                     LogText(party->GetNickName()).c_str(), LogText(m_origin.name).c_str()));
    return true;
}

bool CSession::RemoveParty(CParty* party) {
    if (!m_parties.Leave(party)) {
        return false;
    }
    party->Stop();
    ForEachParty([party](CParty* other) { other->OnPartyDeleted(party); });
    LogPeerEvent(
        party->GetConnection(), logevent::kPartyAddedOrDeleted,
        plat::Format("%d \"PARTY %s DELETED from %s\"", logevent::kPartyAddedOrDeleted,
                     LogText(party->GetNickName()).c_str(), LogText(m_origin.name).c_str()));
    return true;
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
            m_mirrors.HandlePartyAdded(packet);
            break;
        case PKT_PARTY_DELETED:
            m_mirrors.HandlePartyDeleted(packet);
            break;
        default:
            PeerStatus(packet, PeerLine::kUnknown,
                       plat::Format("Unknown packet type %d", GetType(packet)));
            break;
    }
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

void CSession::PeerStatus(CMySocket* connection, PeerLine kind, const std::string& text) {
    if (m_host != nullptr && m_host->IsServer()) {
        m_host->GetAdmission().ReportPeer(connection, kind, text);
        return;
    }
    Status(text);
}

void CSession::PeerStatus(PacketHeader* packet, PeerLine kind, const std::string& text) {
    PeerStatus(m_connections.FindByArrival(packet), kind, text);
}

void CSession::LogPeerEvent(const CMySocket* connection, int number, const std::string& text) {
    if (m_host == nullptr) {
        return;
    }
    if (connection == nullptr) {
        m_host->LogEvent(text);
        return;
    }
    m_host->LogPeerEvent(number, connection->GetPeerAddr(), text);
}

// ---- Loading the description file ----

bool CSession::LoadFile(const std::string& path) {
    return CSessionLoader(*this, m_description).LoadFile(path);
}

// ---- Joining a session ----

bool CSession::TrustServer(CMySocket* connection) {
    const CTlsChannel* tls = connection->GetTls();
    if (m_host == nullptr || tls == nullptr) {
        return false;
    }
    const std::string key = CKnownServers::Key(m_link.GetHost(), ntohs(connection->GetPort()));
    CKnownServers& known = m_host->GetKnownServers();
    std::string problem;
    if (!known.Load(problem)) {
        Status(problem);
    }
    const std::string seen = tls->GetPeerFingerprint();
    const std::string remembered = known.Find(key);
    switch (JudgeServer(tls->IsPeerVerified(), remembered, seen, connection->IsQuiet())) {
        case TrustVerdict::kTrusted:
            break;
        case TrustVerdict::kAsk: {
            const bool yes = m_host->Ask(FirstContactQuestion(key, seen), kTrustYes, kTrustNo);
            if (connection->IsClosed()) {
                return false;  // gone while the question was asked
            }
            if (!yes) {
                m_link.OnServerRefusedByClient();
                Status(plat::Format("not connected to %s", key.c_str()));
                connection->OnClose(0);
                return false;
            }
            if (!known.Load(problem) || !known.Remember(key, seen)) {
                Status("can't write " + known.GetPath() + ": the server is trusted until the end");
            }
            break;
        }
        case TrustVerdict::kChanged:
        case TrustVerdict::kUnknown: {
            m_link.OnServerRefusedByClient();
            const std::string text = remembered.empty()
                                         ? UnknownOnReconnectWarning(key, seen)
                                         : ChangedCertificateWarning(key, remembered, seen);
            Status(plat::Format("refused the certificate of %s", key.c_str()));
            connection->OnClose(0);
            plat::MessageBox(text);  // after the close, as every failed start shows its box
            return false;
        }
    }
    m_link.OnSecured(tls->GetVersion(), seen);
    return true;
}

void CSession::OnConnectionOpened(CMySocket* connection) {
    // Nothing goes to a server that has not shown who it is.
    if (connection->IsEncrypted() && !TrustServer(connection)) {
        return;
    }
    m_link.SendConnectRequest(connection);
}

bool CSession::CanAccept() const {
    return m_description.connectMax < 0 || m_connections.Count() < m_description.connectMax;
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
    if (m_origin.role != SessionRole::kListener) {
        LogPeerEvent(
            connection, logevent::kConnectAccepted,
            plat::Format("%d \"Connect from %s to %s.\"", logevent::kConnectAccepted,
                         LogText(connection->GetName()).c_str(), LogText(m_origin.name).c_str()));
    }
}
