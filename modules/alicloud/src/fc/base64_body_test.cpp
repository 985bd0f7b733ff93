#include "fc/base64_body.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fc/bodies.hpp"

namespace {

using fc::Deployment;
using fc::DeploySettings;
using fc::EnvMap;

std::string bytes_of(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 37 + 11);
  return bytes;
}

fc::ArchiveReader memory_reader(const std::string& archive, std::vector<std::uint64_t>* offsets = nullptr) {
  return [&archive, offsets](std::uint64_t offset, char* buffer, std::size_t count) -> Expected<void, std::string> {
    if (offsets) offsets->push_back(offset);
    if (offset + count > archive.size()) return unexpected(std::string("read past the end"));
    std::memcpy(buffer, archive.data() + offset, count);
    return {};
  };
}

// Whatever the sizes of the pieces asked for, the pieces make up the body
// that function_body builds in one go, and the archive is read once, in
// order, a chunk at a time.
TEST(BodyStream, PiecesMakeUpTheWholeBody) {
  DeploySettings settings;
  settings.environment = EnvMap{{"K", "v"}};
  const auto layout = fc::function_body_layout(Deployment::Create, "web", settings);
  constexpr std::size_t CHUNK = 6;
  for (std::size_t size : {0, 1, 2, 3, 5, 6, 7, 12, 13, 14, 100}) {
    const std::string archive = bytes_of(size);
    const std::string expected = fc::function_body(Deployment::Create, "web", settings, archive);
    for (std::size_t max : {1, 2, 3, 7, 64, 100000}) {
      std::vector<std::uint64_t> offsets;
      auto stream = fc::body_stream(layout, size, CHUNK, memory_reader(archive, &offsets));
      EXPECT_EQ(fc::body_size(stream), expected.size());
      std::string body;
      std::string buffer(max, '#');
      for (;;) {
        auto got = fc::next_body_bytes(stream, buffer.data(), max);
        ASSERT_TRUE(got) << got.error();
        if (*got == 0) break;
        EXPECT_LE(*got, max);
        body.append(buffer.data(), *got);
      }
      EXPECT_EQ(body, expected) << "archive " << size << ", pieces of " << max;
      std::vector<std::uint64_t> in_order;
      for (std::uint64_t at = 0; at < size; at += CHUNK) in_order.push_back(at);
      EXPECT_EQ(offsets, in_order) << "archive " << size << ", pieces of " << max;
      auto after = fc::next_body_bytes(stream, buffer.data(), max);
      ASSERT_TRUE(after);
      EXPECT_EQ(*after, 0u);
    }
  }
}

TEST(BodyStream, ReadFailureEndsTheBody) {
  const std::string archive = bytes_of(20);
  auto layout = fc::function_body_layout(Deployment::Update, "web", DeploySettings{});
  auto stream = fc::body_stream(layout, archive.size() + 1, 9, memory_reader(archive));
  char buffer[4096];
  auto first = fc::next_body_bytes(stream, buffer, sizeof buffer);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "read past the end");
}

}  // namespace
