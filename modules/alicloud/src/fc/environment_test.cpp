#include "fc/environment.hpp"

#include <gtest/gtest.h>

namespace {

using fc::EnvMap;
using Words = std::vector<std::string>;

// The map of the words as the command line gives them: each --env and
// each --env-from in the order written.
Result<EnvMap> map_of(const Words& words, const fc::EnvLookup& lookup) {
  Words assignments, copied;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2)
    (words[i] == "--env" ? assignments : copied).push_back(words[i + 1]);
  return fc::environment_map(assignments, copied, lookup);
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
  auto map = map_of(Words{"--env", "A=1", "--env", "B=2", "--env-from", "TOKEN", "--env", "A=3", "--env", "C=x=y",
                          "--env", "=e", "--env", "D=", "--env-from", "A"},
                    fake_env);
  ASSERT_TRUE(map);
  const EnvMap expected = {{"A", "from-env"}, {"B", "2"}, {"C", "x=y"},
                           {"", "e"},         {"D", ""},  {"TOKEN", "  spaced value "}};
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
      {{"--env-from", "BLANK"}, Fail::Kind::Error, "--env-from \"BLANK\": holds only white space in this environment"},
      {{"--env-from", "EMPTY"}, Fail::Kind::Error, "--env-from \"EMPTY\": is empty in this environment"},
      {{"--env-from", "BINARY"}, Fail::Kind::Error, "--env-from \"BINARY\": not set in this environment"},
      {{"--env-from", "TOKEN", "--env-from", "UNSET", "--env-from", "BLANK"},
       Fail::Kind::Error,
       "--env-from \"UNSET\": not set in this environment"},
  };
  for (const auto& c : cases) {
    auto r = map_of(c.words, fake_env);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
