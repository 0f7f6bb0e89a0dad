/*
 * Decides what becomes of a connection between its arrival at the listener and its entry into a
 * session. Greet can turn it away at once, and WatchJoins starts a timer that closes those that
 * stay too long. A connect request passes through ban, session and password checks in
 * HandleConnectRequest, where an empty refusal string means that nothing objects. Only then does
 * ownership of the connection pass from the listener's session to the target, followed by the
 * acceptance and the target's parties.
 */
#include "session/JoinDesk.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "host/AccessRules.h"
#include "host/IdentityStore.h"
#include "host/LogText.h"
#include "host/Secure.h"
#include "net/ConnectBlock.h"
#include "net/MySocket.h"
#include "net/Packet.h"
#include "net/PacketRef.h"
#include "os/Format.h"
#include "session/Host.h"
#include "session/LogEvents.h"
#include "session/Session.h"
#include "session/SessionPackets.h"

namespace {

// How often the listener looks for connections that did not join in time.
constexpr int kJoinCheckMs = 1000;

}  // namespace

CJoinDesk::CJoinDesk(CSession& session) : m_session(session) {}

CJoinDesk::~CJoinDesk() = default;

void CJoinDesk::OnPacket(PacketHeader* packet) {
    if (GetType(packet) == PKT_CONNECT_REQUEST) {
        HandleConnectRequest(packet);
        return;
    }
    m_session.PeerStatus(packet, PeerLine::kUnknown,
                         plat::Format("Unknown packet type %d", GetType(packet)));
}

void CJoinDesk::HandleConnectRequest(PacketHeader* packet) {
    // Comes before the reads of name and fields, which take text out of this same packet.
    TerminateLastByte(packet);
    std::string name;
    // A request whose text offset points outside the packet names no session that exists.
    const bool hasName = ReadText(packet, name);

    CHost* host = m_session.GetHost();
    CMySocket* connection = m_session.GetConnections().FindByArrival(packet);
    // Without a connection there is nobody to answer, so the request is dropped without a reply.
    if (connection == nullptr || host == nullptr) {
        return;
    }

    // One reading of the clock serves the ban check, the password judgement and the admission
    // time, so they cannot disagree within a request.
    const std::time_t now = std::time(nullptr);
    // Checked before the session is looked up, so a banned address gets the same answer whether or
    // not the session it names exists.
    if (host->GetAccess().IsBanned(connection->GetPeerAddr(), now)) {
        m_session.RefuseConnection(connection, CAccessRules::kBanned);
        return;
    }
    // A block that does not read is no block: the request counts as one without a proof.
    ConnectFields fields;
    ReadConnectBlock(packet, fields);
    CSession* target = hasName ? host->FindSession(name) : nullptr;
    std::string refusal;
    if (target == nullptr) {
        refusal = "Session not found.";
    } else if (!target->CanAccept()) {
        refusal = "Connection Refused.";
    } else {
        // Kept apart from the text so that an empty password that was sent differs from none sent
        // at all. The first "password" field counts; later ones are ignored.
        bool passwordGiven = false;
        std::string password;
        for (const auto& [key, value] : fields) {
            if (key == "password") {
                passwordGiven = true;
                password = value;
                break;
            }
        }
        if (passwordGiven && !connection->IsEncrypted() && !host->GetSettings().plain_passwords) {
            // Not even compared: a guess over plain TCP costs nothing, and the answer would
            // tell the listener on the path whether the password it read was right.
            refusal = kPlainPasswordRefused;
        } else {
            refusal = host->GetAccess().JudgeJoin(
                connection->GetPeerAddr(), target->GetOrigin().name, password, passwordGiven, now);
        }
        secure::Wipe(password);
        // Only refusals on password or access grounds are logged here; an unknown session or one
        // that cannot accept is answered without a log line.
        if (!refusal.empty()) {
            m_session.LogEvent(
                plat::Format("%d \"REFUSED %s for %s: %s\"", logevent::kAccessRefused,
                             LogText(connection->GetName()).c_str(),
                             LogText(target->GetOrigin().name).c_str(), refusal.c_str()));
        }
    }
    // A refused connection stays with the listener, so it can ask again until the join time-out.
    // It is closed here only when no reply could be built to tell it why.
    if (!refusal.empty()) {
        const CPacketRef reply = MakeConnectFailed(m_session.GetID(), NullPartyID(), refusal);
        if (!reply) {
            connection->OnClose(0);
        } else {
            connection->SendPacket(reply.Get());
        }
        return;
    }

    const PartyID peer = packet->source;
    // From here the local pointer owns the connection and the raw pointer merely refers to it;
    // returning before AddConnection would destroy it.
    std::unique_ptr<CMySocket> admitted = m_session.RemoveConnection(connection);
    connection->SetPeerID(peer);
    connection->SetRequestName("");
    std::string proof = FindConnectField(fields, "proof");
    if (proof.size() < CIdentityStore::kProofMin) {
        proof.clear();  // too short to prove anything: a request without a proof
    }
    connection->SetIdentityProof(std::move(proof));
    connection->SetAdmittedAt(now);
    // Peer id, proof and admission time are set before this call, so the target receives a
    // connection that is already filled in.
    target->AddConnection(std::move(admitted));

    const CPacketRef accepted = MakeConnectAccepted(target->GetID(), NullPartyID());
    if (!accepted) {
        connection->OnClose(0);
        return;
    }
    // The acceptance is sent ahead of the party announcements, so the peer hears that it has
    // joined before it hears who is present.
    connection->SendPacket(accepted.Get());
    target->SendPartiesTo(connection);
}

bool CJoinDesk::IsServerListener() const {
    return m_session.GetOrigin().role == SessionRole::kListener && m_session.GetHost() != nullptr &&
           m_session.GetHost()->IsServer();
}

void CJoinDesk::WatchJoins() {
    // The listener test comes first because it also establishes that the host is not null. A
    // join_timeout of 0 or less means no limit, and no timer is made.
    if (!IsServerListener() || m_session.GetHost()->GetSettings().join_timeout <= 0) {
        return;
    }
    if (!m_joinTimer) {
        m_joinTimer = std::make_unique<plat::CKitTimer>();
        m_joinTimer->SetTickHandler([this] { CloseLateJoiners(); });
    }
    // A running timer is left alone; restarting it at every arrival would let a steady stream of
    // connections postpone the check indefinitely.
    if (!m_joinTimer->IsActive()) {
        m_joinTimer->SetTimer(kJoinCheckMs);
    }
}

void CJoinDesk::Greet(CMySocket* connection) {
    if (!IsServerListener()) {
        return;
    }
    const std::string refusal = m_session.GetHost()->GetAdmission().AdmitConnection(connection);
    if (refusal.empty()) {
        return;
    }
    // Both reports read the connection's name, so they are made before the connection is refused.
    m_session.LogPeerEvent(
        connection, logevent::kConnectRefused,
        plat::Format("%d \"Connection from %s refused: %s\"", logevent::kConnectRefused,
                     LogText(connection->GetName()).c_str(), refusal.c_str()));
    m_session.PeerStatus(
        connection, PeerLine::kRefused,
        plat::Format("refused %s: %s", connection->GetName().c_str(), refusal.c_str()));
    m_session.RefuseConnection(connection, refusal);
}

void CJoinDesk::CloseLateJoiners() {
    CHost* host = m_session.GetHost();
    // With nothing left to watch, the timer stops itself; the next WatchJoins starts it again.
    if (host == nullptr || m_session.GetConnections().empty()) {
        if (m_joinTimer) {
            m_joinTimer->KillTimer();
        }
        return;
    }
    const int timeout = host->GetSettings().join_timeout;
    // Widened before multiplying, since a timeout of 2147484 s would overflow 32 bits in
    // milliseconds. With 30 s the limit is 30000 ms, and the one-second check closes a connection
    // at roughly 30 to 31 s.
    const int64_t limitMs = static_cast<int64_t>(timeout) * 1000;
    // Collected first, because closing a connection removes it from the list this loop walks.
    std::vector<CMySocket*> late;
    for (CMySocket* connection : m_session.GetConnections()) {
        if (connection->AgeMs() >= limitMs) {
            late.push_back(connection);
        }
    }
    for (CMySocket* connection : late) {
        if (!m_session.GetConnections().Contains(connection)) {
            continue;  // gone while another one closed
        }
        m_session.PeerStatus(connection, PeerLine::kLife,
                             plat::Format("%s joined no session within %d s",
                                          connection->GetName().c_str(), timeout));
        connection->OnClose(0);  // removes it
    }
}
