#include "TestHome.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ModuleFile.h"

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
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}
