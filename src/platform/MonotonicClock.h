// The time of a clock that only moves forward, in milliseconds from an arbitrary start, for
// time-outs and rate limits that must not jump when the wall clock is set.
// A free function, no state. Threading: any.
#pragma once

#include <cstdint>

namespace plat {

int64_t MonotonicMs();

}  // namespace plat
