#include "core/sys/env.hpp"

#include <cstdlib>

#include "core/util/utf8.hpp"

namespace sys {

std::optional<std::string> env_raw(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> env_text(const char* name) {
  auto v = env_raw(name);
  if (v && !util::utf8::is_valid(*v)) return std::nullopt;
  return v;
}

}  // namespace sys
