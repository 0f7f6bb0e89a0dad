// The body of a party announcement from the server, as a joined client receives it.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ClientStream(data, size, true);
    return 0;
}
