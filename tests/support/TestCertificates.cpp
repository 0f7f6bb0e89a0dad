/*
 * Builds P-256 keys and X.509 certificates with OpenSSL and hands them out as PEM text, so no
 * OpenSSL object outlives a call. Make does the work for the authority, for the certificates it
 * issues and for self-signed ones; the difference lies in the issuer and the authority flag. An
 * issuer is read back from its PEM text each time it signs.
 */
#include "support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

std::string BioText(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied before the caller frees
    // the BIO.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str())) {
        // X509_add_ext adds a copy at the end, so the extension made here still has to be freed.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

EVP_PKEY* ReadKey(const std::string& pem) {
    // The BIO reads the string in place without copying it. The caller owns the key returned,
    // which is null when the text does not parse.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

X509* ReadCert(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return cert;
}

// A new key and a certificate for it, signed by the issuer (itself when issuer is null).
TestKeyPair Make(const std::string& commonName, const std::string& altNames, bool authority,
                 const TestKeyPair* issuer) {
    // Counts up over the whole process, from 1001 for the first certificate, so no two
    // certificates of one issuer share a serial number.
    static long serial = 1000;
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    X509_set_version(cert, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    // Valid from an hour ago until a day from now, in seconds; the hour back leaves room for
    // clocks that differ a little.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_pubkey(cert, key);
    X509* issuerCert = issuer ? ReadCert(issuer->certPem) : nullptr;
    EVP_PKEY* issuerKey = issuer ? ReadKey(issuer->keyPem) : nullptr;
    // Without an issuer the certificate names itself as issuer and is signed with its own key
    // below.
    X509_set_issuer_name(cert, issuerCert ? X509_get_subject_name(issuerCert) : name);
    X509* signer = issuerCert ? issuerCert : cert;
    if (authority) {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    }
    // "hash" is computed from the certificate's public key, so X509_set_pubkey must have run
    // before this.
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (!altNames.empty()) {
        AddExtension(cert, signer, NID_subject_alt_name, altNames);
    }
    // The signature covers all the fields and extensions, so signing comes after the last of them
    // is set.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    BIO* certBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    // No cipher is given, so the key is written unencrypted and ReadKey needs no passphrase.
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    TestKeyPair made{BioText(certBio), BioText(keyBio)};
    BIO_free(certBio);
    BIO_free(keyBio);
    // Both are null for a self-signed certificate, which the OpenSSL free functions accept.
    X509_free(issuerCert);
    EVP_PKEY_free(issuerKey);
    X509_free(cert);
    EVP_PKEY_free(key);
    // Empties the thread's OpenSSL error queue, so that nothing left from here is taken for the
    // failure of a later call.
    ERR_clear_error();
    return made;
}

}  // namespace

CTestAuthority::CTestAuthority() : m_self(Make("MERVOX test authority", "", true, nullptr)) {}

CTestAuthority::~CTestAuthority() = default;

TestKeyPair CTestAuthority::Issue(const std::string& altNames) const {
    return Make("MERVOX test server", altNames, false, &m_self);
}

TestKeyPair CTestAuthority::SelfSigned(const std::string& altNames) {
    return Make("MERVOX test server", altNames, false, nullptr);
}

std::string CTestAuthority::Fingerprint(const std::string& certPem) {
    X509* cert = ReadCert(certPem);
    if (cert == nullptr) {
        ERR_clear_error();
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    X509_digest(cert, EVP_sha256(), digest, &length);
    X509_free(cert);
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        // The bytes 0x0A 0xF3 become "0A:F3"; a SHA-256 digest of 32 bytes gives 95 characters.
        text += i > 0 ? ":" : "";
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}
