#include "session/ServerLink.h"

#include <iterator>
#include <utility>

#include <arpa/inet.h>

#include "host/AccessRules.h"
#include "host/RememberedPasswords.h"
#include "host/Secure.h"
#include "net/ConnectBlock.h"
#include "net/MySocket.h"
#include "net/Packet.h"
#include "net/PacketRef.h"
#include "net/TlsChannel.h"
#include "os/Format.h"
#include "os/MessageBox.h"
#include "session/Host.h"
#include "session/Location.h"
#include "session/Party.h"
#include "session/Session.h"
#include "session/SessionPackets.h"
#include "sockets/SocketErrors.h"

namespace {

// The countdown moves by one second a tick.
constexpr int kTickMs = 1000;
// Attempts are counted up to here and no further; the delay stays the last one long before.
constexpr int kMaxCountedAttempts = 1000;

}  // namespace

CServerLink::CServerLink(CSession& session) : m_session(session) {
    SetTimer(std::make_unique<CKitLinkTimer>());
}

CServerLink::~CServerLink() = default;

void CServerLink::SetTimer(std::unique_ptr<CLinkTimer> timer) {
    const bool waiting = m_timer != nullptr && m_retrying && m_secondsLeft > 0;
    if (m_timer) {
        m_timer->Stop();
    }
    m_timer = std::move(timer);
    m_timer->SetTickHandler([this] { OnTick(); });
    if (waiting) {
        m_timer->Start(kTickMs);
    }
}

bool CServerLink::ConnectTo(const std::string& url) {
    StopReconnecting();
    return StartConnection(url, false);
}

bool CServerLink::StartConnection(const std::string& url, bool automatic) {
    SessionLocation location;
    CHost* host = m_session.GetHost();
    if (!ParseLocation(url, host ? host->GetPortNet() : 0, location,
                       host ? host->GetDefaultTlsPortNet() : htons(kDefaultTlsPort))) {
        plat::MessageBox(plat::Format("invalid mervoxl URL: '%s'", url.c_str()));
        return false;
    }

    // The connection dropped here is left by choice: it is no longer the one to watch, and the
    // others present are not reported leaving one by one.
    m_connection = nullptr;
    if (m_state == LinkState::kJoined) {
        SetState(LinkState::kOffline);
    }
    DropServerConnection();
    m_refused = false;
    // A location the user asks for goes with the password remembered for it, if any; an
    // automatic attempt, and the answer to a password dialog, with the one already set.
    const uint16_t port = ntohs(location.portNet);
    const std::string sessionName =
        location.sessionName.empty() ? std::string("default.mvl") : location.sessionName;
    if (!automatic && !m_keepPassword) {
        ClearJoinPassword();
        m_passwordRemembered = false;
        std::string remembered;
        if (host != nullptr &&
            host->GetRememberedPasswords().Find(location.host, port, sessionName, remembered)) {
            SetJoinPassword(remembered);
            m_passwordRemembered = true;
        }
        secure::Wipe(remembered);
    }
    m_port = port;
    m_encrypted = false;
    m_tlsVersion.clear();
    m_fingerprint.clear();

    m_session.ForEachParty(
        [&location](CParty* party) { party->SetFragment(location.fragment, location.trailer); });

    auto made = std::make_unique<CMySocket>();
    CMySocket* connection = made.get();
    connection->SetOwner(&m_session);
    connection->SetRequestName(location.sessionName);
    connection->InitRing(CMySocket::kRingSize);
    connection->SetPort(location.portNet);
    if (!connection->Register()) {
        made.reset();
        plat::MessageBox("Can't init CSocket");
        return false;
    }
    if (location.secure) {
        // The channel asks for the host by name and checks the certificate against it.
        const CTlsContext* context = host ? host->GetTlsClientContext() : nullptr;
        std::unique_ptr<CTlsChannel> channel =
            context ? CTlsChannel::ForClient(*context, location.host) : nullptr;
        if (!channel) {
            made.reset();
            plat::MessageBox(plat::Format("Can't start TLS for %s", location.host.c_str()));
            return false;
        }
        connection->UseTls(std::move(channel));
    }

    connection->SetQuiet(automatic);
    m_session.AddConnection(std::move(made));
    m_connection = connection;
    m_location = url;
    m_host = location.host;
    m_sessionName = location.sessionName;
    SetState(LinkState::kConnecting);
    m_session.Status(plat::Format("Requesting connection to %s...", location.host.c_str()));
    if (!connection->Resolve(location.host)) {
        const int error = plat::GetSocketError();
        const std::string text = plat::WithErrorWords(
            plat::Format("Couldn't connect to %s: %d", location.host.c_str(), error), error);
        if (automatic) {
            m_session.Status(text);
        }
        connection->OnClose(0);  // drops it
        if (!automatic) {
            plat::MessageBox(text);
        }
        return false;
    }
    return true;
}

void CServerLink::DropServerConnection() {
    if (!m_session.GetConnections().empty()) {
        m_session.GetConnections().front()->OnClose(0);
    }
}

void CServerLink::SetReconnect(bool on) {
    m_reconnect = on;
    if (!on) {
        StopReconnecting();
    }
}

std::string CServerLink::GetSessionName() const {
    return m_sessionName.empty() ? std::string("default.mvl") : m_sessionName;
}

int CServerLink::ReconnectDelay(int attempt) {
    static constexpr int kDelays[] = {1, 2, 4, 8, 16};
    constexpr int kLast = 30;
    if (attempt < 0) {
        return kDelays[0];
    }
    return attempt < static_cast<int>(std::size(kDelays)) ? kDelays[attempt] : kLast;
}

void CServerLink::Announce() {
    m_session.ForEachParty(
        [this](CParty* party) { party->OnLinkChanged(m_state, m_host, m_retrying); });
    if (m_onChanged) {
        m_onChanged();
    }
}

bool CServerLink::IsReadingRoster() const {
    return m_state == LinkState::kJoined && m_connection != nullptr &&
           m_connection->GetEmptyReads() == m_rosterMark;
}

void CServerLink::SetState(LinkState state) {
    m_state = state;
    Announce();
}

bool CServerLink::OnConnectionClosing(CMySocket* connection) {
    if (connection == nullptr || connection != m_connection) {
        return false;
    }
    m_connection = nullptr;
    if (m_state == LinkState::kJoined) {
        SetState(LinkState::kLost);
    }
    return true;
}

void CServerLink::OnServerConnectionGone() {
    if (m_refused) {
        // The server said no: asking again would get the same answer.
        m_refused = false;
        StopReconnecting();
        SetState(LinkState::kOffline);
        return;
    }
    if (m_state == LinkState::kLost) {
        // An accepted connection was lost.
        if (m_reconnect) {
            m_retrying = true;
            m_attempt = 0;
            ScheduleReconnect();
        }
        return;
    }
    if (m_retrying) {
        // An automatic attempt did not get through: wait longer, then try again.
        SetState(LinkState::kLost);
        ScheduleReconnect();
        return;
    }
    SetState(LinkState::kOffline);
}

void CServerLink::ScheduleReconnect() {
    m_secondsLeft = ReconnectDelay(m_attempt);
    if (m_attempt < kMaxCountedAttempts) {
        ++m_attempt;
    }
    if (!m_timer->Start(kTickMs)) {
        m_retrying = false;
        m_secondsLeft = 0;
        return;
    }
    ShowCountdown();
}

void CServerLink::StopReconnecting() {
    m_timer->Stop();
    m_retrying = false;
    m_secondsLeft = 0;
    m_attempt = 0;
}

void CServerLink::ShowCountdown() {
    m_session.Status(
        plat::Format("reconnecting to %s in %d s\xE2\x80\xA6", m_host.c_str(), m_secondsLeft));
}

void CServerLink::OnTick() {
    if (!m_retrying) {
        m_timer->Stop();
        return;
    }
    if (--m_secondsLeft > 0) {
        ShowCountdown();
        return;
    }
    m_timer->Stop();
    m_secondsLeft = 0;
    // The same location; its parts were checked when it was first asked for.
    StartConnection(m_location, true);
}

void CServerLink::OnConnectFailed(PacketHeader* packet) {
    // A refusal ends the automatic attempts, whatever its reason; known before the box, since
    // the connection may close while the box is shown.
    if (m_connection != nullptr && m_connection->ArrivedOn(packet)) {
        m_refused = true;
        StopReconnecting();
    }
    TerminateLastByte(packet);
    std::string reason;
    ReadText(packet, reason);
    const bool fromServer = m_connection != nullptr && m_connection->ArrivedOn(packet);
    if (fromServer && m_onPasswordWanted &&
        (reason == CAccessRules::kPasswordRequired || reason == CAccessRules::kWrongPassword)) {
        CHost* host = m_session.GetHost();
        if (reason == CAccessRules::kWrongPassword && m_passwordRemembered && host != nullptr) {
            host->GetRememberedPasswords().Forget(m_host, m_port, GetSessionName());
        }
        m_passwordRemembered = false;
        ClearJoinPassword();
        m_connection->OnClose(0);
        m_onPasswordWanted(reason, GetSessionName() + " on " + m_host);
        return;
    }
    // The status line says it too, while the box is up and once the connection has closed
    // (whose own line would say only "disconnected").
    const std::string text = "Connection failed: " + reason;
    m_session.Status(text);
    plat::MessageBox(text);
    // Looked up after the box: the connection may have closed while it was shown.
    CMySocket* connection = m_session.GetConnections().FindByArrival(packet);
    if (connection) {
        connection->OnClose(0);
        m_session.Status(text);
    }
    if (fromServer && reason == "Nickname already in use." && m_onNicknameTaken) {
        m_onNicknameTaken();
    }
}

bool CServerLink::JoinWithPassword(const std::string& password, bool remember) {
    if (m_location.empty()) {
        return false;
    }
    SetJoinPassword(password);
    CHost* host = m_session.GetHost();
    if (remember && host != nullptr) {
        host->GetRememberedPasswords().Remember(m_host, m_port, GetSessionName(), password);
    }
    m_passwordRemembered = remember;
    StopReconnecting();
    m_keepPassword = true;
    const bool started = StartConnection(m_location, false);
    m_keepPassword = false;
    return started;
}

void CServerLink::OnServerRefusedByClient() {
    m_refused = true;
    StopReconnecting();
}

void CServerLink::OnSecured(const std::string& version, const std::string& fingerprint) {
    m_encrypted = true;
    m_tlsVersion = version;
    m_fingerprint = fingerprint;
}

void CServerLink::OnConnectAccepted(PacketHeader* packet) {
    CMySocket* connection = m_session.GetConnections().FindByArrival(packet);
    if (connection == nullptr) {
        return;
    }
    connection->SetPeerID(packet->source);
    if (connection == m_connection) {
        m_timer->Stop();
        m_attempt = 0;
        m_secondsLeft = 0;
        m_rosterMark = connection->GetEmptyReads();
        // Announced while retrying is still set, so the modules can say "reconnected".
        m_state = LinkState::kJoined;
        Announce();
        m_retrying = false;
    }
    m_session.SendPartiesTo(connection);
}

void CServerLink::SendConnectRequest(CMySocket* connection) {
    // What only the server is told rides after the session name: the proof of this program's
    // identity, and the session's password when one is known.
    ConnectFields fields;
    if (CHost* host = m_session.GetHost()) {
        const std::string proof = host->GetIdentityProof();
        if (!proof.empty()) {
            fields.emplace_back("proof", proof);
        }
    }
    if (m_hasJoinPassword && !connection->IsEncrypted()) {
        // Over plain TCP anyone on the path reads it: only once the user has agreed, once per
        // location, and never by asking during an automatic reconnect.
        CHost* host = m_session.GetHost();
        if (m_plainPasswordLocations.count(m_location) == 0 && !connection->IsQuiet() &&
            host != nullptr &&
            host->Ask(kPlainPasswordQuestion, "Send the password", "Don't send it")) {
            m_plainPasswordLocations.insert(m_location);
        }
        if (connection->IsClosed()) {
            return;  // gone while the question was asked
        }
        if (m_plainPasswordLocations.count(m_location) != 0) {
            fields.emplace_back("password", m_joinPassword);
        }
    } else if (m_hasJoinPassword) {
        fields.emplace_back("password", m_joinPassword);
    }
    const CPacketRef request =
        BuildConnectRequest(m_session.GetID(), NullPartyID(), connection->GetRequestName(), fields);
    if (!request) {
        connection->OnClose(0);
        return;
    }
    connection->SendPacket(request.Get());
}

void CServerLink::SetJoinPassword(const std::string& password) {
    m_joinPassword = password;
    m_hasJoinPassword = true;
}

void CServerLink::ClearJoinPassword() {
    secure::Wipe(m_joinPassword);
    m_hasJoinPassword = false;
}

void CServerLink::Shutdown() {
    StopReconnecting();
    m_reconnect = false;
    m_connection = nullptr;
    m_onChanged = nullptr;
}
