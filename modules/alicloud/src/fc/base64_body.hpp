#pragma once
// A request body with a large Base64 text inside, produced piecewise so that
// neither the bytes nor their Base64 text is ever held whole: the bytes are
// read and encoded a chunk at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/util/expected.hpp"

namespace fc {

// A body around its Base64 text: `head` + Base64 + `tail` is the whole body,
// so the bytes can be encoded straight into place.
struct BodyLayout {
  std::string head;
  std::string tail;
};

// Fills `buffer` with exactly `count` bytes from `offset`, or says why it
// cannot.
using ArchiveReader = std::function<Expected<void, std::string>(std::uint64_t offset, char* buffer, std::size_t count)>;

// One pass over the body. A deployment makes two, one to hash the body for
// the signature and one while it is sent.
struct BodyStream {
  BodyLayout layout;
  std::uint64_t archive_size = 0;
  std::size_t chunk = 0;  // a multiple of three: only the last chunk is padded
  ArchiveReader read;
  std::uint64_t position = 0;  // in the whole body
  std::uint64_t archive_read = 0;
  std::string raw;      // the chunk last read
  std::string encoded;  // its Base64 text
  std::size_t encoded_used = 0;
};

BodyStream body_stream(BodyLayout layout, std::uint64_t archive_size, std::size_t chunk, ArchiveReader read);

// Length of the whole body in bytes.
std::uint64_t body_size(const BodyStream& stream);

// The next contiguous bytes of the body, at most `max` of them; empty only
// at the end. The view lasts until the next call.
Expected<std::string_view, std::string> next_body_view(BodyStream& stream, std::size_t max);

// Fills up to `max` bytes at `out`; 0 only at the end.
Expected<std::size_t, std::string> next_body_bytes(BodyStream& stream, char* out, std::size_t max);

// The SHA-256 (hex) of the rest of the body, read to its end.
Expected<std::string, std::string> body_sha256(BodyStream& stream);

}  // namespace fc
