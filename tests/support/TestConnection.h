// CTestConnection: a CMySocket that stands alone, without a session or host: the packets it
// frames, its status lines and its closes are recorded instead of going to a session, and the
// connections it accepts (as a listening socket) are made as CTestConnection objects too and
// kept in m_accepted. Message boxes still go to plat::MessageBox (use a CMessageRecorder).
// ReportClosed closes the socket, as the session's destruction of the connection would.
// Ownership: owned by the test; owns the connections it accepted and the packets it recorded.
// Threading: the test's main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/MySocket.h"

class CTestConnection : public CMySocket {
public:
    // log: where status lines go (shared with accepted connections); null: m_ownLog.
    explicit CTestConnection(std::vector<std::string>* log = nullptr);
    ~CTestConnection() override;

    // One idle turn as the session gives it: a receive step if readable, then a send step if
    // writable. True when it stepped.
    bool Step();
    // Steps this connection and every accepted one.
    bool StepAll();
    bool HasStatus(const std::string& text) const;

    std::vector<std::string> m_ownLog;
    std::vector<std::string>* m_log;
    std::vector<CPacketRef> m_packets;
    std::vector<std::unique_ptr<CTestConnection>> m_accepted;
    int m_closedCount = 0;
    int m_openedCount = 0;
    int m_learnCount = 0;
    bool m_refuseNewConnection = false;  // NewConnection answers null, as without memory
    // Called after a status line or a packet has been recorded, from inside the step that made
    // it, as a session's handler (or a nested message loop in it) would run there.
    std::function<void(const std::string&)> m_onStatus;
    std::function<void()> m_onPacket;

protected:
    void DeliverPacket(CPacketRef packet) override;
    void ReportStatus(const std::string& text) override;
    void ReportPeerStatus(PeerLine kind, const std::string& text) override;
    void ReportClosed() override;
    void ReportOpened() override;
    void ReportAccepted(std::unique_ptr<CMySocket> connection) override;
    void LearnLocalAddress(CMySocket* connection) override;
    std::unique_ptr<CMySocket> NewConnection() override;
};
