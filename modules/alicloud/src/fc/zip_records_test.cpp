#include "fc/zip_records.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fc/zip.hpp"

namespace {

std::uint64_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// A name wider than its 16 bits is refused, never written with its length
// cut; the fields that grow past 32 bits go to zip64 instead.
TEST(ZipRecords, NamesThatDoNotFitAreRefused) {
  EXPECT_EQ(fc::unfit_field({std::string(65535, 'n'), 0100644}), std::nullopt);
  EXPECT_EQ(fc::unfit_field({std::string(65536, 'n'), 0100644}),
            "its name in the archive is 65536 bytes long, more than a zip entry holds (65535)");
  EXPECT_EQ(fc::unfit_field({"big", 0100644, fc::ZipMethod::Stored, 0, 1ull << 40, 1ull << 40, 1ull << 40}),
            std::nullopt);
}

// The fields that decide how a reader takes an entry: method, sizes and
// their zip64 twins, mode, the UTF-8 flag, the fixed time and date.
TEST(ZipRecords, HeadersCarryTheirFields) {
  const struct {
    fc::ZipEntry entry;
    bool sizes64, offset64, utf8;
  } cases[] = {
      {{"bootstrap", 0100755, fc::ZipMethod::Deflated, 0x12345678, 30, 100, 0}, false, false, false},
      {{"dir/", 040755, fc::ZipMethod::Stored, 0, 0, 0, 77}, false, false, false},
      {{"link", 0120777, fc::ZipMethod::Stored, 1, 9, 9, 5}, false, false, false},
      {{"caf\xC3\xA9.txt", 0100644, fc::ZipMethod::Stored, 0, 1, 1, 0}, false, false, true},
      {{"latin1-\xE9", 0100644, fc::ZipMethod::Stored, 0, 1, 1, 0}, false, false, false},
      {{"huge.bin", 0100644, fc::ZipMethod::Deflated, 7, 5ull << 30, 6ull << 30, 0}, true, false, false},
      {{"late.txt", 0100644, fc::ZipMethod::Stored, 7, 3, 3, 5ull << 30}, false, true, false},
      {{"edge.bin", 0100644, fc::ZipMethod::Stored, 7, 0xFFFFFFFEull, 0xFFFFFFFEull, 0xFFFFFFFEull},
       false,
       false,
       false},
      {{"edge64.bin", 0100644, fc::ZipMethod::Stored, 7, 0xFFFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFFull},
       true,
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.name);
    const fc::ZipEntry& e = c.entry;
    const std::string local = fc::local_header(e);
    const std::string central = fc::central_header(e);
    ASSERT_EQ(local.substr(0, 4), "PK\x03\x04");
    ASSERT_EQ(central.substr(0, 4), "PK\x01\x02");
    EXPECT_EQ(le(local, 8, 2), static_cast<std::uint64_t>(e.method));
    EXPECT_EQ(le(local, 10, 4), 0x00210000u);  // 00:00 on 1980-01-01
    EXPECT_EQ(le(local, 14, 4), e.crc);
    EXPECT_EQ(le(local, 6, 2), c.utf8 ? 0x800u : 0u);
    EXPECT_EQ(le(central, 8, 2), c.utf8 ? 0x800u : 0u);
    EXPECT_EQ(le(central, 4, 2) >> 8, 3u);  // made on Unix
    EXPECT_EQ(le(central, 38, 4) >> 16, e.mode);
    EXPECT_EQ(le(central, 38, 4) & 0x10, (e.mode & 0170000) == 040000 ? 0x10u : 0u);
    EXPECT_EQ(local.substr(30, e.name.size()), e.name);
    EXPECT_EQ(central.substr(46, e.name.size()), e.name);
    const std::uint64_t local_extra = le(local, 28, 2);
    const std::uint64_t central_extra = le(central, 30, 2);
    EXPECT_EQ(local.size(), 30 + e.name.size() + local_extra);
    EXPECT_EQ(central.size(), 46 + e.name.size() + central_extra);
    if (c.sizes64) {
      EXPECT_EQ(le(local, 18, 4), 0xFFFFFFFFu);
      EXPECT_EQ(le(local, 22, 4), 0xFFFFFFFFu);
      EXPECT_EQ(local_extra, 20u);
      EXPECT_EQ(le(local, 30 + e.name.size() + 4, 8), e.size);
      EXPECT_EQ(le(local, 30 + e.name.size() + 12, 8), e.compressed_size);
      EXPECT_EQ(le(central, 46 + e.name.size() + 4, 8), e.size);
      EXPECT_EQ(le(central, 46 + e.name.size() + 12, 8), e.compressed_size);
      EXPECT_EQ(le(local, 4, 2), 45u);
    } else {
      EXPECT_EQ(le(local, 18, 4), e.compressed_size);
      EXPECT_EQ(le(local, 22, 4), e.size);
      EXPECT_EQ(local_extra, 0u);
      EXPECT_EQ(le(central, 20, 4), e.compressed_size);
      EXPECT_EQ(le(central, 24, 4), e.size);
    }
    if (c.offset64) {
      EXPECT_EQ(le(central, 42, 4), 0xFFFFFFFFu);
      EXPECT_EQ(le(central, central.size() - 8, 8), e.offset);
    } else {
      EXPECT_EQ(le(central, 42, 4), e.offset);
    }
    EXPECT_EQ(central_extra, (c.sizes64 ? 20u : 0u) + (c.offset64 ? (c.sizes64 ? 8u : 12u) : 0u));
  }
}

// The end records, read back by the same reader the --zip checks use: the
// plain record alone while everything fits, zip64 records beside it once
// the entry count or an offset does not.
TEST(ZipRecords, EndRecordsReadBack) {
  const struct {
    std::uint64_t entries;
    bool zip64;
  } cases[] = {{0, false}, {1, false}, {0xFFFE, false}, {0xFFFF, true}, {70000, true}};
  for (const auto& c : cases) {
    std::string archive;
    for (std::uint64_t i = 0; i < c.entries; ++i) {
      archive += fc::central_header({i == 0 ? "bootstrap" : "f", 0100644});
    }
    const std::uint64_t directory_size = archive.size();
    archive += fc::end_records(c.entries, 0, directory_size);
    EXPECT_EQ(archive.size() - directory_size, c.zip64 ? 22u + 56 + 20 : 22u) << c.entries;
    auto read = [&](std::uint64_t offset, char* buffer, std::size_t count) -> Expected<void, std::string> {
      std::memcpy(buffer, archive.data() + offset, count);
      return {};
    };
    auto directory = fc::read_zip_directory(archive.size(), read);
    ASSERT_TRUE(directory) << c.entries;
    EXPECT_EQ(directory->entries, c.entries);
    EXPECT_EQ(directory->bootstrap_at_root, c.entries > 0);
  }
  // An offset past 4 GiB alone also takes the zip64 records.
  const std::string far = fc::end_records(3, 5ull << 30, 100);
  ASSERT_EQ(far.size(), 22u + 56 + 20);
  EXPECT_EQ(le(far, 48, 8), 5ull << 30);
  EXPECT_EQ(le(far, 56 + 8, 8), (5ull << 30) + 100);  // the locator points at the zip64 record
  EXPECT_EQ(le(far, 76 + 16, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le(far, 76 + 10, 2), 3u);
}

}  // namespace
