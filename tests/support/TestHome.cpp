#include "TestHome.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "os/ModuleFile.h"

namespace {

std::string OwnProgramName() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return exe.stem().string();
}

}  // namespace

CTestHome::CTestHome(const std::string& iniText, const std::string& programName) {
    // Capitals in the template keep the program honest about letter case in paths.
    char pattern[] = "/tmp/MervoxHome-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_dir = made ? made : "/tmp";
    const std::string name = programName.empty() ? OwnProgramName() : programName;
    WriteFile(name + ".INI", iniText);
}

CTestHome::~CTestHome() {
    if (m_dir != "/tmp") {
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
}

void CTestHome::WriteFile(const std::string& relativePath, const std::string& content) const {
    const std::filesystem::path path = std::filesystem::path(m_dir) / relativePath;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string CTestHome::ReadFile(const std::string& relativePath) const {
    std::ifstream in(std::filesystem::path(m_dir) / relativePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void CTestHome::Use() const {
    plat::SetModuleHome(m_dir);
}

uint16_t CTestHome::FreePort() {
    // Chosen below the system's range of ephemeral ports (32768 and up on Linux): a port handed
    // out by bind(0) comes from that range, which every outgoing connection of the machine also
    // takes its local port from, so a test server could find its port taken by some client's
    // connection before it listens. Below it, only another test choosing the same port can, and
    // that is kept out by a lock on a file named for the port, which this process holds from the
    // choice until it ends, or until it has chosen kHeld more ports: tests run side by side (ctest
    // -j, several fuzzers, several checkouts) never get the same port while both may use it.
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000;
    constexpr size_t kHeld = 64;
    static std::minstd_rand pick(static_cast<unsigned>(getpid()) ^ std::random_device{}());
    static std::deque<int> held;  // lock files of the ports chosen last, oldest first
    const char* tmp = std::getenv("TMPDIR");
    const std::string locks = std::string(tmp && *tmp ? tmp : "/tmp") + "/mervox-test-ports";
    ::mkdir(locks.c_str(), 01777);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<uint16_t>(kFirst + static_cast<int>(pick() % kCount));
        const std::string lockPath = locks + "/" + std::to_string(port);
        const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue;  // another test process has it
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (lock >= 0) {
                ::close(lock);
            }
            break;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(port);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (!free) {
            if (lock >= 0) {
                ::close(lock);
            }
            continue;
        }
        if (lock >= 0) {
            held.push_back(lock);
            if (held.size() > kHeld) {
                ::close(held.front());
                held.pop_front();
            }
        }
        return port;
    }
    return 0;
}

std::string CTestHome::NoTlsPortUnlessGiven(const std::string& startupKeys) {
    return startupKeys.find("tls_port=") == std::string::npos ? "tls_port=0\n" : "";
}
