// CTestHome: a home directory for a program under test, in a fresh temporary directory: the
// configuration file named after the running program (or a given program name), the session
// directory, and whatever files a test writes into it. Removed with everything in it when the
// object goes. Also finds free TCP ports on the loopback address.
// Ownership: owned by the test. Threading: the test's main thread only.
#pragma once

#include <cstdint>
#include <string>

class CTestHome {
public:
    // iniText is written to <home>/<programName>.INI; an empty programName means the running
    // test program's own name.
    explicit CTestHome(const std::string& iniText, const std::string& programName = "");
    ~CTestHome();
    CTestHome(const CTestHome&) = delete;
    CTestHome& operator=(const CTestHome&) = delete;

    const std::string& Path() const { return m_dir; }
    // Writes a file below the home, making its directories.
    void WriteFile(const std::string& relativePath, const std::string& content) const;
    // The file's content, empty when it cannot be read.
    std::string ReadFile(const std::string& relativePath) const;
    // Makes this home the module home of the process (plat::SetModuleHome).
    void Use() const;

    // A TCP port that nothing uses right now, outside the range of ports the system gives to
    // outgoing connections.
    static uint16_t FreePort();
    // "tls_port=0\n" unless startupKeys names a TLS port: a server under test listens on no fixed
    // port that other tests' servers would want at the same time.
    static std::string NoTlsPortUnlessGiven(const std::string& startupKeys);

private:
    std::string m_dir;
};
