// CIdentityStore: the server's bindings of avatar ids to the proofs that own them. An id first
// announced over a connection that gave a proof is bound to it; the store keeps, per id, a
// random salt, the salted digest of the proof (never the proof) and when the binding was last
// used. It lives in the server's home (one line per binding, owner-only) so that bindings
// outlive connections and restarts; one unused for identity_days is dropped.
// Ownership: owned by the server's access rules. Threading: main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <tuple>

#include "net/PartyID.h"

class CIdentityStore {
public:
    static constexpr const char* kFileName = "identities";
    // A proof shorter than this is no proof (it could be guessed); longer ones are cut off by
    // the connect block's own limit.
    static constexpr size_t kProofMin = 32;
    // Bindings kept at most; beyond that a new id stays unbound (and so first come, first served).
    static constexpr size_t kMaxBindings = 100000;

    enum class Claim { kUnbound, kSameProof, kOtherProof };

    // The file the store reads and writes; empty: memory only.
    void SetPath(const std::string& path) { m_path = path; }
    // Days without use after which a binding is dropped (0 or less: never).
    void SetDays(int days) { m_days = days; }
    // Reads the file (a missing one is an empty store), dropping expired bindings; false, with
    // the reason, when it cannot be read. Lines that do not parse are skipped.
    bool Load(std::time_t now, std::string& problem);
    bool Save() const;

    // How a claim of id with proof (empty: none) stands against the bindings.
    Claim Judge(const PartyID& id, const std::string& proof, std::time_t now) const;
    // Binds id to proof (a new binding), or notes the use of a binding it matches. Writes the
    // file when a binding was added, or when its last use was more than an hour old.
    void Use(const PartyID& id, const std::string& proof, std::time_t now);
    size_t GetCount() const { return m_bindings.size(); }

private:
    using Key = std::tuple<uint32_t, uint32_t, uint32_t>;
    struct Binding {
        std::string salt;
        std::string digest;
        std::time_t lastUse = 0;
    };
    static Key KeyOf(const PartyID& id) { return {id.hostAddr, id.stamp, id.serial}; }
    bool Expired(const Binding& binding, std::time_t now) const;

    std::string m_path;
    int m_days = 180;
    std::map<Key, Binding> m_bindings;
};
