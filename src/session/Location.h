// Locations: mervox://host[:port][/sessionName][#fragment][ trailer], split into their parts.
// A pure function of its text and the configured port. Threading: any.
#pragma once

#include <cstdint>
#include <string>

// The parts of a location.
struct SessionLocation {
    std::string host;
    uint16_t portNet = 0;  // network order
    std::string sessionName;
    std::string fragment;
    std::string trailer;
};

// Splits the location into parts; false, parts untouched, when it is not a valid location. A
// location without a port gets defaultPortNet (network order). Read from left to right: the
// scheme "mervox" (lower case) and "//", a host of 1 to 253 characters up to ":", "/", "#" or a
// blank, then optionally ":" and decimal digits (modulo 65536, not 0), "/" and a session name
// (up to "#" or a blank, at most 1024 characters), "#" and a fragment (up to a blank, at most
// 100), a blank and the trailer (the rest, at most 1024). Anything left over makes it invalid.
bool ParseLocation(const std::string& location, uint16_t defaultPortNet, SessionLocation& parts);
