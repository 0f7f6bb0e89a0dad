// The host at run time: the idle ring, learning the local address, the session list box.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HostTestSupport.h"
#include "host/Host.h"
#include "platform/headless/HeadlessWindow.h"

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

// A connected loopback pair; the client end's local name is 127.0.0.1.
class LoopbackPair {
public:
    LoopbackPair() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(m_listen, 1) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            return;
        }
        m_client = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(m_client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            return;
        }
        m_server = accept(m_listen, nullptr, nullptr);
    }
    ~LoopbackPair() {
        for (int fd : {m_client, m_server, m_listen}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    int m_listen = -1;
    int m_client = -1;
    int m_server = -1;
};

TEST(HostLocalAddress, OnlyTheFirstSuccessCountsAndAFailureTriesAgain) {
    LoopbackPair pair;
    ASSERT_GE(pair.m_server, 0);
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

    host.LearnLocalAddressFromSocket(pair.m_client);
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
