// The bytes a client receives from its server after asking to join.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ClientStream(data, size, false);
    return 0;
}
