#include "os/HomeFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace plat {

namespace fs = std::filesystem;

bool CopyMissingFiles(const std::string& from, const std::string& to) {
    std::error_code error;
    if (!fs::is_directory(from, error)) {
        return false;
    }
    fs::create_directories(to, error);
    if (error) {
        return false;
    }
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::skip_existing, error);
    return !error;
}

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool IsMissingOrEmptyDirectory(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        return true;
    }
    if (error || status.type() != fs::file_type::directory) {
        return false;
    }
    return fs::is_empty(path, error) && !error;
}

bool PathExists(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return status.type() != fs::file_type::not_found;
}

bool ReadTextFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    text = content.str();
    return true;
}

bool ReplaceTextFile(const std::string& path, const std::string& text, FileMode mode) {
    // Through a link to the file it names, so that the link stays; the new copy is made beside
    // that file (the rename must not cross file systems) with the file's permissions. A link to
    // nothing is refused rather than replaced by a file, and so is anything but a regular file.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    } else {
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0) {
            return false;  // a link to nothing, or a loop of links
        }
    }
    struct stat status {};
    const bool existed = ::stat(target.c_str(), &status) == 0;
    if (existed && !S_ISREG(status.st_mode)) {
        return false;
    }
    // A name of its own, made by mkostemp with O_EXCL and mode 0600: a file or link already
    // there is never written through, and two programs saving at once never share a copy.
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The old permission bits (not set-user or set-group); where the file system refuses them,
    // the copy keeps 0600, readable by its owner only.
    if (existed && mode == FileMode::kKeep) {
        (void)::fchmod(fd, status.st_mode & 0777);
    }
    bool written = true;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    // On disk before the rename, so that a crash leaves the old content or the new, never an
    // empty file.
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string GetLoginName() {
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) {
        return entry->pw_name;
    }
    const char* user = std::getenv("USER");
    return user ? std::string(user) : std::string();
}

uint32_t RandomWord() {
    uint32_t word = 0;
    if (getrandom(&word, sizeof word, 0) == static_cast<ssize_t>(sizeof word)) {
        return word;
    }
    std::random_device device;
    return static_cast<uint32_t>(device());
}

}  // namespace plat
