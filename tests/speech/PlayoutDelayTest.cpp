// The playout delay of live utterances: 60 ms at first; a packet later than the delay allows
// raises it at once (to its lateness and a margin, at most 300 ms); packets that come early need
// no wait; an utterance with little lateness lowers it by a quarter of the difference, not below
// 40 ms, and one of fewer than three packets says nothing.
#include <gtest/gtest.h>

#include <vector>

#include "speech/PlayoutDelay.h"

namespace {

struct Arrival {
    int64_t atMs;
    int64_t speechBeforeMs;
};

struct Case {
    const char* name;
    std::vector<Arrival> arrivals;  // after the first packet at 0
    int duringMs;                   // the delay after the last packet
    int afterMs;                    // and once the utterance has ended
};

}  // namespace

TEST(PlayoutDelay, FollowsTheLatenessOfTheUtterancesPackets) {
    const Case cases[] = {
        {"on time", {{100, 100}, {200, 200}, {300, 300}}, 60, 55},
        {"one packet 100 ms late", {{100, 100}, {300, 200}, {300, 300}}, 120, 120},
        {"early packets", {{50, 100}, {120, 200}, {210, 300}}, 60, 55},
        {"later than the ceiling", {{100, 100}, {900, 200}}, 300, 300},
        {"two packets only", {{100, 100}}, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPlayoutDelay delay;
        EXPECT_EQ(delay.GetDelayMs(), CPlayoutDelay::kStartMs);
        delay.BeginUtterance(1000);
        for (const Arrival& a : c.arrivals) {
            delay.OnPacket(1000 + a.atMs, a.speechBeforeMs);
        }
        EXPECT_EQ(delay.GetDelayMs(), c.duringMs);
        delay.EndUtterance();
        EXPECT_EQ(delay.GetDelayMs(), c.afterMs);
    }
}

TEST(PlayoutDelay, SteadyUtterancesBringItDownToItsFloor) {
    CPlayoutDelay delay;
    for (int utterance = 0; utterance < 40; ++utterance) {
        delay.BeginUtterance(0);
        for (int p = 1; p <= 5; ++p) {
            delay.OnPacket(p * 100, p * 100);
        }
        delay.EndUtterance();
    }
    EXPECT_EQ(delay.GetDelayMs(), CPlayoutDelay::kMinMs);
}
