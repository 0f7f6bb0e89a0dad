#include "server/ControlChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDateTime>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/ServerCommands.h"

namespace {

bool SocketAddress(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string SocketPath(const std::string& home) {
    return (home.empty() ? std::string(".") : home) + "/" + CControlChannel::kSocketName;
}

// The words of a request: lines up to the empty one; false while it is not complete.
bool SplitRequest(const std::string& request, std::vector<std::string>& args) {
    const size_t end = request.find("\n\n");
    if (end == std::string::npos) {
        return false;
    }
    args.clear();
    size_t at = 0;
    while (at <= end) {
        const size_t nl = request.find('\n', at);
        args.push_back(request.substr(at, nl - at));
        at = nl + 1;
    }
    return true;
}

}  // namespace

CControlChannel::CControlChannel(CHost& host) : m_host(host) {}

CControlChannel::~CControlChannel() {
    for (auto& client : m_clients) {
        client->reader.reset();
        client->writer.reset();
        ::close(client->fd);
    }
    for (auto& client : m_dropped) {
        ::close(client->fd);
    }
    m_acceptor.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
    }
}

bool CControlChannel::Listen(const std::string& home, std::string& problem) {
    m_path = SocketPath(home);
    sockaddr_un addr{};
    if (!SocketAddress(m_path, addr)) {
        problem = "ctl: the path of " + m_path + " is too long for a socket";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = std::string("ctl: no socket: ") + std::strerror(errno);
        return false;
    }
    // A socket left by a server that ended without removing it answers nothing and goes; one
    // that answers belongs to a server that runs on this home.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        const bool answered =
            ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(probe);
        if (answered) {
            ::close(fd);
            problem = "ctl: another server answers on " + m_path;
            return false;
        }
    }
    ::unlink(m_path.c_str());
    // Made owner-only from the start: no moment at which another user could connect.
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::umask(old);
    if (!bound || ::chmod(m_path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        problem = "ctl: can't listen on " + m_path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_acceptor = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_acceptor.get(), &QSocketNotifier::activated, this,
                     [this] { OnAcceptable(); });
    m_timerOwner = std::make_unique<QObject>();
    auto* timer = new QTimer(m_timerOwner.get());
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, this, [this] { DropLate(); });
    timer->start();
    return true;
}

void CControlChannel::OnAcceptable() {
    m_dropped.clear();
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;  // nothing more waiting (or out of descriptors: the next one tries again)
        }
        ucred peer{};
        socklen_t length = sizeof(peer);
        const bool sameUser = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                              peer.uid == ::geteuid();
        if (!sameUser || m_clients.size() >= kMaxClients) {
            const char* refusal = sameUser ? "1\nthe server is busy: try again\n"
                                           : "1\nrefused: not the server's user\n";
            (void)!::send(fd, refusal, std::strlen(refusal), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        Client* raw = client.get();
        raw->fd = fd;
        raw->deadlineMs = QDateTime::currentMSecsSinceEpoch() + kClientSeconds * 1000;
        raw->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(raw->reader.get(), &QSocketNotifier::activated, this,
                         [this, raw] { OnReadable(raw); });
        m_clients.push_back(std::move(client));
    }
}

void CControlChannel::OnReadable(Client* client) {
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::recv(client->fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            client->request.append(buffer, static_cast<size_t>(n));
            if (client->request.size() > kMaxRequest) {
                Answer(client, false, "request too long\n");
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        std::vector<std::string> args;
        if (SplitRequest(client->request, args)) {
            client->reader->setEnabled(false);
            const ControlAnswer answer = RunServerCommand(m_host, args);
            Answer(client, answer.ok, answer.text);
            return;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            Drop(client);  // gone before it asked anything
        }
        return;
    }
}

void CControlChannel::Answer(Client* client, bool ok, const std::string& text) {
    // Called from the reader's own notification: disabled now, destroyed with the client.
    client->reader->setEnabled(false);
    client->answer = std::string(ok ? "0\n" : "1\n") + text;
    client->sent = 0;
    client->writer = std::make_unique<QSocketNotifier>(client->fd, QSocketNotifier::Write);
    QObject::connect(client->writer.get(), &QSocketNotifier::activated, this,
                     [this, client] { OnWritable(client); });
}

void CControlChannel::OnWritable(Client* client) {
    while (client->sent < client->answer.size()) {
        const ssize_t n = ::send(client->fd, client->answer.data() + client->sent,
                                 client->answer.size() - client->sent, MSG_NOSIGNAL);
        if (n > 0) {
            client->sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // the notifier calls again when there is room
        }
        break;
    }
    Drop(client);
}

void CControlChannel::Drop(Client* client) {
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->get() == client) {
            client->reader->setEnabled(false);
            if (client->writer) {
                client->writer->setEnabled(false);
            }
            ::close(client->fd);
            client->fd = -1;
            // Its notifier may be the caller: destroyed later, not inside its own signal.
            m_dropped.push_back(std::move(*it));
            m_clients.erase(it);
            return;
        }
    }
}

void CControlChannel::DropLate() {
    m_dropped.clear();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<Client*> late;
    for (const auto& client : m_clients) {
        if (client->deadlineMs <= now) {
            late.push_back(client.get());
        }
    }
    for (Client* client : late) {
        Drop(client);
    }
}

int RunControlClient(const std::string& home, const std::vector<std::string>& args) {
    const std::string path = SocketPath(home);
    sockaddr_un addr{};
    if (!SocketAddress(path, addr)) {
        std::fprintf(stderr, "mervox-server: the path of %s is too long for a socket\n",
                     path.c_str());
        return 1;
    }
    std::string request;
    for (const std::string& arg : args) {
        if (arg.find('\n') != std::string::npos || arg.empty()) {
            std::fprintf(stderr, "mervox-server: an argument is empty or holds a line break\n");
            return 1;
        }
        request += arg + "\n";
    }
    request += "\n";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        std::fprintf(stderr, "mervox-server: no server is running on %s (%s)\n",
                     home.empty() ? "this home" : home.c_str(), std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return 1;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, (CControlChannel::kClientSeconds + 5) * 1000);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (answer.size() < 2 || answer[1] != '\n' || (answer[0] != '0' && answer[0] != '1')) {
        std::fprintf(stderr, "mervox-server: the server gave no answer\n");
        return 1;
    }
    const std::string text = answer.substr(2);
    if (answer[0] == '0') {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "mervox-server: %s", text.c_str());
    return 1;
}
