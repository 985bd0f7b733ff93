#include "fc/zip.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(StartsLikeZip, Table) {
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
  for (const auto& c : cases) EXPECT_EQ(fc::starts_like_zip(c.head), c.zip) << testing::PrintToString(c.head);
}

}  // namespace
