#pragma once
// The process environment, read at the moment of the call.
#include <optional>
#include <string>

namespace sys {

// The raw value, whatever its bytes.
std::optional<std::string> env_raw(const char* name);

// The value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

}  // namespace sys
