// CTlsContext: the TLS settings that one side's connections share: TLS 1.2 at the least,
// no renegotiation, no compression, no session resumption. A server's holds its certificate
// chain and key; a client's the system's trusted certificate authorities (the default places
// of OpenSSL, which SSL_CERT_FILE and SSL_CERT_DIR move). Connections are made over it by
// CTlsChannel.
// Ownership: owned by the host; every channel made over it must go before it does.
// Threading: main thread only.
#pragma once

#include <memory>
#include <string>

struct ssl_ctx_st;

class CTlsContext {
public:
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    // A server's context from a PEM file of its certificate (the chain behind it may follow)
    // and one of its private key. Null, with problem set, when they cannot be read or do not
    // belong together.
    static std::unique_ptr<CTlsContext> ForServer(const std::string& certPath,
                                                  const std::string& keyPath, std::string& problem);
    // A client's context, which checks servers against the trusted certificate authorities.
    static std::unique_ptr<CTlsContext> ForClient(std::string& problem);

    bool IsServer() const { return m_server; }
    // A server's: the SHA-256 fingerprint of its own certificate (FormatFingerprint).
    const std::string& GetFingerprint() const { return m_fingerprint; }
    ssl_ctx_st* Get() const { return m_ctx; }

    // The digest as upper-case hex pairs between colons ("3F:A0:..."), as
    // `openssl x509 -noout -fingerprint -sha256` writes it.
    static std::string FormatFingerprint(const unsigned char* digest, unsigned length);
    // OpenSSL's queue of errors as one line ("unknown" when it is empty); the queue is emptied.
    static std::string TakeErrors();

private:
    CTlsContext(ssl_ctx_st* ctx, bool server);

    ssl_ctx_st* m_ctx;
    bool m_server;
    std::string m_fingerprint;
};
