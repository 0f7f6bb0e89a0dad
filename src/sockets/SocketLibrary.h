// Start and clean-up of the socket library. POSIX sockets need no start-up; the record is filled
// so that the host can report what it runs on (version, description, how many sockets it may open).
// Threading: main thread only.
#pragma once

#include <cstdint>

namespace plat {

struct SocketLibraryInfo {
    uint16_t version;         // version granted: always 1.1 (0x0101)
    uint16_t highestVersion;  // highest version offered
    char description[257];    // description of the socket interface, NUL-terminated
    char systemStatus[129];
    uint16_t maxSockets;  // the process's open-file limit, clipped to 16 bits
    uint16_t maxDatagram;
    char* vendorInfo;
};

// Fills data and returns 0; a non-zero result is a socket error number.
int StartSocketLibrary(uint16_t versionRequested, SocketLibraryInfo* data);
int StopSocketLibrary();

// Raises the soft limit of open descriptors to the hard limit, so that a server's connections
// are bounded by what the system allows it, not by a shell's default. False when it could not.
bool RaiseDescriptorLimit();

}  // namespace plat
