#pragma once
// The monotonic clock and sleeping, for waits that must not jump with the
// wall clock. Logic that waits takes these as functions, so its tests run
// on a clock of their own.
#include <cstdint>

namespace sys {

std::uint64_t monotonic_ms();
void sleep_ms(std::uint64_t ms);

}  // namespace sys
