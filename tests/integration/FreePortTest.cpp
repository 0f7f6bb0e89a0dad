// The ports that tests choose for their servers: a port one test process holds is never handed
// to another test process running beside it, as ctest -j and several fuzzers do.
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestHome.h"

TEST(FreePort, NeverGivesAnotherProcessAPortThisOneHolds) {
    std::set<uint16_t> mine;
    for (int i = 0; i < 64; ++i) {
        const uint16_t port = CTestHome::FreePort();
        ASSERT_NE(port, 0);
        mine.insert(port);
    }
    EXPECT_EQ(mine.size(), 64u);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Far more choices than the range holds of this process's ports: without the hold, some
        // of them would come up again.
        ::close(ends[0]);
        for (int i = 0; i < 3000; ++i) {
            const uint16_t port = CTestHome::FreePort();
            if (::write(ends[1], &port, sizeof port) != sizeof port) {
                ::_exit(2);
            }
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::vector<uint16_t> theirs;
    uint16_t port = 0;
    while (::read(ends[0], &port, sizeof port) == sizeof port) {
        theirs.push_back(port);
    }
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(theirs.size(), 3000u);
    int shared = 0;
    for (uint16_t chosen : theirs) {
        EXPECT_NE(chosen, 0);
        shared += mine.count(chosen) > 0 ? 1 : 0;
    }
    EXPECT_EQ(shared, 0);
}
