// The client session's link to its server: the delays of the automatic attempts, and what ends
// them (a new location asked for by the user, turning reconnecting off, the session going).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/KitTimer.h"
#include "os/Format.h"
#include "session/ServerLink.h"
#include "session/Session.h"
#include "support/ManualLinkTimer.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"

namespace {

TEST(ReconnectDelay, OneTwoFourEightSixteenThenEveryThirtySeconds) {
    const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int attempt = 0; attempt < static_cast<int>(std::size(expected)); ++attempt) {
        EXPECT_EQ(CServerLink::ReconnectDelay(attempt), expected[attempt]) << attempt;
    }
    EXPECT_EQ(CServerLink::ReconnectDelay(100000), 30);
}

class Reconnect : public ::testing::Test {
protected:
    Reconnect()
        : m_port(CTestHome::FreePort()),
          m_server(std::make_unique<CTestHostRig>(true, m_port)),
          m_client(false, m_port) {
        m_server->AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };\n");
        m_client.AddSessionFile(
            "client.mvl",
            "Session { sessID {0, 2, 1}; };\nAvatar { partyID {0, 100, 1}; nickName \"Ann\"; };\n");
    }

    std::string Location() const {
        return plat::Format("mervox://127.0.0.1:%u/", unsigned{m_port});
    }

    // Joins, then the server goes as a crash would take it. With a timer, the link counts its
    // countdown by it.
    void JoinThenLoseTheServer(bool reconnect = true, std::unique_ptr<CLinkTimer> timer = nullptr) {
        ASSERT_TRUE(m_server->Start());
        ASSERT_TRUE(m_client.Start());
        if (timer) {
            Session().GetLink().SetTimer(std::move(timer));
        }
        Session().GetLink().SetReconnect(reconnect);
        CPump pump;
        pump.Add(&m_server->m_host);
        pump.Add(&m_client.m_host);
        ASSERT_TRUE(Session().ConnectTo(Location()));
        ASSERT_TRUE(
            pump.Until([this] { return Session().GetLink().GetState() == LinkState::kJoined; }));
        m_server.reset();
        CPump after;
        after.Add(&m_client.m_host);
        ASSERT_TRUE(
            after.Until([this] { return Session().GetLink().GetState() == LinkState::kLost; }));
    }

    CSession& Session() { return *m_client.ClientSession(); }

    CMessageRecorder m_messages;
    uint16_t m_port;
    std::unique_ptr<CTestHostRig> m_server;
    CTestHostRig m_client;
};

TEST_F(Reconnect, LostLinkIsRetriedAfterOneSecondWithTheCountdownShown) {
    JoinThenLoseTheServer();
    EXPECT_TRUE(Session().GetLink().IsRetrying());
    EXPECT_EQ(Session().GetLink().GetReconnectSeconds(), 1);
    EXPECT_TRUE(m_client.SawStatus("reconnecting to 127.0.0.1 in 1 s\xE2\x80\xA6"));
    EXPECT_TRUE(m_messages.m_messages.empty());
}

// Against the clock the link is given: each automatic attempt starts when its delay has passed
// since the loss, or since the attempt before it failed, and not a tick later.
TEST_F(Reconnect, EachAttemptStartsWhenItsDelayHasPassedOnTheLinksClock) {
    auto timer = std::make_unique<CManualLinkTimer>();
    CManualLinkTimer* clock = timer.get();
    JoinThenLoseTheServer(true, std::move(timer));
    CServerLink& link = Session().GetLink();
    std::vector<int64_t> starts;  // the clock's time at each attempt
    link.SetHandler([&] {
        if (link.GetState() == LinkState::kConnecting) {
            starts.push_back(clock->NowMs());
        }
    });
    CPump pump;
    pump.Add(&m_client.m_host);

    const std::vector<int64_t> expected = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    std::vector<int64_t> delays;
    int64_t since = clock->NowMs();
    for (size_t attempt = 0; attempt < expected.size(); ++attempt) {
        const size_t before = starts.size();
        while (starts.size() == before && clock->NowMs() - since < 60'000) {
            clock->Advance(100);
        }
        ASSERT_EQ(starts.size(), before + 1) << "attempt " << attempt;
        delays.push_back(starts.back() - since);
        // Nothing listens on the port any more: the attempt fails and the next one is planned.
        ASSERT_TRUE(pump.Until([&] { return link.GetState() == LinkState::kLost; }));
        EXPECT_EQ(link.GetReconnectSeconds(),
                  CServerLink::ReconnectDelay(static_cast<int>(attempt) + 1));
        since = starts.back();
    }
    EXPECT_EQ(delays, expected);
    EXPECT_TRUE(m_messages.m_messages.empty());
    link.SetHandler(nullptr);
}

TEST_F(Reconnect, ReconnectingOffLeavesALostLinkAlone) {
    JoinThenLoseTheServer(false);
    EXPECT_FALSE(Session().GetLink().IsRetrying());
    EXPECT_EQ(Session().GetLink().GetReconnectSeconds(), 0);
}

// The server comes back but refuses this client: a refusal is an answer, and no attempt follows.
TEST_F(Reconnect, RefusalOfAnAutomaticAttemptEndsTheAttempts) {
    JoinThenLoseTheServer();
    CTestHostRig refusing(true, m_port);
    refusing.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; ConnectMax 0; };\n");
    ASSERT_TRUE(refusing.Start());
    CPump pump;
    pump.Add(&refusing.m_host);
    pump.Add(&m_client.m_host);
    ASSERT_TRUE(pump.Until([this] { return !m_messages.m_messages.empty(); }, 10000));
    EXPECT_EQ(m_messages.m_messages,
              std::vector<std::string>{"Connection failed: Connection Refused."});
    ASSERT_TRUE(
        pump.Until([this] { return Session().GetLink().GetState() == LinkState::kOffline; }));
    EXPECT_FALSE(Session().GetLink().IsRetrying());
    EXPECT_EQ(Session().GetLink().GetReconnectSeconds(), 0);
}

// What ends the attempts, each while one is waiting: the user asking for a location (it is then
// the one joined), turning reconnecting off, the session shutting down.
class ReconnectEnds : public Reconnect, public ::testing::WithParamInterface<int> {};

TEST_P(ReconnectEnds, NoAttemptIsLeftWaiting) {
    JoinThenLoseTheServer();
    ASSERT_TRUE(Session().GetLink().IsRetrying());
    CSession* session = &Session();
    switch (GetParam()) {
        case 0:
            // A port nothing listens on: the user's own attempt fails with its box.
            Session().ConnectTo(
                plat::Format("mervox://127.0.0.1:%u/", unsigned{CTestHome::FreePort()}));
            break;
        case 1:
            Session().GetLink().SetReconnect(false);
            break;
        default:
            session->Shutdown();  // the host keeps it until its next idle pass
            break;
    }
    EXPECT_FALSE(session->GetLink().IsRetrying());
    EXPECT_EQ(session->GetLink().GetReconnectSeconds(), 0);
    if (GetParam() == 2) {
        // The host's next idle pass destroys the session; then a timer of the test, started
        // after the session's and with a longer period, ticks past the reconnect delay. A retry
        // timer left behind would have fired first, on the destroyed session.
        CPump pump;
        pump.Add(&m_client.m_host);
        ASSERT_TRUE(pump.Until([this] { return m_client.m_host.GetClosedSessionCount() == 0; }));
        plat::CKitTimer marker;
        bool ticked = false;
        marker.SetTickHandler([&ticked] { ticked = true; });
        ASSERT_TRUE(marker.SetTimer(CServerLink::ReconnectDelay(0) * 1000 + 200));
        ASSERT_TRUE(pump.Until([&ticked] { return ticked; }));
        EXPECT_EQ(m_client.ClientSession(), nullptr);
    }
    if (GetParam() == 0) {
        CPump pump;
        pump.Add(&m_client.m_host);
        ASSERT_TRUE(pump.Until([this] { return !m_messages.m_messages.empty(); }));
        EXPECT_NE(m_messages.m_messages.front().find(
                      ": 10061\nNothing answers on that port: is the server running?"),
                  std::string::npos)
            << m_messages.m_messages.front();
        EXPECT_EQ(Session().GetLink().GetState(), LinkState::kOffline);
        EXPECT_FALSE(Session().GetLink().IsRetrying())
            << "a first attempt that fails is not retried";
    }
}

INSTANTIATE_TEST_SUITE_P(Link, ReconnectEnds, ::testing::Values(0, 1, 2));

}  // namespace
