/*
 * Tests fc::starts_like_zip against a table of leading bytes, and tests fc::read_zip_directory
 * against archives built in memory. Fixture::build writes stored, empty entries, then the central
 * directory, then the end records. It also records where the directory and the end record start,
 * so a case can patch single fields. check() feeds the bytes to the reader through a callback that
 * counts reads, tracks the largest one and fails the test on any read past the end. Each archive
 * refused here must be refused as Incomplete, while a failing callback must surface as Unreadable
 * with its message unchanged.
 */
#include "fc/zip.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Only a local entry header or an end-of-directory record counts as a zip start, and its four
// signature bytes alone are enough. Shorter prefixes, the other PK signatures, lower-case letters,
// gzip, tar and a leading space are all refused.
TEST(StartsLikeZip, AnEntryOrEndRecordSignatureFirstIsAZip) {
  const struct {
    std::string head;
    bool zip;
  } cases[] = {
      {"PK\x03\x04"s, true},
      {"PK\x03\x04 and the rest of an entry"s, true},
      {"PK\x05\x06"s + std::string(18, '\0'), true},  // an empty archive
      {"PK\x05\x06"s, true},
      {""s, false},
      {"P"s, false},
      {"PK"s, false},
      {"PK\x03"s, false},
      {"PK\x01\x02"s, false},  // a central directory entry never comes first
      {"PK\x07\x08"s, false},
      {"pk\x03\x04"s, false},
      {"\x1f\x8b\x08\x00"s, false},  // gzip
      {"ustar"s, false},
      {" PK\x03\x04"s, false},
      {"\0\0\0\0"s, false},
  };
  // PrintToString escapes the head, so a failing case holding binary bytes prints readably.
  for (const auto& c : cases) EXPECT_EQ(fc::starts_like_zip(c.head), c.zip) << testing::PrintToString(c.head);
}

// Writes the low `bytes` bytes of v in little-endian order, as every zip field is stored. For
// example, le(0x031E, 2) yields byte 0x1E then byte 0x03, and any bits above the width are
// dropped.
std::string le(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// An archive of empty stored entries, laid out as zip tools write it: local
// headers, the central directory, then the end records. The knobs break it
// the ways a cut or odd archive is broken.
struct Fixture {
  std::vector<std::string> names;
  std::string comment;
  bool zip64 = false;
  std::string central_extra;       // appended to every directory entry
  std::uint64_t made_by = 0x031E;  // Unix, version 3.0
  // A Unix mode in the high 16 bits of the external attributes: a regular file with mode
  // rw-r--r--.
  std::uint64_t external = 0100644u << 16;

  // These are the offsets a case patches. directory_at is the first central entry and end_at is
  // the classic end record. directory_size counts the central entries only, not the zip64 records
  // that follow them.
  struct Layout {
    std::string bytes;
    std::uint64_t directory_at = 0, directory_size = 0, end_at = 0;
  };

  Layout build() const {
    Layout out;
    std::string& z = out.bytes;
    std::vector<std::uint64_t> offsets;
    for (const auto& name : names) {
      // Each local header's offset is kept so that the matching directory entry can point back at
      // it.
      offsets.push_back(z.size());
      // A 30-byte local header: version 10, no flags, stored, zero time, CRC and sizes, then the
      // name and no extra field.
      z += "PK\x03\x04"s + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + le(0, 4) + le(0, 4) +
           le(name.size(), 2) + le(0, 2) + name;
    }
    out.directory_at = z.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A 46-byte central entry plus name and extra. central_extra's length goes in the
      // extra-length field, so a reader must skip the extra to reach the next entry's signature.
      z += "PK\x01\x02"s + le(made_by, 2) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + le(0, 4) +
           le(0, 4) + le(names[i].size(), 2) + le(central_extra.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) +
           le(external, 4) + le(offsets[i], 4) + names[i] + central_extra;
    }
    out.directory_size = z.size() - out.directory_at;
    if (zip64) {
      const std::uint64_t record_at = z.size();
      // The zip64 end record is 56 bytes long. Its size field, 44, counts what follows the first
      // 12 bytes, and its directory offset sits 48 bytes in, which is the field the cut-archive
      // cases patch.
      z += "PK\x06\x06"s + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(names.size(), 8) +
           le(names.size(), 8) + le(out.directory_size, 8) + le(out.directory_at, 8);
      // The locator gives directory disk 0, the record's offset and one disk in all. It is 20
      // bytes long and ends exactly where the classic end record begins.
      z += "PK\x06\x07"s + le(0, 4) + le(record_at, 8) + le(1, 4);
    }
    out.end_at = z.size();
    // With zip64, the classic record holds all-ones markers for the count and the offset, so a
    // reader must take both from the zip64 record. The directory size stays real.
    const std::uint64_t count = zip64 ? 0xFFFF : names.size();
    const std::uint64_t at = zip64 ? 0xFFFFFFFF : out.directory_at;
    // The record is 22 bytes plus the comment. Its fields sit at +4 (disk), +6 (directory disk),
    // +8 and +10 (entry counts), +12 (size) and +16 (offset), which are the offsets the patch
    // cases write to.
    z += "PK\x05\x06"s + le(0, 2) + le(0, 2) + le(count, 2) + le(count, 2) + le(out.directory_size, 4) + le(at, 4) +
         le(comment.size(), 2) + comment;
    return out;
  }
};

// Holds what one reading yielded and how it used the callback. complete stays false whenever the
// reader refused the archive.
struct Outcome {
  bool complete = false;
  bool bootstrap = false;
  fc::BootstrapState state = fc::BootstrapState::Missing;
  std::uint64_t entries = 0;
  int reads = 0;
  std::size_t largest_read = 0;
};

Outcome check(const std::string& bytes) {
  Outcome o;
  auto read = [&](std::uint64_t offset, char* buffer, std::size_t count) -> Expected<void, std::string> {
    ++o.reads;
    o.largest_read = std::max(o.largest_read, count);
    // The bounds are checked without computing offset + count, which could wrap. A read outside
    // the bytes fails both the test and the reading.
    if (offset > bytes.size() || count > bytes.size() - offset) {
      ADD_FAILURE() << "read past the end";
      return unexpected(std::string("past the end"));
    }
    std::memcpy(buffer, bytes.data() + offset, count);
    return {};
  };
  auto d = fc::read_zip_directory(bytes.size(), read);
  if (!d) {
    // A well-formed but cut or odd archive must be refused as Incomplete, never as Unreadable.
    EXPECT_EQ(d.error().kind, fc::ZipFault::Kind::Incomplete);
    return o;
  }
  o.complete = true;
  o.bootstrap = d->bootstrap_at_root;
  o.state = d->bootstrap;
  o.entries = d->entries;
  return o;
}

// Whether the owner may execute the bootstrap, as far as the archive says:
// only an archive made on Unix records modes.
TEST(ZipDirectory, WhetherBootstrapIsExecutable) {
  using State = fc::BootstrapState;
  const struct {
    std::vector<std::string> names;
    std::uint64_t made_by, external;
    State state;
  } cases[] = {
      {{"bootstrap"}, 0x031E, 0100755u << 16, State::Executable},
      {{"bootstrap"}, 0x0314, 0100700u << 16, State::Executable},
      {{"bootstrap"}, 0x031E, 0120777u << 16, State::Executable},  // a link: the file it leads to decides
      {{"bootstrap"}, 0x031E, 0100644u << 16, State::NotExecutable},
      {{"bootstrap"}, 0x031E, 0100055u << 16, State::NotExecutable},  // group and others only
      {{"bootstrap"}, 0x031E, (0100644u << 16) | 0x20, State::NotExecutable},
      {{"bootstrap"}, 0x0014, 0x20, State::ModeNotRecorded},            // MS-DOS
      {{"bootstrap"}, 0x0A14, 0100755u << 16, State::ModeNotRecorded},  // NTFS: the high half is not a mode
      {{"bootstrap"}, 0x031E, 0x20, State::ModeNotRecorded},            // Unix, but no mode written
      {{"server.js"}, 0x031E, 0100644u << 16, State::Missing},
      {{"app/bootstrap"}, 0x031E, 0100755u << 16, State::Missing},
  };
  // Only made_by and the external attributes vary from case to case. The last two cases have no
  // bootstrap at the root, so they read as Missing whatever the mode.
  for (const auto& c : cases) {
    Fixture fixture{c.names};
    fixture.made_by = c.made_by;
    fixture.external = c.external;
    const Outcome o = check(fixture.build().bytes);
    EXPECT_TRUE(o.complete);
    EXPECT_EQ(o.state, c.state) << std::hex << c.made_by << " " << c.external;
  }
}

// A bootstrap counts only under its exact name at the root. Every archive here must read as
// complete, with an entry count equal to its names. One comment contains the end signature, and
// another has the maximum 65535-byte length, placing the real end record 65535 + 22 bytes from the
// end of file. In both cases the reader must still find the true record.
TEST(ZipDirectory, CompleteArchivesAndWhereBootstrapIs) {
  const struct {
    Fixture fixture;
    bool bootstrap;
  } cases[] = {
      {{{"bootstrap", "server.js"}}, true},
      {{{"server.js", "bootstrap"}}, true},
      {{{}}, false},                               // an empty archive is whole, with nothing in it
      {{{"app/bootstrap", "server.js"}}, false},   // not at the root
      {{{"bootstrap/", "bootstrap/run"}}, false},  // a directory of that name
      {{{"./bootstrap"}}, false},
      {{{"Bootstrap"}}, false},
      {{{"bootstrap.sh"}}, false},
      {{{"bootstrap"}, "a comment PK\x05\x06 that mentions the signature"}, true},
      {{{"bootstrap"}, std::string(0xFFFF, 'c')}, true},                           // the longest comment there can be
      {{{"a", "bootstrap"}, "", true}, true},                                      // zip64 end records
      {{{"bootstrap"}, "", false, std::string("\x99\x99\x04\x00zzzz", 8)}, true},  // an extra field
  };
  for (const auto& c : cases) {
    const auto layout = c.fixture.build();
    const Outcome o = check(layout.bytes);
    EXPECT_TRUE(o.complete) << testing::PrintToString(c.fixture.names);
    EXPECT_EQ(o.bootstrap, c.bootstrap) << testing::PrintToString(c.fixture.names);
    EXPECT_EQ(o.entries, c.fixture.names.size());
  }
}

TEST(ZipDirectory, CutOrOddArchivesAreIncomplete) {
  const Fixture plain{{"bootstrap", "server.js", "lib/util.js"}};
  const auto p = plain.build();
  // Aggregate order is names, comment, zip64, so this archive has zip64 end records.
  const Fixture wide{{"bootstrap", "server.js"}, "", true};
  const auto w = wide.build();
  // Returns a patched copy. The patch overwrites in place, so the length and every other offset
  // stay as built.
  auto with = [](std::string bytes, std::uint64_t at, const std::string& patch) {
    bytes.replace(static_cast<std::size_t>(at), patch.size(), patch);
    return bytes;
  };
  // plain has three entries, so "more entries announced" claims four, and "entries on this disk"
  // claims two of the three.
  const struct {
    std::string what, bytes;
  } cases[] = {
      {"nothing", ""},
      {"a signature only", "PK\x03\x04"},
      {"the first 100 bytes", p.bytes.substr(0, 100)},
      {"all but the last byte", p.bytes.substr(0, p.bytes.size() - 1)},
      {"all but the end record", p.bytes.substr(0, p.end_at)},
      {"the end record's comment cut",
       [] {
         // The end record announces a nine-byte comment, of which only six bytes remain.
         const auto b = Fixture{{"bootstrap"}, "a comment"}.build().bytes;
         return b.substr(0, b.size() - 3);
       }()},
      {"the directory cut from the front", p.bytes.substr(static_cast<std::size_t>(p.directory_at) + 10)},
      {"a directory that runs into the end record", with(p.bytes, p.end_at + 12, le(p.directory_size + 1, 4))},
      {"a directory past the file", with(p.bytes, p.end_at + 16, le(p.bytes.size(), 4))},
      {"more entries announced than listed", with(with(p.bytes, p.end_at + 8, le(4, 2)), p.end_at + 10, le(4, 2))},
      {"a directory entry without its signature", with(p.bytes, p.directory_at, "PK\x03\x04")},
      {"the part of a split archive", with(p.bytes, p.end_at + 4, le(1, 2))},
      {"a directory on another disk", with(p.bytes, p.end_at + 6, le(1, 2))},
      {"entries on this disk differ from all", with(p.bytes, p.end_at + 8, le(2, 2))},
      {"a zip64 record that is not there", with(w.bytes, w.end_at - 12, le(3, 8))},
      {"a zip64 record past its locator", with(w.bytes, w.end_at - 12, le(w.end_at, 8))},
      {"a zip64 directory past the file", with(w.bytes, w.end_at - 20 - 56 + 48, le(1ull << 40, 8))},
      {"a zip64 archive cut before its end records", w.bytes.substr(0, static_cast<std::size_t>(w.end_at - 1))},
      {"a zip64 locator naming two disks", with(w.bytes, w.end_at - 4, le(2, 4))},
  };
  for (const auto& c : cases) EXPECT_FALSE(check(c.bytes).complete) << c.what;
}

// A directory of many entries is read a window at a time, not whole and
// not an entry at a time.
TEST(ZipDirectory, LargeDirectoryIsReadInWindows) {
  // Each central entry is 46 bytes plus a name of 31 to 35 characters, so the directory comes to
  // about 1.6 MB. The last check confirms it exceeds 20 windows of 64 KiB. Reading it whole would
  // break the 256 KiB limit, and reading it entry by entry would break the 40-read limit.
  Fixture many;
  for (int i = 0; i < 20000; ++i) many.names.push_back("node_modules/package-" + std::to_string(i) + "/index.js");
  // bootstrap is the last entry, so the whole directory must be walked to find it.
  many.names.push_back("bootstrap");
  const auto layout = many.build();
  const Outcome o = check(layout.bytes);
  EXPECT_TRUE(o.complete);
  EXPECT_TRUE(o.bootstrap);
  EXPECT_EQ(o.entries, many.names.size());
  EXPECT_LE(o.largest_read, 256u * 1024);
  EXPECT_LT(o.reads, 40);
  EXPECT_GT(layout.directory_size, 20u * 64 * 1024);
}

// Every read fails here. The reading must report Unreadable, not Incomplete, and must pass the
// callback's message through untouched.
TEST(ZipDirectory, ReadFailuresAreReportedAsSuch) {
  const auto layout = Fixture{{"bootstrap"}}.build();
  auto failing = [](std::uint64_t, char*, std::size_t) -> Expected<void, std::string> {
    return unexpected(std::string("reading app.zip: Input/output error (os error 5)"));
  };
  auto d = fc::read_zip_directory(layout.bytes.size(), failing);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, fc::ZipFault::Kind::Unreadable);
  EXPECT_EQ(d.error().message, "reading app.zip: Input/output error (os error 5)");
}

}  // namespace
