// Connections over real loopback sockets: the messages of connecting and accepting, the framing
// of the byte stream into packets, the bounded send ring, relaying that skips only the
// connection a packet came on, and an idle connection's cost.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/Packet.h"
#include "net/SocketRouter.h"
#include "sockets/SocketCalls.h"
#include "sockets/SocketErrors.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPeer.h"
#include "support/MessageRecorder.h"
#include "support/TestConnection.h"

namespace {

constexpr int kTimeoutMs = 10000;

PartyID TaggedID(uint32_t tag) {
    PartyID id = NullPartyID();
    id.serial = htonl(tag);
    return id;
}

uint32_t TagOf(const uint8_t* packet) {
    uint32_t tag;
    std::memcpy(&tag, packet + 16, 4);  // source.serial
    return ntohl(tag);
}

// Bytes the kernel holds for a socket that nobody has read yet.
int Unread(int socket) {
    int count = 0;
    ioctl(socket, FIONREAD, &count);
    return count;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_listener.Register());
        ASSERT_TRUE(m_listener.Listen(true, 5));
        sockaddr_in local{};
        ASSERT_EQ(plat::GetSockName(m_listener.GetSocket(), &local), 0);
        m_port = ntohs(local.sin_port);
    }

    void TearDown() override {
        m_outgoing.clear();
        m_listener.m_accepted.clear();
    }

    bool Step() {
        bool stepped = m_listener.StepAll();
        for (auto& connection : m_outgoing) {
            stepped = connection->Step() || stepped;
        }
        return stepped;
    }

    bool Pump(const std::function<bool()>& done, int timeoutMs = kTimeoutMs) {
        return PumpUntil(done, timeoutMs, [this] { return Step(); });
    }

    // Connects a raw peer and waits until the listener has accepted it and the reverse look-up
    // has named it, so that its messages read "localhost" from then on.
    CTestConnection* AcceptPeer(CLoopbackPeer& peer) {
        const size_t before = m_listener.m_accepted.size();
        if (!peer.ConnectTo(m_port)) {
            return nullptr;
        }
        if (!Pump([&] {
                return m_listener.m_accepted.size() > before &&
                       m_listener.m_accepted.back()->GetName() == "localhost";
            })) {
            return nullptr;
        }
        return m_listener.m_accepted.back().get();
    }

    // An outgoing connection to port (host order) on a look-up of name, stepped with the others.
    CTestConnection* StartOutgoing(const char* name, uint16_t port, bool quiet = false) {
        auto connection = std::make_unique<CTestConnection>(&m_log);
        connection->SetQuiet(quiet);
        connection->InitRing(CMySocket::kRingSize);
        connection->SetPort(htons(port));
        if (!connection->Register() || !connection->Resolve(name)) {
            return nullptr;
        }
        m_outgoing.push_back(std::move(connection));
        return m_outgoing.back().get();
    }

    // Waits until connection has read everything the peer sent so far.
    bool Drain(CTestConnection* connection) {
        return Pump([&] {
            return connection->m_closedCount > 0 ||
                   (Unread(connection->GetSocket()) == 0 && !connection->IsReadable());
        });
    }

    std::vector<std::string> m_log;
    CMessageRecorder m_messages;
    CTestConnection m_listener{&m_log};
    uint16_t m_port = 0;
    std::vector<std::unique_ptr<CTestConnection>> m_outgoing;
};

}  // namespace

TEST_F(ConnectionTest, AcceptReportsTheAddressThenTheLookedUpName) {
    CLoopbackPeer peer;
    CTestConnection* connection = AcceptPeer(peer);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"accepted connection from 127.0.0.1",
                                               "remote is localhost"}));
    EXPECT_EQ(connection->GetState(), CSocket::STATE_OPEN);
    EXPECT_EQ(connection->GetPeerAddr(), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(connection->GetPort(), m_listener.GetPort());
    EXPECT_EQ(m_listener.m_learnCount, 1);
    EXPECT_NE(connection->GetSerial(), 0u);
    EXPECT_NE(connection->GetSerial(), m_listener.GetSerial());
    EXPECT_TRUE(m_messages.m_messages.empty());
}

TEST_F(ConnectionTest, AcceptWithNoConnectionObjectResetsThePeer) {
    m_listener.m_refuseNewConnection = true;
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.ConnectTo(m_port));
    ASSERT_TRUE(Pump([&] { return m_listener.HasStatus("out of memory for CMySocket"); }));
    EXPECT_EQ(plat::GetSocketError(), plat::kSockErrNoBuffers);
    ASSERT_TRUE(Pump([&] { return !peer.ReadAvailable(); }));
    EXPECT_TRUE(peer.m_reset);
    EXPECT_TRUE(m_listener.m_accepted.empty());
    EXPECT_EQ(m_listener.GetState(), CSocket::STATE_LISTENING);
}

// An accept notification that finds nothing to accept, and one that reports an error, as the
// socket router would hand them over; only the failed notification closes the listener.
// Accepts that fail in a row (out of descriptors, they would fail thousands of times a second)
// give one status line a second, which counts the ones it left out.
TEST_F(ConnectionTest, FailedAcceptReportsTheErrorAtMostOnceASecondAndDropsTheNewConnection) {
    const struct {
        int error;
        int waitMs;          // before the accept
        const char* status;  // empty: left out
        uint16_t stateAfter;
    } cases[] = {
        {0, 0,
         "Couldn't accept a connection: 10035\n"
         "The network is busy; the call would have had to wait.",
         CSocket::STATE_LISTENING},
        {0, 0, "", CSocket::STATE_LISTENING},
        {plat::kSockErrConnectionAborted, 0, "", CSocket::STATE_IDLE},
        {plat::kSockErrConnectionAborted, 1100,
         "Couldn't accept a connection: 10053 (2 more not shown)\n"
         "The connection was broken off on this computer.",
         CSocket::STATE_IDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        m_log.clear();
        if (c.waitMs > 0) {
            // The rate limit is the subject: a second has to pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
        }
        EXPECT_FALSE(m_listener.OnAccept(c.error, nullptr));
        EXPECT_EQ(m_log,
                  *c.status ? std::vector<std::string>{c.status} : std::vector<std::string>{});
        EXPECT_TRUE(m_listener.m_accepted.empty());
        EXPECT_EQ(m_listener.GetState(), c.stateAfter);
    }
}

TEST_F(ConnectionTest, OutgoingConnectReportsEachStage) {
    CLoopbackListener server;
    CTestConnection* raw = StartOutgoing("127.0.0.1", server.Port());
    ASSERT_NE(raw, nullptr);
    ASSERT_TRUE(Pump([&] { return raw->m_openedCount > 0; }));
    EXPECT_EQ(m_log, (std::vector<std::string>{"waiting to connect.", "connected to localhost"}));
    EXPECT_EQ(raw->GetState(), CSocket::STATE_CONNECTED);
    EXPECT_EQ(raw->m_learnCount, 1);
    CLoopbackPeer peer(server.Accept());
    EXPECT_GE(peer.Fd(), 0);
    EXPECT_TRUE(m_messages.m_messages.empty());
}

TEST_F(ConnectionTest, FailedOutgoingConnectionsCloseWithTheirMessage) {
    const uint16_t unused = UnusedLoopbackPort();
    const struct {
        const char* name;
        const char* message;
        const char* closedAs;
    } cases[] = {
        {"127.0.0.1",
         "Couldn't connect to localhost: 10061\n"
         "Nothing answers on that port: is the server running?",
         "disconnected from localhost"},
        {"nosuchhost.invalid",
         "Couldn't find nosuchhost.invalid: 11001\nNo computer of that name was found.",
         "disconnected from nosuchhost.invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        m_messages.m_messages.clear();
        CTestConnection* raw = StartOutgoing(c.name, unused);
        ASSERT_NE(raw, nullptr);
        ASSERT_TRUE(Pump([&] { return !m_messages.m_messages.empty(); }));
        EXPECT_EQ(m_messages.m_messages, std::vector<std::string>{c.message});
        EXPECT_EQ(raw->m_closedCount, 1);
        ASSERT_FALSE(m_log.empty());
        EXPECT_EQ(m_log.back(), c.closedAs);
        EXPECT_EQ(raw->m_openedCount, 0);
    }
}

// A connection the session makes by itself (a reconnect attempt) shows the same two lines as a
// status line, before it closes, and asks no one to answer a box.
TEST_F(ConnectionTest, QuietConnectionReportsItsFailureAsAStatusLine) {
    CTestConnection* raw = StartOutgoing("127.0.0.1", UnusedLoopbackPort(), true);
    ASSERT_NE(raw, nullptr);
    ASSERT_TRUE(Pump([&] { return raw->m_closedCount > 0; }));
    EXPECT_TRUE(m_messages.m_messages.empty());
    EXPECT_EQ(m_log,
              (std::vector<std::string>{"waiting to connect.",
                                        "Couldn't connect to localhost: 10061\n"
                                        "Nothing answers on that port: is the server running?",
                                        "disconnected from localhost"}));
}

// A multicast address resolves, but a stream connect to it is refused inside the call.
TEST_F(ConnectionTest, ConnectThatCannotBeStartedClosesWithItsMessage) {
    auto connection = std::make_unique<CTestConnection>(&m_log);
    connection->InitRing(CMySocket::kRingSize);
    connection->SetPort(htons(6004));
    ASSERT_TRUE(connection->Register());
    // The look-up's answer, as the socket router hands it over.
    plat::HostEntry entry;
    entry.name = "224.0.0.1";
    entry.addr = plat::InetAddr("224.0.0.1");
    connection->TakeLookupResult(entry);
    EXPECT_FALSE(connection->OnHostResolved(0, sizeof(plat::HostEntry)));
    EXPECT_EQ(m_messages.m_messages,
              std::vector<std::string>{"Couldn't request connection to 224.0.0.1: 10051\n"
                                       "That network cannot be reached from here."});
    EXPECT_EQ(m_log, std::vector<std::string>{"disconnected from 224.0.0.1"});
    EXPECT_EQ(connection->m_closedCount, 1);
    EXPECT_EQ(connection->GetSocket(), -1);
    EXPECT_EQ(connection->m_openedCount, 0);
}

// One recv takes what the socket holds, header and body together, up to the bound of a step: the
// whole packets it brought go over in that step, and the connection keeps only the start of a
// packet whose rest is still on the socket, which the next step reads without waiting for
// another read notification.
TEST_F(ConnectionTest, WholePacketsOfOneReadGoOverInOneStep) {
    CLoopbackPeer peer;
    CTestConnection* connection = AcceptPeer(peer);
    ASSERT_NE(connection, nullptr);
    constexpr int kStep = CMySocket::kReceiveBufferSize;
    const struct {
        uint16_t length;
        int count;
        int firstStep;  // packets handed over by the first step
    } cases[] = {{56, 1, 1},
                 {5000, 1, 1},
                 {4000, 2, 2},
                 {56, 20, 20},
                 {512, kStep / 512, kStep / 512},
                 {512, kStep / 512 + 3, kStep / 512},
                 {1000, kStep / 1000 + 2, kStep / 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.length));
        std::vector<uint8_t> bytes;
        for (int i = 0; i < c.count; ++i) {
            const std::vector<uint8_t> packet = RawPacket(c.length, PKT_PARTY_TEXT, i);
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
        ASSERT_TRUE(peer.Send(bytes));
        // Only the event loop until the data is reported, no steps yet.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return connection->IsReadable() &&
                       Unread(connection->GetSocket()) == static_cast<int>(bytes.size());
            },
            kTimeoutMs));
        connection->ReceiveStep();
        ASSERT_EQ(connection->m_packets.size(), static_cast<size_t>(c.firstStep));
        const int total = static_cast<int>(bytes.size());
        EXPECT_EQ(Unread(connection->GetSocket()), total > kStep ? total - kStep : 0)
            << "one read of a step's bytes at most";
        EXPECT_EQ(connection->HeldTailBytes(), total > kStep ? kStep % c.length : 0)
            << "only the start of a packet is kept";
        // A read that took all it could cannot tell an empty socket from a full one: the next
        // step looks again.
        EXPECT_EQ(connection->IsReadable(), total >= kStep);
        if (total >= kStep) {
            connection->ReceiveStep();
        }
        EXPECT_EQ(connection->HeldTailBytes(), 0);
        ASSERT_EQ(connection->m_packets.size(), static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(TagOf(PacketBytes(connection->m_packets[i].Get())), static_cast<uint32_t>(i));
            EXPECT_EQ(GetLength(connection->m_packets[i].Get()), c.length);
        }
        EXPECT_FALSE(connection->IsReadable()) << "a short read left the socket empty";
        connection->m_packets.clear();
    }
}

// What the packets of one receive step make their owner send on another connection waits for the
// end of the step and then goes in one send: during the step the queue only grows, after it the
// queue is empty without a send step, and the other peer reads every packet in order.
TEST_F(ConnectionTest, SendsThePacketsOfOneStepCauseGoOutTogetherAtItsEnd) {
    CLoopbackPeer peer;
    CTestConnection* connection = AcceptPeer(peer);
    ASSERT_NE(connection, nullptr);
    CLoopbackPeer otherPeer;
    CTestConnection* other = AcceptPeer(otherPeer);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(Pump([&] { return !other->IsWritable(); }));
    constexpr int kCount = 40;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kCount; ++i) {
        const std::vector<uint8_t> packet = RawPacket(600, PKT_PARTY_DATA, i);
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    ASSERT_TRUE(peer.Send(bytes));
    ASSERT_TRUE(
        PumpUntil([&] { return Unread(connection->GetSocket()) == static_cast<int>(bytes.size()); },
                  kTimeoutMs));
    std::vector<int> queued;
    connection->m_onPacket = [&] {
        other->SendPacket(connection->m_packets.back().Get());
        other->SendQueuedNow();
        queued.push_back(other->QueuedCount());
    };
    connection->ReceiveStep();
    ASSERT_EQ(queued.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(queued[i], i + 1) << "nothing goes out while the step hands packets over";
    }
    EXPECT_EQ(other->QueuedCount(), 0) << "all of it went at the end of the step";
    ASSERT_TRUE(Pump([&] {
        otherPeer.ReadAvailable();
        return otherPeer.m_received.size() >= bytes.size();
    }));
    ASSERT_EQ(otherPeer.m_received.size(), bytes.size());
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(TagOf(&otherPeer.m_received[static_cast<size_t>(i) * 600]),
                  static_cast<uint32_t>(i));
    }
}

TEST_F(ConnectionTest, PacketsArriveWholeHoweverTheStreamIsCut) {
    CLoopbackPeer peer;
    CTestConnection* connection = AcceptPeer(peer);
    ASSERT_NE(connection, nullptr);
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> sent;
    const uint16_t lengths[] = {56, 64, 5000, 72, 56, 56, 1000, 80};
    for (uint32_t i = 0; i < std::size(lengths); ++i) {
        sent.push_back(RawPacket(lengths[i], PKT_PARTY_DATA, i));
        stream.insert(stream.end(), sent.back().begin(), sent.back().end());
    }
    const struct {
        const char* name;
        std::vector<size_t> cuts;  // piece sizes; the rest goes in one piece
    } cases[] = {
        {"all in one write", {}},
        {"header in pieces, then body in pieces", {1, 54, 1, 3, 5, 20, 35}},
        {"pieces across packet boundaries", {57, 63, 4999, 3, 70}},
        {"a piece ending exactly at a header", {56, 56, 64, 56}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connection->m_packets.clear();
        size_t offset = 0;
        for (size_t cut : c.cuts) {
            ASSERT_TRUE(peer.Send(stream.data() + offset, cut));
            offset += cut;
            ASSERT_TRUE(Drain(connection));
        }
        ASSERT_TRUE(peer.Send(stream.data() + offset, stream.size() - offset));
        ASSERT_TRUE(Pump([&] { return connection->m_packets.size() >= sent.size(); }));
        ASSERT_EQ(connection->m_packets.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            PacketHeader* packet = connection->m_packets[i].Get();
            ASSERT_EQ(GetLength(packet), sent[i].size());
            EXPECT_EQ(packet->refCount, 1) << "whatever the sender's count said";
            EXPECT_EQ(GetArrivalAddr(packet), htonl(INADDR_LOOPBACK));
            EXPECT_TRUE(connection->ArrivedOn(packet));
            EXPECT_FALSE(m_listener.ArrivedOn(packet));
            const uint8_t* bytes = PacketBytes(packet);
            EXPECT_EQ(std::memcmp(bytes + 2, sent[i].data() + 2, 46), 0) << "header of " << i;
            EXPECT_EQ(std::memcmp(bytes + 56, sent[i].data() + 56, sent[i].size() - 56), 0)
                << "body of " << i;
        }
    }
    EXPECT_EQ(connection->m_closedCount, 0);
}

TEST_F(ConnectionTest, GarbledLengthClosesTheConnection) {
    const uint16_t lengths[] = {0, 55, 5001, 32768, 65535};
    for (uint16_t length : lengths) {
        SCOPED_TRACE(length);
        CLoopbackPeer peer;
        CTestConnection* connection = AcceptPeer(peer);
        ASSERT_NE(connection, nullptr);
        m_log.clear();
        std::vector<uint8_t> bytes = RawPacket(56, PKT_PARTY_TEXT, 1);
        const uint16_t lengthNet = htons(length);
        std::memcpy(&bytes[2], &lengthNet, 2);
        ASSERT_TRUE(peer.Send(bytes));
        ASSERT_TRUE(Pump([&] { return connection->m_closedCount > 0; }));
        EXPECT_EQ(m_log, (std::vector<std::string>{"garbled header from localhost",
                                                   "disconnected from localhost"}));
        EXPECT_TRUE(connection->m_packets.empty());
        EXPECT_EQ(connection->m_closedCount, 1);
    }
}

TEST_F(ConnectionTest, PeerClosingInTheMiddleOfAPacketClosesTheConnection) {
    const struct {
        const char* name;
        size_t sent;  // of a 300-byte packet
        bool reset;
    } cases[] = {
        {"inside the header", 20, false},
        {"inside the body", 156, false},
        {"reset inside the body", 156, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLoopbackPeer peer;
        CTestConnection* connection = AcceptPeer(peer);
        ASSERT_NE(connection, nullptr);
        m_log.clear();
        const std::vector<uint8_t> bytes = RawPacket(300, PKT_PARTY_DATA, 7);
        ASSERT_TRUE(peer.Send(bytes.data(), c.sent));
        ASSERT_TRUE(Drain(connection));
        if (c.reset) {
            peer.Reset();
        } else {
            peer.Close();
        }
        ASSERT_TRUE(Pump([&] { return connection->m_closedCount > 0; }));
        EXPECT_TRUE(connection->m_packets.empty());
        ASSERT_FALSE(m_log.empty());
        EXPECT_EQ(m_log.back(), "disconnected from localhost");
        EXPECT_EQ(connection->m_closedCount, 1);
    }
    // The partly received packets are freed with their connections (the sanitizer build checks).
    m_listener.m_accepted.clear();
}

// Data that comes just before the peer's orderly close is read and handed over before the
// close is noticed: the close is only reported once nothing is left to read.
TEST_F(ConnectionTest, PacketsSentJustBeforeAnOrderlyCloseAllArrive) {
    CLoopbackPeer peer;
    CTestConnection* connection = AcceptPeer(peer);
    ASSERT_NE(connection, nullptr);
    m_log.clear();
    const uint16_t lengths[] = {56, 300, 5000, 56};
    for (uint32_t i = 0; i < std::size(lengths); ++i) {
        ASSERT_TRUE(peer.Send(RawPacket(lengths[i], PKT_PARTY_DATA, i)));
    }
    peer.Close();
    ASSERT_TRUE(Pump([&] { return connection->m_closedCount > 0; }));
    ASSERT_EQ(connection->m_packets.size(), std::size(lengths));
    for (uint32_t i = 0; i < std::size(lengths); ++i) {
        EXPECT_EQ(GetLength(connection->m_packets[i].Get()), lengths[i]);
        EXPECT_EQ(TagOf(PacketBytes(connection->m_packets[i].Get())), i);
    }
    EXPECT_EQ(m_log, std::vector<std::string>{"disconnected from localhost"});
    EXPECT_EQ(connection->m_closedCount, 1);
}

// A peer that writes a burst and closes at once: every packet is handed over, in order, and then
// the close, exactly once, however the burst meets the receive buffer (more than one step's
// packets, more than one buffer, a buffer filled to the byte) and wherever the receiver is when
// the close comes (not yet stepped, or stopped after one step with whole packets still buffered
// and nothing left on the socket). Each case runs many times: the order in which the kernel
// reports data and close varies from one run to the next.
TEST_F(ConnectionTest, BurstThenCloseArrivesWholeThenCloses) {
    const struct {
        const char* name;
        uint16_t length;
        int count;
        bool stepBeforeClose;  // one step takes the first packets before the peer closes
    } cases[] = {
        {"one step's worth and one more", 512, CMySocket::kReceiveBufferSize / 512 + 1, false},
        {"a buffer filled to the byte", 512, CMySocket::kReceiveBufferSize / 512, false},
        {"many buffers of small packets", 296, 800, false},
        {"many buffers of large packets", 5000, 40, false},
        {"close while more than a step waits", 56, CMySocket::kReceiveBufferSize / 56 + 20, true},
        {"close after a step took a buffer of them", 512, CMySocket::kReceiveBufferSize / 512,
         true},
    };
    constexpr int kRounds = 25;
    for (const auto& c : cases) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            CLoopbackPeer peer;
            CTestConnection* connection = AcceptPeer(peer);
            ASSERT_NE(connection, nullptr);
            std::vector<uint8_t> bytes;
            for (int i = 0; i < c.count; ++i) {
                const std::vector<uint8_t> packet = RawPacket(c.length, PKT_PARTY_DATA, i);
                bytes.insert(bytes.end(), packet.begin(), packet.end());
            }
            ASSERT_TRUE(peer.Send(bytes));
            if (c.stepBeforeClose) {
                const int all = static_cast<int>(bytes.size());
                ASSERT_TRUE(PumpUntil(
                    [&] {
                        return connection->IsReadable() && Unread(connection->GetSocket()) == all;
                    },
                    kTimeoutMs));
                connection->ReceiveStep();
                ASSERT_EQ(connection->m_packets.size(),
                          static_cast<size_t>(CMySocket::kReceiveBufferSize / c.length));
                ASSERT_EQ(Unread(connection->GetSocket()),
                          std::max(0, all - CMySocket::kReceiveBufferSize));
            }
            peer.Close();
            ASSERT_TRUE(Pump([&] { return connection->m_closedCount > 0; }));
            ASSERT_EQ(connection->m_packets.size(), static_cast<size_t>(c.count));
            for (int i = 0; i < c.count; ++i) {
                ASSERT_EQ(TagOf(PacketBytes(connection->m_packets[i].Get())),
                          static_cast<uint32_t>(i));
                ASSERT_EQ(GetLength(connection->m_packets[i].Get()), c.length);
            }
            EXPECT_EQ(connection->m_closedCount, 1);
            m_listener.m_accepted.clear();
        }
    }
}

// A step entered again from inside itself (a nested message loop under its status line) must
// return at once: otherwise the inner step reads or sends on the outer one's state and the
// connection is closed twice.
TEST_F(ConnectionTest, StepEnteredAgainFromItsStatusLineReturnsAtOnce) {
    const struct {
        const char* name;
        bool reset;  // the peer resets the connection first
        bool send;   // the send step fails, not the receive step
        const char* status;
    } cases[] = {
        {"garbled header", false, false, "garbled header from localhost"},
        {"read error", true, false,
         "read error on localhost: 10054\nThe other side closed the connection abruptly."},
        {"write error", true, true,
         "write error on localhost: 10054\nThe other side closed the connection abruptly."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLoopbackPeer peer;
        CTestConnection* connection = AcceptPeer(peer);
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(Pump([&] { return !connection->IsWritable(); }));
        m_log.clear();
        bool entered = false;
        connection->m_onStatus = [&](const std::string&) {
            if (entered) {
                return;
            }
            entered = true;
            if (c.send) {
                connection->SendStep();
            } else {
                connection->ReceiveStep();
            }
        };
        if (c.reset) {
            peer.Reset();
            pollfd pfd{connection->GetSocket(), POLLIN, 0};
            ASSERT_EQ(::poll(&pfd, 1, kTimeoutMs), 1) << "the reset arrives";
        } else {
            // A garbled header with more of the stream behind it.
            std::vector<uint8_t> bytes = RawPacket(112, PKT_PARTY_TEXT, 1);
            const uint16_t lengthNet = htons(5001);
            std::memcpy(&bytes[2], &lengthNet, 2);
            ASSERT_TRUE(peer.Send(bytes));
            ASSERT_TRUE(
                PumpUntil([&] { return Unread(connection->GetSocket()) == 112; }, kTimeoutMs));
        }
        if (c.send) {
            CPacketRef packet = BuildConnectAccepted(NullPartyID(), NullPartyID());
            ASSERT_TRUE(packet);
            connection->SendPacket(packet.Get());
            packet.Reset();
            connection->SendStep();
        } else {
            connection->ReceiveStep();
        }
        EXPECT_TRUE(entered);
        EXPECT_EQ(m_log, (std::vector<std::string>{c.status, "disconnected from localhost"}));
        EXPECT_EQ(connection->m_closedCount, 1);
    }
}

// A step entered again from the handler of one of its packets returns at once: the outer step
// still holds the packets behind that one, and hands them over in order.
TEST_F(ConnectionTest, StepFromInsideThePacketHandlerLeavesTheRestToTheOuterStep) {
    CLoopbackPeer peer;
    CTestConnection* connection = AcceptPeer(peer);
    ASSERT_NE(connection, nullptr);
    std::vector<uint8_t> stream = RawPacket(56, PKT_PARTY_TEXT, 1);
    const std::vector<uint8_t> second = RawPacket(56, PKT_PARTY_TEXT, 2);
    stream.insert(stream.end(), second.begin(), second.end());
    ASSERT_TRUE(peer.Send(stream));
    ASSERT_TRUE(PumpUntil([&] { return Unread(connection->GetSocket()) == 112; }, kTimeoutMs));
    size_t afterNested = 0;
    connection->m_onPacket = [connection, &afterNested] {
        if (connection->m_packets.size() == 1) {
            connection->ReceiveStep();
            afterNested = connection->m_packets.size();
        }
    };
    connection->ReceiveStep();
    EXPECT_EQ(afterNested, 1u) << "the nested step handed over nothing";
    ASSERT_EQ(connection->m_packets.size(), 2u);
    EXPECT_EQ(TagOf(PacketBytes(connection->m_packets[0].Get())), 1u);
    EXPECT_EQ(TagOf(PacketBytes(connection->m_packets[1].Get())), 2u);
    EXPECT_EQ(connection->m_closedCount, 0);
}

TEST_F(ConnectionTest, RingHolds999PacketsAndDropsTheNewest) {
    CLoopbackPeer peer;
    CTestConnection* connection = AcceptPeer(peer);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(Pump([&] { return !connection->IsWritable(); }));
    std::vector<CPacketRef> packets;
    for (uint32_t i = 0; i < 1001; ++i) {
        packets.push_back(BuildConnectAccepted(TaggedID(i), NullPartyID()));
        ASSERT_TRUE(packets.back());
    }
    EXPECT_EQ(connection->RingSlots(), CMySocket::kRingStartSize) << "a ring starts small";
    for (int i = 0; i < 1000; ++i) {
        connection->SendPacket(packets[i].Get());
    }
    EXPECT_EQ(connection->RingSlots(), CMySocket::kRingSize) << "and grows as it fills";
    EXPECT_EQ(connection->QueuedCount(), 999);
    EXPECT_EQ(packets[0]->refCount, 2);
    EXPECT_EQ(packets[998]->refCount, 2);
    EXPECT_EQ(packets[999]->refCount, 1) << "the newest packet is dropped";
    EXPECT_TRUE(connection->IsWritable());

    connection->SendStep();  // sends packets[0] and a batch behind it whole, and lets them go
    EXPECT_EQ(packets[0]->refCount, 1);
    const int left = connection->QueuedCount();
    EXPECT_LT(left, 998) << "several packets in the one send";
    connection->SendPacket(packets[1000].Get());
    EXPECT_EQ(connection->QueuedCount(), left + 1);
    EXPECT_EQ(packets[1000]->refCount, 2);

    ASSERT_TRUE(Pump([&] {
        peer.ReadAvailable();
        return peer.m_received.size() >= 1000u * 56;
    }));
    ASSERT_EQ(peer.m_received.size(), 1000u * 56);
    for (uint32_t i = 0; i < 1000; ++i) {
        const uint32_t expected = i < 999 ? i : 1000;
        ASSERT_EQ(TagOf(&peer.m_received[i * 56]), expected) << "packet " << i;
    }
    for (const CPacketRef& packet : packets) {
        EXPECT_EQ(packet->refCount, 1);
    }
    EXPECT_EQ(connection->RingSlots(), CMySocket::kRingStartSize) << "drained, it is small again";
}

// What a join must queue at once goes whole even past the usual 999 packets; the ring then goes
// back to its usual size, where the drop-newest rule holds again. The last packet of the queue
// leaves the connection not writable, without a step to find the ring empty.
TEST_F(ConnectionTest, RoomMadeForAJoinTakesEveryPacketAndTheRingShrinksBack) {
    CLoopbackPeer peer;
    CTestConnection* connection = AcceptPeer(peer);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(Pump([&] { return !connection->IsWritable(); }));
    constexpr uint32_t kJoin = 2500;
    EXPECT_TRUE(connection->MakeRoom(kJoin));
    EXPECT_FALSE(connection->MakeRoom(CMySocket::kRingMaxSize)) << "the growth has a bound";
    for (uint32_t i = 0; i < kJoin; ++i) {
        const CPacketRef packet = BuildConnectAccepted(TaggedID(i), NullPartyID());
        ASSERT_TRUE(packet);
        connection->SendPacket(packet.Get());
    }
    EXPECT_EQ(connection->QueuedCount(), static_cast<int>(kJoin));
    ASSERT_TRUE(Pump([&] {
        peer.ReadAvailable();
        return !connection->IsWritable() && connection->QueuedCount() == 0;
    }));
    ASSERT_TRUE(Pump([&] {
        peer.ReadAvailable();
        return peer.m_received.size() >= kJoin * 56;
    }));
    ASSERT_EQ(peer.m_received.size(), kJoin * 56u);
    for (uint32_t i = 0; i < kJoin; ++i) {
        ASSERT_EQ(TagOf(&peer.m_received[i * 56]), i) << "packet " << i;
    }

    EXPECT_EQ(connection->RingSlots(), CMySocket::kRingStartSize);
    // Back to 999 packets at most.
    for (uint32_t i = 0; i < 1000; ++i) {
        connection->SendPacket(BuildConnectAccepted(TaggedID(i), NullPartyID()).Get());
    }
    EXPECT_EQ(connection->QueuedCount(), 999);

    // One packet: the step that sends it leaves nothing to write.
    ASSERT_TRUE(Pump([&] {
        peer.ReadAvailable();
        return connection->QueuedCount() == 0 && !connection->IsWritable();
    }));
    connection->SendPacket(BuildConnectAccepted(TaggedID(7), NullPartyID()).Get());
    EXPECT_TRUE(connection->IsWritable());
    connection->SendStep();
    EXPECT_FALSE(connection->IsWritable()) << "the ring is empty once the packet has gone";
}

// Accepted and outgoing connections send each packet as it is queued.
TEST_F(ConnectionTest, ConnectionsInBothDirectionsSendWithoutDelay) {
    auto noDelay = [](int socket) {
        int value = 0;
        socklen_t length = sizeof(value);
        return ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 && value != 0;
    };
    CLoopbackPeer peer;
    CTestConnection* accepted = AcceptPeer(peer);
    ASSERT_NE(accepted, nullptr);
    EXPECT_TRUE(noDelay(accepted->GetSocket()));
    CLoopbackListener server;
    CTestConnection* outgoing = StartOutgoing("127.0.0.1", server.Port());
    ASSERT_NE(outgoing, nullptr);
    ASSERT_TRUE(Pump([&] { return outgoing->m_openedCount > 0; }));
    EXPECT_TRUE(noDelay(outgoing->GetSocket()));
}

TEST_F(ConnectionTest, ConnectionThatCannotCarryDataQueuesNothing) {
    CLoopbackPeer peer;
    CTestConnection* noRing = AcceptPeer(peer);
    ASSERT_NE(noRing, nullptr);
    EXPECT_FALSE(noRing->InitRing(0));
    CTestConnection idle(&m_log);
    ASSERT_TRUE(idle.InitRing(CMySocket::kRingSize));
    const CPacketRef packet = BuildConnectAccepted(NullPartyID(), NullPartyID());
    ASSERT_TRUE(packet);
    for (CMySocket* connection : {static_cast<CMySocket*>(noRing), static_cast<CMySocket*>(&idle),
                                  static_cast<CMySocket*>(&m_listener)}) {
        connection->SendPacket(packet.Get());
        EXPECT_EQ(connection->QueuedCount(), 0);
        EXPECT_EQ(packet->refCount, 1) << "no reference taken";
    }
}

// Two users behind one address: what one sends reaches the other, but never goes back on the
// connection it came in on.
TEST_F(ConnectionTest, PacketIsRelayedToEveryConnectionButTheOneItCameOn) {
    CLoopbackPeer peerA;
    CLoopbackPeer peerB;
    CTestConnection* a = AcceptPeer(peerA);
    CTestConnection* b = AcceptPeer(peerB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->GetPeerAddr(), b->GetPeerAddr());
    ASSERT_NE(a->GetSerial(), b->GetSerial());

    const std::vector<uint8_t> bytes = RawPacket(120, PKT_PARTY_TEXT, 42);
    ASSERT_TRUE(peerA.Send(bytes));
    ASSERT_TRUE(Pump([&] { return !a->m_packets.empty(); }));
    PacketHeader* packet = a->m_packets[0].Get();
    EXPECT_EQ(GetArrivalAddr(packet), htonl(INADDR_LOOPBACK)) << "the last hop is still stamped";

    a->SendPacket(packet);
    EXPECT_EQ(a->QueuedCount(), 0);
    EXPECT_EQ(packet->refCount, 1);
    b->SendPacket(packet);
    EXPECT_EQ(b->QueuedCount(), 1);
    EXPECT_EQ(packet->refCount, 2);

    CPacketRef local = BuildConnectAccepted(TaggedID(43), NullPartyID());
    ASSERT_TRUE(local);
    a->SendPacket(local.Get());
    b->SendPacket(local.Get());
    EXPECT_EQ(local->refCount, 3) << "a packet built here goes to every connection";
    local.Reset();

    ASSERT_TRUE(Pump([&] {
        peerB.ReadAvailable();
        peerA.ReadAvailable();
        return peerB.m_received.size() >= 120u + 56 && peerA.m_received.size() >= 56;
    }));
    ASSERT_EQ(peerB.m_received.size(), 120u + 56);
    EXPECT_EQ(std::memcmp(peerB.m_received.data() + 2, bytes.data() + 2, 46), 0);
    EXPECT_EQ(std::memcmp(peerB.m_received.data() + 56, bytes.data() + 56, 64), 0);
    EXPECT_EQ(TagOf(&peerB.m_received[120]), 43u);
    ASSERT_EQ(peerA.m_received.size(), 56u);
    EXPECT_EQ(TagOf(&peerA.m_received[0]), 43u);
    EXPECT_EQ(packet->refCount, 1);
}

TEST_F(ConnectionTest, SendThatWouldBlockResumesWhenThePeerReads) {
    CLoopbackPeer peer;
    CTestConnection* connection = AcceptPeer(peer);
    ASSERT_NE(connection, nullptr);
    constexpr int kCount = 999;
    for (uint32_t i = 0; i < kCount; ++i) {
        const CPacketRef packet = BuildPartyData(TaggedID(i), NullPartyID(), 1, 4935);
        ASSERT_TRUE(packet);
        ASSERT_EQ(GetLength(packet.Get()), 5000);
        connection->SendPacket(packet.Get());
    }
    // The peer does not read: the socket's buffers fill and the sending stops.
    ASSERT_TRUE(Pump([&] { return !connection->IsWritable(); }));
    EXPECT_GT(connection->QueuedCount(), 0);
    ASSERT_TRUE(Pump([&] {
        peer.ReadAvailable();
        return peer.m_received.size() >= kCount * 5000u;
    }));
    ASSERT_EQ(peer.m_received.size(), kCount * 5000u);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(TagOf(&peer.m_received[i * 5000]), i);
    }
    EXPECT_EQ(connection->QueuedCount(), 0);
    EXPECT_EQ(connection->m_closedCount, 0);

    // Once the queue is empty the write notification is off again: the connection is quiet.
    ASSERT_TRUE(Pump([&] { return !Step(); }));
    const double before = CpuSeconds();
    PumpUntil([] { return false; }, 1000, [this] { return Step(); }, 0);
    EXPECT_LT(CpuSeconds() - before, 0.05);
}

TEST_F(ConnectionTest, QuietConnectionsCostNoCpu) {
    CLoopbackPeer peer;
    ASSERT_NE(AcceptPeer(peer), nullptr);
    CLoopbackListener server;
    CTestConnection* raw = StartOutgoing("127.0.0.1", server.Port());
    ASSERT_NE(raw, nullptr);
    ASSERT_TRUE(Pump([&] { return raw->m_openedCount > 0 && !raw->IsWritable(); }));
    CLoopbackPeer serverSide(server.Accept());
    ASSERT_GE(serverSide.Fd(), 0);
    ASSERT_TRUE(Pump([&] { return !Step(); }));

    const double before = CpuSeconds();
    PumpUntil([] { return false; }, 3000, [this] { return Step(); }, 0);
    const double used = CpuSeconds() - before;
    EXPECT_LT(used, 0.05) << "an idle event loop must sleep";
    EXPECT_EQ(raw->m_closedCount, 0);
}
