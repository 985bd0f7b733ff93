#include "openapi/profiles.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ParseAliyunCliConfig, TypedReading) {
  auto cfg = openapi::parse_aliyun_cli_config(
      R"({"current":"p","profiles":[{"name":"p","mode":"AK","region_id":null,"access_key_id":"i","extra":1}],"meta":{}})");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->current, "p");
  ASSERT_EQ(cfg->profiles.size(), 1u);
  EXPECT_EQ(cfg->profiles[0].name, "p");
  EXPECT_EQ(cfg->profiles[0].mode, "AK");
  EXPECT_EQ(cfg->profiles[0].region_id, std::nullopt);
  EXPECT_EQ(cfg->profiles[0].access_key_id, "i");
  EXPECT_EQ(cfg->profiles[0].access_key_secret, std::nullopt);

  auto empty = openapi::parse_aliyun_cli_config("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->current, std::nullopt);
  EXPECT_TRUE(empty->profiles.empty());
}

TEST(ParseAliyunCliConfig, StrictRefusals) {
  for (const char* text : {
           R"({"profiles":[{"name":3}]})",
           R"({"profiles":[7]})",
           R"({"profiles":{}})",
           R"({"profiles":null})",
           R"({"current":1})",
           R"({"current":"a","current":"b"})",
           R"({"profiles":[{"name":"a","name":"b"}]})",
           R"([])",
           R"({"profiles":[]} x)",
           "",
       }) {
    EXPECT_FALSE(openapi::parse_aliyun_cli_config(text)) << text;
  }
}

}  // namespace
