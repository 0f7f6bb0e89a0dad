// Text chat end to end: a server host and two client hosts in this process, on homes of their
// own, joined over loopback. A line typed at one client, as a user types it, reaches the other's
// transcript under the sender's nickname and the sender's own; both user lists show both users,
// and a client that leaves leaves the other's list. A client that joins a crowded session shows
// no join line for those already there, however many reads their announcements take.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/headless/HeadlessEdit.h"
#include "kit/headless/HeadlessListBox.h"
#include "modules/ListUsers.h"
#include "modules/TextIOWnd.h"
#include "net/MySocket.h"
#include "os/Format.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

// A client's own session file: its avatar and the text and user list modules, which send
// through the avatar.
std::string ClientSessionFile(int serial, const std::string& nick) {
    return plat::Format(
        "Session { sessID {0, 2, %d}; };\n"
        "Avatar { partyID {0, 100, %d}; nickName \"%s\"; };\n"
        "TextIO { containerID {0, 100, %d}; windowAt {0, 0, 400, 300};\n"
        "         textOutAt {0, 0, 400, 240}; textInAt {0, 244, 400, 56}; };\n"
        "ListUsers { containerID {0, 100, %d}; windowAt {408, 0, 200, 300}; };\n",
        serial, serial, nick.c_str(), serial, serial);
}

class TextChat : public testing::Test {
protected:
    // Every member of these sessions comes from this machine's one address, which a server
    // otherwise lets connect thirty times a minute.
    TextChat()
        : m_serverPort(CTestHome::FreePort()),
          m_server(true, m_serverPort, "connect_rate=0\nmax_per_address=0\n") {
        m_server.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; ConnectMax 8; };\n");
    }

    std::unique_ptr<CTestHostRig> StartClient(int serial, const std::string& nick) {
        auto client = std::make_unique<CTestHostRig>(false, CTestHome::FreePort());
        client->AddSessionFile("client.mvl", ClientSessionFile(serial, nick));
        EXPECT_TRUE(client->Start());
        return client;
    }
    std::string Location() const {
        return plat::Format("mervox://127.0.0.1:%u/default.mvl",
                            static_cast<unsigned>(m_serverPort));
    }

    static plat::CHeadlessEdit* Input(CTestHostRig& rig) {
        return rig.m_window.FindById<plat::CHeadlessEdit>(TextIOWnd::kInputId);
    }
    // The transcript's chat lines, without the program's own "*** " lines.
    static std::string Chat(CTestHostRig& rig) {
        const std::string text = Transcript(rig);
        std::string chat;
        size_t at = 0;
        while (at < text.size()) {
            size_t next = text.find("\r\n", at + 1);
            if (next == std::string::npos) {
                next = text.size();
            }
            const std::string line = text.substr(at, next - at);
            if (line.rfind("\r\n*** ", 0) != 0) {
                chat += line;
            }
            at = next;
        }
        return chat;
    }

    static std::string Transcript(CTestHostRig& rig) {
        auto* edit = rig.m_window.FindById<plat::CHeadlessEdit>(TextIOWnd::kTranscriptId);
        return edit != nullptr ? edit->GetWindowText() : "<no transcript>";
    }
    static std::vector<std::string> Users(CTestHostRig& rig) {
        auto* list = rig.m_window.FindById<plat::CHeadlessListBox>(CListUsers::kListId);
        return list != nullptr ? list->GetLines() : std::vector<std::string>{"<no list>"};
    }

    uint16_t m_serverPort;
    CTestHostRig m_server;
};

TEST_F(TextChat, TypedLineReachesBothTranscriptsAndListsFollowTheUsers) {
    ASSERT_TRUE(m_server.Start());
    std::unique_ptr<CTestHostRig> alice = StartClient(1, "Alice");
    std::unique_ptr<CTestHostRig> bob = StartClient(2, "Bob");
    ASSERT_NE(alice->ClientSession(), nullptr);
    ASSERT_NE(bob->ClientSession(), nullptr);
    EXPECT_EQ(Users(*alice), (std::vector<std::string>{"Alice"}));

    {
        CPump pump;
        pump.Add(&m_server.m_host);
        pump.Add(&alice->m_host);
        pump.Add(&bob->m_host);

        ASSERT_TRUE(alice->ClientSession()->ConnectTo(Location()));
        ASSERT_TRUE(pump.Until([&] {
            return alice->ClientSession()->GetLink().GetState() == LinkState::kJoined &&
                   !alice->ClientSession()->GetLink().IsReadingRoster();
        }));
        ASSERT_TRUE(bob->ClientSession()->ConnectTo(Location()));
        const std::vector<std::string> aliceSees{"Alice", "Bob"};
        const std::vector<std::string> bobSees{"Bob", "Alice"};
        EXPECT_TRUE(pump.Until([&] {
            return Users(*alice) == aliceSees && Users(*bob) == bobSees;
        })) << "Alice sees "
            << testing::PrintToString(Users(*alice)) << ", Bob sees "
            << testing::PrintToString(Users(*bob));

        // Alice types a line and presses Enter.
        plat::CHeadlessEdit* input = Input(*alice);
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->TypeText("Hello, Bob"));
        ASSERT_TRUE(input->KeyEnter());
        EXPECT_EQ(input->GetWindowText(), "");
        // Bob came after Alice: her transcript says so.
        EXPECT_EQ(Transcript(*alice), "\r\n*** Bob joined\r\nAlice:  Hello, Bob");
        EXPECT_TRUE(pump.Until([&] { return Chat(*bob) == "\r\nAlice:  Hello, Bob"; }))
            << testing::PrintToString(Transcript(*bob));

        // And Bob answers; nothing comes back twice to either side.
        ASSERT_TRUE(Input(*bob)->TypeText("Hi"));
        ASSERT_TRUE(Input(*bob)->KeyEnter());
        const std::string both = "\r\nAlice:  Hello, Bob\r\nBob:  Hi";
        EXPECT_TRUE(pump.Until([&] { return Chat(*alice) == both; }))
            << testing::PrintToString(Transcript(*alice));
        // Each side's next line from the other is the one typed after: a second copy of a line
        // would come before it.
        ASSERT_TRUE(Input(*alice)->TypeText("Bye"));
        ASSERT_TRUE(Input(*alice)->KeyEnter());
        const std::string bye = both + "\r\nAlice:  Bye";
        EXPECT_TRUE(pump.Until([&] { return Chat(*bob) != both; }));
        EXPECT_EQ(Chat(*bob), bye);
        ASSERT_TRUE(Input(*bob)->TypeText("Later"));
        ASSERT_TRUE(Input(*bob)->KeyEnter());
        const std::string later = bye + "\r\nBob:  Later";
        EXPECT_TRUE(pump.Until([&] { return Chat(*alice) != bye; }));
        EXPECT_EQ(Chat(*alice), later);
        EXPECT_EQ(Chat(*bob), later);
    }

    // Bob quits: his host goes, and with it his connection.
    bob.reset();
    CPump pump;
    pump.Add(&m_server.m_host);
    pump.Add(&alice->m_host);
    EXPECT_TRUE(pump.Until([&] { return Users(*alice) == std::vector<std::string>{"Alice"}; }))
        << testing::PrintToString(Users(*alice));
    EXPECT_TRUE(
        pump.Until([&] { return m_server.ClientSession()->GetConnections().Count() == 1; }));
}

// A session with about a hundred members already: their announcements fill more than one
// receive buffer of the newcomer's connection, and none of them is shown as joining; the first
// member who comes after is. That line is the marker: nothing may stand before it.
TEST_F(TextChat, ThoseAlreadyPresentAreNotShownJoiningAlsoWhenTheirAnnouncementsFillSeveralReads) {
    m_server.AddSessionFile("crowd.mvl", "Session { sessID {0, 1, 2}; };\n");
    ASSERT_TRUE(m_server.Start());
    CPump pump;
    pump.Add(&m_server.m_host);
    CSession* crowd = m_server.m_host.FindSession("crowd.mvl");
    ASSERT_NE(crowd, nullptr);

    auto join = [&](uint32_t serial, const std::string& nick) {
        auto peer = std::make_unique<CTestPeer>();
        peer->m_pump = pump.AsCallback();
        TestPacket accepted;
        EXPECT_TRUE(peer->Connect(m_serverPort) &&
                    peer->SendConnectRequest("crowd.mvl", TestID(30, serial)) &&
                    peer->ReceiveType(CTestPeer::kConnectAccepted, accepted) &&
                    peer->SendAvatar(TestID(30, serial), TestID(40, serial), nick))
            << nick;
        return peer;
    };
    constexpr int kPresent = 100;
    std::vector<std::unique_ptr<CTestPeer>> present;
    size_t rosterBytes = 0;
    // Long nicknames, so that a hundred announcements are more than one read takes.
    const std::string tail(1000, 'x');
    for (int i = 1; i <= kPresent; ++i) {
        const std::string nick = plat::Format("member-%03d-", i) + tail;
        present.push_back(join(static_cast<uint32_t>(i), nick));
        rosterBytes += CTestPeer::AvatarAdded(TestID(30, 1), TestID(40, 1), nick).size();
    }
    ASSERT_GT(rosterBytes, static_cast<size_t>(CMySocket::kReceiveBufferSize) * 3 / 2);
    ASSERT_TRUE(pump.Until([&] { return crowd->GetParties().size() >= kPresent; }));

    std::unique_ptr<CTestHostRig> alice = StartClient(1, "Alice");
    ASSERT_NE(alice->ClientSession(), nullptr);
    pump.Add(&alice->m_host);
    ASSERT_TRUE(alice->ClientSession()->ConnectTo(
        plat::Format("mervox://127.0.0.1:%u/crowd.mvl", static_cast<unsigned>(m_serverPort))));
    ASSERT_TRUE(pump.Until([&] {
        return Users(*alice).size() == kPresent + 1 &&
               !alice->ClientSession()->GetLink().IsReadingRoster();
    })) << Users(*alice).size();

    std::unique_ptr<CTestPeer> newcomer = join(kPresent + 1, "newcomer");
    ASSERT_TRUE(pump.Until([&] { return Transcript(*alice).find("joined") != std::string::npos; }));
    EXPECT_EQ(Transcript(*alice), "\r\n*** newcomer joined");
    EXPECT_EQ(Users(*alice).size(), kPresent + 2u);
}

}  // namespace
