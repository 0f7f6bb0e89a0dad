/*
 * Checks the packet builders, accessors and reference counting against fixed byte offsets, then
 * feeds the readers bodies whose contents contradict their length. The builder tests compare
 * accessor results with the raw bytes, so a setter and getter that shared a mistake would still be
 * caught. Packets are held by a CPacketRef for the length of a test, and the raw PacketHeader
 * pointer taken from it is valid only while that reference lives. The hostile tests start from
 * RawPacket, plant a bad field with WriteU16 and expect a refusal instead of a read outside the
 * block.
 */
#include "net/Packet.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/TestPeer.h"

namespace {

// Joins two raw bytes without going through the accessors under test: 0x01 followed by 0x02 gives
// 0x0102. There is no bounds check, so offset + 1 must lie inside the packet.
uint16_t BigEndianAt(const PacketHeader* packet, size_t offset) {
    const uint8_t* bytes = PacketBytes(packet);
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// A packet of exactly `length` bytes whose header claims that length, for hostile bodies; the
// block is no longer than the length, so AddressSanitizer sees any read beyond it.
CPacketRef RawPacket(uint16_t length, uint16_t type) {
    CPacketRef packet = AllocPacket(length);
    BuildHeader(packet.Get(), length, type, ROUTE_BROADCAST, WholeTestID(1), WholeTestID(1));
    return packet;
}

}  // namespace

TEST(Packet, HeaderFieldsSitAtTheirWireOffsets) {
    // The offsets add up with no gaps: the two 20-byte IDs fill 8 to 47, the address 48 to 51 and
    // the reserved bytes 52 to 55, which makes 56.
    EXPECT_EQ(sizeof(PacketHeader), 56u);
    EXPECT_EQ(offsetof(PacketHeader, refCount), 0u);
    EXPECT_EQ(offsetof(PacketHeader, length), 2u);
    EXPECT_EQ(offsetof(PacketHeader, type), 4u);
    EXPECT_EQ(offsetof(PacketHeader, routing), 6u);
    EXPECT_EQ(offsetof(PacketHeader, source), 8u);
    EXPECT_EQ(offsetof(PacketHeader, dest), 28u);
    EXPECT_EQ(offsetof(PacketHeader, arrivalAddr), 48u);
    EXPECT_EQ(offsetof(PacketHeader, reserved), 52u);
}

TEST(Packet, RoundUp8) {
    // Covers both sides of each multiple of 8. The last case, 32760, is the largest multiple of 8
    // that an int16_t can hold.
    const int16_t cases[][2] = {{0, 0},     {1, 8},       {7, 8},       {8, 8},
                                {9, 16},    {65, 72},     {72, 72},     {73, 80},
                                {857, 864}, {4993, 5000}, {5000, 5000}, {32760, 32760}};
    for (const auto& c : cases) {
        EXPECT_EQ(RoundUp8(c[0]), c[1]) << c[0];
    }
}

TEST(Packet, BuildHeaderWritesNetworkOrderAndLeavesReservedAlone) {
    const CPacketRef held = AllocPacket(64);
    PacketHeader* packet = held.Get();
    // The fill makes untouched bytes recognisable: whatever still reads 0xAB after BuildHeader was
    // not written by it.
    std::memset(packet, 0xAB, 64);
    // The two bytes of 0x0102 differ, so a type stored in the wrong byte order would read back as
    // 0x0201.
    BuildHeader(packet, 64, 0x0102, ROUTE_BROADCAST, WholeTestID(3), WholeTestID(4));
    const uint8_t* bytes = PacketBytes(packet);
    EXPECT_EQ(packet->refCount, 1);
    EXPECT_EQ(BigEndianAt(packet, 2), 64);
    EXPECT_EQ(BigEndianAt(packet, 4), 0x0102);
    EXPECT_EQ(BigEndianAt(packet, 6), 2);
    PartyID source = WholeTestID(3);
    PartyID dest = WholeTestID(4);
    EXPECT_EQ(std::memcmp(bytes + 8, &source, 20), 0);
    EXPECT_EQ(std::memcmp(bytes + 28, &dest, 20), 0);
    // A freshly built header holds all ones as its arrival address until StampArrival replaces it.
    EXPECT_EQ(GetArrivalAddr(packet), 0xFFFFFFFFu);
    for (int i = 52; i < 56; ++i) {
        EXPECT_EQ(bytes[i], 0xAB) << i;
    }
    EXPECT_EQ(GetLength(packet), 64);
    EXPECT_EQ(GetType(packet), 0x0102);
    EXPECT_EQ(GetRouting(packet), ROUTE_BROADCAST);
}

TEST(Packet, ReceivedPacketIsStampedWhateverTheSenderPutThere) {
    const CPacketRef held = BuildConnectAccepted(WholeTestID(1), NullPartyID());
    PacketHeader* packet = held.Get();
    // The count occupies the first two bytes of the header, so a sender's bytes can land on it.
    // Left at 0x7777, it would keep the block from being freed when its one holder lets go.
    packet->refCount = 0x7777;
    StampArrival(packet, htonl(0xC0A80102));
    EXPECT_EQ(packet->refCount, 1);
    EXPECT_EQ(GetArrivalAddr(packet), htonl(0xC0A80102));
}

// Copies take references and give them back, moves hand them on; the last one frees the block
// (the leak checker sees it otherwise).
TEST(Packet, ReferencesAreCountedAndTheLastOneFrees) {
    CPacketRef packet = BuildConnectAccepted(WholeTestID(1), NullPartyID());
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->refCount, 1) << "the builder's first reference";
    const CPacketRef block = AllocPacket(64);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->refCount, 1) << "AllocPacket's first reference";
    {
        // Count trace: packet holds 1, copy makes 2, and assigning to other makes 3. Share adds a
        // reference to a bare pointer for 4, and emptying other goes back to 3. Leaving the scope
        // drops copy and shared, which leaves 1.
        const CPacketRef copy = packet;
        CPacketRef other;
        other = copy;
        EXPECT_EQ(packet->refCount, 3);
        const CPacketRef shared = CPacketRef::Share(packet.Get());
        EXPECT_EQ(packet->refCount, 4);
        EXPECT_EQ(shared.Get(), packet.Get());
        other = CPacketRef();
        EXPECT_EQ(packet->refCount, 3);
    }
    EXPECT_EQ(packet->refCount, 1);
    CPacketRef moved = std::move(packet);
    EXPECT_FALSE(packet) << "a moved-from reference is empty";
    EXPECT_EQ(moved->refCount, 1);
    packet = moved;
    EXPECT_EQ(moved->refCount, 2);
    // Both references name the same block here, with a count of 2. The assignment gives back the
    // one packet held and takes over the one from moved, so the block survives with 1.
    packet = std::move(moved);
    EXPECT_EQ(packet->refCount, 1) << "moving over a reference gives the old one back";
    packet.Reset();
    EXPECT_FALSE(packet);
    packet.Reset();  // an empty reference has nothing to give back
    EXPECT_FALSE(CPacketRef::Share(nullptr));
}

TEST(Packet, SetSourceAndDestCopyAllFiveWords) {
    const CPacketRef held = BuildConnectAccepted(NullPartyID(), NullPartyID());
    PacketHeader* packet = held.Get();
    SetSource(packet, WholeTestID(5));
    SetDest(packet, WholeTestID(6));
    PartyID five = WholeTestID(5);
    PartyID six = WholeTestID(6);
    EXPECT_EQ(std::memcmp(&packet->source, &five, 20), 0);
    EXPECT_EQ(std::memcmp(&packet->dest, &six, 20), 0);
}

// One text packet to build and the total length expected for it: 64 bytes before the text, the
// text, its nul, rounded up to a multiple of 8.
struct TextCase {
    uint16_t type;
    uint16_t routing;
    std::string text;
    uint16_t length;
};

TEST(Packet, TextPacketsAreRoundedText65) {
    // An empty text needs 65 bytes and becomes 72; 18 characters need 83 and become 88. Seven
    // characters fill 72 exactly, so an eighth pushes the packet to 80. With 4935 characters the
    // packet reaches 5000, the largest length built here.
    const TextCase cases[] = {
        {PKT_CONNECT_REQUEST, ROUTE_DIRECT, "", 72},
        {PKT_CONNECT_FAILED, ROUTE_DIRECT, "Session not found.", 88},
        {PKT_PARTY_TEXT, ROUTE_BROADCAST, "1234567", 72},
        {PKT_PARTY_TEXT, ROUTE_BROADCAST, "12345678", 80},
        {PKT_PARTY_TEXT, ROUTE_BROADCAST, std::string(4935, 'x'), 5000},
    };
    for (const TextCase& c : cases) {
        const CPacketRef held =
            BuildTextPacket(c.type, c.routing, WholeTestID(1), WholeTestID(2), c.text);
        PacketHeader* packet = held.Get();
        ASSERT_NE(packet, nullptr) << c.text.size();
        EXPECT_EQ(GetLength(packet), c.length) << c.text.size();
        EXPECT_EQ(GetType(packet), c.type);
        EXPECT_EQ(GetRouting(packet), c.routing);
        EXPECT_EQ(BigEndianAt(packet, 56), 64);
        // The extra byte in the comparison is the terminating nul.
        EXPECT_EQ(std::memcmp(PacketBytes(packet) + 64, c.text.c_str(), c.text.size() + 1), 0);
        for (size_t i = 64 + c.text.size(); i < c.length; ++i) {
            EXPECT_EQ(PacketBytes(packet)[i], 0) << "padding at " << i;
        }
        std::string text;
        EXPECT_TRUE(ReadText(packet, text));
        EXPECT_EQ(text, c.text);
    }
}

TEST(Packet, TextThatNoReceiverWouldAcceptIsNotBuilt) {
    // 4936 characters need 5001 bytes; 40000 would also wrap a 16-bit length.
    for (size_t count : {4936u, 32767u, 40000u, 70000u}) {
        EXPECT_FALSE(BuildTextPacket(PKT_PARTY_TEXT, ROUTE_BROADCAST, WholeTestID(1),
                                     WholeTestID(1), std::string(count, 'y')))
            << count;
    }
}

TEST(Packet, ConnectAcceptedIsTheHeaderAlone) {
    const CPacketRef held = BuildConnectAccepted(WholeTestID(9), NullPartyID());
    PacketHeader* packet = held.Get();
    EXPECT_EQ(GetLength(packet), 56);
    EXPECT_EQ(GetType(packet), PKT_CONNECT_ACCEPTED);
    EXPECT_EQ(GetRouting(packet), ROUTE_DIRECT);
    EXPECT_TRUE(SameID(packet->source, WholeTestID(9)));
}

TEST(Packet, PartyDeletedCarriesTheWholeIdIn80Bytes) {
    PartyID gone = WholeTestID(77);
    const CPacketRef held = BuildPartyDeleted(WholeTestID(1), NullPartyID(), gone);
    PacketHeader* packet = held.Get();
    EXPECT_EQ(GetLength(packet), 80);
    EXPECT_EQ(GetType(packet), PKT_PARTY_DELETED);
    EXPECT_EQ(GetRouting(packet), ROUTE_BROADCAST);
    EXPECT_EQ(std::memcmp(PacketBytes(packet) + 56, &gone, 20), 0);
    // The ID ends at 56 + 20 = 76, so four bytes of padding bring the packet to a multiple of 8,
    // and they must be zero.
    for (int i = 76; i < 80; ++i) {
        EXPECT_EQ(PacketBytes(packet)[i], 0);
    }
    PartyID read{};
    EXPECT_TRUE(GetDeletedID(packet, read));
    EXPECT_EQ(std::memcmp(&read, &gone, 20), 0);
}

TEST(Packet, PartyDataOf24GsmFramesIs864Bytes) {
    // 24 * 33 is 792 bytes of data. With the 64 bytes in front that is 856, already a multiple of
    // 8, yet the packet is 864 long and offers 800 bytes of room.
    const CPacketRef held = BuildPartyData(WholeTestID(1), WholeTestID(1), 3, 24 * 33);
    PacketHeader* packet = held.Get();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(GetLength(packet), 864);
    EXPECT_EQ(GetType(packet), PKT_PARTY_DATA);
    EXPECT_EQ(GetRouting(packet), ROUTE_BROADCAST);
    EXPECT_EQ(BigEndianAt(packet, 56), 3);
    // A new packet has room but no data yet; the length stays 0 until SetDataLength records what
    // was filled in.
    EXPECT_EQ(BigEndianAt(packet, 58), 0);
    EXPECT_EQ(BigEndianAt(packet, 60), 64);
    EXPECT_EQ(GetDataFormat(packet), 3);
    EXPECT_EQ(GetDataLength(packet), 0);
    EXPECT_EQ(GetDataOffset(packet), 64);
    EXPECT_EQ(GetDataRoom(packet), 800);
    EXPECT_EQ(GetData(packet), PacketBytes(packet) + 64);
    SetDataLength(packet, 792);
    EXPECT_EQ(BigEndianAt(packet, 58), 792);
    EXPECT_FALSE(BuildPartyData(WholeTestID(1), WholeTestID(1), 3, -1));
}

TEST(Packet, PartyAddedHasKindAndDescriptionOffset) {
    const CPacketRef held = BuildPartyAdded(WholeTestID(1), NullPartyID(), 2, 64);
    PacketHeader* packet = held.Get();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(GetLength(packet), 128);
    EXPECT_EQ(GetType(packet), PKT_PARTY_ADDED);
    EXPECT_EQ(GetRouting(packet), ROUTE_BROADCAST);
    EXPECT_EQ(GetPartyKind(packet), 2);
    EXPECT_EQ(GetDescOffset(packet), 64);
    // 64 - 8 would still leave a header-sized 56, so a negative description size must be refused
    // for itself and not through the total.
    EXPECT_FALSE(BuildPartyAdded(WholeTestID(1), NullPartyID(), 2, -8));
}

// Hostile bodies: a header alone claiming a body, offsets at and past the end, 16-bit extremes.
TEST(PacketHostile, TruncatedPacketsGiveNoFields) {
    // The data offset occupies bytes 60 and 61, so even the 61-byte packet holds just half of it,
    // and the offset reads as 0.
    for (uint16_t length : std::initializer_list<uint16_t>{56, 57, 58, 59, 61}) {
        const CPacketRef held = RawPacket(length, PKT_PARTY_DATA);
        PacketHeader* packet = held.Get();
        std::string text;
        // From 58 bytes on the text offset field is present, but this test never sets it, so
        // nothing is asserted about the text there.
        if (length < 58) {
            EXPECT_FALSE(ReadText(packet, text)) << length;  // no room for the text offset
        }
        EXPECT_EQ(GetDataOffset(packet), 0);
        EXPECT_EQ(GetDataRoom(packet), 0);
        EXPECT_EQ(GetData(packet), nullptr);
        PartyID id{};
        EXPECT_FALSE(GetDeletedID(packet, id));
        uint16_t value = 0;
        // A 16-bit value at the last byte would have its second half outside the packet, for
        // reading and writing alike.
        EXPECT_EQ(ReadU16(packet, length - 1, value), false);
        EXPECT_FALSE(WriteU16(packet, length - 1, 1));
        SetDataLength(packet, 5);  // no room: nothing written
    }
}

TEST(PacketHostile, TextOffsetsAtAndPastTheEndAreRefused) {
    // 72 is the packet's own length and so the first offset outside it. 0x7FFF and 0x8000 sit on
    // either side of the sign bit, where a signed comparison would take the larger one for a
    // negative number.
    for (uint16_t offset : std::initializer_list<uint16_t>{72, 73, 4999, 0x7FFF, 0x8000, 0xFFFF}) {
        const CPacketRef held = RawPacket(72, PKT_PARTY_TEXT);
        PacketHeader* packet = held.Get();
        WriteU16(packet, 56, offset);
        std::string text;
        EXPECT_FALSE(ReadText(packet, text)) << offset;
    }
}

TEST(PacketHostile, TextWithoutNulEndsWithThePacket) {
    const CPacketRef held = RawPacket(72, PKT_PARTY_TEXT);
    PacketHeader* packet = held.Get();
    WriteU16(packet, 56, 64);
    std::memset(PacketBytes(packet) + 64, 'z', 8);
    std::string text;
    // Bytes 64 to 71 are all 'z' with no nul, so the packet's length is what ends the text, after
    // eight characters.
    ASSERT_TRUE(ReadText(packet, text));
    EXPECT_EQ(text, "zzzzzzzz");
    // With the last argument true, the same unterminated bytes are refused.
    EXPECT_FALSE(ReadString(packet, 64, text, true));

    WriteU16(packet, 56, 71);  // the last byte alone
    ASSERT_TRUE(ReadText(packet, text));
    EXPECT_EQ(text, "z");

    // Overwrites byte 71 with a nul, which costs the text its last character and leaves seven.
    TerminateLastByte(packet);
    WriteU16(packet, 56, 64);
    ASSERT_TRUE(ReadText(packet, text));
    EXPECT_EQ(text, "zzzzzzz");
}

TEST(PacketHostile, DataOffsetsOutsideThePacketGiveNoData) {
    // The first three offsets point into the header, which must never be handed out as data; the
    // others lie at or past the end.
    for (uint16_t offset : std::initializer_list<uint16_t>{0, 8, 55, 864, 865, 0xFFFF}) {
        const CPacketRef held = RawPacket(864, PKT_PARTY_DATA);
        PacketHeader* packet = held.Get();
        WriteU16(packet, 60, offset);
        EXPECT_EQ(GetDataRoom(packet), 0) << offset;
        EXPECT_EQ(GetData(packet), nullptr) << offset;
    }
    const CPacketRef held = RawPacket(864, PKT_PARTY_DATA);
    PacketHeader* packet = held.Get();
    // The last usable offset: 864 - 863 leaves one byte.
    WriteU16(packet, 60, 863);
    EXPECT_EQ(GetDataRoom(packet), 1);
}

TEST(PacketHostile, IdsAndWordsAtTheEdgeOfThePacket) {
    const CPacketRef held = RawPacket(80, PKT_PARTY_DELETED);
    PacketHeader* packet = held.Get();
    PartyID id{};
    // 60 + 20 is exactly 80, so the ID ends with the packet, and one byte further on it no longer
    // fits.
    EXPECT_TRUE(ReadPartyID(packet, 60, id));
    EXPECT_FALSE(ReadPartyID(packet, 61, id));
    // The largest size_t plus 20 wraps round to 19, so a check that simply added the two would let
    // this offset through.
    EXPECT_FALSE(ReadPartyID(packet, static_cast<size_t>(-1), id));
    uint16_t value = 0;
    EXPECT_TRUE(ReadU16(packet, 78, value));
    EXPECT_FALSE(ReadU16(packet, 79, value));
    EXPECT_FALSE(ReadU16(packet, 0xFFFF, value));
    std::string text;
    // Starting at the very end is a refusal, not an empty string, even where no nul is demanded.
    EXPECT_FALSE(ReadString(packet, 80, text, false));
    // One byte less than a header, then one more than a 16-bit length can express.
    EXPECT_FALSE(AllocPacket(55));
    EXPECT_FALSE(AllocPacket(0x10000));
}
