// A server host in this process attacked over real loopback connections by test peers that speak
// the packet format: claims of an avatar id that another connection holds, announcements the
// server cannot read or could not announce again, deletions of one's own avatar however they are
// routed, the per-connection limits on parties, text and packets, and what peers can make the
// event log say. The limits run on a clock the test holds
// still and moves on by hand. Every absence is proved by a marker packet that must come after.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/MySocket.h"
#include "os/Clock.h"
#include "os/Format.h"
#include "session/Party.h"
#include "session/ServerAdmission.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

const PartyID kAnnSession = TestID(10, 1);
const PartyID kBobSession = TestID(10, 2);
const PartyID kCidSession = TestID(10, 3);
const PartyID kDanSession = TestID(10, 4);
const PartyID kAnn = TestID(20, 1);
const PartyID kBob = TestID(20, 2);
const PartyID kCid = TestID(20, 3);
const PartyID kDan = TestID(20, 4);

constexpr uint16_t kMarkerFormat = 0x4D4B;  // a data packet that ends what a peer looks at
constexpr uint16_t kFloodFormat = 0x464C;

// A server with one session, default.mvl, on a home of its own.
class CServer {
public:
    explicit CServer(const std::string& startupKeys = "")
        : m_rig(true, CTestHome::FreePort(), startupKeys) {
        m_rig.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };");
    }

    bool Start() {
        if (!m_rig.Start()) {
            return false;
        }
        m_pump.Add(&m_rig.m_host);
        m_session = m_rig.m_host.FindSession("default.mvl");
        return m_session != nullptr;
    }

    // A peer admitted to the session (from the given local address when not empty), with
    // nothing announced yet.
    std::unique_ptr<CTestPeer> Join(const PartyID& sessionID, const std::string& from = "") {
        auto peer = std::make_unique<CTestPeer>();
        peer->m_pump = m_pump.AsCallback();
        peer->m_localAddress = from;
        EXPECT_TRUE(peer->Connect(m_rig.m_port));
        EXPECT_TRUE(peer->SendConnectRequest("default.mvl", sessionID));
        TestPacket accepted;
        EXPECT_TRUE(peer->ReceiveType(CTestPeer::kConnectAccepted, accepted));
        return peer;
    }

    // The same, with its avatar announced and mirrored at the server.
    std::unique_ptr<CTestPeer> JoinAs(const PartyID& sessionID, const PartyID& avatar,
                                      const std::string& nick, const std::string& from = "") {
        auto peer = Join(sessionID, from);
        EXPECT_TRUE(peer->SendAvatar(sessionID, avatar, nick));
        EXPECT_TRUE(m_pump.Until([&] { return m_session->FindParty(avatar) != nullptr; }));
        return peer;
    }

    int StatusCount(const std::string& text) const {
        int count = 0;
        for (const std::string& line : m_rig.m_frame.GetStatusLines()) {
            count += line.find(text) != std::string::npos;
        }
        return count;
    }

    int LogCount(const std::string& text) const {
        int count = 0;
        for (const std::string& line : m_rig.LogLines()) {
            count += line.find(text) != std::string::npos;
        }
        return count;
    }

    // The number of the session's parties that came through the connection.
    int MirrorsThrough(const CMySocket* connection) const {
        int count = 0;
        for (CParty* party : m_session->GetParties()) {
            count += party->GetConnection() == connection;
        }
        return count;
    }

    CMySocket* ConnectionOf(const PartyID& avatar) const {
        CParty* mirror = m_session->FindParty(avatar);
        return mirror ? mirror->GetConnection() : nullptr;
    }

    CTestHostRig m_rig;
    CPump m_pump;
    CSession* m_session = nullptr;
};

// Reads packets until the marker from the given party comes; the packets before it are kept.
bool ReadUntilMarker(CTestPeer& peer, const PartyID& from, std::vector<TestPacket>& before) {
    before.clear();
    TestPacket packet;
    while (peer.Receive(packet)) {
        if (packet.Type() == CTestPeer::kPartyData && packet.U16(56) == kMarkerFormat &&
            SameID(packet.Source(), from)) {
            return true;
        }
        before.push_back(packet);
    }
    return false;
}

bool SendMarker(CTestPeer& peer, const PartyID& from) {
    return peer.SendPacket(CTestPeer::DataPacket(from, kMarkerFormat, {}));
}

// The sender's marker read by every receiver: whatever they had been sent before is dropped.
void Settle(CTestPeer& sender, const PartyID& id, const std::vector<CTestPeer*>& receivers) {
    ASSERT_TRUE(SendMarker(sender, id));
    std::vector<TestPacket> before;
    for (CTestPeer* receiver : receivers) {
        ASSERT_TRUE(ReadUntilMarker(*receiver, id, before));
    }
}

// The packets' types, for the messages of a failed expectation.
std::vector<uint16_t> Types(const std::vector<TestPacket>& packets) {
    std::vector<uint16_t> types;
    for (const TestPacket& packet : packets) {
        types.push_back(packet.Type());
    }
    return types;
}

class ServerSecurity : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMonotonicClock([this] { return m_now; });
    }
    void TearDown() override { plat::SetMonotonicClock({}); }

    CMessageRecorder m_messages;
    int64_t m_now = 5'000'000;
};

// The announcement of an avatar, with its party description starting at 64 (see
// CTestPeer::AvatarAdded); the byte offsets below are the description's fields.
constexpr size_t kDesc = 64;

void Put16(std::vector<uint8_t>& p, size_t offset, uint16_t value) {
    p[offset] = static_cast<uint8_t>(value >> 8);
    p[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

// ---- Avatar ids ----

TEST_F(ServerSecurity, ClaimOfAnIdHeldFromAnotherAddressIsRefusedAndToldWhy) {
    CServer server;
    ASSERT_TRUE(server.Start());
    auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
    auto bob = server.JoinAs(kBobSession, kBob, "bob");
    Settle(*ann, kAnn, {bob.get()});
    // Another machine: another address of the loopback network.
    auto squatter = server.Join(kCidSession, "127.0.0.2");
    ASSERT_TRUE(squatter->SendAvatar(kCidSession, kAnn, "not ann"));

    TestPacket packet;
    ASSERT_TRUE(squatter->ReceiveType(CTestPeer::kConnectFailed, packet));
    EXPECT_EQ(packet.Text(), "Avatar already present.");
    EXPECT_TRUE(squatter->WaitClosed());

    // Nothing of the claim reached the others, and ann still speaks as herself.
    std::vector<TestPacket> before;
    ASSERT_TRUE(SendMarker(*ann, kAnn));
    ASSERT_TRUE(ReadUntilMarker(*bob, kAnn, before));
    EXPECT_TRUE(before.empty()) << testing::PrintToString(Types(before));
    CParty* annMirror = server.m_session->FindParty(kAnn);
    ASSERT_NE(annMirror, nullptr);
    EXPECT_EQ(annMirror->GetNickName(), "ann");
    EXPECT_TRUE(
        server.m_pump.Until([&] { return server.m_session->GetConnections().Count() == 2; }));
    EXPECT_EQ(server.LogCount("PARTY not ann REFUSED"), 1);
}

TEST_F(ServerSecurity, ClaimFromTheHoldersAddressTakesTheIdOverFromTheStaleConnection) {
    CServer server;
    ASSERT_TRUE(server.Start());
    auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
    auto bob = server.JoinAs(kBobSession, kBob, "bob");
    Settle(*ann, kAnn, {bob.get()});
    // ann again, from the same address, before the server noticed that her first connection
    // has gone: the server announces the old mirror to her, then she claims her id.
    auto again = server.Join(kAnnSession);
    TestPacket packet;
    ASSERT_TRUE(again->ReceiveType(CTestPeer::kPartyAdded, packet));
    ASSERT_TRUE(again->SendAvatar(kAnnSession, kAnn, "ann again"));

    ASSERT_TRUE(ann->ReceiveType(CTestPeer::kConnectFailed, packet));
    EXPECT_EQ(packet.Text(), "Avatar taken over by a new connection.");
    EXPECT_TRUE(ann->WaitClosed());

    // bob sees the old avatar go and the new one come; the new connection loses the mirror of
    // its old self; and the id now speaks through the new connection.
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyDeleted, packet));
    EXPECT_TRUE(SameID(packet.DeletedID(), kAnn));
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyAdded, packet));
    EXPECT_TRUE(SameID(packet.AddedID(), kAnn));
    EXPECT_EQ(packet.AddedNick(), "ann again");
    ASSERT_TRUE(again->ReceiveType(CTestPeer::kPartyDeleted, packet));
    EXPECT_TRUE(SameID(packet.DeletedID(), kAnn));
    ASSERT_TRUE(again->SendText(kAnn, "it's me"));
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "it's me");

    EXPECT_TRUE(
        server.m_pump.Until([&] { return server.m_session->GetConnections().Count() == 2; }));
    CParty* mirror = server.m_session->FindParty(kAnn);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->GetNickName(), "ann again");
    EXPECT_EQ(server.MirrorsThrough(mirror->GetConnection()), 1);
    EXPECT_EQ(server.LogCount("PARTY ann again TAKEN OVER"), 1);
}

// A claim that goes over the claimant's party limit is dropped like any other announcement over
// it: it takes nothing over, even from the holder's own address.
TEST_F(ServerSecurity, ClaimOverThePartyLimitTakesNothingOver) {
    CServer server("max_parties=1\n");
    ASSERT_TRUE(server.Start());
    auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
    auto bob = server.JoinAs(kBobSession, kBob, "bob");
    Settle(*ann, kAnn, {bob.get()});
    auto again = server.JoinAs(kCidSession, kCid, "cid");  // its one party
    Settle(*again, kCid, {ann.get(), bob.get()});
    ASSERT_TRUE(again->SendAvatar(kCidSession, kAnn, "ann again"));

    // Neither the holder nor anyone else hears of the claim, and the holder still speaks.
    std::vector<TestPacket> before;
    ASSERT_TRUE(SendMarker(*again, kCid));
    for (CTestPeer* peer : {ann.get(), bob.get()}) {
        ASSERT_TRUE(ReadUntilMarker(*peer, kCid, before));
        EXPECT_TRUE(before.empty()) << testing::PrintToString(Types(before));
    }
    ASSERT_TRUE(SendMarker(*ann, kAnn));
    ASSERT_TRUE(ReadUntilMarker(*bob, kAnn, before));
    EXPECT_TRUE(before.empty()) << testing::PrintToString(Types(before));
    CParty* mirror = server.m_session->FindParty(kAnn);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->GetNickName(), "ann");
    EXPECT_EQ(server.StatusCount("too many parties from"), 1);
    EXPECT_EQ(server.LogCount("TAKEN OVER"), 0);
}

// ---- Deletions ----

// A client that deletes its own avatar from the session, however it routes the deletion: the
// server drops its mirror and every other member is told, with the bytes an honest client's
// deletion gives, once. A whole client host stands witness: it must end up with the server's
// list, and no later deletion would name the avatar (the server no longer holds it).
TEST_F(ServerSecurity, DeletionOfOnesOwnAvatarReachesEveryOtherMemberHoweverItIsRouted) {
    const struct {
        const char* what;
        uint16_t routing;
    } cases[] = {
        {"broadcast", CTestPeer::kRouteBroadcast},
        {"direct", CTestPeer::kRouteDirect},
        {"routing 0", 0},
        {"routing 7", 7},
    };
    // What every receiver must get, aside from the words that carry nothing on the wire (the
    // reference count, 0 to 1) or that each hop writes (the last hop, 48 to 55).
    const std::vector<uint8_t> honest = CTestPeer::PartyDeleted(kAnnSession, kAnn);
    const auto sameDeletion = [&](const TestPacket& packet) {
        return packet.bytes.size() == honest.size() &&
               std::equal(honest.begin() + 2, honest.begin() + 48, packet.bytes.begin() + 2) &&
               std::equal(honest.begin() + 56, honest.end(), packet.bytes.begin() + 56);
    };
    const auto deletions = [](const std::vector<TestPacket>& packets) {
        std::vector<TestPacket> found;
        for (const TestPacket& packet : packets) {
            if (packet.Type() == CTestPeer::kPartyDeleted) {
                found.push_back(packet);
            }
        }
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CServer server;
        ASSERT_TRUE(server.Start());
        CTestHostRig witness(false, CTestHome::FreePort());
        witness.AddSessionFile("client.mvl",
                               "Session { sessID {0, 2, 1}; };\n"
                               "Avatar { partyID {0, 100, 1}; nickName \"wit\"; };\n");
        ASSERT_TRUE(witness.Start());
        server.m_pump.Add(&witness.m_host);
        CSession* seen = witness.ClientSession();
        ASSERT_TRUE(seen->ConnectTo(plat::Format("mervox://127.0.0.1:%u/default.mvl",
                                                 static_cast<unsigned>(server.m_rig.m_port))));
        ASSERT_TRUE(
            server.m_pump.Until([&] { return server.m_session->GetParties().size() == 1; }));
        auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
        auto bob = server.JoinAs(kBobSession, kBob, "bob");
        ASSERT_TRUE(
            server.m_pump.Until([&] { return seen->FindParty(kAnn) && seen->FindParty(kBob); }));

        std::vector<uint8_t> deletion = honest;
        Put16(deletion, 6, c.routing);
        ASSERT_TRUE(ann->SendPacket(deletion));
        ASSERT_TRUE(
            server.m_pump.Until([&] { return server.m_session->FindParty(kAnn) == nullptr; }));

        // cid joins after it: the server tells cid of who is left, and everyone of cid.
        auto cid = server.JoinAs(kCidSession, kCid, "cid");
        ASSERT_TRUE(server.m_pump.Until([&] { return seen->FindParty(kCid) != nullptr; }));
        EXPECT_EQ(seen->FindParty(kAnn), nullptr) << "the witness keeps a ghost of ann";
        EXPECT_TRUE(seen->FindParty(kBob) != nullptr);
        ASSERT_TRUE(SendMarker(*cid, kCid));
        std::vector<TestPacket> before;
        ASSERT_TRUE(ReadUntilMarker(*bob, kCid, before));
        const std::vector<TestPacket> toBob = deletions(before);
        ASSERT_EQ(toBob.size(), 1u) << testing::PrintToString(Types(before));
        EXPECT_TRUE(sameDeletion(toBob[0]));
        ASSERT_TRUE(ReadUntilMarker(*ann, kCid, before));
        EXPECT_TRUE(deletions(before).empty()) << "ann was sent her own deletion back";

        // ann leaves: the server holds nothing of hers, so nobody is told of her again.
        ann->Close();
        ASSERT_TRUE(
            server.m_pump.Until([&] { return server.m_session->GetConnections().Count() == 3; }));
        ASSERT_TRUE(SendMarker(*cid, kCid));
        ASSERT_TRUE(ReadUntilMarker(*bob, kCid, before));
        EXPECT_TRUE(before.empty()) << testing::PrintToString(Types(before));
        // The server holds wit, bob and cid; the witness its own avatar, bob and cid.
        EXPECT_EQ(server.m_session->GetParties().size(), 3u);
        EXPECT_EQ(seen->GetParties().size(), 3u);
        EXPECT_TRUE(m_messages.m_messages.empty());
    }
}

// ---- Announcements ----

TEST_F(ServerSecurity, AnnouncementTooBigToAnnounceAgainIsRefusedAndHidesNobody) {
    CServer server;
    ASSERT_TRUE(server.Start());
    auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
    auto bob = server.JoinAs(kBobSession, kBob, "bob");
    Settle(*ann, kAnn, {bob.get()});

    // 2 KB on the wire; the three texts overlap, so it describes 6 KB of text.
    const PartyID big = TestID(20, 50);
    std::vector<uint8_t> overlapping =
        CTestPeer::AvatarAdded(kAnnSession, big, std::string(2000, 'x'));
    const uint16_t nickAt =
        static_cast<uint16_t>(overlapping[kDesc + 2] << 8 | overlapping[kDesc + 3]);
    Put16(overlapping, kDesc + 4, nickAt);
    Put16(overlapping, kDesc + 6, nickAt);
    ASSERT_LE(overlapping.size(), 5000u);
    ASSERT_TRUE(ann->SendPacket(overlapping));
    std::vector<TestPacket> before;
    ASSERT_TRUE(SendMarker(*ann, kAnn));
    ASSERT_TRUE(ReadUntilMarker(*bob, kAnn, before));
    EXPECT_TRUE(before.empty()) << testing::PrintToString(Types(before));
    EXPECT_EQ(server.m_session->FindParty(big), nullptr);

    // A newcomer is told of everybody, those who joined after that announcement too: a party
    // that could not be announced would be skipped, not end the announcing.
    auto cidPeer = server.JoinAs(kCidSession, kCid, "cid");
    auto danPeer = server.JoinAs(kDanSession, kDan, "dan");
    ASSERT_TRUE(SendMarker(*ann, kAnn));
    ASSERT_TRUE(ReadUntilMarker(*danPeer, kAnn, before));
    std::vector<std::string> told;
    for (const TestPacket& p : before) {
        if (p.Type() == CTestPeer::kPartyAdded) {
            told.push_back(p.AddedNick());
        }
    }
    EXPECT_EQ(told, (std::vector<std::string>{"ann", "bob", "cid"}));
}

namespace {

struct Broken {
    const char* what;
    std::vector<uint8_t> packet;
};

// An avatar announcement from ann's session changed by fn.
template <typename Fn>
std::vector<uint8_t> Announcement(Fn fn) {
    std::vector<uint8_t> p = CTestPeer::AvatarAdded(kAnnSession, TestID(20, 60), "broken");
    fn(p);
    return p;
}

}  // namespace

TEST_F(ServerSecurity, AnnouncementsTheServerRefusesAreNotRelayed) {
    CServer server;
    ASSERT_TRUE(server.Start());
    auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
    auto bob = server.JoinAs(kBobSession, kBob, "bob");
    Settle(*ann, kAnn, {bob.get()});

    const Broken broken[] = {
        {"description length 40", Announcement([](auto& p) { Put16(p, kDesc, 40); })},
        {"description length 52", Announcement([](auto& p) { Put16(p, kDesc, 52); })},
        {"description length 40000", Announcement([](auto& p) { Put16(p, kDesc, 40000); })},
        {"description past the end", Announcement([](auto& p) { Put16(p, 58, 200); })},
        {"no room for a description",
         [] {
             std::vector<uint8_t> p =
                 CTestPeer::Header(64, CTestPeer::kPartyAdded, CTestPeer::kRouteBroadcast,
                                   kAnnSession, NullPartyID());
             Put16(p, 56, CTestPeer::kKindAvatar);
             Put16(p, 58, 64);
             return p;
         }()},
        {"null id", Announcement([](auto& p) {
             const PartyID null = NullPartyID();
             std::memcpy(p.data() + kDesc + 8, &null, sizeof null);
         })},
        {"nickname outside the packet", Announcement([](auto& p) { Put16(p, kDesc + 2, 6000); })},
        {"touch URL without its NUL", Announcement([](auto& p) {
             Put16(p, kDesc + 4, static_cast<uint16_t>(p.size() - 1));
             p.back() = 'x';
         })},
        {"avatar trailer missing",
         Announcement([](auto& p) { std::fill(p.end() - 8, p.end(), uint8_t{0}); })},
        {"unknown kind", Announcement([](auto& p) { Put16(p, 56, 77); })},
        {"text module kind", Announcement([](auto& p) { Put16(p, 56, 6); })},
        // Not mirrored by the server, such an announcement would be neither counted against
        // the sender's parties nor deleted when it goes, at every member that mirrors it.
        {"addressed to bob",
         Announcement([](auto& p) { std::memcpy(p.data() + 28, &kBob, sizeof kBob); })},
        {"addressed to bob, direct", Announcement([](auto& p) {
             std::memcpy(p.data() + 28, &kBob, sizeof kBob);
             Put16(p, 6, CTestPeer::kRouteDirect);
         })},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.what);
        ASSERT_TRUE(ann->SendPacket(b.packet));
        std::vector<TestPacket> before;
        ASSERT_TRUE(SendMarker(*ann, kAnn));
        ASSERT_TRUE(ReadUntilMarker(*bob, kAnn, before));
        EXPECT_TRUE(before.empty()) << testing::PrintToString(Types(before));
        EXPECT_EQ(server.m_session->FindParty(TestID(20, 60)), nullptr);
    }
    EXPECT_EQ(server.StatusCount("dropped party announcement with a dest from"), 1);

    // Unknown packet types are still relayed within the session.
    ASSERT_TRUE(ann->SendPacket(
        CTestPeer::Header(64, 99, CTestPeer::kRouteBroadcast, kAnnSession, NullPartyID())));
    TestPacket packet;
    ASSERT_TRUE(bob->Receive(packet));
    EXPECT_EQ(packet.Type(), 99);
}

// ---- Limits per connection ----

TEST_F(ServerSecurity, PartiesPerConnectionAreLimited) {
    struct Case {
        const char* keys;
        int announced;
        int kept;
    };
    const Case cases[] = {
        {"", 17, 16},
        {"max_parties=3\n", 5, 3},
        {"max_parties=0\n", 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        CServer server(c.keys);
        ASSERT_TRUE(server.Start());
        auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
        auto bob = server.JoinAs(kBobSession, kBob, "bob");
        Settle(*ann, kAnn, {bob.get()});
        for (int i = 1; i < c.announced; ++i) {  // ann's own avatar is the first
            ASSERT_TRUE(ann->SendAvatar(kAnnSession, TestID(21, static_cast<uint32_t>(i)), "more"));
        }
        std::vector<TestPacket> before;
        ASSERT_TRUE(SendMarker(*ann, kAnn));
        ASSERT_TRUE(ReadUntilMarker(*bob, kAnn, before));
        EXPECT_EQ(static_cast<int>(before.size()), c.kept - 1);
        EXPECT_EQ(server.MirrorsThrough(server.ConnectionOf(kAnn)), c.kept);
        EXPECT_EQ(server.StatusCount("too many parties from"), c.kept < c.announced ? 1 : 0);
    }
}

TEST_F(ServerSecurity, TextOverItsRateIsDroppedWithOneStatusLinePerTenSeconds) {
    // burst: the lines that pass at once; rate: those that pass a second after it (0: no limit).
    struct Case {
        const char* keys;
        int burst;
        int rate;
    };
    const Case cases[] = {
        {"", 10, 5},
        {"text_rate=2\n", 4, 2},
        {"text_rate=0\n", 0, 0},
    };
    const std::string over = "dropped party text over the rate from";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        CServer server(c.keys);
        ASSERT_TRUE(server.Start());
        auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
        auto bob = server.JoinAs(kBobSession, kBob, "bob");
        Settle(*ann, kAnn, {bob.get()});

        // Sends n lines and the marker; the number of lines bob gets before it.
        auto linesThrough = [&](int n) {
            for (int i = 0; i < n; ++i) {
                EXPECT_TRUE(ann->SendText(kAnn, "line " + std::to_string(i)));
            }
            std::vector<TestPacket> before;
            EXPECT_TRUE(SendMarker(*ann, kAnn));
            EXPECT_TRUE(ReadUntilMarker(*bob, kAnn, before));
            return static_cast<int>(before.size());
        };

        if (c.rate == 0) {
            EXPECT_EQ(linesThrough(40), 40);
            EXPECT_EQ(server.StatusCount(over), 0);
            continue;
        }
        EXPECT_EQ(linesThrough(c.burst + 2), c.burst);  // the burst
        EXPECT_EQ(server.StatusCount(over), 1);
        m_now += 1000;
        EXPECT_EQ(linesThrough(c.rate + 2), c.rate);  // the rate after it
        EXPECT_EQ(server.StatusCount(over), 1);
        m_now += 10'000;
        EXPECT_EQ(linesThrough(c.burst + 1), c.burst);  // the burst is back, and the status line
        EXPECT_EQ(server.StatusCount(over), 2);

        // Other connections have buckets, and status lines, of their own.
        ASSERT_TRUE(bob->SendText(kBob, "bob speaks"));
        TestPacket packet;
        ASSERT_TRUE(ann->ReceiveType(CTestPeer::kPartyText, packet));
        EXPECT_EQ(packet.Text(), "bob speaks");
        for (int i = 0; i < c.burst; ++i) {
            ASSERT_TRUE(bob->SendText(kBob, "bob again"));
        }
        std::vector<TestPacket> before;
        ASSERT_TRUE(SendMarker(*bob, kBob));
        ASSERT_TRUE(ReadUntilMarker(*ann, kBob, before));
        EXPECT_EQ(static_cast<int>(before.size()), c.burst - 1);
        EXPECT_EQ(server.StatusCount(over), 3);
    }
}

TEST_F(ServerSecurity, PacketsOverTheirRateAreDropped) {
    struct Case {
        const char* keys;
        int sent;
        int through;
    };
    const Case cases[] = {
        {"", 401, 400},
        {"packet_rate=10\n", 41, 40},
        {"packet_rate=0\n", 600, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        CServer server(c.keys);
        ASSERT_TRUE(server.Start());
        auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
        auto bob = server.JoinAs(kBobSession, kBob, "bob");
        m_now += 100'000;  // the joins' packets count too: let the buckets fill again
        Settle(*ann, kAnn, {bob.get()});
        m_now += 100'000;
        for (int i = 0; i < c.sent; ++i) {
            ASSERT_TRUE(ann->SendPacket(CTestPeer::DataPacket(kAnn, kFloodFormat, {1, 2, 3})));
        }
        if (c.through < c.sent) {
            // Every packet of the flood has been judged once the line about the last one shows;
            // then one packet's worth of time lets the marker through.
            ASSERT_TRUE(server.m_pump.Until(
                [&] { return server.StatusCount("dropped packets over the rate from") == 1; }));
            m_now += 1000;
        }
        std::vector<TestPacket> before;
        ASSERT_TRUE(SendMarker(*ann, kAnn));
        ASSERT_TRUE(ReadUntilMarker(*bob, kAnn, before));
        EXPECT_EQ(static_cast<int>(before.size()), c.through);
    }
}

TEST_F(ServerSecurity, ConnectionsThatCloseLeaveNoAllowancesBehind) {
    CServer server;
    ASSERT_TRUE(server.Start());
    const CServerAdmission& admission = server.m_rig.m_host.GetAdmission();
    auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
    auto bob = server.JoinAs(kBobSession, kBob, "bob");
    ASSERT_TRUE(ann->SendText(kAnn, "hello"));
    Settle(*ann, kAnn, {bob.get()});
    // One that asks for a session the server does not have stays with the listener.
    CTestPeer lost;
    lost.m_pump = server.m_pump.AsCallback();
    ASSERT_TRUE(lost.Connect(server.m_rig.m_port));
    ASSERT_TRUE(lost.SendConnectRequest("nowhere.mvl", kCidSession));
    TestPacket refusal;
    ASSERT_TRUE(lost.ReceiveType(CTestPeer::kConnectFailed, refusal));
    EXPECT_EQ(admission.GetTrackedCount(), 3u);

    ann->Close();
    bob->Close();
    lost.Close();
    CSession& listener = server.m_rig.m_host.GetListener();
    ASSERT_TRUE(server.m_pump.Until([&] {
        return server.m_session->GetConnections().Count() == 0 &&
               listener.GetConnections().Count() == 0;
    }));
    EXPECT_EQ(admission.GetTrackedCount(), 0u);
}

// ---- The event log ----

TEST_F(ServerSecurity, LoggedNicknamesAreEscapedAndCut) {
    struct Case {
        std::string nick;
        std::string logged;
    };
    std::string utf8Long = "a";
    std::string quotesLong = "a";
    std::string quotesCut = "a";
    for (int i = 0; i < 150; ++i) {
        utf8Long += "\xc3\xa9";  // é, two bytes
    }
    for (int i = 0; i < 200; ++i) {
        quotesLong += '"';
    }
    for (int i = 0; i < 127; ++i) {
        quotesCut += "\\\"";
    }
    const Case cases[] = {
        {"q\"uote  FAKE 2 \"SERVER STOPPED", "q\\\"uote  FAKE 2 \\\"SERVER STOPPED"},
        {"back\\slash", "back\\\\slash"},
        {"tab\tcr\rlf\nbell\x07", "tab\\tcr\\rlf\\nbell\\x07"},
        {"bad\xff byte", "bad\\xff byte"},
        // At most 256 bytes of the text, cut between characters, never inside one or inside an
        // escape.
        {utf8Long, utf8Long.substr(0, 1 + 2 * 127) + "\xe2\x80\xa6"},
        {quotesLong, quotesCut + "\xe2\x80\xa6"},
    };
    CServer server;
    ASSERT_TRUE(server.Start());
    auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
    uint32_t serial = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        const PartyID id = TestID(20, serial++);
        ASSERT_TRUE(ann->SendAvatar(kAnnSession, id, c.nick));
        ASSERT_TRUE(
            server.m_pump.Until([&] { return server.m_session->FindParty(id) != nullptr; }));
        const std::string line = server.m_rig.LogLines().back();
        const std::string expected = "5 \"PARTY " + c.logged + " ADDED to default.mvl\"";
        ASSERT_GE(line.size(), expected.size());
        EXPECT_EQ(line.substr(line.size() - expected.size()), expected);
    }
}

TEST_F(ServerSecurity, LogPastItsLimitIsRotatedKeepingLogKeepOldFiles) {
    struct Case {
        const char* keys;
        int kept;  // LOGFILE.LOG.1 to .kept hold lines, the one after is not there
    };
    for (const Case c : {Case{"log_keep=1\n", 1}, Case{"log_keep=3\n", 3}, Case{"", 10}}) {
        SCOPED_TRACE(c.keys);
        CServer server(std::string("log_max_kb=1\n") + c.keys);
        ASSERT_TRUE(server.Start());
        auto ann = server.JoinAs(kAnnSession, kAnn, "ann");
        const PartyID id = TestID(20, 80);
        // Lines of about 260 bytes: four to a kilobyte file. A minute apart, so that none of
        // ann's party events is summed.
        for (int i = 0; i < 3 * c.kept; ++i) {
            m_now += 60'000;
            ASSERT_TRUE(ann->SendAvatar(kAnnSession, id, std::string(200, 'n')));
            ASSERT_TRUE(
                server.m_pump.Until([&] { return server.m_session->FindParty(id) != nullptr; }));
            ASSERT_TRUE(ann->SendPartyDeleted(kAnnSession, id));
            ASSERT_TRUE(
                server.m_pump.Until([&] { return server.m_session->FindParty(id) == nullptr; }));
        }
        const CTestHome& home = server.m_rig.m_home;
        EXPECT_LE(home.ReadFile("LOGFILE.LOG").size(), 1024u);
        for (int old = 1; old <= c.kept; ++old) {
            const std::string text = home.ReadFile(plat::Format("LOGFILE.LOG.%d", old));
            EXPECT_GT(text.size(), 0u) << old;
            EXPECT_LE(text.size(), 1024u) << old;
        }
        EXPECT_EQ(home.ReadFile(plat::Format("LOGFILE.LOG.%d", c.kept + 1)), "");
        EXPECT_NE(server.m_rig.LogLines().back().find("DELETED from default.mvl"),
                  std::string::npos);
    }
}
