/*
 * Gives socket tests a plain POSIX end to talk to, plus the loop that keeps the program's side
 * moving meanwhile. A peer gathers input in m_received each time ReadAvailable is called, and its
 * descriptor is non-blocking once connected or adopted. PumpUntil alternates a caller's step with
 * Qt events, so a test typically reads the peer inside its condition or step.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

CLoopbackPeer::CLoopbackPeer(int fd) : m_fd(fd) {
    if (m_fd >= 0) {
        SetNonBlocking(m_fd);
    }
}

CLoopbackPeer::~CLoopbackPeer() {
    Close();
}

bool CLoopbackPeer::ConnectTo(uint16_t port) {
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = LoopbackAddress(port);
    // The socket is still blocking here, so a return of 0 means the connection is established;
    // non-blocking mode is set only afterwards.
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        return false;
    }
    SetNonBlocking(m_fd);
    return true;
}

bool CLoopbackPeer::Send(const std::vector<uint8_t>& data) {
    return Send(data.data(), data.size());
}

bool CLoopbackPeer::Send(const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the test program.
        const ssize_t n = ::send(m_fd, bytes, length, MSG_NOSIGNAL);
        // A full send buffer is no failure: wait up to 100 ms for room, then try the remaining
        // bytes again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{m_fd, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool CLoopbackPeer::ReadAvailable() {
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            m_received.insert(m_received.end(), buffer, buffer + n);
            continue;
        }
        if (n == 0) {
            m_eof = true;
            return false;
        }
        // Nothing more is waiting but the stream is still open, so the caller may ask again later.
        if (errno == EAGAIN || errno == EINTR) {
            return true;
        }
        m_eof = true;
        m_reset = errno == ECONNRESET;
        return false;
    }
}

void CLoopbackPeer::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CLoopbackPeer::Reset() {
    if (m_fd >= 0) {
        // Lingering switched on with a time of zero makes close drop unsent data and send a reset
        // instead of the normal FIN.
        linger value{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &value, sizeof(value));
        Close();
    }
}

uint16_t UnusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = LoopbackAddress(0);
    socklen_t length = sizeof(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs, const std::function<bool()>& step,
               int wakeMs) {
    bool expired = false;
    // The timer is itself an event, so it ends a wait even when wakeMs is 0 and nothing else
    // happens.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
    deadline.start(timeoutMs);
    QTimer wake;
    if (wakeMs > 0) {
        wake.start(wakeMs);
    }
    for (;;) {
        // Looked at before the time-out, so a condition met during the last wait still counts as
        // success.
        if (done()) {
            return true;
        }
        if (expired) {
            return false;
        }
        const bool worked = step ? step() : false;
        // After work there may be more to do at once, so only pending events are handled; without
        // work the call sleeps until an event comes.
        QCoreApplication::processEvents(worked ? QEventLoop::AllEvents
                                               : QEventLoop::WaitForMoreEvents);
    }
}

std::vector<uint8_t> RawPacket(uint16_t length, uint16_t type, uint32_t tag) {
    // The buffer never falls below the 56 header bytes, but the length field keeps the value asked
    // for: length 20 gives 56 bytes that claim to be 20.
    std::vector<uint8_t> bytes(length < 56 ? 56 : length);
    for (size_t i = 56; i < bytes.size(); ++i) {
        // The cast keeps the low eight bits: for tag 10, byte 56 is 310 + 56 = 366, stored as 110.
        bytes[i] = static_cast<uint8_t>(tag * 31 + i);
    }
    const uint16_t lengthNet = htons(length);
    const uint16_t typeNet = htons(type);
    const uint16_t routingNet = htons(2);
    const uint32_t tagNet = htonl(tag);
    std::memcpy(&bytes[2], &lengthNet, 2);
    std::memcpy(&bytes[4], &typeNet, 2);
    std::memcpy(&bytes[6], &routingNet, 2);
    std::memcpy(&bytes[16], &tagNet, 4);  // source.serial
    std::memset(&bytes[48], 0xAB, 8);     // arrivalAddr and reserved: whatever a sender sends
    return bytes;
}
