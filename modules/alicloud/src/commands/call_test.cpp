#include "commands/call.hpp"

#include <gtest/gtest.h>

namespace {

TEST(QueryPairs, SplitAtTheFirstEquals) {
  const openapi::QueryPairs expected = {{"a", "b=c"}, {"flag", ""}, {"", "v"}, {"k", ""}, {"a", "2"}};
  EXPECT_EQ(commands::query_pairs({"a=b=c", "flag", "=v", "k=", "a=2"}), expected);
  EXPECT_TRUE(commands::query_pairs({}).empty());
}

}  // namespace
