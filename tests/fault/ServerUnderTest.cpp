/*
 * Runs the server binary as a child process and observes it from outside, through waitpid, the
 * files it writes in the test home, and /proc. Start sets m_pid, on which the waiting, signalling
 * and /proc calls depend. IsRunning notices an exit: it keeps the wait status and puts m_pid back
 * to -1. WaitListening and WaitExit poll through it, so the status is there once they have seen
 * the end. The /proc readings need a live process, while the home files stay readable afterwards.
 */
#include "ServerUnderTest.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// A file that cannot be opened reads as an empty string. Reading to the end suits /proc, whose
// files report no size.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CServerUnderTest::~CServerUnderTest() {
    // The guard matters: kill with pid -1 would signal every process the user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool CServerUnderTest::Start() {
    const std::string program = MERVOX_BINARY_DIR "/mervox-server";
    const std::string outPath = m_home + "/server.out";
    const std::string errPath = m_home + "/server.err";
    // Everything the child needs is made before the fork: after it only system calls run.
    std::string asan = "ASAN_OPTIONS=";
    // An inherited "detect_leaks=0" becomes "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=1";
    // the last setting wins over an earlier one of the same name.
    if (const char* options = std::getenv("ASAN_OPTIONS")) {
        asan += options;
        asan += ':';
    }
    // The memory figures are the server's own, not freed blocks the sanitizer holds back.
    asan += "quarantine_size_mb=1";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(asan);
    std::vector<char*> envp;
    // These pointers lead into the strings of environment, which must not grow or change from here
    // on.
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string home = m_home;
    std::string flag = "--home";
    std::string name = program;
    char* argv[] = {name.data(), flag.data(), home.data(), nullptr};
    // Truncating matters to WaitListening: a line left by an earlier run on this home would match
    // at once.
    const int out = m_options.standardOutput >= 0
                        ? m_options.standardOutput
                        : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0) {
        return false;
    }
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(m_options.descriptorSoftLimit);
    limit.rlim_max =
        static_cast<rlim_t>(m_options.descriptorHardLimit > 0 ? m_options.descriptorHardLimit
                                                              : m_options.descriptorSoftLimit);

    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::closefrom(3);  // the test's sockets are not the server's
        // A hard limit given without a soft one has no effect.
        if (m_options.descriptorSoftLimit > 0) {
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    // A descriptor passed in the options stays open here and remains the caller's.
    if (m_options.standardOutput < 0) {
        ::close(out);
    }
    ::close(err);
    // True means only that the fork worked: a failed execve shows later as exit code 127 in
    // m_status.
    return m_pid > 0;
}

bool CServerUnderTest::IsRunning() {
    if (m_pid <= 0) {
        return false;
    }
    const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
    if (done == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

bool CServerUnderTest::WaitListening(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Output is looked at before the process, so a server that announced itself and then ended
        // still counts as listening.
        if (Output().find("listening for clients on port") != std::string::npos) {
            return true;
        }
        if (!IsRunning()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool CServerUnderTest::WaitExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool CServerUnderTest::Terminate(int timeoutMs) {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
    }
    // A server that ignores SIGTERM gives false and keeps running until the destructor kills it.
    return WaitExit(timeoutMs);
}

int CServerUnderTest::OpenDescriptors() const {
    const std::string path = "/proc/" + std::to_string(m_pid) + "/fd";
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // Skips "." and ".."; the other entries are one per open descriptor.
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(dir);
    return count;
}

long CServerUnderTest::ResidentKb() const {
    std::istringstream status(ReadWhole("/proc/" + std::to_string(m_pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // "VmRSS:   5120 kB" gives 5120: strtol skips the blanks and stops at the unit.
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

double CServerUnderTest::CpuSeconds() const {
    const std::string stat = ReadWhole("/proc/" + std::to_string(m_pid) + "/stat");
    // The command name may itself hold spaces and parentheses, so the last ')' ends it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // After the command name: state is field 3, user time 14, system time 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    // With 100 ticks a second, 150 user and 50 system ticks give 2.0.
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string CServerUnderTest::ReadHomeFile(const std::string& name) const {
    return ReadWhole(m_home + "/" + name);
}

std::string CServerUnderTest::Output() const {
    return ReadHomeFile("server.out");
}

std::string CServerUnderTest::Errors() const {
    return ReadHomeFile("server.err");
}

std::string CServerUnderTest::Log() const {
    return ReadHomeFile("LOGFILE.LOG");
}
