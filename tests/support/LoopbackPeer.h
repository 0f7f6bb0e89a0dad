// Loopback helpers for the socket and connection tests: a raw POSIX peer (the other end of a
// connection under test, independent of the program's socket classes; its listening counterpart
// is CLoopbackListener), and an event-loop pump that runs the real Qt loop and, between events,
// steps the connections under test as the session's idle service would.
// Ownership: a peer is owned by the test that makes it and closes its descriptor when destroyed.
// Threading: the test's main thread only.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One end of a loopback TCP connection, non-blocking.
class CLoopbackPeer {
public:
    CLoopbackPeer() = default;
    explicit CLoopbackPeer(int fd);
    ~CLoopbackPeer();
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    // Connects to 127.0.0.1:port (host order); waits for the connect to finish.
    bool ConnectTo(uint16_t port);
    // Writes all of data (the peer under test must be reading, or the kernel buffer must hold it).
    bool Send(const std::vector<uint8_t>& data);
    bool Send(const void* data, size_t length);
    // Appends whatever has arrived to m_received; false once the stream has ended (m_eof, or
    // m_reset when it ended with a reset).
    bool ReadAvailable();
    // An orderly close, or a reset (linger 0).
    void Close();
    void Reset();
    int Fd() const { return m_fd; }

    std::vector<uint8_t> m_received;
    bool m_eof = false;
    bool m_reset = false;

private:
    int m_fd = -1;
};

// 127.0.0.1:port (host order) as a socket address.
sockaddr_in LoopbackAddress(uint16_t port);

// A port on 127.0.0.1 with nothing listening on it (host order).
uint16_t UnusedLoopbackPort();

// Runs the event loop until done() is true or timeoutMs has passed (false then). Before each wait
// it calls step(), if given, which returns whether it did any work; with no work the loop sleeps
// until the next event, woken every wakeMs (0: only by events) so that done() is looked at again.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs,
               const std::function<bool()>& step = {}, int wakeMs = 10);

// A 56-byte-or-longer packet as raw bytes: the header with the given length and type, the body
// bytes filled with a pattern derived from tag (the source id's serial word also holds tag).
std::vector<uint8_t> RawPacket(uint16_t length, uint16_t type, uint32_t tag);
