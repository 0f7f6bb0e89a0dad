/*
 * Wraps Unix domain stream sockets: a listener bound to a path hands out connections, and a client
 * connects to the same path. Paths become addresses in AddressOf, which Listen, ConnectLocal and
 * FitsLocalSocketPath share, so they agree on the longest path. Read and Write turn recv and send
 * results into an Io value; SendAll and ReceiveAll loop over them for blocking use, while Watch
 * ties Qt notifiers to the same descriptor for event-loop use. A descriptor of -1 means closed or
 * not listening, and the watch and accept calls then do nothing.
 */
#include "sockets/LocalStream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

bool AddressOf(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // The terminating zero needs a byte too: with Linux's 108-byte sun_path, 107 characters fit
    // and 108 do not.
    if (path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads errno, so it has to run straight after the failed call.
bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

}  // namespace

bool FitsLocalSocketPath(const std::string& path) {
    sockaddr_un addr{};
    return AddressOf(path, addr);
}

CLocalStream::CLocalStream(int fd) : m_fd(fd) {}

CLocalStream::~CLocalStream() {
    Close();
}

// A signal restarts the recv and is not reported. size must be above 0, since a recv of no bytes
// also returns 0 and would look like the peer's end.
CLocalStream::Io CLocalStream::Read(char* buffer, size_t size, size_t& done) {
    done = 0;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n > 0) {
            done = static_cast<size_t>(n);
            return Io::kData;
        }
        if (n == 0) {
            return Io::kEnd;
        }
        if (errno == EINTR) {
            continue;
        }
        return WouldBlock() ? Io::kWouldBlock : Io::kFailed;
    }
}

// done may be less than size; the caller sends the rest itself, as SendAll does. A send that
// returns 0 counts as kFailed, so don't pass an empty block.
CLocalStream::Io CLocalStream::Write(const char* data, size_t size, size_t& done) {
    done = 0;
    for (;;) {
        const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            done = static_cast<size_t>(n);
            return Io::kData;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && WouldBlock() ? Io::kWouldBlock : Io::kFailed;
    }
}

// MSG_DONTWAIT keeps this from waiting even on the blocking descriptor that ConnectLocal makes.
void CLocalStream::WriteOnce(const std::string& text) {
    (void)!::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void CLocalStream::Watch(std::unique_ptr<QSocketNotifier>& notifier, bool write,
                         std::function<void()> handler) {
    // Only disabled, not destroyed: the call may come from this notifier's own handler, which
    // lives in its connection.
    if (!handler) {
        if (notifier) {
            notifier->setEnabled(false);
        }
        return;
    }
    if (m_fd < 0) {
        return;
    }
    // A notifier may be the caller: a new one takes its place only once it is not running.
    if (notifier) {
        // Disabling takes effect at once, so the old notifier can't fire beside the new one;
        // deleteLater leaves its destruction to the event loop.
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }
    notifier = std::make_unique<QSocketNotifier>(
        m_fd, write ? QSocketNotifier::Write : QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [handler = std::move(handler)] { handler(); });
}

void CLocalStream::WatchReadable(std::function<void()> handler) {
    Watch(m_reader, false, std::move(handler));
}

void CLocalStream::WatchWritable(std::function<void()> handler) {
    Watch(m_writer, true, std::move(handler));
}

// The notifiers are disabled before the descriptor is closed, because the system may give the same
// number to the next file opened. The notifier objects stay until the stream is destroyed, so a
// running handler may call this, but must not destroy the stream. A second call finds m_fd at -1
// and closes nothing.
void CLocalStream::Close() {
    if (m_reader) {
        m_reader->setEnabled(false);
    }
    if (m_writer) {
        m_writer->setEnabled(false);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// If 4096 of 10000 bytes are taken, the next Write starts at 4096 with 5904 left. On a
// non-blocking stream a full socket would end this with false, part of the text already sent.
bool CLocalStream::SendAll(const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        size_t done = 0;
        if (Write(text.data() + sent, text.size() - sent, done) != Io::kData) {
            return false;
        }
        sent += done;
    }
    return true;
}

bool CLocalStream::ReceiveAll(std::string& text, int timeoutMs) {
    char buffer[4096];
    for (;;) {
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        size_t done = 0;
        switch (Read(buffer, sizeof(buffer), done)) {
            case Io::kData:
                text.append(buffer, done);
                break;
            case Io::kEnd:
                return true;
            // The poll's readiness brought no data after all; go back and wait again.
            case Io::kWouldBlock:
                break;
            case Io::kFailed:
                return false;
        }
    }
}

CLocalListener::CLocalListener() = default;

// The notifier goes before its descriptor is closed. m_fd is set only by a Listen that succeeded,
// so a listener that failed leaves the path of another server alone.
CLocalListener::~CLocalListener() {
    m_acceptor.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

bool CLocalListener::Listen(const std::string& path, std::string& problem) {
    sockaddr_un addr{};
    if (m_fd >= 0) {
        problem = "already listening on " + m_path;
        return false;
    }
    if (!AddressOf(path, addr)) {
        problem = "the path of " + path + " is too long for a socket";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    // A socket left by a program that ended without removing it answers nothing and goes; one
    // that answers belongs to a program that runs on it.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        // The system completes a connect once the other side listens, even before it calls accept,
        // so a busy server still counts as answering.
        const bool answered =
            ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(probe);
        if (answered) {
            ::close(fd);
            problem = "another server answers on " + path;
            return false;
        }
    }
    ::unlink(path.c_str());
    // Made owner-only from the start: no moment at which another user could connect.
    const mode_t old = ::umask(0077);
    // The umask belongs to the whole process, so it is put back right after the bind that creates
    // the file.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::umask(old);
    // Under that umask the file has at most mode 0700; chmod makes it exactly 0600. Listening
    // comes last, so no connection is taken before the mode is set.
    if (!bound || ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        problem = "can't listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

// Replaces the old notifier by destroying it at once, unlike CLocalStream::Watch, so it must not
// be called from inside the accept handler.
void CLocalListener::WatchAcceptable(std::function<void()> handler) {
    m_acceptor.reset();
    if (m_fd < 0 || !handler) {
        return;
    }
    m_acceptor = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_acceptor.get(), &QSocketNotifier::activated, m_acceptor.get(),
                     [handler = std::move(handler)] { handler(); });
}

std::unique_ptr<CLocalStream> CLocalListener::Accept(bool& ownUser) {
    ownUser = false;
    if (m_fd < 0) {
        return nullptr;
    }
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return nullptr;  // nothing more waiting (or out of descriptors: the next one tries again)
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    // The system itself records the peer's user at connect time. A peer of another user still gets
    // a stream; the caller has to test ownUser and refuse it.
    ownUser =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
    return std::make_unique<CLocalStream>(fd);
}

std::unique_ptr<CLocalStream> ConnectLocal(const std::string& path, std::string& problem) {
    sockaddr_un addr{};
    if (!AddressOf(path, addr)) {
        problem = std::strerror(ENAMETOOLONG);
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        // Taken before the close below, which may change errno.
        problem = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    return std::make_unique<CLocalStream>(fd);
}

}  // namespace plat
