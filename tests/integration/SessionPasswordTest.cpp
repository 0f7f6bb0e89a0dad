// A client asked for a session's password, through a real server in this process: the server's
// refusal reaches the link's password handler (not a box), the answer joins, a remembered
// password is used by the reconnect and by the next start, one that became wrong is forgotten
// and asked for again; a nickname shown by another avatar is refused with a box and the
// handler that offers the Settings dialog.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/PasswordStore.h"
#include "os/Format.h"
#include "session/Host.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

constexpr const char* kPassword = "sesame 42";

std::string ClientSessionFile(const std::string& nick) {
    return plat::Format(
        "Session { sessID {0, 2, 1}; };\n"
        "Avatar { partyID {0, 100, 1}; nickName \"%s\"; };\n",
        nick.c_str());
}

class SessionPassword : public testing::Test {
protected:
    SessionPassword() : m_serverPort(CTestHome::FreePort()), m_server(true, m_serverPort) {
        m_server.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };\n");
        m_server.AddSessionFile("lobby.mvl", "Session { sessID {0, 1, 2}; };\n");
        SetServerPassword(kPassword);
    }
    void SetServerPassword(const std::string& password) {
        CPasswordStore store;
        store.SetPath(m_server.m_home.Path() + "/passwords");
        std::string problem;
        ASSERT_TRUE(store.Load(problem));
        ASSERT_TRUE(store.Set("lobby.mvl", password));
        ASSERT_TRUE(store.Save());
    }
    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        m_pump.Add(&m_server.m_host);
    }
    // The files of a client home that a later start of the same user finds.
    struct KeptFiles {
        std::string identity;
        std::string remembered;
    };
    // A client on a home of its own, or on one with the files an earlier start left.
    std::unique_ptr<CTestHostRig> StartClient(const KeptFiles* kept = nullptr) {
        auto client = std::make_unique<CTestHostRig>(false, CTestHome::FreePort());
        client->AddSessionFile("client.mvl", ClientSessionFile("Alice"));
        if (kept != nullptr) {
            client->m_home.WriteFile("identity.key", kept->identity);
            client->m_home.WriteFile("remembered-passwords", kept->remembered);
        }
        EXPECT_TRUE(client->Start());
        // The user agrees, once per location, that the password goes over plain TCP.
        client->m_host.SetQuestionHandler(
            [](const std::string&, const std::string&, const std::string&) { return true; });
        CServerLink& link = client->ClientSession()->GetLink();
        link.SetReconnect(true);
        link.SetPasswordHandler([this](const std::string& reason, const std::string& where) {
            m_asked.push_back(reason + " | " + where);
        });
        link.SetNicknameTakenHandler([this] { ++m_nicknameTaken; });
        m_pump.Add(&client->m_host);
        return client;
    }
    std::string Lobby() const {
        return plat::Format("mervox://127.0.0.1:%u/lobby.mvl", static_cast<unsigned>(m_serverPort));
    }
    // The client goes, as a program that ends (its connection with it).
    void StopClient(std::unique_ptr<CTestHostRig>& client) {
        m_pump.Remove(&client->m_host);
        client.reset();
    }
    int LobbyConnections() {
        return m_server.m_host.FindSession("lobby.mvl")->GetConnections().Count();
    }
    bool Joined(CTestHostRig& client) {
        return client.ClientSession()->GetLink().GetState() == LinkState::kJoined &&
               m_server.m_host.FindSession("lobby.mvl")->GetConnections().Count() > 0;
    }

    CMessageRecorder m_messages;
    uint16_t m_serverPort;
    CTestHostRig m_server;
    CPump m_pump;
    std::vector<std::string> m_asked;
    int m_nicknameTaken = 0;
};

TEST_F(SessionPassword, AskedOnceRememberedForTheReconnectAndTheNextStartAskedAgainWhenWrong) {
    std::unique_ptr<CTestHostRig> alice = StartClient();
    ASSERT_TRUE(alice->ClientSession()->ConnectTo(Lobby()));
    ASSERT_TRUE(m_pump.Until([&] { return !m_asked.empty(); }));
    EXPECT_EQ(m_asked, std::vector<std::string>{"Password required. | lobby.mvl on 127.0.0.1"});
    EXPECT_TRUE(m_messages.m_messages.empty());
    CServerLink& link = alice->ClientSession()->GetLink();
    ASSERT_TRUE(link.JoinWithPassword("wrong", false));
    ASSERT_TRUE(m_pump.Until([&] { return m_asked.size() == 2; }));
    EXPECT_EQ(m_asked.back(), "Wrong password. | lobby.mvl on 127.0.0.1");
    ASSERT_TRUE(link.JoinWithPassword(kPassword, false));
    ASSERT_TRUE(m_pump.Until([&] { return Joined(*alice); }));
    EXPECT_EQ(alice->m_home.ReadFile("remembered-passwords"), "");

    // The link is cut: the automatic attempt sends the password again, without asking.
    const std::string cut =
        plat::Format("ss -K '( dport = :%u or sport = :%u )' >/dev/null 2>&1",
                     static_cast<unsigned>(m_serverPort), static_cast<unsigned>(m_serverPort));
    ASSERT_EQ(std::system(cut.c_str()), 0);
    ASSERT_TRUE(m_pump.Until(
        [&] { return alice->ClientSession()->GetLink().GetState() != LinkState::kJoined; }));
    ASSERT_TRUE(m_pump.Until([&] { return Joined(*alice); }, 5000));
    EXPECT_EQ(m_asked.size(), 2u);

    // Not remembered, the next start (the same user: the same identity) asks again; this time
    // it is remembered, owner-only.
    const KeptFiles identity{alice->m_home.ReadFile("identity.key"), ""};
    StopClient(alice);
    ASSERT_TRUE(m_pump.Until([&] { return LobbyConnections() == 0; }));
    std::unique_ptr<CTestHostRig> second = StartClient(&identity);
    ASSERT_TRUE(second->ClientSession()->ConnectTo(Lobby()));
    ASSERT_TRUE(m_pump.Until([&] { return m_asked.size() == 3; }));
    ASSERT_TRUE(second->ClientSession()->GetLink().JoinWithPassword(kPassword, true));
    ASSERT_TRUE(m_pump.Until([&] { return Joined(*second); }));
    const std::string remembered = second->m_home.Path() + "/remembered-passwords";
    struct stat status {};
    ASSERT_EQ(::stat(remembered.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(second->m_home.ReadFile("remembered-passwords").find(kPassword), std::string::npos);
    const KeptFiles kept{second->m_home.ReadFile("identity.key"),
                         second->m_home.ReadFile("remembered-passwords")};
    StopClient(second);
    ASSERT_TRUE(m_pump.Until([&] { return LobbyConnections() == 0; }));

    // The next start of the same user: the remembered password, nothing asked.
    std::unique_ptr<CTestHostRig> again = StartClient(&kept);
    ASSERT_TRUE(again->ClientSession()->ConnectTo(Lobby()));
    ASSERT_TRUE(m_pump.Until([&] { return Joined(*again); }));
    EXPECT_EQ(m_asked.size(), 3u);
    StopClient(again);
    ASSERT_TRUE(m_pump.Until([&] { return LobbyConnections() == 0; }));

    // The server's password changes: the remembered one is wrong, forgotten, and asked for.
    SetServerPassword("another one");
    std::string problem;
    ASSERT_TRUE(m_server.m_host.GetAccess().Reload(std::time(nullptr), problem)) << problem;
    std::unique_ptr<CTestHostRig> later = StartClient(&kept);
    ASSERT_TRUE(later->ClientSession()->ConnectTo(Lobby()));
    ASSERT_TRUE(m_pump.Until([&] { return m_asked.size() == 4; }));
    EXPECT_EQ(m_asked.back(), "Wrong password. | lobby.mvl on 127.0.0.1");
    EXPECT_EQ(later->m_home.ReadFile("remembered-passwords"), "");
    EXPECT_TRUE(m_messages.m_messages.empty()) << ::testing::PrintToString(m_messages.m_messages);
    for (const std::string& line : m_server.LogLines()) {
        EXPECT_EQ(line.find("sesame"), std::string::npos) << line;
    }
    EXPECT_FALSE(m_server.SawStatus("sesame"));
}

TEST_F(SessionPassword, NicknameShownByAnotherAvatarIsRefusedWithABoxAndTheSettingsOffered) {
    CTestPeer other;
    other.m_pump = m_pump.AsCallback();
    other.m_localAddress = "127.0.0.2";
    ASSERT_TRUE(other.Connect(m_serverPort));
    ASSERT_TRUE(other.SendConnectRequest("default.mvl", TestID(10, 9)));
    TestPacket accepted;
    ASSERT_TRUE(other.ReceiveType(CTestPeer::kConnectAccepted, accepted));
    ASSERT_TRUE(other.SendAvatar(TestID(10, 9), TestID(300, 1), "alice"));
    ASSERT_TRUE(m_pump.Until([&] {
        return m_server.m_host.FindSession("default.mvl")->FindParty(TestID(300, 1)) != nullptr;
    }));

    std::unique_ptr<CTestHostRig> alice = StartClient();
    ASSERT_TRUE(alice->ClientSession()->ConnectTo(
        plat::Format("mervox://127.0.0.1:%u/default.mvl", static_cast<unsigned>(m_serverPort))));
    ASSERT_TRUE(m_pump.Until([&] { return m_nicknameTaken == 1; }));
    EXPECT_EQ(m_messages.m_messages,
              std::vector<std::string>{"Connection failed: Nickname already in use."});
    EXPECT_FALSE(alice->ClientSession()->GetLink().IsRetrying());
    EXPECT_TRUE(m_asked.empty());
}

}  // namespace
