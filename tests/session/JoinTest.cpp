// Joining a session: client hosts and a server host in this process, connected over loopback
// through ConnectTo with a location.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/Format.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

CParty* FindByNick(CSession* session, const std::string& nick) {
    for (CParty* party : session->GetParties()) {
        if (party->GetNickName() == nick) {
            return party;
        }
    }
    return nullptr;
}

// A persistent party of the client session that records what reaches it.
class CRecordingParty : public CParty {
public:
    CRecordingParty() { SetPersistent(true); }
    void SetFragment(const std::string& fragment, const std::string& rest) override {
        m_fragments.push_back(fragment + "|" + rest);
        CParty::SetFragment(fragment, rest);
    }
    void OnText(const std::string& text, CParty* sender) override {
        m_lines.push_back(sender->GetNickName() + ": " + text);
    }
    void OnPartyAdded(CParty* other) override {
        m_comings.push_back("+" + other->GetNickName());
        CParty::OnPartyAdded(other);
    }
    void OnPartyDeleted(CParty* other) override {
        m_comings.push_back("-" + other->GetNickName());
        CParty::OnPartyDeleted(other);
    }
    std::vector<std::string> m_fragments;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_comings;  // "+nick" for each party added after it, "-nick" gone
};

// The serial is the last number of the avatar's id, so ann is {0, 7, 1} and bob {0, 7, 2}. Only
// the avatars tell the two clients apart.
std::string ClientFile(const char* nick, int serial) {
    // Copies of one session file: every client has the same session id.
    return plat::Format(
        "Session { sessID {0, 5, 1}; };\nAvatar { partyID {0, 7, %d}; nickName \"%s\"; };\n",
        serial, nick);
}

class Join : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, so m_port has to stand before
    // the rigs that take it. The session files are added here because the hosts are started in
    // SetUp.
    Join()
        : m_port(CTestHome::FreePort()),
          m_server(true, m_port),
          m_ann(false, m_port),
          m_bob(false, m_port) {
        m_server.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };");
        // Room for exactly ann and bob; the session below, with a maximum of 0, turns everyone
        // away.
        m_server.AddSessionFile("lobby.mvl", "Session { sessID {0, 1, 2}; ConnectMax 2; };");
        m_server.AddSessionFile("closed.mvl", "Session { sessID {0, 1, 3}; ConnectMax 0; };");
        m_ann.AddSessionFile("client.mvl", ClientFile("ann", 1));
        m_bob.AddSessionFile("client.mvl", ClientFile("bob", 2));
    }

    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_ann.Start());
        ASSERT_TRUE(m_bob.Start());
        m_pump.Add(&m_server.m_host);
        m_pump.Add(&m_ann.m_host);
        m_pump.Add(&m_bob.m_host);
        m_annSession = m_ann.ClientSession();
        m_bobSession = m_bob.ClientSession();
        ASSERT_NE(m_annSession, nullptr);
        ASSERT_NE(m_bobSession, nullptr);
        auto recorder = std::make_unique<CRecordingParty>();
        m_recorder = recorder.get();
        ASSERT_TRUE(m_bobSession->AddParty(std::move(recorder)));
    }

    // A test peer stands in for the server: bob connects to it, asks for lobby.mvl, is admitted
    // into serverSession and announces his avatar.
    void AdmitBobThroughPeer(CTestPeer& server, const PartyID& serverSession) {
        server.m_pump = m_pump.AsCallback();
        const uint16_t port = CTestHome::FreePort();
        ASSERT_TRUE(server.Listen(port));
        ASSERT_TRUE(m_bobSession->ConnectTo(
            plat::Format("mervox://127.0.0.1:%u/lobby.mvl", static_cast<unsigned>(port))));
        ASSERT_TRUE(server.Accept());
        TestPacket packet;
        ASSERT_TRUE(server.ReceiveType(CTestPeer::kConnectRequest, packet));
        EXPECT_EQ(packet.Text(), "lobby.mvl");
        ASSERT_TRUE(server.SendPacket(CTestPeer::Header(56, CTestPeer::kConnectAccepted,
                                                        CTestPeer::kRouteDirect, serverSession,
                                                        NullPartyID())));
        ASSERT_TRUE(server.ReceiveType(CTestPeer::kPartyAdded, packet));
        EXPECT_EQ(packet.AddedNick(), "bob");
    }

    // The rest is appended as it is and brings its own "/" or "#"; an empty one names no session,
    // which leads to default.mvl.
    std::string Url(const std::string& rest) const {
        return plat::Format("mervox://127.0.0.1:%u%s", static_cast<unsigned>(m_port), rest.c_str());
    }

    CMessageRecorder m_messages;
    const uint16_t m_port;
    CTestHostRig m_server;
    CTestHostRig m_ann;
    CTestHostRig m_bob;
    CPump m_pump;
    CSession* m_annSession = nullptr;
    CSession* m_bobSession = nullptr;
    CRecordingParty* m_recorder = nullptr;  // owned by bob's session
};

}  // namespace

TEST_F(Join, TwoClientsFromCopiesOfOneFileSeeEachOtherTalkAndLeave) {
    CSession* lobby = m_server.m_host.FindSession("lobby.mvl");
    ASSERT_NE(lobby, nullptr);
    ASSERT_TRUE(m_annSession->ConnectTo(Url("/lobby.mvl#seat7 wave  hello")));
    ASSERT_TRUE(m_pump.Until([&] { return FindByNick(lobby, "ann") != nullptr; }));
    ASSERT_TRUE(m_bobSession->ConnectTo(Url("/lobby.mvl#row2 hi")));

    // Each sees the other's avatar: bob receives ann's from the server, ann gets bob's relayed.
    ASSERT_TRUE(m_pump.Until([&] {
        return FindByNick(m_annSession, "bob") != nullptr &&
               FindByNick(m_bobSession, "ann") != nullptr;
    }));
    EXPECT_EQ(lobby->GetParties().size(), 2u);
    EXPECT_EQ(lobby->GetConnections().Count(), 2);
    CParty* annAtBob = FindByNick(m_bobSession, "ann");
    EXPECT_FALSE(annAtBob->IsLocal());
    EXPECT_EQ(annAtBob->GetConnection(), m_bobSession->GetConnections().front());
    // The fragment went to the local avatar and travelled with its description.
    EXPECT_EQ(FindByNick(m_annSession, "ann")->GetFragment(), "seat7");
    EXPECT_EQ(annAtBob->GetFragment(), "seat7");
    EXPECT_EQ(m_recorder->m_fragments, std::vector<std::string>{"row2|hi"});

    // A line from ann reaches bob's parties under ann's nickname, and only once.
    FindByNick(m_annSession, "ann")->SendText("hello bob");
    ASSERT_TRUE(m_pump.Until([&] { return !m_recorder->m_lines.empty(); }));
    // A second copy would come before the line ann sends next.
    FindByNick(m_annSession, "ann")->SendText("marker");
    ASSERT_TRUE(m_pump.Until([&] { return m_recorder->m_lines.size() >= 2; }));
    EXPECT_EQ(m_recorder->m_lines, (std::vector<std::string>{"ann: hello bob", "ann: marker"}));

    // A second ConnectTo drops the first connection and the mirrors behind it; the server tells
    // bob, whose mirror of ann goes too.
    ASSERT_TRUE(m_annSession->ConnectTo(Url("")));
    EXPECT_EQ(FindByNick(m_annSession, "bob"), nullptr);
    ASSERT_TRUE(m_pump.Until([&] { return FindByNick(m_bobSession, "ann") == nullptr; }));
    CSession* byDefault = m_server.m_host.FindSession("default.mvl");
    ASSERT_TRUE(m_pump.Until([&] { return FindByNick(byDefault, "ann") != nullptr; }));
    EXPECT_EQ(lobby->GetParties().size(), 1u);
    EXPECT_EQ(m_annSession->GetConnections().Count(), 1);
    EXPECT_TRUE(m_messages.m_messages.empty());
}

// Each refusal: the session asked for and the reason the client is shown.
struct Refusal {
    const char* path;
    const char* message;
};

TEST_F(Join, RefusedClientIsToldWhyAndClosesItsConnection) {
    const Refusal refusals[] = {
        {"/nowhere.mvl", "Connection failed: Session not found."},
        {"/closed.mvl", "Connection failed: Connection Refused."},
        {"/Lobby.mvl", "Connection failed: Session not found."},  // names are exact
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.path);
        m_messages.m_messages.clear();
        ASSERT_TRUE(m_annSession->ConnectTo(Url(refusal.path)));
        ASSERT_TRUE(m_pump.Until([&] { return !m_messages.m_messages.empty(); }));
        EXPECT_EQ(m_messages.m_messages, std::vector<std::string>{refusal.message});
        EXPECT_TRUE(m_pump.Until([&] { return m_annSession->GetConnections().Count() == 0; }));
    }
}

TEST_F(Join, InvalidLocationsAreRefusedWithTheirText) {
    const char* locations[] = {
        "mervox:/127.0.0.1/lobby.mvl",
        "MERVOX://host",
        "mervox://",
        "mervox://host:",
        "mervox://host:65536",
        "mervox://host:12x/lobby.mvl",
        "host:6004/lobby.mvl",
    };
    for (const char* location : locations) {
        SCOPED_TRACE(location);
        m_messages.m_messages.clear();
        EXPECT_FALSE(m_annSession->ConnectTo(location));
        EXPECT_EQ(m_messages.m_messages,
                  std::vector<std::string>{plat::Format("invalid mervoxl URL: '%s'", location)});
    }
    EXPECT_EQ(m_annSession->GetConnections().Count(), 0);
}

// A test peer stands in for the server: it accepts bob's connection, admits him, announces a
// party of its own, and then asks bob to delete one party after another.
TEST_F(Join, ServerCannotDeleteTheClientsLocalOrPersistentParties) {
    const PartyID serverSession = TestID(1, 9);
    const PartyID eve = TestID(20, 5);
    CTestPeer server;
    ASSERT_NO_FATAL_FAILURE(AdmitBobThroughPeer(server, serverSession));
    ASSERT_TRUE(server.SendAvatar(serverSession, eve, "eve"));
    ASSERT_TRUE(m_pump.Until([&] { return FindByNick(m_bobSession, "eve") != nullptr; }));
    m_recorder->SetID(TestID(8, 1));
    m_recorder->SetNickName("recorder");

    struct Deletion {
        const char* nick;
        bool refused;
    };
    const Deletion deletions[] = {
        {"bob", true},       // the avatar read from bob's own file
        {"recorder", true},  // a persistent party
        {"eve", false},      // a mirror goes
    };
    for (const Deletion& deletion : deletions) {
        SCOPED_TRACE(deletion.nick);
        CParty* party = FindByNick(m_bobSession, deletion.nick);
        ASSERT_NE(party, nullptr);
        m_messages.m_messages.clear();
        ASSERT_TRUE(server.SendPartyDeleted(serverSession, party->GetID()));
        if (deletion.refused) {
            ASSERT_TRUE(m_pump.Until([&] { return !m_messages.m_messages.empty(); }));
            EXPECT_EQ(m_messages.m_messages,
                      std::vector<std::string>{"attempt to destroy a local or persistent party"});
            EXPECT_EQ(FindByNick(m_bobSession, deletion.nick), party);
        } else {
            ASSERT_TRUE(
                m_pump.Until([&] { return FindByNick(m_bobSession, deletion.nick) == nullptr; }));
            EXPECT_TRUE(m_messages.m_messages.empty());
        }
    }
    EXPECT_EQ(m_bobSession->GetConnections().Count(), 1);
}

// A test peer stands in for a server that still held bob's old connection: it tells bob of his
// own old avatar, then deletes it as that connection goes, then announces eve (the marker). Bob
// mirrors nothing of it, shows no box, and his own avatar stays and speaks for him; a deletion of
// it after that is refused as any other.
TEST_F(Join, AnnouncementAndDeletionOfTheClientsOwnAvatarIdLeaveItsAvatarAlone) {
    const PartyID serverSession = TestID(1, 9);
    const PartyID eve = TestID(20, 5);
    CTestPeer server;
    ASSERT_NO_FATAL_FAILURE(AdmitBobThroughPeer(server, serverSession));
    TestPacket packet;
    CParty* bob = FindByNick(m_bobSession, "bob");
    ASSERT_NE(bob, nullptr);
    const PartyID bobID = bob->GetID();
    m_recorder->m_comings.clear();

    ASSERT_TRUE(server.SendAvatar(serverSession, bobID, "bob"));
    ASSERT_TRUE(server.SendPartyDeleted(serverSession, bobID));
    ASSERT_TRUE(server.SendAvatar(serverSession, eve, "eve"));
    ASSERT_TRUE(m_pump.Until([&] { return FindByNick(m_bobSession, "eve") != nullptr; }));
    std::vector<CParty*> holders;
    for (CParty* party : m_bobSession->GetParties()) {
        if (SameID(party->GetID(), bobID)) {
            holders.push_back(party);
        }
    }
    EXPECT_EQ(holders, std::vector<CParty*>{bob});
    EXPECT_EQ(m_bobSession->FindParty(bobID), bob);
    EXPECT_EQ(m_recorder->m_comings, std::vector<std::string>{"+eve"});
    EXPECT_TRUE(m_messages.m_messages.empty()) << ::testing::PrintToString(m_messages.m_messages);

    bob->SendText("still me");
    ASSERT_TRUE(server.ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_TRUE(SameID(packet.Source(), bobID));
    EXPECT_EQ(packet.Text(), "still me");

    ASSERT_TRUE(server.SendPartyDeleted(serverSession, bobID));
    ASSERT_TRUE(m_pump.Until([&] { return !m_messages.m_messages.empty(); }));
    EXPECT_EQ(m_messages.m_messages,
              std::vector<std::string>{"attempt to destroy a local or persistent party"});
    EXPECT_EQ(FindByNick(m_bobSession, "bob"), bob);
    EXPECT_EQ(m_bobSession->GetConnections().Count(), 1);
}

// A new nickname and id while joined: the others see the avatar leave and come back with them,
// the server holds it once, and its lines arrive under the new nickname.
TEST_F(Join, NewNicknameAndIdAreSeenAsTheAvatarLeavingAndComingBack) {
    CSession* lobby = m_server.m_host.FindSession("lobby.mvl");
    ASSERT_NE(lobby, nullptr);
    ASSERT_TRUE(m_annSession->ConnectTo(Url("/lobby.mvl")));
    ASSERT_TRUE(m_bobSession->ConnectTo(Url("/lobby.mvl")));
    ASSERT_TRUE(m_pump.Until([&] { return FindByNick(m_bobSession, "ann") != nullptr; }));
    // Taken once ann's mirror is present. The same number after the change shows that the new
    // mirror replaced the old one instead of joining it.
    const size_t bobParties = m_bobSession->GetParties().size();

    CParty* ann = FindByNick(m_annSession, "ann");
    ASSERT_NE(ann, nullptr);
    // Starts from a copy of the current id and changes the stamp alone, in network byte order, so
    // the new id differs from the old in that one field.
    PartyID fresh = ann->GetID();
    fresh.stamp = htonl(4242);
    m_annSession->ChangePartyIdentity(ann, "anna", fresh);
    ASSERT_TRUE(m_pump.Until([&] { return FindByNick(m_bobSession, "anna") != nullptr; }));
    // Not waited for: the old mirror must already be gone when the new one appears, so bob never
    // ends up with both.
    EXPECT_EQ(FindByNick(m_bobSession, "ann"), nullptr);
    EXPECT_TRUE(SameID(FindByNick(m_bobSession, "anna")->GetID(), fresh));
    EXPECT_EQ(m_bobSession->GetParties().size(), bobParties);
    // The server's own list is awaited separately from bob's, and there too the old nickname must
    // have gone.
    ASSERT_TRUE(m_pump.Until([&] { return FindByNick(lobby, "anna") != nullptr; }));
    EXPECT_EQ(FindByNick(lobby, "ann"), nullptr);

    // The same local object goes on after the change; only its mirrors elsewhere were taken away
    // and made anew.
    ann->SendText("renamed");
    ASSERT_TRUE(m_pump.Until([&] { return !m_recorder->m_lines.empty(); }));
    EXPECT_EQ(m_recorder->m_lines.back(), "anna: renamed");
}
