// Locations: mervox://host[:port][/sessionName][#fragment][ trailer], split into their parts;
// mervoxs:// in front says the same over TLS.
// A pure function of its text and the configured port. Threading: any.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

// The parts of a location.
struct SessionLocation {
    std::string host;
    uint16_t portNet = 0;  // network order
    std::string sessionName;
    std::string fragment;
    std::string trailer;
    bool secure = false;  // mervoxs://: the connection is encrypted
};

// The port of mervoxs:// locations that name none.
constexpr uint16_t kDefaultTlsPort = 6005;

// Splits the location into parts; false, parts untouched, when it is not a valid location. A
// location without a port gets defaultPortNet (network order). Read from left to right: the
// scheme "mervox" (lower case) and "//", a host of 1 to 253 characters up to ":", "/", "#" or a
// blank, then optionally ":" and decimal digits (modulo 65536, not 0), "/" and a session name
// (up to "#" or a blank, at most 1024 characters), "#" and a fragment (up to a blank, at most
// 100), a blank and the trailer (the rest, at most 1024). Anything left over makes it invalid.
// The scheme "mervoxs" reads the same, marks the location secure, and its default port is
// defaultTlsPortNet.
bool ParseLocation(const std::string& location, uint16_t defaultPortNet, SessionLocation& parts,
                   uint16_t defaultTlsPortNet = htons(kDefaultTlsPort));
