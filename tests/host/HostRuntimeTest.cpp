// The host at run time: the idle ring, learning the local address, the session list box.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include "HostTestSupport.h"
#include "platform/headless/HeadlessWindow.h"
#include "session/Host.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPeer.h"

namespace {

TEST(HostIdle, RingWithoutWorkEndsAndReturnsFalse) {
    CHost host;
    EXPECT_FALSE(host.Idle());
    EXPECT_EQ(host.m_idleCursor, &host.m_listener);
    CSession* a = new CSession();
    CSession* b = new CSession();
    host.AddSession(a);
    host.AddSession(b);
    EXPECT_FALSE(host.Idle());
    // Two whole rounds from the listener: the cursor stands just after it again.
    EXPECT_EQ(host.m_idleCursor, a);
    EXPECT_FALSE(host.Idle());
    EXPECT_EQ(host.m_idleCursor, b);
}

TEST(HostIdle, CursorOnASessionThatHasGoneRestartsAtTheListener) {
    CHost host;
    CSession gone;
    host.m_idleCursor = &gone;
    EXPECT_FALSE(host.Idle());
    EXPECT_EQ(host.m_idleCursor, &host.m_listener);
}

TEST(HostLocalAddress, OnlyTheFirstSuccessCountsAndAFailureTriesAgain) {
    // A connected loopback client: its local name is 127.0.0.1.
    CLoopbackListener listener;
    CLoopbackPeer client;
    ASSERT_TRUE(client.ConnectTo(listener.Port()));
    CRecordingFrame frame;
    CRecordingWindow window(&frame);
    CHost host;
    host.m_mainWnd = &window;

    const int notASocket = open("/dev/null", O_RDONLY);
    host.LearnLocalAddressFromSocket(notASocket);
    close(notASocket);
    EXPECT_TRUE(IsNull(host.m_hostID));
    ASSERT_EQ(frame.m_lines.size(), 1u);
    EXPECT_EQ(frame.m_lines[0].rfind("Couldn't get our addr from: ", 0), 0u) << frame.m_lines[0];
    EXPECT_NE(frame.m_lines[0], "Couldn't get our addr from: 0");

    host.LearnLocalAddressFromSocket(client.Fd());
    EXPECT_EQ(host.m_hostID.hostAddr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(host.m_hostID.serial, htonl(1));
    const PartyID first = host.m_hostID;

    host.LearnLocalAddressFromSocket(-1);  // already known: not even tried
    EXPECT_TRUE(SameID(host.m_hostID, first));
    EXPECT_EQ(frame.m_lines.size(), 1u);
}

TEST(HostSessionList, OneLinePerSessionWithItsPointer) {
    plat::CHeadlessWindow parent(nullptr);
    std::unique_ptr<plat::CKitListBox> list =
        parent.CreateListBox(plat::KitRect{0, 0, 200, 100}, 1, 0);
    ASSERT_NE(list, nullptr);
    CHost host;
    host.m_sessionListBox = list.get();
    CSession* a = new CSession();
    a->m_name = "a.mvl";
    CSession* b = new CSession();
    b->m_name = "b.mvl";
    host.AddSession(a);
    host.AddSession(b);

    host.UpdateSessionEntry(&host.m_listener);
    EXPECT_EQ(list->GetCount(), 0);
    host.UpdateSessionEntry(a);
    host.UpdateSessionEntry(b);
    a->m_name = "renamed.mvl";
    host.UpdateSessionEntry(a);  // refreshed in its own place
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetText(0), a->GetListText());
    EXPECT_EQ(list->GetItemData(0), a);
    EXPECT_EQ(list->GetItemData(1), b);

    EXPECT_TRUE(host.RemoveSession(a));
    delete a;
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItemData(0), b);
}

}  // namespace
