// The background picture named by a client's session file.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::BackgroundBitmap(data, size);
    return 0;
}
