#pragma once
// Hashing, message authentication and Base64, the only cryptography the
// tool does itself. Everything here is pure: no state, no input or output.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace crypto {

using Digest = std::array<unsigned char, 32>;

// SHA-256 (FIPS 180-4).
Digest sha256(std::string_view bytes);

// HMAC-SHA256 (RFC 2104).
Digest hmac_sha256(std::string_view key, std::string_view message);

// 64 lower-case hexadecimal digits.
std::string hex(const Digest& digest);

// Length of the padded Base64 text of `n` bytes.
std::size_t base64_length(std::size_t n);

// Writes exactly base64_length(bytes.size()) characters at `out` (standard
// alphabet, "=" padding, no line breaks) and nothing after them, so large
// inputs can be encoded piecewise straight into their final place. Every
// piece but the last must hold a multiple of three bytes.
void base64_encode_to(std::string_view bytes, char* out);

std::string base64(std::string_view bytes);

}  // namespace crypto
