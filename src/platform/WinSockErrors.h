// The program's socket error numbers (10035 and up) and the "current socket error". The
// program's messages show socket errors as these numbers, so every failure of a socket call or a
// host look-up is translated here, in one table, from errno (or from the look-up's own error).
// Ownership: nothing to own. Threading: main thread only; the current error is one value for the
// process, as on the one thread of the program.
#pragma once

#include <string>

namespace plat {

constexpr int SOCKET_ERROR = -1;
constexpr int INVALID_SOCKET = -1;

constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSASYSCALLFAILURE = 10107;  // a failure the table has no better number for
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The socket error number for an errno value (0 stays 0).
int WinSockErrorFromErrno(int err);

// The error of the last failed socket call or look-up request, and its setter.
int WSAGetLastError();
void WSASetLastError(int error);

// Makes the translation of errno the current error and returns it.
int SetLastErrorFromErrno();

// What a socket or look-up error number means, in plain words for the user, as one sentence;
// an unknown number gets a sentence that says so.
std::string SocketErrorWords(int error);
// A message that shows an error number: firstLine as it stands, then a line break and the
// number's plain words.
std::string WithErrorWords(const std::string& firstLine, int error);

}  // namespace plat
