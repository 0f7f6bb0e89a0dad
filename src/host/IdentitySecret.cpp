/*
 * Loads a client's secret from its home, or makes and stores one when the file is missing, and
 * derives the proof from it. Load must succeed before Proof gives anything but an empty string.
 * The secret and its hex text are wiped on the way out, so that fewer copies linger in memory.
 */
#include "host/IdentitySecret.h"

#include "host/Secure.h"
#include "os/OwnerOnlyFile.h"

namespace {

// Tells the digest of an identity proof from any other digest made of the same secret.
constexpr const char* kProofLabel = "mervox avatar proof 1";

// The file ends with a newline that Load itself wrote, and the hex decoder is given the digits
// alone.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

CIdentitySecret::~CIdentitySecret() {
    secure::Wipe(m_secret);
}

bool CIdentitySecret::Load(const std::string& home, std::string& problem) {
    secure::Wipe(m_secret);
    const std::string path = (home.empty() ? std::string(".") : home) + "/" + kFileName;
    std::string text;
    bool missing = false;
    if (plat::ReadOwnerOnlyFile(path, text, missing)) {
        std::string secret;
        // The length is that of the decoded bytes: 16 to 64 of them, so 32 to 128 hex digits.
        const bool ok =
            secure::FromHex(Trimmed(text), secret) && secret.size() >= 16 && secret.size() <= 64;
        secure::Wipe(text);
        if (!ok) {
            secure::Wipe(secret);
            problem = path + " does not hold an identity secret";
            return false;
        }
        m_secret = std::move(secret);
        return true;
    }
    // Only a missing file leads to a new secret. Going on after any other read error could replace
    // an identity that still exists.
    if (!missing) {
        problem = "Can't read " + path;
        return false;
    }
    std::string secret = secure::RandomString(secure::kSecretBytes);
    if (secret.empty()) {
        problem = "No random numbers for a new identity";
        return false;
    }
    std::string hex = secure::ToHex(secret) + "\n";
    const bool written = plat::WriteOwnerOnlyFile(path, hex);
    secure::Wipe(hex);
    // A secret that can't be stored is not used either, as the next start would make another and
    // the proof would change.
    if (!written) {
        secure::Wipe(secret);
        problem = "Can't write " + path;
        return false;
    }
    m_secret = std::move(secret);
    return true;
}

std::string CIdentitySecret::Proof() const {
    if (m_secret.empty()) {
        return std::string();
    }
    return secure::ToHex(secure::Digest(m_secret, kProofLabel));
}
