#include "platform/SocketName.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/WinSockErrors.h"

namespace plat {

int GetLocalIPv4Address(int fd, uint32_t& addrNet) {
    sockaddr_storage name{};
    socklen_t length = sizeof(name);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&name), &length) != 0) {
        return WinSockErrorFromErrno(errno);
    }
    if (name.ss_family != AF_INET || length < sizeof(sockaddr_in)) {
        return WSAEAFNOSUPPORT;
    }
    addrNet = reinterpret_cast<const sockaddr_in*>(&name)->sin_addr.s_addr;
    return 0;
}

}  // namespace plat
