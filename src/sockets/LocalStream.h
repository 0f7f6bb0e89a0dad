// Local stream sockets (Unix domain sockets named by a path) for a program's own operator:
// CLocalListener listens on a path that only its user may connect to and tells which user each
// peer runs as; CLocalStream is one connection, either accepted by a listener (non-blocking,
// with readiness notifications from the main thread's event loop) or made by ConnectLocal (a
// blocking connection for a command-line tool that asks and waits for one answer).
// Ownership: each object owns its descriptor and its notifiers; the listener removes its path
// when it goes. Threading: main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace plat {

class CLocalStream {
public:
    // What a read or a write did: moved bytes, the peer's end (reads), nothing for now (the
    // notifier calls again), or a failure.
    enum class Io { kData, kEnd, kWouldBlock, kFailed };

    explicit CLocalStream(int fd);
    ~CLocalStream();
    CLocalStream(const CLocalStream&) = delete;
    CLocalStream& operator=(const CLocalStream&) = delete;

    // Reads what is waiting into buffer (size bytes at most); done is the count moved.
    Io Read(char* buffer, size_t size, size_t& done);
    // Writes as much of data as the socket takes now; never raises SIGPIPE.
    Io Write(const char* data, size_t size, size_t& done);
    // One write that never waits and whose result does not matter (a refusal before closing).
    void WriteOnce(const std::string& text);

    // Calls handler from the event loop while data (or the end) is waiting; an empty handler
    // stops the notifications. The same for room to write.
    void WatchReadable(std::function<void()> handler);
    void WatchWritable(std::function<void()> handler);

    // Stops the notifications and closes the descriptor; the object may be destroyed later
    // (a handler may be running below the call).
    void Close();

    // Blocking use, for a stream made by ConnectLocal: writes all of text; false when the peer
    // went first.
    bool SendAll(const std::string& text);
    // Blocking use: appends everything the peer sends until it closes, waiting at most
    // timeoutMs for each part; false when it fell silent that long or the read failed.
    bool ReceiveAll(std::string& text, int timeoutMs);

private:
    void Watch(std::unique_ptr<QSocketNotifier>& notifier, bool write,
               std::function<void()> handler);

    int m_fd;
    std::unique_ptr<QSocketNotifier> m_reader;
    std::unique_ptr<QSocketNotifier> m_writer;
};

class CLocalListener {
public:
    CLocalListener();
    ~CLocalListener();
    CLocalListener(const CLocalListener&) = delete;
    CLocalListener& operator=(const CLocalListener&) = delete;

    // Listens on path (non-blocking), made readable and writable by this user alone (0600) from
    // the moment it exists. A socket left there by a program that ended without removing it is
    // replaced; one where a program answers is kept, and this fails. False, with the reason
    // (a sentence without the program's name), when it cannot listen.
    bool Listen(const std::string& path, std::string& problem);
    // Calls handler from the event loop while connections are waiting.
    void WatchAcceptable(std::function<void()> handler);
    // The next waiting connection, non-blocking; null when none is waiting (or it could not be
    // taken: the next notification tries again). ownUser tells whether its peer runs as this
    // process's user.
    std::unique_ptr<CLocalStream> Accept(bool& ownUser);

private:
    int m_fd = -1;
    std::string m_path;
    std::unique_ptr<QSocketNotifier> m_acceptor;
};

// A blocking connection to the listener at path; null, with the reason (the system's words),
// when nothing listens there.
std::unique_ptr<CLocalStream> ConnectLocal(const std::string& path, std::string& problem);

// True when path fits a local socket's address.
bool FitsLocalSocketPath(const std::string& path);

}  // namespace plat
