#include "openapi/account_cache.hpp"

#include <gtest/gtest.h>

namespace openapi::account_cache {
namespace {

TEST(AccountCache, FolderFollowsTheCacheConvention) {
  using O = std::optional<std::string>;
  struct Case {
    O xdg, home, want;
  };
  const Case cases[] = {
      {"/x/cache", "/home/u", "/x/cache/velmo"},
      {"/x/cache/", "/home/u", "/x/cache/velmo"},
      {"", "/home/u", "/home/u/.cache/velmo"},           // empty: as if unset
      {"rel/cache", "/home/u", "/home/u/.cache/velmo"},  // relative: ignored
      {std::nullopt, "/home/u/", "/home/u/.cache/velmo"},
      {std::nullopt, "home/u", std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_of(c.xdg, c.home), c.want) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST(AccountCache, OnlyPlainAccessKeysAreRemembered) {
  EXPECT_TRUE(rememberable({"LTAI5tE2eAccessKeyId", "s", std::nullopt}));
  EXPECT_FALSE(rememberable({"LTAI5tE2eAccessKeyId", "s", "token"}));  // temporary, whatever its id
  EXPECT_FALSE(rememberable({"STS.NUgYrLnoC37mZZCNnAbez2Xqb", "s", std::nullopt}));
  EXPECT_FALSE(rememberable({"", "s", std::nullopt}));
  EXPECT_FALSE(rememberable({"LTAI\n5t", "s", std::nullopt}));
  EXPECT_FALSE(rememberable({std::string(129, 'A'), "s", std::nullopt}));
}

TEST(AccountCache, TextRoundTripsAndKeepsOtherKeys) {
  std::string text = text_with(std::nullopt, "LTAIone", "111");
  text = text_with(text, "LTAItwo", "222");
  EXPECT_EQ(find_in(text, "LTAIone"), "111");
  EXPECT_EQ(find_in(text, "LTAItwo"), "222");
  EXPECT_EQ(find_in(text, "LTAIthree"), std::nullopt);
  EXPECT_EQ(text, "{\n  \"account_ids\": {\n    \"LTAIone\": \"111\",\n    \"LTAItwo\": \"222\"\n  }\n}\n");
}

// Whatever the file holds, only an all-digit id is ever taken from it, and
// a file that does not read as the cache is replaced by one that does.
TEST(AccountCache, WhatDoesNotReadAsTheCacheIsPassedOver) {
  const std::string broken[] = {
      "",
      "{\"account_ids\":{\"LTAIk\":\"123\"",
      "[]",
      "{\"account_ids\":[\"LTAIk\",\"123\"]}",
      "{\"account_ids\":{\"LTAIk\":123}}",
      "{\"account_ids\":{\"LTAIk\":\"12a\"}}",
      "{\"account_ids\":{\"LTAIk\":\"\"}}",
      "{\"account_ids\":{\"LTAIk\":\"1.example.com/x?\"}}",
  };
  for (const auto& text : broken) {
    EXPECT_EQ(find_in(text, "LTAIk"), std::nullopt) << text;
    const std::string rewritten = text_with(text, "LTAInew", "42");
    EXPECT_EQ(find_in(rewritten, "LTAInew"), "42") << text;
    EXPECT_EQ(find_in(rewritten, "LTAIk"), std::nullopt) << text;
  }
}

TEST(AccountCache, OldestKeysGoPastTheLimit) {
  std::optional<std::string> text;
  for (std::size_t i = 0; i <= MAX_ENTRIES; ++i) text = text_with(text, "LTAI" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(find_in(*text, "LTAI0"), std::nullopt);
  EXPECT_EQ(find_in(*text, "LTAI1"), "1");
  EXPECT_EQ(find_in(*text, "LTAI" + std::to_string(MAX_ENTRIES)), std::to_string(MAX_ENTRIES));
}

}  // namespace
}  // namespace openapi::account_cache
