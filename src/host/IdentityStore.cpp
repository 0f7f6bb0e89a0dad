/*
 * Maps avatar ids to salted digests of their owners' proofs, in memory first and in the file a
 * little later. Judge only answers how a claim stands, while Use adds a binding or refreshes one.
 * Both Use's changes and the delayed write meet in m_changed: Changed sets it and asks for the
 * write, Flush writes only when it is set, and Save clears it. Load starts over from the file and
 * throws away whatever was pending.
 */
#include "host/IdentityStore.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "host/Secure.h"
#include "os/DelayedCall.h"
#include "os/OwnerOnlyFile.h"

namespace {

constexpr std::time_t kSecondsPerDay = 24 * 60 * 60;
constexpr std::time_t kUseWriteInterval = 60 * 60;

std::string SaltedDigest(const std::string& salt, const std::string& proof) {
    return secure::Digest(salt, proof);
}

}  // namespace

// The callback holds this, so the store must stay at one address while m_write lives; the header's
// deleted copy operations see to that.
CIdentityStore::CIdentityStore()
    : m_write(std::make_unique<plat::CDelayedCall>([this] { Flush(); })) {}

// Defined here because the header only declares plat::CDelayedCall, and unique_ptr needs the whole
// type to delete it.
CIdentityStore::~CIdentityStore() {
    Flush();
}

bool CIdentityStore::Expired(const Binding& binding, std::time_t now) const {
    // The comparison is strict: with 180 days a binding lasts through 15552000 seconds without use
    // and expires one second later.
    return m_days > 0 && now - binding.lastUse > static_cast<std::time_t>(m_days) * kSecondsPerDay;
}

bool CIdentityStore::Load(std::time_t now, std::string& problem) {
    m_bindings.clear();
    m_changed = false;
    // A write asked for by the old contents has no purpose once they are gone.
    m_write->Cancel();
    if (m_path.empty()) {
        return true;
    }
    std::string text;
    bool missing = false;
    if (!plat::ReadOwnerOnlyFile(m_path, text, missing)) {
        if (missing) {
            return true;
        }
        problem = "Can't read " + m_path;
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    bool dropped = false;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        unsigned int addr = 0;
        unsigned int stamp = 0;
        unsigned int serial = 0;
        // The field widths in the format below are literals, so they must stay smaller than these
        // buffers, which leave a byte for the terminator. A change of kSaltBytes or kDigestBytes
        // means changing the widths too.
        char salt[2 * secure::kSaltBytes + 2] = {};
        char digest[2 * secure::kDigestBytes + 2] = {};
        long long lastUse = 0;
        if (std::sscanf(line.c_str(), "%8x %8x %8x %33s %65s %lld", &addr, &stamp, &serial, salt,
                        digest, &lastUse) != 6) {
            continue;
        }
        Binding binding;
        if (!secure::FromHex(salt, binding.salt) || binding.salt.size() != secure::kSaltBytes ||
            !secure::FromHex(digest, binding.digest) ||
            binding.digest.size() != secure::kDigestBytes) {
            continue;
        }
        binding.lastUse = static_cast<std::time_t>(lastUse);
        if (Expired(binding, now)) {
            dropped = true;
            continue;
        }
        m_bindings[Key{addr, stamp, serial}] = std::move(binding);
    }
    // Expired lines are removed from the file at once; a file with nothing expired is not
    // rewritten.
    if (dropped) {
        Save();
    }
    return true;
}

bool CIdentityStore::Flush() {
    return !m_changed || Save();
}

void CIdentityStore::Changed() {
    if (m_path.empty()) {
        return;
    }
    m_changed = true;
    // When the delayed call can't be set up, the change is written right here.
    if (!m_write->Request(m_writeDelayMs)) {
        Save();
    }
}

bool CIdentityStore::Save() {
    if (m_path.empty()) {
        return true;
    }
    // This write covers all bindings, so one still waiting would only repeat it.
    m_write->Cancel();
    std::string text =
        "# avatar id (address, stamp, serial), salt, salted digest of its proof, last use\n";
    for (const auto& [key, binding] : m_bindings) {
        // Three numbers of 8 digits, each with a blank, take 27 characters and a terminator, well
        // within 64.
        char line[64];
        std::snprintf(line, sizeof(line), "%08x %08x %08x ", std::get<0>(key), std::get<1>(key),
                      std::get<2>(key));
        text += line;
        text += secure::ToHex(binding.salt) + " " + secure::ToHex(binding.digest) + " " +
                std::to_string(static_cast<long long>(binding.lastUse)) + "\n";
    }
    // One write of the whole file, replaced as one step (see the header): never a half file.
    if (!plat::WriteOwnerOnlyFile(m_path, text)) {
        return false;
    }
    ++m_writes;
    // Cleared only after a successful write, so that a later Flush tries again after a failure.
    m_changed = false;
    return true;
}

CIdentityStore::Claim CIdentityStore::Judge(const PartyID& id, const std::string& proof,
                                            std::time_t now) const {
    const auto found = m_bindings.find(KeyOf(id));
    // Expiry is checked before the proof, so an expired binding no longer holds its id, even while
    // it is still in the map.
    if (found == m_bindings.end() || Expired(found->second, now)) {
        return Claim::kUnbound;
    }
    // For a bound id a missing or short proof counts as somebody else's, not as unbound.
    if (proof.size() < kProofMin) {
        return Claim::kOtherProof;
    }
    return secure::SameBytes(SaltedDigest(found->second.salt, proof), found->second.digest)
               ? Claim::kSameProof
               : Claim::kOtherProof;
}

void CIdentityStore::Use(const PartyID& id, const std::string& proof, std::time_t now) {
    if (proof.size() < kProofMin) {
        return;
    }
    const Key key = KeyOf(id);
    auto found = m_bindings.find(key);
    if (found != m_bindings.end() && !Expired(found->second, now)) {
        if (!secure::SameBytes(SaltedDigest(found->second.salt, proof), found->second.digest)) {
            return;  // another's binding: never replaced by a claim
        }
        // Has to be worked out before lastUse is overwritten. A use 3600 seconds after the
        // previous one asks for no write, one after 3601 does.
        const bool due = now - found->second.lastUse > kUseWriteInterval;
        found->second.lastUse = now;
        if (due) {
            Changed();
        }
        return;
    }
    // An expired binding of the same id is replaced even in a full store, because that doesn't
    // make the map grow.
    if (found == m_bindings.end() && m_bindings.size() >= kMaxBindings) {
        return;
    }
    Binding binding;
    // Each binding gets a salt of its own, so one proof bound to two ids leaves two different
    // digests in the file. Without a salt nothing is bound.
    binding.salt = secure::RandomString(secure::kSaltBytes);
    if (binding.salt.empty()) {
        return;
    }
    binding.digest = SaltedDigest(binding.salt, proof);
    binding.lastUse = now;
    m_bindings[key] = std::move(binding);
    Changed();
}
