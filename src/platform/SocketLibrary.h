// Start and clean-up of the socket library, standing in for WSAStartup and WSACleanup.
// POSIX sockets need no start-up; the record is filled so the host can report what it runs on.
// Threading: main thread only.
#pragma once

#include <cstdint>

namespace plat {

struct WSAData {
    uint16_t wVersion;        // version granted: always 1.1 (0x0101)
    uint16_t wHighVersion;    // highest version offered
    char szDescription[257];  // description of the socket interface, NUL-terminated
    char szSystemStatus[129];
    uint16_t iMaxSockets;  // the process's open-file limit, clipped to 16 bits
    uint16_t iMaxUdpDg;
    char* lpVendorInfo;
};

// Fills data and returns 0; a non-zero result is a socket error number.
int WSAStartup(uint16_t versionRequested, WSAData* data);
int WSACleanup();

// Raises the soft limit of open descriptors to the hard limit, so that a server's connections
// are bounded by what the system allows it, not by a shell's default. False when it could not.
bool RaiseDescriptorLimit();

}  // namespace plat
