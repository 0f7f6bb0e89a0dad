#include "sockets/SocketCalls.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sockets/SocketErrors.h"
#include "sockets/SocketEvents.h"

namespace plat {

namespace {

int Fail() {
    SetSocketErrorFromErrno();
    return kSocketFailed;
}

// True when fd lies among the last descriptors the process may open (a quarter of the limit,
// at most 16). Descriptors are handed out lowest first, so a connection given one of them means
// the process is nearly out.
bool InDescriptorReserve(int fd) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return false;
    }
    const rlim_t reserve = std::min<rlim_t>(16, limit.rlim_cur / 4);
    return static_cast<rlim_t>(fd) + reserve >= limit.rlim_cur;
}

}  // namespace

int Socket(bool stream) {
    const int type = (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    const int socket = ::socket(AF_INET, type, 0);
    if (socket < 0) {
        SetSocketErrorFromErrno();
        return kNoSocket;
    }
    if (stream) {
        SetConnectionOptions(socket);  // best effort: the connection works without them
    }
    return socket;
}

int SetConnectionOptions(int socket) {
    const int on = 1;
    const int idle = kKeepAliveIdleS;
    const int interval = kKeepAliveIntervalS;
    const int probes = kKeepAliveProbes;
    const unsigned userTimeoutMs =
        (kKeepAliveIdleS + kKeepAliveIntervalS * kKeepAliveProbes) * 1000;
    // TCP_NODELAY: packets go out as they are queued, with no waiting to fill a segment, which
    // would hold a burst (a joiner's announcements) behind the peer's delayed acknowledgement.
    if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0 ||
        ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0 ||
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0 ||
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) != 0 ||
        ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs,
                     sizeof(userTimeoutMs)) != 0) {
        return Fail();
    }
    return 0;
}

int CloseSocket(int socket) {
    CancelSocketEvents(socket);
    if (::close(socket) != 0) {
        return Fail();
    }
    return 0;
}

int SetLinger(int socket, bool on, int seconds) {
    linger value{};
    value.l_onoff = on ? 1 : 0;
    value.l_linger = seconds;
    if (::setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0) {
        return Fail();
    }
    return 0;
}

int Bind(int socket, const sockaddr_in& addr) {
    // Rebinding a server's port while connections of its previous run wait out TIME_WAIT is
    // allowed, as it is on the system this program came from; two listeners still cannot share it.
    int type = 0;
    socklen_t typeLength = sizeof(type);
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM) {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        return Fail();
    }
    return 0;
}

int Listen(int socket, int backlog) {
    if (::listen(socket, backlog) != 0) {
        return Fail();
    }
    return 0;
}

int Accept(int socket, sockaddr_in* peer) {
    sockaddr_in addr{};
    socklen_t length = sizeof(addr);
    int accepted;
    do {
        accepted = ::accept4(socket, reinterpret_cast<sockaddr*>(&addr), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    int savedErrno = errno;
    if (accepted >= 0 && InDescriptorReserve(accepted)) {
        // The last descriptors stay for what the program itself needs: its log file, and the
        // threads of its name look-ups, without which the event loop cannot go on. A connection
        // that would take one is reset at once, as when none is left.
        SetLinger(accepted, true, 0);
        ::close(accepted);
        accepted = -1;
        savedErrno = EMFILE;
    }
    if (accepted < 0 && (savedErrno == EMFILE || savedErrno == ENFILE || savedErrno == ENOBUFS ||
                         savedErrno == ENOMEM)) {
        // The connection waits in the backlog until a descriptor is freed: asking again at once
        // would only fail again.
        PauseAccept(socket);
    } else {
        ReenableAccept(socket, accepted >= 0);
    }
    if (accepted < 0) {
        errno = savedErrno;
        SetSocketErrorFromErrno();
        return kNoSocket;
    }
    SetConnectionOptions(accepted);  // best effort, as for an outgoing socket
    if (peer) {
        *peer = addr;
    }
    return accepted;
}

int Connect(int socket, const sockaddr_in& addr) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
        return 0;
    }
    if (errno == EINPROGRESS || errno == EINTR) {
        ConnectStarted(socket);
        SetSocketError(kSockErrWouldBlock);
        return kSocketFailed;
    }
    return Fail();
}

int Recv(int socket, void* buffer, int length) {
    ssize_t n;
    do {
        n = ::recv(socket, buffer, length > 0 ? static_cast<size_t>(length) : 0, 0);
    } while (n < 0 && errno == EINTR);
    const int savedErrno = errno;
    ReenableRead(socket, static_cast<long>(n), length);
    errno = savedErrno;
    if (n < 0) {
        errno = savedErrno;
        return Fail();
    }
    return static_cast<int>(n);
}

int Send(int socket, const void* buffer, int length) {
    ssize_t n;
    do {
        n = ::send(socket, buffer, length > 0 ? static_cast<size_t>(length) : 0, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int savedErrno = errno;
        if (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK) {
            ArmWrite(socket);
        }
        errno = savedErrno;
        return Fail();
    }
    return static_cast<int>(n);
}

int Send(int socket, const iovec* parts, int count) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = count > 0 ? static_cast<size_t>(count) : 0;
    ssize_t n;
    do {
        n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int savedErrno = errno;
        if (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK) {
            ArmWrite(socket);
        }
        errno = savedErrno;
        return Fail();
    }
    return static_cast<int>(n);
}

int GetSockName(int socket, sockaddr_in* addr) {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return Fail();
    }
    if (addr) {
        *addr = local;
    }
    return 0;
}

uint32_t InetAddr(const std::string& text) {
    in_addr addr{};
    if (::inet_aton(text.c_str(), &addr) == 0) {
        return INADDR_NONE_NET;
    }
    return addr.s_addr;
}

std::string InetNtoa(uint32_t addr) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = addr;
    ::inet_ntop(AF_INET, &in, text, sizeof(text));
    return text;
}

}  // namespace plat
