#include "fc/crc64.hpp"

#include <array>

namespace fc {

namespace {

// ECMA-182's polynomial, bit-reversed for the reflected form.
constexpr std::uint64_t POLY_REFLECTED = 0xC96C5795D7870F42ULL;

// Eight tables, so eight bytes are folded in at once ("slicing by 8"): the
// byte-at-a-time loop is one long dependency chain, and a 300 MiB archive is
// read through it before any byte is sent. TABLES[0] is the classic table;
// TABLES[k][i] is the CRC of byte i followed by k zero bytes.
using Tables = std::array<std::array<std::uint64_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables tables{};
  for (std::uint64_t i = 0; i < 256; ++i) {
    std::uint64_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ POLY_REFLECTED : crc >> 1;
    tables[0][i] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint64_t prev = tables[k - 1][i];
      tables[k][i] = (prev >> 8) ^ tables[0][prev & 0xFF];
    }
  }
  return tables;
}

constexpr Tables TABLES = make_tables();

// Large enough that a 48 MiB archive is a few hundred reads, small enough
// to cost nothing beside the upload buffers.
constexpr std::size_t READ_CHUNK = 128 * 1024;

}  // namespace

std::uint64_t crc64_update(std::uint64_t crc, std::string_view bytes) {
  crc = ~crc;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, p += 8) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];  // little-endian, whatever the machine's order
    const std::uint64_t v = crc ^ word;
    crc = TABLES[7][v & 0xFF] ^ TABLES[6][(v >> 8) & 0xFF] ^ TABLES[5][(v >> 16) & 0xFF] ^ TABLES[4][(v >> 24) & 0xFF] ^
          TABLES[3][(v >> 32) & 0xFF] ^ TABLES[2][(v >> 40) & 0xFF] ^ TABLES[1][(v >> 48) & 0xFF] ^ TABLES[0][v >> 56];
  }
  for (; left > 0; --left, ++p) crc = TABLES[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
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
