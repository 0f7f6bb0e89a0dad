// The program's socket calls over non-blocking POSIX TCP sockets. Each call does the POSIX call,
// re-enables the notification that the call makes due again (SocketEvents.h: a read
// notification after a Recv, an accept notification after an Accept, a write notification after
// a Send that would block) and, on failure, returns kSocketFailed (-1) with the current socket
// error number set (SocketErrors.h).
// Socket handles are descriptors; kNoSocket (-1) when none. Addresses are IPv4 socket
// addresses with port and address in network order.
// Ownership: the caller owns the descriptors these calls hand out. Threading: main thread only.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace plat {

constexpr uint32_t INADDR_NONE_NET = 0xFFFFFFFFu;
// The longest queue of waiting connections the system allows a listening socket.
constexpr int kMaxBacklog = SOMAXCONN;

// A new non-blocking socket (stream or datagram; a stream socket with the connection options),
// or kNoSocket.
int Socket(bool stream);
// The options every TCP connection gets, outgoing or accepted: TCP_NODELAY, and keep-alive probes
// after a minute of silence, every 10 s, six of them, and the same two minutes for data nobody
// acknowledges, so that a peer whose machine vanished is noticed within about two minutes.
// 0 or kSocketFailed.
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 6;
int SetConnectionOptions(int socket);
// Forgets its notifications and closes the descriptor.
int CloseSocket(int socket);
// SO_LINGER: on with the time-out in seconds, or off.
int SetLinger(int socket, bool on, int seconds);
int Bind(int socket, const sockaddr_in& addr);
int Listen(int socket, int backlog);
// Accepts a waiting connection (non-blocking, with the connection options) and re-enables
// kSocketAccept, or pauses it when descriptors or memory ran out (PauseAccept); the peer's address
// goes into peer. The new socket, or kNoSocket. A connection that would take one of the
// process's last descriptors (a quarter of its limit, at most 16) is reset and fails as
// kSockErrTooManyFiles: those are kept for the program's own files and threads.
int Accept(int socket, sockaddr_in* peer);
// Starts a connect. 0 when it completed at once; kSocketFailed with kSockErrWouldBlock when it is
// under way (kSocketConnect follows), or with the error that stopped it.
int Connect(int socket, const sockaddr_in& addr);
// Bytes received (0: the peer closed), or kSocketFailed. Re-enables kSocketRead.
int Recv(int socket, void* buffer, int length);
// Bytes sent, or kSocketFailed; a would-block failure arms kSocketWrite. Never raises SIGPIPE.
int Send(int socket, const void* buffer, int length);
// The same for several buffers in order, in one call (as many bytes as the socket takes).
int Send(int socket, const iovec* parts, int count);
// The local address of a socket.
int GetSockName(int socket, sockaddr_in* addr);

// inet_addr: the address of a dotted IPv4 text in network order, or INADDR_NONE_NET.
uint32_t InetAddr(const std::string& text);
// inet_ntoa: the dotted form of an address in network order.
std::string InetNtoa(uint32_t addr);

}  // namespace plat
