#pragma once
// Waiting: the one place the tool pauses on purpose.
#include <chrono>

namespace sys {

// Returns after `wait` has passed (early only if the process is ending).
void sleep_for(std::chrono::milliseconds wait);

}  // namespace sys
