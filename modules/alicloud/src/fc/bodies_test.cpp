#include "fc/bodies.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace {

using fc::Deployment;
using fc::DeploySettings;
using fc::EnvMap;

TEST(FunctionBody, CreateAndUpdateByteForByte) {
  DeploySettings s;
  s.port = 8080;
  s.memory = 1024;
  s.timeout = 60;
  s.environment = EnvMap{{"B", "2"}, {"A", "\"q\""}};
  EXPECT_EQ(fc::function_body(Deployment::Create, "web", s, "zip\x01"),
            R"({"functionName":"web","runtime":"custom.debian10","handler":"index.handler",)"
            R"("code":{"zipFile":"emlwAQ=="},"memorySize":1024,"timeout":60,"internetAccess":true,)"
            R"("environmentVariables":{"B":"2","A":"\"q\""},)"
            R"("customRuntimeConfig":{"command":["./bootstrap"],"port":8080}})");
  // A new function without settings gets the defaults.
  EXPECT_EQ(fc::function_body(Deployment::Create, "web", DeploySettings{}, ""),
            R"({"functionName":"web","runtime":"custom.debian10","handler":"index.handler",)"
            R"("code":{"zipFile":""},"memorySize":512,"timeout":120,"internetAccess":true,)"
            R"("environmentVariables":{},"customRuntimeConfig":{"command":["./bootstrap"],"port":9000}})");
  EXPECT_EQ(fc::function_body(Deployment::Update, "web", s, "zip\x01"),
            R"({"code":{"zipFile":"emlwAQ=="},"memorySize":1024,"timeout":60,)"
            R"("environmentVariables":{"B":"2","A":"\"q\""},)"
            R"("customRuntimeConfig":{"command":["./bootstrap"],"port":8080}})");
}

// An update carries only what was asked for: each setting sent replaces the
// function's own.
TEST(FunctionBody, UpdateSendsOnlyTheGivenSettings) {
  struct Case {
    DeploySettings settings;
    std::string after_code;
  };
  auto with = [](auto set) {
    DeploySettings s;
    set(s);
    return s;
  };
  const Case cases[] = {
      {DeploySettings{}, "}"},
      {with([](DeploySettings& s) { s.memory = 0; }), R"(,"memorySize":0})"},
      {with([](DeploySettings& s) { s.timeout = 7; }), R"(,"timeout":7})"},
      {with([](DeploySettings& s) { s.port = 80; }),
       R"(,"customRuntimeConfig":{"command":["./bootstrap"],"port":80}})"},
      {with([](DeploySettings& s) {
         s.environment = EnvMap{{"K", "v"}};
       }),
       R"(,"environmentVariables":{"K":"v"}})"},
      {with([](DeploySettings& s) { s.port = 1, s.environment = EnvMap{}; }),
       R"(,"environmentVariables":{},"customRuntimeConfig":{"command":["./bootstrap"],"port":1}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fc::function_body(Deployment::Update, "web", c.settings, "A"),
              R"({"code":{"zipFile":"QQ=="})" + c.after_code)
        << c.after_code;
  }
}

TEST(FunctionBody, LayoutSurroundsTheBase64Text) {
  auto layout = fc::function_body_layout(Deployment::Create, "n\"ame", DeploySettings{});
  EXPECT_EQ(layout.head,
            R"({"functionName":"n\"ame","runtime":"custom.debian10","handler":"index.handler","code":{"zipFile":")");
  EXPECT_EQ(layout.tail.substr(0, 4), R"("},")");
  EXPECT_EQ(*json::parse(layout.head + "QQ==" + layout.tail)->find("code"), *json::parse(R"({"zipFile":"QQ=="})"));
}

TEST(TriggerBody, EmbedsTheConfigurationAsAString) {
  EXPECT_EQ(fc::trigger_body(),
            R"({"triggerName":"http","triggerType":"http","triggerConfig":)"
            R"("{\"authType\":\"anonymous\",\"methods\":[\"GET\",\"POST\",\"PUT\",\"DELETE\",\"HEAD\",\"OPTIONS\"],)"
            R"(\"disableURLInternet\":false}"})");
}

// An alias the trigger serves ends its body; pointing an existing trigger
// names the alias alone.
TEST(TriggerBody, NamesTheAliasItServes) {
  const std::string plain = fc::trigger_body();
  EXPECT_EQ(fc::trigger_body("prod"), plain.substr(0, plain.size() - 1) + R"(,"qualifier":"prod"})");
  EXPECT_EQ(fc::trigger_qualifier_body("prod"), R"({"qualifier":"prod"})");
}

// The runtime leads a new function's body (Debian 10 unless given) and an
// update's only when given; the log follows every other setting.
TEST(FunctionBody, RuntimeAndLog) {
  DeploySettings debian12;
  debian12.runtime = "custom.debian12";
  DeploySettings logged;
  logged.log = fc::LogTarget{"web-logs", "fc_out"};
  const std::string log = R"("logConfig":{"project":"web-logs","logstore":"fc_out","enableRequestMetrics":true})";
  EXPECT_EQ(fc::function_body_layout(Deployment::Create, "web", debian12).head,
            R"({"functionName":"web","runtime":"custom.debian12","handler":"index.handler","code":{"zipFile":")");
  EXPECT_EQ(fc::function_body_layout(Deployment::Update, "web", debian12).head,
            R"({"runtime":"custom.debian12","code":{"zipFile":")");
  EXPECT_EQ(fc::function_body_without_archive(Deployment::Update, "web", debian12, std::nullopt),
            R"({"runtime":"custom.debian12"})");
  EXPECT_EQ(fc::function_body(Deployment::Update, "web", logged, "A"), R"({"code":{"zipFile":"QQ=="},)" + log + "}");
  EXPECT_TRUE(fc::function_body_without_archive(Deployment::Create, "web", logged, std::nullopt)
                  .ends_with(R"("port":9000},)" + log + "}"));
}

}  // namespace

namespace {

// Without an archive the body is whole at once: the code named in OSS, or
// no "code" member at all for an update of settings only.
TEST(FunctionBody, WithoutArchive) {
  DeploySettings memory;
  memory.memory = 256;
  const fc::OssCode oss{"my-bucket", "apps/web v2.zip"};
  struct Case {
    Deployment kind;
    DeploySettings settings;
    std::optional<fc::OssCode> oss;
    std::string body;
  };
  const Case cases[] = {
      {Deployment::Create, DeploySettings{}, oss,
       R"({"functionName":"web","runtime":"custom.debian10","handler":"index.handler",)"
       R"("code":{"ossBucketName":"my-bucket","ossObjectName":"apps/web v2.zip"},"memorySize":512,"timeout":120,)"
       R"("internetAccess":true,"environmentVariables":{},"customRuntimeConfig":{"command":["./bootstrap"],"port":9000}})"},
      {Deployment::Update, memory, oss,
       R"({"code":{"ossBucketName":"my-bucket","ossObjectName":"apps/web v2.zip"},"memorySize":256})"},
      {Deployment::Update, memory, std::nullopt, R"({"memorySize":256})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fc::function_body_without_archive(c.kind, "web", c.settings, c.oss), c.body);
  }
}

TEST(OssLocation, SplitsBucketFromObjectKey) {
  struct Case {
    std::string word;
    std::optional<std::pair<std::string, std::string>> parts;
  };
  const Case cases[] = {
      {"bucket/app.zip", std::pair<std::string, std::string>{"bucket", "app.zip"}},
      {"bucket/dir/app.zip", std::pair<std::string, std::string>{"bucket", "dir/app.zip"}},
      {"bucket", std::nullopt},
      {"bucket/", std::nullopt},
      {"/app.zip", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = fc::parse_oss_location(c.word);
    ASSERT_EQ(got.has_value(), c.parts.has_value()) << c.word;
    if (got) {
      EXPECT_EQ(got->bucket, c.parts->first);
      EXPECT_EQ(got->object, c.parts->second);
    }
  }
}

}  // namespace
