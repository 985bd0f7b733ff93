#pragma once
// Request nonces: random version-4 UUIDs from the operating system.
#include <array>
#include <string>

#include "core/util/expected.hpp"

namespace openapi {

// The 36-character lower-case hyphenated form of 16 random bytes, with the
// version and variant bits set.
std::string uuid_v4_text(std::array<unsigned char, 16> bytes);

// A fresh UUID from getrandom(2). Fails only when the system has no random
// source to offer; a predictable nonce is never substituted.
Expected<std::string, std::string> new_nonce();

}  // namespace openapi
