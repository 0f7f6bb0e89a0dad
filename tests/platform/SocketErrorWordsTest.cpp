// Error numbers in words: every number the socket layer and the look-ups can report has its own
// plain sentence, and a message keeps its first line as it was and adds the words below it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/WinSockErrors.h"

namespace {

TEST(SocketErrorWords, TheCommonFailuresReadAsAUserWouldSayThem) {
    const struct {
        int error;
        const char* words;
    } cases[] = {
        {plat::WSAHOST_NOT_FOUND, "No computer of that name was found."},
        {plat::WSAECONNREFUSED, "Nothing answers on that port: is the server running?"},
        {plat::WSAETIMEDOUT, "The server did not answer in time."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(plat::SocketErrorWords(c.error), c.words);
    }
    EXPECT_EQ(plat::WithErrorWords("Couldn't find this: 11001", plat::WSAHOST_NOT_FOUND),
              "Couldn't find this: 11001\nNo computer of that name was found.");
}

TEST(SocketErrorWords, EveryNumberTheLayerProducesHasSentenceOfItsOwn) {
    const int numbers[] = {
        plat::WSAEINTR,           plat::WSAEBADF,          plat::WSAEACCES,
        plat::WSAEFAULT,          plat::WSAEINVAL,         plat::WSAEMFILE,
        plat::WSAEWOULDBLOCK,     plat::WSAEINPROGRESS,    plat::WSAEALREADY,
        plat::WSAENOTSOCK,        plat::WSAEDESTADDRREQ,   plat::WSAEMSGSIZE,
        plat::WSAEPROTOTYPE,      plat::WSAENOPROTOOPT,    plat::WSAEPROTONOSUPPORT,
        plat::WSAESOCKTNOSUPPORT, plat::WSAEOPNOTSUPP,     plat::WSAEPFNOSUPPORT,
        plat::WSAEAFNOSUPPORT,    plat::WSAEADDRINUSE,     plat::WSAEADDRNOTAVAIL,
        plat::WSAENETDOWN,        plat::WSAENETUNREACH,    plat::WSAENETRESET,
        plat::WSAECONNABORTED,    plat::WSAECONNRESET,     plat::WSAENOBUFS,
        plat::WSAEISCONN,         plat::WSAENOTCONN,       plat::WSAESHUTDOWN,
        plat::WSAETIMEDOUT,       plat::WSAECONNREFUSED,   plat::WSAELOOP,
        plat::WSAENAMETOOLONG,    plat::WSAEHOSTDOWN,      plat::WSAEHOSTUNREACH,
        plat::WSAVERNOTSUPPORTED, plat::WSANOTINITIALISED, plat::WSASYSCALLFAILURE,
        plat::WSAHOST_NOT_FOUND,  plat::WSATRY_AGAIN,      plat::WSANO_RECOVERY,
        plat::WSANO_DATA,
    };
    const std::string unknown = plat::SocketErrorWords(1);
    std::set<std::string> sentences;
    for (int number : numbers) {
        SCOPED_TRACE(number);
        const std::string words = plat::SocketErrorWords(number);
        EXPECT_NE(words, unknown);
        EXPECT_EQ(words.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(words.back(), words.back() == '?' ? '?' : '.');
        sentences.insert(words);
    }
    // Two numbers may mean the same to a user (a dead socket handle), but not many.
    EXPECT_GE(sentences.size(), std::size(numbers) - 1);
    // Whatever errno a call fails with, its number is one of these.
    for (int err = 1; err < 134; ++err) {
        const int number = plat::WinSockErrorFromErrno(err);
        EXPECT_NE(plat::SocketErrorWords(number), unknown) << "errno " << err;
    }
}

}  // namespace
