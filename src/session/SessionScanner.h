// CSessionScanner: walks one level of the session directory and makes a session for every
// session description file found, depth first; a scanner is made for each subdirectory visited.
// Ownership: made for one scan by the host (or by its parent scanner) and deleted after it; the
// host is not owned. Threading: main thread.
#pragma once

#include <string>

#include "os/DirectorySearch.h"

class CHost;

class CSessionScanner {
public:
    CSessionScanner(CHost* host, const std::string& dir);

    // Walks the directory and its subdirectories; false on the first failure (the directory is
    // missing or no session could be made).
    bool Scan();
    // True when the name holds ".mvl" anywhere, compared without regard to case.
    static bool IsSessionFile(const std::string& name);
    // Makes a session for the file and hands it to the host; false only without memory.
    bool AddSessionFile(const std::string& path);

private:
    plat::FindData m_findData;
    std::string m_dir;
    CHost* m_host;
};
