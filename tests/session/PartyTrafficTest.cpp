/*
 * Text and data sent or received by one party are offered to the parties of its session, and
 * recording parties note what reaches them. The fixture makes three recorders and a plain party
 * and joins them in that order; a test then calls a party directly and looks at each recorder's
 * m_seen. Further tests follow a party's container and the session's lookup by id as parties join,
 * leave and change ids. One test starts a host to see the status line, and the last ones use a
 * party without a session.
 */
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/Packet.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/TestHome.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

// A party that records what the session's traffic offers it.
class CRecordingParty : public CParty {
public:
    // One call to OnText or OnData. Text calls leave packet null, data calls leave text empty.
    struct Seen {
        std::string text;
        CParty* sender;
        PacketHeader* packet;
    };
    // The call is noted before the party leaves, so it counts even when the party removes itself
    // in the middle of the fan-out.
    void OnText(const std::string& text, CParty* sender) override {
        m_seen.push_back({text, sender, nullptr});
        if (m_leaveOnCall) {
            GetSession()->RemoveParty(this);
        }
    }
    // Keeps the bare pointer without taking a reference; the tests only compare it with the packet
    // they hold.
    void OnData(PacketHeader* packet, CParty* sender) override {
        m_seen.push_back({"", sender, packet});
    }
    std::vector<Seen> m_seen;
    // When set, the party leaves its session from inside OnText.
    bool m_leaveOnCall = false;
};

// A session with three recording parties and one party of the base class, which ignores all
// traffic. The fixture makes the parties and keeps them until they join; the session owns them
// from then on.
class PartyTrafficTest : public ::testing::Test {
protected:
    // The recorders get ids 10, 11 and 12 and the plain party 20. Ids are set before joining, and
    // the join order matters to the lookup test, where the earlier of two parties with one id
    // wins.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            m_recorders.push_back(&Make<CRecordingParty>());
            m_recorders.back()->SetID(WholeTestID(10 + i));
            Join(m_recorders.back());
        }
        m_plain.SetID(WholeTestID(20));
        Join(&m_plain);
    }
    void TearDown() override {
        // Takes the front anew each time because every removal changes the list.
        while (!m_session.GetParties().empty()) {
            m_session.RemoveParty(m_session.GetParties().front());
        }
    }
    // Hands a party that the fixture made to the session.
    void Join(CParty* party) {
        // Searches by address. A party that has already joined, or that the fixture did not make,
        // is no longer or never was in m_made and fails the assertion.
        auto made = std::find_if(m_made.begin(), m_made.end(),
                                 [party](const auto& held) { return held.get() == party; });
        ASSERT_NE(made, m_made.end());
        // Ownership is moved out before the erase; erasing the entry first would destroy the
        // party.
        std::unique_ptr<CParty> joining = std::move(*made);
        m_made.erase(made);
        ASSERT_TRUE(m_session.AddParty(std::move(joining)));
    }
    template <class T>
    T& Make() {
        auto party = std::make_unique<T>();
        // The reference is taken before the pointer is moved away. It stays good when the party
        // joins, since only ownership moves and not the object.
        T& made = *party;
        m_made.push_back(std::move(party));
        return made;
    }
    CRecordingParty& Recorder(int i) { return *m_recorders[i]; }
    // A further party of the base class for one test, to be joined by the test.
    CParty& Extra() { return Make<CParty>(); }

    CSession m_session;
    std::vector<std::unique_ptr<CParty>> m_made;  // made and not yet joined
    std::vector<CRecordingParty*> m_recorders;
    // Its initializer calls Make, which appends to m_made, so it must be declared after m_made.
    CParty& m_plain = Make<CParty>();
};

// The sender is among the receivers: Recorder(1) gets its own text back, once.
TEST_F(PartyTrafficTest, SendTextEchoesToEveryLocalPartyWithoutConnections) {
    Recorder(1).SendText("hello");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Recorder(i).m_seen.size(), 1u) << i;
        EXPECT_EQ(Recorder(i).m_seen[0].text, "hello");
        EXPECT_EQ(Recorder(i).m_seen[0].sender, &Recorder(1));
    }
}

TEST_F(PartyTrafficTest, FanOutGoesOnWhenTheCalledPartyLeaves) {
    // Recorder(0) joined first and so leaves while others are still to be called. Each of them
    // must get the text exactly once, with nobody skipped, and three of the four parties remain.
    Recorder(0).m_leaveOnCall = true;
    Recorder(2).SendText("x");
    EXPECT_EQ(Recorder(0).m_seen.size(), 1u);
    EXPECT_EQ(Recorder(1).m_seen.size(), 1u);
    EXPECT_EQ(Recorder(2).m_seen.size(), 1u);
    EXPECT_EQ(m_session.GetParties().size(), 3u);
}

TEST_F(PartyTrafficTest, ReceivedTextIsDeliveredInTheReceiversName) {
    const CPacketRef held =
        BuildTextPacket(PKT_PARTY_TEXT, ROUTE_BROADCAST, WholeTestID(99), m_plain.GetID(), "line");
    PacketHeader* packet = held.Get();
    m_plain.ReceivePacket(packet);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Recorder(i).m_seen.size(), 1u);
        EXPECT_EQ(Recorder(i).m_seen[0].text, "line");
        EXPECT_EQ(Recorder(i).m_seen[0].sender, &m_plain);
    }
    EXPECT_EQ(packet->refCount, 1);  // the caller's reference is not consumed
}

TEST_F(PartyTrafficTest, TextWithoutNulEndsAtThePacketsLastByte) {
    const CPacketRef held = AllocPacket(72);
    PacketHeader* packet = held.Get();
    BuildHeader(packet, 72, PKT_PARTY_TEXT, ROUTE_BROADCAST, WholeTestID(99), m_plain.GetID());
    // The word at 56 gives the offset of the text. Here the text fills bytes 64 to 71 and the
    // packet ends without a NUL, so all 8 characters are expected and nothing after them.
    WriteU16(packet, 56, 64);
    std::memset(PacketBytes(packet) + 64, 'q', 8);
    m_plain.ReceivePacket(packet);
    ASSERT_EQ(Recorder(0).m_seen.size(), 1u);
    EXPECT_EQ(Recorder(0).m_seen[0].text, "qqqqqqqq");
}

TEST_F(PartyTrafficTest, TextOutsideThePacketIsDropped) {
    // An offset equal to the length, two far beyond it, and two packets too short for the offset
    // itself: the word takes bytes 56 and 57, so lengths 56 and 57 end before it is complete.
    struct {
        uint16_t length;
        uint16_t textOffset;
    } cases[] = {{72, 72}, {72, 0xFFFF}, {64, 0x8000}, {56, 0}, {57, 0}};
    for (const auto& c : cases) {
        const CPacketRef held = AllocPacket(c.length);
        PacketHeader* packet = held.Get();
        BuildHeader(packet, c.length, PKT_PARTY_TEXT, ROUTE_BROADCAST, WholeTestID(99),
                    m_plain.GetID());
        WriteU16(packet, 56, c.textOffset);
        m_plain.ReceivePacket(packet);
        EXPECT_TRUE(Recorder(0).m_seen.empty()) << c.length << " " << c.textOffset;
    }
}

TEST_F(PartyTrafficTest, ReceivedDataIsOfferedWithTheMirrorAsSender) {
    CParty& mirror = Extra();
    mirror.SetID(WholeTestID(30));
    Join(&mirror);
    // Source and destination are both the mirror's id, as for data that a party sends in its own
    // name.
    const CPacketRef held = BuildPartyData(WholeTestID(30), WholeTestID(30), 1, 33);
    PacketHeader* packet = held.Get();
    mirror.ReceivePacket(packet);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Recorder(i).m_seen.size(), 1u);
        // The receivers are offered the very packet, not a copy, and the count of 1 below shows
        // that no reference is left behind.
        EXPECT_EQ(Recorder(i).m_seen[0].packet, packet);
        EXPECT_EQ(Recorder(i).m_seen[0].sender, &mirror);
    }
    EXPECT_EQ(packet->refCount, 1);
}

TEST_F(PartyTrafficTest, UnknownTypeIsDeliveredToNobody) {
    // A valid packet, but of a kind that a party doesn't hand on to the others.
    const CPacketRef held = BuildPartyDeleted(WholeTestID(1), m_plain.GetID(), WholeTestID(2));
    PacketHeader* packet = held.Get();
    m_plain.ReceivePacket(packet);
    EXPECT_TRUE(Recorder(0).m_seen.empty());
    EXPECT_EQ(packet->refCount, 1);
}

// A party of a started host, whose frame records the status lines.
TEST(PartyStatus, UnknownMessageKindReachesTheStatusLine) {
    CTestHostRig rig(false, CTestHome::FreePort());
    rig.AddSessionFile("client.mvl",
                       "Session { sessID {0, 2, 1}; };\n"
                       "Avatar { partyID {0, 100, 1}; nickName \"Guest\"; };\n");
    ASSERT_TRUE(rig.Start());
    ASSERT_NE(rig.ClientSession(), nullptr);
    // The Avatar of the session file is the only party, so front() is the one to call.
    ASSERT_EQ(rig.ClientSession()->GetParties().size(), 1u);
    CParty* avatar = rig.ClientSession()->GetParties().front();
    // Connection and announcement kinds count as unknown to a party just as 13 and 0xFFFF do. The
    // casts give all the entries one type, which the braced list needs.
    for (uint16_t type : {PKT_CONNECT_REQUEST, PKT_CONNECT_ACCEPTED, PKT_PARTY_ADDED,
                          PKT_PARTY_DELETED, uint16_t{13}, uint16_t{0xFFFF}}) {
        const CPacketRef held = AllocPacket(64);
        PacketHeader* packet = held.Get();
        ASSERT_NE(packet, nullptr);
        BuildHeader(packet, 64, type, ROUTE_BROADCAST, WholeTestID(99), avatar->GetID());
        avatar->ReceivePacket(packet);
        // Guards back(), which must not be called on an empty list. The kind is expected in
        // decimal, 65535 for the last one.
        ASSERT_FALSE(rig.m_frame.GetStatusLines().empty());
        EXPECT_EQ(rig.m_frame.GetStatusLines().back(),
                  "CParty: Unknown message kind " + std::to_string(type));
        EXPECT_EQ(packet->refCount, 1);
    }
}

TEST_F(PartyTrafficTest, SendDataStampsAllFiveWordsOffersItAndTakesTheReference) {
    const CPacketRef packet = Recorder(0).MakeDataPacket(NullPartyID(), 4, 100);
    ASSERT_TRUE(packet);
    // The spare word changes after the packet was built, so the packet can match only if SendData
    // writes the id again. SameID would not show this; the 20-byte compare does.
    PartyID stamped = Recorder(0).GetID();
    stamped.spare[0] = 0xDEAD;
    Recorder(0).SetID(stamped);
    Recorder(0).SendData(packet);  // a copy: the test keeps its own, to look at it afterwards
    EXPECT_EQ(packet->refCount, 1);
    EXPECT_EQ(std::memcmp(&packet->source, &Recorder(0).GetID(), 20), 0);
    // Built with a null destination, the packet leaves with the sender's own id there.
    EXPECT_EQ(std::memcmp(&packet->dest, &Recorder(0).GetID(), 20), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Recorder(i).m_seen.size(), 1u);
        EXPECT_EQ(Recorder(i).m_seen[0].sender, &Recorder(0));
    }
}

TEST_F(PartyTrafficTest, BuiltPartyPacketsCarryTheSendersId) {
    const CPacketRef text = Recorder(1).MakeTextPacket(Recorder(1).GetID(), "abcdefgh");
    ASSERT_TRUE(text);
    // 64 + 8 characters + NUL = 73, rounded up to 80.
    EXPECT_EQ(GetLength(text.Get()), 80);
    EXPECT_EQ(GetType(text.Get()), PKT_PARTY_TEXT);
    EXPECT_EQ(GetRouting(text.Get()), ROUTE_BROADCAST);
    EXPECT_TRUE(SameID(text->source, Recorder(1).GetID()));
    EXPECT_TRUE(SameID(text->dest, Recorder(1).GetID()));
    const CPacketRef data = Recorder(1).MakeDataPacket(WholeTestID(7), 9, 792);
    ASSERT_TRUE(data);
    // 792 bytes of data and 72 bytes ahead of them.
    EXPECT_EQ(GetLength(data.Get()), 864);
    EXPECT_EQ(GetDataFormat(data.Get()), 9);
    // A destination that is given is kept.
    EXPECT_TRUE(SameID(data->dest, WholeTestID(7)));
}

// There are two ways to a container: Start finds one that is already in the session, and
// OnPartyAdded takes one that comes later.
TEST_F(PartyTrafficTest, ContainerIsFoundAtStartAndOnArrival) {
    CParty& module = Extra();
    module.SetContainerID(Recorder(1).GetID());
    Join(&module);
    EXPECT_TRUE(module.Start());
    EXPECT_EQ(module.GetContainer(), &Recorder(1));

    CParty& late = Extra();
    late.SetContainerID(WholeTestID(40));
    Join(&late);
    EXPECT_TRUE(late.Start());
    EXPECT_EQ(late.GetContainer(), nullptr);
    // Never joins the session; it is handed to OnPartyAdded directly, which shows that the match
    // is made by the id of the party passed in.
    CParty container;
    container.SetID(WholeTestID(40));
    late.OnPartyAdded(&Recorder(0));
    EXPECT_EQ(late.GetContainer(), nullptr);
    late.OnPartyAdded(&container);
    EXPECT_EQ(late.GetContainer(), &container);

    // Stop forgets both the container and its id.
    module.Stop();
    EXPECT_TRUE(IsNull(module.GetContainerID()));
    EXPECT_EQ(module.GetContainer(), nullptr);
}

TEST_F(PartyTrafficTest, ContainerThatLeavesIsNotTakenUpAgain) {
    CParty& module = Extra();
    module.SetContainerID(Recorder(2).GetID());
    Join(&module);
    module.Start();
    // The departure of some other party changes nothing.
    module.OnPartyDeleted(&Recorder(0));
    EXPECT_EQ(module.GetContainer(), &Recorder(2));
    module.OnPartyDeleted(&Recorder(2));
    EXPECT_EQ(module.GetContainer(), nullptr);
    // The id is cleared along with the pointer. That is why the same party, announced again with
    // the same id, is not taken up.
    EXPECT_TRUE(IsNull(module.GetContainerID()));
    module.OnPartyAdded(&Recorder(2));
    EXPECT_EQ(module.GetContainer(), nullptr);
}

// The session finds a party by id through an index: it must follow joins, leaves and changes of
// id, and among parties of one id give the one that joined first, as the list order does.
TEST_F(PartyTrafficTest, PartyByIdFollowsJoinsLeavesAndNewIdsInJoinOrder) {
    // Shares Recorder(0)'s id but joins last, after the plain party.
    CParty& twin = Extra();
    twin.SetID(Recorder(0).GetID());
    Join(&twin);
    EXPECT_EQ(m_session.FindParty(Recorder(0).GetID()), &Recorder(0)) << "the first that joined";
    m_session.RemoveParty(&Recorder(0));
    EXPECT_EQ(m_session.FindParty(twin.GetID()), &twin) << "the other one, once the first left";

    // Recorder 1 joined before twin: taking twin's id, it comes before it.
    const PartyID old = Recorder(1).GetID();
    // SetID on a party that has joined must move it in the index at once: the old id finds
    // nothing, while its place in the join order stays.
    Recorder(1).SetID(twin.GetID());
    EXPECT_EQ(m_session.FindParty(old), nullptr);
    EXPECT_EQ(m_session.FindParty(twin.GetID()), &Recorder(1));

    // An id without an address gets one: found by the filled id only.
    PartyID open = WholeTestID(30);
    open.hostAddr = kUnknownHostAddr;
    m_plain.SetID(open);
    // Filling in the address changes the id, so the index must drop the open id and file the party
    // under the filled one.
    m_plain.SetHostAddress(htonl(0x7F000001));
    EXPECT_EQ(m_session.FindParty(open), nullptr);
    EXPECT_EQ(m_session.FindParty(m_plain.GetID()), &m_plain);

    // A local party that takes a new identity (the user's new nickname and id).
    const PartyID before = Recorder(2).GetID();
    m_session.ChangePartyIdentity(&Recorder(2), "renamed", WholeTestID(40));
    EXPECT_EQ(m_session.FindParty(before), nullptr);
    EXPECT_EQ(m_session.FindParty(WholeTestID(40)), &Recorder(2));
}

TEST(PartyIdentity, SetHostAddressFillsOnlyUnknownAddresses) {
    const uint32_t addr = htonl(0xC0A80001);
    CParty party;
    PartyID id = WholeTestID(1);
    id.hostAddr = kUnknownHostAddr;
    party.SetID(id);
    party.SetHostAddress(addr);
    EXPECT_EQ(party.GetID().hostAddr, addr);
    // The container id is null here and must stay null: it doesn't receive the address.
    EXPECT_TRUE(IsNull(party.GetContainerID()));
    // The address is known by now, so a second call must not replace it.
    party.SetHostAddress(htonl(0x01010101));
    EXPECT_EQ(party.GetID().hostAddr, addr);
}

TEST(PartyIdentity, FragmentIsTakenOnlyWithoutContainer) {
    CParty top;
    top.SetFragment("here", "rest");
    EXPECT_EQ(top.GetFragment(), "here");
    CParty module;
    // Having a container id is enough for the fragment to be ignored; no container needs to have
    // been found.
    module.SetContainerID(WholeTestID(1));
    module.SetFragment("here", "rest");
    EXPECT_EQ(module.GetFragment(), "");
}

TEST(PartyIdentity, SendToConnectionWithoutConnectionDoesNothing) {
    CParty party;
    const CPacketRef held = BuildConnectAccepted(WholeTestID(1), NullPartyID());
    PacketHeader* packet = held.Get();
    party.SendToConnection(packet);
    // The caller still holds the only reference: without a connection the packet is neither kept
    // nor released.
    EXPECT_EQ(packet->refCount, 1);
}

}  // namespace
