#include "fc/crc64.hpp"

#include <array>

namespace fc {

namespace {

// ECMA-182's polynomial, bit-reversed for the reflected form.
constexpr std::uint64_t POLY_REFLECTED = 0xC96C5795D7870F42ULL;

constexpr std::array<std::uint64_t, 256> make_table() {
  std::array<std::uint64_t, 256> table{};
  for (std::uint64_t i = 0; i < 256; ++i) {
    std::uint64_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ POLY_REFLECTED : crc >> 1;
    table[i] = crc;
  }
  return table;
}

constexpr auto TABLE = make_table();

// Large enough that a 48 MiB archive is a few hundred reads, small enough
// to cost nothing beside the upload buffers.
constexpr std::size_t READ_CHUNK = 128 * 1024;

}  // namespace

std::uint64_t crc64_update(std::uint64_t crc, std::string_view bytes) {
  crc = ~crc;
  for (unsigned char byte : bytes) crc = TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

Expected<std::uint64_t, std::string> archive_crc64(const sys::InputFile& archive) {
  std::string buffer(READ_CHUNK, '\0');
  std::uint64_t crc = CRC64_START;
  for (std::uint64_t offset = 0; offset < archive.size;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(READ_CHUNK, archive.size - offset));
    auto read = sys::read_input_file_at(archive, offset, buffer.data(), count);
    if (!read) return unexpected(std::move(read).error());
    crc = crc64_update(crc, std::string_view(buffer.data(), count));
    offset += count;
  }
  return crc;
}

}  // namespace fc
