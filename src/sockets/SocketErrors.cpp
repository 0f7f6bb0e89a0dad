/*
 * Translates the system's error codes into the program's socket error numbers, and those numbers
 * into sentences for the user. A failed socket call leads to SetSocketErrorFromErrno, which maps
 * errno through kErrnoTable and stores the result in g_lastError, where GetSocketError finds it.
 * Look-up failures have their own mapping, SocketErrorFromLookup, which returns the number without
 * storing it. SocketErrorWords takes the numbers of both paths. The stored number has no lock and
 * is not cleared by reading, so it tells something only right after a call that failed.
 */
#include "sockets/SocketErrors.h"

#include <netdb.h>

#include <cerrno>

namespace plat {

namespace {

// Shared by the whole process, not kept per socket: a later failure on another socket overwrites
// it.
int g_lastError = 0;

// One row of the errno mapping. Several errno values may share a number (EACCES and EPERM both
// give kSockErrAccess), so the mapping can't be turned back. EWOULDBLOCK gets a row only where it
// differs from EAGAIN; elsewhere the row would repeat one that already matches.
struct ErrnoEntry {
    int err;
    int number;
};

// errno values and the socket error numbers that mean the same.
constexpr ErrnoEntry kErrnoTable[] = {
    {EINTR, kSockErrInterrupted},
    {EBADF, kSockErrBadDescriptor},
    {EACCES, kSockErrAccess},
    {EPERM, kSockErrAccess},
    {EFAULT, kSockErrBadAddress},
    {EINVAL, kSockErrInvalid},
    {EMFILE, kSockErrTooManyFiles},
    {ENFILE, kSockErrTooManyFiles},
    {EAGAIN, kSockErrWouldBlock},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kSockErrWouldBlock},
#endif
    {EINPROGRESS, kSockErrWouldBlock},  // a non-blocking connect under way reports would-block
    {EALREADY, kSockErrAlready},
    {ENOTSOCK, kSockErrNotSocket},
    {EDESTADDRREQ, kSockErrNoDestination},
    {EMSGSIZE, kSockErrMessageSize},
    {EPROTOTYPE, kSockErrProtocolType},
    {ENOPROTOOPT, kSockErrNoProtocolOption},
    {EPROTONOSUPPORT, kSockErrNoProtocol},
    {ESOCKTNOSUPPORT, kSockErrNoSocketType},
    {EOPNOTSUPP, kSockErrNotSupported},
    {EPFNOSUPPORT, kSockErrNoProtocolFamily},
    {EAFNOSUPPORT, kSockErrNoAddressFamily},
    {EADDRINUSE, kSockErrAddressInUse},
    {EADDRNOTAVAIL, kSockErrAddressNotAvailable},
    {ENETDOWN, kSockErrNetworkDown},
    {ENETUNREACH, kSockErrNetworkUnreachable},
    {ENETRESET, kSockErrNetworkReset},
    {ECONNABORTED, kSockErrConnectionAborted},
    {ECONNRESET, kSockErrConnectionReset},
    {EPIPE, kSockErrConnectionReset},
    {ENOBUFS, kSockErrNoBuffers},
    {ENOMEM, kSockErrNoBuffers},
    {EISCONN, kSockErrIsConnected},
    {ENOTCONN, kSockErrNotConnected},
    {ESHUTDOWN, kSockErrShutDown},
    {ETIMEDOUT, kSockErrTimedOut},
    {ECONNREFUSED, kSockErrConnectionRefused},
    {ELOOP, kSockErrLoop},
    {ENAMETOOLONG, kSockErrNameTooLong},
    {EHOSTDOWN, kSockErrHostDown},
    {EHOSTUNREACH, kSockErrHostUnreachable},
};

// One row of the sentences. A number newly added to the errno mapping or to SocketErrorFromLookup
// needs a row here as well, or the user gets the general sentence at the end of SocketErrorWords.
// The words are string literals, so the pointers stay valid throughout the program.
struct WordsEntry {
    int number;
    const char* words;
};

// Every number the socket layer and the look-ups can report, in words a user can act on.
constexpr WordsEntry kWordsTable[] = {
    {kSockErrInterrupted, "The network call was interrupted."},
    {kSockErrBadDescriptor, "The connection's socket is no longer valid."},
    {kSockErrAccess, "The system does not allow this connection."},
    {kSockErrBadAddress, "The program passed a bad address to the network."},
    {kSockErrInvalid, "The network refused a request that is not valid here."},
    {kSockErrTooManyFiles, "Too many files and connections are open."},
    {kSockErrWouldBlock, "The network is busy; the call would have had to wait."},
    {kSockErrInProgress, "Another network call is still under way."},
    {kSockErrAlready, "A connection is already being made."},
    {kSockErrNotSocket, "The connection's socket is no longer valid."},
    {kSockErrNoDestination, "No address to send to was given."},
    {kSockErrMessageSize, "The message is too long for the network."},
    {kSockErrProtocolType, "The network does not offer this kind of connection."},
    {kSockErrNoProtocolOption, "The network does not know this option."},
    {kSockErrNoProtocol, "The network does not offer this protocol."},
    {kSockErrNoSocketType, "The network does not offer this kind of socket."},
    {kSockErrNotSupported, "The network cannot do this on this connection."},
    {kSockErrNoProtocolFamily, "The network does not offer this protocol family."},
    {kSockErrNoAddressFamily, "The network does not offer this kind of address."},
    {kSockErrAddressInUse, "That port is already in use by another program."},
    {kSockErrAddressNotAvailable, "That address is not one of this computer's."},
    {kSockErrNetworkDown, "The network is down."},
    {kSockErrNetworkUnreachable, "That network cannot be reached from here."},
    {kSockErrNetworkReset, "The connection was dropped by the network."},
    {kSockErrConnectionAborted, "The connection was broken off on this computer."},
    {kSockErrConnectionReset, "The other side closed the connection abruptly."},
    {kSockErrNoBuffers, "The computer ran short of memory for the network."},
    {kSockErrIsConnected, "The connection is already made."},
    {kSockErrNotConnected, "The connection is not made."},
    {kSockErrShutDown, "The connection has already been shut down."},
    {kSockErrTimedOut, "The server did not answer in time."},
    {kSockErrConnectionRefused, "Nothing answers on that port: is the server running?"},
    {kSockErrLoop, "The name leads round in a loop."},
    {kSockErrNameTooLong, "The name is too long."},
    {kSockErrHostDown, "The server's computer is down."},
    {kSockErrHostUnreachable, "The server's computer cannot be reached from here."},
    {kSockErrVersionNotSupported, "The network library is not of a version this program can use."},
    {kSockErrNotStarted, "The network library has not been started."},
    {kSockErrSystemCallFailed, "The system failed a network call."},
    {kSockErrHostNotFound, "No computer of that name was found."},
    {kSockErrTryAgain, "The name could not be looked up just now; try again later."},
    {kSockErrNoRecovery, "The name service failed for good."},
    {kSockErrNoAddress, "That name has no address the program can connect to."},
};

}  // namespace

// Searches the table from the top and returns a copy of the words. Success has no row, so callers
// should ask only about a real error.
std::string SocketErrorWords(int error) {
    for (const WordsEntry& entry : kWordsTable) {
        if (entry.number == error) {
            return entry.words;
        }
    }
    return "The network reported an error this program does not know.";
}

// Puts the explanation on a second line, with no line break after it: "Can't connect." with
// kSockErrTimedOut gives "Can't connect.", then "The server did not answer in time."
std::string WithErrorWords(const std::string& firstLine, int error) {
    return firstLine + "\n" + SocketErrorWords(error);
}

// EPIPE, for example, comes out as kSockErrConnectionReset, so a write to a closed connection
// reads the same as a reset. EINPROGRESS comes out as would-block, so kSockErrInProgress is never
// a result here.
int SocketErrorFromErrno(int err) {
    if (err == 0) {
        return 0;
    }
    for (const ErrnoEntry& entry : kErrnoTable) {
        if (entry.err == err) {
            return entry.number;
        }
    }
    // An errno without a row still counts as a failure and must not pass for 0.
    return kSockErrSystemCallFailed;
}

// Takes the EAI_ codes of getaddrinfo and getnameinfo, which are a separate set from errno:
// passing one to SocketErrorFromErrno would give a wrong number. The codes inside #ifdef are
// extensions that some systems or compile settings don't define.
int SocketErrorFromLookup(int gaiError) {
    switch (gaiError) {
        case 0:
            return 0;
        // A name that doesn't exist, a name server's final failure and a name without data all
        // look the same to the user: "No computer of that name was found."
        case EAI_NONAME:
        case EAI_FAIL:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            return kSockErrHostNotFound;
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            return kSockErrNoAddress;  // the name is known but has no address of the family asked
#endif
        case EAI_AGAIN:
            return kSockErrTryAgain;  // no name server answered this time
        case EAI_MEMORY:
            return kSockErrNoBuffers;
        // EAI_SYSTEM lands here too; the errno it points to is not looked at.
        default:
            return kSockErrNoRecovery;
    }
}

int GetSocketError() {
    return g_lastError;
}

// For numbers that don't follow from errno through the table. Connect uses it when a signal
// interrupts a connect: EINTR would map to kSockErrInterrupted, but the connect goes on, so it
// sets kSockErrWouldBlock.
void SetSocketError(int error) {
    g_lastError = error;
}

// errno must still be that of the failed call. Accept and Recv make other calls in between, so
// they save errno first and put it back before coming here. A recv that fails with EAGAIN thus
// stores and returns kSockErrWouldBlock.
int SetSocketErrorFromErrno() {
    const int error = SocketErrorFromErrno(errno);
    g_lastError = error;
    return error;
}

}  // namespace plat
