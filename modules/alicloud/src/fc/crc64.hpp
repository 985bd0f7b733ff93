#pragma once
// The checksum Function Compute keeps of a function's code ("codeChecksum"):
// CRC-64 in the variant OSS computes for its objects (the XZ one: ECMA-182
// polynomial, reflected, all ones in and out), written as a decimal number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sys/input_file.hpp"
#include "core/util/expected.hpp"

namespace fc {

// The running value before any byte.
inline constexpr std::uint64_t CRC64_START = 0;

// `crc` continued over `bytes`: crc64_update(crc64_update(0, a), b) is the
// checksum of a followed by b.
std::uint64_t crc64_update(std::uint64_t crc, std::string_view bytes);

// The two ways crc64_update works, each checkable on its own: eight bytes
// at a time through tables, and sixteen at a time with the processor's
// carry-less multiply (nothing when the processor has none).
std::uint64_t crc64_update_sliced(std::uint64_t crc, std::string_view bytes);
std::optional<std::uint64_t> crc64_update_folded(std::uint64_t crc, std::string_view bytes);

// The checksum of a whole archive, read a piece at a time.
Expected<std::uint64_t, std::string> archive_crc64(const sys::InputFile& archive);

}  // namespace fc
