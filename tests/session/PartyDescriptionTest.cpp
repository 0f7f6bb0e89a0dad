/*
 * A party's description is written into an announcement packet, checked byte by byte, and read
 * back into a second party, the mirror. Announce asks the party for its size, builds a packet with
 * that much room and lets the party write into it, so the fields must be set before it is called.
 * The fixture does this once per test for a party with all its texts set. The rejection tests then
 * damage a copy of that packet, or read it at a wrong offset, and expect -1.
 */
#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "net/Packet.h"
#include "session/Party.h"
#include "support/TestPeer.h"

namespace {

// The value comes back in host order and can be compared with plain numbers. It stays 0 if ReadU16
// stores nothing.
uint16_t U16At(const PacketHeader* packet, int offset) {
    uint16_t value = 0;
    ReadU16(packet, offset, value);
    return value;
}

// The announcement of party as the session builds it: kind, offset 64, the description.
CPacketRef Announce(CParty& party) {
    // A party that can't be described has a negative size, which is handed on as it is; the result
    // must then be an empty reference.
    CPacketRef packet = BuildPartyAdded(WholeTestID(99), NullPartyID(), party.GetKind(),
                                        party.GetDescriptionSize());
    // The packet is tested first because the right side dereferences it. A failed write drops the
    // packet, so a caller gets either a complete announcement or none.
    if (packet && party.WriteDescription(packet.Get(), GetDescOffset(packet.Get())) < 0) {
        packet.Reset();
    }
    return packet;
}

class PartyDescriptionTest : public ::testing::Test {
protected:
    // The announcement comes last because its size and bytes are taken from the fields set above.
    // If the final assertion fails, the test body doesn't run, so tests may use m_packet without
    // checking it.
    void SetUp() override {
        m_party.SetID(WholeTestID(1));
        m_party.SetContainerID(WholeTestID(2));
        m_party.SetNickName("Anna");
        m_party.SetTouchURL("http://host/page");
        m_party.SetFragmentText("frag");
        m_held = Announce(m_party);
        m_packet = m_held.Get();
        ASSERT_NE(m_packet, nullptr);
    }

    CParty m_party;
    // Owns the packet; m_packet is a bare pointer into it and is good only as long as this
    // reference is kept.
    CPacketRef m_held;
    PacketHeader* m_packet = nullptr;  // the announcement m_held holds
};

TEST_F(PartyDescriptionTest, WrittenLayout) {
    // 48 + "Anna" 5 + URL 17 + "frag" 5 = 75, rounded to 80.
    EXPECT_EQ(m_party.GetDescriptionSize(), 80);
    // 64 bytes ahead of the description and 80 of description.
    EXPECT_EQ(GetLength(m_packet), 144);
    const uint8_t* d = PacketBytes(m_packet) + 64;
    EXPECT_EQ(U16At(m_packet, 64), 80);
    // The three text offsets count from the start of the packet, not of the description: 64 + 48 =
    // 112 for the nickname, 112 + 5 = 117 for the URL, 117 + 17 = 134 for the fragment.
    EXPECT_EQ(U16At(m_packet, 66), 112);
    EXPECT_EQ(U16At(m_packet, 68), 117);
    EXPECT_EQ(U16At(m_packet, 70), 134);
    PartyID id = WholeTestID(1);
    PartyID container = WholeTestID(2);
    // 20 bytes are the whole id, spare words included, which SameID and IsNull would not compare
    // in full.
    EXPECT_EQ(std::memcmp(d + 8, &id, 20), 0);
    EXPECT_EQ(std::memcmp(d + 28, &container, 20), 0);
    // 27 bytes of texts with their NULs and 5 bytes of padding, which must be zero: 32 in all,
    // from 48 up to the end at 80.
    EXPECT_EQ(std::memcmp(d + 48, "Anna\0http://host/page\0frag\0\0\0\0\0\0", 32), 0);
}

TEST_F(PartyDescriptionTest, ReadBackGivesTheSameFieldsAndTheSameBytes) {
    CParty mirror;
    // On success the return value is the length of the description, padding included.
    ASSERT_EQ(mirror.ReadDescription(m_packet, 64), 80);
    EXPECT_EQ(std::memcmp(&mirror.GetID(), &m_party.GetID(), 20), 0);
    EXPECT_EQ(std::memcmp(&mirror.GetContainerID(), &m_party.GetContainerID(), 20), 0);
    EXPECT_EQ(mirror.GetNickName(), "Anna");
    EXPECT_EQ(mirror.GetTouchURL(), "http://host/page");
    EXPECT_EQ(mirror.GetFragment(), "frag");
    const CPacketRef again = Announce(mirror);
    ASSERT_TRUE(again);
    ASSERT_EQ(GetLength(again.Get()), GetLength(m_packet));
    // Starting at 56 also covers the 8 bytes between there and the description, 88 bytes
    // altogether.
    EXPECT_EQ(std::memcmp(PacketBytes(again.Get()) + 56, PacketBytes(m_packet) + 56,
                          GetLength(m_packet) - 56),
              0);
}

// Three empty texts still take a NUL each: 48 + 3 = 51, rounded up to the next multiple of 8, 56.
// Their offsets are therefore one apart.
TEST(PartyDescription, EmptyTextsGive56Bytes) {
    CParty party;
    party.SetID(WholeTestID(1));
    EXPECT_EQ(party.GetDescriptionSize(), 56);
    const CPacketRef held = Announce(party);
    PacketHeader* packet = held.Get();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(GetLength(packet), 120);
    EXPECT_EQ(U16At(packet, 64), 56);
    EXPECT_EQ(U16At(packet, 66), 64 + 48);
    EXPECT_EQ(U16At(packet, 68), 64 + 49);
    EXPECT_EQ(U16At(packet, 70), 64 + 50);
    CParty mirror;
    // An old nickname shows that an empty text read from the packet replaces the value and isn't
    // skipped.
    mirror.SetNickName("old");
    EXPECT_EQ(mirror.ReadDescription(packet, 64), 56);
    EXPECT_EQ(mirror.GetNickName(), "");
}

TEST(PartyDescription, WriteRefusesAPacketWithoutRoom) {
    CParty party;
    party.SetID(WholeTestID(1));
    party.SetNickName("Bert");
    // Room for 8 bytes, where this party needs 48 + 5 + 1 + 1 = 55, rounded to 56. A negative
    // offset must be refused as well.
    const CPacketRef packet = BuildPartyAdded(WholeTestID(9), NullPartyID(), 0, 8);
    ASSERT_TRUE(packet);
    EXPECT_EQ(party.WriteDescription(packet.Get(), 64), -1);
    EXPECT_EQ(party.WriteDescription(packet.Get(), -8), -1);
}

TEST(PartyDescription, TextsTooLongForA16BitLengthAreNotDescribed) {
    CParty party;
    party.SetID(WholeTestID(1));
    // 48 + 20001 + 20001 + 1 = 40051 bytes before rounding. The size is then negative, and
    // Announce gives no packet.
    party.SetNickName(std::string(20000, 'n'));
    party.SetTouchURL(std::string(20000, 'u'));
    EXPECT_LT(party.GetDescriptionSize(), 0);
    EXPECT_FALSE(Announce(party));
}

// Every check of a received description, each on a copy of a valid announcement.
struct Mutation {
    const char* name;
    int offset;  // where the description is read
    // A plain function pointer, so the lambdas in the list below can't capture anything.
    void (*mutate)(PacketHeader*);
};

// GoogleTest finds this by argument lookup and prints the name on a failure; otherwise it would
// dump the bytes of the struct.
void PrintTo(const Mutation& m, std::ostream* os) {
    *os << m.name;
}

class PartyDescriptionRejects : public PartyDescriptionTest,
                                public ::testing::WithParamInterface<Mutation> {};

TEST_P(PartyDescriptionRejects, ReadDescriptionFailsAndLeavesTheMirrorEmpty) {
    const Mutation& m = GetParam();
    // An exact-size copy, so that AddressSanitizer sees any read past the packet.
    const CPacketRef copy = AllocPacket(GetLength(m_packet));
    std::memcpy(copy.Get(), m_packet, GetLength(m_packet));
    m.mutate(copy.Get());
    CParty mirror;
    EXPECT_EQ(mirror.ReadDescription(copy.Get(), m.offset), -1);
    // A refusal must not leave a half-filled party, even when the fault lies in the last text and
    // the id was readable.
    EXPECT_TRUE(IsNull(mirror.GetID()));
    EXPECT_EQ(mirror.GetNickName(), "");
}

// Takes the value in host order. The assertion needs a void function, and a failure leaves only
// this helper, not the calling test.
void SetWord(PacketHeader* packet, int offset, uint16_t value) {
    ASSERT_TRUE(WriteU16(packet, offset, value));
}

// Words to damage in the valid packet: length at 64, text offsets at 66, 68 and 70, and the id at
// 72. A length of 88 would end at 64 + 88 = 152, past the 144 bytes of the packet. The last four
// rows leave the bytes as they are and only read at a wrong offset.
INSTANTIATE_TEST_SUITE_P(
    Checks, PartyDescriptionRejects,
    ::testing::Values(
        Mutation{"DescLength52", 64, [](PacketHeader* p) { SetWord(p, 64, 52); }},
        Mutation{"DescLength40", 64, [](PacketHeader* p) { SetWord(p, 64, 40); }},
        Mutation{"DescLength0", 64, [](PacketHeader* p) { SetWord(p, 64, 0); }},
        Mutation{"DescLength40000", 64, [](PacketHeader* p) { SetWord(p, 64, 40000); }},
        Mutation{"DescLength65528", 64, [](PacketHeader* p) { SetWord(p, 64, 65528); }},
        Mutation{"DescLengthPastThePacket", 64, [](PacketHeader* p) { SetWord(p, 64, 88); }},
        Mutation{"NullId", 64,
                 [](PacketHeader* p) {
                     PartyID null = NullPartyID();
                     null.spare[0] = 5;  // spare words do not make it another id
                     WritePartyID(p, 72, null);
                 }},
        Mutation{"NickOffsetPastThePacket", 64, [](PacketHeader* p) { SetWord(p, 66, 144); }},
        Mutation{"UrlOffsetAt16BitLimit", 64, [](PacketHeader* p) { SetWord(p, 68, 0xFFFF); }},
        Mutation{"FragmentOffsetNegativeAsSigned", 64,
                 [](PacketHeader* p) { SetWord(p, 70, 0x8000); }},
        Mutation{"TextWithoutNulInsideThePacket", 64,
                 [](PacketHeader* p) {
                     // 134 + 10 = 144, so the fill overwrites the fragment's NUL and all the
                     // padding up to the packet's end.
                     std::memset(PacketBytes(p) + 134, 'x', 10);  // fragment runs to the end
                 }},
        Mutation{"DescriptionOffsetPastThePacket", 144, [](PacketHeader*) {}},
        Mutation{"DescriptionOffsetOnTheLastByte", 143, [](PacketHeader*) {}},
        Mutation{"DescriptionOffsetAt16BitLimit", 0xFFFF, [](PacketHeader*) {}},
        Mutation{"NegativeDescriptionOffset", -2, [](PacketHeader*) {}}),
    [](const ::testing::TestParamInfo<Mutation>& test) { return test.param.name; });

TEST_F(PartyDescriptionTest, DescriptionInATruncatedPacketIsRefused) {
    // The same description bytes in a packet that ends inside the texts.
    const CPacketRef cut = AllocPacket(120);
    std::memcpy(cut.Get(), m_packet, 120);
    // The copied header still says 144. Without this the packet would claim more bytes than were
    // allocated, and the test would not be about a short packet.
    cut->length = htons(120);
    CParty mirror;
    EXPECT_EQ(mirror.ReadDescription(cut.Get(), 64), -1);
}

}  // namespace
