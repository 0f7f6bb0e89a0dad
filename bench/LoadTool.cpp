// mervox-load: the load tool of ./bench.sh. It starts the built mervox-server on a temporary home
// and the comparison relay (mervox-relay) side by side, plays many clients against each of them
// from one epoll loop, and prints the figures side by side. Clients speak the packet format
// directly: connect request, acceptance, avatar announcements, speech packets that carry their
// send time. CPU is the CPU time of the measured process (from /proc: utime and stime for the
// joins and the idle members, the scheduler's per-thread account for the relaying), never wall
// clock. The fan-outs run in rounds, the two targets in turns within each round (the server
// first in even rounds, the relay first in odd ones): a change of the machine's load lands on
// both alike. Their CPU figure is the median of the rounds, with the server/relay ratio of each
// round, its median and its range; their latencies pool every delivery of the rounds.
// The saturation runs offer one talker's packets at a rising rate, with the listeners read by
// threads of their own (so that the tool is not what stops first), and find the highest rate each
// target still keeps up with.
//
//   mervox-load --server PATH --relay PATH [--members N] [--seconds S] [--rounds R]
//               [--only PHASE] [--target server|relay]
// --seconds is the length of one speech-rate run (bursts: half of it; default 10), --rounds the
// number of rounds (default 6; the saturation runs take half as many). --only runs one phase:
// "session" (the joins of the whole session, its idle CPU and memory and the fan-out to all of
// it), "hundred" (1 talker, 100 listeners), "ten" (10 sessions of 1 talker and 99 listeners,
// all talking at once), "latency" (1 to 1, alone and with idle connections) or "saturation"
// (the highest rate kept up with, at 120 members and at the whole session's); --target measures
// only one of the two. What is not run shows as "-".
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Read waits until this many bytes are buffered before it trusts the length field, and the
// builders below put their body fields from this offset on.
constexpr size_t kHeader = 56;
constexpr uint16_t kConnectRequest = 1;
constexpr uint16_t kConnectAccepted = 3;
constexpr uint16_t kPartyAdded = 4;
constexpr uint16_t kPartyData = 12;
constexpr uint16_t kRouteDirect = 1;
constexpr uint16_t kRouteBroadcast = 2;
constexpr uint16_t kKindAvatar = 2;
// A speech packet as the client sends it: 24 GSM frames of 33 bytes, one every 480 ms.
constexpr size_t kSpeechBytes = 24 * 33;
constexpr int64_t kSpeechIntervalNs = 480'000'000;

// The monotonic clock does not jump when the wall time is set. Send times and arrival times are
// both read here, in one process, so their difference is a valid latency.
int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// 857 becomes 864, and 864 stays 864.
size_t RoundUp8(size_t n) {
    return (n + 7) / 8 * 8;
}

// Writes the high byte first. The string must already reach past at + 1, because nothing here
// makes it grow.
void Put16(std::string& p, size_t at, uint16_t v) {
    p[at] = static_cast<char>(v >> 8);
    p[at + 1] = static_cast<char>(v & 0xFF);
}

void Put32(std::string& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[at + i] = static_cast<char>(v >> (24 - 8 * i));
    }
}

// Takes the value byte by byte, so p may point anywhere in a receive buffer, at any alignment.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// A 20-byte id: unknown host address, then a stamp and a serial, spare words 0.
void PutId(std::string& p, size_t at, uint32_t stamp, uint32_t serial) {
    // Only 12 of the 20 bytes are written. The last 8 are zero because Header filled the packet
    // with zeros, so this needs a fresh packet.
    Put32(p, at, 0xFFFFFFFFu);
    Put32(p, at + 4, stamp);
    Put32(p, at + 8, serial);
}

// Makes a zero-filled packet of the full length with the common fields set; the builders then
// write into it by offset. The length is stored in 16 bits, so it must stay below 65536, and it
// must cover at least the 56 header bytes.
std::string Header(size_t length, uint16_t type, uint16_t routing) {
    std::string p(length, '\0');
    p[1] = 1;
    Put16(p, 2, static_cast<uint16_t>(length));
    Put16(p, 4, type);
    Put16(p, 6, routing);
    Put32(p, 28, 0xFFFFFFFFu);  // the null destination: the session
    Put32(p, 48, 0xFFFFFFFFu);
    return p;
}

// The session name goes to offset 64, which is also the value stored at 56. The 65 counts those 64
// bytes plus the name's end zero, which the zero fill supplies: "bench.mvl" gives 65 + 9 = 74,
// rounded up to 80.
std::string ConnectRequest(uint32_t client, const std::string& session) {
    std::string p = Header(RoundUp8(65 + session.size()), kConnectRequest, kRouteDirect);
    PutId(p, 8, 0x5000 + client, 1);
    Put16(p, 56, 64);
    std::memcpy(p.data() + 64, session.data(), session.size());
    return p;
}

// Builds a description block at offset 64: 48 fixed bytes, then three zero-terminated texts. For
// client 1 the nickname "load1" makes 8 text bytes, so the block is 56 long, the trailer starts at
// 120 and the packet is 128 bytes.
std::string AvatarAdded(uint32_t client) {
    const std::string nick = "load" + std::to_string(client);
    const size_t texts = nick.size() + 1 + 1 + 1;  // nickname, empty touch URL, empty fragment
    const size_t descLength = RoundUp8(48 + texts);
    std::string p = Header(RoundUp8(64 + descLength + 8), kPartyAdded, kRouteBroadcast);
    PutId(p, 8, 0x5000 + client, 1);
    Put16(p, 56, kKindAvatar);
    Put16(p, 58, 64);
    const size_t d = 64;
    Put16(p, d, static_cast<uint16_t>(descLength));
    // The text offsets count from the start of the packet, not of the block: for "load1" the texts
    // are at 112, 118 and 119. Each step passes one text and its end zero.
    size_t at = d + 48;
    Put16(p, d + 2, static_cast<uint16_t>(at));
    std::memcpy(p.data() + at, nick.data(), nick.size());
    at += nick.size() + 1;
    Put16(p, d + 4, static_cast<uint16_t>(at));
    at += 1;
    Put16(p, d + 6, static_cast<uint16_t>(at));
    // SpeechPacket uses the same stamp and serial, so the speech names the avatar announced here.
    // The two places must change together.
    PutId(p, d + 8, 0x9000 + client, 2);  // the avatar's own id
    Put32(p, d + 28, 0xFFFFFFFFu);
    Put16(p, d + descLength, 8);  // the avatar trailer
    return p;
}

// A speech packet from the client's avatar; its data starts with the send time and a number.
std::string SpeechPacket(uint32_t client, uint32_t number, int64_t sentNs) {
    std::string p = Header(RoundUp8(65 + kSpeechBytes), kPartyData, kRouteBroadcast);
    PutId(p, 8, 0x9000 + client, 2);
    PutId(p, 28, 0x9000 + client, 2);
    Put16(p, 56, 1);
    Put16(p, 58, static_cast<uint16_t>(kSpeechBytes));
    Put16(p, 60, 64);
    // Stored in the machine's own byte order, unlike the header fields, because only OnPacket in
    // this same process reads it back, from the same offset 64.
    std::memcpy(p.data() + 64, &sentNs, sizeof(sentNs));
    std::memcpy(p.data() + 72, &number, sizeof(number));
    return p;
}

// The sessions of the "ten" phase.
constexpr int kTenSessions = 10;
constexpr int kTenMembers = 100;

std::string TenSessionName(int i) {
    return "ten" + std::to_string(i) + ".mvl";
}

// ---- The measured process ----

struct Target {
    std::string name;
    // -1 means that there is no process to stop; StopTarget relies on it.
    pid_t pid = -1;
    uint16_t port = 0;
};

// Binding to port 0 lets the kernel choose a port, and getsockname tells which. The socket is
// closed before the return so that the target can bind the port itself.
uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t length = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// CPU time of the process (user and system, exited threads included) in nanoseconds, in clock
// ticks: right for long phases.
int64_t CpuTicksNs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last closing one.
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(paren + 2));
    std::string field;
    int64_t utime = 0;
    int64_t stime = 0;
    // i is the field's number in the stat line: the first one after the name is number 3, user
    // time is 14 and system time 15.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::atoll(field.c_str());
        } else if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    // With 100 ticks a second one tick is 10,000,000 ns, so 250 ticks give 2.5 s. Differences
    // smaller than a tick do not show.
    return (utime + stime) * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}

// CPU time of the threads the process has now, to the nanosecond, from the scheduler's account:
// for short phases in which no thread comes or goes (the relaying ones).
int64_t CpuNs(pid_t pid) {
    // Adds up the first number of each thread's schedstat, the time it has spent on a CPU. A
    // thread that has ended is no longer listed and its time drops out of the sum, so two readings
    // compare only while the threads stay the same.
    int64_t total = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return CpuTicksNs(pid);
    }
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        int64_t ns = 0;
        // A thread that ends between the listing and this read adds nothing.
        if (in >> ns) {
            total += ns;
        }
    }
    ::closedir(d);
    // A sum of zero is taken to mean that the scheduler's account is not available, and the
    // coarser tick count stands in.
    return total > 0 ? total : CpuTicksNs(pid);
}

// Returns 0 when the process or the line is gone. The 6 skips "VmRSS:", and atol passes over the
// blanks that follow.
long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

std::string MakeServerHome(uint16_t port) {
    char dir[] = "/tmp/mervox-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        return "";
    }
    const std::string home = dir;
    ::mkdir((home + "/sessions").c_str(), 0700);
    std::ofstream(home + "/mervox-server.INI") << "[Startup]\nport=" << port
                                               << "\nsession_dir=sessions\ntls_port=0\n"
                                               // The burst runs send far more than a talker does:
                                               // the per-connection packet limit would drop them.
                                               << "packet_rate=0\n";
    std::ofstream(home + "/sessions/bench.mvl") << "Session {\n    sessID {0, 1, 1};\n};\n";
    std::ofstream(home + "/sessions/idle.mvl") << "Session {\n    sessID {0, 1, 2};\n};\n";
    for (int i = 0; i < kTenSessions; ++i) {
        std::ofstream(home + "/sessions/" + TenSessionName(i))
            << "Session {\n    sessID {0, 1, " << 10 + i << "};\n};\n";
    }
    return home;
}

// Starts the program on a free port and waits until it takes a connection. The port can be taken
// by another program's connection between the choice and the listen (a busy machine makes many):
// then the target is stopped and started again on another port, a few times.
bool StartTargetOnce(Target& t, const std::string& program, bool isServer);

bool StartTarget(Target& t, const std::string& program, bool isServer) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (StartTargetOnce(t, program, isServer)) {
            return true;
        }
        if (t.pid > 0) {
            ::kill(t.pid, SIGTERM);
            int status = 0;
            ::waitpid(t.pid, &status, 0);
            t.pid = -1;
        }
    }
    return false;
}

bool StartTargetOnce(Target& t, const std::string& program, bool isServer) {
    t.port = FreePort();
    std::vector<std::string> args{program};
    if (isServer) {
        const std::string home = MakeServerHome(t.port);
        if (home.empty()) {
            return false;
        }
        args.push_back("--home");
        args.push_back(home);
    } else {
        args.push_back(std::to_string(t.port));
    }
    t.pid = ::fork();
    if (t.pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    // Ready once it takes a connection.
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(t.port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        if (ok) {
            return true;
        }
        ::usleep(50'000);
    }
    return false;
}

void StopTarget(Target& t) {
    // The test matters: kill with a pid of -1 would signal every process the user may signal. The
    // wait has no time limit, so the target has to end on SIGTERM; it also reaps the child, and
    // resetting the pid makes a second call harmless.
    if (t.pid > 0) {
        ::kill(t.pid, SIGTERM);
        int status = 0;
        ::waitpid(t.pid, &status, 0);
        t.pid = -1;
    }
}

// ---- Clients ----

struct Client {
    // Goes into the client's ids and its nickname, so it must differ between clients.
    uint32_t index = 0;
    int fd = -1;
    // Bytes received but not yet framed; a partial packet stays here until the rest comes.
    std::vector<uint8_t> rx;
    // Bytes the kernel has not taken yet, in sending order.
    std::string tx;
    // Mirrors whether EPOLLOUT is registered for fd; Watch compares against it.
    bool wantOut = false;
    bool accepted = false;
    // Counts announcement packets without looking at whose they are.
    int avatars = 0;
    int64_t speechReceived = 0;
};

class CLoad {
public:
    explicit CLoad(const Target& target)
        : m_target(target), m_epoll(epoll_create1(EPOLL_CLOEXEC)) {}
    ~CLoad() {
        CloseAll();
        ::close(m_epoll);
    }

    // Starts a connection without waiting for it. The request waits in tx until epoll reports the
    // socket writable, which is when the connection stands. The returned pointer belongs to this
    // object and is valid until CloseAll.
    Client* Open(const std::string& session, bool avatar) {
        auto c = std::make_unique<Client>();
        c->index = m_nextIndex++;
        c->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Without TCP_NODELAY the kernel may hold back small packets until earlier data is
        // acknowledged, and that wait would count as latency.
        const int on = 1;
        ::setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_target.port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(c->fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.ptr = c.get();
        // Must agree with the events registered here. Were it false, Watch would see no change
        // once tx is empty, EPOLLOUT would stay on and the loop would spin.
        c->wantOut = true;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, c->fd, &ev);
        c->tx = ConnectRequest(c->index, session);
        m_avatarAfterAccept[c.get()] = avatar;
        Client* raw = c.get();
        m_clients.push_back(std::move(c));
        return raw;
    }

    // Appends before writing, so bytes still waiting go out first. What the kernel does not take
    // now follows when the socket becomes writable.
    void Send(Client& c, const std::string& packet) {
        c.tx += packet;
        Flush(c);
    }

    // Runs the loop until done() holds or the time is over; false on time-out.
    bool RunUntil(const std::function<bool()>& done, int64_t timeoutNs) {
        const int64_t deadline = NowNs() + timeoutNs;
        // The condition is tested before the time, so one that already holds gives true even with
        // no time left.
        while (!done()) {
            const int64_t left = deadline - NowNs();
            if (left <= 0) {
                return false;
            }
            // The + 1 rounds up, so that 0.3 ms left waits 1 ms instead of spinning with a zero
            // timeout. The cap of 50 ms has done() tested again regularly even when nothing
            // arrives.
            Poll(static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, 50)));
        }
        return true;
    }

    void RunFor(int64_t ns) {
        // Unlike a sleep this keeps reading, so packets arriving meanwhile do not pile up in the
        // socket buffers.
        RunUntil([] { return false; }, ns);
    }

    // Closing a descriptor also takes it out of the epoll set. Pointers from Open or Members
    // dangle afterwards. The numbering goes on, so later clients get new ids.
    void CloseAll() {
        for (auto& c : m_clients) {
            ::close(c->fd);
        }
        m_clients.clear();
        m_avatarAfterAccept.clear();
    }

    // Takes the client out of the loop: from now on another reader has its socket.
    void Detach(Client& c) { epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr); }

    std::vector<std::unique_ptr<Client>>& Clients() { return m_clients; }
    // Nanoseconds, one entry per speech packet handled while m_record is set.
    std::vector<int64_t> m_latencies;
    bool m_record = false;

private:
    void Watch(Client& c, bool out) {
        // Saves a system call when nothing changes, which is the usual case when a packet goes out
        // whole.
        if (c.wantOut == out) {
            return;
        }
        c.wantOut = out;
        epoll_event ev{};
        ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
        ev.data.ptr = &c;
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
    }

    void Flush(Client& c) {
        while (!c.tx.empty()) {
            const ssize_t n = ::send(c.fd, c.tx.data(), c.tx.size(), MSG_NOSIGNAL);
            // A full socket buffer ends the loop here; the rest stays in tx and Watch turns
            // EPOLLOUT on for it.
            if (n <= 0) {
                break;
            }
            c.tx.erase(0, static_cast<size_t>(n));
        }
        Watch(c, !c.tx.empty());
    }

    // p points into c.rx and is valid only during the call. Replies go to tx, so nothing here
    // disturbs the buffer that Read is walking through.
    void OnPacket(Client& c, const uint8_t* p) {
        switch (Get16(p + 4)) {
            case kConnectAccepted:
                c.accepted = true;
                // The avatar is announced only after the acceptance, so a member that announces
                // one sends its request first and this second.
                if (m_avatarAfterAccept[&c]) {
                    Send(c, AvatarAdded(c.index));
                }
                break;
            case kPartyAdded:
                ++c.avatars;
                break;
            case kPartyData: {
                ++c.speechReceived;
                if (m_record) {
                    int64_t sent;
                    std::memcpy(&sent, p + 64, sizeof(sent));
                    // Runs from the building of the packet to its handling here, so it includes
                    // the time a packet waits while this loop serves other clients.
                    m_latencies.push_back(NowNs() - sent);
                }
                break;
            }
            default:
                break;
        }
    }

    void Read(Client& c) {
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;  // what the reads before brought is still to be taken apart
            }
            c.rx.insert(c.rx.end(), buffer, buffer + n);
            if (n < static_cast<ssize_t>(sizeof(buffer))) {
                break;
            }
        }
        size_t at = 0;
        while (c.rx.size() - at >= kHeader) {
            const size_t length = Get16(c.rx.data() + at + 2);
            if (length < kHeader || c.rx.size() - at < length) {
                break;
            }
            OnPacket(c, c.rx.data() + at);
            at += length;
        }
        c.rx.erase(c.rx.begin(), c.rx.begin() + static_cast<long>(at));
    }

    void Poll(int timeoutMs) {
        epoll_event events[512];
        // Up to 512 ready clients are served per call; others stay ready for the next one. A
        // failed wait gives -1 and the loop below does nothing.
        const int n = epoll_wait(m_epoll, events, 512, timeoutMs);
        for (int i = 0; i < n; ++i) {
            Client& c = *static_cast<Client*>(events[i].data.ptr);
            if (events[i].events & EPOLLOUT) {
                Flush(c);
            }
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                Read(c);
            }
        }
    }

    const Target& m_target;
    int m_epoll;
    uint32_t m_nextIndex = 1;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::unordered_map<Client*, bool> m_avatarAfterAccept;
};

// ---- Figures ----

// A figure of a phase that did not run.
constexpr double kNotRun = std::numeric_limits<double>::quiet_NaN();

// One run of a fan-out: the CPU it cost the target, what arrived, and each delivery's latency.
struct Fanout {
    int64_t cpuNs = 0;
    int64_t delivered = 0;
    int64_t lost = 0;
    std::vector<int64_t> latencies;  // ns, from the talker's send to a listener's receipt

    double CpuPerDeliveryUs() const {
        return delivered > 0 ? static_cast<double>(cpuNs) / 1e3 / static_cast<double>(delivered)
                             : -1;
    }
};

// Sorts the caller's vector in place. The index is q times the count, rounded down and held at the
// last entry: 4100 values at 0.50 give index 2050. Takes nanoseconds and returns milliseconds, or
// -1 when there are no values.
double Percentile(std::vector<int64_t>& v, double q) {
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    return static_cast<double>(v[i]) / 1e6;
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return kNotRun;
    }
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Joins n members (announcing avatars when asked) one after another into a session; each join
// waits until the joiner has been accepted and has every earlier member's avatar. Returns the
// time each joiner took (-1: it never had them all).
std::vector<double> JoinMembers(CLoad& load, const std::string& session, int n, bool avatars,
                                int alreadyThere) {
    std::vector<double> times;
    for (int k = 0; k < n; ++k) {
        const int64_t start = NowNs();
        Client* c = load.Open(session, avatars);
        // The member at k = 99, the hundredth, waits for 99 avatars. Without avatars only the
        // acceptance counts.
        const int expect = avatars ? alreadyThere + k : 0;
        const bool ok =
            load.RunUntil([&] { return c->accepted && c->avatars >= expect; }, 20'000'000'000);
        // A failed join still gets an entry, so times[k] always belongs to member k. The time
        // includes setting up the TCP connection.
        times.push_back(ok ? static_cast<double>(NowNs() - start) / 1e6 : -1.0);
    }
    return times;
}

// Speech sends by the clock, whatever has arrived. The other two wait for the arrivals, at most 2
// s a round.
enum class Pace {
    Speech,  // one packet every 480 ms, as a client talks
    Burst,   // rounds of 20 packets written back to back
    Ping,    // one packet, the next once it has arrived everywhere
};

// In each group, one talker (its first client) to every other client of the group; the groups'
// talkers all talk at once.
Fanout RunFanout(CLoad& load, const Target& target, const std::vector<std::vector<Client*>>& groups,
                 Pace pace, double seconds) {
    int64_t listeners = 0;
    for (const std::vector<Client*>& members : groups) {
        for (Client* c : members) {
            c->speechReceived = 0;
        }
        listeners += static_cast<int64_t>(members.size()) - 1;
    }
    load.m_latencies.clear();
    load.m_latencies.reserve(1 << 20);
    load.m_record = true;
    auto received = [&] {
        int64_t sum = 0;
        for (const std::vector<Client*>& members : groups) {
            for (size_t i = 1; i < members.size(); ++i) {
                sum += members[i]->speechReceived;
            }
        }
        return sum;
    };
    auto talk = [&](uint32_t number) {
        for (const std::vector<Client*>& members : groups) {
            load.Send(*members[0], SpeechPacket(members[0]->index, number, NowNs()));
        }
    };
    const int64_t cpu0 = CpuNs(target.pid);
    uint32_t sent = 0;
    if (pace != Pace::Speech) {
        // The next round once every packet of this one has arrived.
        const int round = pace == Pace::Burst ? 20 : 1;
        const int64_t end = NowNs() + static_cast<int64_t>(seconds * 1e9);
        while (NowNs() < end) {
            for (int i = 0; i < round; ++i) {
                talk(sent++);
            }
            const int64_t want = static_cast<int64_t>(sent) * listeners;
            load.RunUntil([&] { return received() >= want; }, 2'000'000'000);
        }
    } else {
        const int64_t start = NowNs();
        const int packets = static_cast<int>(seconds * 1e9 / kSpeechIntervalNs);
        for (int i = 0; i < packets; ++i) {
            const int64_t due = start + i * kSpeechIntervalNs;
            load.RunUntil([&] { return NowNs() >= due; }, due - NowNs() + 1);
            talk(sent++);
        }
    }
    const int64_t want = static_cast<int64_t>(sent) * listeners;
    load.RunUntil([&] { return received() >= want; }, 2'000'000'000);
    const int64_t cpu1 = CpuNs(target.pid);
    load.m_record = false;
    Fanout f;
    f.cpuNs = cpu1 - cpu0;
    f.delivered = received();
    f.lost = want - f.delivered;
    f.latencies = std::move(load.m_latencies);
    load.m_latencies.clear();
    return f;
}

Fanout RunFanout(CLoad& load, const Target& target, const std::vector<Client*>& members, Pace pace,
                 double seconds) {
    return RunFanout(load, target, std::vector<std::vector<Client*>>{members}, pace, seconds);
}

// ---- Saturation ----

// Reads the listeners' sockets on threads of their own during a saturation run (each thread a
// share of them), so that the tool is not what falls behind first, and counts the speech packets
// that arrive whole.
class CReceivers {
public:
    static constexpr int kThreads = 4;

    explicit CReceivers(const std::vector<Client*>& listeners) {
        for (int t = 0; t < kThreads; ++t) {
            m_epoll[t] = epoll_create1(EPOLL_CLOEXEC);
        }
        for (size_t i = 0; i < listeners.size(); ++i) {
            m_streams.push_back(std::make_unique<Stream>());
            m_streams.back()->fd = listeners[i]->fd;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.ptr = m_streams.back().get();
            epoll_ctl(m_epoll[i % kThreads], EPOLL_CTL_ADD, listeners[i]->fd, &ev);
        }
        for (int t = 0; t < kThreads; ++t) {
            m_threads.emplace_back([this, t] { Run(t); });
        }
    }
    ~CReceivers() {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        for (int t = 0; t < kThreads; ++t) {
            ::close(m_epoll[t]);
        }
    }
    CReceivers(const CReceivers&) = delete;
    CReceivers& operator=(const CReceivers&) = delete;

    int64_t Received() const {
        int64_t sum = 0;
        for (const Counter& c : m_received) {
            sum += c.value.load(std::memory_order_relaxed);
        }
        return sum;
    }

private:
    struct Stream {
        int fd = -1;
        std::vector<uint8_t> carry;  // the start of a packet whose rest has not come yet
    };
    struct alignas(64) Counter {
        std::atomic<int64_t> value{0};
    };

    void Run(int t) {
        std::vector<uint8_t> buffer(256 * 1024);
        epoll_event events[256];
        while (!m_stop) {
            const int n = epoll_wait(m_epoll[t], events, 256, 10);
            for (int i = 0; i < n; ++i) {
                Read(*static_cast<Stream*>(events[i].data.ptr), buffer, m_received[t].value);
            }
        }
    }

    static void Read(Stream& s, std::vector<uint8_t>& buffer, std::atomic<int64_t>& received) {
        for (;;) {
            size_t have = s.carry.size();
            std::memcpy(buffer.data(), s.carry.data(), have);
            s.carry.clear();
            const size_t room = buffer.size() - have;
            const ssize_t n = ::recv(s.fd, buffer.data() + have, room, 0);
            if (n <= 0) {
                s.carry.assign(buffer.begin(), buffer.begin() + static_cast<long>(have));
                return;
            }
            have += static_cast<size_t>(n);
            size_t at = 0;
            int64_t speech = 0;
            while (have - at >= kHeader) {
                const size_t length = Get16(buffer.data() + at + 2);
                if (length < kHeader || have - at < length) {
                    break;
                }
                speech += Get16(buffer.data() + at + 4) == kPartyData;
                at += length;
            }
            received.fetch_add(speech, std::memory_order_relaxed);
            s.carry.assign(buffer.begin() + static_cast<long>(at),
                           buffer.begin() + static_cast<long>(have));
            if (static_cast<size_t>(n) < room) {
                return;  // a short read: the socket is empty
            }
        }
    }

    int m_epoll[kThreads];
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::vector<std::thread> m_threads;
    Counter m_received[kThreads];
    std::atomic<bool> m_stop{false};
};

// Offers the talker's packets at rate packets a second for a while. True when the target kept
// up: nearly everything offered arrived everywhere within a short grace after the last send.
// Then waits until what is still under way has arrived (or a few seconds), so that the next
// run starts afresh.
bool KeepsUp(Client& talker, const CReceivers& receivers, int64_t listeners, double rate,
             uint32_t& number) {
    constexpr int64_t kRunNs = 2'000'000'000;
    constexpr int64_t kGraceNs = 200'000'000;
    constexpr size_t kBacklogBytes = 1 << 20;
    const int64_t base = receivers.Received();
    const int64_t start = NowNs();
    int64_t sent = 0;
    std::string backlog;
    bool choked = false;
    for (int64_t now = start; now - start < kRunNs; now = NowNs()) {
        const int64_t due = static_cast<int64_t>(static_cast<double>(now - start) * rate / 1e9);
        for (; sent < due; ++sent) {
            backlog += SpeechPacket(talker.index, number++, now);
        }
        while (!backlog.empty()) {
            const ssize_t n = ::send(talker.fd, backlog.data(), backlog.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            backlog.erase(0, static_cast<size_t>(n));
        }
        if (backlog.size() > kBacklogBytes) {
            choked = true;  // the target no longer reads what the talker offers
            break;
        }
        const timespec pause{0, 200'000};
        ::nanosleep(&pause, nullptr);
    }
    while (!backlog.empty()) {
        const ssize_t n = ::send(talker.fd, backlog.data(), backlog.size(), MSG_NOSIGNAL);
        if (n > 0) {
            backlog.erase(0, static_cast<size_t>(n));
        } else {
            const timespec pause{0, 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    const int64_t want = sent * listeners;
    const int64_t graceEnd = NowNs() + kGraceNs;
    while (NowNs() < graceEnd && receivers.Received() - base < want) {
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    const int64_t arrived = receivers.Received() - base;
    const bool kept = !choked && arrived >= want - want / 200;
    std::fprintf(stderr, "    %.0f deliveries/s offered: %s (%.1f%% within the grace)\n",
                 rate * static_cast<double>(listeners), kept ? "kept up" : "fell behind",
                 want > 0 ? 100.0 * static_cast<double>(arrived) / static_cast<double>(want) : 0.0);
    const int64_t drainEnd = NowNs() + 5'000'000'000;
    while (NowNs() < drainEnd && receivers.Received() - base < want) {
        const timespec pause{0, 5'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return kept;
}

// The highest rate of deliveries a second (listeners times the packets offered) that the target
// keeps up with: the offered rate doubles until the target falls behind, then the last step is
// halved four times.
double SaturationRate(Client& talker, const std::vector<Client*>& listeners) {
    const CReceivers receivers(listeners);
    const int64_t count = static_cast<int64_t>(listeners.size());
    const double perPacket = static_cast<double>(count);
    uint32_t number = 0;
    double low = 0;
    double high = 0;
    for (double rate = 100'000.0 / perPacket; rate * perPacket < 64e6; rate *= 2) {
        if (!KeepsUp(talker, receivers, count, rate, number)) {
            high = rate;
            break;
        }
        low = rate;
    }
    if (high == 0) {
        return low * perPacket;
    }
    for (int i = 0; i < 4; ++i) {
        const double mid = low > 0 ? std::sqrt(low * high) : high / 2;
        if (KeepsUp(talker, receivers, count, mid, number)) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return low * perPacket;
}

// The runs of one fan-out on both targets; run i of one target and run i of the other were
// measured one right after the other.
struct FanoutRounds {
    std::vector<Fanout> runs[2];

    bool Ran(int t) const { return !runs[t].empty(); }
    double MedianCpuUs(int t) const {
        std::vector<double> v;
        for (const Fanout& f : runs[t]) {
            v.push_back(f.CpuPerDeliveryUs());
        }
        return Median(v);
    }
    // Every delivery of every run together.
    double LatencyMs(int t, double q) const {
        if (!Ran(t)) {
            return kNotRun;
        }
        std::vector<int64_t> all;
        for (const Fanout& f : runs[t]) {
            all.insert(all.end(), f.latencies.begin(), f.latencies.end());
        }
        return Percentile(all, q);
    }
    int64_t Lost(int t) const {
        int64_t lost = 0;
        for (const Fanout& f : runs[t]) {
            lost += f.lost;
        }
        return lost;
    }
    // Server CPU over relay CPU per delivery, round by round.
    std::vector<double> Ratios() const {
        std::vector<double> v;
        for (size_t i = 0; i < runs[0].size() && i < runs[1].size(); ++i) {
            const double relay = runs[1][i].CpuPerDeliveryUs();
            if (relay > 0) {
                v.push_back(runs[0][i].CpuPerDeliveryUs() / relay);
            }
        }
        return v;
    }
};

// The saturation runs of one member count: each round's figure for each target, in deliveries
// a second.
struct SaturationRounds {
    std::vector<double> rates[2];

    double Median(int t) const { return ::Median(rates[t]); }
    std::vector<double> Ratios() const {
        std::vector<double> v;
        for (size_t i = 0; i < rates[0].size() && i < rates[1].size(); ++i) {
            if (rates[1][i] > 0) {
                v.push_back(rates[0][i] / rates[1][i]);
            }
        }
        return v;
    }
};

struct Figures {
    FanoutRounds speech100;
    FanoutRounds burst100;
    FanoutRounds speechTen;  // 10 sessions of 1 talker and 99 listeners
    FanoutRounds burstTen;
    std::map<int, SaturationRounds> saturation;  // by member count
    FanoutRounds speechAll;
    FanoutRounds burstAll;
    FanoutRounds alone;               // 1 talker 1 listener, nothing else connected
    FanoutRounds crowded;             // the same with the idle members connected
    std::map<int, double> joinMs[2];  // k -> ms
    double joinCpuS[2] = {kNotRun, kNotRun};
    double idleCpuPercent[2] = {kNotRun, kNotRun};
    double rssPerConnectionKb[2] = {kNotRun, kNotRun};
};

// The pointers are in the order of opening, so the first one becomes the talker in RunFanout. The
// list is shorter when there are fewer clients, and it must not be used after CloseAll.
std::vector<Client*> Members(CLoad& load, size_t from, size_t count) {
    std::vector<Client*> v;
    for (size_t i = from; i < from + count && i < load.Clients().size(); ++i) {
        v.push_back(load.Clients()[i].get());
    }
    return v;
}

// Both targets run side by side, each with clients of its own. Every figure of a fan-out is
// taken in rounds: in each round one target, then the other, in turns (server first in even
// rounds, relay first in odd ones), so that a change of the machine's load between rounds lands
// on both sides alike instead of on the one measured later.
class CBench {
public:
    CBench(Target (&targets)[2], const bool (&on)[2], int members, double seconds, int rounds)
        : m_targets(targets), m_members(members), m_seconds(seconds), m_rounds(rounds) {
        for (int t = 0; t < 2; ++t) {
            m_on[t] = on[t];
            if (on[t]) {
                m_load[t] = std::make_unique<CLoad>(targets[t]);
                m_rss0[t] = RssKb(targets[t].pid);
            }
        }
    }

    const Figures& GetFigures() const { return m_fig; }

    // 1 talker, 100 listeners.
    void Hundred() {
        std::vector<Client*> hundred[2];
        for (int t : Sides()) {
            JoinMembers(*m_load[t], "bench.mvl", 101, true, 0);
            hundred[t] = Members(*m_load[t], 0, 101);
            m_load[t]->RunFor(500'000'000);
        }
        for (int r = 0; r < m_rounds; ++r) {
            for (int t : Order(r)) {
                Progress("100 listeners", r, t);
                m_fig.speech100.runs[t].push_back(
                    RunFanout(*m_load[t], m_targets[t], hundred[t], Pace::Speech, m_seconds));
                m_fig.burst100.runs[t].push_back(
                    RunFanout(*m_load[t], m_targets[t], hundred[t], Pace::Burst, m_seconds / 2));
            }
        }
        CloseAll();
    }

    // 10 sessions of 100 members, their talkers all talking at once.
    void Ten() {
        std::vector<std::vector<Client*>> groups[2];
        for (int t : Sides()) {
            for (int i = 0; i < kTenSessions; ++i) {
                JoinMembers(*m_load[t], TenSessionName(i), kTenMembers, true, 0);
                groups[t].push_back(Members(*m_load[t], static_cast<size_t>(i * kTenMembers),
                                            static_cast<size_t>(kTenMembers)));
            }
            m_load[t]->RunFor(500'000'000);
        }
        for (int r = 0; r < m_rounds; ++r) {
            for (int t : Order(r)) {
                Progress("10 sessions of 100", r, t);
                m_fig.speechTen.runs[t].push_back(
                    RunFanout(*m_load[t], m_targets[t], groups[t], Pace::Speech, m_seconds));
                m_fig.burstTen.runs[t].push_back(
                    RunFanout(*m_load[t], m_targets[t], groups[t], Pace::Burst, m_seconds / 2));
            }
        }
        CloseAll();
    }

    // The highest rate of deliveries each target keeps up with, at 120 members and at the whole
    // session's count: one talker, the others listening (read by threads of their own).
    void Saturation() {
        std::vector<int> counts{120};
        if (m_members != 120) {
            counts.push_back(m_members);
        }
        const int rounds = std::max(1, m_rounds / 2);
        for (int count : counts) {
            std::vector<Client*> members[2];
            for (int t : Sides()) {
                std::fprintf(stderr, "  %s: %d joins...\n", m_targets[t].name.c_str(), count);
                JoinMembers(*m_load[t], "bench.mvl", count, true, 0);
                members[t] = Members(*m_load[t], 0, static_cast<size_t>(count));
                m_load[t]->RunFor(500'000'000);
                for (size_t i = 1; i < members[t].size(); ++i) {
                    m_load[t]->Detach(*members[t][i]);
                }
            }
            for (int r = 0; r < rounds; ++r) {
                for (int t : Order(r)) {
                    Progress("saturation at " + std::to_string(count) + " members", r, t);
                    const std::vector<Client*> listeners(members[t].begin() + 1, members[t].end());
                    m_fig.saturation[count].rates[t].push_back(
                        SaturationRate(*members[t][0], listeners));
                }
            }
            CloseAll();
        }
    }

    // A delivery's latency with and without idle members in another session.
    void Latency() {
        std::vector<Client*> pair[2];
        for (int t : Sides()) {
            JoinMembers(*m_load[t], "bench.mvl", 2, true, 0);
            pair[t] = Members(*m_load[t], 0, 2);
            m_load[t]->RunFor(300'000'000);
        }
        for (int t : Order(0)) {
            m_fig.alone.runs[t].push_back(
                RunFanout(*m_load[t], m_targets[t], pair[t], Pace::Ping, 3));
        }
        for (int t : Sides()) {
            JoinMembers(*m_load[t], "idle.mvl", m_members, false, 0);
            m_load[t]->RunFor(500'000'000);
        }
        for (int t : Order(1)) {
            m_fig.crowded.runs[t].push_back(
                RunFanout(*m_load[t], m_targets[t], pair[t], Pace::Ping, 3));
        }
        CloseAll();
    }

    // The whole session, joined one member after another, its idle CPU and the fan-out to all
    // of it.
    void Session() {
        for (int t : Sides()) {
            std::fprintf(stderr, "  %s: %d joins...\n", m_targets[t].name.c_str(), m_members);
            const int64_t cpu0 = CpuTicksNs(m_targets[t].pid);
            std::vector<double> times = JoinMembers(*m_load[t], "bench.mvl", m_members, true, 0);
            m_fig.joinCpuS[t] = static_cast<double>(CpuTicksNs(m_targets[t].pid) - cpu0) / 1e9;
            for (int k : {10, 100, 300, 1000}) {
                if (k <= m_members) {
                    m_fig.joinMs[t][k] = times[static_cast<size_t>(k - 1)];
                }
            }
            m_load[t]->RunFor(1'000'000'000);
        }
        for (int t : Order(0)) {
            const int64_t idle0 = CpuNs(m_targets[t].pid);
            const int64_t wall0 = NowNs();
            m_load[t]->RunFor(5'000'000'000);
            m_fig.idleCpuPercent[t] = 100.0 * static_cast<double>(CpuNs(m_targets[t].pid) - idle0) /
                                      static_cast<double>(NowNs() - wall0);
            // Taken once the members have been idle a while: what their joins left queued has
            // gone. The phase runs first, so that the target's memory before it was its own.
            m_fig.rssPerConnectionKb[t] =
                static_cast<double>(RssKb(m_targets[t].pid) - m_rss0[t]) / m_members;
        }
        for (int r = 0; r < m_rounds; ++r) {
            for (int t : Order(r)) {
                Progress(std::to_string(m_members - 1) + " listeners", r, t);
                const std::vector<Client*> all =
                    Members(*m_load[t], 0, static_cast<size_t>(m_members));
                m_fig.speechAll.runs[t].push_back(
                    RunFanout(*m_load[t], m_targets[t], all, Pace::Speech, m_seconds));
                m_fig.burstAll.runs[t].push_back(
                    RunFanout(*m_load[t], m_targets[t], all, Pace::Burst, m_seconds / 2));
            }
        }
        CloseAll();
    }

private:
    std::vector<int> Sides() const {
        std::vector<int> v;
        for (int t = 0; t < 2; ++t) {
            if (m_on[t]) {
                v.push_back(t);
            }
        }
        return v;
    }

    std::vector<int> Order(int round) const {
        std::vector<int> v = Sides();
        if (round % 2 == 1) {
            std::reverse(v.begin(), v.end());
        }
        return v;
    }

    void Progress(const std::string& what, int round, int t) const {
        std::fprintf(stderr, "  %s, round %d of %d: %s (pid %d)\n", what.c_str(), round + 1,
                     m_rounds, m_targets[t].name.c_str(), static_cast<int>(m_targets[t].pid));
    }

    void CloseAll() {
        for (int t : Sides()) {
            m_load[t]->CloseAll();
        }
        for (int t : Sides()) {
            m_load[t]->RunFor(1'000'000'000);
        }
    }

    Target (&m_targets)[2];
    bool m_on[2] = {false, false};
    std::unique_ptr<CLoad> m_load[2];
    long m_rss0[2] = {0, 0};
    const int m_members;
    const double m_seconds;
    const int m_rounds;
    Figures m_fig;
};

std::string Ms(double v) {
    char text[32];
    // NaN must be tested on its own: it is not below zero, so the next test would let it through
    // to the number format.
    if (std::isnan(v)) {
        return "-";
    }
    if (v < 0) {
        return "never";
    }
    std::snprintf(text, sizeof(text), "%.2f", v);
    return text;
}

// Differs from Ms in printing negative values as they are. The format must take exactly one
// double.
std::string Num(double v, const char* format = "%.2f") {
    char text[32];
    if (std::isnan(v)) {
        return "-";
    }
    std::snprintf(text, sizeof(text), format, v);
    return text;
}

void Row(const std::string& label, const std::string& a, const std::string& b) {
    std::printf("| %-70s | %17s | %17s |\n", label.c_str(), a.c_str(), b.c_str());
}

std::string LoadAvg() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

// "median (lowest-highest)" of the server/relay ratios of the rounds.
std::string RatioText(const std::vector<double>& ratios) {
    if (ratios.empty()) {
        return "-";
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    return Num(Median(ratios)) + " (" + Num(*low) + "-" + Num(*high) + ")";
}

}  // namespace

int main(int argc, char** argv) {
    std::string server;
    std::string relay;
    int members = 1000;
    double seconds = 10;
    int rounds = 6;
    std::string only;
    std::string measured;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--server") {
            server = argv[i + 1];
        } else if (flag == "--relay") {
            relay = argv[i + 1];
        } else if (flag == "--members") {
            members = std::max(10, std::atoi(argv[i + 1]));
        } else if (flag == "--seconds") {
            seconds = std::max(2.0, std::atof(argv[i + 1]));
        } else if (flag == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--only") {
            only = argv[i + 1];
        } else if (flag == "--target") {
            measured = argv[i + 1];
        }
    }
    if (server.empty() || relay.empty()) {
        std::fprintf(stderr,
                     "usage: mervox-load --server PATH --relay PATH [--members N] [--seconds S]"
                     " [--rounds R] [--only session|hundred|ten|latency|saturation]"
                     " [--target server|relay]\n");
        return 2;
    }
    if ((!only.empty() && only != "hundred" && only != "latency" && only != "session" &&
         only != "ten" && only != "saturation") ||
        (!measured.empty() && measured != "server" && measured != "relay")) {
        std::fprintf(stderr, "mervox-load: unknown phase or target\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Two descriptors per member on this machine (ours and the target's), for both targets at
    // once: raise the limit, which the targets inherit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    const std::string loadBefore = LoadAvg();
    Target targets[2];
    targets[0].name = "mervox-server";
    targets[1].name = "epoll relay";
    bool on[2];
    for (int t = 0; t < 2; ++t) {
        on[t] = measured.empty() || measured == (t == 0 ? "server" : "relay");
        if (on[t] && !StartTarget(targets[t], t == 0 ? server : relay, t == 0)) {
            std::fprintf(stderr, "mervox-load: %s did not start\n", targets[t].name.c_str());
            StopTarget(targets[0]);
            StopTarget(targets[1]);
            return 1;
        }
    }
    Figures f;
    {
        CBench bench(targets, on, members, seconds, rounds);
        auto runs = [&only](const char* phase) { return only.empty() || only == phase; };
        // The session first: its memory per member is measured against the target's at start.
        if (runs("session")) {
            bench.Session();
        }
        if (runs("hundred")) {
            bench.Hundred();
        }
        if (runs("ten")) {
            bench.Ten();
        }
        if (runs("latency")) {
            bench.Latency();
        }
        if (runs("saturation")) {
            bench.Saturation();
        }
        f = bench.GetFigures();
    }
    StopTarget(targets[0]);
    StopTarget(targets[1]);
    const std::string loadAfter = LoadAvg();

    std::printf("machine load (/proc/loadavg) before: %s; after: %s; %ld cores\n",
                loadBefore.c_str(), loadAfter.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "fan-outs: %d rounds of %g s (bursts %g s) per target, taken in turns;"
        " CPU: the median of the rounds; latency: every delivery of the rounds\n",
        rounds, seconds, seconds / 2);
    Row("", "mervox-server", "epoll relay");
    std::printf("|%s|%s|%s|\n", std::string(72, '-').c_str(), std::string(19, '-').c_str(),
                std::string(19, '-').c_str());
    std::vector<std::pair<std::string, std::vector<double>>> ratioLines;
    // The CPU rows for the relaying fan-outs; the 1 to 1 pings are measured for their latency.
    auto fanoutRows = [&](const std::string& what, const FanoutRounds& a, bool withCpu) {
        if (withCpu) {
            Row(what + ": CPU per delivery (us)", Num(a.MedianCpuUs(0)), Num(a.MedianCpuUs(1)));
            Row(what + ": CPU server/relay, median (range)", RatioText(a.Ratios()), "");
            ratioLines.emplace_back(what, a.Ratios());
        }
        Row(what + ": latency p50 / p99 (ms)",
            Ms(a.LatencyMs(0, 0.5)) + " / " + Ms(a.LatencyMs(0, 0.99)),
            Ms(a.LatencyMs(1, 0.5)) + " / " + Ms(a.LatencyMs(1, 0.99)));
        if (a.Lost(0) || a.Lost(1)) {
            Row(what + ": packets not delivered", Num(static_cast<double>(a.Lost(0)), "%.0f"),
                Num(static_cast<double>(a.Lost(1)), "%.0f"));
        }
    };
    fanoutRows("1 talker, 100 listeners, speech rate", f.speech100, true);
    fanoutRows("1 talker, 100 listeners, burst", f.burst100, true);
    auto joinTime = [&f](int t, int k) {
        auto it = f.joinMs[t].find(k);
        return it == f.joinMs[t].end() ? kNotRun : it->second;
    };
    for (int k : {10, 100, 300, 1000}) {
        if (f.joinMs[0].count(k) || f.joinMs[1].count(k)) {
            Row("join of " + std::to_string(members) + ": member " + std::to_string(k) +
                    " has all avatars (ms)",
                Ms(joinTime(0, k)), Ms(joinTime(1, k)));
        }
    }
    Row("join of " + std::to_string(members) + ": CPU of all joins (s)", Num(f.joinCpuS[0], "%.3f"),
        Num(f.joinCpuS[1], "%.3f"));
    Row(std::to_string(members) + " idle members: CPU (% of a core)",
        Num(f.idleCpuPercent[0], "%.3f"), Num(f.idleCpuPercent[1], "%.3f"));
    fanoutRows("1 talker, " + std::to_string(members - 1) + " listeners, speech rate", f.speechAll,
               true);
    fanoutRows("1 talker, " + std::to_string(members - 1) + " listeners, burst", f.burstAll, true);
    fanoutRows("10 sessions x (1 talker, 99 listeners), speech rate", f.speechTen, true);
    fanoutRows("10 sessions x (1 talker, 99 listeners), burst", f.burstTen, true);
    fanoutRows("1 to 1, alone", f.alone, false);
    fanoutRows("1 to 1, " + std::to_string(members) + " idle conns", f.crowded, false);
    Row("resident memory per idle member, " + std::to_string(members) + " members (KB)",
        Num(f.rssPerConnectionKb[0], "%.1f"), Num(f.rssPerConnectionKb[1], "%.1f"));
    for (const auto& [count, sat] : f.saturation) {
        const std::string what =
            "saturation, 1 talker, " + std::to_string(count - 1) + " listeners";
        Row(what + ": deliveries kept up with (M/s)", Num(sat.Median(0) / 1e6, "%.3f"),
            Num(sat.Median(1) / 1e6, "%.3f"));
        Row(what + ": server/relay, median (range)", RatioText(sat.Ratios()), "");
        ratioLines.emplace_back(what, sat.Ratios());
    }
    for (const auto& [what, ratios] : ratioLines) {
        if (ratios.empty()) {
            continue;
        }
        std::printf("server/relay by round, %s:", what.c_str());
        for (double r : ratios) {
            std::printf(" %.2f", r);
        }
        std::printf("\n");
    }
    return 0;
}
