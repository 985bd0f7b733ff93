#include "https/progress.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Progress, Lines) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  struct Case {
    std::uint64_t sent, total;
    std::string line;
  };
  const Case cases[] = {
      {0, 70 * MiB, "\ruploading 0.0 of 70.0 MiB (0%)"},
      {7 * MiB, 70 * MiB, "\ruploading 7.0 of 70.0 MiB (10%)"},
      {70 * MiB - 1, 70 * MiB, "\ruploading 70.0 of 70.0 MiB (99%)"},
      {70 * MiB, 70 * MiB, "\ruploading 70.0 of 70.0 MiB (100%)"},
      {80 * MiB, 70 * MiB, "\ruploading 70.0 of 70.0 MiB (100%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(https::progress_line(c.sent, c.total), c.line);
  // The clearing text covers the longest line and returns to the start.
  std::string clear = https::progress_clear(70 * MiB);
  EXPECT_EQ(clear, "\r" + std::string(https::progress_line(70 * MiB, 70 * MiB).size() - 1, ' ') + "\r");
}

}  // namespace
