// Whether a client goes on with a server after the TLS handshake, from what it showed and what
// the client remembers of it: a certificate that a trusted authority issued for the host name
// is taken; otherwise the fingerprint must be the one remembered for host and port, and a server
// never seen before is asked about, unless the connection is an automatic reconnect, which never
// asks. The texts the user reads about it.
// Free functions. Threading: any.
#pragma once

#include <string>

enum class TrustVerdict {
    kTrusted,  // an authority vouches for it, or its fingerprint is the one remembered
    kAsk,      // first contact: the user decides
    kChanged,  // another fingerprint than the one remembered: refused
    kUnknown,  // first contact during an automatic reconnect: refused without asking
};

TrustVerdict JudgeServer(bool verifiedByAuthority, const std::string& remembered,
                         const std::string& seen, bool automatic);

// The first contact's question, and the answers' texts.
std::string FirstContactQuestion(const std::string& hostPort, const std::string& fingerprint);
constexpr const char* kTrustYes = "Connect and remember";
constexpr const char* kTrustNo = "Cancel";
// The refusal of a changed certificate: both fingerprints, and how to forget the old one.
std::string ChangedCertificateWarning(const std::string& hostPort, const std::string& remembered,
                                      const std::string& seen);
// The refusal of a server not known before, during an automatic reconnect.
std::string UnknownOnReconnectWarning(const std::string& hostPort, const std::string& seen);
