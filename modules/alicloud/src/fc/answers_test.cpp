#include "fc/answers.hpp"

#include <gtest/gtest.h>

namespace {

json::Value parsed(const char* text) { return *json::parse(text); }

TEST(FunctionListing, Columns) {
  const json::Value answer = parsed(R"({"functions":[
      {"functionName":"web","runtime":"custom.debian10","memorySize":512,"createdTime":"2024-05-01T10:00:00Z"},
      {"functionName":"no-memory","runtime":"python3.10","createdTime":"t"},
      {"functionName":"a-function-name-longer-than-28-chars","runtime":"r","memorySize":"128","createdTime":"t"},
      {"functionName":"\u00e9t\u00e9","runtime":7,"memorySize":null},
      "not an object"
    ],"nextToken":"more"})");
  // The runtime column is 18 wide, then one space, then the 6-wide memory.
  const std::string long_line =
      "a-function-name-longer-than-28-chars r" + std::string(17 + 1 + 1, ' ') + "\"128\" MB  created t\n";
  EXPECT_EQ(fc::function_listing(answer, "ap-southeast-1"),
            "web                          custom.debian10       512 MB  created 2024-05-01T10:00:00Z\n"
            "no-memory                    python3.10                MB  created t\n" +
                long_line +
                "\xC3\xA9t\xC3\xA9                          ?                    null MB  created ?\n"
                "?                            ?                         MB  created ?\n");
}

TEST(FunctionListing, NoFunctions) {
  for (const char* text : {R"({"functions":[]})", R"({})", R"({"functions":{}})", "null", "[]"}) {
    EXPECT_EQ(fc::function_listing(parsed(text), "eu-west-1"), "(no functions in eu-west-1)\n") << text;
  }
}

TEST(UrlInTrigger, IsTheInternetUrlOrTheTriggerHasNone) {
  auto ok = fc::url_in_trigger(parsed(R"({"httpTrigger":{"urlInternet":"https://x.fcapp.run"}})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "https://x.fcapp.run");
  for (const char* text : {R"({"httpTrigger":{"urlInternet":null}})", R"({"httpTrigger":{"urlInternet":5}})",
                           R"({"httpTrigger":{}})", R"({"httpTrigger":"u"})", R"({})", "null"}) {
    auto r = fc::url_in_trigger(parsed(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, Fail::Kind::Error);
    EXPECT_EQ(r.error().message, "trigger has no urlInternet");
  }
}

}  // namespace
