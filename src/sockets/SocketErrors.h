// The program's socket error numbers (10035 and up) and the "current socket error". The
// program's messages show socket errors as these numbers, so every failure of a socket call or a
// host look-up is translated here, in one table, from errno (or from the look-up's own error).
// Ownership: nothing to own. Threading: main thread only; the current error is one value for the
// process, as on the one thread of the program.
#pragma once

#include <string>

namespace plat {

constexpr int kSocketFailed = -1;
constexpr int kNoSocket = -1;

constexpr int kSockErrInterrupted = 10004;
constexpr int kSockErrBadDescriptor = 10009;
constexpr int kSockErrAccess = 10013;
constexpr int kSockErrBadAddress = 10014;
constexpr int kSockErrInvalid = 10022;
constexpr int kSockErrTooManyFiles = 10024;
constexpr int kSockErrWouldBlock = 10035;
constexpr int kSockErrInProgress = 10036;
constexpr int kSockErrAlready = 10037;
constexpr int kSockErrNotSocket = 10038;
constexpr int kSockErrNoDestination = 10039;
constexpr int kSockErrMessageSize = 10040;
constexpr int kSockErrProtocolType = 10041;
constexpr int kSockErrNoProtocolOption = 10042;
constexpr int kSockErrNoProtocol = 10043;
constexpr int kSockErrNoSocketType = 10044;
constexpr int kSockErrNotSupported = 10045;
constexpr int kSockErrNoProtocolFamily = 10046;
constexpr int kSockErrNoAddressFamily = 10047;
constexpr int kSockErrAddressInUse = 10048;
constexpr int kSockErrAddressNotAvailable = 10049;
constexpr int kSockErrNetworkDown = 10050;
constexpr int kSockErrNetworkUnreachable = 10051;
constexpr int kSockErrNetworkReset = 10052;
constexpr int kSockErrConnectionAborted = 10053;
constexpr int kSockErrConnectionReset = 10054;
constexpr int kSockErrNoBuffers = 10055;
constexpr int kSockErrIsConnected = 10056;
constexpr int kSockErrNotConnected = 10057;
constexpr int kSockErrShutDown = 10058;
constexpr int kSockErrTimedOut = 10060;
constexpr int kSockErrConnectionRefused = 10061;
constexpr int kSockErrLoop = 10062;
constexpr int kSockErrNameTooLong = 10063;
constexpr int kSockErrHostDown = 10064;
constexpr int kSockErrHostUnreachable = 10065;
constexpr int kSockErrVersionNotSupported = 10092;
constexpr int kSockErrNotStarted = 10093;
constexpr int kSockErrSystemCallFailed = 10107;  // a failure the table has no better number for
constexpr int kSockErrHostNotFound = 11001;
constexpr int kSockErrTryAgain = 11002;
constexpr int kSockErrNoRecovery = 11003;
constexpr int kSockErrNoAddress = 11004;

// The socket error number for an errno value (0 stays 0).
int SocketErrorFromErrno(int err);

// The socket error number for a failure of a name look-up (getaddrinfo's EAI_ codes; 0 stays 0).
int SocketErrorFromLookup(int gaiError);

// The error of the last failed socket call or look-up request, and its setter.
int GetSocketError();
void SetSocketError(int error);

// Makes the translation of errno the current error and returns it.
int SetSocketErrorFromErrno();

// What a socket or look-up error number means, in plain words for the user, as one sentence;
// an unknown number gets a sentence that says so.
std::string SocketErrorWords(int error);
// A message that shows an error number: firstLine as it stands, then a line break and the
// number's plain words.
std::string WithErrorWords(const std::string& firstLine, int error);

}  // namespace plat
