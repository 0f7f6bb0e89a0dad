#include "platform/ModuleFile.h"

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
        // readlink cuts a long path without an error, so a length equal to the buffer size may be
        // a cut path; only a shorter one is accepted, and otherwise the buffer doubles, 4096 to
        // 8192 and on.
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string GetModuleFileName() {
    if (!g_fileName.empty()) {
        return g_fileName;
    }
    const std::string exe = ReadExecutablePath();
    std::string home = g_home;
    if (home.empty()) {
        const char* env = std::getenv("MERVOX_HOME");
        if (env) {
            home = env;
        }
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

void SetModuleHome(const std::string& dir) {
    g_home = dir;
}

void SetModuleFileName(const std::string& path) {
    g_fileName = path;
}

}  // namespace plat
