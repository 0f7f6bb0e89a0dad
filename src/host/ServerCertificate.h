// The server's own TLS certificate, for a server whose operator gave none: a new EC P-256 key
// and a self-signed certificate for it, made at the first start and kept in the server's home
// (the key owner-only). Clients that no authority can vouch for it to remember it by its
// fingerprint, which the server shows at every start.
// Free functions. Threading: main thread.
#pragma once

#include <string>

// Makes the key and the certificate (valid for 10 years, subject commonName) and writes them
// as PEM files: the key 0600 at keyPath, the certificate at certPath. False, with problem set
// and neither file left half written, when something fails.
bool MakeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               const std::string& commonName, std::string& problem);
