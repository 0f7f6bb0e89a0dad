// A server host in this process, driven over real loopback connections by test peers that speak
// the packet format: routing of broadcast and direct packets, relaying, mirrors and their
// deletion, unknown types, forged party packets, and the idle service of the connections.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/MySocket.h"
#include "net/Packet.h"
#include "os/Clock.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

constexpr int kQuietMs = 150;  // how long Drain listens before it takes a peer to be done

const PartyID kAnnSession = TestID(10, 1);
const PartyID kBobSession = TestID(10, 2);
const PartyID kCidSession = TestID(10, 3);
const PartyID kAnn = TestID(20, 1);
const PartyID kBob = TestID(20, 2);
const PartyID kCid = TestID(20, 3);
const PartyID kDanSession = TestID(10, 4);
const PartyID kDan = TestID(20, 4);

// A party packet type this program does not know, which the server relays all the same.
constexpr uint16_t kPartyNews = 20;

class SessionRouting : public ::testing::Test {
protected:
    void TearDown() override { plat::SetMonotonicClock({}); }
    // Moves the server's clock past the time within which a peer's lines of one kind are held
    // back.
    void NextStatusWindow() { m_clockAhead += 10'000; }
    int64_t m_clockAhead = 0;

    SessionRouting() : m_server(true, CTestHome::FreePort()) {
        m_server.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };");
    }

    void SetUp() override {
        // The server's clock runs, but a test may move it on: a peer's status lines of one
        // kind come once in ten seconds.
        plat::SetMonotonicClock([this] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count() +
                   m_clockAhead;
        });
        ASSERT_TRUE(m_server.Start());
        m_pump.Add(&m_server.m_host);
        m_session = m_server.m_host.FindSession("default.mvl");
        ASSERT_NE(m_session, nullptr);
    }

    // A peer admitted to the session; when avatar is not null, it has announced its avatar and
    // the server holds the mirror.
    std::unique_ptr<CTestPeer> Join(const PartyID& sessionID, const PartyID& avatar,
                                    const std::string& nick) {
        auto peer = std::make_unique<CTestPeer>();
        peer->m_pump = m_pump.AsCallback();
        EXPECT_TRUE(peer->Connect(m_server.m_port));
        EXPECT_TRUE(peer->SendConnectRequest("default.mvl", sessionID));
        TestPacket accepted;
        EXPECT_TRUE(peer->ReceiveType(CTestPeer::kConnectAccepted, accepted));
        if (!IsNull(avatar)) {
            EXPECT_TRUE(peer->SendAvatar(sessionID, avatar, nick));
            EXPECT_TRUE(m_pump.Until([&] { return m_session->FindParty(avatar) != nullptr; }));
        }
        return peer;
    }

    // Reads and drops whatever the peers have been sent, until none of them gets anything more.
    static void Drain(const std::vector<CTestPeer*>& peers) {
        TestPacket packet;
        for (bool any = true; any;) {
            any = false;
            for (CTestPeer* peer : peers) {
                any = peer->Receive(packet, kQuietMs) || any;
            }
        }
    }

    // Proves that nothing reached a peer before this point: a direct packet of a type the server
    // only relays goes from one peer's avatar to another's, and must be the next packet the
    // addressee reads. Whatever the server had wrongly queued for the addressee comes first.
    static void ExpectMarkerNext(CTestPeer& from, const PartyID& fromAvatar, CTestPeer& to,
                                 const PartyID& toAvatar) {
        ASSERT_TRUE(from.SendPacket(CTestPeer::TextPacket(kPartyNews, CTestPeer::kRouteDirect,
                                                          fromAvatar, toAvatar, "marker")));
        TestPacket packet;
        ASSERT_TRUE(to.Receive(packet));
        EXPECT_EQ(packet.Type(), kPartyNews);
        EXPECT_EQ(packet.Text(), "marker");
    }

    CMySocket* ConnectionOf(const PartyID& avatar) {
        CParty* mirror = m_session->FindParty(avatar);
        return mirror ? mirror->GetConnection() : nullptr;
    }

    CMessageRecorder m_messages;
    CTestHostRig m_server;
    CPump m_pump;
    CSession* m_session = nullptr;
};

}  // namespace

TEST_F(SessionRouting, TwoClientsOnOneAddressHearEachOtherAndTheSecondStaysWhenTheFirstLeaves) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    auto bob = Join(kBobSession, kBob, "bob");
    // Both peers are 127.0.0.1: told apart by connection, not by address.
    TestPacket packet;
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyAdded, packet));  // ann, from the server
    EXPECT_TRUE(SameID(packet.AddedID(), kAnn));
    EXPECT_EQ(packet.AddedNick(), "ann");
    ASSERT_TRUE(ann->ReceiveType(CTestPeer::kPartyAdded, packet));  // bob, relayed
    EXPECT_TRUE(SameID(packet.AddedID(), kBob));

    ASSERT_TRUE(ann->SendText(kAnn, "hello bob"));
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "hello bob");
    EXPECT_TRUE(SameID(packet.Source(), kAnn));
    ExpectMarkerNext(*bob, kBob, *ann, kAnn);  // not echoed back

    ann->Close();
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyDeleted, packet));
    EXPECT_TRUE(SameID(packet.DeletedID(), kAnn));
    EXPECT_TRUE(m_pump.Until([&] { return m_session->GetConnections().Count() == 1; }));
    EXPECT_EQ(m_session->FindParty(kAnn), nullptr);
    CParty* bobMirror = m_session->FindParty(kBob);
    ASSERT_NE(bobMirror, nullptr);
    EXPECT_EQ(bobMirror->GetConnection(), m_session->GetConnections().front());
    // One deletion, for ann only: the next thing bob hears of is a newcomer.
    auto cid = Join(kCidSession, kCid, "cid");
    ASSERT_TRUE(bob->Receive(packet));
    EXPECT_EQ(packet.Type(), CTestPeer::kPartyAdded);
    EXPECT_TRUE(SameID(packet.AddedID(), kCid));
}

TEST_F(SessionRouting, AfterAMemberLeftFromTheMiddleAndANewcomerCameEachLineReachesTheOthersOnce) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    auto bob = Join(kBobSession, kBob, "bob");
    auto cid = Join(kCidSession, kCid, "cid");
    bob->Close();
    ASSERT_TRUE(m_pump.Until([&] { return m_session->GetConnections().Count() == 2; }));
    auto dan = Join(kDanSession, kDan, "dan");
    Drain({ann.get(), cid.get(), dan.get()});

    struct Member {
        CTestPeer* peer;
        PartyID avatar;
        std::string nick;
    };
    const Member members[] = {
        {ann.get(), kAnn, "ann"}, {cid.get(), kCid, "cid"}, {dan.get(), kDan, "dan"}};
    TestPacket packet;
    for (const Member& from : members) {
        SCOPED_TRACE(from.nick);
        ASSERT_TRUE(from.peer->SendText(from.avatar, "from " + from.nick));
        for (const Member& to : members) {
            if (to.peer == from.peer) {
                continue;
            }
            ASSERT_TRUE(to.peer->Receive(packet));
            EXPECT_EQ(packet.Type(), CTestPeer::kPartyText);
            EXPECT_EQ(packet.Text(), "from " + from.nick);
            // Once only, and never back to the one who said it.
            ExpectMarkerNext(*from.peer, from.avatar, *to.peer, to.avatar);
            ExpectMarkerNext(*to.peer, to.avatar, *from.peer, from.avatar);
        }
    }
    // The newcomer's connection is told apart from the others': it may not speak for ann.
    ASSERT_TRUE(dan->SendText(kAnn, "I am ann"));
    EXPECT_TRUE(m_pump.Until([&] { return m_server.SawStatus("dropped forged packet from"); }));
    ExpectMarkerNext(*cid, kCid, *ann, kAnn);
}

TEST_F(SessionRouting, DirectPacketForAMirrorTravelsOnlyTowardsItsOwner) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    auto bob = Join(kBobSession, kBob, "bob");
    auto cid = Join(kCidSession, kCid, "cid");
    Drain({ann.get(), bob.get(), cid.get()});
    TestPacket packet;

    // A party packet of a type this server does not know, from ann to bob: text and data must
    // name their sender as their addressee, so they cannot take this road.
    ASSERT_TRUE(ann->SendPacket(
        CTestPeer::TextPacket(kPartyNews, CTestPeer::kRouteDirect, kAnn, kBob, "psst")));
    ASSERT_TRUE(bob->ReceiveType(kPartyNews, packet));
    EXPECT_EQ(packet.Text(), "psst");
    EXPECT_EQ(packet.Routing(), CTestPeer::kRouteDirect);
    ExpectMarkerNext(*bob, kBob, *cid, kCid);
    ExpectMarkerNext(*bob, kBob, *ann, kAnn);

    // Broadcast, it reaches everybody else.
    ASSERT_TRUE(ann->SendPacket(
        CTestPeer::TextPacket(kPartyNews, CTestPeer::kRouteBroadcast, kAnn, kBob, "all")));
    ASSERT_TRUE(bob->ReceiveType(kPartyNews, packet));
    ASSERT_TRUE(cid->ReceiveType(kPartyNews, packet));
    EXPECT_EQ(packet.Text(), "all");
    ExpectMarkerNext(*bob, kBob, *ann, kAnn);
}

TEST_F(SessionRouting, BroadcastIsRelayedWhateverTheLocalHandling) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    auto bob = Join(kBobSession, kBob, "bob");
    TestPacket packet;
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyAdded, packet));

    // An unknown type for the session: relayed first, then reported.
    std::vector<uint8_t> unknown =
        CTestPeer::Header(64, 99, CTestPeer::kRouteBroadcast, kAnnSession, NullPartyID());
    ASSERT_TRUE(ann->SendPacket(unknown));
    ASSERT_TRUE(bob->Receive(packet));
    EXPECT_EQ(packet.Type(), 99);
    EXPECT_TRUE(m_pump.Until([&] { return m_server.SawStatus("Unknown packet type 99"); }));

    // A direct one is only reported.
    m_server.m_frame.ClearStatusLines();
    NextStatusWindow();
    unknown = CTestPeer::Header(64, 98, CTestPeer::kRouteDirect, kAnnSession, NullPartyID());
    ASSERT_TRUE(ann->SendPacket(unknown));
    EXPECT_TRUE(m_pump.Until([&] { return m_server.SawStatus("Unknown packet type 98"); }));
    ExpectMarkerNext(*ann, kAnn, *bob, kBob);
}

namespace {

// A local party of the server session that, when a packet reaches it, broadcasts a marker of its
// own: a client that reads the relayed packet before the marker had it relayed before the party
// saw it.
class CMarkingParty : public CParty {
public:
    CMarkingParty() {
        SetID(TestID(40, 1));
        SetLocal(true);
        SetPersistent(true);
    }
    void ReceivePacket(PacketHeader*) override {
        const CPacketRef marker =
            BuildTextPacket(kPartyNews, ROUTE_BROADCAST, GetID(), NullPartyID(), "marker");
        if (marker) {
            GetSession()->SendToAll(marker.Get());
        }
        ++m_received;
    }
    int m_received = 0;
};

// The texts of the next news packets a peer reads, up to and including the marker.
std::vector<std::string> NewsUpToMarker(CTestPeer& peer) {
    std::vector<std::string> texts;
    TestPacket packet;
    while (peer.ReceiveType(kPartyNews, packet)) {
        texts.push_back(packet.Text());
        if (texts.back() == "marker") {
            break;
        }
    }
    return texts;
}

}  // namespace

TEST_F(SessionRouting, BroadcastReachesTheOtherConnectionsBeforeALocalPartySeesIt) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    auto bob = Join(kBobSession, kBob, "bob");
    Drain({ann.get(), bob.get()});
    auto owned = std::make_unique<CMarkingParty>();
    CMarkingParty* marking = owned.get();
    ASSERT_TRUE(m_session->AddParty(std::move(owned)));  // owned by the session from here

    ASSERT_TRUE(ann->SendPacket(CTestPeer::TextPacket(kPartyNews, CTestPeer::kRouteBroadcast, kAnn,
                                                      marking->GetID(), "to the server")));
    ASSERT_TRUE(m_pump.Until([&] { return marking->m_received == 1; }));
    // Relayed to bob first, and not back to ann, whose connection it came on.
    EXPECT_EQ(NewsUpToMarker(*bob), (std::vector<std::string>{"to the server", "marker"}));
    EXPECT_EQ(NewsUpToMarker(*ann), (std::vector<std::string>{"marker"}));
}

TEST_F(SessionRouting, SecondAnnouncementOfOneIdMakesASecondMirrorAndBothGoWithTheConnection) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    auto bob = Join(kBobSession, kBob, "bob");
    ASSERT_TRUE(ann->SendAvatar(kAnnSession, kAnn, "ann again"));
    ASSERT_TRUE(m_pump.Until([&] { return m_session->GetParties().size() == 3; }));
    ann->Close();
    TestPacket first, second;
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyDeleted, first));
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyDeleted, second));
    EXPECT_TRUE(SameID(first.DeletedID(), kAnn));
    EXPECT_TRUE(SameID(second.DeletedID(), kAnn));
    EXPECT_EQ(m_session->GetParties().size(), 1u);
}

TEST_F(SessionRouting, AnnouncementOfAModuleKindMakesNoMirror) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    const size_t before = m_session->GetParties().size();
    for (uint8_t kind : std::initializer_list<uint8_t>{6, 8, 9}) {
        std::vector<uint8_t> module = CTestPeer::AvatarAdded(kAnnSession, TestID(30, kind), "mod");
        module[56] = 0;
        module[57] = kind;
        ASSERT_TRUE(ann->SendPacket(module));
    }
    ASSERT_TRUE(ann->SendAvatar(kAnnSession, TestID(31, 1), "honest"));
    ASSERT_TRUE(m_pump.Until([&] { return m_session->FindParty(TestID(31, 1)) != nullptr; }));
    EXPECT_EQ(m_session->GetParties().size(), before + 1);
    for (uint32_t kind : {6u, 8u, 9u}) {
        EXPECT_EQ(m_session->FindParty(TestID(30, kind)), nullptr) << kind;
    }
}

TEST_F(SessionRouting, ListenerReportsAnythingButAConnectRequest) {
    CTestPeer early;
    early.m_pump = m_pump.AsCallback();
    ASSERT_TRUE(early.Connect(m_server.m_port));
    ASSERT_TRUE(early.SendText(kAnn, "too soon"));
    EXPECT_TRUE(m_pump.Until([&] { return m_server.SawStatus("Unknown packet type 11"); }));
    EXPECT_EQ(m_server.m_host.GetListener().GetConnections().Count(), 1);
    EXPECT_EQ(m_session->GetConnections().Count(), 0);
}

namespace {

// Each forgery: what a client sends while speaking for bob, whose avatar came through another
// connection, or while speaking to him under his name.
struct Forgery {
    const char* what;
    std::vector<uint8_t> packet;
};

constexpr uint16_t kMarker = 0x4D4B;

// Module data from one party, addressed to another.
std::vector<uint8_t> DataTo(const PartyID& source, const PartyID& dest) {
    std::vector<uint8_t> packet = CTestPeer::DataPacket(source, 1, {1, 2, 3});
    std::memcpy(packet.data() + 28, &dest, sizeof dest);
    return packet;
}

}  // namespace

TEST_F(SessionRouting, PartyPacketsSpeakingForAnotherConnectionsPartyAreDropped) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    auto bob = Join(kBobSession, kBob, "bob");
    auto cid = Join(kCidSession, kCid, "cid");
    Drain({ann.get(), bob.get(), cid.get()});
    TestPacket packet;

    const Forgery forgeries[] = {
        {"delete bob", CTestPeer::PartyDeleted(kAnnSession, kBob)},
        {"delete nobody", CTestPeer::PartyDeleted(kAnnSession, TestID(20, 77))},
        {"text as bob", CTestPeer::TextPacket(CTestPeer::kPartyText, CTestPeer::kRouteBroadcast,
                                              kBob, kBob, "I am bob")},
        {"direct text as bob",
         CTestPeer::TextPacket(CTestPeer::kPartyText, CTestPeer::kRouteDirect, kBob, kCid, "hi")},
        {"data as bob", CTestPeer::DataPacket(kBob, 1, {1, 2, 3})},
        // Routing and delivery go by dest: a line from ann addressed to bob would be shown under
        // bob's nickname in every transcript, bob's own too.
        {"text from ann to bob",
         CTestPeer::TextPacket(CTestPeer::kPartyText, CTestPeer::kRouteBroadcast, kAnn, kBob,
                               "I am bob")},
        {"direct text from ann to bob",
         CTestPeer::TextPacket(CTestPeer::kPartyText, CTestPeer::kRouteDirect, kAnn, kBob,
                               "I am bob")},
        {"data from ann to bob", DataTo(kAnn, kBob)},
        // Handshake packets broadcast by an admitted client: relayed, a refusal would close
        // every other client's connection.
        {"refusal for everyone",
         CTestPeer::TextPacket(CTestPeer::kConnectFailed, CTestPeer::kRouteBroadcast, kAnnSession,
                               NullPartyID(), "go away")},
        {"acceptance for everyone",
         CTestPeer::Header(56, CTestPeer::kConnectAccepted, CTestPeer::kRouteBroadcast, kAnnSession,
                           NullPartyID())},
        {"request to the session",
         CTestPeer::TextPacket(CTestPeer::kConnectRequest, CTestPeer::kRouteBroadcast, kAnnSession,
                               NullPartyID(), "default.mvl")},
    };
    for (const Forgery& forgery : forgeries) {
        SCOPED_TRACE(forgery.what);
        m_server.m_frame.ClearStatusLines();
        NextStatusWindow();
        ASSERT_TRUE(ann->SendPacket(forgery.packet));
        EXPECT_TRUE(m_pump.Until([&] { return m_server.SawStatus("dropped forged packet from"); }));
        // ann's own next packet is the next thing the others get.
        ASSERT_TRUE(ann->SendPacket(CTestPeer::DataPacket(kAnn, kMarker, {})));
        for (CTestPeer* other : {bob.get(), cid.get()}) {
            ASSERT_TRUE(other->Receive(packet));
            EXPECT_EQ(packet.Type(), CTestPeer::kPartyData);
            EXPECT_EQ(packet.U16(56), kMarker);
        }
        EXPECT_EQ(m_session->GetParties().size(), 3u);
        CParty* bobMirror = m_session->FindParty(kBob);
        ASSERT_NE(bobMirror, nullptr);
        EXPECT_EQ(bobMirror->GetNickName(), "bob");
    }

    // Honest traffic is untouched: ann's own line, and ann's own deletion.
    ASSERT_TRUE(ann->SendText(kAnn, "it's ann"));
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "it's ann");
    ASSERT_TRUE(ann->SendPartyDeleted(kAnnSession, kAnn));
    ASSERT_TRUE(cid->ReceiveType(CTestPeer::kPartyDeleted, packet));
    EXPECT_TRUE(SameID(packet.DeletedID(), kAnn));
    EXPECT_TRUE(m_pump.Until([&] { return m_session->FindParty(kAnn) == nullptr; }));
}

TEST_F(SessionRouting, ServiceConnectionsTakesOneStepPerCallAndResumesWhereItStopped) {
    // Peers without avatars: no mirrors, so closing one sends nothing to the others.
    auto ann = Join(kAnnSession, NullPartyID(), "");
    auto bob = Join(kBobSession, NullPartyID(), "");
    auto cid = Join(kCidSession, NullPartyID(), "");
    m_pump.For(50);  // everything sent and read; every connection idle
    ASSERT_EQ(m_session->GetConnections().size(), 3u);
    std::vector<CMySocket*> connections(m_session->GetConnections().begin(),
                                        m_session->GetConnections().end());
    auto readable = [&] {
        std::string flags;
        for (CMySocket* c : connections) {
            flags += c->IsReadable() ? 'R' : '-';
        }
        return flags;
    };

    // Nothing waiting: a whole round without work ends at the start of the next round.
    bool didWork = true;
    EXPECT_TRUE(m_session->ServiceConnections(didWork));
    EXPECT_FALSE(didWork);

    // A read step that finds nothing still counts as one step.
    for (CMySocket* c : connections) {
        c->OnReceive(0);  // reported readable
    }
    EXPECT_FALSE(m_session->ServiceConnections(didWork));
    EXPECT_TRUE(didWork);
    EXPECT_EQ(readable(), "-RR");
    EXPECT_FALSE(m_session->ServiceConnections(didWork));
    EXPECT_EQ(readable(), "--R");

    // The connection under the cursor goes away: the turn passes to the one that followed it,
    // and the round goes on from there.
    for (CMySocket* c : connections) {
        c->OnReceive(0);
    }
    CMySocket* underCursor = connections[1];
    connections.erase(connections.begin() + 1);
    underCursor->OnClose(0);  // the session drops and destroys it
    EXPECT_FALSE(m_session->ServiceConnections(didWork));
    EXPECT_TRUE(didWork);
    EXPECT_EQ(readable(), "R-");
    // Its write turn and the wrap to the first read turn: the round is complete.
    EXPECT_TRUE(m_session->ServiceConnections(didWork));
    EXPECT_FALSE(didWork);
    EXPECT_FALSE(m_session->ServiceConnections(didWork));
    EXPECT_TRUE(didWork);
    EXPECT_EQ(readable(), "--");
}

// One member floods as much as its packet allowance lets through, several receive steps' worth,
// and another speaks once while the flood waits on the server: the listener hears the speaker
// after at most one step of the flood. Both are on the server's sockets before it runs at all,
// so the order in which the listener reads them is the order the server served them in.
TEST_F(SessionRouting, AFloodingMemberDelaysAnotherMembersPacketByOneStepAtMost) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    auto bob = Join(kBobSession, kBob, "bob");
    auto cid = Join(kCidSession, kCid, "cid");
    Drain({ann.get(), bob.get(), cid.get()});
    CMySocket* annConnection = ConnectionOf(kAnn);
    CMySocket* bobConnection = ConnectionOf(kBob);
    ASSERT_NE(annConnection, nullptr);
    ASSERT_NE(bobConnection, nullptr);
    // Room on the server's side for the whole flood, unread.
    const int room = 1 << 20;
    ASSERT_EQ(::setsockopt(annConnection->GetSocket(), SOL_SOCKET, SO_RCVBUF, &room, sizeof(room)),
              0);

    const std::vector<uint8_t> flood = CTestPeer::DataPacket(kAnn, 1, std::vector<uint8_t>(528));
    constexpr int kStepPackets = CMySocket::kReceiveBufferSize / 600;
    constexpr int kFlood = 270;  // two and a half steps, within the allowance of a burst
    static_assert(kFlood > 2 * kStepPackets);
    ASSERT_EQ(flood.size(), 600u);
    ann->m_pump = nullptr;
    bob->m_pump = nullptr;
    for (int i = 0; i < kFlood; ++i) {
        ASSERT_TRUE(ann->SendPacket(flood));
    }
    const std::vector<uint8_t> spoken = CTestPeer::DataPacket(kBob, 1, std::vector<uint8_t>(8));
    ASSERT_TRUE(bob->SendPacket(spoken));
    auto unread = [](CMySocket* connection) {
        int bytes = 0;
        return ::ioctl(connection->GetSocket(), FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    for (int i = 0; i < 5000 && (unread(annConnection) < kFlood * 600 ||
                                 unread(bobConnection) < static_cast<int>(spoken.size()));
         ++i) {
        ::usleep(1000);
    }
    ASSERT_EQ(unread(annConnection), kFlood * 600) << "the flood waits on the server";
    ASSERT_EQ(unread(bobConnection), static_cast<int>(spoken.size()));

    int floodBefore = 0;
    TestPacket packet;
    for (;;) {
        ASSERT_TRUE(cid->Receive(packet)) << "after " << floodBefore << " of the flood";
        ASSERT_EQ(packet.Type(), CTestPeer::kPartyData);
        if (SameID(packet.Source(), kBob)) {
            break;
        }
        ASSERT_TRUE(SameID(packet.Source(), kAnn));
        ++floodBefore;
    }
    EXPECT_LE(floodBefore, kStepPackets);
}

TEST_F(SessionRouting, ServiceConnectionsWithoutConnectionsIsARoundWithoutWork) {
    CSession empty;
    bool didWork = true;
    EXPECT_TRUE(empty.ServiceConnections(didWork));
    EXPECT_FALSE(didWork);
}

TEST_F(SessionRouting, ShutdownDropsMirrorsWithoutPartyLines) {
    auto ann = Join(kAnnSession, kAnn, "ann");
    m_session->Shutdown();  // the session leaves the host's list, and goes on its next idle pass
    EXPECT_EQ(m_server.m_host.FindSession("default.mvl"), nullptr);
    EXPECT_TRUE(ann->WaitClosed());
    // The host's next idle pass destroys the session with the mirror it still holds.
    ASSERT_TRUE(m_pump.Until([this] { return m_server.m_host.GetClosedSessionCount() == 0; }));
    m_session = nullptr;

    size_t stopped = 0;
    for (const std::string& line : m_server.LogLines()) {
        EXPECT_EQ(line.find("PARTY ann DELETED"), std::string::npos) << line;
        stopped += line.find("4 \"SESSION default.mvl STOPPED\"") != std::string::npos;
    }
    EXPECT_EQ(stopped, 1u);
    EXPECT_TRUE(m_server.SawStatus("disconnected from"));
}
