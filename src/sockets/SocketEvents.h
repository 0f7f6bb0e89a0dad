// Socket readiness notifications on the main thread's event loop: SelectSocketEvents asks for a set
// of events on a socket, and each event is then posted once and not again until the socket call
// that re-enables it has been made:
//   kSocketRead     data is waiting; again after the next Recv.
//   kSocketWrite    once when the connection is established (when asked for on a connected
//                   socket), again only after a Send failed with would-block and the socket
//                   became writable.
//   kSocketAccept   a connection is waiting on a listening socket; again after the next Accept.
//   kSocketConnect  a non-blocking connect finished, with its error.
//   kSocketClose    the peer closed (or reset) the connection.
// Events are delivered to the installed sink from the event loop, never from inside the call that
// made them due; an event of a socket that has since been closed, or asked for another set of
// events, is dropped. Every selected socket sits in one edge-triggered epoll set behind a single
// notifier of the event loop, so a ready socket costs the same whatever the number of sockets, and
// re-enabling an event is bookkeeping, not a system call. A one-byte peek tells waiting data from
// an orderly close when the kernel reports the peer gone, or when a read filled its buffer.
// The wrappers of SocketCalls.h make the re-enabling calls; this header is their seam.
// Ownership: the notifier records belong to this module. Threading: main thread only.
#pragma once

namespace plat {

constexpr long kSocketRead = 1;
constexpr long kSocketWrite = 2;
constexpr long kSocketUrgent = 4;
constexpr long kSocketAccept = 8;
constexpr long kSocketConnect = 16;
constexpr long kSocketClose = 32;

class CSocketEventSink {
public:
    virtual ~CSocketEventSink() = default;
    // One notification: event is one of the kSocket bits above, error a socket error number or 0.
    virtual void OnSocketEvent(int socket, long event, int error) = 0;
};

// Installs the receiver of every notification (not owned); null drops them.
void SetSocketEventSink(CSocketEventSink* sink);

// Asks for the events of mask on socket, replacing what was asked for before (0 cancels all).
// 0 on success, kSocketFailed with the current error set otherwise.
int SelectSocketEvents(int socket, long mask);

// Forgets every notification of socket; called before its descriptor is closed.
void CancelSocketEvents(int socket);

// The re-enabling hooks, called by the socket call wrappers.
// After a recv of requested bytes that gave result (bytes, 0 at the end, or -1 with errno set):
// the result tells whether more may be waiting.
void ReenableRead(int socket, long result, long requested);
void ReenableAccept(int socket, bool accepted);  // after an accept, and whether it took one
// An accept failed for want of descriptors or memory: kSocketAccept comes again only after a
// socket has been closed or kAcceptPauseMs have passed, so the listener waits instead of
// spinning on a connection it cannot take.
constexpr int kAcceptPauseMs = 100;
void PauseAccept(int socket);
void ArmWrite(int socket);        // a send failed with would-block
void ConnectStarted(int socket);  // a non-blocking connect is under way

}  // namespace plat
