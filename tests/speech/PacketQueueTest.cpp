// The packet queue: capacity, order across wrap-around, moving into a nearly full queue, and that
// every packet's reference is given back exactly once, whether it is dropped, moved or left behind.
#include <vector>

#include <gtest/gtest.h>

#include "net/Packet.h"
#include "net/PacketRef.h"
#include "speech/PacketQueue.h"

namespace {

// Packets that the test also holds a reference to, so it can watch the queue's references: a
// packet whose queue reference was given back is back to refCount 1.
class PacketQueueTest : public ::testing::Test {
protected:
    CPacketRef Make(uint32_t tag) {
        PartyID id = NullPartyID();
        id.serial = tag;
        CPacketRef packet = BuildPartyData(id, id, 2, 0);
        EXPECT_TRUE(packet);
        m_packets.push_back(packet);  // the test's own reference
        return packet;                // and one for the queue
    }

    static uint32_t Tag(const PacketHeader* packet) { return packet->source.serial; }

    // Pops every packet, checking its tag, and lets the popped reference go.
    static void ExpectPops(CPacketQueue& queue, uint32_t first, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            const CPacketRef packet = queue.Pop();
            ASSERT_TRUE(packet) << "pop " << i;
            EXPECT_EQ(Tag(packet.Get()), first + i);
        }
    }

    std::vector<CPacketRef> m_packets;
};

}  // namespace

TEST_F(PacketQueueTest, InitStoresTheWholeOwnerAndStartsEmpty) {
    CPacketQueue queue;
    EXPECT_TRUE(IsNull(queue.GetOwner()));
    EXPECT_TRUE(queue.IsEmpty());
    PartyID owner = {0x0100007F, 7, 9, {11, 12}};
    ASSERT_TRUE(queue.Init(owner, 400));
    EXPECT_EQ(queue.GetOwner().spare[0], 11u);
    EXPECT_EQ(queue.GetOwner().spare[1], 12u);
    EXPECT_TRUE(SameID(queue.GetOwner(), owner));
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(queue.Pop());
}

TEST_F(PacketQueueTest, FullQueueDropsTheNewestAndTakesOneMoreAfterAPop) {
    CPacketQueue queue;
    ASSERT_TRUE(queue.Init(NullPartyID(), 400));
    for (uint32_t i = 1; i <= 400; ++i) {
        ASSERT_TRUE(queue.Push(Make(i))) << i;
    }
    EXPECT_FALSE(queue.Push(Make(401)));
    EXPECT_EQ(m_packets[400]->refCount, 1) << "the dropped packet's reference is given back";
    EXPECT_EQ(m_packets[0]->refCount, 2) << "the packets held stay";

    {
        const CPacketRef oldest = queue.Pop();
        ASSERT_EQ(oldest.Get(), m_packets[0].Get());
    }
    EXPECT_TRUE(queue.Push(Make(402)));
    EXPECT_FALSE(queue.Push(Make(403)));
    ExpectPops(queue, 2, 399);
    const CPacketRef last = queue.Pop();
    ASSERT_TRUE(last);
    EXPECT_EQ(Tag(last.Get()), 402u);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(PacketQueueTest, PositionsWrapAndKeepTheOrderPushed) {
    CPacketQueue queue;
    ASSERT_TRUE(queue.Init(NullPartyID(), 400));
    // These 300 pushes and pops move the positions away from the start, so the next 400 pushes
    // have to cross the end of the ring.
    for (uint32_t i = 0; i < 300; ++i) {
        ASSERT_TRUE(queue.Push(Make(i)));
    }
    ExpectPops(queue, 0, 300);
    EXPECT_TRUE(queue.IsEmpty());
    for (uint32_t i = 1000; i < 1400; ++i) {
        ASSERT_TRUE(queue.Push(Make(i))) << i;
    }
    EXPECT_FALSE(queue.Push(Make(2000)));
    ExpectPops(queue, 1000, 400);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(PacketQueueTest, MoveAllFromEmptyQueueChangesNothing) {
    CPacketQueue from, to;
    ASSERT_TRUE(from.Init(NullPartyID(), 4));
    ASSERT_TRUE(to.Init(NullPartyID(), 4));
    ASSERT_TRUE(to.Push(Make(1)));
    EXPECT_FALSE(from.MoveAllTo(to));
    ExpectPops(to, 1, 1);
    EXPECT_TRUE(to.IsEmpty());
}

TEST_F(PacketQueueTest, MoveAllIntoNearlyFullQueueMovesTheOldestAndReleasesTheRest) {
    CPacketQueue from, to;
    ASSERT_TRUE(from.Init(NullPartyID(), 400));
    ASSERT_TRUE(to.Init(NullPartyID(), 4));
    ASSERT_TRUE(to.Push(Make(100)));
    ASSERT_TRUE(to.Push(Make(101)));
    for (uint32_t i = 1; i <= 5; ++i) {
        ASSERT_TRUE(from.Push(Make(i)));
    }
    EXPECT_TRUE(from.MoveAllTo(to));
    EXPECT_TRUE(from.IsEmpty());
    for (size_t i = 4; i < 7; ++i) {
        EXPECT_EQ(m_packets[i]->refCount, 1) << "packet " << Tag(m_packets[i].Get()) << " dropped";
    }
    ExpectPops(to, 100, 2);
    ExpectPops(to, 1, 2);
    EXPECT_TRUE(to.IsEmpty());
}

TEST_F(PacketQueueTest, MoveIntoItselfEndsAndKeepsThePackets) {
    CPacketQueue queue;
    ASSERT_TRUE(queue.Init(NullPartyID(), 4));
    ASSERT_TRUE(queue.Push(Make(1)));
    // Popping and pushing until the source is empty would never end here, as each push refills it.
    EXPECT_FALSE(queue.MoveAllTo(queue));
    ExpectPops(queue, 1, 1);
}

TEST_F(PacketQueueTest, DestroyingAQueueReleasesEachPacketOnce) {
    {
        CPacketQueue queue;
        ASSERT_TRUE(queue.Init(NullPartyID(), 8));
        for (uint32_t i = 0; i < 6; ++i) {
            ASSERT_TRUE(queue.Push(Make(i)));
        }
        ExpectPops(queue, 0, 2);  // so the held ones sit in the middle of the ring
        ASSERT_TRUE(queue.Push(Make(6)));
    }
    for (const CPacketRef& packet : m_packets) {
        EXPECT_EQ(packet->refCount, 1) << Tag(packet.Get());
    }
}

TEST_F(PacketQueueTest, PushBeforeInitReleasesThePacket) {
    CPacketQueue queue;
    EXPECT_FALSE(queue.Push(Make(1)));
    EXPECT_EQ(m_packets[0]->refCount, 1);
    EXPECT_TRUE(queue.IsEmpty());
}
