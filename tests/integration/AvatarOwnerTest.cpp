// An avatar belongs to whoever proves it: real clients, each with the identity secret of its own
// home, through a real server in this process, against a test peer that knows their ids. A claim
// from the owner's own address without the proof is refused and the owner stays; an owner whose
// connection was cut (ss -K) while a peer elsewhere claimed its id comes back with it by itself;
// and the owner's proof takes the avatar over from another address.
#include <arpa/inet.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/IdentitySecret.h"
#include "kit/headless/HeadlessListBox.h"
#include "modules/ListUsers.h"
#include "os/Format.h"
#include "server/ServerCommands.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

std::string ClientSessionFile(const std::string& nick) {
    return plat::Format(
        "Session { sessID {0, 2, 1}; };\n"
        "Avatar { partyID {0, 100, 1}; nickName \"%s\"; };\n"
        "ListUsers { containerID {0, 100, 1}; windowAt {0, 0, 200, 300}; };\n",
        nick.c_str());
}

PartyID ClientAvatarID() {
    PartyID id = TestID(100, 1);
    id.hostAddr = htonl(INADDR_LOOPBACK);
    return id;
}

class AvatarOwner : public testing::Test {
protected:
    AvatarOwner() : m_serverPort(CTestHome::FreePort()), m_server(true, m_serverPort) {
        m_server.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };\n");
    }

    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        m_pump.Add(&m_server.m_host);
        m_alice = std::make_unique<CTestHostRig>(false, CTestHome::FreePort());
        m_alice->AddSessionFile("client.mvl", ClientSessionFile("Alice"));
        ASSERT_TRUE(m_alice->Start());
        m_alice->ClientSession()->GetLink().SetReconnect(true);
        m_pump.Add(&m_alice->m_host);
        ASSERT_TRUE(m_alice->ClientSession()->ConnectTo(Location()));
        ASSERT_TRUE(m_pump.Until([&] { return HeldByAlice(); }));
    }

    std::string Location() const {
        return plat::Format("mervox://127.0.0.1:%u/default.mvl",
                            static_cast<unsigned>(m_serverPort));
    }
    CSession* ServerSession() { return m_server.m_host.FindSession("default.mvl"); }
    CSession* Alice() { return m_alice->ClientSession(); }
    // The server's mirror of the id came through Alice's connection.
    bool HeldByAlice() {
        CParty* mirror = ServerSession()->FindParty(ClientAvatarID());
        return mirror != nullptr && mirror->GetNickName() == "Alice" &&
               Alice()->GetLink().GetState() == LinkState::kJoined;
    }
    std::vector<std::string> AliceUsers() {
        auto* list = m_alice->m_window.FindById<plat::CHeadlessListBox>(CListUsers::kListId);
        return list != nullptr ? list->GetLines() : std::vector<std::string>{"<no list>"};
    }
    std::string AliceProof() {
        CIdentitySecret secret;
        std::string problem;
        EXPECT_TRUE(secret.Load(m_alice->m_home.Path(), problem)) << problem;
        return secret.Proof();
    }
    // A peer joined to the session from address, with the block after the session name.
    std::unique_ptr<CTestPeer> JoinPeer(const std::string& address, const std::string& block) {
        auto peer = std::make_unique<CTestPeer>();
        peer->m_pump = m_pump.AsCallback();
        peer->m_localAddress = address;
        EXPECT_TRUE(peer->Connect(m_serverPort));
        EXPECT_TRUE(peer->SendConnectRequest("default.mvl", TestID(10, 9), block));
        TestPacket accepted;
        EXPECT_TRUE(peer->ReceiveType(CTestPeer::kConnectAccepted, accepted));
        return peer;
    }
    // Nothing this test's programs showed, logged or were sent holds the proof.
    void ExpectProofNowhere(const std::string& proof, const std::vector<CTestPeer*>& peers) {
        ASSERT_FALSE(proof.empty());
        for (CTestHostRig* rig : {&m_server, m_alice.get()}) {
            EXPECT_FALSE(rig->SawStatus(proof));
            for (const std::string& line : rig->LogLines()) {
                EXPECT_EQ(line.find(proof), std::string::npos) << line;
            }
        }
        for (const std::string& message : m_messages.m_messages) {
            EXPECT_EQ(message.find(proof), std::string::npos) << message;
        }
        for (CTestPeer* peer : peers) {
            EXPECT_EQ(peer->m_capture.find(proof), std::string::npos);
        }
    }

    CMessageRecorder m_messages;
    uint16_t m_serverPort;
    CTestHostRig m_server;
    std::unique_ptr<CTestHostRig> m_alice;
    CPump m_pump;
};

TEST_F(AvatarOwner, ClaimWithoutTheProofFromTheOwnersOwnAddressIsRefusedAndTheOwnerStays) {
    std::unique_ptr<CTestPeer> squatter = JoinPeer("127.0.0.1", "");
    ASSERT_TRUE(squatter->SendAvatar(TestID(10, 9), ClientAvatarID(), "squatter"));
    TestPacket refusal;
    ASSERT_TRUE(squatter->ReceiveType(CTestPeer::kConnectFailed, refusal));
    EXPECT_EQ(refusal.Text(), "Avatar already present.");
    EXPECT_TRUE(squatter->WaitClosed());

    // A later member reaches Alice's list: her connection is the one it always was, and the
    // server told her nothing before it.
    std::unique_ptr<CTestPeer> later = JoinPeer("127.0.0.3", "");
    ASSERT_TRUE(later->SendAvatar(TestID(10, 9), TestID(300, 1), "Later"));
    ASSERT_TRUE(m_pump.Until([&] { return AliceUsers().size() == 2; }));
    EXPECT_EQ(AliceUsers(), (std::vector<std::string>{"Alice", "Later"}));
    EXPECT_TRUE(HeldByAlice());
    EXPECT_TRUE(m_messages.m_messages.empty()) << ::testing::PrintToString(m_messages.m_messages);
    ExpectProofNowhere(AliceProof(), {squatter.get(), later.get()});
}

TEST_F(AvatarOwner, OwnerCutOffWhileAPeerElsewhereClaimsItsIdComesBackWithItWithinItsDelay) {
    // Both ends of Alice's connection are destroyed by the kernel, as a broken network would.
    const std::string cut =
        plat::Format("ss -K '( dport = :%u or sport = :%u )' >/dev/null 2>&1",
                     static_cast<unsigned>(m_serverPort), static_cast<unsigned>(m_serverPort));
    ASSERT_EQ(std::system(cut.c_str()), 0);
    ASSERT_TRUE(m_pump.Until([&] {
        return ServerSession()->FindParty(ClientAvatarID()) == nullptr &&
               Alice()->GetLink().GetState() != LinkState::kJoined;
    })) << "ss -K did not cut the connection";
    ASSERT_TRUE(Alice()->GetLink().IsRetrying());

    std::unique_ptr<CTestPeer> squatter = JoinPeer("127.0.0.2", "");
    ASSERT_TRUE(squatter->SendAvatar(TestID(10, 9), ClientAvatarID(), "squatter"));
    TestPacket refusal;
    ASSERT_TRUE(squatter->ReceiveType(CTestPeer::kConnectFailed, refusal));
    EXPECT_EQ(refusal.Text(), "Avatar already present.");

    // The first automatic attempt comes after a second.
    EXPECT_TRUE(m_pump.Until([&] { return HeldByAlice(); }, 4000));
    EXPECT_EQ(Alice()->GetLink().GetState(), LinkState::kJoined);
    EXPECT_TRUE(m_messages.m_messages.empty()) << ::testing::PrintToString(m_messages.m_messages);
    ExpectProofNowhere(AliceProof(), {squatter.get()});
}

TEST_F(AvatarOwner, OwnersProofFromAnotherAddressTakesTheAvatarOver) {
    const std::string proof = AliceProof();
    std::unique_ptr<CTestPeer> elsewhere =
        JoinPeer("127.0.0.2", "proof=" + proof + std::string(1, '\0'));
    ASSERT_TRUE(elsewhere->SendAvatar(TestID(10, 9), ClientAvatarID(), "Alice"));
    ASSERT_TRUE(m_pump.Until([&] { return !m_messages.m_messages.empty(); }));
    EXPECT_EQ(
        m_messages.m_messages,
        std::vector<std::string>{"Connection failed: Avatar taken over by a new connection."});
    ASSERT_TRUE(m_pump.Until([&] {
        CParty* mirror = ServerSession()->FindParty(ClientAvatarID());
        return mirror != nullptr && mirror->GetConnection() != nullptr &&
               mirror->GetConnection()->GetPeerAddr() == inet_addr("127.0.0.2");
    }));
    // The one taken over is told, as a refusal, and does not try to take it back.
    EXPECT_TRUE(m_pump.Until([&] { return Alice()->GetConnections().Count() == 0; }));
    EXPECT_FALSE(Alice()->GetLink().IsRetrying());
    ExpectProofNowhere(proof, {elsewhere.get()});
}

// The operator's kick reaches the real client as a refusal with the reason under it; it does
// not come back by itself.
TEST_F(AvatarOwner, OwnerKickedByTheOperatorIsToldWhyAndDoesNotRejoin) {
    const ControlAnswer answer =
        RunServerCommand(m_server.m_host, {"kick", "alice", "enough", "now"});
    EXPECT_TRUE(answer.ok) << answer.text;
    ASSERT_TRUE(m_pump.Until([&] { return !m_messages.m_messages.empty(); }));
    EXPECT_EQ(m_messages.m_messages,
              std::vector<std::string>{
                  "Connection failed: Removed by the server's operator.\nenough now"});
    ASSERT_TRUE(m_pump.Until([&] { return Alice()->GetConnections().Count() == 0; }));
    EXPECT_FALSE(Alice()->GetLink().IsRetrying());
    EXPECT_EQ(Alice()->GetLink().GetState(), LinkState::kOffline);
    EXPECT_EQ(ServerSession()->FindParty(ClientAvatarID()), nullptr);
}

}  // namespace
