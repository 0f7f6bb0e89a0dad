/*
 * Reads a whole directory into a sorted list at once, then hands the entries out one by one. Next
 * works on that snapshot, so files made or removed after Open do not show. A second Open drops the
 * old list and starts again from the front, even when it fails.
 */
#include "os/DirectorySearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "os/Format.h"

namespace plat {

namespace {

// Compares upper-cased bytes, then lengths, then the exact bytes, so that names equal but for case
// still have a fixed order: "README" comes before "readme".
bool NameBefore(const FindData& a, const FindData& b) {
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(UpperAscii(a.name[i]));
        const unsigned char y = static_cast<unsigned char>(UpperAscii(b.name[i]));
        if (x != y) {
            return x < y;
        }
    }
    if (a.name.size() != b.name.size()) {
        return a.name.size() < b.name.size();
    }
    return a.name < b.name;
}

}  // namespace

bool CDirectorySearch::DirectoryExists(const std::string& path) {
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CDirectorySearch::Open(const std::string& dir) {
    m_entries.clear();
    m_next = 0;
    DIR* handle = opendir(dir.c_str());
    if (!handle) {
        return false;
    }
    while (const dirent* item = readdir(handle)) {
        FindData entry;
        entry.name = item->d_name;
        const std::string path = dir + "/" + entry.name;
        struct stat status {};
        // An entry that is gone again by now stays in the list, with both flags false.
        if (lstat(path.c_str(), &status) == 0) {
            const bool link = S_ISLNK(status.st_mode);
            struct stat target {};
            // A link to a directory counts as a directory; a link to nothing falls back to its own
            // status and does not.
            if (link && stat(path.c_str(), &target) == 0) {
                entry.isDirectory = S_ISDIR(target.st_mode);
            } else {
                entry.isDirectory = S_ISDIR(status.st_mode);
            }
            const bool dots = entry.name == "." || entry.name == "..";
            const bool hidden = !dots && entry.name[0] == '.';
            const bool readOnly = (status.st_mode & S_IWUSR) == 0 && !link;
            entry.hasFurtherAttributes = hidden || readOnly || link;
        }
        m_entries.push_back(entry);
    }
    closedir(handle);
    std::sort(m_entries.begin(), m_entries.end(), NameBefore);
    return true;
}

bool CDirectorySearch::Next(FindData& entry) {
    if (m_next >= m_entries.size()) {
        return false;
    }
    entry = m_entries[m_next++];
    return true;
}

}  // namespace plat
