// The splitting of locations into host, port, session name, fragment and trailer: what the user
// types in the Open Location dialog or on the command line, completed or not.
#include <arpa/inet.h>

#include <string>

#include <gtest/gtest.h>

#include "session/Location.h"

namespace {

// The port a location without one gets, as the configuration file gives it.
constexpr uint16_t kConfiguredPort = 6004;

// One location and what ParseLocation must make of it. With valid false, nothing but the refusal
// and an untouched host is checked, so such rows leave the remaining fields empty.
struct LocationCase {
    std::string location;
    bool valid;
    std::string host;
    // 0 is free to stand for the configured port because a location that asks for port 0 is
    // refused.
    unsigned port;  // host order; 0 for the configured port
    std::string session;
    std::string fragment;
    std::string trailer;
};

}  // namespace

// Every row is parsed with the same configured port and its parts compared one by one. The rows at
// the end of the table build their long locations from the four strings below.
TEST(ParseLocation, SplitsLocationsAndKeepsEveryLimit) {
    // The four strings are each exactly as long as their part may be, so one appended character
    // crosses the limit: 253 characters of host pass, 254 are refused.
    const std::string host253(253, 'h');
    const std::string name1024(1024, 'n');
    const std::string fragment100(100, 'f');
    const std::string trailer1024(1024, 't');
    // A blank ends whatever part it stands in and begins the trailer; that one blank is dropped,
    // further ones are kept. So ":60 04" gives port 60 and trailer "04", and two blanks after the
    // host give a trailer that starts with one. The first '#' begins the fragment, in which '/'
    // and '#' are plain characters: "a.mvl#x/y#z" gives "a.mvl" and "x/y#z". Port 65537 wraps to
    // 1, while 65536 and 131072 wrap to 0 and are refused.
    const LocationCase cases[] = {
        // The parts, each present or missing.
        {"mervox://server", true, "server", 0, "", "", ""},
        {"mervox://voice.example-club.org:7000/chat.mvl", true, "voice.example-club.org", 7000,
         "chat.mvl", "", ""},
        {"mervox://10.0.0.7:6010/rooms/lobby.mvl#spot the rest", true, "10.0.0.7", 6010,
         "rooms/lobby.mvl", "spot", "the rest"},
        {"mervox://server/", true, "server", 0, "", "", ""},
        {"mervox://server#", true, "server", 0, "", "", ""},
        {"mervox://server ", true, "server", 0, "", "", ""},
        {"mervox://server#spot words  and more", true, "server", 0, "", "spot", "words  and more"},
        {"mervox://server/ only a trailer", true, "server", 0, "", "", "only a trailer"},
        {"mervox://server  two blanks", true, "server", 0, "", "", " two blanks"},
        {"mervox://server/chat.mvl:7000", true, "server", 0, "chat.mvl:7000", "", ""},
        {"mervox://server/a.mvl#x/y#z", true, "server", 0, "a.mvl", "x/y#z", ""},
        {"mervox://server:7000#f t", true, "server", 7000, "", "f", "t"},
        // Ports: taken modulo 65536, never 0, digits only.
        {"mervox://server:65537/x.mvl", true, "server", 1, "x.mvl", "", ""},
        {"mervox://server:65535", true, "server", 65535, "", "", ""},
        {"mervox://server:0006004", true, "server", 6004, "", "", ""},
        {"mervox://server:65536", false, "", 0, "", "", ""},
        {"mervox://server:131072", false, "", 0, "", "", ""},
        {"mervox://server:0", false, "", 0, "", "", ""},
        {"mervox://server:", false, "", 0, "", "", ""},
        {"mervox://server:/chat.mvl", false, "", 0, "", "", ""},
        {"mervox://server:-1", false, "", 0, "", "", ""},
        {"mervox://server:6004x", false, "", 0, "", "", ""},
        {"mervox://server:60 04", true, "server", 60, "", "", "04"},
        // The scheme: only mervox, in lower case, with "//".
        {"MERVOX://server", false, "", 0, "", "", ""},
        {"Mervox://server", false, "", 0, "", "", ""},
        {"mervox://MERVOX://server", false, "", 0, "", "", ""},
        {"mervox:server", false, "", 0, "", "", ""},
        {"mervox:/server", false, "", 0, "", "", ""},
        {"mervoxx://server", false, "", 0, "", "", ""},
        {"http://server", false, "", 0, "", "", ""},
        {"://server", false, "", 0, "", "", ""},
        {"server", false, "", 0, "", "", ""},
        {"server:6004/chat.mvl", false, "", 0, "", "", ""},
        {"", false, "", 0, "", "", ""},
        // The host: never empty.
        {"mervox://", false, "", 0, "", "", ""},
        {"mervox://:6004", false, "", 0, "", "", ""},
        {"mervox:///chat.mvl", false, "", 0, "", "", ""},
        {"mervox://#spot", false, "", 0, "", "", ""},
        {"mervox:// trailer", false, "", 0, "", "", ""},
        // Each part up to its limit, and one character more.
        {"mervox://" + host253, true, host253, 0, "", "", ""},
        {"mervox://" + host253 + "h", false, "", 0, "", "", ""},
        {"mervox://h/" + name1024, true, "h", 0, name1024, "", ""},
        {"mervox://h/" + name1024 + "n", false, "", 0, "", "", ""},
        {"mervox://h#" + fragment100, true, "h", 0, "", fragment100, ""},
        {"mervox://h#" + fragment100 + "f", false, "", 0, "", "", ""},
        {"mervox://h " + trailer1024, true, "h", 0, "", "", trailer1024},
        {"mervox://h " + trailer1024 + "t", false, "", 0, "", "", ""},
    };
    for (const LocationCase& c : cases) {
        // The limit rows run to over a thousand characters; the trace shows the first 80, enough
        // to find the row.
        SCOPED_TRACE(c.location.substr(0, 80));
        SessionLocation parts;
        // A marker that no row expects as its host, so that a write by a refused parse shows.
        parts.host = "untouched";
        // Ports go in and come out in network order, hence htons here and ntohs below. A wrong
        // verdict ends the whole test, as comparing the parts would then mean nothing.
        ASSERT_EQ(ParseLocation(c.location, htons(kConfiguredPort), parts), c.valid);
        if (!c.valid) {
            EXPECT_EQ(parts.host, "untouched");  // a refused location leaves the parts alone
            continue;
        }
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(ntohs(parts.portNet), c.port ? c.port : kConfiguredPort);
        EXPECT_EQ(parts.sessionName, c.session);
        EXPECT_EQ(parts.fragment, c.fragment);
        EXPECT_EQ(parts.trailer, c.trailer);
        // Plain mervox must leave the flag false; the next test expects it true for mervoxs.
        EXPECT_FALSE(parts.secure);
    }
}

// Both default ports are passed in, 6004 for mervox and 7005 for mervoxs, so a mix-up of the two
// shows in the port.
TEST(Location, MervoxsIsTheSameOverTlsWithItsOwnDefaultPort) {
    constexpr uint16_t kTlsPort = 7005;
    struct Case {
        std::string location;
        bool valid;
        // Written out in each valid row, here without 0 as a mark for the default.
        uint16_t port;
        std::string session;
    };
    // An explicit port such as 6100 wins over the TLS default. The refused rows repeat the rules
    // for mervox: lower case, "//", a host, and no further letter in the scheme.
    const std::vector<Case> cases = {
        {"mervoxs://server", true, kTlsPort, ""},
        {"mervoxs://server/chat.mvl#spot", true, kTlsPort, "chat.mvl"},
        {"mervoxs://server:6100/chat.mvl", true, 6100, "chat.mvl"},
        {"MERVOXS://server", false, 0, ""},
        {"mervoxs:/server", false, 0, ""},
        {"mervoxs://", false, 0, ""},
        {"mervoxss://server", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        SessionLocation parts;
        ASSERT_EQ(ParseLocation(c.location, htons(kConfiguredPort), parts, htons(kTlsPort)),
                  c.valid);
        if (c.valid) {
            EXPECT_TRUE(parts.secure);
            EXPECT_EQ(parts.host, "server");
            EXPECT_EQ(ntohs(parts.portNet), c.port);
            EXPECT_EQ(parts.sessionName, c.session);
        }
    }
    // With the fourth argument left out, a mervoxs location without a port gets 6005 and not the
    // 6004 passed for mervox.
    SessionLocation parts;
    ASSERT_TRUE(ParseLocation("mervoxs://server", htons(kConfiguredPort), parts));
    EXPECT_EQ(ntohs(parts.portNet), 6005);
}
