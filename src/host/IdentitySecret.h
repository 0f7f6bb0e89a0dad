// CIdentitySecret: the secret that owns a client's avatar. Every client home holds one in
// identity.key (kSecretBytes random bytes from the system's generator, as hex, owner-only), made
// at the first start that finds none, whoever made the home. The secret itself never leaves
// the program: what the client shows a server is its proof, a digest of the secret.
// Ownership: owned by the host of a client. Threading: main thread.
#pragma once

#include <string>

class CIdentitySecret {
public:
    static constexpr const char* kFileName = "identity.key";

    CIdentitySecret() = default;
    ~CIdentitySecret();  // wipes the secret from memory
    CIdentitySecret(const CIdentitySecret&) = delete;
    CIdentitySecret& operator=(const CIdentitySecret&) = delete;

    // Reads home/identity.key, or makes it when there is none. False, with the reason in
    // problem, when it is there but not a secret of this form, or cannot be read or made: the
    // program then goes without a proof (and the file is left as it is).
    bool Load(const std::string& home, std::string& problem);
    bool HasSecret() const { return !m_secret.empty(); }
    // The proof of this identity, as hex (empty without a secret): the same for every server.
    std::string Proof() const;

private:
    std::string m_secret;
};
