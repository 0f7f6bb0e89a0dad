/*
 * Reports file-system failures through return values, using the error_code forms of the library
 * calls. Text is read and written in binary mode, so its bytes stay unchanged. The login name and
 * the random word each have a second source for when the first fails.
 */
#include "platform/HomeFiles.h"

#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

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
    // Kept in the same directory as path, because rename cannot move a file across file systems.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) ||
            !out.flush()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    // The stream is closed by now, so path goes from the complete old content straight to the
    // complete new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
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
