// A server session's description file, loaded by a server host that a peer then joins.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SessionFile(true, data, size);
    return 0;
}
