#include "sockets/SocketLibrary.h"

#include <sys/resource.h>

#include <cstring>

#include "sockets/SocketErrors.h"

namespace plat {

namespace {

constexpr uint16_t kVersion11 = 0x0101;

int g_startCount = 0;

}  // namespace

int StartSocketLibrary(uint16_t versionRequested, SocketLibraryInfo* data) {
    if (!data) {
        return kSockErrBadAddress;
    }
    std::memset(data, 0, sizeof(*data));
    data->highestVersion = kVersion11;
    // Only 1.1 is offered: a request below it is refused, one above it is granted 1.1.
    const unsigned major = versionRequested & 0xFFu;
    const unsigned minor = (versionRequested >> 8) & 0xFFu;
    if (major < 1 || (major == 1 && minor < 1)) {
        data->version = kVersion11;
        return kSockErrVersionNotSupported;
    }
    data->version = kVersion11;
    std::strncpy(data->description, "POSIX sockets on Linux", sizeof(data->description) - 1);
    std::strncpy(data->systemStatus, "Running", sizeof(data->systemStatus) - 1);
    // The open-file limit, clipped to 16 bits (an unlimited one is the most that fits).
    rlimit limit{};
    uint64_t maxSockets = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        maxSockets = limit.rlim_cur == RLIM_INFINITY ? 0xFFFF : limit.rlim_cur;
    }
    data->maxSockets = static_cast<uint16_t>(maxSockets > 0xFFFF ? 0xFFFF : maxSockets);
    data->maxDatagram = 65467;  // largest IPv4 UDP payload
    data->vendorInfo = nullptr;
    ++g_startCount;
    return 0;
}

int StopSocketLibrary() {
    if (g_startCount == 0) {
        return kSockErrNotStarted;
    }
    --g_startCount;
    return 0;
}

bool RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur == limit.rlim_max) {
        return true;
    }
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace plat
