#include "openapi/nonce.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Nonce, UuidTextSetsVersionAndVariant) {
  std::array<unsigned char, 16> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(openapi::uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(openapi::uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");
}

TEST(Nonce, FreshNoncesAreWellFormedAndDiffer) {
  auto a = openapi::new_nonce();
  auto b = openapi::new_nonce();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(*a, *b);
  ASSERT_EQ(a->size(), 36u);
  for (std::size_t i = 0; i < a->size(); ++i) {
    char c = (*a)[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(c, '-');
    } else {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *a;
    }
  }
  EXPECT_EQ((*a)[14], '4');
  EXPECT_NE(std::string("89ab").find((*a)[19]), std::string::npos);
}

}  // namespace
