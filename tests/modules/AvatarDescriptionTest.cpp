/*
 * Checks how an avatar's description is written into a packet and read back. The description
 * starts at byte 64 with a 56 byte base part, followed by a trailer that begins with its own
 * length. Reading returns the number of bytes used, or -1 when the trailer or the id is not
 * acceptable.
 */
#include "modules/Avatar.h"

#include <arpa/inet.h>

#include <cstring>

#include <gtest/gtest.h>

#include "net/Packet.h"
#include "support/TestPeer.h"

namespace {

// Returns a packet the caller must release, or null when building or writing failed. The extra
// bytes are room behind the description.
PacketHeader* Announce(CAvatar& avatar, int extra = 0) {
    PacketHeader* packet =
        BuildPartyAdded(TestID(77, 50), NullPartyID(), avatar.GetKind(),
                        static_cast<int16_t>(avatar.GetDescriptionSize() + extra));
    if (packet != nullptr && avatar.WriteDescription(packet, GetDescOffset(packet)) < 0) {
        Release(packet);
        return nullptr;
    }
    return packet;
}

}  // namespace

TEST(AvatarDescription, EmptyAvatarIs64BytesIn128) {
    CAvatar avatar;
    avatar.SetID(TestID(77, 1));
    EXPECT_EQ(avatar.GetDescriptionSize(), 64);
    PacketHeader* packet = Announce(avatar);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(GetLength(packet), 128);
    EXPECT_EQ(GetPartyKind(packet), 2);
    uint16_t value = 0;
    ReadU16(packet, 64, value);
    EXPECT_EQ(value, 56);  // the base description
    // The trailer length is big endian and counts the whole trailer, so an empty one says 8: 56 +
    // 8 = 64.
    const uint8_t trailer[8] = {0, 8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(PacketBytes(packet) + 120, trailer, 8), 0);
    Release(packet);
}

TEST(AvatarDescription, ReadBackByteForByte) {
    CAvatar avatar;
    avatar.SetID(TestID(77, 1));
    avatar.SetNickName("Zoe");
    avatar.SetTouchURL("mervox://x/y");
    avatar.SetFragmentText("f");
    PacketHeader* packet = Announce(avatar);
    ASSERT_NE(packet, nullptr);
    CAvatar mirror;
    EXPECT_EQ(mirror.ReadDescription(packet, 64), avatar.GetDescriptionSize());
    EXPECT_EQ(mirror.GetNickName(), "Zoe");
    EXPECT_EQ(mirror.GetTouchURL(), "mervox://x/y");
    EXPECT_EQ(mirror.GetFragment(), "f");
    EXPECT_FALSE(mirror.IsPersistent());
    // Writing the mirror out again shows up anything lost in reading, even fields that are not
    // compared above.
    PacketHeader* again = Announce(mirror);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(GetLength(again), GetLength(packet));
    EXPECT_EQ(
        std::memcmp(PacketBytes(again) + 56, PacketBytes(packet) + 56, GetLength(packet) - 56), 0);
    Release(again);
    Release(packet);
}

struct TrailerCase {
    uint16_t trailerLength;
    int room;  // trailer bytes the packet holds behind the base description
    int16_t result;
};

TEST(AvatarDescription, TrailerLengthsAndRoom) {
    // An accepted length gives 56 plus itself, so 16 gives 72. Refused are lengths below 8, not
    // divisible by 8 or beyond the room. 0xFFF8 is divisible by 8 but would be -8 as a signed 16
    // bit number.
    const TrailerCase cases[] = {
        {8, 8, 64},   {16, 16, 72}, {16, 8, -1}, {4, 8, -1},      {12, 16, -1},    {0, 8, -1},
        {24, 24, 80}, {8, 0, -1},   {8, 1, -1},  {0xFFF8, 8, -1}, {0x8000, 8, -1},
    };
    for (const TrailerCase& c : cases) {
        CAvatar avatar;
        avatar.SetID(TestID(77, 1));
        // The written description already has 8 trailer bytes, so only room beyond that is added;
        // the copy below then stays inside this packet.
        PacketHeader* packet = Announce(avatar, c.room > 8 ? c.room - 8 : 0);
        ASSERT_NE(packet, nullptr);
        // Cut the packet so that exactly `room` bytes follow the base description, in an
        // exact-size block.
        uint16_t length = static_cast<uint16_t>(64 + 56 + c.room);
        PacketHeader* cut = AllocPacket(length);
        std::memcpy(cut, packet, length);
        // The copied header still holds the old length.
        cut->length = htons(length);
        // With room for 0 or 1 bytes, the two byte length field would lie outside the block.
        if (c.room >= 2) {
            WriteU16(cut, 120, c.trailerLength);
        }
        CAvatar mirror;
        EXPECT_EQ(mirror.ReadDescription(cut, 64), c.result)
            << "trailer " << c.trailerLength << " room " << c.room;
        Release(cut);
        Release(packet);
    }
}

TEST(AvatarDescription, NullIdIsRejected) {
    CAvatar avatar;
    PacketHeader* packet =
        BuildPartyAdded(TestID(77, 50), NullPartyID(), 2, avatar.GetDescriptionSize());
    // Writing accepts an avatar without an id; only reading refuses it.
    ASSERT_GE(avatar.WriteDescription(packet, 64), 0);
    CAvatar mirror;
    EXPECT_EQ(mirror.ReadDescription(packet, 64), -1);
    Release(packet);
}
