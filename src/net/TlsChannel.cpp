/*
 * Runs an OpenSSL session over two memory BIOs: received bytes are written to one, and what
 * OpenSSL produces is moved from the other into m_output. Handshake, Read and Write each clear the
 * error queue, make one SSL call, let Classify sort a failure and then collect the output, so an
 * alert gets out even when the call failed. Read, Write and Shutdown do nothing before
 * m_established is set, and m_failed, once set, is not cleared.
 */
#include "net/TlsChannel.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// Output is taken from OpenSSL's memory in pieces of this size.
constexpr int kOutputPiece = 16 * 1024;

// An IPv6 address in brackets, or an address with a port behind it, does not parse here and is
// handled as a host name.
bool IsAddress(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

}  // namespace

CTlsChannel::CTlsChannel(ssl_st* ssl, bio_st* input, bio_st* output)
    : m_ssl(ssl), m_input(input), m_outputBio(output) {}

CTlsChannel::~CTlsChannel() {
    SSL_free(m_ssl);  // and both memory BIOs with it
}

namespace {

// A new SSL over two memory BIOs, or null.
SSL* MakeSsl(const CTlsContext& context, BIO*& input, BIO*& output) {
    ERR_clear_error();
    SSL* ssl = SSL_new(context.Get());
    if (ssl == nullptr) {
        return nullptr;
    }
    input = BIO_new(BIO_s_mem());
    output = BIO_new(BIO_s_mem());
    if (input == nullptr || output == nullptr) {
        // The BIOs belong to the SSL only after SSL_set_bio, so here each is freed by itself;
        // BIO_free accepts the null one.
        BIO_free(input);
        BIO_free(output);
        SSL_free(ssl);
        return nullptr;
    }
    // An empty input reads as "try again", not as the end of the stream.
    BIO_set_mem_eof_return(input, -1);
    BIO_set_mem_eof_return(output, -1);
    SSL_set_bio(ssl, input, output);
    return ssl;
}

}  // namespace

std::unique_ptr<CTlsChannel> CTlsChannel::ForServer(const CTlsContext& context) {
    BIO* input = nullptr;
    BIO* output = nullptr;
    SSL* ssl = MakeSsl(context, input, output);
    if (ssl == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    SSL_set_accept_state(ssl);
    return std::unique_ptr<CTlsChannel>(new CTlsChannel(ssl, input, output));
}

std::unique_ptr<CTlsChannel> CTlsChannel::ForClient(const CTlsContext& context,
                                                    const std::string& host) {
    BIO* input = nullptr;
    BIO* output = nullptr;
    SSL* ssl = MakeSsl(context, input, output);
    if (ssl == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    // The channel owns the SSL from here, so the early return below frees it.
    std::unique_ptr<CTlsChannel> channel(new CTlsChannel(ssl, input, output));
    channel->m_client = true;
    SSL_set_connect_state(ssl);
    bool named = false;
    // The name must be set before the first Handshake, since the server name travels in the
    // client's opening message. An address is compared with the certificate's IP entries instead.
    if (IsAddress(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    } else {
        named = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                SSL_set1_host(ssl, host.c_str()) == 1;
    }
    if (!named) {
        // Without the name to check, no certificate could count as the host's.
        ERR_clear_error();
        return nullptr;
    }
    return channel;
}

// Only appends to the input BIO; nothing is decrypted or judged until the next Handshake or Read.
bool CTlsChannel::Feed(const void* bytes, int length) {
    if (length <= 0) {
        return true;
    }
    ERR_clear_error();
    const int written = BIO_write(m_input, bytes, length);
    ERR_clear_error();
    return written == length;
}

bool CTlsChannel::HasInput() const {
    // The second test covers a record that is decrypted but only partly read: after a Read of 4096
    // bytes from a 16384-byte record the BIO may be empty while 12288 bytes still wait in the SSL.
    return BIO_ctrl_pending(m_input) > 0 || SSL_pending(m_ssl) > 0;
}

// Appending may reallocate m_output, so a pointer from OutputData does not outlast a call that
// ends up here.
void CTlsChannel::TakeOutput() {
    while (BIO_ctrl_pending(m_outputBio) > 0) {
        if (m_outputStart > 0 && m_outputStart == m_output.size()) {
            m_output.clear();
            m_outputStart = 0;
        }
        // Grows by a full piece, reads into the new tail and trims: with 40 bytes held and 100
        // waiting, the size goes 40, 16424, 140.
        const size_t at = m_output.size();
        m_output.resize(at + kOutputPiece);
        const int n = BIO_read(m_outputBio, m_output.data() + at, kOutputPiece);
        m_output.resize(at + static_cast<size_t>(n > 0 ? n : 0));
        if (n <= 0) {
            break;
        }
    }
}

void CTlsChannel::Consume(int count) {
    // Moving an offset spares shifting the rest after a partial send: 300 consumed of 1000 leaves
    // OutputSize at 700. The count must not be negative.
    m_outputStart += static_cast<size_t>(count);
    if (m_outputStart >= m_output.size()) {
        m_outputStart = 0;
        if (m_output.capacity() > 4 * kOutputPiece) {
            std::vector<unsigned char>().swap(m_output);  // a join's burst is not kept for ever
        } else {
            m_output.clear();
        }
    }
}

int CTlsChannel::Classify(int result) {
    // SSL_get_error judges the SSL call just made together with the error queue, so no other
    // OpenSSL call may come in between.
    const int error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return kNeedMore;
    }
    // The peer's orderly close does not set m_failed, so Shutdown can still answer with its own
    // closing alert.
    if (error == SSL_ERROR_ZERO_RETURN) {
        ERR_clear_error();
        return kClosed;
    }
    m_failed = true;
    m_problem = CTlsContext::TakeErrors();
    return kFailed;
}

void CTlsChannel::LearnPeer() {
    X509* cert = SSL_get0_peer_certificate(m_ssl);
    // OpenSSL reports X509_V_OK when no certificate was shown, so leaving here keeps such a peer
    // from counting as verified.
    if (cert == nullptr) {
        return;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) == 1) {
        m_peerFingerprint = CTlsContext::FormatFingerprint(digest, length);
    }
    // The client context lets the handshake finish on a bad chain, so being established does not
    // prove who the peer is; callers need this flag or the fingerprint.
    m_peerVerified = m_client && SSL_get_verify_result(m_ssl) == X509_V_OK;
    ERR_clear_error();
}

CTlsChannel::Progress CTlsChannel::Handshake() {
    if (m_established) {
        return Progress::kDone;
    }
    if (m_failed) {
        return Progress::kFailed;
    }
    // A stale entry in the thread's queue could make an ordinary wait for input look like a
    // failure.
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    const int outcome = result == 1 ? 1 : Classify(result);
    TakeOutput();  // a flight, or the alert that says why it failed
    if (outcome == 1) {
        m_established = true;
        LearnPeer();
        return Progress::kDone;
    }
    if (outcome == kNeedMore) {
        return Progress::kMore;
    }
    // Classify does not mark a close as failed, but one during the handshake is final.
    m_failed = true;
    if (outcome == kClosed) {
        m_problem = "closed by the peer";
    }
    return Progress::kFailed;
}

int CTlsChannel::Read(void* buffer, int room) {
    if (m_failed) {
        return kFailed;
    }
    if (!m_established || room <= 0) {
        return kNeedMore;
    }
    ERR_clear_error();
    size_t got = 0;
    const int result = SSL_read_ex(m_ssl, buffer, static_cast<size_t>(room), &got);
    // Success means at least one byte, so a count cannot be mistaken for kNeedMore, which is 0.
    int outcome = result == 1 ? static_cast<int>(got) : Classify(result);
    TakeOutput();  // what reading made for the peer: an alert, a key update's answer
    return outcome;
}

bool CTlsChannel::Write(const void* bytes, int length) {
    if (m_failed || !m_established) {
        return false;
    }
    ERR_clear_error();
    size_t written = 0;
    const int result = SSL_write_ex(m_ssl, bytes, static_cast<size_t>(length), &written);
    const bool ok = result == 1 && written == static_cast<size_t>(length);
    if (!ok) {
        Classify(result);
        // Even a "need more" outcome is final here, because the unsent plain bytes are not kept
        // for a retry.
        m_failed = true;
    }
    TakeOutput();
    return ok;
}

void CTlsChannel::Shutdown() {
    if (!m_established || m_failed) {
        return;
    }
    ERR_clear_error();
    // One call only queues the closing alert; the peer's answer is not waited for.
    SSL_shutdown(m_ssl);
    ERR_clear_error();
    TakeOutput();
}

std::string CTlsChannel::GetVersion() const {
    return SSL_get_version(m_ssl);
}
