// The socket layer: socket error numbers, the socket router's registration and dispatch, host
// look-ups, and the notification rules over real loopback sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "net/Socket.h"
#include "net/SocketRouter.h"
#include "sockets/SocketCalls.h"
#include "sockets/SocketErrors.h"
#include "sockets/SocketEvents.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPeer.h"

namespace {

// A socket that records every notification the socket router hands it and then behaves as the
// base class does.
class CRecordingSocket : public CSocket {
public:
    bool OnHostResolved(int error, int length) override {
        m_lookups.push_back(error);
        // The base result is kept as well as the error, so a test can check what the socket router
        // was told.
        m_lookupResult = CSocket::OnHostResolved(error, length);
        return m_lookupResult;
    }
    bool OnConnect(int error) override {
        m_connects.push_back(error);
        return CSocket::OnConnect(error);
    }
    // Ignores the object offered by the caller and passes m_acceptInto to the base class, so a
    // test decides what the connection is accepted into.
    bool OnAccept(int error, CSocket* newSocket) override {
        ++m_accepts;
        m_acceptResult = CSocket::OnAccept(error, m_acceptInto);
        // Read straight after the base call, before another socket call can replace the error.
        m_acceptError = plat::GetSocketError();
        (void)newSocket;
        return m_acceptResult;
    }
    void OnClose(int error) override {
        m_closes.push_back(error);
        CSocket::OnClose(error);
    }
    // Counts without calling the base class or reading the data, so a test decides when the socket
    // is read and the notification re-enabled.
    void OnReceive(int error) override {
        (void)error;
        ++m_receives;
        if (m_deleteOnReceive) {
            // Needs an object made with new, and no member may be touched after this line.
            delete this;
        }
    }
    void OnSend(int error) override {
        (void)error;
        ++m_sends;
    }

    // Takes the port in host order and fills the base class's address directly, so Connect can be
    // called without a look-up first.
    void SetPeer(uint16_t port) {
        m_addr.sin_family = AF_INET;
        m_addr.sin_port = htons(port);
        m_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    // Plants a handle without opening one. The object closes whatever handle it holds when
    // destroyed, so a test that plants a made-up or shared number must set it back to -1 first.
    void UseHandle(int socket) { m_socket = socket; }

    std::vector<int> m_lookups;
    bool m_lookupResult = false;
    std::vector<int> m_connects;
    int m_accepts = 0;
    // Starts as true so that the false expected after a refused connection can only come from the
    // handler having run.
    bool m_acceptResult = true;
    int m_acceptError = 0;
    // Null stands for having no object to accept into.
    CSocket* m_acceptInto = nullptr;
    std::vector<int> m_closes;
    int m_receives = 0;
    int m_sends = 0;
    bool m_deleteOnReceive = false;
};

// Asks the system which port the socket is really bound to and returns it in host order, so
// callers convert it back before storing it in an address.
uint16_t LocalPort(const CSocket& socket) {
    sockaddr_in local{};
    plat::GetSockName(socket.GetSocket(), &local);
    return ntohs(local.sin_port);
}

// The condition never holds, so this pumps events for the whole time. Tests use it to show that no
// further notification arrives.
void RunFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

}  // namespace

TEST(SocketErrors, ErrnoValuesBecomeTheirSocketErrorNumbers) {
    const struct {
        int err;
        int number;
    } cases[] = {
        {0, 0},
        {EAGAIN, 10035},
        {EINPROGRESS, 10035},  // a non-blocking connect under way reads as would-block
        {EALREADY, 10037},
        {ECONNREFUSED, 10061},
        {ENOBUFS, 10055},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ETIMEDOUT, 10060},
        {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ENOTCONN, 10057},
        {EBADF, 10009},
        {EIO, plat::kSockErrSystemCallFailed},  // no closer number
    };
    // The mapping is not one to one: EAGAIN and EINPROGRESS share 10035, and ECONNRESET and EPIPE
    // share 10054, so errno cannot be recovered from the number.
    for (const auto& c : cases) {
        EXPECT_EQ(plat::SocketErrorFromErrno(c.err), c.number) << "errno " << c.err;
    }
    // The call takes its input from errno, returns the translated number and also stores it for
    // GetSocketError.
    errno = ECONNREFUSED;
    EXPECT_EQ(plat::SetSocketErrorFromErrno(), 10061);
    EXPECT_EQ(plat::GetSocketError(), 10061);
}

TEST(SocketRouter, IsMadeWithTheFirstSocketAndDestroyedWithTheLast) {
    // Holds only if no socket is still registered in this process, so a test that leaked one would
    // make this one fail.
    ASSERT_EQ(CSocketRouter::Instance(), nullptr);
    auto first = std::make_unique<CRecordingSocket>();
    auto second = std::make_unique<CRecordingSocket>();
    ASSERT_TRUE(first->Register());
    CSocketRouter* router = CSocketRouter::Instance();
    ASSERT_NE(router, nullptr);
    ASSERT_TRUE(second->Register());
    EXPECT_EQ(CSocketRouter::Instance(), router);
    EXPECT_EQ(router->GetSockets().size(), 2u);
    first.reset();
    EXPECT_EQ(CSocketRouter::Instance(), router);
    second.reset();
    EXPECT_EQ(CSocketRouter::Instance(), nullptr);

    // The router must come back after it has been destroyed, not just be made once per process.
    CRecordingSocket again;
    ASSERT_TRUE(again.Register());
    EXPECT_NE(CSocketRouter::Instance(), nullptr);
}

TEST(SocketRouter, NotificationGoesToTheFirstMatchingSocketOnly) {
    CRecordingSocket first;
    CRecordingSocket second;
    CRecordingSocket other;
    ASSERT_TRUE(first.Register());
    ASSERT_TRUE(second.Register());
    ASSERT_TRUE(other.Register());
    // Two sockets share a handle number to show that the one registered first wins. The numbers
    // are invented, since dispatch is called directly and no real descriptor is needed.
    first.UseHandle(1000);
    second.UseHandle(1000);
    other.UseHandle(1001);

    CSocketRouter::RouteSocketEvent(1000, plat::kSocketRead, 0);
    CSocketRouter::RouteSocketEvent(1000, plat::kSocketUrgent,
                                    0);                          // not an event of this system
    CSocketRouter::RouteSocketEvent(999, plat::kSocketRead, 0);  // nobody's handle
    EXPECT_EQ(first.m_receives, 1);
    EXPECT_EQ(second.m_receives, 0);
    EXPECT_EQ(other.m_receives, 0);

    // The destructors would otherwise close descriptors that these sockets never opened.
    first.UseHandle(-1);
    second.UseHandle(-1);
    other.UseHandle(-1);
}

TEST(SocketRouter, HandlerThatDestroysItsSocketEndsTheDispatch) {
    auto* doomed = new CRecordingSocket;  // it destroys itself in its handler
    auto after = std::make_unique<CRecordingSocket>();
    ASSERT_TRUE(doomed->Register());
    ASSERT_TRUE(after->Register());
    const int handle = plat::Socket(true);  // doomed owns it and closes it when destroyed
    ASSERT_GE(handle, 0);
    doomed->UseHandle(handle);
    // The second socket would match too, so a dispatch that carried on after the first was deleted
    // would show up in its count.
    after->UseHandle(handle);
    doomed->m_deleteOnReceive = true;
    CSocketRouter::RouteSocketEvent(handle, plat::kSocketRead, 0);
    EXPECT_EQ(after->m_receives, 0);
    // The handle was closed along with doomed, and closing it again could hit an unrelated
    // descriptor that has since been given the same number.
    after->UseHandle(-1);
    after.reset();
    EXPECT_EQ(CSocketRouter::Instance(), nullptr);
}

TEST(Socket, CloseWithoutHandleOnlyClearsThePendingLookup) {
    CRecordingSocket socket;
    ASSERT_TRUE(socket.Register());
    // Resolve returns while the look-up is still pending, and a non-zero task handle marks that
    // state.
    ASSERT_TRUE(socket.Resolve("localhost"));
    EXPECT_NE(socket.GetTaskHandle(), 0u);
    socket.Close();
    EXPECT_EQ(socket.GetTaskHandle(), 0u);
    EXPECT_EQ(socket.GetState(), CSocket::STATE_IDLE);
    EXPECT_EQ(socket.GetSocket(), -1);
    // Gives a late answer time to arrive, so that an empty list means it was really dropped.
    RunFor(500);
    EXPECT_TRUE(socket.m_lookups.empty()) << "a dropped look-up must not complete";
}

TEST(Socket, LookupsByAddressAndByName) {
    // The expected name after a failure is the one asked for. The .invalid domain is reserved and
    // never resolves, while the first two cases depend on the machine's own localhost entries.
    const struct {
        const char* name;
        int error;
        const char* resultName;
    } cases[] = {
        {"127.0.0.1", 0, "localhost"},  // a dotted address goes through the reverse look-up
        {"localhost", 0, "localhost"},
        {"nosuchhost.invalid", plat::kSockErrHostNotFound, "nosuchhost.invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingSocket socket;
        ASSERT_TRUE(socket.Register());
        // Set before the look-up to show that filling in the address leaves the port alone.
        socket.SetPort(htons(6004));
        ASSERT_TRUE(socket.Resolve(c.name));
        // The look-up goes through the system's resolver, hence the generous limit.
        ASSERT_TRUE(PumpUntil([&] { return !socket.m_lookups.empty(); }, 10000));
        EXPECT_EQ(socket.m_lookups[0], c.error);
        EXPECT_EQ(socket.m_lookupResult, c.error == 0);
        EXPECT_EQ(socket.GetTaskHandle(), 0u);
        EXPECT_EQ(socket.GetName(), c.resultName);
        if (c.error == 0) {
            EXPECT_EQ(socket.GetPeerAddr(), htonl(INADDR_LOOPBACK));
            EXPECT_EQ(socket.GetPeerSockAddr().sin_port, htons(6004));
        } else {
            EXPECT_EQ(plat::GetSocketError(), c.error);
        }
    }
}

TEST(Socket, AcceptWithNoObjectResetsThePeer) {
    CRecordingSocket listener;
    ASSERT_TRUE(listener.Register());
    ASSERT_TRUE(listener.Listen(true, 5));
    EXPECT_EQ(listener.GetState(), CSocket::STATE_LISTENING);
    CLoopbackPeer peer;
    // The system completes the handshake from the listen queue, so the peer can connect before
    // OnAccept has run.
    ASSERT_TRUE(peer.ConnectTo(LocalPort(listener)));
    ASSERT_TRUE(PumpUntil([&] { return listener.m_accepts > 0; }, 5000));
    EXPECT_FALSE(listener.m_acceptResult);
    EXPECT_EQ(listener.m_acceptError, plat::kSockErrNoBuffers);
    // Pumps until the peer sees its connection end; m_reset then tells a reset from an orderly
    // close.
    ASSERT_TRUE(PumpUntil([&] { return !peer.ReadAvailable(); }, 5000));
    EXPECT_TRUE(peer.m_reset);
    EXPECT_EQ(listener.GetState(), CSocket::STATE_LISTENING) << "the listener keeps listening";
}

TEST(Socket, ListeningOnAPortInUseFailsAndLeavesTheErrorSet) {
    CRecordingSocket first;
    ASSERT_TRUE(first.Register());
    ASSERT_TRUE(first.Listen(true, 5));
    CRecordingSocket second;
    ASSERT_TRUE(second.Register());
    // LocalPort gives host order, while SetPort takes network order.
    second.SetPort(htons(LocalPort(first)));
    EXPECT_FALSE(second.Listen(true, 5));
    // The failed Listen also gives up its handle, and that clean-up must not overwrite the error
    // that explains the failure.
    EXPECT_EQ(plat::GetSocketError(), plat::kSockErrAddressInUse);
    EXPECT_EQ(second.GetSocket(), -1);
    EXPECT_EQ(second.GetState(), CSocket::STATE_IDLE);
}

// The rules that keep an idle program idle: each notification once, again only after the call
// that re-enables it.
TEST(Socket, NotificationsComeOnceUntilReenabled) {
    CLoopbackListener rawListener;
    CRecordingSocket socket;
    ASSERT_TRUE(socket.Register());
    socket.SetPeer(rawListener.Port());
    ASSERT_TRUE(socket.Connect(true));
    EXPECT_EQ(socket.GetState(), CSocket::STATE_CONNECTING);
    EXPECT_TRUE(socket.m_connects.empty()) << "a stream connect finishes by notification only";
    // The connection is established without rawListener having accepted it, because the system
    // queues it; Accept below just collects the other end.
    ASSERT_TRUE(PumpUntil([&] { return !socket.m_connects.empty(); }, 5000));
    EXPECT_EQ(socket.m_connects[0], 0);
    EXPECT_EQ(socket.GetState(), CSocket::STATE_CONNECTED);
    CLoopbackPeer peer(rawListener.Accept());
    ASSERT_GE(peer.Fd(), 0);

    RunFor(300);
    EXPECT_EQ(socket.m_sends, 1) << "kSocketWrite once when the connection is established";
    EXPECT_EQ(socket.m_receives, 0);

    ASSERT_TRUE(peer.Send("abcdef", 6));
    ASSERT_TRUE(PumpUntil([&] { return socket.m_receives == 1; }, 5000));
    RunFor(200);
    EXPECT_EQ(socket.m_receives, 1) << "no further kSocketRead before the socket is read";

    char buffer[4];
    // Takes four of the six bytes. The read re-enables kSocketRead, and as two bytes are still
    // waiting it is delivered a second time.
    EXPECT_EQ(plat::Recv(socket.GetSocket(), buffer, 4), 4);
    ASSERT_TRUE(PumpUntil([&] { return socket.m_receives == 2; }, 5000))
        << "data still waiting after a read: kSocketRead again";
    EXPECT_EQ(plat::Recv(socket.GetSocket(), buffer, 4), 2);
    // The socket is drained, so this read fails with would-block instead of waiting. It re-enables
    // the notification too, but with nothing left to read none follows.
    EXPECT_EQ(plat::Recv(socket.GetSocket(), buffer, 4), plat::kSocketFailed);
    EXPECT_EQ(plat::GetSocketError(), plat::kSockErrWouldBlock);
    RunFor(200);
    EXPECT_EQ(socket.m_receives, 2);
    // Reading does not re-enable kSocketWrite, so the single one from the connect remains.
    EXPECT_EQ(socket.m_sends, 1);

    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return !socket.m_closes.empty(); }, 5000));
    EXPECT_EQ(socket.m_closes[0], 0);
    EXPECT_EQ(socket.GetState(), CSocket::STATE_IDLE);
    EXPECT_EQ(socket.m_receives, 2) << "an orderly close is kSocketClose, not kSocketRead";
}

TEST(Socket, ConnectToAClosedPortReportsRefused) {
    CRecordingSocket socket;
    ASSERT_TRUE(socket.Register());
    // Nothing listens on this port, so the connection is refused.
    socket.SetPeer(UnusedLoopbackPort());
    ASSERT_TRUE(socket.Connect(true));
    // Connect itself succeeded because the attempt was merely started; the refusal arrives through
    // OnConnect.
    ASSERT_TRUE(PumpUntil([&] { return !socket.m_connects.empty(); }, 5000));
    EXPECT_EQ(socket.m_connects[0], plat::kSockErrConnectionRefused);
    EXPECT_EQ(socket.GetState(), CSocket::STATE_IDLE);
    EXPECT_EQ(socket.GetSocket(), -1);
    // The number must survive the closing of the handle, so that the caller can still report why
    // the connect failed.
    EXPECT_EQ(plat::GetSocketError(), plat::kSockErrConnectionRefused);
}

// A datagram connect finishes inside the call; a stream connect on this system never does (the
// rearming test above sees it still connecting when Connect returns).
TEST(Socket, ConnectThatCompletesAtOnceCallsOnConnectBeforeReturning) {
    CRecordingSocket socket;
    ASSERT_TRUE(socket.Register());
    socket.SetPeer(UnusedLoopbackPort());
    // Connecting a datagram socket just records the peer's address and sends nothing, so an unused
    // port does not matter.
    ASSERT_TRUE(socket.Connect(false));
    // Checked before any events are pumped, so the entry must have been made inside Connect.
    EXPECT_EQ(socket.m_connects, std::vector<int>{0});
    EXPECT_EQ(socket.GetState(), CSocket::STATE_CONNECTED);
    RunFor(200);
    EXPECT_EQ(socket.m_connects.size(), 1u) << "no kSocketConnect afterwards";
}

// Every TCP connection, outgoing or accepted, probes a silent peer and gives up on one that
// stopped answering within about two minutes, so that a peer whose machine vanished goes.
TEST(ConnectionOptions, OutgoingAndAcceptedSocketsNoticeAVanishedPeerWithinTwoMinutes) {
    const int listener = plat::Socket(true);
    ASSERT_NE(listener, plat::kNoSocket);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(plat::Bind(listener, addr), 0);
    ASSERT_EQ(plat::Listen(listener, 1), 0);
    // The bind left the port to the system, so the address is read back to learn which one the
    // outgoing socket has to connect to.
    ASSERT_EQ(plat::GetSockName(listener, &addr), 0);
    const int outgoing = plat::Socket(true);
    ASSERT_NE(outgoing, plat::kNoSocket);
    // The result is not checked because a non-blocking connect normally reports that it is still
    // under way; the poll on the listener shows when it has gone through.
    plat::Connect(outgoing, addr);
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1);
    const int accepted = plat::Accept(listener, nullptr);
    ASSERT_NE(accepted, plat::kNoSocket);

    // The two sockets come from different calls, Socket and Accept, so each has to be checked for
    // the options.
    for (const int fd : {outgoing, accepted}) {
        SCOPED_TRACE(fd == outgoing ? "outgoing" : "accepted");
        auto option = [fd](int level, int name) {
            // If getsockopt fails, -1 stays and also fails the greater-than-zero checks below.
            int value = -1;
            socklen_t length = sizeof(value);
            EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0);
            return value;
        };
        EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        // Seconds until an idle connection is given up: the wait before the first probe plus one
        // interval for each unanswered probe. An idle time of 60 with 6 probes 10 seconds apart
        // would make 120, within the limit.
        const int silentS = option(IPPROTO_TCP, TCP_KEEPIDLE) +
                            option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
        EXPECT_GT(silentS, 0);
        EXPECT_LE(silentS, 130);
        // Keep-alive probes cover an idle connection; this option, in milliseconds, limits how
        // long sent data may stay unacknowledged. Zero would mean the system default, which is why
        // it must be positive.
        const int unacknowledgedMs = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
        EXPECT_GT(unacknowledgedMs, 0);
        EXPECT_LE(unacknowledgedMs, 130000);
    }
    // These are bare descriptors with no CSocket to own them, so the test closes them itself.
    plat::CloseSocket(accepted);
    plat::CloseSocket(outgoing);
    plat::CloseSocket(listener);
}
