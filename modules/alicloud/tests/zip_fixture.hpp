#pragma once
// Small real zip archives for the deployment tests, written here rather
// than by a zip tool so that a test states every byte it sends: stored
// entries, Unix permission bits, no timestamps beyond 1980-01-01.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zip_fixture {

struct Entry {
  std::string name;
  std::string data;
  unsigned mode = 0100755;
  // False: made on MS-DOS, as some Windows tools write, and no Unix mode
  // recorded ("version made by" 0, only the archive bit in the external
  // attributes).
  bool unix_mode = true;
};

inline std::uint32_t crc32(const std::string& bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// CRC-64 as OSS and Function Compute compute it (ECMA-182, reflected), bit by
// bit: a second implementation, so a fault in the tool's table cannot hide
// behind the same fault here. `carried` is the value of what came before.
inline std::uint64_t crc64_bitwise(std::string_view bytes, std::uint64_t carried = 0) {
  std::uint64_t crc = ~carried;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xC96C5795D7870F42ULL : crc >> 1;
  }
  return ~crc;
}

inline std::string le(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A whole archive of stored entries, in the order given.
inline std::string stored(const std::vector<Entry>& entries) {
  std::string out, directory;
  for (const auto& e : entries) {
    const std::string sizes = le(crc32(e.data), 4) + le(e.data.size(), 4) + le(e.data.size(), 4);
    const std::uint64_t offset = out.size();
    out += std::string("PK\x03\x04", 4) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + sizes +
           le(e.name.size(), 2) + le(0, 2) + e.name + e.data;
    directory += std::string("PK\x01\x02", 4) + le(e.unix_mode ? 0x0314 : 0x0014, 2) + le(10, 2) + le(0, 2) + le(0, 2) +
                 le(0, 2) + le(0x21, 2) + sizes + le(e.name.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) +
                 le(e.unix_mode ? static_cast<std::uint64_t>(e.mode) << 16 : 0x20, 4) + le(offset, 4) + e.name;
  }
  const std::uint64_t at = out.size();
  out += directory + std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(entries.size(), 2) +
         le(entries.size(), 2) + le(directory.size(), 4) + le(at, 4) + le(0, 2);
  return out;
}

// The archive a web function needs at the least: an executable bootstrap.
inline std::string with_bootstrap(std::string script = "#!/bin/sh\nexec python3 -m http.server 9000\n") {
  return stored({{"bootstrap", std::move(script)}});
}

}  // namespace zip_fixture
