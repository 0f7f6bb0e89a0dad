// What identities, passwords and bans are kept as: the client's identity secret, the server's
// bindings of ids to proofs, the password hashes, the banned networks and the wrong-password
// back-off, each read back from its file as a restarted program would.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QTest>

#include <algorithm>
#include <string>

#include "host/AddressBackoff.h"
#include "host/BanList.h"
#include "host/IdentitySecret.h"
#include "host/IdentityStore.h"
#include "host/PasswordStore.h"
#include "os/HomeFiles.h"
#include "support/TestHome.h"
#include "support/TestPeer.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
}

uint32_t Addr(const char* dotted) {
    in_addr addr{};
    inet_pton(AF_INET, dotted, &addr);
    return addr.s_addr;
}

TEST(IdentitySecret, MadeOwnerOnlyAtFirstStartKeptAfterAndNeverWhatIsProved) {
    CTestHome home("");
    std::string problem;
    CIdentitySecret first;
    ASSERT_TRUE(first.Load(home.Path(), problem)) << problem;
    const std::string path = home.Path() + "/identity.key";
    EXPECT_EQ(ModeOf(path), 0600u);
    const std::string stored = home.ReadFile("identity.key");
    EXPECT_EQ(stored.size(), 65u);  // 32 bytes as hex and a line feed
    const std::string proof = first.Proof();
    EXPECT_EQ(proof.size(), 64u);
    EXPECT_EQ(stored.find(proof), std::string::npos);

    CIdentitySecret again;
    ASSERT_TRUE(again.Load(home.Path(), problem));
    EXPECT_EQ(again.Proof(), proof);
    EXPECT_EQ(home.ReadFile("identity.key"), stored);

    // Another home, another identity.
    CTestHome other("");
    CIdentitySecret third;
    ASSERT_TRUE(third.Load(other.Path(), problem));
    EXPECT_NE(third.Proof(), proof);

    // A copy that others could read is made owner-only; one that is no secret is left alone.
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(again.Load(home.Path(), problem));
    EXPECT_EQ(ModeOf(path), 0600u);
    home.WriteFile("identity.key", "not a secret\n");
    EXPECT_FALSE(again.Load(home.Path(), problem));
    EXPECT_FALSE(again.HasSecret());
    EXPECT_EQ(again.Proof(), "");
    EXPECT_EQ(home.ReadFile("identity.key"), "not a secret\n");
}

TEST(IdentityStore, BindsAnIdToItsProofAcrossARestartAndForgetsItAfterItsDays) {
    CTestHome home("");
    const std::string path = home.Path() + "/identities";
    const std::string proof(64, 'c');
    const std::string other(64, 'd');
    const PartyID id = WholeTestID(7);
    const std::time_t day = 24 * 60 * 60;
    const std::time_t now = 1'800'000'000;
    {
        CIdentityStore store;
        store.SetPath(path);
        std::string problem;
        ASSERT_TRUE(store.Load(now, problem));
        EXPECT_EQ(store.Judge(id, proof, now), CIdentityStore::Claim::kUnbound);
        store.Use(id, proof, now);
        // An id without a proof binds nothing.
        store.Use(WholeTestID(8), "", now);
        EXPECT_EQ(store.GetCount(), 1u);
    }
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(home.ReadFile("identities").find(proof), std::string::npos);

    CIdentityStore store;
    store.SetPath(path);
    store.SetDays(180);
    std::string problem;
    ASSERT_TRUE(store.Load(now + day, problem));
    EXPECT_EQ(store.Judge(id, proof, now + day), CIdentityStore::Claim::kSameProof);
    EXPECT_EQ(store.Judge(id, other, now + day), CIdentityStore::Claim::kOtherProof);
    EXPECT_EQ(store.Judge(id, "", now + day), CIdentityStore::Claim::kOtherProof);
    EXPECT_EQ(store.Judge(id, "short", now + day), CIdentityStore::Claim::kOtherProof);
    // Another claimant's use never moves the binding to it.
    store.Use(id, other, now + day);
    EXPECT_EQ(store.Judge(id, proof, now + day), CIdentityStore::Claim::kSameProof);
    // Ids differ in any of their three words.
    PartyID moved = id;
    moved.hostAddr ^= 1;
    EXPECT_EQ(store.Judge(moved, other, now), CIdentityStore::Claim::kUnbound);

    // Unused for more than its days, the binding is gone, and the file forgets it.
    const std::time_t later = now + 181 * day;
    EXPECT_EQ(store.Judge(id, other, later), CIdentityStore::Claim::kUnbound);
    CIdentityStore reread;
    reread.SetPath(path);
    reread.SetDays(180);
    ASSERT_TRUE(reread.Load(later, problem));
    EXPECT_EQ(reread.GetCount(), 0u);
    CIdentityStore after;
    after.SetPath(path);
    ASSERT_TRUE(after.Load(now, problem));
    EXPECT_EQ(after.GetCount(), 0u);
}

// A burst of new bindings is written once, a while later from the event loop, and what changed
// after that write is written when the store goes: nothing is lost across an orderly restart.
TEST(IdentityStore, ABurstOfNewBindingsIsOneWriteAndTheRestIsWrittenWhenTheStoreGoes) {
    CTestHome home("");
    const std::string path = home.Path() + "/identities";
    const std::time_t now = 1'800'000'000;
    const std::time_t hour = 60 * 60;
    const std::time_t day = 24 * hour;
    const auto proofOf = [](uint32_t serial) {
        return std::string(60, 'p') + std::to_string(serial);
    };
    constexpr uint32_t kBurst = 1000;
    constexpr uint32_t kLater = 500;
    {
        CIdentityStore store;
        store.SetPath(path);
        store.SetWriteDelay(50);
        std::string problem;
        ASSERT_TRUE(store.Load(now, problem));
        for (uint32_t serial = 1; serial <= kBurst; ++serial) {
            store.Use(WholeTestID(serial), proofOf(serial), now);
        }
        EXPECT_EQ(store.GetCount(), kBurst);
        EXPECT_EQ(store.GetWriteCount(), 0u);
        EXPECT_FALSE(plat::IsRegularFile(path));

        ASSERT_TRUE(QTest::qWaitFor([&] { return store.GetWriteCount() > 0; }, 10000));
        EXPECT_EQ(store.GetWriteCount(), 1u);
        const std::string written = home.ReadFile("identities");
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), kBurst + 1)  // and its heading
            << written.substr(0, 200);

        // Changes after the write wait for the next one: a use noted after more than an hour,
        // and more new bindings.
        store.Use(WholeTestID(1), proofOf(1), now + 2 * hour);
        for (uint32_t serial = kBurst + 1; serial <= kBurst + kLater; ++serial) {
            store.Use(WholeTestID(serial), proofOf(serial), now + 2 * hour);
        }
        EXPECT_EQ(store.GetWriteCount(), 1u);
        EXPECT_EQ(home.ReadFile("identities"), written);
    }
    CIdentityStore reread;
    reread.SetPath(path);
    std::string problem;
    ASSERT_TRUE(reread.Load(now + 2 * hour, problem));
    ASSERT_EQ(reread.GetCount(), kBurst + kLater);
    for (uint32_t serial = 1; serial <= kBurst + kLater; ++serial) {
        ASSERT_EQ(reread.Judge(WholeTestID(serial), proofOf(serial), now + 2 * hour),
                  CIdentityStore::Claim::kSameProof)
            << serial;
    }
    // The noted use was written too: after 180 days from the burst only that binding and the
    // later ones are left.
    CIdentityStore later;
    later.SetPath(path);
    later.SetDays(180);
    ASSERT_TRUE(later.Load(now + 180 * day + hour, problem));
    EXPECT_EQ(later.GetCount(), 1u + kLater);
    EXPECT_EQ(later.Judge(WholeTestID(1), proofOf(1), now + 180 * day + hour),
              CIdentityStore::Claim::kSameProof);
}

TEST(PasswordStore, KeepsOnlyAnArgon2idHashPerSessionAndAnEmptyPasswordOpensIt) {
    CTestHome home("");
    const std::string path = home.Path() + "/passwords";
    CPasswordStore store;
    store.SetPath(path);
    ASSERT_TRUE(store.Set("Lobby", "sesame open"));
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ModeOf(path), 0600u);
    const std::string text = home.ReadFile("passwords");
    EXPECT_EQ(text.find("sesame"), std::string::npos);
    EXPECT_NE(text.find("lobby.mvl $argon2id$"), std::string::npos) << text;

    CPasswordStore reread;
    reread.SetPath(path);
    std::string problem;
    ASSERT_TRUE(reread.Load(problem));
    EXPECT_TRUE(reread.IsClosed("lobby.mvl"));
    EXPECT_FALSE(reread.IsClosed("default.mvl"));
    EXPECT_TRUE(reread.Check("lobby.mvl", "sesame open"));
    EXPECT_TRUE(reread.Check("lobby.mvl", "sesame open"));  // the remembered acceptance
    EXPECT_FALSE(reread.Check("lobby.mvl", "sesame"));
    EXPECT_FALSE(reread.Check("lobby.mvl", ""));
    EXPECT_TRUE(reread.Check("default.mvl", ""));
    ASSERT_TRUE(reread.Set("LOBBY.MVL", ""));
    EXPECT_FALSE(reread.IsClosed("lobby.mvl"));
    EXPECT_EQ(CPasswordStore::SessionKey(""), "default.mvl");
}

TEST(BanList, MatchesIPv4AndIPv6NetworksAndKeepsThemUntilTheyEnd) {
    struct Case {
        const char* network;
        const char* address;
        bool banned;
    };
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7", true},
        {"192.0.2.7", "192.0.2.8", false},
        {"198.51.100.0/24", "198.51.100.200", true},
        {"198.51.100.77/24", "198.51.100.1", true},  // host bits do not count
        {"198.51.100.0/24", "198.51.101.1", false},
        {"10.0.0.0/8", "10.255.0.1", true},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"::ffff:192.0.2.0/120", "192.0.2.99", true},  // an IPv4-mapped IPv6 network
        {"2001:db8::/32", "192.0.2.7", false},         // an IPv6 network holds no IPv4 peer
    };
    for (const Case& c : cases) {
        CBanList bans;
        CBanList::Network network;
        ASSERT_TRUE(CBanList::ParseNetwork(c.network, network)) << c.network;
        ASSERT_TRUE(bans.Add(network, 0, 1000));
        EXPECT_EQ(bans.IsBanned(Addr(c.address), 1000), c.banned) << c.network << " " << c.address;
    }
    for (const char* bad :
         {"", "192.0.2.1/33", "2001:db8::/129", "host.example", "1.2.3.4/", "1.2.3.4/x", "1.2.3"}) {
        CBanList::Network network;
        EXPECT_FALSE(CBanList::ParseNetwork(bad, network)) << bad;
    }
    CBanList::Network network;
    ASSERT_TRUE(CBanList::ParseNetwork("198.51.100.77/24", network));
    EXPECT_EQ(CBanList::NetworkText(network), "198.51.100.0/24");
    ASSERT_TRUE(CBanList::ParseNetwork("2001:DB8::1/32", network));
    EXPECT_EQ(CBanList::NetworkText(network), "2001:db8::/32");

    CTestHome home("");
    const std::string path = home.Path() + "/bans";
    CBanList bans;
    bans.SetPath(path);
    ASSERT_TRUE(CBanList::ParseNetwork("192.0.2.0/24", network));
    ASSERT_TRUE(bans.Add(network, 5, 1000));  // five minutes
    ASSERT_TRUE(CBanList::ParseNetwork("2001:db8::/32", network));
    ASSERT_TRUE(bans.Add(network, 0, 1000));
    ASSERT_TRUE(bans.Save());
    EXPECT_EQ(ModeOf(path), 0600u);
    CBanList reread;
    reread.SetPath(path);
    std::string problem;
    ASSERT_TRUE(reread.Load(1000, problem));
    EXPECT_TRUE(reread.IsBanned(Addr("192.0.2.1"), 1299));
    EXPECT_FALSE(reread.IsBanned(Addr("192.0.2.1"), 1300));
    EXPECT_NE(reread.ListText(1000).find("2001:db8::/32 for ever\n"), std::string::npos)
        << reread.ListText(1000);
    ASSERT_TRUE(CBanList::ParseNetwork("192.0.2.0/24", network));
    EXPECT_TRUE(reread.Remove(network));
    EXPECT_FALSE(reread.Remove(network));
    EXPECT_FALSE(reread.IsBanned(Addr("192.0.2.1"), 1000));
}

TEST(AddressBackoff, TheSixthWrongPasswordInAMinuteBlocksTheAddressForFiveMinutes) {
    CAddressBackoff backoff;
    backoff.Configure(5, 60, 300);
    const uint32_t a = Addr("192.0.2.1");
    const uint32_t b = Addr("192.0.2.2");
    for (int i = 0; i < 5; ++i) {
        backoff.Failure(a, 1000 + i);
    }
    EXPECT_FALSE(backoff.IsBlocked(a, 1005));
    backoff.Failure(a, 1006);
    EXPECT_TRUE(backoff.IsBlocked(a, 1006));
    EXPECT_TRUE(backoff.IsBlocked(a, 1305));
    EXPECT_FALSE(backoff.IsBlocked(a, 1306));
    EXPECT_FALSE(backoff.IsBlocked(b, 1006));
    // Spread out over more than the window, the same count blocks nothing.
    for (int i = 0; i < 12; ++i) {
        backoff.Failure(b, 2000 + i * 15);
    }
    EXPECT_FALSE(backoff.IsBlocked(b, 2200));
}

}  // namespace
