/*
 * Pauses the calling thread for a given time.
 */
#include "core/sys/sleep.hpp"

#include <thread>

namespace sys {

void sleep_for(std::chrono::milliseconds wait) {
  // Zero or negative waits return at once.
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

}  // namespace sys
