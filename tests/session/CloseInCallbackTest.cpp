// A connection closed from inside code that it is running: a party handling a packet the
// connection delivered, a mirror of that connection handing on its own text (so the mirror goes
// while its own handler runs), the status line of its send step, of its receive step, of its
// opening and of its own close, and a message box shown while it delivers a refusal. The
// connection is closed as the session closes one (OnClose), and must then go exactly once: one
// "disconnected from" line, no longer listed, the peer sees the end, and nothing reads or writes
// freed memory (the sanitizer build catches that).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <memory>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/MySocket.h"
#include "net/Packet.h"
#include "os/Format.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

const PartyID kServerSession = TestID(40, 1);
const PartyID kHookParty = TestID(41, 1);  // its host address becomes the client's
const PartyID kAnn = TestID(0, 100);       // the client's avatar, {0, 100, 1}
const PartyID kBob = TestID(42, 1);        // a mirror the peer announces

// A local party that runs a hook on every packet addressed to it.
class CHookParty : public CParty {
public:
    CHookParty() {
        SetID(kHookParty);
        SetNickName("hook");
        SetLocal(true);
        SetPersistent(true);  // never announced
    }
    void ReceivePacket(PacketHeader* packet) override {
        if (m_onPacket) {
            m_onPacket(packet);
        }
    }
    void OnText(const std::string& text, CParty* sender) override {
        if (m_onText) {
            m_onText(text, sender);
        }
    }
    std::function<void(PacketHeader*)> m_onPacket;
    std::function<void(const std::string&, CParty*)> m_onText;
};

// Where the connection is closed from.
enum class From {
    kPartyHandlingPacket,  // a party's handler of a packet the connection delivered
    kMirrorHandingOnText,  // a mirror of the connection handing its own text to the parties
    kSendStepStatus,       // the status line of a failed send step
    kReceiveStepStatus,    // the status line of a receive step that found a garbled header
    kOpeningStatus,        // the status line "connected to"
    kClosingStatus,        // the status line "disconnected from" of its own close
    kRefusalBox,           // the message box of a refusal, shown while the refusal is handled
};

struct Case {
    const char* name;
    From from;
    const char* trigger;  // the status line or box text that closes it, where that applies
};

const Case kCases[] = {
    {"PartyHandlingPacket", From::kPartyHandlingPacket, ""},
    {"MirrorHandingOnText", From::kMirrorHandingOnText, ""},
    {"SendStepStatus", From::kSendStepStatus, "write error on"},
    {"ReceiveStepStatus", From::kReceiveStepStatus, "garbled header from"},
    {"OpeningStatus", From::kOpeningStatus, "connected to"},
    {"ClosingStatus", From::kClosingStatus, "disconnected from"},
    {"RefusalBox", From::kRefusalBox, "Connection failed: Session not found."},
};

class CloseInCallback : public ::testing::TestWithParam<Case> {
protected:
    CloseInCallback() : m_port(CTestHome::FreePort()), m_client(false, m_port) {
        m_client.AddSessionFile(
            "client.mvl",
            "Session { sessID {0, 2, 1}; };\nAvatar { partyID {0, 100, 1}; nickName \"Ann\"; };\n");
    }

    void SetUp() override {
        ASSERT_TRUE(m_client.Start());
        m_session = m_client.ClientSession();
        ASSERT_NE(m_session, nullptr);
        auto hook = std::make_unique<CHookParty>();
        m_hook = hook.get();
        ASSERT_TRUE(m_session->AddParty(std::move(hook)));
        m_pump.Add(&m_client.m_host);
        m_peer.m_pump = m_pump.AsCallback();
        ASSERT_TRUE(m_peer.Listen(m_port));

        const std::string trigger = GetParam().trigger;
        m_client.m_frame.SetStatusHook([this, trigger](const std::string& line) {
            if (!trigger.empty() && line.find(trigger) != std::string::npos) {
                CloseIt();
            }
        });
        m_messages.m_onShow = [this, trigger](const std::string& text) {
            if (text == trigger) {
                CloseIt();
            }
        };
        m_hook->m_onPacket = [this](PacketHeader*) {
            ++m_hookPackets;
            CloseIt();
        };
        // The mirror's text reaches the parties after it (the hook comes first in the list). The
        // mirror, dropped with its connection, still stands while its own handler runs.
        m_hook->m_onText = [this](const std::string&, CParty* sender) {
            if (sender != nullptr && SameID(sender->GetID(), kBob)) {
                CloseIt();
                m_senderAfterClose = sender->GetNickName();
            }
        };
    }

    void TearDown() override { m_client.m_frame.SetStatusHook(nullptr); }

    // Closes the connection as the session closes one, once, while the session still lists it.
    void CloseIt() {
        const auto& listed = m_session->GetConnections();
        if (m_closes == 0 && m_connection &&
            std::find(listed.begin(), listed.end(), m_connection) != listed.end()) {
            ++m_closes;
            m_connection->OnClose(0);
        }
    }

    // Asks to join; the peer takes the connection and reads the request.
    void Connect() {
        ASSERT_TRUE(m_session->ConnectTo(plat::Format("mervox://127.0.0.1:%u/", unsigned{m_port})));
        ASSERT_EQ(m_session->GetConnections().size(), 1u);
        m_connection = m_session->GetConnections().front();
        ASSERT_TRUE(m_peer.Accept());
    }

    void Join() {
        Connect();
        TestPacket request;
        ASSERT_TRUE(m_peer.ReceiveType(CTestPeer::kConnectRequest, request));
        ASSERT_TRUE(m_peer.SendPacket(CTestPeer::Header(64, CTestPeer::kConnectAccepted,
                                                        CTestPeer::kRouteDirect, kServerSession,
                                                        NullPartyID())));
        ASSERT_TRUE(
            m_pump.Until([this] { return m_session->GetLink().GetState() == LinkState::kJoined; }));
    }

    // Two packets in one write: the one that leads to the close, and one behind it that the
    // closed connection must not hand over.
    void SendWithMarkerBehind(std::vector<uint8_t> first) {
        const std::vector<uint8_t> marker = CTestPeer::TextPacket(
            CTestPeer::kPartyText, CTestPeer::kRouteDirect, kAnn, m_hook->GetID(), "marker");
        first.insert(first.end(), marker.begin(), marker.end());
        ASSERT_TRUE(m_peer.SendPacket(first));
    }

    int StatusCount(const std::string& text) const {
        int count = 0;
        for (const std::string& line : m_client.m_frame.GetStatusLines()) {
            count += line.find(text) != std::string::npos;
        }
        return count;
    }

    CMessageRecorder m_messages;
    uint16_t m_port;
    CTestHostRig m_client;
    CPump m_pump;
    CTestPeer m_peer;
    CSession* m_session = nullptr;
    CHookParty* m_hook = nullptr;  // owned by the session
    CMySocket* m_connection = nullptr;
    int m_closes = 0;
    int m_hookPackets = 0;           // packets that reached the hook party, the marker among them
    std::string m_senderAfterClose;  // the mirror's nickname, read after the close
};

TEST_P(CloseInCallback, TheConnectionGoesOnceAndNothingAfterItRuns) {
    switch (GetParam().from) {
        case From::kPartyHandlingPacket:
            Join();
            SendWithMarkerBehind(CTestPeer::TextPacket(CTestPeer::kPartyData,
                                                       CTestPeer::kRouteDirect, kServerSession,
                                                       m_hook->GetID(), "close"));
            break;
        case From::kMirrorHandingOnText:
            Join();
            // Closing the connection takes the mirror out while its own handler of the text
            // is still telling the parties after the hook.
            ASSERT_TRUE(m_peer.SendAvatar(kServerSession, kBob, "Bob"));
            ASSERT_TRUE(m_pump.Until([this] { return m_session->FindParty(kBob) != nullptr; }));
            SendWithMarkerBehind(CTestPeer::TextPacket(
                CTestPeer::kPartyText, CTestPeer::kRouteBroadcast, kBob, kBob, "bye"));
            break;
        case From::kSendStepStatus: {
            Join();
            // The connection's own socket can no longer write: its next send step fails.
            ASSERT_EQ(::shutdown(m_connection->GetSocket(), SHUT_WR), 0);
            const CPacketRef text =
                BuildTextPacket(PKT_PARTY_TEXT, ROUTE_BROADCAST, kAnn, kAnn, "to nobody");
            ASSERT_TRUE(text);
            m_session->SendToAll(text.Get());
            break;
        }
        case From::kReceiveStepStatus: {
            Join();
            std::vector<uint8_t> garbled =
                CTestPeer::Header(64, CTestPeer::kPartyText, CTestPeer::kRouteDirect, kAnn, kAnn);
            garbled[2] = 0;
            garbled[3] = 3;  // a length no packet has
            ASSERT_TRUE(m_peer.SendPacket(garbled));
            break;
        }
        case From::kOpeningStatus:
            Connect();
            break;
        case From::kClosingStatus:
            Join();
            m_peer.Close();
            break;
        case From::kRefusalBox: {
            Connect();
            TestPacket request;
            ASSERT_TRUE(m_peer.ReceiveType(CTestPeer::kConnectRequest, request));
            SendWithMarkerBehind(CTestPeer::TextPacket(CTestPeer::kConnectFailed,
                                                       CTestPeer::kRouteDirect, kServerSession,
                                                       NullPartyID(), "Session not found."));
            break;
        }
    }
    if (GetParam().from != From::kClosingStatus) {
        EXPECT_TRUE(m_peer.WaitClosed());
    }
    ASSERT_TRUE(m_pump.Until([this] { return m_session->GetConnections().Count() == 0; }));
    m_pump.Step();  // the pass after the close
    EXPECT_EQ(m_closes, 1);
    // The marker never arrives: only the packet that led to the close reached the party.
    EXPECT_EQ(m_hookPackets, GetParam().from == From::kPartyHandlingPacket ? 1 : 0);
    EXPECT_EQ(StatusCount("disconnected from"), 1);
    EXPECT_NE(m_session->GetLink().GetState(), LinkState::kJoined);
    EXPECT_EQ(m_session->FindParty(kBob), nullptr);
    EXPECT_EQ(m_senderAfterClose, GetParam().from == From::kMirrorHandingOnText ? "Bob" : "");
    if (GetParam().from == From::kRefusalBox) {
        EXPECT_EQ(m_messages.m_messages,
                  std::vector<std::string>{"Connection failed: Session not found."});
    } else {
        EXPECT_TRUE(m_messages.m_messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCallback, CloseInCallback, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& test) {
                             return std::string(test.param.name);
                         });

}  // namespace
