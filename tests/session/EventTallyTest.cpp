// Which of the bulk events of peers a server writes: the first twenty of a number and address in
// a minute, then a count written when the minute is over; other numbers and addresses have their
// own minutes, and what the tally keeps is bounded.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "session/EventTally.h"

namespace {

constexpr uint32_t kAnnAddress = 0x0100007F;
constexpr uint32_t kBobAddress = 0x0200007F;

// How many of count events at nowMs are to be written.
int Written(CEventTally& tally, int number, uint32_t address, int count, int64_t nowMs) {
    int written = 0;
    CEventTally::Sum ended{};
    for (int i = 0; i < count; ++i) {
        written += tally.Count(number, address, nowMs, ended) ? 1 : 0;
    }
    return written;
}

}  // namespace

TEST(EventTally, TheFirstTwentyOfAMinuteAreWrittenAndTheRestCountedUntilItEnds) {
    CEventTally tally;
    int64_t now = 1'000'000;
    EXPECT_EQ(Written(tally, 7, kAnnAddress, 100, now), 20);
    // Another number, another address: minutes of their own.
    EXPECT_EQ(Written(tally, 8, kAnnAddress, 25, now), 20);
    EXPECT_EQ(Written(tally, 7, kBobAddress, 3, now), 3);
    EXPECT_TRUE(tally.TakeEnded(now + 59'999).empty());

    // The minute of ann's 7 runs from its first event; once it is over its count comes out.
    now += 60'000;
    const std::vector<CEventTally::Sum> sums = tally.TakeEnded(now);
    ASSERT_EQ(sums.size(), 2u);  // bob wrote all of his: no count for him
    int64_t counted = 0;
    for (const CEventTally::Sum& sum : sums) {
        EXPECT_EQ(sum.address, kAnnAddress);
        EXPECT_EQ(sum.startMs, 1'000'000);
        counted += sum.count;
    }
    EXPECT_EQ(counted, 80 + 5);
    EXPECT_EQ(tally.GetKeptCount(), 0u);
    EXPECT_EQ(Written(tally, 7, kAnnAddress, 30, now), 20);

    // An event that begins a new minute before the old one was taken gives its count itself.
    now += 60'000;
    CEventTally::Sum ended{};
    EXPECT_TRUE(tally.Count(7, kAnnAddress, now, ended));
    EXPECT_EQ(ended.count, 10);
    EXPECT_EQ(ended.startMs, now - 60'000);
    EXPECT_TRUE(tally.Count(7, kAnnAddress, now, ended));
    EXPECT_EQ(ended.count, 0);
    // Shutting down takes every count, ended or not.
    EXPECT_EQ(Written(tally, 7, kAnnAddress, 20, now), 18);
    const std::vector<CEventTally::Sum> last = tally.TakeEnded(now, true);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].count, 2);
}

TEST(EventTally, PastTheAddressesItKeepsTheRestShareOneCount) {
    CEventTally tally;
    const int64_t now = 5'000'000;
    for (uint32_t address = 1; address <= CEventTally::kMostKept; ++address) {
        EXPECT_EQ(Written(tally, 7, address, 1, now), 1);
    }
    EXPECT_EQ(tally.GetKeptCount(), CEventTally::kMostKept);
    int written = 0;
    for (uint32_t address = 1; address <= 1000; ++address) {
        written += Written(tally, 7, CEventTally::kMostKept + address, 1, now);
    }
    EXPECT_EQ(written, CEventTally::kWrittenPerMinute);
    EXPECT_EQ(tally.GetKeptCount(), CEventTally::kMostKept + 1);
    const std::vector<CEventTally::Sum> sums = tally.TakeEnded(now, true);
    ASSERT_EQ(sums.size(), 1u);
    EXPECT_EQ(sums[0].address, 0u);
    EXPECT_EQ(sums[0].count, 1000 - CEventTally::kWrittenPerMinute);
}
