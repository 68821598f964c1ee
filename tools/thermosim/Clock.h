// Monotonic time, so log stamps and due times ignore wall-clock changes.
#pragma once

#include <chrono>

namespace thermosim {

using Instant = std::chrono::nanoseconds;

Instant MonotonicNow();

}  // namespace thermosim
