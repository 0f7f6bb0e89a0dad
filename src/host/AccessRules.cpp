/*
 * Judges whether a connection may join a session, from bans, session passwords and each address's
 * wrong guesses. Start must run first, since it sets the paths that Reload reads again; Reload
 * leaves identities and wrong-guess counts alone.
 */
#include "host/AccessRules.h"

bool CAccessRules::Start(const std::string& home, const AccessSettings& settings, std::time_t now,
                         std::string& problem) {
    m_settings = settings;
    // An empty home gives bare file names, relative to the working directory, not paths under "/".
    const std::string dir = home.empty() ? std::string() : home + "/";
    m_identities.SetPath(dir + CIdentityStore::kFileName);
    m_identities.SetDays(settings.identity_days);
    m_passwords.SetPath(dir + CPasswordStore::kFileName);
    m_bans.SetPath(dir + CBanList::kFileName);
    m_backoff.Configure(settings.password_tries, settings.password_window, settings.password_block);
    bool ok = m_identities.Load(now, problem);
    // Reload overwrites its problem argument, so a separate string keeps the identity store's
    // reason.
    std::string more;
    if (!Reload(now, more)) {
        problem += (problem.empty() ? "" : "; ") + more;
        ok = false;
    }
    return ok;
}

bool CAccessRules::Reload(std::time_t now, std::string& problem) {
    std::string passwordProblem;
    std::string banProblem;
    // Both loads run before the && below, so a failed password file can't skip the bans.
    const bool passwords = m_passwords.Load(passwordProblem);
    const bool bans = m_bans.Load(now, banProblem);
    problem = passwordProblem;
    if (!banProblem.empty()) {
        problem += (problem.empty() ? "" : "; ") + banProblem;
    }
    return passwords && bans;
}

std::string CAccessRules::JudgeJoin(uint32_t addrNet, const std::string& session,
                                    const std::string& password, bool passwordGiven,
                                    std::time_t now) {
    if (m_bans.IsBanned(addrNet, now)) {
        return kBanned;
    }
    // An open session ignores both the password given and any block on the address.
    if (!m_passwords.IsClosed(session)) {
        return std::string();
    }
    // A blocked address gets no further guess, right or wrong: each would cost a password hash.
    if (m_backoff.IsBlocked(addrNet, now)) {
        return kTooManyWrong;
    }
    // Asking without a password returns before Failure, so it doesn't count as a wrong guess.
    if (!passwordGiven) {
        return kPasswordRequired;
    }
    if (!m_passwords.Check(session, password)) {
        m_backoff.Failure(addrNet, now);
        return kWrongPassword;
    }
    return std::string();
}
