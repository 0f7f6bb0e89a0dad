// The configuration file, a location file, the command line and a location, as a client reads them.
#include <cstddef>
#include <cstdint>

#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::HostInputs(data, size);
    return 0;
}
