// The program's monotonic clock: milliseconds from an arbitrary start, never going back and not
// moved by changes of the wall-clock time. Time-outs, a connection's age and the server's
// per-connection limits measure time by it.
// A test may put a clock of its own in its place, so that limits can be tried without waiting.
// Process-wide state. Threading: main thread.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

int64_t MonotonicMs();

// Replaces the clock (for tests); an empty function puts the system's clock back.
void SetMonotonicClock(std::function<int64_t()> clock);

}  // namespace plat
