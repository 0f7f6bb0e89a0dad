#include "os/OwnerOnlyFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "os/HomeFiles.h"

namespace plat {

bool WriteOwnerOnlyFile(const std::string& path, const std::string& text) {
    if (!ReplaceTextFile(path, text, FileMode::kOwnerOnly)) {
        return false;
    }
    // The copy was owner-only from the start; this is for a file system that kept other bits.
    return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0;
}

bool ReadOwnerOnlyFile(const std::string& path, std::string& text, bool& missing) {
    missing = false;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        missing = errno == ENOENT;
        return false;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::chmod(path.c_str(), status.st_mode & (S_IRUSR | S_IWUSR));
    }
    return ReadTextFile(path, text);
}

}  // namespace plat
