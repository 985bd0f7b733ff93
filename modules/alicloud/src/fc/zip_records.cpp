#include "fc/zip_records.hpp"

#include <algorithm>

#include "core/util/utf8.hpp"

namespace fc {

namespace {

constexpr std::uint16_t DOS_TIME = 0;
constexpr std::uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint16_t MADE_BY_UNIX = 3 << 8 | 30;          // Unix, version 3.0
constexpr std::uint16_t UTF8_NAME = 1 << 11;
constexpr std::uint32_t MSDOS_DIRECTORY = 0x10;
constexpr std::uint32_t TYPE_MASK = 0170000, DIRECTORY = 0040000;

void put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint16_t flags(const std::string& name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !ascii && util::utf8::is_valid(name) ? UTF8_NAME : 0;
}

std::uint16_t version_needed(const ZipEntry& e, bool zip64) {
  if (zip64) return 45;
  return e.method == ZipMethod::Deflated || (e.mode & TYPE_MASK) == DIRECTORY ? 20 : 10;
}

}  // namespace

std::optional<std::string> unfit_field(const ZipEntry& e) {
  if (e.name.size() > ZIP16_LIMIT) {
    return "its name in the archive is " + std::to_string(e.name.size()) +
           " bytes long, more than a zip entry holds (" + std::to_string(ZIP16_LIMIT) + ")";
  }
  return std::nullopt;
}

bool local_needs_zip64(std::uint64_t size) { return size >= ZIP32_LIMIT; }

std::string local_header(const ZipEntry& e) {
  const bool zip64 = local_needs_zip64(e.size);
  std::string out = "PK\x03\x04";
  put(out, version_needed(e, zip64), 2);
  put(out, flags(e.name), 2);
  put(out, static_cast<std::uint16_t>(e.method), 2);
  put(out, DOS_TIME, 2);
  put(out, DOS_DATE, 2);
  put(out, e.crc, 4);
  put(out, zip64 ? ZIP32_LIMIT : e.compressed_size, 4);
  put(out, zip64 ? ZIP32_LIMIT : e.size, 4);
  put(out, e.name.size(), 2);
  put(out, zip64 ? 20 : 0, 2);
  out += e.name;
  if (zip64) {
    put(out, 0x0001, 2);
    put(out, 16, 2);
    put(out, e.size, 8);
    put(out, e.compressed_size, 8);
  }
  return out;
}

std::string central_header(const ZipEntry& e) {
  // The sizes go to zip64 together, as in the local header; the offset on
  // its own.
  const bool sizes64 = local_needs_zip64(e.size);
  const bool offset64 = e.offset >= ZIP32_LIMIT;
  std::string extra;
  if (sizes64 || offset64) {
    put(extra, 0x0001, 2);
    put(extra, (sizes64 ? 16 : 0) + (offset64 ? 8 : 0), 2);
    if (sizes64) put(extra, e.size, 8), put(extra, e.compressed_size, 8);
    if (offset64) put(extra, e.offset, 8);
  }
  std::uint32_t external = e.mode << 16;
  if ((e.mode & TYPE_MASK) == DIRECTORY) external |= MSDOS_DIRECTORY;
  std::string out = "PK\x01\x02";
  put(out, MADE_BY_UNIX, 2);
  put(out, version_needed(e, sizes64 || offset64), 2);
  put(out, flags(e.name), 2);
  put(out, static_cast<std::uint16_t>(e.method), 2);
  put(out, DOS_TIME, 2);
  put(out, DOS_DATE, 2);
  put(out, e.crc, 4);
  put(out, sizes64 ? ZIP32_LIMIT : e.compressed_size, 4);
  put(out, sizes64 ? ZIP32_LIMIT : e.size, 4);
  put(out, e.name.size(), 2);
  put(out, extra.size(), 2);
  put(out, 0, 2);  // comment
  put(out, 0, 2);  // disk
  put(out, 0, 2);  // internal attributes
  put(out, external, 4);
  put(out, offset64 ? ZIP32_LIMIT : e.offset, 4);
  out += e.name;
  out += extra;
  return out;
}

std::string end_records(std::uint64_t entries, std::uint64_t offset, std::uint64_t size) {
  std::string out;
  if (entries >= ZIP16_LIMIT || offset >= ZIP32_LIMIT || size >= ZIP32_LIMIT) {
    const std::uint64_t record_at = offset + size;
    out += "PK\x06\x06";
    put(out, 44, 8);  // the record's size after this field
    put(out, MADE_BY_UNIX, 2);
    put(out, 45, 2);
    put(out, 0, 4);  // this disk
    put(out, 0, 4);  // the directory's disk
    put(out, entries, 8);
    put(out, entries, 8);
    put(out, size, 8);
    put(out, offset, 8);
    out += "PK\x06\x07";
    put(out, 0, 4);
    put(out, record_at, 8);
    put(out, 1, 4);  // disks in all
  }
  out += "PK\x05\x06";
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, std::min(entries, ZIP16_LIMIT), 2);
  put(out, std::min(entries, ZIP16_LIMIT), 2);
  put(out, std::min(size, ZIP32_LIMIT), 4);
  put(out, std::min(offset, ZIP32_LIMIT), 4);
  put(out, 0, 2);  // comment
  return out;
}

}  // namespace fc
