#include "net/TlsContext.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// What both sides set: the protocol's floor, and nothing a peer could use to change the
// session's keys or to make the server do work for it after the handshake.
bool ApplyCommonSettings(SSL_CTX* ctx) {
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
        return false;
    }
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // A thousand idle members: their buffers go back while nothing is under way.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    return true;
}

}  // namespace

CTlsContext::CTlsContext(ssl_ctx_st* ctx, bool server) : m_ctx(ctx), m_server(server) {}

CTlsContext::~CTlsContext() {
    SSL_CTX_free(m_ctx);
}

std::string CTlsContext::TakeErrors() {
    std::string line;
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof(text));
        if (!line.empty()) {
            line += "; ";
        }
        if (line.size() < 512) {
            line += text;
        }
    }
    return line.empty() ? std::string("unknown") : line;
}

std::string CTlsContext::FormatFingerprint(const unsigned char* digest, unsigned length) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        if (i > 0) {
            text += ':';
        }
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

std::unique_ptr<CTlsContext> CTlsContext::ForServer(const std::string& certPath,
                                                    const std::string& keyPath,
                                                    std::string& problem) {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        problem = "no TLS context: " + TakeErrors();
        return nullptr;
    }
    std::unique_ptr<CTlsContext> made(new CTlsContext(ctx, true));
    if (!ApplyCommonSettings(ctx)) {
        problem = "TLS settings refused: " + TakeErrors();
        return nullptr;
    }
    // Tickets would be sent after every handshake and never used: resumption is off.
    SSL_CTX_set_num_tickets(ctx, 0);
    if (SSL_CTX_use_certificate_chain_file(ctx, certPath.c_str()) != 1) {
        problem = "can't read the certificate " + certPath + ": " + TakeErrors();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
        problem = "can't read the key " + keyPath + ": " + TakeErrors();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        problem = "the key " + keyPath + " is not the certificate's: " + TakeErrors();
        return nullptr;
    }
    X509* cert = SSL_CTX_get0_certificate(ctx);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (cert == nullptr || X509_digest(cert, EVP_sha256(), digest, &length) != 1) {
        problem = "can't take the certificate's fingerprint: " + TakeErrors();
        return nullptr;
    }
    made->m_fingerprint = FormatFingerprint(digest, length);
    return made;
}

std::unique_ptr<CTlsContext> CTlsContext::ForClient(std::string& problem) {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        problem = "no TLS context: " + TakeErrors();
        return nullptr;
    }
    std::unique_ptr<CTlsContext> made(new CTlsContext(ctx, false));
    if (!ApplyCommonSettings(ctx)) {
        problem = "TLS settings refused: " + TakeErrors();
        return nullptr;
    }
    // The chain is checked during the handshake and its result kept (SSL_get_verify_result),
    // but the handshake goes on whatever it is: a server that no authority vouches for is
    // judged by its fingerprint afterwards, before anything is sent to it.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        // No store of authorities: every server is then judged by its fingerprint.
        ERR_clear_error();
    }
    return made;
}
