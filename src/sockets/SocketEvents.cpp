#include "sockets/SocketEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sockets/SocketErrors.h"

namespace plat {

namespace {

// Every socket that asks for events sits in one epoll set, edge-triggered, for as long as it asks
// for any: its interest is registered once and never changed. What the kernel reports only
// updates what is known of the socket (data waiting, room to write, a connection waiting, the
// connect finished, the peer gone); whether an event may be posted is this module's own state,
// so re-enabling an event costs no system call. The epoll descriptor itself is watched by a
// single notifier of the event loop, whatever the number of sockets.
struct CSelectRecord {
    long mask = 0;
    uint64_t generation = 0;
    bool listening = false;  // kSocketAccept was asked for: readable means a connection waits
    bool stream = false;     // a stream socket (asked once, when the socket joins the set)
    // What the socket is known to be.
    bool dataReady = false;   // bytes (or a waiting connection) to take
    bool writeReady = false;  // room to send
    bool peerGone = false;    // the peer closed or reset; kSocketClose once the data is read
    int closeError = 0;
    bool connectPending = false;  // a non-blocking connect is under way
    // Which events may be posted now.
    bool readArmed = false;
    bool writeArmed = false;
    bool closePosted = false;
};

struct CPending {
    int socket;
    uint64_t generation;
    long event;
    int error;
};

std::unordered_map<int, std::unique_ptr<CSelectRecord>> g_records;
uint64_t g_generation = 0;
CSocketEventSink* g_sink = nullptr;
int g_epoll = -1;
QPointer<QSocketNotifier> g_notifier;
std::deque<CPending> g_pending;  // at most one entry per armed event of a live record
bool g_drainPosted = false;
// Listening sockets whose accepts wait (PauseAccept), with the generation they were paused in.
std::vector<std::pair<int, uint64_t>> g_pausedAccepts;

CSelectRecord* Find(int socket) {
    auto it = g_records.find(socket);
    return it == g_records.end() ? nullptr : it->second.get();
}

// Hands the queued events to the sink, oldest first. Re-entrant: a handler that runs a nested
// loop (a message box) may drain the rest from there. An event of a socket that has been closed
// or re-selected since it was queued, or that no longer asks for it, is dropped.
void Drain() {
    while (!g_pending.empty()) {
        const CPending event = g_pending.front();
        g_pending.pop_front();
        CSelectRecord* record = Find(event.socket);
        if (!record || record->generation != event.generation || !(record->mask & event.event) ||
            !g_sink) {
            continue;
        }
        g_sink->OnSocketEvent(event.socket, event.event, event.error);
    }
}

// Queues the events the record may post now. Called after its state changed.
void Evaluate(int socket, CSelectRecord& record) {
    auto queue = [&](long event, int error) {
        g_pending.push_back(CPending{socket, record.generation, event, error});
    };
    if (record.listening) {
        if (record.readArmed && record.dataReady && (record.mask & kSocketAccept)) {
            record.readArmed = false;
            queue(kSocketAccept, 0);
        }
        return;
    }
    if (record.readArmed && record.dataReady && (record.mask & kSocketRead)) {
        record.readArmed = false;
        queue(kSocketRead, 0);
    } else if (record.readArmed && !record.dataReady && record.peerGone && !record.closePosted &&
               (record.mask & kSocketClose)) {
        // Everything sent before the close has been read: now the close itself.
        record.closePosted = true;
        queue(kSocketClose, record.closeError);
    }
    if (record.writeArmed && record.writeReady && !record.connectPending &&
        (record.mask & kSocketWrite)) {
        record.writeArmed = false;
        queue(kSocketWrite, 0);
    }
}

// Events queued outside the event loop's own notification are delivered from the event loop,
// never from inside the call that made them due.
void PostDrain() {
    if (g_drainPosted || g_pending.empty() || !QCoreApplication::instance()) {
        return;
    }
    g_drainPosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            g_drainPosted = false;
            Drain();
        },
        Qt::QueuedConnection);
}

// Looks at the head of the stream without taking anything: data, an orderly close or a reset.
void Probe(int socket, CSelectRecord& record) {
    char byte;
    const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        record.dataReady = true;
        return;
    }
    record.dataReady = false;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (!record.peerGone) {
        record.peerGone = true;
        record.closeError = n == 0 ? 0 : SocketErrorFromErrno(errno);
    }
}

// A socket of the set changed: update what is known of it from the kernel's report.
void Update(int socket, CSelectRecord& record, uint32_t events) {
    if (record.connectPending && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        record.connectPending = false;
        int soError = 0;
        socklen_t length = sizeof(soError);
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
            soError = errno;
        }
        record.writeReady = soError == 0 && (events & EPOLLOUT) != 0;
        if (record.mask & kSocketConnect) {
            g_pending.push_back(
                CPending{socket, record.generation, kSocketConnect, SocketErrorFromErrno(soError)});
        }
        if (soError != 0) {
            return;
        }
    } else if (events & EPOLLOUT) {
        record.writeReady = true;
    }
    if (record.listening) {
        if (events & EPOLLIN) {
            record.dataReady = true;
        }
        return;
    }
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        // Data may still wait before the close: the peek tells them apart. Either way the peer is
        // gone, and kSocketClose follows once the data has been read.
        Probe(socket, record);
        if (!record.peerGone) {
            record.peerGone = true;
            int soError = 0;
            socklen_t length = sizeof(soError);
            if ((events & EPOLLERR) &&
                ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &soError, &length) == 0 && soError) {
                record.closeError = SocketErrorFromErrno(soError);
            }
        }
    } else if (events & EPOLLIN) {
        record.dataReady = true;
    }
}

void OnEpollReadable() {
    epoll_event events[256];
    const int n = ::epoll_wait(g_epoll, events, 256, 0);
    // First take in the whole report, then deliver: no handler runs (and no descriptor is closed
    // and reused) while the report is read.
    std::vector<int> touched;
    touched.reserve(n > 0 ? static_cast<size_t>(n) : 0);
    for (int i = 0; i < n; ++i) {
        const int socket = events[i].data.fd;
        if (CSelectRecord* record = Find(socket)) {
            Update(socket, *record, events[i].events);
            touched.push_back(socket);
        }
    }
    for (int socket : touched) {
        if (CSelectRecord* record = Find(socket)) {
            Evaluate(socket, *record);
        }
    }
    Drain();
}

bool EnsureEpoll() {
    if (g_epoll < 0) {
        g_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (g_epoll < 0) {
            return false;
        }
    }
    if (!g_notifier) {
        // A child of the application object, so it goes with it.
        g_notifier =
            new QSocketNotifier(g_epoll, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(g_notifier.data(), &QSocketNotifier::activated, [] { OnEpollReadable(); });
    }
    return true;
}

// A socket that can take data now: a connected stream socket or a datagram socket.
bool CanSend(int socket) {
    int type = 0;
    socklen_t length = sizeof(type);
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM) {
        return true;
    }
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
}

bool IsStream(int socket) {
    int type = 0;
    socklen_t length = sizeof(type);
    return ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// True when a connection (or a datagram) waits, without taking it.
bool Waiting(int socket) {
    pollfd pfd{socket, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
}

void ResumeAccept(int socket, uint64_t generation) {
    for (auto it = g_pausedAccepts.begin(); it != g_pausedAccepts.end(); ++it) {
        if (it->first == socket && it->second == generation) {
            g_pausedAccepts.erase(it);
            break;
        }
    }
    CSelectRecord* record = Find(socket);
    if (!record || record->generation != generation || !record->listening) {
        return;
    }
    const int savedErrno = errno;
    record->dataReady = Waiting(socket);  // the connection that could not be taken still waits
    errno = savedErrno;
    record->readArmed = true;
    Evaluate(socket, *record);
    PostDrain();
}

}  // namespace

void SetSocketEventSink(CSocketEventSink* sink) {
    g_sink = sink;
}

int SelectSocketEvents(int socket, long mask) {
    if (socket < 0 || ::fcntl(socket, F_GETFD) < 0) {
        SetSocketError(kSockErrNotSocket);
        return kSocketFailed;
    }
    if (!QCoreApplication::instance() || !EnsureEpoll()) {
        SetSocketError(kSockErrNetworkDown);
        return kSocketFailed;
    }
    CSelectRecord* record = Find(socket);
    if (mask == 0) {
        if (record) {
            ::epoll_ctl(g_epoll, EPOLL_CTL_DEL, socket, nullptr);
            g_records.erase(socket);
        }
        return 0;
    }
    if (!record) {
        auto made = std::make_unique<CSelectRecord>();
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        ev.data.fd = socket;
        if (::epoll_ctl(g_epoll, EPOLL_CTL_ADD, socket, &ev) != 0) {
            SetSocketErrorFromErrno();
            return kSocketFailed;
        }
        // Registering reports the socket's present state as the first event.
        made->stream = IsStream(socket);
        record = made.get();
        g_records[socket] = std::move(made);
    }
    // A new selection: a new generation, and every event it asks for may be posted once more.
    record->mask = mask;
    record->generation = ++g_generation;
    record->listening = (mask & kSocketAccept) != 0;
    record->readArmed = (mask & (kSocketRead | kSocketClose | kSocketAccept)) != 0;
    record->closePosted = false;
    // kSocketWrite comes once for a socket that is already established; kSocketConnect once the
    // connect under way finishes.
    record->writeArmed = (mask & kSocketWrite) && !record->connectPending && CanSend(socket);
    Evaluate(socket, *record);
    PostDrain();
    return 0;
}

void CancelSocketEvents(int socket) {
    if (Find(socket)) {
        ::epoll_ctl(g_epoll, EPOLL_CTL_DEL, socket, nullptr);
        g_records.erase(socket);
    }
    // A descriptor is about to be freed: a listener that waits for one may try again.
    std::vector<std::pair<int, uint64_t>> paused;
    paused.swap(g_pausedAccepts);
    for (const auto& [listener, generation] : paused) {
        ResumeAccept(listener, generation);
    }
}

void ReenableRead(int socket, long result, long requested) {
    CSelectRecord* record = Find(socket);
    if (!record || record->listening) {
        return;
    }
    const int savedErrno = errno;
    if (result > 0 && result == requested) {
        // The buffer was filled: there may be more.
        Probe(socket, *record);
    } else if (result > 0 && record->stream) {
        record->dataReady = false;  // a stream gives everything it has: it is drained
    } else if (result > 0) {
        record->dataReady = Waiting(socket);  // one datagram taken; another may wait
    } else if (result == 0 && requested > 0) {
        record->dataReady = false;
        record->peerGone = true;
    } else if (result < 0 && (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK)) {
        record->dataReady = false;
    } else if (result < 0) {
        Probe(socket, *record);
    }
    errno = savedErrno;
    record->readArmed = true;
    Evaluate(socket, *record);
    PostDrain();
}

void ReenableAccept(int socket, bool accepted) {
    CSelectRecord* record = Find(socket);
    if (!record || !record->listening) {
        return;
    }
    const int savedErrno = errno;
    record->dataReady = accepted && Waiting(socket);
    errno = savedErrno;
    record->readArmed = true;
    Evaluate(socket, *record);
    PostDrain();
}

void PauseAccept(int socket) {
    CSelectRecord* record = Find(socket);
    if (!record || !record->listening || !QCoreApplication::instance()) {
        return;
    }
    record->readArmed = false;
    const uint64_t generation = record->generation;
    for (const auto& paused : g_pausedAccepts) {
        if (paused.first == socket && paused.second == generation) {
            return;  // already waiting, its timer runs
        }
    }
    g_pausedAccepts.emplace_back(socket, generation);
    QTimer::singleShot(kAcceptPauseMs, Qt::PreciseTimer, QCoreApplication::instance(),
                       [socket, generation] { ResumeAccept(socket, generation); });
}

void ArmWrite(int socket) {
    CSelectRecord* record = Find(socket);
    if (record && (record->mask & kSocketWrite) && !record->connectPending) {
        record->writeReady = false;  // the send just failed: room comes with the next report
        record->writeArmed = true;
    }
}

void ConnectStarted(int socket) {
    if (CSelectRecord* record = Find(socket)) {
        record->connectPending = true;
        record->writeReady = false;
    }
}

}  // namespace plat
