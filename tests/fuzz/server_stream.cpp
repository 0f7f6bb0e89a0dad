// The bytes a server receives on one connection while an honest client is joined.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ServerStream(data, size, false);
    return 0;
}
