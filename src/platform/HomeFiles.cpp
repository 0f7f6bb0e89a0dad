#include "platform/HomeFiles.h"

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
    // Tested before error, because a missing path can set error as well.
    if (status.type() == fs::file_type::not_found) {
        return true;
    }
    if (error || status.type() != fs::file_type::directory) {
        return false;
    }
    return fs::is_empty(path, error) && !error;
}

bool ReadTextFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file sets failbit on content, not on in, so it still counts as read and gives empty
    // text.
    if (in.bad()) {
        return false;
    }
    text = content.str();
    return true;
}

bool ReplaceTextFile(const std::string& path, const std::string& text) {
    // Through a link to the file it names, so that the link stays; the new copy is made beside
    // that file (the rename must not cross file systems) with the file's permissions.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat status {};
    const bool existed = ::stat(target.c_str(), &status) == 0;
    const std::string temporary = target + ".new";
    // A copy left by an earlier failure, or anything else of that name, is removed, never
    // written through.
    ::unlink(temporary.c_str());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool written = !existed || ::fchmod(fd, status.st_mode & 07777) == 0;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string GetLoginName() {
    // Looks up the effective user id, which can differ from the real one in a set-user-ID process.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) {
        return entry->pw_name;
    }
    const char* user = std::getenv("USER");
    return user ? std::string(user) : std::string();
}

uint32_t RandomWord() {
    uint32_t word = 0;
    // A failed or short read falls through to random_device.
    if (getrandom(&word, sizeof word, 0) == static_cast<ssize_t>(sizeof word)) {
        return word;
    }
    std::random_device device;
    return static_cast<uint32_t>(device());
}

}  // namespace plat
