/*
 * Gives POSIX socket failures their Winsock numbers and turns those numbers into sentences for the
 * user. After a failed system call, SetLastErrorFromErrno translates errno through the first table
 * and stores the result, WSAGetLastError reads it back, and SocketErrorWords finds its text in the
 * second table. Both tables are searched from the top, and a number without an entry gets a
 * general answer instead of a failure. The stored error is one value for the whole process.
 */
#include "platform/WinSockErrors.h"

#include <cerrno>

namespace plat {

namespace {

// Has no lock and is not kept per thread; each store replaces the one before, so read it before
// another network call can set it.
int g_lastError = 0;

// Several errno values may share one socket number: EPIPE and ECONNRESET both become
// WSAECONNRESET, and ENOMEM joins ENOBUFS. The table therefore cannot be read backwards to recover
// the errno value.
struct ErrnoEntry {
    int err;
    int winsock;
};

// errno values and the socket error numbers that mean the same.
constexpr ErrnoEntry kErrnoTable[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, WSAEWOULDBLOCK},
#endif
    {EINPROGRESS, WSAEWOULDBLOCK},  // a non-blocking connect under way reports would-block
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// Keyed by socket error number, not by errno; a raw errno value has to go through
// WinSockErrorFromErrno first. The words point to string literals, which last as long as the
// program.
struct WordsEntry {
    int winsock;
    const char* words;
};

// Every number the socket layer and the look-ups can report, in words a user can act on.
constexpr WordsEntry kWordsTable[] = {
    {WSAEINTR, "The network call was interrupted."},
    {WSAEBADF, "The connection's socket is no longer valid."},
    {WSAEACCES, "The system does not allow this connection."},
    {WSAEFAULT, "The program passed a bad address to the network."},
    {WSAEINVAL, "The network refused a request that is not valid here."},
    {WSAEMFILE, "Too many files and connections are open."},
    {WSAEWOULDBLOCK, "The network is busy; the call would have had to wait."},
    {WSAEINPROGRESS, "Another network call is still under way."},
    {WSAEALREADY, "A connection is already being made."},
    {WSAENOTSOCK, "The connection's socket is no longer valid."},
    {WSAEDESTADDRREQ, "No address to send to was given."},
    {WSAEMSGSIZE, "The message is too long for the network."},
    {WSAEPROTOTYPE, "The network does not offer this kind of connection."},
    {WSAENOPROTOOPT, "The network does not know this option."},
    {WSAEPROTONOSUPPORT, "The network does not offer this protocol."},
    {WSAESOCKTNOSUPPORT, "The network does not offer this kind of socket."},
    {WSAEOPNOTSUPP, "The network cannot do this on this connection."},
    {WSAEPFNOSUPPORT, "The network does not offer this protocol family."},
    {WSAEAFNOSUPPORT, "The network does not offer this kind of address."},
    {WSAEADDRINUSE, "That port is already in use by another program."},
    {WSAEADDRNOTAVAIL, "That address is not one of this computer's."},
    {WSAENETDOWN, "The network is down."},
    {WSAENETUNREACH, "That network cannot be reached from here."},
    {WSAENETRESET, "The connection was dropped by the network."},
    {WSAECONNABORTED, "The connection was broken off on this computer."},
    {WSAECONNRESET, "The other side closed the connection abruptly."},
    {WSAENOBUFS, "The computer ran short of memory for the network."},
    {WSAEISCONN, "The connection is already made."},
    {WSAENOTCONN, "The connection is not made."},
    {WSAESHUTDOWN, "The connection has already been shut down."},
    {WSAETIMEDOUT, "The server did not answer in time."},
    {WSAECONNREFUSED, "Nothing answers on that port: is the server running?"},
    {WSAELOOP, "The name leads round in a loop."},
    {WSAENAMETOOLONG, "The name is too long."},
    {WSAEHOSTDOWN, "The server's computer is down."},
    {WSAEHOSTUNREACH, "The server's computer cannot be reached from here."},
    {WSAVERNOTSUPPORTED, "The network library is not of a version this program can use."},
    {WSANOTINITIALISED, "The network library has not been started."},
    {WSASYSCALLFAILURE, "The system failed a network call."},
    {WSAHOST_NOT_FOUND, "No computer of that name was found."},
    {WSATRY_AGAIN, "The name could not be looked up just now; try again later."},
    {WSANO_RECOVERY, "The name service failed for good."},
    {WSANO_DATA, "That name has no address the program can connect to."},
};

}  // namespace

std::string SocketErrorWords(int error) {
    for (const WordsEntry& entry : kWordsTable) {
        if (entry.winsock == error) {
            return entry.words;
        }
    }
    // Zero has no entry either, so a caller that passes "no error" gets this sentence too; check
    // for success before asking for words.
    return "The network reported an error this program does not know.";
}

std::string WithErrorWords(const std::string& firstLine, int error) {
    // "Cannot connect." with WSAETIMEDOUT gives two lines, the second being "The server did not
    // answer in time." An unlisted number still yields a second line.
    return firstLine + "\n" + SocketErrorWords(error);
}

int WinSockErrorFromErrno(int err) {
    // Success stays 0 and must be handled before the search, since it has no table entry and would
    // otherwise come out as WSASYSCALLFAILURE.
    if (err == 0) {
        return 0;
    }
    for (const ErrnoEntry& entry : kErrnoTable) {
        if (entry.err == err) {
            return entry.winsock;
        }
    }
    // An errno value outside the table still has to count as a failure, so it becomes a general
    // number that has words of its own, not 0.
    return WSASYSCALLFAILURE;
}

int WSAGetLastError() {
    return g_lastError;
}

void WSASetLastError(int error) {
    g_lastError = error;
}

int SetLastErrorFromErrno() {
    // Call this straight after the failing system call, because other library calls may overwrite
    // errno. With ECONNREFUSED in errno, WSAECONNREFUSED is both stored and returned, so the
    // caller need not ask WSAGetLastError. If errno is 0, the stored error becomes 0.
    const int error = WinSockErrorFromErrno(errno);
    g_lastError = error;
    return error;
}

}  // namespace plat
