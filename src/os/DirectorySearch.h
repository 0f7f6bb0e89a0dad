// Directory search: the entries of one directory, "." and ".." included, in name order
// (compared without regard to ASCII case, so that the order does not depend on the file system).
// Each entry tells whether it is a directory and whether it carries any further attribute: a
// name beginning with '.' (hidden), no write permission for its owner (read-only), or a symbolic
// link (a reparse point; so links are never followed into directory cycles).
// Ownership: the caller owns the search object. Threading: main thread.
#pragma once

#include <string>
#include <vector>

namespace plat {

struct FindData {
    std::string name;
    bool isDirectory = false;
    bool hasFurtherAttributes = false;
};

class CDirectorySearch {
public:
    // True when path names an existing directory.
    static bool DirectoryExists(const std::string& path);

    // Reads the entries of dir; false when it cannot be read.
    bool Open(const std::string& dir);
    // The next entry in name order; false when there is none left.
    bool Next(FindData& entry);

private:
    std::vector<FindData> m_entries;
    size_t m_next = 0;
};

}  // namespace plat
