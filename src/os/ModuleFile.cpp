#include "os/ModuleFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace plat {

namespace {

std::string g_home;
std::string g_fileName;

std::string ReadExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return std::string();
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::string GetProgramPath() {
    if (!g_fileName.empty()) {
        return g_fileName;
    }
    const std::string exe = ReadExecutablePath();
    std::string home = g_home;
    if (home.empty()) {
        home = GetHomeVariable();
    }
    if (home.empty()) {
        return exe;
    }
    const size_t slash = exe.rfind('/');
    const std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
    if (home.back() == '/' && home.size() > 1) {
        home.pop_back();
    }
    return home == "/" ? "/" + name : home + "/" + name;
}

std::string GetHomeVariable() {
    return Variable("MERVOX_HOME");
}

std::string GetInstalledDataDir() {
    const std::string exe = ReadExecutablePath();
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    const std::string dir = exe.substr(0, slash);
    const size_t parent = dir.rfind('/');
    if (parent == std::string::npos || dir.substr(parent) != "/bin") {
        return std::string();
    }
    const std::string data = dir.substr(0, parent) + "/share/mervox";
    return IsDirectory(data) ? data : std::string();
}

std::string GetUserDataDir() {
    const std::string xdg = Variable("XDG_DATA_HOME");
    if (!xdg.empty() && xdg[0] == '/') {
        return xdg;
    }
    const std::string home = Variable("HOME");
    if (!home.empty() && home[0] == '/') {
        return (home == "/" ? std::string() : home) + "/.local/share";
    }
    return std::string();
}

void SetModuleHome(const std::string& dir) {
    g_home = dir;
}

void SetProgramPath(const std::string& path) {
    g_fileName = path;
}

}  // namespace plat
