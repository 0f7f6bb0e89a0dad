// Certificates made for a test with OpenSSL: an authority of the test's own, server certificates
// it signs, and self-signed ones, as PEM text to write into a home; and the SHA-256 fingerprint
// of one, written as the program writes it.
// Ownership: plain values. Threading: the test's main thread only.
#pragma once

#include <memory>
#include <string>

struct TestKeyPair {
    std::string certPem;
    std::string keyPem;
};

class CTestAuthority {
public:
    CTestAuthority();
    ~CTestAuthority();
    CTestAuthority(const CTestAuthority&) = delete;
    CTestAuthority& operator=(const CTestAuthority&) = delete;

    // The authority's own certificate (what a trust store lists).
    const std::string& CertPem() const { return m_self.certPem; }
    // A server certificate with the subject alternative names ("DNS:localhost,IP:127.0.0.1"),
    // signed by this authority.
    TestKeyPair Issue(const std::string& altNames) const;

    // A certificate that signs itself, with those names.
    static TestKeyPair SelfSigned(const std::string& altNames);
    // "AB:CD:..." of the certificate's SHA-256 digest; empty when it does not read.
    static std::string Fingerprint(const std::string& certPem);

private:
    TestKeyPair m_self;
};
