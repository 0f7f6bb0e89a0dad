/*
 * Turns the outcome of a TLS handshake into a verdict and builds the texts for the verdicts that
 * stop or question the connection. CSession::TrustServer passes in the remembered and presented
 * fingerprints and acts on the answer. No state is kept here: storing an accepted fingerprint and
 * closing a refused connection are the caller's work.
 */
#include "session/ServerTrust.h"

TrustVerdict JudgeServer(bool verifiedByAuthority, const std::string& remembered,
                         const std::string& seen, bool automatic) {
    // A renewed certificate of a real authority changes its fingerprint every few months: the
    // authority's word is what counts then, not what was remembered.
    if (verifiedByAuthority) {
        return TrustVerdict::kTrusted;
    }
    // Must precede the first-contact case: with both strings empty, the user would otherwise be
    // asked to accept a blank fingerprint.
    if (seen.empty()) {
        return TrustVerdict::kChanged;  // no certificate at all: nothing to recognise it by
    }
    if (!remembered.empty()) {
        // The match is exact text, letter case included; a mismatch is refused even when the user
        // started the connection.
        return remembered == seen ? TrustVerdict::kTrusted : TrustVerdict::kChanged;
    }
    return automatic ? TrustVerdict::kUnknown : TrustVerdict::kAsk;
}

std::string FirstContactQuestion(const std::string& hostPort, const std::string& fingerprint) {
    return "The server " + hostPort +
           " is not known yet, and no certificate authority vouches for it.\n"
           "Its certificate's SHA-256 fingerprint is:\n" +
           fingerprint +
           "\nCompare it with the one the server's operator gives you. Connect to it, and "
           "recognise it by this fingerprint from now on?";
}

std::string ChangedCertificateWarning(const std::string& hostPort, const std::string& remembered,
                                      const std::string& seen) {
    // An empty fingerprint prints as "(none)", which happens when a remembered server presents no
    // certificate.
    return "WARNING: the certificate of " + hostPort +
           " is not the one remembered for it. Someone may be listening in between, or the "
           "server's operator made a new certificate. Not connected.\n"
           "Remembered SHA-256 fingerprint: " +
           remembered +
           "\nFingerprint shown now: " + (seen.empty() ? std::string("(none)") : seen) +
           "\nIf the operator confirms the new one, forget the old one in Edit > Settings... "
           "(Remembered servers) and connect again.";
}

std::string UnknownOnReconnectWarning(const std::string& hostPort, const std::string& seen) {
    return "The server " + hostPort +
           " now shows a certificate that no authority vouches for and that was never "
           "accepted (SHA-256 fingerprint " +
           seen + "). Not reconnected: open the location again to decide.";
}
