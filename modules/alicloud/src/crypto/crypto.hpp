#pragma once
// Hashing, message authentication and Base64, the only cryptography the
// tool does itself. Everything here is pure: no state, no input or output.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace crypto {

using Digest = std::array<unsigned char, 32>;

// SHA-256 (FIPS 180-4).
Digest sha256(std::string_view bytes);

// SHA-256 of bytes that arrive piecewise, for bodies too large to hold
// whole: begin, update with each piece in order, end once.
struct Sha256Stream {
  struct Context;  // libcrypto's state, kept out of this header
  struct Release {
    void operator()(Context* state) const;
  };
  std::unique_ptr<Context, Release> context;
  bool failed = false;
};

Sha256Stream sha256_begin();
void sha256_update(Sha256Stream& stream, std::string_view bytes);
// The digest of everything given, equal to sha256() of the concatenation;
// nothing when libcrypto could not do the work (out of memory).
std::optional<Digest> sha256_end(Sha256Stream& stream);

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
