/*
 * Writes files by walking down from the root one directory descriptor at a time, not by one joined
 * path, so that a link standing where a directory should be stops the walk. WriteFileBelow and
 * AppendFileBelow differ only in the open flags they give to WriteBelow, which checks the name,
 * opens the directories, writes and closes. Failures travel in errno, which is saved around the
 * closes in between because close may change it. BytesInSubfolders walks with descriptors in the
 * same way to add up sizes.
 */
#include "os/FileStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

// Makes path and its parents (mkdir -p); true when it is a directory afterwards.
bool MakeDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Starts at 1 so that the leading '/' is not taken for an empty name: "/a/b/c" makes "/a",
    // then "/a/b". Failures are passed over here, since the last mkdir and the stat below decide
    // the result.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        ::mkdir(path.substr(0, at).c_str(), 0777);
    }
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        return false;
    }
    // EEXIST is also what a plain file at path gives, so the type has to be looked at.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Opens root, then each of dirs below it (made when missing), never following a link; the
// descriptor of the last, or -1 with errno set.
int OpenDirectoryBelow(const std::string& root, const std::vector<std::string>& dirs) {
    if (!MakeDirectories(root)) {
        return -1;
    }
    // The root itself may be a link, as there is no O_NOFOLLOW here; only the names below it are
    // held to that.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& dir : dirs) {
        if (fd < 0) {
            return -1;
        }
        if (!IsPlainFileName(dir)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        // EEXIST says only that something has this name; the openat below settles whether it is a
        // real directory.
        if (::mkdirat(fd, dir.c_str(), 0777) != 0 && errno != EEXIST) {
            int saved = errno;
            ::close(fd);
            errno = saved;
            return -1;
        }
        // The new descriptor is taken before the old one is closed, as it is looked up relative to
        // it. When this fails, fd becomes -1 and the next turn or the final return passes that on
        // with errno kept.
        int next = ::openat(fd, dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int saved = errno;
        ::close(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

// One write may take less than it was given: if 10 of 16 bytes go out, the next turn offers the
// other 6. A signal that interrupts the call costs only a retry.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, at, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteBelow(const std::string& root, const std::vector<std::string>& dirs,
                const std::string& name, const void* data, size_t size, int flags, int* error) {
    auto fail = [error](int code) {
        if (error != nullptr) {
            *error = code;
        }
        return false;
    };
    // Checked before the walk, so that a bad name leaves no new directories behind.
    if (!IsPlainFileName(name)) {
        return fail(EINVAL);
    }
    int dirFd = OpenDirectoryBelow(root, dirs);
    if (dirFd < 0) {
        return fail(errno);
    }
    int fd = ::openat(dirFd, name.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    int saved = errno;
    ::close(dirFd);
    if (fd < 0) {
        return fail(saved);
    }
    bool written = WriteAll(fd, data, size);
    saved = errno;
    // close may be the first to report a failed write, so success needs it too; an earlier write
    // error is kept over the one from close.
    if (::close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    return written ? true : fail(saved);
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool WriteFileBelow(const std::string& root, const std::vector<std::string>& dirs,
                    const std::string& name, const void* data, size_t size, bool exclusive,
                    int* error) {
    // With O_EXCL the open itself refuses an existing name, so no other program can slip a file in
    // between a check and the write.
    return WriteBelow(root, dirs, name, data, size, O_CREAT | (exclusive ? O_EXCL : O_TRUNC),
                      error);
}

bool AppendFileBelow(const std::string& root, const std::vector<std::string>& dirs,
                     const std::string& name, const void* data, size_t size, int* error) {
    return WriteBelow(root, dirs, name, data, size, O_CREAT | O_APPEND, error);
}

namespace {

// Calls visit with the directory's descriptor and the name of each entry of the directory fd,
// which it takes over and closes.
template <class Visit>
void ForEachEntry(int fd, Visit visit) {
    // On success the directory stream owns fd and closedir closes it; only when fdopendir fails is
    // it still ours to close.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        visit(::dirfd(dir), name);
    }
    ::closedir(dir);
}

}  // namespace

uint64_t BytesInSubfolders(const std::string& root, const std::string& name) {
    if (!IsPlainFileName(name)) {
        return 0;
    }
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        return 0;
    }
    uint64_t total = 0;
    ForEachEntry(rootFd, [&](int parent, const std::string& folder) {
        const int folderFd =
            ::openat(parent, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0) {
            return;
        }
        const int dayFd =
            ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folderFd);
        if (dayFd < 0) {
            return;
        }
        ForEachEntry(dayFd, [&](int day, const std::string& file) {
            struct stat info {};
            // The link itself is looked at, not its target, so links add nothing, and neither do
            // directories inside the folder.
            if (::fstatat(day, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode)) {
                total += static_cast<uint64_t>(info.st_size);
            }
        });
    });
    return total;
}

// Takes path as it is: links are followed and missing directories are not made. The old content is
// cut off at the open, so a write that fails does not bring it back.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, int* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return false;
    }
    bool written = WriteAll(fd, data, size);
    int saved = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written && error != nullptr) {
        *error = saved;
    }
    return written;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

}  // namespace plat
