#include "os/ConsoleOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "os/Format.h"

namespace plat {

namespace {

void MakeNonBlocking(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        return;
    }
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        // A description of our own: setting O_NONBLOCK on the inherited one would change the
        // terminal or pipe of the shell that started us too.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            ::dup2(own, fd);  // dup2 leaves close-on-exec off on fd
            ::close(own);
            return;
        }
        if (S_ISCHR(status.st_mode)) {
            return;  // a terminal that cannot be opened again keeps blocking
        }
    }
    // A socket, or a pipe whose reader has gone (nobody else can write to it usefully).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

}  // namespace

void IgnoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void MakeConsoleNonBlocking() {
    MakeNonBlocking(STDOUT_FILENO);
    MakeNonBlocking(STDERR_FILENO);
}

bool CConsoleStream::WriteSome(const std::string& text) {
    ssize_t n;
    do {
        n = ::write(m_fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return false;  // would block, or the reader has gone: nothing was written
    }
    if (static_cast<size_t>(n) < text.size()) {
        m_pending = text.substr(static_cast<size_t>(n));
    }
    return true;
}

bool CConsoleStream::FlushPending() {
    if (m_pending.empty()) {
        return true;
    }
    const std::string rest = std::move(m_pending);
    m_pending.clear();
    if (!WriteSome(rest)) {
        m_pending = rest;
        return false;
    }
    return m_pending.empty();
}

bool CConsoleStream::WriteLine(const std::string& text) {
    std::string line = OneLine(text);
    if (line.size() > kMaxLine - 1) {
        line.resize(kMaxLine - 1);
    }
    line += '\n';
    if (!FlushPending()) {
        ++m_dropped;
        return false;
    }
    if (m_dropped > 0) {
        const std::string notice = m_dropped == 1
                                       ? std::string("1 output line was dropped\n")
                                       : Format("%d output lines were dropped\n", m_dropped);
        if (!WriteSome(notice)) {
            ++m_dropped;
            return false;
        }
        m_dropped = 0;
        if (!m_pending.empty()) {
            m_dropped = 1;  // the notice went out in part: its rest comes before anything else
            return false;
        }
    }
    if (!WriteSome(line)) {
        ++m_dropped;
        return false;
    }
    return true;
}

CConsoleStream& StandardOutput() {
    static CConsoleStream stream(STDOUT_FILENO);
    return stream;
}

CConsoleStream& StandardError() {
    static CConsoleStream stream(STDERR_FILENO);
    return stream;
}

}  // namespace plat
