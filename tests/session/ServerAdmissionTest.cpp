// The server's per-connection limits on a clock the test moves by hand: text lines and packets
// pass in a burst and then at their rate, each connection has allowances of its own, and going
// over a limit is said on the status line once per ten seconds and connection. The status lines
// peers cause are bounded per connection and kind, and in all.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/MySocket.h"
#include "session/Host.h"
#include "session/ServerAdmission.h"

namespace {

// A connection from the given address, as the listener would have accepted it.
class CConnectionFrom : public CMySocket {
public:
    explicit CConnectionFrom(uint32_t address = 0x0100007F) { m_addr.sin_addr.s_addr = address; }
};

const std::string kTextOver = "dropped party text over the rate from";
const std::string kPacketsOver = "dropped packets over the rate from";

class ServerAdmission : public ::testing::Test {
protected:
    // How many of count tries pass take.
    template <typename Take>
    int Passed(int count, Take take) {
        int passed = 0;
        for (int i = 0; i < count; ++i) {
            passed += take() ? 1 : 0;
        }
        return passed;
    }
    int Texts(CMySocket& connection, int count) {
        return Passed(count, [&] { return m_policy.AdmitText(&connection); });
    }
    int Packets(CMySocket& connection, int count) {
        return Passed(count, [&] { return m_policy.AdmitPacket(&connection); });
    }
    int Lines(const std::string& text) const {
        int count = 0;
        for (const std::string& line : m_lines) {
            count += line.rfind(text, 0) == 0;
        }
        return count;
    }

    HostSettings m_settings;
    int64_t m_now = 7'000'000;
    std::vector<std::string> m_lines;
    CServerAdmission m_policy{m_settings, [this] { return m_now; },
                              [this](const std::string& line) { m_lines.push_back(line); }};
    CMySocket m_ann;
    CMySocket m_bob;
};

}  // namespace

TEST_F(ServerAdmission, TextLinesPassInABurstOfTwoSecondsAndThenAtTheirRate) {
    struct Case {
        int rate;
        int burst;  // what passes at once
    };
    for (const Case c : {Case{2, 4}, Case{5, 10}, Case{1, 2}}) {
        SCOPED_TRACE(c.rate);
        m_settings.text_rate = c.rate;
        CMySocket connection;
        EXPECT_EQ(Texts(connection, c.burst + 3), c.burst);
        m_now += 1000;
        EXPECT_EQ(Texts(connection, c.rate + 3), c.rate);  // a second's worth came back
        m_now += 1000 / c.rate;
        EXPECT_EQ(Texts(connection, 3), 1);  // and one token in 1/rate of a second
        m_now += 3'600'000;
        EXPECT_EQ(Texts(connection, c.burst + 3), c.burst);  // a long pause fills it, no more
    }
}

TEST_F(ServerAdmission, TextRateOfZeroIsNoLimit) {
    m_settings.text_rate = 0;
    EXPECT_EQ(Texts(m_ann, 10'000), 10'000);
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(ServerAdmission, PacketsPassInABurstOfFourSecondsEachConnectionWithItsOwnAllowance) {
    m_settings.packet_rate = 10;
    m_settings.text_rate = 2;
    EXPECT_EQ(Packets(m_ann, 45), 40);
    // Bob's allowance, and ann's text allowance, are their own.
    EXPECT_EQ(Packets(m_bob, 45), 40);
    EXPECT_EQ(Texts(m_ann, 5), 4);
    m_now += 100;
    EXPECT_EQ(Packets(m_ann, 3), 1);
    m_now += 1000;
    EXPECT_EQ(Packets(m_ann, 15), 10);

    // A connection that is gone leaves nothing behind; one by the same object is new.
    EXPECT_EQ(m_policy.GetTrackedCount(), 2u);
    m_policy.Forget(&m_bob);
    EXPECT_EQ(m_policy.GetTrackedCount(), 1u);
    EXPECT_EQ(Packets(m_bob, 45), 40);

    m_settings.packet_rate = 0;
    EXPECT_EQ(Packets(m_ann, 1000), 1000);
}

TEST_F(ServerAdmission, GoingOverALimitIsSaidOncePerTenSecondsAndConnection) {
    m_settings.text_rate = 1;
    m_settings.packet_rate = 1;
    EXPECT_EQ(Texts(m_ann, 10), 2);
    EXPECT_EQ(Lines(kTextOver), 1);
    // Within ten seconds nothing more is said, whichever limit it is.
    m_now += 9'999;
    EXPECT_EQ(Packets(m_ann, 10), 4);
    m_policy.ReportOverLimit(&m_ann, "too many parties from");
    EXPECT_EQ(m_lines.size(), 1u);
    // Another connection has its own line.
    EXPECT_EQ(Packets(m_bob, 10), 4);
    EXPECT_EQ(Lines(kPacketsOver), 1);
    // Ten seconds after ann's line, ann has the next one.
    m_now += 1;
    EXPECT_EQ(Texts(m_ann, 20), 2);
    EXPECT_EQ(Lines(kTextOver), 2);
    EXPECT_EQ(Texts(m_ann, 20), 0);
    EXPECT_EQ(m_lines.size(), 3u);
}

TEST_F(ServerAdmission, APeersLinesOfOneKindComeOnceInTenSecondsWithTheCountLeftOut) {
    const std::string forged = "dropped forged packet from ann";
    for (int i = 0; i < 5; ++i) {
        m_policy.ReportPeer(&m_ann, PeerLine::kForged, forged);
    }
    // Another kind, another connection, and the life of a connection each have their own say.
    m_policy.ReportPeer(&m_ann, PeerLine::kUnknown, "Unknown packet type 99");
    m_policy.ReportPeer(&m_bob, PeerLine::kForged, "dropped forged packet from bob");
    m_policy.ReportPeer(&m_ann, PeerLine::kLife, "accepted connection from ann");
    m_policy.ReportPeer(&m_ann, PeerLine::kLife, "disconnected from ann");
    EXPECT_EQ(m_lines, (std::vector<std::string>{
                           forged, "Unknown packet type 99", "dropped forged packet from bob",
                           "accepted connection from ann", "disconnected from ann"}));
    m_lines.clear();
    m_now += 9'999;
    m_policy.ReportPeer(&m_ann, PeerLine::kForged, forged);
    EXPECT_TRUE(m_lines.empty());
    m_now += 1;
    m_policy.ReportPeer(&m_ann, PeerLine::kForged, forged);
    m_policy.ReportPeer(&m_ann, PeerLine::kForged, forged);
    EXPECT_EQ(m_lines, std::vector<std::string>{forged + " (5 more)"});
    // A connection that has gone is forgotten: one by the same serial would start afresh.
    m_policy.Forget(&m_ann);
    m_lines.clear();
    m_policy.ReportPeer(&m_ann, PeerLine::kForged, forged);
    EXPECT_EQ(m_lines, std::vector<std::string>{forged});
}

TEST_F(ServerAdmission, AtMostFiftyPeerLinesASecondGoOutAndTheNextSaysHowManyDidNot) {
    std::vector<CMySocket> crowd(200);
    for (CMySocket& connection : crowd) {
        m_policy.ReportPeer(&connection, PeerLine::kForged, "dropped forged packet");
    }
    EXPECT_EQ(m_lines.size(), 50u);
    // Those left out for the rate were not said for their connection either: its next line,
    // a second later, is its first.
    m_lines.clear();
    m_now += 1000;
    m_policy.ReportPeer(&crowd.back(), PeerLine::kForged, "dropped forged packet");
    EXPECT_EQ(m_lines, (std::vector<std::string>{"150 status lines about peers were not shown",
                                                 "dropped forged packet"}));
}

TEST_F(ServerAdmission, ConnectionsAreCappedInAllPerAddressAndByTheirRate) {
    const std::string kFull = "Server full.";
    const std::string kTooMany = "Too many connections from your address.";
    struct Case {
        const char* what;
        int maxConnections, perAddress, rate, room;
        int fromOne;        // connections from one address that stay before the first refusal
        std::string first;  // the refusal
    };
    const Case cases[] = {
        {"per address", 0, 3, 0, 0, 3, kTooMany},
        {"connect rate", 0, 0, 5, 0, 5, kTooMany},
        {"in all", 4, 0, 0, 0, 4, kFull},
        {"descriptors", 10, 0, 0, 2, 2, kFull},
        {"defaults", 4096, 64, 30, 0, 30, kTooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSettings settings;
        settings.max_connections = c.maxConnections;
        settings.max_per_address = c.perAddress;
        settings.connect_rate = c.rate;
        CServerAdmission policy(settings, [this] { return m_now; }, {});
        policy.SetDescriptorRoom(c.room);
        std::vector<CConnectionFrom> one(static_cast<size_t>(c.fromOne) + 1);
        for (int i = 0; i < c.fromOne; ++i) {
            EXPECT_EQ(policy.AdmitConnection(&one[static_cast<size_t>(i)]), "") << i;
        }
        EXPECT_EQ(policy.AdmitConnection(&one.back()), c.first);
        EXPECT_EQ(policy.GetConnectionCount(), c.fromOne);
        // One that goes makes room, unless the address is over its rate.
        policy.Forget(&one.front());
        EXPECT_EQ(policy.GetConnectionCount(), c.fromOne - 1);
        EXPECT_EQ(policy.AdmitConnection(&one.back()), c.rate > 0 ? c.first : "");
    }
}

TEST_F(ServerAdmission, AnAddressOverItsConnectRateIsRefusedForFiveMinutes) {
    m_settings.connect_rate = 3;
    CConnectionFrom other(0x0200007F);
    std::vector<CConnectionFrom> tries(8);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_policy.AdmitConnection(&tries[static_cast<size_t>(i)]), "");
        m_policy.Forget(&tries[static_cast<size_t>(i)]);
    }
    // A minute counts from the first connect of it.
    m_now += 59'999;
    EXPECT_NE(m_policy.AdmitConnection(&tries[3]), "");
    EXPECT_EQ(m_policy.AdmitConnection(&other), "");
    m_now += 5 * 60'000 - 1;
    EXPECT_NE(m_policy.AdmitConnection(&tries[4]), "");
    m_now += 1;
    EXPECT_EQ(m_policy.AdmitConnection(&tries[5]), "");
    // Past the minute of the refused connects, the address begins a new one.
    EXPECT_EQ(m_policy.GetConnectionCount(), 2);
}
