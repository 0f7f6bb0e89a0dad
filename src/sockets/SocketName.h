// The local name of a connected socket (getsockname), for the host to learn its own address.
// Free function, no state. Threading: main thread.
#pragma once

#include <cstdint>

namespace plat {

// Fills addrNet with the local IPv4 address of socket fd, in network order. Returns 0 on
// success, otherwise a socket error number.
int GetLocalIPv4Address(int fd, uint32_t& addrNet);

}  // namespace plat
