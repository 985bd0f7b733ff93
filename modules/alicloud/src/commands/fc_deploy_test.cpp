#include "commands/fc_deploy.hpp"

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace {

using commands::BodyKind;
using commands::DeploySettings;
using commands::EnvMap;

TEST(NumberOr, Table) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t max, fallback, expected;
  };
  const Case cases[] = {
      {std::nullopt, 65535, 9000, 9000}, {"8080", 65535, 9000, 8080},   {"+8080", 65535, 9000, 8080},
      {"0", 65535, 9000, 0},             {"65535", 65535, 9000, 65535}, {"65536", 65535, 9000, 9000},
      {"-1", 65535, 9000, 9000},         {"80a", 65535, 9000, 9000},     {"", 65535, 9000, 9000},
      {"+", 65535, 9000, 9000},          {" 80", 65535, 9000, 9000},     {"++80", 65535, 9000, 9000},
      {"007", 65535, 9000, 7},           {"512MB", 4294967295ULL, 512, 512},
      {"4294967295", 4294967295ULL, 120, 4294967295ULL}, {"4294967296", 4294967295ULL, 120, 120},
      {"99999999999999999999999", 4294967295ULL, 120, 120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::number_or(c.value, c.max, c.fallback), c.expected) << c.value.value_or("<none>");
  }
}

std::optional<std::string> fake_env(const std::string& name) {
  if (name == "TOKEN") return std::string("  spaced value ");
  if (name == "BLANK") return std::string(" \t\xE2\x80\x83");
  if (name == "EMPTY") return std::string();
  if (name == "BINARY") return std::string("\xFF\xFE");
  if (name == "A") return std::string("from-env");
  return std::nullopt;
}

TEST(EnvironmentMap, OrderAndReplacement) {
  auto map = commands::environment_map(
      {"--env", "A=1", "--env", "B=2", "--env-from", "TOKEN", "--env", "A=3", "--env", "C=x=y", "--env", "=e",
       "--env", "D=", "--env", "--env-from", "A"},
      fake_env);
  ASSERT_TRUE(map);
  const EnvMap expected = {{"A", "from-env"}, {"B", "2"}, {"C", "x=y"}, {"", "e"}, {"D", ""}, {"TOKEN", "  spaced value "}};
  EXPECT_EQ(*map, expected);
}

TEST(EnvironmentMap, Failures) {
  struct Case {
    Words words;
    Fail::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {{"--env", "NOEQUALS"}, Fail::Kind::Usage, "--env wants K=V, got \"NOEQUALS\""},
      {{"--env", "tab\there"}, Fail::Kind::Usage, "--env wants K=V, got \"tab\\there\""},
      // --env is examined completely before --env-from.
      {{"--env-from", "UNSET", "--env", "bad"}, Fail::Kind::Usage, "--env wants K=V, got \"bad\""},
      {{"--env-from", "UNSET"}, Fail::Kind::Error, "--env-from \"UNSET\": not set in this environment"},
      {{"--env-from", "BLANK"}, Fail::Kind::Error, "--env-from \"BLANK\": not set in this environment"},
      {{"--env-from", "EMPTY"}, Fail::Kind::Error, "--env-from \"EMPTY\": not set in this environment"},
      {{"--env-from", "BINARY"}, Fail::Kind::Error, "--env-from \"BINARY\": not set in this environment"},
      {{"--env-from", "TOKEN", "--env-from", "UNSET", "--env-from", "BLANK"}, Fail::Kind::Error,
       "--env-from \"UNSET\": not set in this environment"},
  };
  for (const auto& c : cases) {
    auto r = commands::environment_map(c.words, fake_env);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(FunctionBody, CreateAndUpdateByteForByte) {
  DeploySettings s;
  s.port = 8080;
  s.memory = 1024;
  s.timeout = 60;
  s.environment = {{"B", "2"}, {"A", "\"q\""}};
  EXPECT_EQ(commands::function_body(BodyKind::Create, "web", s, "zip\x01"),
            R"({"functionName":"web","runtime":"custom.debian10","handler":"index.handler",)"
            R"("code":{"zipFile":"emlwAQ=="},"memorySize":1024,"timeout":60,"internetAccess":true,)"
            R"("environmentVariables":{"B":"2","A":"\"q\""},)"
            R"("customRuntimeConfig":{"command":["./bootstrap"],"port":8080}})");
  EXPECT_EQ(commands::function_body(BodyKind::Update, "web", DeploySettings{}, ""),
            R"({"code":{"zipFile":""},"memorySize":512,"timeout":120,"environmentVariables":{},)"
            R"("customRuntimeConfig":{"command":["./bootstrap"],"port":9000}})");
}

TEST(FunctionBody, LayoutSurroundsTheBase64Text) {
  auto layout = commands::function_body_layout(BodyKind::Create, "n\"ame", DeploySettings{});
  EXPECT_EQ(layout.head, R"({"functionName":"n\"ame","runtime":"custom.debian10","handler":"index.handler","code":{"zipFile":")");
  EXPECT_EQ(layout.tail.substr(0, 4), R"("},")");
  EXPECT_EQ(*json::parse(layout.head + "QQ==" + layout.tail)->find("code"), *json::parse(R"({"zipFile":"QQ=="})"));
}

TEST(TriggerBody, EmbedsTheConfigurationAsAString) {
  EXPECT_EQ(commands::trigger_body(),
            R"({"triggerName":"http","triggerType":"http","triggerConfig":)"
            R"("{\"authType\":\"anonymous\",\"methods\":[\"GET\",\"POST\",\"PUT\",\"DELETE\",\"HEAD\",\"OPTIONS\"],)"
            R"(\"disableURLInternet\":false}"})");
}

TEST(PathSegment, Table) {
  for (const char* good : {"web", "my_func-2", "\xC3\xA9t\xC3\xA9", "a.b", "-x"}) {
    EXPECT_TRUE(commands::is_path_segment(good)) << good;
  }
  for (const char* bad : {"", ".", "..", "a/b", "a?b", "a#b", "a%2Fb", "a b", "a\tb", "a\\b", "a\xC2\xA0" "b", "\x7F"}) {
    EXPECT_FALSE(commands::is_path_segment(bad)) << bad;
  }
}

}  // namespace
