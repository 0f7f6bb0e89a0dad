// A new nickname and avatar id, and a client session file for the Avatar block writer.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::AvatarBlockEditor(data, size);
    return 0;
}
