/*
 * Replaces the session around a socket with plain records: packets, status lines and counts that a
 * test can look at after driving the socket with Step or StepAll. Accepted connections are of the
 * same type and write to the same log, so one HasStatus call covers them too.
 */
#include "TestConnection.h"

#include <algorithm>
#include <utility>

#include "net/Packet.h"

CTestConnection::CTestConnection(std::vector<std::string>* log) : m_log(log ? log : &m_ownLog) {}

CTestConnection::~CTestConnection() = default;

bool CTestConnection::Step() {
    bool stepped = false;
    if (IsReadable()) {
        ReceiveStep();
        stepped = true;
    }
    if (IsWritable()) {
        SendStep();
        stepped = true;
    }
    return stepped;
}

bool CTestConnection::StepAll() {
    bool stepped = Step();
    for (auto& connection : m_accepted) {
        // Step stands first, since the other order would skip it as soon as one connection had
        // stepped.
        stepped = connection->Step() || stepped;
    }
    return stepped;
}

bool CTestConnection::HasStatus(const std::string& text) const {
    return std::find(m_log->begin(), m_log->end(), text) != m_log->end();
}

void CTestConnection::DeliverPacket(CPacketRef packet) {
    m_packets.push_back(std::move(packet));
    // The packet is recorded before the callback runs, so the callback already finds it in
    // m_packets.
    if (m_onPacket) {
        m_onPacket();
    }
}

void CTestConnection::ReportPeerStatus(PeerLine kind, const std::string& text) {
    (void)kind;
    ReportStatus(text);
}

void CTestConnection::ReportStatus(const std::string& text) {
    m_log->push_back(text);
    if (m_onStatus) {
        m_onStatus(text);
    }
}

void CTestConnection::ReportClosed() {
    ++m_closedCount;
    Close();
}

void CTestConnection::ReportOpened() {
    ++m_openedCount;
}

void CTestConnection::ReportAccepted(std::unique_ptr<CMySocket> connection) {
    // Every connection this one makes is a CTestConnection (NewConnection).
    m_accepted.emplace_back(static_cast<CTestConnection*>(connection.release()));
}

void CTestConnection::LearnLocalAddress(CMySocket* connection) {
    (void)connection;
    ++m_learnCount;
}

std::unique_ptr<CMySocket> CTestConnection::NewConnection() {
    if (m_refuseNewConnection) {
        return nullptr;
    }
    return std::make_unique<CTestConnection>(m_log);
}
