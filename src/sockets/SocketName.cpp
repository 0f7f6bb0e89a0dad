#include "sockets/SocketName.h"

#include <netinet/in.h>

#include "sockets/SocketCalls.h"
#include "sockets/SocketErrors.h"

namespace plat {

int GetLocalIPv4Address(int fd, uint32_t& addrNet) {
    sockaddr_in name{};
    if (GetSockName(fd, &name) != 0) {
        return GetSocketError();
    }
    // A name of another family would have been cut to the size of an IPv4 address.
    if (name.sin_family != AF_INET) {
        return kSockErrNoAddressFamily;
    }
    addrNet = name.sin_addr.s_addr;
    return 0;
}

}  // namespace plat
