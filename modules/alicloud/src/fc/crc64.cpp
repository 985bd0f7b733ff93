#include "fc/crc64.hpp"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELMO_CRC64_FOLDING 1
#endif

namespace fc {

namespace {

// ECMA-182's polynomial, bit-reversed for the reflected form.
constexpr std::uint64_t POLY_REFLECTED = 0xC96C5795D7870F42ULL;
// The same without reflection: bit j is the coefficient of x^j (x^64 left out).
constexpr std::uint64_t POLY = 0x42F0E1EBA9EA3693ULL;

// Eight tables, so eight bytes are folded in at once ("slicing by 8"): the
// byte-at-a-time loop is one long dependency chain. TABLES[0] is the
// classic table; TABLES[k][i] is the CRC of byte i followed by k zero bytes.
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

// The register (inverted form) carried over `size` bytes.
std::uint64_t sliced(std::uint64_t reg, const unsigned char* p, std::size_t size) {
  for (; size >= 8; size -= 8, p += 8) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];  // little-endian, whatever the machine's order
    const std::uint64_t v = reg ^ word;
    reg = TABLES[7][v & 0xFF] ^ TABLES[6][(v >> 8) & 0xFF] ^ TABLES[5][(v >> 16) & 0xFF] ^ TABLES[4][(v >> 24) & 0xFF] ^
          TABLES[3][(v >> 32) & 0xFF] ^ TABLES[2][(v >> 40) & 0xFF] ^ TABLES[1][(v >> 48) & 0xFF] ^ TABLES[0][v >> 56];
  }
  for (; size > 0; --size, ++p) reg = TABLES[0][(reg ^ *p) & 0xFF] ^ (reg >> 8);
  return reg;
}

#ifdef VELMO_CRC64_FOLDING

// x^n mod the polynomial, bit-reversed (bit k is the coefficient of x^(63-k)),
// the form the folding multiplies by.
constexpr std::uint64_t x_power_mod(unsigned n) {
  std::uint64_t v = 1;
  for (unsigned i = 0; i < n; ++i) v = (v << 1) ^ ((v >> 63) ? POLY : 0);
  std::uint64_t reflected = 0;
  for (int bit = 0; bit < 64; ++bit) reflected |= ((v >> bit) & 1) << (63 - bit);
  return reflected;
}

// Sixteen bytes loaded little-endian are a polynomial with the first bit of
// the stream the highest power. Moving such a block `distance` bits further
// on keeps the checksum when it becomes high·(x^(64+d) mod P) + low·(x^d mod P);
// a carry-less product of two reflected halves comes out one power low,
// hence the -1 in each exponent.
struct Fold {
  std::uint64_t high;  // for the block's first eight bytes
  std::uint64_t low;   // for its last eight
};
constexpr Fold fold_by(unsigned distance) { return {x_power_mod(64 + distance - 1), x_power_mod(distance - 1)}; }
constexpr Fold BY_16_BYTES = fold_by(128);
constexpr Fold BY_64_BYTES = fold_by(512);

__attribute__((target("pclmul,sse2"))) inline __m128i folded(__m128i block, __m128i constants, __m128i next) {
  const __m128i a = _mm_clmulepi64_si128(block, constants, 0x00);
  const __m128i b = _mm_clmulepi64_si128(block, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

// Four blocks in flight, so the multiplier's latency hides behind the next
// block's; what is left over goes through the tables.
__attribute__((target("pclmul,sse2"))) std::uint64_t clmul(std::uint64_t reg, const unsigned char* p,
                                                           std::size_t size) {
  auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const __m128i by64 =
      _mm_set_epi64x(static_cast<long long>(BY_64_BYTES.low), static_cast<long long>(BY_64_BYTES.high));
  const __m128i by16 =
      _mm_set_epi64x(static_cast<long long>(BY_16_BYTES.low), static_cast<long long>(BY_16_BYTES.high));
  __m128i x0 = _mm_xor_si128(load(p), _mm_set_epi64x(0, static_cast<long long>(reg)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; size -= 64, p += 64) {
    x0 = folded(x0, by64, load(p));
    x1 = folded(x1, by64, load(p + 16));
    x2 = folded(x2, by64, load(p + 32));
    x3 = folded(x3, by64, load(p + 48));
  }
  __m128i x = folded(folded(folded(x0, by16, x1), by16, x2), by16, x3);
  for (; size >= 16; size -= 16, p += 16) x = folded(x, by16, load(p));
  // The one block left stands for every byte read so far: its CRC from a
  // zero register is the register's value.
  alignas(16) unsigned char last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  return sliced(sliced(0, last, sizeof last), p, size);
}

bool has_clmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}

#endif

// Below this the tables are as fast as setting up the folding.
constexpr std::size_t FOLD_FROM = 128;

// Large enough that a 48 MiB archive is a few hundred reads, small enough
// to cost nothing beside the upload buffers.
constexpr std::size_t READ_CHUNK = 128 * 1024;

}  // namespace

std::uint64_t crc64_update_sliced(std::uint64_t crc, std::string_view bytes) {
  return ~sliced(~crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<std::uint64_t> crc64_update_folded(std::uint64_t crc, std::string_view bytes) {
#ifdef VELMO_CRC64_FOLDING
  if (!has_clmul()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 64) return ~sliced(~crc, p, bytes.size());
  return ~clmul(~crc, p, bytes.size());
#else
  (void)crc;
  (void)bytes;
  return std::nullopt;
#endif
}

std::uint64_t crc64_update(std::uint64_t crc, std::string_view bytes) {
  if (bytes.size() >= FOLD_FROM) {
    if (auto folded_crc = crc64_update_folded(crc, bytes)) return *folded_crc;
  }
  return crc64_update_sliced(crc, bytes);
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
