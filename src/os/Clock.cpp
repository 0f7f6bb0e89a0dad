/*
 * Reads the system's monotonic clock unless a replacement function is set.
 */
#include "os/Clock.h"

#include <time.h>

#include <utility>

namespace plat {

namespace {

// Built on first use, so callers during static initialisation find it ready.
std::function<int64_t()>& ReplacedClock() {
    static std::function<int64_t()> clock;
    return clock;
}

}  // namespace

int64_t MonotonicMs() {
    if (const std::function<int64_t()>& clock = ReplacedClock()) {
        return clock();
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SetMonotonicClock(std::function<int64_t()> clock) {
    ReplacedClock() = std::move(clock);
}

}  // namespace plat
