// What reaches a client's speech module: speech packets, playback, Skip, speakers leaving.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SpeechPlayback(data, size);
    return 0;
}
