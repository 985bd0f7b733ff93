#include "fc/crc64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// "123456789" is the check input of every CRC catalogue; OSS's CRC-64 of it
// is 11051210869376104954 (0x995DC9BBDF1939FA), the value the CRC-64/XZ
// variant gives and the one published for verifying OSS objects.
TEST(Crc64, KnownValues) {
  struct Case {
    std::string bytes;
    std::uint64_t crc;
  };
  const Case cases[] = {
      {"", 0},
      {"123456789", 11051210869376104954ULL},
      {"a", 0x330284772E652B05ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(fc::crc64_update(fc::CRC64_START, c.bytes), c.crc) << c.bytes;
}

// Continued piece by piece, the checksum is that of the whole.
TEST(Crc64, PiecesGiveTheChecksumOfTheWhole) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37 + 11);
  const std::uint64_t whole = fc::crc64_update(fc::CRC64_START, bytes);
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{500}, std::size_t{999}, bytes.size()}) {
    const std::uint64_t head = fc::crc64_update(fc::CRC64_START, std::string_view(bytes).substr(0, cut));
    EXPECT_EQ(fc::crc64_update(head, std::string_view(bytes).substr(cut)), whole) << cut;
  }
}

// Eight bytes are folded in at once: every length around that stride, and
// every byte value, agree with the CRC computed one bit at a time.
TEST(Crc64, EveryLengthAndByteAgreesWithTheBitwiseDefinition) {
  auto bitwise = [](std::string_view bytes) {
    std::uint64_t crc = ~0ULL;
    for (unsigned char byte : bytes) {
      crc ^= byte;
      for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xC96C5795D7870F42ULL : crc >> 1;
    }
    return ~crc;
  };
  std::string bytes;
  for (int i = 0; i < 256 + 17; ++i) bytes += static_cast<char>((i * 151 + 7) & 0xFF);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string_view head = std::string_view(bytes).substr(0, n);
    EXPECT_EQ(fc::crc64_update(fc::CRC64_START, head), bitwise(head)) << n;
  }
}

}  // namespace
