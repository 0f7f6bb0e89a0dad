// CIdentityStore: the server's bindings of avatar ids to the proofs that own them. An id first
// announced over a connection that gave a proof is bound to it; the store keeps, per id, a
// random salt, the salted digest of the proof (never the proof) and when the binding was last
// used. It lives in the server's home (one line per binding, owner-only) so that bindings
// outlive connections and restarts; one unused for identity_days is dropped.
// A change (a new binding, or a use noted after an hour) is not written at once: it marks the
// store changed, and the file is written kWriteDelayMs later from the event loop, once for all
// the changes made meanwhile, and at the latest when the store goes (the server's orderly end).
// The file is replaced as one step (a copy on disk before it is renamed over the old one), so a
// crash leaves the old file or the new one, never a part; what a crash loses is at most the
// changes of its last kWriteDelayMs, whose owners are bound again by their next claim.
// Ownership: owned by the server's access rules; owns its delayed write. Threading: main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "net/PartyID.h"

namespace plat {
class CDelayedCall;
}

class CIdentityStore {
public:
    static constexpr const char* kFileName = "identities";
    // A proof shorter than this is no proof (it could be guessed); longer ones are cut off by
    // the connect block's own limit.
    static constexpr size_t kProofMin = 32;
    // Bindings kept at most; beyond that a new id stays unbound (and so first come, first served).
    static constexpr size_t kMaxBindings = 100000;

    // How long after a change the file is written.
    static constexpr int kWriteDelayMs = 5000;

    enum class Claim { kUnbound, kSameProof, kOtherProof };

    CIdentityStore();
    // Writes what changed since the last write.
    ~CIdentityStore();
    CIdentityStore(const CIdentityStore&) = delete;
    CIdentityStore& operator=(const CIdentityStore&) = delete;

    // The file the store reads and writes; empty: memory only.
    void SetPath(const std::string& path) { m_path = path; }
    // Days without use after which a binding is dropped (0 or less: never).
    void SetDays(int days) { m_days = days; }
    // How long after a change the file is written (kWriteDelayMs unless a test makes it short).
    void SetWriteDelay(int delayMs) { m_writeDelayMs = delayMs; }
    // Reads the file (a missing one is an empty store), dropping expired bindings; false, with
    // the reason, when it cannot be read. Lines that do not parse are skipped. What was in memory
    // and not yet written is forgotten.
    bool Load(std::time_t now, std::string& problem);
    // Writes the file now when something changed since the last write; false when it could not
    // be written (the change then stays to be written by the next write).
    bool Flush();

    // How a claim of id with proof (empty: none) stands against the bindings.
    Claim Judge(const PartyID& id, const std::string& proof, std::time_t now) const;
    // Binds id to proof (a new binding), or notes the use of a binding it matches. The file is
    // to be written (kWriteDelayMs later) when a binding was added, or when its last use was more
    // than an hour old; at once where there is no event loop to wait in.
    void Use(const PartyID& id, const std::string& proof, std::time_t now);
    size_t GetCount() const { return m_bindings.size(); }
    // How many times the file has been written, so that a test can tell a batch from a write
    // per change.
    size_t GetWriteCount() const { return m_writes; }

private:
    using Key = std::tuple<uint32_t, uint32_t, uint32_t>;
    struct Binding {
        std::string salt;
        std::string digest;
        std::time_t lastUse = 0;
    };
    static Key KeyOf(const PartyID& id) { return {id.hostAddr, id.stamp, id.serial}; }
    bool Expired(const Binding& binding, std::time_t now) const;
    bool Save();
    void Changed();

    std::string m_path;
    int m_days = 180;
    int m_writeDelayMs = kWriteDelayMs;
    std::map<Key, Binding> m_bindings;
    bool m_changed = false;  // in memory, not yet in the file
    size_t m_writes = 0;
    std::unique_ptr<plat::CDelayedCall> m_write;
};
