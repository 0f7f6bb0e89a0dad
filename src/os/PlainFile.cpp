#include "os/PlainFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/Format.h"

namespace plat {

namespace {

// The reasons in the program's own words, the same whatever the process locale.
std::string Reason(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "no such file";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ELOOP:
            return "too many symbolic links";
        case ENAMETOOLONG:
            return "name too long";
        case EMFILE:
        case ENFILE:
            return "too many open files";
        case ENOMEM:
            return "out of memory";
        default:
            return Format("error %d", error);
    }
}

}  // namespace

std::FILE* OpenPlainFile(const std::string& path, std::string& reason) {
    // Non-blocking, so that a named pipe without a writer does not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = Reason(errno);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        reason = "not a plain file";
        return nullptr;
    }
    // The flag means nothing to a plain file; it goes, so that the stream is an ordinary one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        reason = Reason(errno);
        ::close(fd);
        return nullptr;
    }
    reason.clear();
    return file;
}

}  // namespace plat
