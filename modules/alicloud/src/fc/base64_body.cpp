#include "fc/base64_body.hpp"

#include <algorithm>
#include <cstring>

#include "crypto/crypto.hpp"

namespace fc {

BodyStream body_stream(BodyLayout layout, std::uint64_t archive_size, std::size_t chunk, ArchiveReader read) {
  BodyStream stream;
  stream.layout = std::move(layout);
  stream.archive_size = archive_size;
  stream.chunk = chunk;
  stream.read = std::move(read);
  return stream;
}

std::uint64_t body_size(const BodyStream& stream) {
  return stream.layout.head.size() + crypto::base64_length(stream.archive_size) + stream.layout.tail.size();
}

Expected<std::string_view, std::string> next_body_view(BodyStream& stream, std::size_t max) {
  const std::uint64_t head = stream.layout.head.size();
  const std::uint64_t encoded_end = head + crypto::base64_length(stream.archive_size);
  auto take = [&](std::string_view from) {
    std::string_view piece = from.substr(0, std::min(max, from.size()));
    stream.position += piece.size();
    return piece;
  };
  if (max == 0) return std::string_view();
  if (stream.position < head) return take(std::string_view(stream.layout.head).substr(stream.position));
  if (stream.position < encoded_end) {
    if (stream.encoded_used == stream.encoded.size()) {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(stream.chunk, stream.archive_size - stream.archive_read));
      stream.raw.resize(count);
      TRY(stream.read(stream.archive_read, stream.raw.data(), count));
      stream.archive_read += count;
      stream.encoded.resize(crypto::base64_length(count));
      crypto::base64_encode_to(stream.raw, stream.encoded.data());
      stream.encoded_used = 0;
    }
    std::string_view piece = take(std::string_view(stream.encoded).substr(stream.encoded_used));
    stream.encoded_used += piece.size();
    return piece;
  }
  const std::uint64_t tail_at = stream.position - encoded_end;
  if (tail_at >= stream.layout.tail.size()) return std::string_view();
  return take(std::string_view(stream.layout.tail).substr(tail_at));
}

Expected<std::size_t, std::string> next_body_bytes(BodyStream& stream, char* out, std::size_t max) {
  std::size_t filled = 0;
  while (filled < max) {
    TRY_ASSIGN(const std::string_view piece, next_body_view(stream, max - filled));
    if (piece.empty()) break;
    std::memcpy(out + filled, piece.data(), piece.size());
    filled += piece.size();
  }
  return filled;
}

Expected<std::string, std::string> body_sha256(BodyStream& stream) {
  crypto::Sha256Stream hash = crypto::sha256_begin();
  for (;;) {
    TRY_ASSIGN(const std::string_view piece, next_body_view(stream, std::size_t(-1)));
    if (piece.empty()) break;
    crypto::sha256_update(hash, piece);
  }
  auto digest = crypto::sha256_end(hash);
  if (!digest) return unexpected(std::string("cannot hash the request body: out of memory"));
  return crypto::hex(*digest);
}

}  // namespace fc
