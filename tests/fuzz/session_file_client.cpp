// A client's session description file, loaded by a client host.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SessionFile(false, data, size);
    return 0;
}
