// The host at run time: the idle ring, learning the local address, the session list box.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include "HostTestSupport.h"
#include "kit/headless/HeadlessWindow.h"
#include "net/MySocket.h"
#include "os/Format.h"
#include "session/Host.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPeer.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

TEST(HostIdle, RingWithoutWorkEndsAndReturnsFalse) {
    CHost host;
    EXPECT_FALSE(host.Idle());
    EXPECT_EQ(host.GetIdleCursor(), &host.GetListener());
    CSession* a = host.AddSession(std::make_unique<CSession>());
    CSession* b = host.AddSession(std::make_unique<CSession>());
    EXPECT_FALSE(host.Idle());
    // Two whole rounds from the listener: the cursor stands just after it again.
    EXPECT_EQ(host.GetIdleCursor(), a);
    EXPECT_FALSE(host.Idle());
    EXPECT_EQ(host.GetIdleCursor(), b);
}

TEST(HostIdle, CursorOnASessionThatHasGoneRestartsAtTheListener) {
    CHost host;
    CSession* gone = host.AddSession(std::make_unique<CSession>());
    EXPECT_FALSE(host.Idle());
    ASSERT_EQ(host.GetIdleCursor(), gone);
    ASSERT_NE(host.RemoveSession(gone), nullptr);  // and destroyed
    EXPECT_FALSE(host.Idle());
    EXPECT_EQ(host.GetIdleCursor(), &host.GetListener());
}

// Two sessions of a server whose connections both have a read step due: one call of Idle serves
// the first of them in the ring and stops there; the next call serves the other.
TEST(HostIdle, StopsAtTheFirstSessionThatDidWork) {
    CMessageRecorder messages;
    CTestHostRig server(true, CTestHome::FreePort());
    server.AddSessionFile("a.mvl", "Session { sessID {0, 1, 1}; };");
    server.AddSessionFile("b.mvl", "Session { sessID {0, 1, 2}; };");
    ASSERT_TRUE(server.Start());
    CPump pump;
    pump.Add(&server.m_host);
    const char* names[] = {"a.mvl", "b.mvl"};
    CTestPeer peers[2];
    CMySocket* connections[2] = {};
    for (int i = 0; i < 2; ++i) {
        CSession* session = server.m_host.FindSession(names[i]);
        ASSERT_NE(session, nullptr);
        peers[i].m_pump = pump.AsCallback();
        ASSERT_TRUE(peers[i].Connect(server.m_port));
        const PartyID sessionID = TestID(10, static_cast<uint32_t>(i + 1));
        ASSERT_TRUE(peers[i].SendConnectRequest(names[i], sessionID));
        TestPacket accepted;
        ASSERT_TRUE(peers[i].ReceiveType(CTestPeer::kConnectAccepted, accepted));
        ASSERT_EQ(session->GetConnections().Count(), 1);
        connections[i] = session->GetConnections().front();
    }
    pump.Step();  // everything sent and read: no connection has work

    // Both marked readable, as a read notification marks them: a read step that finds nothing
    // still counts as work.
    connections[0]->OnReceive(0);
    connections[1]->OnReceive(0);
    EXPECT_TRUE(server.m_host.Idle());
    EXPECT_NE(connections[0]->IsReadable(), connections[1]->IsReadable()) << "one read, not both";
    EXPECT_TRUE(server.m_host.Idle());
    EXPECT_FALSE(connections[0]->IsReadable() || connections[1]->IsReadable());
    EXPECT_TRUE(messages.m_messages.empty());
}

TEST(HostLocalAddress, OnlyTheFirstSuccessCountsAndAFailureTriesAgain) {
    // A connected loopback client: its local name is 127.0.0.1.
    CLoopbackListener listener;
    CLoopbackPeer client;
    ASSERT_TRUE(client.ConnectTo(listener.Port()));
    CRecordingFrame frame;
    CRecordingWindow window(&frame);
    CHost host;
    host.SetMainWindow(&window);
    // Two client sessions started from their files, and the listener with an id read from a
    // file too: each id's host address is not known.
    CTestHome home("");
    host.UseSessionDir(home.Path() + "/sessions");
    CSession* sessions[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "a.mvl" : "b.mvl";
        home.WriteFile("sessions/" + name,
                       plat::Format("Session { sessID {0, 3, %u}; };\n", unsigned{i + 1}));
        sessions[i] = host.AddSession(std::make_unique<CSession>());
        ASSERT_TRUE(sessions[i]->Start(&host, host.GetSessionDir() + "/" + name));
        ASSERT_EQ(sessions[i]->GetOrigin().role, SessionRole::kClientSession);
        ASSERT_TRUE(SameID(sessions[i]->GetID(), TestID(3, i + 1)));
    }
    home.WriteFile("listener.mvl", "Session { sessID {0, 3, 9}; };\n");
    ASSERT_TRUE(host.GetListener().LoadFile(home.Path() + "/listener.mvl"));
    ASSERT_EQ(host.GetListener().GetOrigin().role, SessionRole::kListener);
    const auto hostAddresses = [&] {
        return std::vector<uint32_t>{sessions[0]->GetID().hostAddr, sessions[1]->GetID().hostAddr,
                                     host.GetListener().GetID().hostAddr};
    };
    const uint32_t unknown = TestID(3, 9).hostAddr;

    const int notASocket = open("/dev/null", O_RDONLY);
    host.LearnLocalAddressFromSocket(notASocket);
    close(notASocket);
    EXPECT_TRUE(IsNull(host.GetHostID()));
    EXPECT_EQ(hostAddresses(), (std::vector<uint32_t>{unknown, unknown, unknown}));
    ASSERT_EQ(frame.m_lines.size(), 1u);
    EXPECT_EQ(frame.m_lines[0].rfind("Couldn't get our addr from: ", 0), 0u) << frame.m_lines[0];
    EXPECT_NE(frame.m_lines[0], "Couldn't get our addr from: 0");

    host.LearnLocalAddressFromSocket(client.Fd());
    EXPECT_EQ(host.GetHostID().hostAddr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(host.GetHostID().serial, htonl(1));
    // The sessions take the address; the listener, which speaks for no session, does not.
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(hostAddresses(), (std::vector<uint32_t>{loopback, loopback, unknown}));
    const PartyID first = host.GetHostID();

    host.LearnLocalAddressFromSocket(-1);  // already known: not even tried
    EXPECT_TRUE(SameID(host.GetHostID(), first));
    EXPECT_EQ(frame.m_lines.size(), 1u);
}

TEST(HostSessionList, OneLinePerSessionWithItsPointer) {
    plat::CHeadlessWindow parent(nullptr);
    std::unique_ptr<plat::CKitListBox> list =
        parent.CreateListBox(plat::KitRect{0, 0, 200, 100}, 1, 0);
    ASSERT_NE(list, nullptr);
    CHost host;
    host.SetSessionListBox(list.get());
    CSession* a = host.AddSession(std::make_unique<CSession>());
    CSession* b = host.AddSession(std::make_unique<CSession>());

    host.UpdateSessionEntry(&host.GetListener());
    EXPECT_EQ(list->GetCount(), 0);
    host.UpdateSessionEntry(a);
    host.UpdateSessionEntry(b);
    const std::string before = list->GetText(0);
    a->AddConnection(std::make_unique<CMySocket>());  // its line now counts one connection
    host.UpdateSessionEntry(a);                       // refreshed in its own place
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_NE(list->GetText(0), before);
    EXPECT_EQ(list->GetText(0), a->GetListText());
    EXPECT_EQ(list->GetItemData(0), a);
    EXPECT_EQ(list->GetItemData(1), b);

    EXPECT_NE(host.RemoveSession(a), nullptr);  // and destroyed
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItemData(0), b);
}

}  // namespace
