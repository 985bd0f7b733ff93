#include "fc/releases.hpp"

#include <gtest/gtest.h>

#include "fc/invocation.hpp"

namespace {

TEST(FcReleases, NamesTheServiceAccepts) {
  struct Case {
    std::string word;
    bool version, alias, qualifier, task;
  };
  const Case cases[] = {
      {"LATEST", false, false, true, true},
      {"12", true, false, true, false},
      {"prod", false, true, true, true},
      {"_canary-2", false, true, true, true},
      {"9lives", false, false, false, false},
      {"-x", false, false, false, false},
      {"a/b", false, false, false, false},
      {"", false, false, false, false},
      {std::string(128, 'a'), false, true, true, true},
      {std::string(129, 'a'), false, false, false, false},
      {std::string(20, '9'), true, false, true, false},
      {std::string(21, '9'), false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fc::is_version_id(c.word), c.version) << c.word;
    EXPECT_EQ(fc::is_alias_name(c.word), c.alias) << c.word;
    EXPECT_EQ(fc::is_qualifier(c.word), c.qualifier) << c.word;
    EXPECT_EQ(fc::is_task_id(c.word), c.task) << c.word;
  }
}

TEST(FcReleases, WeightsAreASecondVersionAndAShareFromZeroToOne) {
  const std::pair<std::string, double> good[] = {{"2=0.1", 0.1}, {"2=1", 1}, {"2=1.00", 1}, {"2=0", 0}, {"2=.5", 0.5}};
  for (const auto& [text, share] : good) {
    auto weight = fc::parse_weight(text, "1");
    ASSERT_TRUE(weight) << text;
    EXPECT_EQ(weight->version, "2");
    EXPECT_DOUBLE_EQ(weight->share, share) << text;
  }
  for (const std::string bad : {"2", "=0.1", "x=0.1", "2=1.01", "2=2", "2=-0.1", "2=0.", "2=1e-1", "2=", "1=0.5"}) {
    EXPECT_FALSE(fc::parse_weight(bad, "1")) << bad;
  }
}

TEST(FcReleases, Base64OfTheLogTail) {
  EXPECT_EQ(fc::base64_decoded("c3RhcnRlZAplbmRlZA=="), "started\nended");
  EXPECT_EQ(fc::base64_decoded("c3RhcnRlZAplbmRlZA"), "started\nended");
  EXPECT_EQ(fc::base64_decoded(""), "");
  EXPECT_EQ(fc::base64_decoded("AP8="), std::string("\x00\xff", 2));
  EXPECT_EQ(fc::base64_decoded("not base64!"), std::nullopt);
  EXPECT_EQ(fc::base64_decoded("A"), std::nullopt);
}

TEST(FcReleases, AliasBodies) {
  const fc::Weight canary{"4", 0.1};
  EXPECT_EQ(fc::create_alias_body("prod", "3", std::nullopt), R"({"aliasName":"prod","versionId":"3"})");
  EXPECT_EQ(fc::create_alias_body("prod", "3", canary),
            R"({"aliasName":"prod","versionId":"3","additionalVersionWeight":{"4":0.1}})");
  EXPECT_EQ(fc::update_alias_body("3", std::nullopt), R"({"versionId":"3","additionalVersionWeight":{}})");
  EXPECT_EQ(fc::publish_body(std::nullopt), "{}");
  EXPECT_EQ(fc::publish_body("a \"b\""), R"({"description":"a \"b\""})");
}

}  // namespace
