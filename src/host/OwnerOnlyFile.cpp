/*
 * Writes and reads text files kept to their owner: a write ends by setting mode 0600, a read first
 * narrows a wider mode.
 */
#include "host/OwnerOnlyFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "os/HomeFiles.h"

bool WriteOwnerOnlyFile(const std::string& path, const std::string& text) {
    if (!plat::ReplaceTextFile(path, text)) {
        return false;
    }
    return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0;
}

bool ReadOwnerOnlyFile(const std::string& path, std::string& text, bool& missing) {
    missing = false;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // Lets callers tell an absent file from one that can't be examined.
        missing = errno == ENOENT;
        return false;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::chmod(path.c_str(), status.st_mode & (S_IRUSR | S_IWUSR));
    }
    return plat::ReadTextFile(path, text);
}
