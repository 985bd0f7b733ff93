#include "openapi/profiles.hpp"

#include <gtest/gtest.h>

namespace {

using openapi::credentials_in;
using openapi::region_in;

constexpr const char* PATH = "/home/u/.aliyun/config.json";

std::string config(const std::string& current, const std::string& profiles) {
  return "{" + current + "\"profiles\": [" + profiles + "]}";
}

std::string ak(const std::string& name, const std::string& id = "ID", const std::string& secret = "SECRET",
               const std::string& region = "r1") {
  return R"({"name":")" + name + R"(","mode":"AK","access_key_id":")" + id + R"(","access_key_secret":")" + secret +
         R"(","region_id":")" + region + R"("})";
}

TEST(CredentialsIn, ChoosesTheProfile) {
  struct Case {
    std::string text;
    std::optional<std::string> flag;
    std::string id;
  };
  const Case cases[] = {
      {config(R"("current":"prod",)", ak("default", "D") + "," + ak("prod", "P")), std::nullopt, "P"},
      {config("", ak("default", "D") + "," + ak("prod", "P")), std::nullopt, "D"},
      {config(R"("current":"prod",)", ak("default", "D") + "," + ak("prod", "P")), "default", "D"},
      {config(R"("current":5,)", ak("default", "D")), std::nullopt, "D"},
      {config("", ak("twin", "FIRST") + "," + ak("twin", "SECOND")), "twin", "FIRST"},
      // Elements of other shapes are passed over by the generic reading.
      {config("", R"(7,{"name":3},{"mode":"AK"},)" + ak("default", "D")), std::nullopt, "D"},
      {config("", ak("default", " \\t padded\xE2\x80\x83 ", "\\nS ")), std::nullopt, "padded"},
      {R"({"profiles":[{"name":"default","mode":"AK","access_key_id":"a","access_key_id":"LAST","access_key_secret":"s"}]})",
       std::nullopt, "LAST"},
  };
  for (const auto& c : cases) {
    auto r = credentials_in(PATH, c.text, c.flag);
    ASSERT_TRUE(r) << c.text << " -> " << r.error();
    EXPECT_EQ(r->access_key_id, c.id);
  }
  auto trimmed = credentials_in(PATH, config("", ak("default", "I", "  S\\t")), std::nullopt);
  EXPECT_EQ(trimmed->access_key_secret, "S");
}

TEST(CredentialsIn, FailuresInOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {"{", std::string("parsing ") + PATH + ": EOF while parsing an object at line 1 column 1"},
      {"[]", std::string(PATH) + " has no profiles"},
      {R"({"current":"x"})", std::string(PATH) + " has no profiles"},
      {R"({"profiles":{}})", std::string(PATH) + " has no profiles"},
      {R"({"profiles":[]})", "no aliyun profile \"default\""},
      {config(R"("current":"",)", ak("default")), "no aliyun profile \"\""},
      {config(R"("current":"a\"b",)", ak("default")), "no aliyun profile \"a\\\"b\""},
      {config("", R"({"name":"default","mode":"ak"})"),
       "profile \"default\" is mode \"ak\" — only AK profiles are supported so far"},
      {config("", R"({"name":"default"})"),
       "profile \"default\" is mode \"\" — only AK profiles are supported so far"},
      {config("", R"({"name":"default","mode":"StsToken","access_key_id":"I","access_key_secret":"S"})"),
       "profile \"default\" is mode \"StsToken\" — only AK profiles are supported so far"},
      {config("", R"({"name":"default","mode":"AK","access_key_secret":"S"})"),
       "profile \"default\" has no access_key_id"},
      {config("", ak("default", " \\t ")), "profile \"default\" has no access_key_id"},
      {config("", R"({"name":"default","mode":"AK","access_key_id":5,"access_key_secret":"S"})"),
       "profile \"default\" has no access_key_id"},
      {config("", ak("default", "I", "")), "profile \"default\" has no access_key_secret"},
      {config("", R"({"name":"default","mode":"AK"})"), "profile \"default\" has no access_key_id"},
  };
  for (const auto& [text, message] : cases) {
    auto r = credentials_in(PATH, text, std::nullopt);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), message);
  }
}

TEST(CredentialsIn, FaultsNeverQuoteTheFile) {
  // A secret followed by a syntax error: the message names a position only.
  auto r = credentials_in(PATH, R"({"profiles":[{"access_key_secret":"TOPSECRET" x]})", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().find("TOPSECRET"), std::string::npos);
}

TEST(RegionIn, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> flag;
    std::optional<std::string> region;
  };
  const Case cases[] = {
      {config(R"("current":"prod",)", ak("default", "D", "S", "rd") + "," + ak("prod", "P", "S", "rp")), std::nullopt,
       "rp"},
      {config(R"("current":"prod",)", ak("default", "D", "S", "rd") + "," + ak("prod", "P", "S", "rp")), "default",
       "rd"},
      // No fallback to "default" for the region.
      {config("", ak("default", "D", "S", "rd")), std::nullopt, std::nullopt},
      {config(R"("current":"default",)", ak("default", "D", "S", "")), std::nullopt, std::nullopt},
      {config(R"("current":"default",)", ak("default", "D", "S", " r ")), std::nullopt, " r "},
      {config(R"("current":"default",)", R"({"name":"default","region_id":7})"), std::nullopt, std::nullopt},
      {config(R"("current":"x",)", ak("default")), std::nullopt, std::nullopt},
      {"not json", "default", std::nullopt},
      {R"({"current":"default"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(region_in(c.text, c.flag), c.region) << c.text;
}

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
