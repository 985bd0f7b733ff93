#pragma once
// The tool's one clock: the wall clock for signatures and credential
// expiry, the monotonic clock for waits that must not jump with it, and
// sleeping, the one place the tool pauses on purpose. Logic that waits takes
// these as functions, so its tests run on a clock of their own.
#include <chrono>
#include <cstdint>

namespace sys {

// Whole seconds since 1970-01-01T00:00:00Z; a clock set before then gives 0.
std::uint64_t wall_seconds();

std::uint64_t monotonic_ms();

// Returns after `wait` has passed (early only if the process is ending).
void sleep_for(std::chrono::milliseconds wait);
void sleep_ms(std::uint64_t ms);

}  // namespace sys
