#include "session/Session.h"

#include <algorithm>
#include <cctype>

#include "host/Host.h"

CSession::CSession() : m_id(NullPartyID()) {}

CSession::~CSession() { Shutdown(); }

void CSession::SetFilePath(const std::string& path) {
    m_path = path;
    std::transform(m_path.begin(), m_path.end(), m_path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

bool CSession::Start(CHost* host, const std::string& path) {
    m_host = host;
    SetFilePath(path);
    return false;  // completed with description loading and the listener
}

bool CSession::Restart(CHost* host) { return Start(host, m_path); }

bool CSession::Listen() { return false; }

void CSession::Shutdown() {}

void CSession::SetHostAddress(uint32_t addr) { (void)addr; }

std::string CSession::GetListText() const {
    return std::to_string(m_connections.size()) + "\t" + m_name;
}

void CSession::AddConnection(CMySocket* connection) { (void)connection; }
bool CSession::RemoveConnection(CMySocket* connection) {
    (void)connection;
    return false;
}
void CSession::OnConnectionClosed(CMySocket* connection) { (void)connection; }
bool CSession::ServiceConnections(bool& didWork) {
    didWork = false;
    return true;
}
CMySocket* CSession::FindConnectionByArrival(PacketHeader* packet) {
    (void)packet;
    return nullptr;
}
void CSession::OnPacket(PacketHeader* packet) { (void)packet; }
void CSession::SendToAll(PacketHeader* packet) { (void)packet; }
bool CSession::AddParty(CParty* party) {
    (void)party;
    return false;
}
bool CSession::RemoveParty(CParty* party) {
    (void)party;
    return false;
}
void CSession::DispatchSessionPacket(PacketHeader* packet) { (void)packet; }
void CSession::HandlePartyAdded(PacketHeader* packet) { (void)packet; }
void CSession::HandlePartyDeleted(PacketHeader* packet) { (void)packet; }
PacketHeader* CSession::MakePartyAdded(const PartyID& dest, CParty* party) {
    (void)dest;
    (void)party;
    return nullptr;
}
PacketHeader* CSession::MakePartyDeleted(const PartyID& dest, CParty* party) {
    (void)dest;
    (void)party;
    return nullptr;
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
bool CSession::LoadFile(const std::string& path) {
    (void)path;
    return false;
}
bool CSession::ConnectTo(const std::string& url) {
    (void)url;
    return false;
}
void CSession::OnConnectionOpened(CMySocket* connection) { (void)connection; }
void CSession::SendPartiesTo(CMySocket* connection) { (void)connection; }
void CSession::DispatchListenerPacket(PacketHeader* packet) { (void)packet; }
void CSession::HandleConnectFailed(PacketHeader* packet) { (void)packet; }
void CSession::HandleConnectAccepted(PacketHeader* packet) { (void)packet; }
