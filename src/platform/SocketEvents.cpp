#include "platform/SocketEvents.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/WinSockErrors.h"

namespace plat {

namespace {

// What has been asked for one socket. Qt's notifiers are level-triggered: each is enabled only
// while the matching event may be posted, and disabled again as soon as it fires, so that an idle
// socket costs nothing.
struct CSelectRecord {
    long mask = 0;
    uint64_t generation = 0;
    std::unique_ptr<QSocketNotifier> read;   // FD_READ, FD_CLOSE, FD_ACCEPT
    std::unique_ptr<QSocketNotifier> write;  // FD_WRITE, FD_CONNECT
    bool connectPending = false;             // the write notifier waits for a connect
    bool closed = false;                     // FD_CLOSE was posted: nothing more to read
};

std::unordered_map<int, std::unique_ptr<CSelectRecord>> g_records;
uint64_t g_generation = 0;
CSocketEventSink* g_sink = nullptr;
// Listening sockets whose accepts wait (PauseAccept), with the generation they were paused in.
std::vector<std::pair<int, uint64_t>> g_pausedAccepts;

CSelectRecord* Find(int socket, uint64_t generation) {
    auto it = g_records.find(socket);
    if (it == g_records.end() || it->second->generation != generation) {
        return nullptr;
    }
    return it->second.get();
}

CSelectRecord* Find(int socket) {
    auto it = g_records.find(socket);
    return it == g_records.end() ? nullptr : it->second.get();
}

// Delivered from the event loop, never from inside the call that caused the event. Dropped when
// the socket has been closed or re-selected since, or no longer asks for the event.
void Deliver(int socket, uint64_t generation, long event, int error) {
    CSelectRecord* record = Find(socket, generation);
    if (!record || !(record->mask & event) || !g_sink) {
        return;
    }
    g_sink->OnSocketEvent(socket, event, error);
}

void Post(int socket, uint64_t generation, long event, int error) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [socket, generation, event, error] { Deliver(socket, generation, event, error); },
        Qt::QueuedConnection);
}

void ReadReady(int socket, uint64_t generation) {
    CSelectRecord* record = Find(socket, generation);
    if (!record) {
        return;
    }
    record->read->setEnabled(false);
    if (record->mask & FD_ACCEPT) {
        Post(socket, generation, FD_ACCEPT, 0);
        return;
    }
    char byte;
    const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        if (record->mask & FD_READ) {
            Post(socket, generation, FD_READ, 0);
        }
        return;  // the next Recv enables the notifier again
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        record->read->setEnabled(true);  // nothing after all: keep waiting
        return;
    }
    // An orderly close (0) or a reset: the connection is over.
    const int error = n == 0 ? 0 : WinSockErrorFromErrno(errno);
    record->closed = true;
    if (record->mask & FD_CLOSE) {
        Post(socket, generation, FD_CLOSE, error);
    }
}

void WriteReady(int socket, uint64_t generation) {
    CSelectRecord* record = Find(socket, generation);
    if (!record) {
        return;
    }
    record->write->setEnabled(false);
    if (record->connectPending) {
        record->connectPending = false;
        int soError = 0;
        socklen_t length = sizeof(soError);
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
            soError = errno;
        }
        if (record->mask & FD_CONNECT) {
            Post(socket, generation, FD_CONNECT, WinSockErrorFromErrno(soError));
        }
        return;
    }
    if (record->mask & FD_WRITE) {
        Post(socket, generation, FD_WRITE, 0);
    }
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

}  // namespace

void SetSocketEventSink(CSocketEventSink* sink) {
    g_sink = sink;
}

int AsyncSelect(int socket, long mask) {
    if (socket < 0 || ::fcntl(socket, F_GETFD) < 0) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (!QCoreApplication::instance()) {
        WSASetLastError(WSAENETDOWN);
        return SOCKET_ERROR;
    }
    bool connectPending = false;
    if (CSelectRecord* old = Find(socket)) {
        connectPending = old->connectPending;
        g_records.erase(socket);
    }
    if (mask == 0) {
        return 0;
    }
    auto record = std::make_unique<CSelectRecord>();
    record->mask = mask;
    record->generation = ++g_generation;
    record->connectPending = connectPending;
    const uint64_t generation = record->generation;
    if (mask & (FD_READ | FD_CLOSE | FD_ACCEPT)) {
        record->read = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        QObject::connect(record->read.get(), &QSocketNotifier::activated,
                         [socket, generation] { ReadReady(socket, generation); });
    }
    if (mask & (FD_WRITE | FD_CONNECT)) {
        record->write = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
        QObject::connect(record->write.get(), &QSocketNotifier::activated,
                         [socket, generation] { WriteReady(socket, generation); });
        // FD_WRITE comes once for a socket that is already established; FD_CONNECT once the
        // connect under way finishes.
        const bool arm = ((mask & FD_CONNECT) && connectPending) ||
                         ((mask & FD_WRITE) && !connectPending && CanSend(socket));
        record->write->setEnabled(arm);
    }
    g_records[socket] = std::move(record);
    return 0;
}

namespace {

void ResumeAccept(int socket, uint64_t generation) {
    for (auto it = g_pausedAccepts.begin(); it != g_pausedAccepts.end(); ++it) {
        if (it->first == socket && it->second == generation) {
            g_pausedAccepts.erase(it);
            break;
        }
    }
    CSelectRecord* record = Find(socket, generation);
    if (record && record->read && (record->mask & FD_ACCEPT)) {
        record->read->setEnabled(true);
    }
}

}  // namespace

void CancelSocketEvents(int socket) {
    g_records.erase(socket);
    // A descriptor is about to be freed: a listener that waits for one may try again.
    std::vector<std::pair<int, uint64_t>> paused;
    paused.swap(g_pausedAccepts);
    for (const auto& [listener, generation] : paused) {
        ResumeAccept(listener, generation);
    }
}

void ReenableRead(int socket) {
    CSelectRecord* record = Find(socket);
    if (record && record->read && !record->closed && !(record->mask & FD_ACCEPT)) {
        record->read->setEnabled(true);
    }
}

void ReenableAccept(int socket) {
    CSelectRecord* record = Find(socket);
    if (record && record->read && (record->mask & FD_ACCEPT)) {
        record->read->setEnabled(true);
    }
}

void PauseAccept(int socket) {
    CSelectRecord* record = Find(socket);
    if (!record || !record->read || !(record->mask & FD_ACCEPT) || !QCoreApplication::instance()) {
        return;
    }
    record->read->setEnabled(false);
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
    if (record && record->write && (record->mask & FD_WRITE) && !record->connectPending) {
        record->write->setEnabled(true);
    }
}

void ConnectStarted(int socket) {
    CSelectRecord* record = Find(socket);
    if (!record) {
        return;
    }
    record->connectPending = true;
    if (record->write && (record->mask & FD_CONNECT)) {
        record->write->setEnabled(true);
    }
}

}  // namespace plat
