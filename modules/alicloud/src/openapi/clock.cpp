#include "openapi/clock.hpp"

#include <ctime>

namespace openapi {

std::uint64_t clock_seconds() {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec);
}

}  // namespace openapi
