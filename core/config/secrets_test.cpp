/*
 * Tests the secrets parsers and the end-to-end load. It checks the env-file line rules as a table,
 * the env_file member's trimming and ~ expansion with HOME set and unset, and that
 * apply_to_process_env drops a value holding a NUL while still setting the others.
 */
#include "core/config/secrets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using config::secrets::parse_env_file;

TEST(Secrets, EnvFileLines) {
  // Each case lists the pairs expected from one text. The whole line is trimmed before it is
  // split, so only leading space survives in a value, and quotes, # and $ are kept verbatim.
  const std::pair<std::string, Pairs> cases[] = {
      {"KEY=value", {{"KEY", "value"}}},
      {"export KEY=value", {{"KEY", "value"}}},
      {"export    KEY=value", {{"KEY", "value"}}},
      {"EXPORT KEY=value", {}},
      {"export\tKEY=value", {}},
      {"KEY = value", {{"KEY", " value"}}},
      {"KEY=\"a b\"", {{"KEY", "\"a b\""}}},
      {"KEY=a=b", {{"KEY", "a=b"}}},
      {"KEY=", {{"KEY", ""}}},
      {"MY-KEY=1\nmy.key=1\n=1", {}},
      {"9KEY=1", {{"9KEY", "1"}}},
      {"\n   \n# comment\n  # indented comment\n  KEY=v", {{"KEY", "v"}}},
      {"KEY=value # note", {{"KEY", "value # note"}}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
      {"no equals here", {}},
      {"KEY=  spaced  ", {{"KEY", "  spaced"}}},  // the line is trimmed first
      {"K=$HOME\\n", {{"K", "$HOME\\n"}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_env_file(text), expected) << text;
}

TEST(Secrets, ConfigurationNamesTheEnvFile) {
  ::setenv("HOME", "/u", 1);
  EXPECT_EQ(config::secrets::parse(R"({"env_file": "~/fleet/secrets.env"})"), "/u/fleet/secrets.env");
  EXPECT_EQ(config::secrets::parse(R"({"env_file": "  /abs/file  "})"), "/abs/file");
  EXPECT_EQ(config::secrets::parse(R"({"env_file": "~"})"), "~");
  EXPECT_EQ(config::secrets::parse(R"({"env_file": "rel/file", "other": 1})"), "rel/file");
  // The last text has characters after the object, so it is refused. A non-object root, a
  // non-string env_file or a blank env_file also give nullopt.
  for (const char* bad : {"", "[]", "{}", R"({"env_file": 3})", R"({"env_file": "  "})", R"({"env_file": "x"} x)"}) {
    EXPECT_EQ(config::secrets::parse(bad), std::nullopt) << bad;
  }
  ::unsetenv("HOME");
  // With HOME unset, the ~/ prefix is kept literally.
  EXPECT_EQ(config::secrets::parse(R"({"env_file": "~/x"})"), "~/x");
}

TEST(Secrets, ValueWithANulIsSkippedNotCut) {
  char dir[] = "/tmp/velmo-secrets-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string base = dir;
  std::ofstream(base + "/secrets.json") << R"({"env_file": ")" << base << R"(/secrets.env"})";
  // The explicit length 41 keeps the embedded NUL and the text after it, where the string literal
  // would otherwise stop.
  std::ofstream(base + "/secrets.env") << std::string("VELMO_TEST_NUL=sk-a\0b\nVELMO_TEST_PLAIN=c\n", 41);
  ::setenv("VELMO_SECRETS_CONFIG", (base + "/secrets.json").c_str(), 1);
  ::unsetenv("VELMO_TEST_NUL");
  ::unsetenv("VELMO_TEST_PLAIN");
  config::secrets::apply_to_process_env();
  EXPECT_EQ(std::getenv("VELMO_TEST_NUL"), nullptr);  // never "sk-a"
  ASSERT_NE(std::getenv("VELMO_TEST_PLAIN"), nullptr);
  EXPECT_STREQ(std::getenv("VELMO_TEST_PLAIN"), "c");
  ::unsetenv("VELMO_SECRETS_CONFIG");
  ::unsetenv("VELMO_TEST_PLAIN");
  std::filesystem::remove_all(base);
}

}  // namespace
