// The server's per-connection limits on a clock the test moves by hand: text lines and packets
// pass in a burst and then at their rate, each connection has allowances of its own, and going
// over a limit is said on the status line once per ten seconds and connection.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/MySocket.h"
#include "session/Host.h"
#include "session/ServerAdmission.h"

namespace {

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
