#pragma once
// The one read of the system clock.
#include <cstdint>

namespace openapi {

// Whole seconds since 1970-01-01T00:00:00Z; a clock set before then gives 0.
std::uint64_t clock_seconds();

}  // namespace openapi
