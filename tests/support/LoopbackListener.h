// CLoopbackListener: a raw POSIX listening socket on 127.0.0.1 with an ephemeral port, for tests
// that need a server end independent of the program's socket classes.
// Ownership: owned by the test that makes it; closes its descriptor when destroyed.
// Threading: the test's main thread only.
#pragma once

#include <cstdint>

class CLoopbackListener {
public:
    CLoopbackListener();
    ~CLoopbackListener();
    CLoopbackListener(const CLoopbackListener&) = delete;
    CLoopbackListener& operator=(const CLoopbackListener&) = delete;

    uint16_t Port() const { return m_port; }  // host order
    // The descriptor of a waiting connection, or -1.
    int Accept();

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};
