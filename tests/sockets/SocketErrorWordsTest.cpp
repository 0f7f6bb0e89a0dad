// Error numbers in words: every number the socket layer and the look-ups can report has its own
// plain sentence, and a message keeps its first line as it was and adds the words below it.
#include <gtest/gtest.h>
#include <netdb.h>

#include <set>
#include <string>

#include "sockets/SocketErrors.h"

namespace {

TEST(SocketErrorWords, TheCommonFailuresReadAsAUserWouldSayThem) {
    const struct {
        int error;
        const char* words;
    } cases[] = {
        {plat::kSockErrHostNotFound, "No computer of that name was found."},
        {plat::kSockErrConnectionRefused, "Nothing answers on that port: is the server running?"},
        {plat::kSockErrTimedOut, "The server did not answer in time."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(plat::SocketErrorWords(c.error), c.words);
    }
    EXPECT_EQ(plat::WithErrorWords("Couldn't find this: 11001", plat::kSockErrHostNotFound),
              "Couldn't find this: 11001\nNo computer of that name was found.");
}

TEST(SocketErrorWords, EveryNumberTheLayerProducesHasSentenceOfItsOwn) {
    const int numbers[] = {
        plat::kSockErrInterrupted,
        plat::kSockErrBadDescriptor,
        plat::kSockErrAccess,
        plat::kSockErrBadAddress,
        plat::kSockErrInvalid,
        plat::kSockErrTooManyFiles,
        plat::kSockErrWouldBlock,
        plat::kSockErrInProgress,
        plat::kSockErrAlready,
        plat::kSockErrNotSocket,
        plat::kSockErrNoDestination,
        plat::kSockErrMessageSize,
        plat::kSockErrProtocolType,
        plat::kSockErrNoProtocolOption,
        plat::kSockErrNoProtocol,
        plat::kSockErrNoSocketType,
        plat::kSockErrNotSupported,
        plat::kSockErrNoProtocolFamily,
        plat::kSockErrNoAddressFamily,
        plat::kSockErrAddressInUse,
        plat::kSockErrAddressNotAvailable,
        plat::kSockErrNetworkDown,
        plat::kSockErrNetworkUnreachable,
        plat::kSockErrNetworkReset,
        plat::kSockErrConnectionAborted,
        plat::kSockErrConnectionReset,
        plat::kSockErrNoBuffers,
        plat::kSockErrIsConnected,
        plat::kSockErrNotConnected,
        plat::kSockErrShutDown,
        plat::kSockErrTimedOut,
        plat::kSockErrConnectionRefused,
        plat::kSockErrLoop,
        plat::kSockErrNameTooLong,
        plat::kSockErrHostDown,
        plat::kSockErrHostUnreachable,
        plat::kSockErrVersionNotSupported,
        plat::kSockErrNotStarted,
        plat::kSockErrSystemCallFailed,
        plat::kSockErrHostNotFound,
        plat::kSockErrTryAgain,
        plat::kSockErrNoRecovery,
        plat::kSockErrNoAddress,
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
        const int number = plat::SocketErrorFromErrno(err);
        EXPECT_NE(plat::SocketErrorWords(number), unknown) << "errno " << err;
    }
}

// A look-up's own failures: a name that does not exist, one that cannot be looked up just now
// (no name server answers: worth trying again) and the rest.
TEST(SocketErrorWords, LookUpFailuresHaveTheNumbersOfWhatWentWrong) {
    const struct {
        int gaiError;
        int number;
    } cases[] = {
        {EAI_NONAME, plat::kSockErrHostNotFound},  {EAI_FAIL, plat::kSockErrHostNotFound},
        {EAI_AGAIN, plat::kSockErrTryAgain},       {EAI_MEMORY, plat::kSockErrNoBuffers},
        {EAI_SERVICE, plat::kSockErrNoRecovery},
#ifdef EAI_ADDRFAMILY
        {EAI_ADDRFAMILY, plat::kSockErrNoAddress},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gaiError);
        EXPECT_EQ(plat::SocketErrorFromLookup(c.gaiError), c.number);
    }
    EXPECT_EQ(plat::SocketErrorFromLookup(0), 0);
}

}  // namespace
