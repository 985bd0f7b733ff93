/*
 * Exercises util::fs against real files in a fresh temporary directory: regular and empty files, a
 * /proc file, a symlink to /dev/zero, a FIFO, /dev/null, a directory, missing paths and pipes.
 * Each case is compared as one "ok:" or "error:" string and timed, so a read that blocks or runs
 * on fails within a second.
 */
#include "core/util/fs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using util::fs::Kinds;

struct Dir {
  std::string path;
  Dir() {
    // mkdtemp replaces the X's in place, hence a writable array rather than a literal.
    char tmpl[] = "/tmp/velmo-fs-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Dir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path, ec);
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::string full = path + "/" + name;
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return full;
  }
};

// Folding both outcomes into one string lets a single comparison check value and error alike.
std::string outcome(const Expected<std::string, std::string>& r) { return r ? "ok:" + *r : "error:" + r.error(); }

TEST(Fs, ReadsUpToTheCapAndNotPastIt) {
  Dir d;
  const std::string five = d.write("five", "12345");
  const std::string zero_link = d.path + "/zero";
  // open follows the link, so the kind check sees the device, not the symlink.
  ASSERT_EQ(::symlink("/dev/zero", zero_link.c_str()), 0);
  const std::string fifo = d.path + "/fifo";
  // The FIFO has no writer; only the non-blocking open keeps this case from hanging.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::size_t cap;
    Kinds kinds;
    std::string want;
  };
  const Case cases[] = {
      {five, 5, Kinds::Regular, "ok:12345"},
      {five, 4, Kinds::Regular, "error:larger than 4 bytes"},
      {d.write("empty", ""), 0, Kinds::Regular, "ok:"},
      // A regular file whose size says 0 but that holds more (as /proc files
      // do, or one that grows while it is read) stops one byte past the cap.
      {"/proc/self/maps", 16, Kinds::Regular, "error:larger than 16 bytes"},
      // Devices and FIFOs are refused before any byte is read: /dev/zero
      // would never end and a FIFO without a writer would block.
      {zero_link, util::fs::MiB, Kinds::Regular, "error:not a regular file"},
      {fifo, util::fs::MiB, Kinds::Regular, "error:not a regular file"},
      {"/dev/null", util::fs::MiB, Kinds::Regular, "error:not a regular file"},
      // Where a stream is wanted, it is still read no further than the cap.
      {zero_link, 2 * util::fs::KiB, Kinds::Any, "error:larger than 2 KiB"},
      {"/dev/null", 10, Kinds::Any, "ok:"},
      {d.path, util::fs::MiB, Kinds::Regular, "error:Is a directory (os error 21)"},
      {d.path + "/missing", util::fs::MiB, Kinds::Regular, "error:No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(util::fs::read_file(c.path, c.cap, c.kinds)), c.want) << c.path;
    // One second is far beyond any of these reads, yet short enough to catch an endless or blocked
    // one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
  }
}

TEST(Fs, TextAndAbsence) {
  Dir d;
  const std::string bad = d.write("bad", "caf\xff");
  const std::string good = d.write("good", "caf\xC3\xA9");
  EXPECT_EQ(outcome(util::fs::read_text_file(bad, 100)), "error:stream did not contain valid UTF-8");
  EXPECT_EQ(outcome(util::fs::read_text_file(good, 100)), "ok:caf\xC3\xA9");

  // Only a path that does not exist is "nothing"; everything else that stops
  // the read is an error.
  auto missing = util::fs::read_text_file_if_exists(d.path + "/missing", 100);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  auto present = util::fs::read_text_file_if_exists(good, 100);
  ASSERT_TRUE(present);
  EXPECT_EQ(*present, std::optional<std::string>("caf\xC3\xA9"));
  for (const auto& [path, want] :
       std::vector<std::pair<std::string, std::string>>{{bad, "stream did not contain valid UTF-8"},
                                                        {d.path, "Is a directory (os error 21)"},
                                                        {good + "/below-a-file", "Not a directory (os error 20)"},
                                                        {"/dev/zero", "not a regular file"},
                                                        {good, "larger than 4 bytes"}}) {
    // "caf\xC3\xA9" is 5 bytes, so a cap of 4 refuses it.
    auto r = util::fs::read_text_file_if_exists(path, path == good ? 4 : 100);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), want) << path;
  }
}

TEST(Fs, DescriptorsAreReadToTheCap) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "abcdef", 6), 6);
  ::close(fds[1]);
  // Six bytes against a cap of 5: reading one past the cap reveals the excess.
  EXPECT_EQ(outcome(util::fs::read_descriptor(fds[0], 5)), "error:larger than 5 bytes");
  ::close(fds[0]);

  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "abcde", 5), 5);
  ::close(fds[1]);
  // Exactly the cap is accepted.
  EXPECT_EQ(outcome(util::fs::read_descriptor(fds[0], 5)), "ok:abcde");
  ::close(fds[0]);
}

TEST(Fs, SizeText) {
  EXPECT_EQ(util::fs::size_text(util::fs::MiB), "1 MiB");
  EXPECT_EQ(util::fs::size_text(512 * util::fs::MiB), "512 MiB");
  EXPECT_EQ(util::fs::size_text(3 * util::fs::KiB), "3 KiB");
  EXPECT_EQ(util::fs::size_text(1), "1 byte");
  // 1500 is no multiple of 1024, so it stays in bytes.
  EXPECT_EQ(util::fs::size_text(1500), "1500 bytes");
}

}  // namespace
