// The bytes of TLS: to a channel in memory (server's end, client's end), or to a server's TLS
// port, raw or inside a session whose handshake went well.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TlsStream(data, size);
    return 0;
}
