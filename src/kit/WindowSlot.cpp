#include "kit/WindowSlot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace plat {

namespace {

constexpr int kSlotCount = 16;

std::string SlotDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/mervox";
    }
    return "/tmp/mervox-" + std::to_string(static_cast<unsigned long>(getuid()));
}

}  // namespace

CWindowSlot::CWindowSlot() {
    const std::string dir = SlotDirectory();
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return;
    }
    struct stat info {};
    // A directory that is not this user's own (possible under /tmp) is not used.
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        return;
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::string path = dir + "/window-" + std::to_string(slot) + ".lock";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            continue;
        }
        // A lock belongs to its open file: a second window of this very process is told apart.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            m_slot = slot;
            return;
        }
        close(fd);
    }
}

CWindowSlot::~CWindowSlot() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

}  // namespace plat
