/*
 * Pins how party IDs compare, which one counts as null, when a host address is filled in and what
 * MakeID puts into a new ID; address and serial are kept in network byte order.
 */
#include "net/PartyID.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

TEST(PartyID, SpareWordsDoNotMakeADifferentId) {
    PartyID a = MakeID(htonl(0x7F000001));
    PartyID b = a;
    b.spare[0] = 7;
    b.spare[1] = 9;
    EXPECT_TRUE(SameID(a, b));
    b.serial = htonl(2);
    EXPECT_FALSE(SameID(a, b));
}

TEST(PartyID, NullIdIsOnlyUnknownAddressWithZeroStampAndSerial) {
    EXPECT_TRUE(IsNull(NullPartyID()));
    PartyID serialOne = NullPartyID();
    serialOne.serial = htonl(1);
    EXPECT_FALSE(IsNull(serialOne));
    PartyID zeroAddr = NullPartyID();
    // Zero is not the unknown address, so a zero stamp and serial do not make this ID null.
    zeroAddr.hostAddr = 0;
    EXPECT_FALSE(IsNull(zeroAddr));
}

TEST(PartyID, FillHostAddressLeavesNullAndAddressedIdsAlone) {
    const uint32_t addr = htonl(0x0A000005);
    PartyID null = NullPartyID();
    FillHostAddress(null, addr);
    EXPECT_TRUE(IsNull(null));

    PartyID addressed = MakeID(htonl(0xC0A80001));
    PartyID before = addressed;
    FillHostAddress(addressed, addr);
    EXPECT_EQ(addressed.hostAddr, before.hostAddr);

    // Unknown address but serial 1: not null, yet without an address, so this is the ID that
    // FillHostAddress must change.
    PartyID fromFile = NullPartyID();
    fromFile.serial = htonl(1);
    FillHostAddress(fromFile, addr);
    EXPECT_EQ(fromFile.hostAddr, addr);
}

TEST(PartyID, MakeIDTwiceWithinOneSecondIsTheSameId) {
    const uint32_t addr = htonl(0x7F000001);
    PartyID a = MakeID(addr);
    PartyID b = MakeID(addr);
    // The clock may tick between the two calls; retry once so the test pins the rule, not luck.
    if (!SameID(a, b)) {
        a = MakeID(addr);
        b = MakeID(addr);
    }
    EXPECT_TRUE(SameID(a, b));
    EXPECT_EQ(a.hostAddr, addr);
    EXPECT_EQ(ntohl(a.serial), 1u);
    EXPECT_EQ(a.spare[0], 0u);
    EXPECT_EQ(a.spare[1], 0u);
}
