#pragma once
// The records of a zip archive as this tool writes them: fixed timestamps
// (1980-01-01 00:00, the earliest a zip can hold), Unix permission bits in
// the external attributes, no extra field but zip64's, and zip64 only where
// a size, an offset or the entry count needs it. The same entries always
// give the same bytes.
#include <cstdint>
#include <optional>
#include <string>

namespace fc {

enum class ZipMethod : std::uint16_t { Stored = 0, Deflated = 8 };

struct ZipEntry {
  std::string name;        // "dir/", "dir/file"
  std::uint32_t mode = 0;  // st_mode: the type and the permission bits
  ZipMethod method = ZipMethod::Stored;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // of the local header
};

// At or past these, a field is kept in a zip64 record instead.
inline constexpr std::uint64_t ZIP32_LIMIT = 0xFFFFFFFFu;
inline constexpr std::uint64_t ZIP16_LIMIT = 0xFFFFu;

// Why the entry cannot be written, when one of its fields is wider than
// its place in the records: the name, of 16 bits. The rest always fits:
// sizes, offsets and counts go to zip64 as they grow, the only extra field
// is zip64's (at most 28 bytes) and there is no comment. The headers below
// are made only for entries that fit, so nothing is ever cut short.
std::optional<std::string> unfit_field(const ZipEntry& entry);

// Whether the entry's sizes need zip64 in its local header. Decided from
// the size before the data is written, as the header's length depends on
// it; the compressed size is never larger (else the entry is stored).
bool local_needs_zip64(std::uint64_t size);

// The local file header: its length depends only on the name and on
// local_needs_zip64(size), so it can be written before the data and
// written again, in place, once the sizes and checksum are known.
std::string local_header(const ZipEntry& entry);

std::string central_header(const ZipEntry& entry);

// The end records after a central directory of `entries` entries at
// `offset` of `size` bytes: the zip64 end record and its locator first when
// a count or an offset does not fit the plain one.
std::string end_records(std::uint64_t entries, std::uint64_t offset, std::uint64_t size);

}  // namespace fc
