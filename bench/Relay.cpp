// mervox-relay PORT: the smallest relay that does what a server session does for its members,
// written only to compare the server's cost against: one thread, one epoll set, level-triggered. It
// frames the packet stream, answers a connect request with an acceptance, hands a joiner the
// avatars the other members of its session announced, and copies every broadcast packet to the
// other members of the session. What one read brings is relayed whole before anything is sent:
// each member then gets everything that read gave it in one send. No checks beyond the framing:
// it is a yardstick, not a server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Offsets used below: the packet length is a big-endian word at byte 2, the type at 4 and the
// route at 6. kHeader is also the shortest length that OnReadable accepts.
constexpr size_t kHeader = 56;
constexpr uint16_t kConnectRequest = 1;
constexpr uint16_t kConnectAccepted = 3;
constexpr uint16_t kPartyAdded = 4;
constexpr uint16_t kRouteBroadcast = 2;

// Reads two bytes high byte first, whatever the machine's own order: 0x01 0x2C gives 300. It
// checks no bounds, so the caller must know that both bytes are there.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

struct Member;

// Holds plain pointers to members that g_members owns. Drop therefore takes a member out of its
// room before it frees it, or the next broadcast would follow a dangling pointer.
struct Room {
    std::vector<Member*> members;
};

struct Member {
    int fd = -1;
    std::vector<uint8_t> rx;
    std::string tx;  // what the socket did not take yet
    // Mirrors whether EPOLLOUT is registered for fd. Only Watch changes it, which keeps it in step
    // with the epoll set.
    bool wantOut = false;
    Room* room = nullptr;
    std::vector<std::string> announced;  // its PKT_PARTY_ADDED packets, for later joiners
};

int g_epoll = -1;
// How long the relay waits with nothing to do before it gives back the members' output buffers.
constexpr int kIdleMs = 100;
std::unordered_map<int, std::unique_ptr<Member>> g_members;
// The members that the read being handled gave something, by descriptor, once each.
std::vector<int> g_touched;
bool g_batching = false;
// A std::map does not move its elements and no room is erased, so Member::room stays valid after
// other rooms are added or a room runs empty.
std::map<std::string, Room> g_rooms;

// Switches the wait for writability on or off, with no system call when nothing changes. In
// level-triggered mode an idle socket is nearly always writable, so EPOLLOUT left on with an empty
// tx would make epoll_wait return at once, again and again.
void Watch(Member& m, bool out) {
    if (m.wantOut == out) {
        return;
    }
    m.wantOut = out;
    epoll_event ev{};
    ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
    ev.data.fd = m.fd;
    epoll_ctl(g_epoll, EPOLL_CTL_MOD, m.fd, &ev);
}

// Runs when the socket reports room again. Sends from the front of tx until it is empty or the
// socket takes no more, then keeps EPOLLOUT only while bytes are left.
void Flush(Member& m) {
    while (!m.tx.empty()) {
        const ssize_t n = ::send(m.fd, m.tx.data(), m.tx.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        m.tx.erase(0, static_cast<size_t>(n));
    }
    Watch(m, !m.tx.empty());
}

void Send(Member& m, const uint8_t* data, size_t size) {
    if (g_batching && !m.wantOut) {
        // Sent once the read has been handled, together with the rest it brings this member.
        if (m.tx.empty()) {
            g_touched.push_back(m.fd);
        }
        m.tx.append(reinterpret_cast<const char*>(data), size);
        return;
    }
    if (m.tx.empty()) {
        const ssize_t n = ::send(m.fd, data, size, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(size)) {
            return;
        }
        const size_t sent = n > 0 ? static_cast<size_t>(n) : 0;
        m.tx.append(reinterpret_cast<const char*>(data) + sent, size - sent);
        Watch(m, true);
        return;
    }
    m.tx.append(reinterpret_cast<const char*>(data), size);
}

// Frees the Member, so a caller that holds a reference to it must return right after the call.
void Drop(int fd) {
    auto it = g_members.find(fd);
    if (it == g_members.end()) {
        return;
    }
    Member* m = it->second.get();
    if (m->room) {
        auto& list = m->room->members;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == m) {
                // The last entry fills the gap. The order of a room's list changes, but nothing
                // depends on it.
                list[i] = list.back();
                list.pop_back();
                break;
            }
        }
    }
    epoll_ctl(g_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    g_members.erase(it);
}

// Until a member has a room, only a connect request has an effect; the request sets the room, and
// later packets go by their route. p points into m.rx, which must not change during the call.
void OnPacket(Member& m, const uint8_t* p, size_t length) {
    const uint16_t type = Get16(p + 4);
    if (!m.room) {
        if (type != kConnectRequest) {
            return;
        }
        std::string name;
        // The word at byte 56 is the name's offset from the start of the packet. An offset inside
        // the header gives an empty name, and the name ends at a zero byte or at the packet's end.
        const size_t offset = length > 57 ? Get16(p + 56) : 0;
        for (size_t i = offset; offset >= kHeader && i < length && p[i] != 0; ++i) {
            name += static_cast<char>(p[i]);
        }
        Room& room = g_rooms[name];
        // A bare header built by hand: the low bytes of the length (56), type and route words are
        // set at 3, 5 and 7, and their high bytes stay zero.
        uint8_t accepted[kHeader] = {};
        accepted[0] = 1;
        accepted[3] = kHeader;
        accepted[5] = kConnectAccepted;
        accepted[7] = 1;
        std::memset(accepted + 48, 0xFF, 4);
        Send(m, accepted, sizeof(accepted));
        // The acceptance is queued first, so the joiner reads it before any avatar. The joiner
        // enters the list only after this loop.
        for (Member* other : room.members) {
            for (const std::string& added : other->announced) {
                Send(m, reinterpret_cast<const uint8_t*>(added.data()), added.size());
            }
        }
        room.members.push_back(&m);
        m.room = &room;
        return;
    }
    // Kept whole for those who join later, then handled like other packets: those already in the
    // room get it now if its route is broadcast.
    if (type == kPartyAdded) {
        m.announced.emplace_back(reinterpret_cast<const char*>(p), length);
    }
    if (Get16(p + 6) != kRouteBroadcast) {
        return;
    }
    for (Member* other : m.room->members) {
        if (other != &m) {
            Send(*other, p, length);
        }
    }
}

void OnReadable(int fd) {
    Member& m = *g_members[fd];
    uint8_t buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        Drop(fd);
        return;
    }
    if (n < 0) {
        return;
    }
    m.rx.insert(m.rx.end(), buffer, buffer + n);
    size_t at = 0;
    bool garbled = false;
    g_batching = true;
    while (m.rx.size() - at >= kHeader) {
        const size_t length = Get16(m.rx.data() + at + 2);
        if (length < kHeader || length > 5000) {
            garbled = true;
            break;
        }
        if (m.rx.size() - at < length) {
            break;
        }
        OnPacket(m, m.rx.data() + at, length);
        at += length;
    }
    g_batching = false;
    m.rx.erase(m.rx.begin(), m.rx.begin() + static_cast<long>(at));
    for (int touched : g_touched) {
        auto it = g_members.find(touched);
        if (it != g_members.end()) {
            Flush(*it->second);
        }
    }
    g_touched.clear();
    if (garbled) {
        Drop(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mervox-relay PORT\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        std::perror("mervox-relay");
        return 1;
    }
    g_epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    epoll_ctl(g_epoll, EPOLL_CTL_ADD, listener, &ev);
    epoll_event events[256];
    for (;;) {
        const int n = epoll_wait(g_epoll, events, 256, kIdleMs);
        if (n == 0) {
            // Nothing for a while: the members' output buffers go (a join's roster does not
            // stay with every member), while a busy relay keeps reusing them.
            for (auto& [fd, member] : g_members) {
                if (member->tx.empty() && member->tx.capacity() > 0) {
                    std::string().swap(member->tx);
                }
            }
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c < 0) {
                    continue;
                }
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                auto m = std::make_unique<Member>();
                m->fd = c;
                epoll_event add{};
                add.events = EPOLLIN;
                add.data.fd = c;
                epoll_ctl(g_epoll, EPOLL_CTL_ADD, c, &add);
                g_members[c] = std::move(m);
                continue;
            }
            if (!g_members.count(fd)) {
                continue;
            }
            if (events[i].events & EPOLLOUT) {
                Flush(*g_members[fd]);
            }
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                OnReadable(fd);
            }
        }
    }
}
