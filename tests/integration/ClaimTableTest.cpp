// Claims of an avatar id against the built mervox-server, in one table: the claimant shows the
// owner's proof, another proof or none; the owner is present, away, or was away while the server
// restarted (in order: what a crash may lose is the bindings of its last seconds); the claimant
// comes from the owner's address or another one. Only the owner's proof takes the id; anything else
// is refused "Avatar already present.". Ids announced without a proof stay first come, first
// served, with the holder's own address taking them over unless legacy_takeover=0. The proofs never
// appear in what the server writes or sends.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ServerProcess.h"
#include "support/TestPeer.h"

namespace {

const PartyID kSessionID = TestID(5, 1);
const std::string kOwnerProof(64, '3');
const std::string kOtherProof(64, '9');

std::string ProofBlock(const std::string& proof) {
    return proof.empty() ? std::string() : "proof=" + proof + std::string(1, '\0');
}

enum class Holder { kPresent, kAway, kRestarted };

class ClaimTable : public testing::Test {
protected:
    // A member joined to default.mvl from address, with its avatar announced (none when nick is
    // empty); null when it could not join.
    std::unique_ptr<CTestPeer> Join(CServerProcess& server, const std::string& address,
                                    const std::string& proof, const PartyID& id,
                                    const std::string& nick) {
        auto peer = std::make_unique<CTestPeer>();
        peer->m_localAddress = address;
        if (!peer->Connect(server.Port()) ||
            !peer->SendConnectRequest("default.mvl", kSessionID, ProofBlock(proof))) {
            return nullptr;
        }
        TestPacket accepted;
        if (!peer->ReceiveType(CTestPeer::kConnectAccepted, accepted)) {
            return nullptr;
        }
        if (!nick.empty() && !peer->SendAvatar(kSessionID, id, nick)) {
            return nullptr;
        }
        return peer;
    }
    // Reads the watcher's packets until the announcement of id; its nickname, or "" when the
    // watcher got none.
    static std::string AnnouncedNick(CTestPeer& watcher, const PartyID& id) {
        for (int i = 0; i < 20; ++i) {
            TestPacket packet;
            if (!watcher.ReceiveType(CTestPeer::kPartyAdded, packet)) {
                return "";
            }
            if (SameID(packet.AddedID(), id)) {
                return packet.AddedNick();
            }
        }
        return "";
    }
    static bool DeletedSeen(CTestPeer& watcher, const PartyID& id) {
        for (int i = 0; i < 20; ++i) {
            TestPacket packet;
            if (!watcher.ReceiveType(CTestPeer::kPartyDeleted, packet)) {
                return false;
            }
            if (SameID(packet.DeletedID(), id)) {
                return true;
            }
        }
        return false;
    }
    void Keep(std::unique_ptr<CTestPeer> peer) {
        if (peer) {
            m_peers.push_back(std::move(peer));
        }
    }
    void ExpectProofsNowhere(CServerProcess& server) {
        std::vector<std::string> captures{server.Output(), server.Home().ReadFile("LOGFILE.LOG"),
                                          server.Home().ReadFile("identities")};
        for (const auto& peer : m_peers) {
            captures.push_back(peer->m_capture);
        }
        for (const std::string& capture : captures) {
            for (const std::string& proof : {kOwnerProof, kOtherProof}) {
                EXPECT_EQ(capture.find(proof), std::string::npos) << capture.substr(0, 400);
            }
        }
    }

    std::vector<std::unique_ptr<CTestPeer>> m_peers;
};

TEST_F(ClaimTable, OnlyTheOwnersProofTakesABoundIdFromAnyAddressWhetherTheOwnerIsThereOrNot) {
    struct Row {
        const char* proof;  // "same", "other", "none"
        Holder holder;
        const char* address;  // the claimant's: the owner's is 127.0.0.1
        bool taken;
    };
    const Row rows[] = {
        {"same", Holder::kPresent, "127.0.0.1", true},
        {"same", Holder::kPresent, "127.0.0.2", true},
        {"same", Holder::kAway, "127.0.0.1", true},
        {"same", Holder::kAway, "127.0.0.2", true},
        {"same", Holder::kRestarted, "127.0.0.1", true},
        {"same", Holder::kRestarted, "127.0.0.2", true},
        {"other", Holder::kPresent, "127.0.0.1", false},
        {"other", Holder::kPresent, "127.0.0.2", false},
        {"other", Holder::kAway, "127.0.0.1", false},
        {"other", Holder::kAway, "127.0.0.2", false},
        {"other", Holder::kRestarted, "127.0.0.1", false},
        {"other", Holder::kRestarted, "127.0.0.2", false},
        {"none", Holder::kPresent, "127.0.0.1", false},
        {"none", Holder::kPresent, "127.0.0.2", false},
        {"none", Holder::kAway, "127.0.0.1", false},
        {"none", Holder::kAway, "127.0.0.2", false},
        {"none", Holder::kRestarted, "127.0.0.1", false},
        {"none", Holder::kRestarted, "127.0.0.2", false},
    };
    CServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Output();
    uint32_t serial = 0;
    for (const Row& row : rows) {
        const std::string what = std::string(row.proof) + " proof, holder " +
                                 (row.holder == Holder::kPresent ? "present"
                                  : row.holder == Holder::kAway  ? "away"
                                                                 : "restarted") +
                                 ", from " + row.address;
        SCOPED_TRACE(what);
        const PartyID id = TestID(700, ++serial);
        // Nicknames of their own: every row's members stay in the session.
        const std::string ownerNick = "owner-" + std::to_string(serial);
        const std::string claimantNick = "claimant-" + std::to_string(serial);
        std::unique_ptr<CTestPeer> owner = Join(server, "127.0.0.1", kOwnerProof, id, ownerNick);
        ASSERT_TRUE(owner);
        std::unique_ptr<CTestPeer> watcher = Join(server, "127.0.0.3", "", id, "");
        ASSERT_TRUE(watcher);
        ASSERT_EQ(AnnouncedNick(*watcher, id), ownerNick);
        if (row.holder != Holder::kPresent) {
            owner->Close();
            ASSERT_TRUE(DeletedSeen(*watcher, id));
            Keep(std::move(owner));
        }
        if (row.holder == Holder::kRestarted) {
            Keep(std::move(watcher));
            server.Stop();
            ASSERT_TRUE(server.Start()) << server.Output();
            watcher = Join(server, "127.0.0.3", "", id, "");
            ASSERT_TRUE(watcher);
        }
        const std::string proof = std::string(row.proof) == "same"    ? kOwnerProof
                                  : std::string(row.proof) == "other" ? kOtherProof
                                                                      : std::string();
        std::unique_ptr<CTestPeer> claimant = Join(server, row.address, proof, id, claimantNick);
        ASSERT_TRUE(claimant);
        if (row.taken) {
            EXPECT_EQ(AnnouncedNick(*watcher, id), claimantNick);
            if (owner) {
                TestPacket told;
                ASSERT_TRUE(owner->ReceiveType(CTestPeer::kConnectFailed, told));
                EXPECT_EQ(told.Text(), "Avatar taken over by a new connection.");
            }
        } else {
            TestPacket refusal;
            ASSERT_TRUE(claimant->ReceiveType(CTestPeer::kConnectFailed, refusal));
            EXPECT_EQ(refusal.Text(), "Avatar already present.");
            EXPECT_TRUE(claimant->WaitClosed());
            if (owner) {
                // The owner's line reaches the watcher after the refusal, under the owner's id:
                // it was never dropped.
                ASSERT_TRUE(owner->SendText(id, "still here"));
                TestPacket line;
                ASSERT_TRUE(watcher->ReceiveType(CTestPeer::kPartyText, line));
                EXPECT_EQ(line.Text(), "still here");
                for (const TestPacket& skipped : watcher->m_skipped) {
                    EXPECT_FALSE(skipped.Type() == CTestPeer::kPartyDeleted &&
                                 SameID(skipped.DeletedID(), id));
                }
            }
        }
        Keep(std::move(owner));
        Keep(std::move(watcher));
        Keep(std::move(claimant));
    }
    struct stat status {};
    ASSERT_EQ(::stat((server.Home().Path() + "/identities").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    server.Stop();
    ExpectProofsNowhere(server);
}

// Many ids bound within the write delay, then an orderly restart: every binding is kept, and a
// claim of any of them without its proof is refused.
TEST_F(ClaimTable, ManyIdsBoundJustBeforeAnOrderlyRestartAreAllStillBound) {
    constexpr uint32_t kMembers = 30;
    const auto proofOf = [](uint32_t serial) {
        return std::string(60, '5') + std::to_string(1000 + serial);
    };
    // Thirty members and the server's start probes from one address: more connects in a minute
    // than an address is allowed.
    CServerProcess server("connect_rate=0\n");
    ASSERT_TRUE(server.Start()) << server.Output();
    std::unique_ptr<CTestPeer> watcher = Join(server, "127.0.0.3", "", TestID(900, 0), "");
    ASSERT_TRUE(watcher);
    for (uint32_t serial = 1; serial <= kMembers; ++serial) {
        const std::string nick = "member-" + std::to_string(serial);
        std::unique_ptr<CTestPeer> member =
            Join(server, "127.0.0.1", proofOf(serial), TestID(900, serial), nick);
        ASSERT_TRUE(member) << serial;
        // Announced to the others: its claim was judged and the id bound.
        ASSERT_EQ(AnnouncedNick(*watcher, TestID(900, serial)), nick);
        Keep(std::move(member));
    }
    Keep(std::move(watcher));
    server.Stop();
    ASSERT_TRUE(server.Start()) << server.Output();
    for (uint32_t serial = 1; serial <= kMembers; ++serial) {
        SCOPED_TRACE(serial);
        std::unique_ptr<CTestPeer> claimant =
            Join(server, "127.0.0.2", kOtherProof, TestID(900, serial), "claimant");
        ASSERT_TRUE(claimant);
        TestPacket refusal;
        ASSERT_TRUE(claimant->ReceiveType(CTestPeer::kConnectFailed, refusal));
        EXPECT_EQ(refusal.Text(), "Avatar already present.");
    }
    // The owner's proof still takes its id, from any address.
    std::unique_ptr<CTestPeer> watcher2 = Join(server, "127.0.0.3", "", TestID(900, 0), "");
    ASSERT_TRUE(watcher2);
    std::unique_ptr<CTestPeer> owner =
        Join(server, "127.0.0.2", proofOf(kMembers), TestID(900, kMembers), "owner-again");
    ASSERT_TRUE(owner);
    EXPECT_EQ(AnnouncedNick(*watcher2, TestID(900, kMembers)), "owner-again");
    server.Stop();
}

TEST_F(ClaimTable, IdsWithoutAProofStayFirstComeAndTheHoldersAddressTakesThemOverUnlessTurnedOff) {
    struct Row {
        const char* keys;
        const char* claimantProof;
        const char* address;
        bool taken;
    };
    const Row rows[] = {
        {"", "", "127.0.0.1", true},
        {"", "", "127.0.0.2", false},
        {"", "proof", "127.0.0.2", false},
        {"legacy_takeover=0\n", "", "127.0.0.1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.keys) + row.claimantProof + " from " + row.address);
        CServerProcess server(row.keys);
        ASSERT_TRUE(server.Start()) << server.Output();
        const PartyID id = TestID(800, 1);
        // A client that sends only what every client sends: no block after the session name.
        std::unique_ptr<CTestPeer> holder = Join(server, "127.0.0.1", "", id, "holder");
        ASSERT_TRUE(holder);
        std::unique_ptr<CTestPeer> watcher = Join(server, "127.0.0.3", "", id, "");
        ASSERT_TRUE(watcher);
        ASSERT_EQ(AnnouncedNick(*watcher, id), "holder");
        // It talks and is heard.
        ASSERT_TRUE(holder->SendText(id, "plain hello"));
        TestPacket line;
        ASSERT_TRUE(watcher->ReceiveType(CTestPeer::kPartyText, line));
        EXPECT_EQ(line.Text(), "plain hello");

        const std::string proof = *row.claimantProof != '\0' ? kOtherProof : std::string();
        std::unique_ptr<CTestPeer> claimant = Join(server, row.address, proof, id, "claimant");
        ASSERT_TRUE(claimant);
        if (row.taken) {
            EXPECT_EQ(AnnouncedNick(*watcher, id), "claimant");
            TestPacket told;
            ASSERT_TRUE(holder->ReceiveType(CTestPeer::kConnectFailed, told));
            EXPECT_EQ(told.Text(), "Avatar taken over by a new connection.");
        } else {
            TestPacket refusal;
            ASSERT_TRUE(claimant->ReceiveType(CTestPeer::kConnectFailed, refusal));
            EXPECT_EQ(refusal.Text(), "Avatar already present.");
        }
        Keep(std::move(holder));
        Keep(std::move(watcher));
        Keep(std::move(claimant));
        server.Stop();
        ExpectProofsNowhere(server);
    }
}

TEST_F(ClaimTable, ANicknameShowsOneAvatarAtATimeAndItsOwnerMayWearItAgainAtOnce) {
    CServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Output();
    const PartyID bob = TestID(900, 1);
    std::unique_ptr<CTestPeer> owner = Join(server, "127.0.0.1", kOwnerProof, bob, "Bob");
    ASSERT_TRUE(owner);
    std::unique_ptr<CTestPeer> watcher = Join(server, "127.0.0.3", "", bob, "");
    ASSERT_TRUE(watcher);
    ASSERT_EQ(AnnouncedNick(*watcher, bob), "Bob");
    uint32_t serial = 1;
    for (const char* nick : {"Bob", " bOB\t", "BOB "}) {
        SCOPED_TRACE(nick);
        for (const std::string& proof : {std::string(), kOtherProof}) {
            std::unique_ptr<CTestPeer> other =
                Join(server, "127.0.0.2", proof, TestID(900, ++serial), nick);
            ASSERT_TRUE(other);
            TestPacket refusal;
            ASSERT_TRUE(other->ReceiveType(CTestPeer::kConnectFailed, refusal));
            EXPECT_EQ(refusal.Text(), "Nickname already in use.");
            Keep(std::move(other));
        }
    }
    // Bob's own program, elsewhere, takes his avatar and his nickname over at once.
    std::unique_ptr<CTestPeer> again = Join(server, "127.0.0.2", kOwnerProof, bob, "Bob");
    ASSERT_TRUE(again);
    TestPacket told;
    ASSERT_TRUE(owner->ReceiveType(CTestPeer::kConnectFailed, told));
    EXPECT_EQ(told.Text(), "Avatar taken over by a new connection.");
    ASSERT_TRUE(again->SendText(bob, "me again"));
    TestPacket line;
    ASSERT_TRUE(watcher->ReceiveType(CTestPeer::kPartyText, line));
    EXPECT_EQ(line.Text(), "me again");
    // Once he has gone, the nickname is free for another.
    again->Close();
    ASSERT_TRUE(DeletedSeen(*watcher, bob));
    std::unique_ptr<CTestPeer> next = Join(server, "127.0.0.2", "", TestID(901, 1), "bob");
    ASSERT_TRUE(next);
    EXPECT_EQ(AnnouncedNick(*watcher, TestID(901, 1)), "bob");
}

TEST_F(ClaimTable, WhatFollowsTheSessionNameIsNoReasonToRefuseAJoin) {
    CServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Output();
    using namespace std::string_literals;
    for (const std::string& block :
         {"future_key=1\0"s, "no equals sign here"s, "proof=short\0"s, std::string(300, 'x')}) {
        CTestPeer peer;
        ASSERT_TRUE(peer.Connect(server.Port()));
        ASSERT_TRUE(peer.SendConnectRequest("default.mvl", kSessionID, block));
        TestPacket accepted;
        EXPECT_TRUE(peer.ReceiveType(CTestPeer::kConnectAccepted, accepted)) << block;
    }
}

}  // namespace
