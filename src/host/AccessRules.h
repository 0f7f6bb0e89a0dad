// CAccessRules: who a server lets in and who owns which avatar. It holds, below the server's
// home, the bindings of avatar ids to proofs (CIdentityStore), the sessions' password hashes
// (CPasswordStore) and the operator's bans (CBanList), and in memory the wrong passwords of each
// address (CAddressBackoff). A session asks it when a connection asks to join and when an avatar
// is claimed; the operator's channel changes the bans and reloads the files.
// Ownership: owned by the host of a server. Threading: main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "host/AddressBackoff.h"
#include "host/BanList.h"
#include "host/IdentityStore.h"
#include "host/PasswordStore.h"

// The keys of [Startup] that shape the rules.
struct AccessSettings {
    int identity_days = 180;      // a binding unused this long is dropped (0 or less: never)
    bool legacy_takeover = true;  // a proof-less id may be taken over from its holder's address
    int password_tries = 5;       // wrong passwords allowed per address within the window
    int password_window = 60;     // seconds
    int password_block = 300;     // seconds an address is refused after too many
};

class CAccessRules {
public:
    static constexpr const char* kBanned = "You are banned from this server.";
    static constexpr const char* kPasswordRequired = "Password required.";
    static constexpr const char* kWrongPassword = "Wrong password.";
    static constexpr const char* kTooManyWrong = "Too many wrong passwords: try again later.";

    // Points the stores at the files of home and reads them; false, with the reason, when one
    // could not be read (the others are read all the same).
    bool Start(const std::string& home, const AccessSettings& settings, std::time_t now,
               std::string& problem);
    // Reads the passwords and the bans again.
    bool Reload(std::time_t now, std::string& problem);
    const AccessSettings& GetSettings() const { return m_settings; }

    // Why a connection from addrNet may not join session with the password given (empty: none
    // given); empty when it may. A wrong password counts against the address.
    std::string JudgeJoin(uint32_t addrNet, const std::string& session, const std::string& password,
                          bool passwordGiven, std::time_t now);
    bool IsBanned(uint32_t addrNet, std::time_t now) const { return m_bans.IsBanned(addrNet, now); }

    CIdentityStore& GetIdentities() { return m_identities; }
    CBanList& GetBans() { return m_bans; }
    CPasswordStore& GetPasswords() { return m_passwords; }

private:
    AccessSettings m_settings;
    CIdentityStore m_identities;
    CPasswordStore m_passwords;
    CBanList m_bans;
    CAddressBackoff m_backoff;
};
