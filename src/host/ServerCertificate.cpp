/*
 * Generates a key and a certificate signed with that same key, then stores both as PEM.
 * MakeSelfSignedCertificate builds the objects in memory, encodes them into memory BIOs and only
 * then writes files, so a failure inside OpenSSL leaves the disk untouched. The key file goes
 * first and is removed again if the certificate can't be written. The deleters free the OpenSSL
 * objects on each return path, and Errors turns OpenSSL's error queue into text for problem.
 */
#include "host/ServerCertificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

#include "os/HomeFiles.h"
#include "os/OwnerOnlyFile.h"

namespace {

// Ten times 365 days, leap days not counted.
constexpr long kValidDays = 3650;

// OpenSSL objects must go back through their own free functions, so each unique_ptr below names
// one of these deleters.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};

// Takes the errors off the thread's queue, oldest first, and joins them with "; ". The queue is
// empty afterwards, so a second call straight away gives "unknown".
std::string Errors() {
    std::string line;
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof(text));
        line += line.empty() ? text : std::string("; ") + text;
    }
    return line.empty() ? std::string("unknown") : line;
}

// What a memory BIO holds, as a string.
std::string Contents(BIO* bio) {
    char* data = nullptr;
    // data points into the BIO's own buffer, which has no ending zero byte; the length bounds the
    // copy, and the copy outlives the BIO.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

bool AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are the same certificate because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (extension == nullptr) {
        return false;
    }
    // X509_add_ext stores a copy (-1 appends it), so the extension made here is freed whether or
    // not it was added.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

}  // namespace

bool MakeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               const std::string& commonName, std::string& problem) {
    // Drops errors left by earlier OpenSSL calls, which Errors would otherwise report as belonging
    // to this one.
    ERR_clear_error();
    const std::unique_ptr<EVP_PKEY, KeyFree> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    const std::unique_ptr<X509, CertFree> cert(X509_new());
    const std::unique_ptr<BIGNUM, BnFree> serial(BN_new());
    if (!key || !cert || !serial) {
        problem = "can't make a TLS key: " + Errors();
        return false;
    }
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The chain stops at the first step that fails. The issuer is copied from the subject, so the
    // CN has to be in place before it, and X509_sign comes last because its signature covers all
    // the fields set above. It returns the signature's size, hence > 0.
    const bool made =
        X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
        // A random serial: a new certificate made in the same home never repeats an old one's.
        BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr &&
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
        X509_time_adj_ex(X509_getm_notAfter(cert.get()), kValidDays, 0, nullptr) != nullptr &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0) == 1 &&
        X509_set_issuer_name(cert.get(), name) == 1 &&
        X509_set_pubkey(cert.get(), key.get()) == 1 &&
        AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
        AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature") &&
        AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
        X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!made) {
        problem = "can't make a TLS certificate: " + Errors();
        return false;
    }
    const std::unique_ptr<BIO, BioFree> keyPem(BIO_new(BIO_s_secmem()));
    const std::unique_ptr<BIO, BioFree> certPem(BIO_new(BIO_s_mem()));
    if (!keyPem || !certPem ||
        PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1 ||
        PEM_write_bio_X509(certPem.get(), cert.get()) != 1) {
        problem = "can't write the TLS key and certificate: " + Errors();
        return false;
    }
    std::string keyText = Contents(keyPem.get());
    const bool keyWritten = plat::WriteOwnerOnlyFile(keyPath, keyText);
    // Done before the result is looked at, so that the PEM copy of the key is wiped on failure
    // too.
    OPENSSL_cleanse(keyText.data(), keyText.size());
    if (!keyWritten) {
        problem = "can't write " + keyPath;
        return false;
    }
    if (!plat::ReplaceTextFile(certPath, Contents(certPem.get()))) {
        std::remove(keyPath.c_str());  // a key without its certificate would stop the next start
        problem = "can't write " + certPath;
        return false;
    }
    return true;
}
