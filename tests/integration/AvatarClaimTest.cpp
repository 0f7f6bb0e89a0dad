// What a user sees when the server will not let their avatar in: a server host and client hosts
// in this process over loopback, and a peer that claims a user's avatar id first. A refused
// client says why and stays disconnected, with no attempt of its own to join again (reconnecting
// is on, as it is by default); of two clients started from copies of one home (its identity
// secret with it) on one machine, the one that joined last keeps the id and the other is told,
// and does not take it back.
#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/headless/HeadlessListBox.h"
#include "modules/ListUsers.h"
#include "os/Format.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

// A client's own session file: its avatar, and a user list that shows who is present.
std::string ClientSessionFile(const std::string& nick) {
    return plat::Format(
        "Session { sessID {0, 2, 1}; };\n"
        "Avatar { partyID {0, 100, 1}; nickName \"%s\"; };\n"
        "ListUsers { containerID {0, 100, 1}; windowAt {0, 0, 200, 300}; };\n",
        nick.c_str());
}

// The client's avatar id once the client knows its address on the loopback network.
PartyID ClientAvatarID() {
    PartyID id = TestID(100, 1);
    id.hostAddr = htonl(INADDR_LOOPBACK);
    return id;
}

class AvatarClaim : public testing::Test {
protected:
    AvatarClaim() : m_serverPort(CTestHome::FreePort()), m_server(true, m_serverPort) {
        m_server.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };\n");
    }

    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        m_pump.Add(&m_server.m_host);
    }

    // A client of its own home; with identityKey, a home whose identity secret is that one.
    std::unique_ptr<CTestHostRig> StartClient(const std::string& nick,
                                              const std::string& identityKey = "") {
        auto client = std::make_unique<CTestHostRig>(false, CTestHome::FreePort());
        client->AddSessionFile("client.mvl", ClientSessionFile(nick));
        if (!identityKey.empty()) {
            client->m_home.WriteFile("identity.key", identityKey);
        }
        EXPECT_TRUE(client->Start());
        client->ClientSession()->GetLink().SetReconnect(true);
        m_pump.Add(&client->m_host);
        return client;
    }
    // A refused client: offline, with no automatic attempt waiting.
    static void ExpectStaysOut(CTestHostRig& rig) {
        CSession* session = rig.ClientSession();
        EXPECT_EQ(session->GetLink().GetState(), LinkState::kOffline);
        EXPECT_FALSE(session->GetLink().IsRetrying());
        EXPECT_EQ(session->GetLink().GetReconnectSeconds(), 0);
    }
    std::string Location() const {
        return plat::Format("mervox://127.0.0.1:%u/default.mvl",
                            static_cast<unsigned>(m_serverPort));
    }
    static std::vector<std::string> Users(CTestHostRig& rig) {
        auto* list = rig.m_window.FindById<plat::CHeadlessListBox>(CListUsers::kListId);
        return list != nullptr ? list->GetLines() : std::vector<std::string>{"<no list>"};
    }
    CSession* ServerSession() { return m_server.m_host.FindSession("default.mvl"); }

    CMessageRecorder m_messages;
    uint16_t m_serverPort;
    CTestHostRig m_server;
    CPump m_pump;
};

}  // namespace

TEST_F(AvatarClaim, ClientWhoseIdIsHeldFromAnotherMachineIsToldAndStaysOut) {
    CTestPeer squatter;
    squatter.m_pump = m_pump.AsCallback();
    squatter.m_localAddress = "127.0.0.2";
    ASSERT_TRUE(squatter.Connect(m_serverPort));
    ASSERT_TRUE(squatter.SendConnectRequest("default.mvl", TestID(10, 9)));
    ASSERT_TRUE(squatter.SendAvatar(TestID(10, 9), ClientAvatarID(), "squatter"));
    ASSERT_TRUE(m_pump.Until([&] { return ServerSession()->FindParty(ClientAvatarID()); }));

    std::unique_ptr<CTestHostRig> alice = StartClient("Alice");
    ASSERT_TRUE(alice->ClientSession()->ConnectTo(Location()));
    EXPECT_TRUE(m_pump.Until([&] { return !m_messages.m_messages.empty(); }));
    EXPECT_EQ(m_messages.m_messages,
              std::vector<std::string>{"Connection failed: Avatar already present."});
    EXPECT_TRUE(m_pump.Until([&] {
        return alice->ClientSession()->GetConnections().Count() == 0 &&
               ServerSession()->GetConnections().Count() == 1;
    }));
    ExpectStaysOut(*alice);
    CParty* held = ServerSession()->FindParty(ClientAvatarID());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetNickName(), "squatter");
}

TEST_F(AvatarClaim, OfTwoClientsFromCopiesOfOneHomeTheLaterKeepsTheIdAndTheEarlierIsTold) {
    const std::string key = std::string(64, 'a') + "\n";
    std::unique_ptr<CTestHostRig> first = StartClient("Alice", key);
    std::unique_ptr<CTestHostRig> second = StartClient("Alice", key);
    ASSERT_TRUE(first->ClientSession()->ConnectTo(Location()));
    ASSERT_TRUE(m_pump.Until([&] { return ServerSession()->FindParty(ClientAvatarID()); }));

    ASSERT_TRUE(second->ClientSession()->ConnectTo(Location()));
    EXPECT_TRUE(m_pump.Until([&] { return !m_messages.m_messages.empty(); }));
    EXPECT_TRUE(m_pump.Until([&] {
        return first->ClientSession()->GetConnections().Count() == 0 &&
               ServerSession()->GetConnections().Count() == 1 && Users(*second).size() == 1;
    }));
    // Only the earlier one was told; the later one lost the mirror of its old self quietly.
    EXPECT_EQ(
        m_messages.m_messages,
        std::vector<std::string>{"Connection failed: Avatar taken over by a new connection."});
    ExpectStaysOut(*first);
    EXPECT_EQ(Users(*second), std::vector<std::string>{"Alice"});
    EXPECT_EQ(second->ClientSession()->GetConnections().Count(), 1);
    CParty* mirror = ServerSession()->FindParty(ClientAvatarID());
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->GetConnection(), ServerSession()->GetConnections().front());
}
