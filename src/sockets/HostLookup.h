// Asynchronous host look-ups by name and by address. A request returns a non-zero handle at
// once; its completion is posted to the event loop and delivered, on the main thread and never
// inside the request call, to the installed sink with the handle, a socket error number of the
// program's table (SocketErrors.h; 0 on success) and the result. A cancelled request is never
// delivered.
// Ownership: pending requests belong to this module. Threading: main thread only; the look-ups
// themselves run on the module's own worker threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// The part of a host entry the program uses.
struct HostEntry {
    std::string name;   // the official name
    uint32_t addr = 0;  // the first IPv4 address, network order
};

class CHostLookupSink {
public:
    virtual ~CHostLookupSink() = default;
    // length: the size of the result, 0 on failure.
    virtual void OnHostLookup(uint32_t handle, int error, int length, const HostEntry& entry) = 0;
};

// Installs the receiver of every completion (not owned); null drops them.
void SetHostLookupSink(CHostLookupSink* sink);

// Start a look-up; the handle, or 0 with the current socket error number set.
uint32_t StartNameLookup(const std::string& name);
uint32_t StartAddressLookup(uint32_t addr);  // network order, AF_INET
// Cancels a pending request; 0 when it was pending, kSocketFailed otherwise.
int CancelLookup(uint32_t handle);

// For the end of a program, when no host is left: waits up to timeoutMs for the look-ups still
// running (cancelled ones too), then drops every answer, those that come later included, so
// that none is in flight when the application object goes; a look-up that is stuck in the
// resolver does not keep the program from ending. Runs no socket, timer or input event. True
// when none was left running.
bool FinishHostLookups(int timeoutMs = 2000);

// What a look-up found: error 0 and the entry, or a socket error number.
struct HostAnswer {
    int error = 0;
    HostEntry entry;
};
// A resolver: a name (ASCII form), or an empty name and an address in network order. It runs
// on a worker thread and may block.
using HostResolver = std::function<HostAnswer(const std::string& name, uint32_t addr)>;
// The resolver that look-ups use from now on in place of the system's (getaddrinfo and
// getnameinfo); an empty one puts the system's back. A look-up already running finishes with the
// resolver it started with.
void SetHostResolver(HostResolver resolver);

}  // namespace plat
