// CServerUnderTest: the built mervox-server started as a child process on a test home, with
// what the fault suite needs around it: a descriptor limit set in the child before it runs, its
// standard output on a descriptor of the test's choice (a file by default, or a pipe nobody
// reads), and readings of its open descriptors, resident memory and CPU time from /proc.
// Ownership: owned by the test; a server still running when it goes is killed.
// Threading: the test's main thread.
#pragma once

#include <sys/types.h>

#include <string>

class CServerUnderTest {
public:
    struct Options {
        long descriptorSoftLimit = 0;  // RLIMIT_NOFILE in the child; 0 leaves it
        long descriptorHardLimit = 0;  // 0: the same as the soft limit
        int standardOutput = -1;       // a descriptor for the child's standard output; -1: a file
    };

    explicit CServerUnderTest(const std::string& home) : m_home(home) {}
    CServerUnderTest(const std::string& home, const Options& options)
        : m_home(home), m_options(options) {}
    ~CServerUnderTest();
    CServerUnderTest(const CServerUnderTest&) = delete;
    CServerUnderTest& operator=(const CServerUnderTest&) = delete;

    bool Start();
    // Waits until the server says it listens (standard output in a file), or ends; true when it
    // listens.
    bool WaitListening(int timeoutMs);
    // Waits until the server ends; true when it did, with its wait status in m_status.
    bool WaitExit(int timeoutMs);
    // SIGTERM, then WaitExit.
    bool Terminate(int timeoutMs = 10000);
    bool IsRunning();

    pid_t Pid() const { return m_pid; }
    int OpenDescriptors() const;
    long ResidentKb() const;
    double CpuSeconds() const;
    std::string Output() const;  // standard output, when it goes to the file
    std::string Errors() const;  // standard error
    std::string Log() const;     // the event log

    int m_status = 0;

private:
    std::string ReadHomeFile(const std::string& name) const;

    std::string m_home;
    Options m_options;
    pid_t m_pid = -1;
};
