/*
 * Tests open_input_file and read_input_file_at on a regular file in a temporary directory. A file
 * changed after its first full read must fail the second with the fixed "changed" message, and
 * reads must land at the asked offset and stop at the recorded size.
 */
#include "core/sys/input_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.hpp"

namespace {

// Bytes that differ from one offset to the next, so a read from the wrong
// place shows.
std::string patterned(std::size_t size) {
  std::string bytes;
  // The product is cut to a char, so neighbouring offsets differ: offset 0 holds 11, offset 1
  // holds 48.
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
  return bytes;
}

// dir is declared before path, so it exists when the constructor writes app.zip into it.
struct ArchiveFile {
  harness::TempDir dir;
  std::string path;
  explicit ArchiveFile(const std::string& bytes) : path(dir.write("app.zip", bytes)) {}
};

// Reads from offset 0 the size recorded at open; a changed file fails here.
Expected<std::string, std::string> read_all(const sys::InputFile& archive) {
  std::string bytes(archive.size, '\0');
  auto read = sys::read_input_file_at(archive, 0, bytes.data(), bytes.size());
  if (!read) return unexpected(read.error());
  return bytes;
}

// The archive is read twice, once for the signature and once for the wire;
// a file that is no longer what was opened must fail rather than send
// bytes other than those signed.
TEST(InputFile, ChangedFileFails) {
  const std::string original = patterned(1000);
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
  };
  // O_APPEND adds to the end; flags 0 overwrite from offset 0 without truncating.
  auto rewrite = [](const std::string& path, const std::string& bytes, int flags) {
    int fd = ::open(path.c_str(), O_WRONLY | flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  const Case cases[] = {
      {"grown", [&](const std::string& p) { rewrite(p, "more", O_APPEND); }},
      {"shrunk", [&](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 10), 0); }},
      {"same size, other bytes, other time",
       [&](const std::string& p) {
         // Overwrites the first four bytes and keeps the size at 1000, so only the content and the
         // time differ.
         rewrite(p, "XXXX", 0);
         // UTIME_OMIT leaves the access time; the modification time is set to 1000000000 seconds
         // and 5 nanoseconds, unlike the recorded one.
         const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       }},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh file, so one case's change does not carry into the next.
    ArchiveFile file(original);
    auto archive = sys::open_input_file(file.path);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->size, original.size());
    auto first = read_all(*archive);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, original);
    c.change(file.path);
    auto second = read_all(*archive);
    ASSERT_FALSE(second) << c.what;
    EXPECT_EQ(second.error(), "reading " + file.path + ": the file changed while it was read") << c.what;
  }
}

TEST(InputFile, ReadsWhereAskedAndNotBeyond) {
  const std::string original = patterned(300);
  ArchiveFile file(original);
  auto archive = sys::open_input_file(file.path);
  ASSERT_TRUE(archive);
  char buffer[300];
  // 290 + 10 = 300, ending exactly at the recorded size.
  ASSERT_TRUE(sys::read_input_file_at(*archive, 290, buffer, 10));
  EXPECT_EQ(std::string(buffer, 10), original.substr(290));
  ASSERT_TRUE(sys::read_input_file_at(*archive, 300, buffer, 0));
  // 295 + 6 = 301 passes the size of 300, so it fails before reading, with the same message as a
  // changed file.
  auto beyond = sys::read_input_file_at(*archive, 295, buffer, 6);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "reading " + file.path + ": the file changed while it was read");
}

}  // namespace
