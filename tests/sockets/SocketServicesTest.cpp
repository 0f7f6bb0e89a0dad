// The socket library's start and the host look-ups' end.
#include <arpa/inet.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "sockets/HostLookup.h"
#include "sockets/SocketLibrary.h"

namespace {

TEST(SocketLibrary, StartsVersionOneOneWithTheOpenFileLimit) {
    plat::SocketLibraryInfo data{};
    ASSERT_EQ(plat::StartSocketLibrary(0x0101, &data), 0);
    EXPECT_EQ(data.version, 0x0101);
    EXPECT_STREQ(data.description, "POSIX sockets on Linux");
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t expected = limit.rlim_cur > 0xFFFF ? 0xFFFF : limit.rlim_cur;
    EXPECT_EQ(data.maxSockets, expected);
    EXPECT_EQ(plat::StopSocketLibrary(), 0);

    plat::SocketLibraryInfo old{};
    EXPECT_NE(plat::StartSocketLibrary(0x0001, &old), 0);
}

// A look-up that is cancelled (as a closing connection does) still runs on to its end. The
// test ends at once after the cancel, as a short-lived program would: the end of the program
// must not leave it half delivered (the leak check of the sanitizer build would report it).
TEST(HostLookup, CancelledLookupsAreFinishedBeforeTheProgramEnds) {
    const uint32_t addr = htonl(0x7F000002);  // 127.0.0.2
    const uint32_t handle = plat::StartAddressLookup(addr);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(plat::CancelLookup(handle), 0);
    EXPECT_NE(plat::CancelLookup(handle), 0);  // once only
}

// A look-up stuck in the resolver (a name server that does not answer, a loaded machine) does
// not hold the program's end beyond the time given; its late answer goes nowhere, and look-ups
// asked for afterwards are answered as before.
TEST(HostLookup, LookupStuckInTheResolverDoesNotHoldTheEnd) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    std::future<void> resolving = entered.get_future();
    std::promise<void> answered;
    std::future<void> answerGiven = answered.get_future();
    plat::SetHostResolver([released, &entered, &answered](const std::string& name, uint32_t addr) {
        plat::HostAnswer answer;
        answer.entry.name = name;
        answer.entry.addr = addr;
        // A look-up that an earlier test of this program left running is answered at once.
        if (name != "stuck.example") {
            return answer;
        }
        entered.set_value();
        released.wait();
        answered.set_value();
        return answer;
    });
    ASSERT_NE(plat::StartNameLookup("stuck.example"), 0u);
    resolving.wait();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(plat::FinishHostLookups(50));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    release.set_value();
    answerGiven.wait();
    plat::SetHostResolver(nullptr);

    struct Sink : plat::CHostLookupSink {
        uint32_t handle = 0;
        int error = -1;
        plat::HostEntry entry;
        void OnHostLookup(uint32_t h, int e, int, const plat::HostEntry& found) override {
            handle = h;
            error = e;
            entry = found;
        }
    } sink;
    plat::SetHostLookupSink(&sink);
    const uint32_t addr = htonl(0x7F000001);
    const uint32_t handle = plat::StartAddressLookup(addr);
    ASSERT_NE(handle, 0u);
    QElapsedTimer clock;
    clock.start();
    while (sink.handle == 0 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(sink.handle, handle);
    EXPECT_EQ(sink.error, 0);
    EXPECT_EQ(sink.entry.addr, addr);
    EXPECT_FALSE(sink.entry.name.empty());
    plat::SetHostLookupSink(nullptr);
}

}  // namespace
