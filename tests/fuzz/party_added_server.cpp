// The body of a party announcement from a joined client, as the server receives it.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ServerStream(data, size, true);
    return 0;
}
