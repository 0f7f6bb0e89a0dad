/*
 * Checks how CAvatar writes its description into a packet and reads it back. Announce builds the
 * packet, and a second avatar then parses it with ReadDescription, which returns the bytes
 * consumed or -1. The description starts at byte 64 with a 56-byte base, followed at byte 120 by a
 * trailer that begins with its own length.
 */
#include "modules/Avatar.h"

#include <arpa/inet.h>

#include <cstring>

#include <gtest/gtest.h>

#include "net/Packet.h"
#include "support/TestPeer.h"

namespace {

// Reserves the avatar's description size plus extra bytes behind it. If writing fails the result
// is an empty reference, so callers assert on it before use.
CPacketRef Announce(CAvatar& avatar, int extra = 0) {
    CPacketRef packet = BuildPartyAdded(TestID(77, 50), NullPartyID(), avatar.GetKind(),
                                        static_cast<int16_t>(avatar.GetDescriptionSize() + extra));
    if (packet && avatar.WriteDescription(packet.Get(), GetDescOffset(packet.Get())) < 0) {
        packet.Reset();
    }
    return packet;
}

}  // namespace

TEST(AvatarDescription, EmptyAvatarIs64BytesIn128) {
    CAvatar avatar;
    avatar.SetID(TestID(77, 1));
    EXPECT_EQ(avatar.GetDescriptionSize(), 64);
    const CPacketRef packet = Announce(avatar);
    ASSERT_TRUE(packet);
    EXPECT_EQ(GetLength(packet.Get()), 128);
    EXPECT_EQ(GetPartyKind(packet.Get()), 2);
    uint16_t value = 0;
    ReadU16(packet.Get(), 64, value);
    EXPECT_EQ(value, 56);  // the base description
    // The first two bytes are the trailer's length, 8, high byte first; the length counts itself.
    // So 64 + 56 + 8 gives the 128 bytes.
    const uint8_t trailer[8] = {0, 8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(PacketBytes(packet.Get()) + 120, trailer, 8), 0);
}

TEST(AvatarDescription, ReadBackByteForByte) {
    CAvatar avatar;
    avatar.SetID(TestID(77, 1));
    avatar.SetNickName("Zoe");
    avatar.SetTouchURL("mervox://x/y");
    avatar.SetFragmentText("f");
    const CPacketRef packet = Announce(avatar);
    ASSERT_TRUE(packet);
    CAvatar mirror;
    EXPECT_EQ(mirror.ReadDescription(packet.Get(), 64), avatar.GetDescriptionSize());
    EXPECT_EQ(mirror.GetNickName(), "Zoe");
    EXPECT_EQ(mirror.GetTouchURL(), "mervox://x/y");
    EXPECT_EQ(mirror.GetFragment(), "f");
    EXPECT_FALSE(mirror.IsPersistent());
    const CPacketRef again = Announce(mirror);
    ASSERT_TRUE(again);
    // Equal lengths must be established first, since the memcmp below reads the first packet's
    // length from both.
    ASSERT_EQ(GetLength(again.Get()), GetLength(packet.Get()));
    EXPECT_EQ(std::memcmp(PacketBytes(again.Get()) + 56, PacketBytes(packet.Get()) + 56,
                          GetLength(packet.Get()) - 56),
              0);
}

// An accepted trailer gives 56 + trailerLength, such as 72 for 16. Refused are lengths below 8,
// those beyond the room, and 12, which fits in 16 but is no multiple of 8.
struct TrailerCase {
    uint16_t trailerLength;
    int room;  // trailer bytes the packet holds behind the base description
    int16_t result;
};

TEST(AvatarDescription, TrailerLengthsAndRoom) {
    const TrailerCase cases[] = {
        {8, 8, 64},   {16, 16, 72}, {16, 8, -1}, {4, 8, -1},      {12, 16, -1},    {0, 8, -1},
        {24, 24, 80}, {8, 0, -1},   {8, 1, -1},  {0xFFF8, 8, -1}, {0x8000, 8, -1},
    };
    for (const TrailerCase& c : cases) {
        CAvatar avatar;
        avatar.SetID(TestID(77, 1));
        // The avatar's own trailer already supplies 8 bytes, so only room beyond that is
        // requested: 16 needs 8 extra. The packet is thus at least as long as the cut copied from
        // it.
        const CPacketRef packet = Announce(avatar, c.room > 8 ? c.room - 8 : 0);
        ASSERT_TRUE(packet);
        // Cut the packet so that exactly `room` bytes follow the base description, in an
        // exact-size block.
        uint16_t length = static_cast<uint16_t>(64 + 56 + c.room);
        const CPacketRef cut = AllocPacket(length);
        std::memcpy(cut.Get(), packet.Get(), length);
        // The copied header still states the old length, so it is set to the new one in network
        // byte order.
        cut->length = htons(length);
        // With room 0 or 1 the two-byte field would reach past the end of the block.
        if (c.room >= 2) {
            WriteU16(cut.Get(), 120, c.trailerLength);
        }
        CAvatar mirror;
        EXPECT_EQ(mirror.ReadDescription(cut.Get(), 64), c.result)
            << "trailer " << c.trailerLength << " room " << c.room;
    }
}

// Writing a description without an ID succeeds; it is the reader that refuses it.
TEST(AvatarDescription, NullIdIsRejected) {
    CAvatar avatar;
    const CPacketRef packet =
        BuildPartyAdded(TestID(77, 50), NullPartyID(), 2, avatar.GetDescriptionSize());
    ASSERT_GE(avatar.WriteDescription(packet.Get(), 64), 0);
    CAvatar mirror;
    EXPECT_EQ(mirror.ReadDescription(packet.Get(), 64), -1);
}
