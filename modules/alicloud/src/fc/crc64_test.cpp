#include "fc/crc64.hpp"

#include <gtest/gtest.h>

#include <string>

#include "zip_fixture.hpp"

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

// Both ways of computing it (tables eight bytes at a time, the carry-less
// multiply sixteen at a time with four blocks in flight) agree with the CRC
// computed one bit at a time: every length around their strides, every byte
// value, every alignment, and a running value carried in.
TEST(Crc64, EveryLengthAndByteAgreesWithTheBitwiseDefinition) {
  std::string bytes;
  std::uint64_t state = 88172645463325252ULL;
  for (int i = 0; i < 4 * 64 + 3 * 16 + 40; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    bytes += static_cast<char>(state & 0xFF);
  }
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const bool folds = fc::crc64_update_folded(0, bytes).has_value();
  for (std::size_t start : {std::size_t{0}, std::size_t{3}}) {
    for (std::size_t n = 0; start + n <= bytes.size(); ++n) {
      const std::string_view piece = std::string_view(bytes).substr(start, n);
      for (std::uint64_t carried : {std::uint64_t{fc::CRC64_START}, std::uint64_t{0x0123456789ABCDEFULL}}) {
        const std::uint64_t want = zip_fixture::crc64_bitwise(piece, carried);
        EXPECT_EQ(fc::crc64_update_sliced(carried, piece), want) << n;
        EXPECT_EQ(fc::crc64_update(carried, piece), want) << n;
        if (folds) {
          EXPECT_EQ(fc::crc64_update_folded(carried, piece), want) << n;
        }
      }
    }
  }
}

}  // namespace
