#include "session/Location.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace {

// Limits of the parts of a location.
constexpr size_t kMaxScheme = 20;
constexpr size_t kMaxHost = 253;  // the longest name DNS can carry
constexpr size_t kMaxSessionName = 1024;
constexpr size_t kMaxFragment = 100;
constexpr size_t kMaxTrailer = 1024;

}  // namespace

bool ParseLocation(const std::string& location, uint16_t defaultPortNet, SessionLocation& parts,
                   uint16_t defaultTlsPortNet) {
    const size_t colon = location.find(':');
    if (colon == std::string::npos || colon > kMaxScheme) {
        return false;
    }
    const bool secure = location.compare(0, colon, "mervoxs") == 0;
    if (!secure && location.compare(0, colon, "mervox") != 0) {
        return false;
    }
    size_t at = colon + 1;
    if (location.compare(at, 2, "//") != 0) {
        return false;
    }
    at += 2;

    // Without a delimiter the search gives npos, which min turns into the end of the text.
    const size_t hostEnd = std::min(location.find_first_of(":/# ", at), location.size());
    if (hostEnd == at || hostEnd - at > kMaxHost) {
        return false;
    }
    SessionLocation result;
    result.host = location.substr(at, hostEnd - at);
    at = hostEnd;

    result.secure = secure;
    // Both defaults are already in network order; only a port read from the text needs htons.
    result.portNet = secure ? defaultTlsPortNet : defaultPortNet;
    if (at < location.size() && location[at] == ':') {
        ++at;
        const size_t digitsStart = at;
        uint32_t port = 0;
        while (at < location.size() && std::isdigit(static_cast<unsigned char>(location[at]))) {
            // Reducing at each digit keeps the value small however many digits follow: 70000
            // becomes 4464, while 65536 becomes 0 and is refused below.
            port = (port * 10 + static_cast<uint32_t>(location[at] - '0')) % 65536;
            ++at;
        }
        if (at == digitsStart || port == 0) {
            return false;
        }
        result.portNet = htons(static_cast<uint16_t>(port));
    }

    if (at < location.size() && location[at] == '/') {
        ++at;
        const size_t end = std::min(location.find_first_of("# ", at), location.size());
        if (end - at > kMaxSessionName) {
            return false;
        }
        result.sessionName = location.substr(at, end - at);
        at = end;
    }

    if (at < location.size() && location[at] == '#') {
        ++at;
        const size_t end = std::min(location.find(' ', at), location.size());
        if (end - at > kMaxFragment) {
            return false;
        }
        result.fragment = location.substr(at, end - at);
        at = end;
    }

    if (at < location.size() && location[at] == ' ') {
        ++at;
        if (location.size() - at > kMaxTrailer) {
            return false;
        }
        // Nothing ends the trailer, so further blanks, "/" and "#" belong to it.
        result.trailer = location.substr(at);
        at = location.size();
    }

    if (at != location.size()) {
        return false;  // something after the port that starts no further part
    }
    parts = result;
    return true;
}
