// The fault suite: the built mervox-server as a process, tried as an operator and an attacker
// would, at scale. Connections that come and go by the thousand, by close, by reset and in the
// middle of a packet; a member that never reads while another talks; hundreds of connections
// that say nothing; a server out of descriptors; odd entries in the session directory; standard
// output that nobody reads. Each test prints its figures (descriptors, resident memory, CPU,
// latencies) on its output and into fault-figures.txt of the build, which ./test.sh shows, and
// asserts only margins wide enough for a loaded machine: what they catch is a leak, a spin or a
// hang, not a slow run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ServerUnderTest.h"
#include "os/Format.h"
#include "support/TestHome.h"
#include "support/TestPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

const PartyID kClientSession = TestID(5, 1);

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One line of figures, on the test's output and appended to the build's figures file.
void Figures(const std::string& line) {
    const std::string text = "[fault] " + line + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    std::ofstream(MERVOX_BINARY_DIR "/fault-figures.txt", std::ios::app) << text;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// A server home with the one session default.mvl and a free port.
class ServerHome {
public:
    explicit ServerHome(const std::string& extraIni = "")
        : m_port(CTestHome::FreePort()),
          m_home(plat::Format("[Startup]\nport=%u\n", static_cast<unsigned>(m_port)) +
                     CTestHome::NoTlsPortUnlessGiven(extraIni) + extraIni,
                 "mervox-server") {
        m_home.WriteFile("sessions/default.mvl", "Session { sessID {0, 1, 1}; };\n");
    }
    uint16_t Port() const { return m_port; }
    CTestHome& Home() { return m_home; }
    const std::string& Path() const { return m_home.Path(); }

private:
    uint16_t m_port;
    CTestHome m_home;
};

// Connects, asks for the default session and announces an avatar; true once admitted.
bool Admit(CTestPeer& peer, uint16_t port, const PartyID& avatar, const std::string& nick) {
    TestPacket answer;
    return peer.Connect(port) && peer.SendConnectRequest("", kClientSession) &&
           peer.Receive(answer) && answer.Type() == CTestPeer::kConnectAccepted &&
           peer.SendAvatar(kClientSession, avatar, nick);
}

// Waits until a server whose output is not a file accepts connections.
bool WaitAccepting(CServerUnderTest& server, uint16_t port) {
    for (int i = 0; i < 400; ++i) {
        CTestPeer probe;
        if (probe.Connect(port, "127.0.0.1", 200)) {
            return true;
        }
        if (!server.IsRunning()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Opens count non-blocking connections to port and waits (at most timeoutMs) until the system
// reports them connected; returns the descriptors and how many connected. With a greeting,
// each sends it once connected (data the system retransmits until the server has taken the
// connection, where a silent one may stay open at this end only).
std::vector<int> OpenConnections(uint16_t port, int count, int timeoutMs, int& connected,
                                 const std::vector<uint8_t>& greeting = {}) {
    std::vector<int> fds;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            break;
        }
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fds.push_back(fd);
    }
    std::vector<bool> done(fds.size(), false);
    connected = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (connected < static_cast<int>(fds.size()) && Clock::now() < deadline) {
        std::vector<pollfd> waiting;
        std::vector<size_t> index;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!done[i]) {
                waiting.push_back(pollfd{fds[i], POLLOUT, 0});
                index.push_back(i);
            }
        }
        if (::poll(waiting.data(), waiting.size(), 100) <= 0) {
            continue;
        }
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents != 0) {
                done[index[k]] = true;
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(waiting[k].fd, SOL_SOCKET, SO_ERROR, &error, &length);
                connected += error == 0 ? 1 : 0;
                if (error == 0 && !greeting.empty()) {
                    ::send(waiting[k].fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
                }
            }
        }
    }
    return fds;
}

void CloseAll(std::vector<int>& fds) {
    for (const int fd : fds) {
        ::close(fd);
    }
    fds.clear();
}

}  // namespace

// 1000 members come and go (by close, by reset, and in the middle of a packet), each seen
// arriving and leaving by a member who stays. Afterwards the server holds the descriptors and
// resident memory it held before (margins: 2 descriptors, 10% + 2 MB), and a newcomer is told of
// the one member present and no other.
TEST(FaultSuite, ThousandComingsAndGoingsLeaveNoTrace) {
    ServerHome home("connect_rate=0\n");  // every member comes from the same address
    CServerUnderTest server(home.Path());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();
    CTestPeer stayer;
    const PartyID stayerID = TestID(30, 1);
    ASSERT_TRUE(Admit(stayer, home.Port(), stayerID, "stayer"));

    enum Leaving { kClose, kReset, kMidPacket };
    auto cycle = [&](int i) {
        CTestPeer member;
        const PartyID id = TestID(31, static_cast<uint32_t>(i + 1));
        if (!Admit(member, home.Port(), id, "member")) {
            return false;
        }
        TestPacket packet;
        if (!stayer.ReceiveType(CTestPeer::kPartyAdded, packet) || !SameID(packet.AddedID(), id)) {
            return false;
        }
        switch (static_cast<Leaving>(i % 3)) {
            case kClose:
                member.Close();
                break;
            case kReset:
                member.Reset();
                break;
            case kMidPacket: {
                const std::vector<uint8_t> line = CTestPeer::TextPacket(
                    CTestPeer::kPartyText, CTestPeer::kRouteBroadcast, id, id, "cut short");
                member.SendRaw(line.data(), line.size() / 2);
                member.Close();
                break;
            }
        }
        stayer.m_skipped.clear();
        return stayer.ReceiveType(CTestPeer::kPartyDeleted, packet) &&
               SameID(packet.DeletedID(), id);
    };

    // The first thousand cycles fill the caches of the memory allocator, the look-up threads'
    // own included, and the sanitizer build's allocator holds on to those (about 7 MB, once):
    // what is measured after them is what the cycles themselves leave.
    constexpr int kWarmUp = 1000;
    constexpr int kCycles = 1000;
    for (int i = 0; i < kWarmUp; ++i) {
        ASSERT_TRUE(cycle(i)) << "warm-up cycle " << i;
    }
    const int fdsBefore = server.OpenDescriptors();
    const long rssBefore = server.ResidentKb();
    const auto start = Clock::now();
    for (int i = kWarmUp; i < kWarmUp + kCycles; ++i) {
        ASSERT_TRUE(cycle(i)) << "cycle " << i;
    }
    const double seconds = SecondsSince(start);
    const int fdsAfter = server.OpenDescriptors();
    const long rssAfter = server.ResidentKb();
    Figures(plat::Format(
        "1000 comings and goings in %.1f s: descriptors %d -> %d, resident "
        "memory %ld -> %ld kB (%+.1f%%)",
        seconds, fdsBefore, fdsAfter, rssBefore, rssAfter,
        100.0 * static_cast<double>(rssAfter - rssBefore) / static_cast<double>(rssBefore)));
    EXPECT_LE(fdsAfter, fdsBefore + 2);
    EXPECT_LE(rssAfter, rssBefore + rssBefore / 10 + 2048);

    // A newcomer hears of the stayer alone: its announcements come before the stayer's line.
    CTestPeer newcomer;
    ASSERT_TRUE(Admit(newcomer, home.Port(), TestID(30, 2), "newcomer"));
    TestPacket added;
    ASSERT_TRUE(stayer.ReceiveType(CTestPeer::kPartyAdded, added));
    ASSERT_TRUE(stayer.SendText(stayerID, "marker"));
    std::vector<std::string> announced;
    TestPacket packet;
    while (newcomer.Receive(packet)) {
        if (packet.Type() == CTestPeer::kPartyAdded) {
            announced.push_back(packet.AddedNick());
        }
        if (packet.Type() == CTestPeer::kPartyText) {
            break;
        }
    }
    EXPECT_EQ(packet.Type(), CTestPeer::kPartyText);
    EXPECT_EQ(announced, std::vector<std::string>{"stayer"});
    EXPECT_TRUE(server.Terminate());
}

// A member that never reads while another sends 6000 speech packets: the server's memory stays
// bounded (its send queue for that member is a fixed ring; margin 8 MB) and a member who reads
// gets every packet, with latencies as they were without the one who does not read.
TEST(FaultSuite, MemberThatNeverReadsCostsBoundedMemoryAndDelaysNobody) {
    // The talker sends far faster than speech goes: the per-connection packet limit is off.
    ServerHome home("packet_rate=0\n");
    CServerUnderTest server(home.Path());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();
    CTestPeer talker, hearer;
    const PartyID talkerID = TestID(32, 1);
    ASSERT_TRUE(Admit(talker, home.Port(), talkerID, "talker"));
    ASSERT_TRUE(Admit(hearer, home.Port(), TestID(32, 2), "hearer"));
    TestPacket packet;
    ASSERT_TRUE(talker.ReceiveType(CTestPeer::kPartyAdded, packet));

    // Sends count packets, one every 400 us, each stamped with its number and send time; the
    // hearer takes them on this thread. Latencies in microseconds, sorted; empty on a loss.
    uint32_t next = 0;
    auto run = [&](int count) {
        std::vector<int64_t> latencies;
        std::thread sender([&, first = next] {
            auto due = Clock::now();
            for (uint32_t n = first; n < first + static_cast<uint32_t>(count); ++n) {
                std::vector<uint8_t> data(24 * 33, 0);
                const int64_t sent = std::chrono::duration_cast<std::chrono::microseconds>(
                                         Clock::now().time_since_epoch())
                                         .count();
                std::memcpy(data.data(), &n, sizeof n);
                std::memcpy(data.data() + 4, &sent, sizeof sent);
                if (!talker.SendPacket(CTestPeer::DataPacket(talkerID, 1, data))) {
                    return;
                }
                due += std::chrono::microseconds(400);
                std::this_thread::sleep_until(due);
            }
        });
        for (int i = 0; i < count; ++i) {
            if (!hearer.ReceiveType(CTestPeer::kPartyData, packet, 20000)) {
                break;
            }
            uint32_t n = 0;
            int64_t sent = 0;
            std::memcpy(&n, packet.bytes.data() + 64, sizeof n);
            std::memcpy(&sent, packet.bytes.data() + 68, sizeof sent);
            const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                    Clock::now().time_since_epoch())
                                    .count();
            if (n != next + static_cast<uint32_t>(i)) {
                break;  // lost or out of order
            }
            latencies.push_back(now - sent);
        }
        sender.join();
        next += static_cast<uint32_t>(count);
        if (latencies.size() != static_cast<size_t>(count)) {
            latencies.clear();
        }
        std::sort(latencies.begin(), latencies.end());
        return latencies;
    };
    auto at = [](const std::vector<int64_t>& sorted, double q) {
        return sorted.empty()
                   ? -1.0
                   : static_cast<double>(
                         sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))]) /
                         1000.0;
    };

    const std::vector<int64_t> alone = run(2000);
    ASSERT_FALSE(alone.empty()) << "the hearer lost packets without a stalled member";
    const long rssBefore = server.ResidentKb();

    CTestPeer stalled;
    stalled.m_receiveBuffer = 4096;  // fills at once: the server's queue for it does the rest
    ASSERT_TRUE(Admit(stalled, home.Port(), TestID(32, 3), "stalled"));
    ASSERT_TRUE(talker.ReceiveType(CTestPeer::kPartyAdded, packet));
    const std::vector<int64_t> beside = run(6000);
    const long rssAfter = server.ResidentKb();
    Figures(plat::Format(
        "2000 packets, everyone reading: latency p50 %.2f ms, p99 %.2f ms, max %.2f ms",
        at(alone, .5), at(alone, .99), at(alone, 1)));
    Figures(
        plat::Format("6000 packets beside a member that never reads: latency p50 %.2f ms, "
                     "p99 %.2f ms, max %.2f ms; resident memory %ld -> %ld kB",
                     at(beside, .5), at(beside, .99), at(beside, 1), rssBefore, rssAfter));
    ASSERT_FALSE(beside.empty()) << "the hearer lost packets beside a stalled member";
    EXPECT_LE(rssAfter, rssBefore + 8192);
    EXPECT_LE(at(beside, .5), 10 * at(alone, .5) + 50);

    // The stalled member is still a member: the server did not give up on the others for it.
    EXPECT_TRUE(server.IsRunning());
    EXPECT_TRUE(server.Terminate());
}

// 800 connections that connect and send nothing (the join time-out and the caps per address are
// off here, so that none of them goes): a new client still joins and is seen by the others at
// once.
TEST(FaultSuite, EightHundredSilentConnectionsDoNotKeepAClientOut) {
    ServerHome home("join_timeout=0\nconnect_rate=0\nmax_per_address=0\n");
    CServerUnderTest server(home.Path());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();
    CTestPeer early;
    ASSERT_TRUE(Admit(early, home.Port(), TestID(33, 1), "early"));
    const int baseFds = server.OpenDescriptors();

    const auto flood = Clock::now();
    int connected = 0;
    std::vector<int> silent = OpenConnections(home.Port(), 800, 20000, connected);
    // The listener's backlog is small: the system completes more connections than it hands
    // over, and a silent one it could not hand over in time stays open only at this end. Wait
    // until the server has taken what it will (no new one for two seconds).
    int heldFds = server.OpenDescriptors();
    for (auto grew = Clock::now(); heldFds < baseFds + 800 && SecondsSince(grew) < 2;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int now = server.OpenDescriptors();
        if (now > heldFds) {
            heldFds = now;
            grew = Clock::now();
        }
    }
    const double floodSeconds = SecondsSince(flood);
    const auto start = Clock::now();
    CTestPeer late;
    ASSERT_TRUE(Admit(late, home.Port(), TestID(33, 2), "late"));
    TestPacket packet;
    ASSERT_TRUE(early.ReceiveType(CTestPeer::kPartyAdded, packet, 10000));
    EXPECT_EQ(packet.AddedNick(), "late");
    const double joinSeconds = SecondsSince(start);
    Figures(
        plat::Format("800 silent connections (%d connected here; the server took %d of them "
                     "in %.1f s): a new client joined and was seen in %.3f s",
                     connected, heldFds - baseFds, floodSeconds, joinSeconds));
    EXPECT_EQ(connected, 800);
    CloseAll(silent);
    EXPECT_TRUE(server.Terminate());
}

// A server allowed 64 descriptors and asked for 200 connections (from one address, with the caps
// per address off) refuses with "Server full." what its descriptors cannot hold, and waits for
// descriptors instead of spinning when accepting fails: little CPU (margin 25%; the aim is under
// 5%), at most one "Couldn't accept" line a second, and once the connections close it serves
// again.
TEST(FaultSuite, OutOfDescriptorsTheServerWaitsAndServesAgain) {
    ServerHome home("connect_rate=0\nmax_per_address=0\n");
    CServerUnderTest::Options options;
    options.descriptorSoftLimit = 64;
    CServerUnderTest server(home.Path(), options);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();

    const auto start = Clock::now();
    int connected = 0;
    // Each asks for the session, so that the system delivers it to the server in the end.
    const std::vector<uint8_t> request = CTestPeer::TextPacket(
        CTestPeer::kConnectRequest, CTestPeer::kRouteDirect, kClientSession, NullPartyID(), "");
    std::vector<int> attempts = OpenConnections(home.Port(), 200, 3000, connected, request);
    // Wait until the server has run out, or refuses connections for want of descriptors (it
    // keeps some for itself).
    while (server.Output().find("Couldn't accept a connection:") == std::string::npos &&
           server.Log().find("Server full.") == std::string::npos && SecondsSince(start) < 30) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int fds = server.OpenDescriptors();
    // The measurement needs a stretch of time in which nothing else happens.
    const double cpuBefore = server.CpuSeconds();
    const auto measured = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu = (server.CpuSeconds() - cpuBefore) / SecondsSince(measured);
    const std::string output = server.Output();
    const double elapsed = SecondsSince(start);
    const size_t reports = Count(output, "Couldn't accept a connection:");
    const size_t full = Count(server.Log(), "refused: Server full.");
    Figures(
        plat::Format("64 descriptors, 200 attempts (%d connected): server holds %d "
                     "descriptors, CPU %.1f%% over 3 s, %zu \"Couldn't accept\" lines and %zu "
                     "logged \"Server full.\" refusals in %.1f s, %zu bytes of output",
                     connected, fds, 100 * cpu, reports, full, elapsed, output.size()));
    ASSERT_TRUE(server.IsRunning()) << "wait status " << server.m_status << "\n" << server.Errors();
    EXPECT_LE(fds, 64);
    EXPECT_LT(cpu, 0.25);
    EXPECT_GE(reports + full, 1u);
    EXPECT_LE(reports, static_cast<size_t>(elapsed) + 2);

    CloseAll(attempts);
    CTestPeer client;
    bool admitted = false;
    for (int i = 0; i < 50 && !admitted; ++i) {
        admitted = Admit(client, home.Port(), TestID(34, 1), "client");
        if (!admitted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(admitted);
    EXPECT_TRUE(server.Terminate());
}

// The server takes what the system allows: its soft descriptor limit goes up to the hard one.
TEST(FaultSuite, ServerRaisesItsDescriptorLimitToTheHardLimit) {
    ServerHome home;
    CServerUnderTest::Options options;
    options.descriptorSoftLimit = 64;
    options.descriptorHardLimit = 300;
    CServerUnderTest server(home.Path(), options);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();
    EXPECT_NE(server.Output().find(", 300 maximum sockets,"), std::string::npos) << server.Output();
    EXPECT_TRUE(server.Terminate());
}

// Odd entries of the session directory, each after a good default.mvl (then the server starts
// and says what it refused) or before it (then start-up fails with the reason): the server
// answers within seconds and never hangs.
TEST(FaultSuite, OddSessionFilesAreRefusedWithTheFileAndTheReason) {
    struct Case {
        const char* what;
        const char* name;
        bool starts;
        const char* message;  // on standard error, after the path of the file
    };
    const Case cases[] = {
        {"named pipe", "z.mvl", true, "z.mvl: not a plain file"},
        {"named pipe first", "a.mvl", false, "a.mvl: not a plain file"},
        {"directory", "z.mvl", true, "z.mvl: not a plain file"},
        {"symbolic link loop", "z.mvl", true, "z.mvl: too many symbolic links"},
        {"malformed", "z.mvl", true, "z.mvl, line 1: unknown party kind garbage"},
        {"50 MB", "z.mvl", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerHome home;
        const std::string path = home.Path() + "/sessions/" + c.name;
        const std::string what = c.what;
        if (what.rfind("named pipe", 0) == 0) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (what == "directory") {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else if (what == "symbolic link loop") {
            ASSERT_EQ(symlink(c.name, path.c_str()), 0);
        } else if (what == "malformed") {
            home.Home().WriteFile(std::string("sessions/") + c.name, "garbage\n");
        } else {
            std::string text = "Session { sessID {0, 1, 9}; };\n";
            const std::string filler = "// " + std::string(96, '-') + "\n";
            text.reserve(50u << 20);
            while (text.size() < (50u << 20)) {
                text += filler;
            }
            home.Home().WriteFile(std::string("sessions/") + c.name, text);
        }
        CServerUnderTest server(home.Path());
        const auto start = Clock::now();
        ASSERT_TRUE(server.Start());
        bool answered;
        if (c.starts) {
            answered = server.WaitListening(30000);
        } else {
            answered = server.WaitExit(30000);
        }
        const double seconds = SecondsSince(start);
        Figures(plat::Format("session directory with a %s: %s in %.2f s", c.what,
                             c.starts ? "listening" : "start-up refused", seconds));
        ASSERT_TRUE(answered) << server.Errors();
        const std::string errors = server.Errors();
        if (*c.message) {
            EXPECT_NE(errors.find(home.Path() + "/sessions/" + c.message), std::string::npos)
                << errors;
        }
        if (!c.starts) {
            EXPECT_TRUE(WIFEXITED(server.m_status) && WEXITSTATUS(server.m_status) == 1);
            EXPECT_NE(errors.find("Error loading session files...exiting."), std::string::npos);
            continue;
        }
        const bool loads = !*c.message;
        EXPECT_EQ(server.Log().find("SESSION z.mvl STARTED") != std::string::npos, loads)
            << server.Log();
        // The good session serves.
        CTestPeer client;
        EXPECT_TRUE(Admit(client, home.Port(), TestID(35, 1), "client"));
        EXPECT_TRUE(server.Terminate());
    }
}

// Connections that are not admitted to a session within join_timeout are closed, whether they
// said nothing or were refused; members stay.
TEST(FaultSuite, PeersThatDoNotJoinAreClosedAfterTheJoinTimeout) {
    ServerHome home("join_timeout=1\n");
    CServerUnderTest server(home.Path());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();
    CTestPeer silent, refused, member;
    ASSERT_TRUE(silent.Connect(home.Port()));
    ASSERT_TRUE(refused.Connect(home.Port()));
    ASSERT_TRUE(refused.SendConnectRequest("nowhere.mvl", kClientSession));
    TestPacket packet;
    ASSERT_TRUE(refused.Receive(packet));
    EXPECT_EQ(packet.Type(), CTestPeer::kConnectFailed);
    const PartyID memberID = TestID(36, 1);
    ASSERT_TRUE(Admit(member, home.Port(), memberID, "member"));
    const auto start = Clock::now();
    EXPECT_TRUE(silent.WaitClosed(15000));
    EXPECT_TRUE(refused.WaitClosed(15000));
    Figures(plat::Format("join_timeout=1: a silent and a refused connection closed after %.2f s",
                         SecondsSince(start)));
    // The member, admitted more than a join time-out ago, still hears a newcomer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    CTestPeer newcomer;
    ASSERT_TRUE(Admit(newcomer, home.Port(), TestID(36, 2), "newcomer"));
    ASSERT_TRUE(member.ReceiveType(CTestPeer::kPartyAdded, packet));
    EXPECT_EQ(packet.AddedNick(), "newcomer");
    EXPECT_TRUE(server.Terminate());
}

// Standard output is a pipe that nobody reads: the server keeps serving after its pipe filled
// (three seconds of visitors' lines), says how many lines it dropped once the pipe drains, and
// stops in order on SIGTERM.
TEST(FaultSuite, OutputToAPipeNobodyReadsNeverStopsTheServer) {
    // The visitors all come from one address, more often than a minute's connects allow.
    ServerHome home("connect_rate=0\n");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // A small pipe: the server says at most fifty lines a second about its peers.
    ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    CServerUnderTest::Options options;
    options.standardOutput = ends[1];
    CServerUnderTest server(home.Path(), options);
    ASSERT_TRUE(server.Start());
    ::close(ends[1]);
    ASSERT_TRUE(WaitAccepting(server, home.Port())) << server.Errors();

    const auto start = Clock::now();
    int cycles = 0;
    for (int i = 0; i < 1500 || SecondsSince(start) < 3; ++i, ++cycles) {
        CTestPeer visitor;
        TestPacket answer;
        ASSERT_TRUE(visitor.Connect(home.Port()) &&
                    visitor.SendConnectRequest("", kClientSession) && visitor.Receive(answer))
            << "cycle " << i;
    }
    const double seconds = SecondsSince(start);
    CTestPeer ann, bob;
    ASSERT_TRUE(Admit(ann, home.Port(), TestID(37, 1), "ann"));
    ASSERT_TRUE(Admit(bob, home.Port(), TestID(37, 2), "bob"));
    ASSERT_TRUE(bob.SendText(TestID(37, 2), "still serving"));
    TestPacket packet;
    ASSERT_TRUE(ann.ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "still serving");

    // Drain the pipe; the next line then comes after the count of the dropped ones.
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    char buffer[65536];
    size_t drained = 0;
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        drained += static_cast<size_t>(n);
    }
    ann.Close();
    ASSERT_TRUE(bob.ReceiveType(CTestPeer::kPartyDeleted, packet));
    // The next line that goes out says it; lines about peers come at most fifty a second, so a
    // few more visitors may be needed before one does.
    std::string after;
    for (int i = 0; i < 200 && after.find("output lines were dropped\n") == std::string::npos;
         ++i) {
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
            after.append(buffer, static_cast<size_t>(n));
        }
        CTestPeer visitor;
        ASSERT_TRUE(visitor.Connect(home.Port()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Figures(
        plat::Format("%d cycles with standard output a pipe nobody reads in %.1f s; %zu "
                     "bytes were in the pipe; then: %s",
                     cycles, seconds, drained, after.substr(0, after.find('\n')).c_str()));
    EXPECT_NE(after.find("output lines were dropped\n"), std::string::npos) << after;
    EXPECT_TRUE(server.Terminate());
    EXPECT_TRUE(WIFEXITED(server.m_status) && WEXITSTATUS(server.m_status) == 0);
    EXPECT_NE(server.Log().find("2 \"SERVER STOPPED\""), std::string::npos);
    ::close(ends[0]);
}

// The reader of standard output has gone: writing fails instead of killing the server, which
// serves on and stops in order.
TEST(FaultSuite, OutputWhoseReaderHasGoneNeverStopsTheServer) {
    ServerHome home;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    CServerUnderTest::Options options;
    options.standardOutput = ends[1];
    CServerUnderTest server(home.Path(), options);
    ASSERT_TRUE(server.Start());
    ::close(ends[1]);
    ::close(ends[0]);
    ASSERT_TRUE(WaitAccepting(server, home.Port())) << server.Errors();
    CTestPeer ann, bob;
    ASSERT_TRUE(Admit(ann, home.Port(), TestID(38, 1), "ann"));
    ASSERT_TRUE(Admit(bob, home.Port(), TestID(38, 2), "bob"));
    ASSERT_TRUE(bob.SendText(TestID(38, 2), "still serving"));
    TestPacket packet;
    ASSERT_TRUE(ann.ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_TRUE(server.Terminate());
    EXPECT_TRUE(WIFEXITED(server.m_status) && WEXITSTATUS(server.m_status) == 0)
        << "wait status " << server.m_status << "\n"
        << server.Errors();
    EXPECT_NE(server.Log().find("2 \"SERVER STOPPED\""), std::string::npos);
}

// 198 of 200 members send packets that speak for another member's avatar, as fast as the server
// takes them, for 8 s: every one is dropped, and the status lines they cause stay few (the goal
// is under 100 kB of output), while the two honest members still hear each other.
TEST(FaultSuite, ForgedFloodFromTwoHundredMembersWritesLittleOutput) {
    ServerHome home;
    CServerUnderTest server(home.Path());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();
    constexpr int kMembers = 200;
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<CTestPeer>> members;
    for (int i = 0; i < kMembers; ++i) {
        auto member = std::make_unique<CTestPeer>();
        // Twenty to an address, as from a few machines, each within its connects of a minute.
        member->m_localAddress = plat::Format("127.0.3.%d", 1 + i / 20);
        ASSERT_TRUE(Admit(*member, home.Port(), TestID(40, static_cast<uint32_t>(i + 1)),
                          plat::Format("m%d", i)))
            << "member " << i;
        members.push_back(std::move(member));
    }
    const size_t outputBefore = server.Output().size();
    const auto start = Clock::now();
    std::atomic<long> sent{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (SecondsSince(start) < 8) {
                // The first two stay honest, to be heard afterwards.
                for (int i = t + 2; i < kMembers; i += kThreads) {
                    // Each speaks for the member after it.
                    const PartyID other = TestID(40, static_cast<uint32_t>((i + 1) % kMembers + 1));
                    if (!members[static_cast<size_t>(i)]->SendPacket(
                            CTestPeer::TextPacket(CTestPeer::kPartyText, CTestPeer::kRouteBroadcast,
                                                  other, other, "forged"))) {
                        return;
                    }
                    ++sent;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double seconds = SecondsSince(start);
    // The members still talk: a line of the first reaches the second, after whatever else.
    ASSERT_TRUE(members[0]->SendText(TestID(40, 1), "still here"));
    TestPacket packet;
    bool heard = false;
    while (!heard && members[1]->ReceiveType(CTestPeer::kPartyText, packet, 20000)) {
        heard = packet.Text() == "still here";
    }
    const std::string output = server.Output().substr(outputBefore);
    Figures(
        plat::Format("forged flood from %d members for %.1f s (%ld packets): %zu status lines, "
                     "%zu bytes of output",
                     kMembers, seconds, sent.load(), Count(output, "\n"), output.size()));
    EXPECT_TRUE(heard);
    EXPECT_LT(output.size(), 100u * 1024);
    EXPECT_TRUE(server.Terminate());
}

// Floods of connections stopped at the door: from one address past max_per_address, from one
// address past its connect_rate, and past max_connections in all. Each connection asks for the
// session; the ones over a cap are told why and closed, and an honest client from another
// address still joins.
TEST(FaultSuite, ConnectionFloodsAreRefusedAtTheDoor) {
    struct Case {
        const char* what;
        const char* keys;
        int addresses;  // the flood comes from this many addresses, in turns
        int attempts;
        bool stay;  // the admitted ones keep their connections
        int admitted;
        const char* refusal;
        bool honestJoins;  // a client from another address is still admitted
    };
    const Case cases[] = {
        {"100 from one address (max_per_address 64)", "connect_rate=0\n", 1, 100, true, 64,
         "Too many connections from your address.", true},
        {"40 in turn from one address (connect_rate 30)", "", 1, 40, false, 30,
         "Too many connections from your address.", true},
        {"60 from six addresses (max_connections=50)", "max_connections=50\nconnect_rate=0\n", 6,
         60, true, 50, "Server full.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerHome home(c.keys);
        CServerUnderTest server(home.Path());
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();
        std::vector<std::unique_ptr<CTestPeer>> kept;
        int admitted = 0;
        int refused = 0;
        const auto start = Clock::now();
        for (int i = 0; i < c.attempts; ++i) {
            auto peer = std::make_unique<CTestPeer>();
            peer->m_localAddress = plat::Format("127.0.6.%d", 1 + i % c.addresses);
            TestPacket answer;
            ASSERT_TRUE(peer->Connect(home.Port()) &&
                        peer->SendConnectRequest("", kClientSession) && peer->Receive(answer))
                << i;
            if (answer.Type() == CTestPeer::kConnectAccepted) {
                ++admitted;
            } else if (answer.Type() == CTestPeer::kConnectFailed && answer.Text() == c.refusal) {
                ++refused;
                EXPECT_TRUE(peer->WaitClosed());
            }
            if (c.stay) {
                kept.push_back(std::move(peer));
            }
        }
        const double seconds = SecondsSince(start);
        CTestPeer honest;
        honest.m_localAddress = "127.0.7.1";
        EXPECT_EQ(Admit(honest, home.Port(), TestID(41, 1), "honest"), c.honestJoins);
        Figures(plat::Format("%s: %d admitted, %d refused in %.2f s, %zu bytes of output", c.what,
                             admitted, refused, seconds, server.Output().size()));
        EXPECT_EQ(admitted, c.admitted);
        EXPECT_EQ(refused, c.attempts - c.admitted);
        EXPECT_TRUE(server.Terminate());
        EXPECT_NE(server.Log().find(std::string("refused: ") + c.refusal), std::string::npos);
    }
}

// An admitted member sends the first half of a packet and then nothing: it is closed after
// partial_timeout, while a member who sent whole packets stays and is heard.
TEST(FaultSuite, MemberThatSendsHalfAPacketIsClosedAfterThePartialTimeout) {
    ServerHome home("partial_timeout=1\n");
    CServerUnderTest server(home.Path());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();
    CTestPeer stalled, talker, hearer;
    const PartyID stalledID = TestID(42, 1);
    const PartyID talkerID = TestID(42, 2);
    ASSERT_TRUE(Admit(stalled, home.Port(), stalledID, "stalled"));
    ASSERT_TRUE(Admit(talker, home.Port(), talkerID, "talker"));
    ASSERT_TRUE(Admit(hearer, home.Port(), TestID(42, 3), "hearer"));
    const std::vector<uint8_t> line = CTestPeer::TextPacket(
        CTestPeer::kPartyText, CTestPeer::kRouteBroadcast, stalledID, stalledID, "cut short");
    ASSERT_TRUE(stalled.SendRaw(line.data(), line.size() / 2));
    const auto start = Clock::now();
    EXPECT_TRUE(stalled.WaitClosed(15000));
    const double seconds = SecondsSince(start);
    // The stalled member's avatar is deleted, then the talker's line comes.
    TestPacket packet;
    ASSERT_TRUE(hearer.ReceiveType(CTestPeer::kPartyDeleted, packet));
    EXPECT_TRUE(SameID(packet.DeletedID(), stalledID));
    ASSERT_TRUE(talker.SendText(talkerID, "still here"));
    ASSERT_TRUE(hearer.ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "still here");
    Figures(plat::Format("partial_timeout=1: a member that sent half a packet closed after %.2f s",
                         seconds));
    EXPECT_NE(server.Output().find("sent part of a packet and nothing more for 1 s"),
              std::string::npos);
    EXPECT_TRUE(server.Terminate());
}

// An avatar is taken over (event 9), then connections come and go as fast as the test can make
// them for 15 s (at most 90,000), from 250 addresses, each asking for the session and announcing
// an avatar: the bulk events of each address are summed past the first few a minute, so the
// takeover record is still in the kept log files at the end. With the default caps and file
// sizes (most of the connects are then refused at the door), and with the caps per address off
// and files of 256 kB, where every cycle joins and it is the summing that keeps the record.
TEST(FaultSuite, ConnectFloodLeavesTheTakeoverRecordInTheKeptLogs) {
    struct Case {
        const char* what;
        const char* keys;
    };
    const Case cases[] = {
        {"defaults", ""},
        {"no caps per address, 256 kB files",
         "connect_rate=0\nmax_per_address=0\nlog_max_kb=256\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerHome home(c.keys);
        CServerUnderTest server(home.Path());
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitListening(20000)) << server.Errors();
        CTestPeer holder, taker;
        const PartyID avatar = TestID(43, 1);
        ASSERT_TRUE(Admit(holder, home.Port(), avatar, "holder"));
        ASSERT_TRUE(Admit(taker, home.Port(), avatar, "holder"));
        ASSERT_TRUE(holder.WaitClosed(10000));
        ASSERT_NE(server.Log().find("TAKEN OVER"), std::string::npos) << server.Log();

        constexpr int kAddresses = 250;
        constexpr int kThreads = 16;
        constexpr long kMostCycles = 90'000;
        std::atomic<long> cycles{0};
        std::atomic<long> failed{0};
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(home.Port());
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                for (long n = t; SecondsSince(start) < 15; n += kThreads) {
                    if (cycles.fetch_add(1) >= kMostCycles) {
                        --cycles;
                        return;
                    }
                    const uint32_t serial = static_cast<uint32_t>(n + 1);
                    std::vector<uint8_t> bytes =
                        CTestPeer::TextPacket(CTestPeer::kConnectRequest, CTestPeer::kRouteDirect,
                                              kClientSession, NullPartyID(), "");
                    const std::vector<uint8_t> avatarAdded = CTestPeer::AvatarAdded(
                        kClientSession, TestID(44, serial), plat::Format("c%u", serial));
                    bytes.insert(bytes.end(), avatarAdded.begin(), avatarAdded.end());
                    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in local{};
                    local.sin_family = AF_INET;
                    local.sin_addr.s_addr =
                        htonl(0x7F000000u | (9u << 16) | static_cast<uint32_t>(1 + n % kAddresses));
                    if (fd < 0 ||
                        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
                        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(bytes.size())) {
                        ++failed;
                    }
                    if (fd >= 0) {
                        ::close(fd);
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        const double seconds = SecondsSince(start);
        // The server has read them all once a member who comes after them is in (the listener's
        // queue may still overflow meanwhile: a refused connect is tried again).
        bool admitted = false;
        for (int attempt = 0; attempt < 60 && !admitted; ++attempt) {
            CTestPeer after;
            after.m_localAddress = "127.0.10.1";
            TestPacket answer;
            admitted = after.Connect(home.Port(), "127.0.0.1", 60000) &&
                       after.SendConnectRequest("", kClientSession) &&
                       after.Receive(answer, 60000) && answer.Type() == CTestPeer::kConnectAccepted;
        }
        EXPECT_TRUE(admitted);
        const double drained = SecondsSince(start);
        ASSERT_TRUE(server.Terminate(60000));
        std::string kept = server.Log();
        size_t files = 1;
        size_t bytes = kept.size();
        for (int old = 1; old <= 20; ++old) {
            const std::string text = home.Home().ReadFile(plat::Format("LOGFILE.LOG.%d", old));
            if (text.empty()) {
                break;
            }
            ++files;
            bytes += text.size();
            kept += text;
        }
        Figures(plat::Format(
            "%s: %ld connect/close cycles (%ld failed here) from %d addresses in %.1f s "
            "(all read by %.1f s): %zu log files, %zu kB, %zu summed lines; takeover "
            "record %s",
            c.what, cycles.load(), failed.load(), kAddresses, seconds, drained, files, bytes / 1024,
            Count(kept, " more from "),
            kept.find("TAKEN OVER") != std::string::npos ? "kept" : "lost"));
        EXPECT_NE(kept.find("TAKEN OVER"), std::string::npos);
    }
}
