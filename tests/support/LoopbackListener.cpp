/*
 * Does its whole setup in the constructor and then hands out raw descriptors; when a step of the
 * setup fails, the port stays 0.
 */
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LoopbackPeer.h"

CLoopbackListener::CLoopbackListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = LoopbackAddress(0);
    socklen_t length = sizeof(addr);
    // Binding to port 0 lets the kernel choose, so getsockname must follow to learn the number.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::listen(m_fd, 8) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        m_port = ntohs(addr.sin_port);
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
}

CLoopbackListener::~CLoopbackListener() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int CLoopbackListener::Accept() {
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}
