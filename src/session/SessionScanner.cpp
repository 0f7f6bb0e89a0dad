/*
 * Finds session files below a directory and gives the host one session for each. Scan goes through
 * the entries in the order the search returns them, handing files to AddSessionFile and running a
 * new scanner on each plain subdirectory. A failure in a subdirectory ends the scans above it too,
 * but the sessions already handed over stay with the host.
 */
#include "session/SessionScanner.h"

#include <memory>

#include "os/Format.h"
#include "session/Host.h"

CSessionScanner::CSessionScanner(CHost* host, const std::string& dir) : m_dir(dir), m_host(host) {}

bool CSessionScanner::Scan() {
    if (!plat::CDirectorySearch::DirectoryExists(m_dir)) {
        return false;
    }
    plat::CDirectorySearch search;
    if (!search.Open(m_dir)) {
        return false;
    }
    while (search.Next(m_findData)) {
        const std::string path = m_dir + "/" + m_findData.name;
        if (IsSessionFile(m_findData.name)) {
            if (!AddSessionFile(path)) {
                return false;
            }
        } else if (m_findData.isDirectory && !m_findData.hasFurtherAttributes &&
                   m_findData.name != "." && m_findData.name != "..") {
            // The nested scanner has its own find data, so this loop's entry is not overwritten.
            // Without the test for "." and ".." the scan would enter the same directories again
            // without end.
            CSessionScanner sub(m_host, path);
            if (!sub.Scan()) {
                return false;
            }
        }
    }
    return true;
}

bool CSessionScanner::IsSessionFile(const std::string& name) {
    return plat::UpperAscii(name).find(".MVL") != std::string::npos;
}

bool CSessionScanner::AddSessionFile(const std::string& path) {
    auto session = std::make_unique<CSession>();
    session->SetFilePath(path);
    m_host->AddFileSession(std::move(session));
    return true;
}
