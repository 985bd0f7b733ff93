#include "commands/fc_deploy.hpp"

#include <gtest/gtest.h>

#include "cli/table.hpp"

namespace {

using fc::EnvMap;

// The words after "fc create", parsed as the command line parses them.
cli::Parsed create_args(const Words& words) {
  const cli::Command* create = cli::find_sub(*cli::find_command("fc"), "create");
  auto parsed = cli::parse(*create, words);
  EXPECT_TRUE(parsed) << parsed.error().message;
  return parsed ? *parsed : cli::Parsed{};
}

TEST(DecimalAtMost, Table) {
  struct Case {
    std::string value;
    std::uint64_t max;
    std::optional<std::uint64_t> expected;
  };
  const std::optional<std::uint64_t> none;
  const Case cases[] = {
      {"8080", 65535, 8080},   {"+8080", 65535, 8080},  {"0", 65535, 0},         {"65535", 65535, 65535},
      {"65536", 65535, none},  {"-1", 65535, none},     {"80a", 65535, none},    {"", 65535, none},
      {"+", 65535, none},      {" 80", 65535, none},    {"80 ", 65535, none},    {"++80", 65535, none},
      {"007", 65535, 7},       {"512MB", 4294967295ULL, none},
      {"4294967295", 4294967295ULL, 4294967295ULL},      {"4294967296", 4294967295ULL, none},
      {"99999999999999999999999", 4294967295ULL, none}, {"18446744073709551616", 4294967295ULL, none},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::decimal_at_most(c.value, c.max), c.expected) << c.value;
}

TEST(NumberFlag, AbsentGivenAndMalformed) {
  auto absent = commands::number_flag(create_args({"web", "--zip", "a.zip"}), cli::flags::PORT, 65535);
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, std::nullopt);
  auto given = commands::number_flag(create_args({"--port", "+80", "--memory", "x"}), cli::flags::PORT, 65535);
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, 80u);
  struct Case {
    Words words;
    std::string message;
  };
  const Case cases[] = {
      {{"--memory", "2048MB"}, "--memory wants a number from 0 to 4294967295, got \"2048MB\""},
      {{"--memory", ""}, "--memory wants a number from 0 to 4294967295, got \"\""},
      {{"--memory", "-5"}, "--memory wants a number from 0 to 4294967295, got \"-5\""},
  };
  for (const auto& c : cases) {
    auto r = commands::number_flag(create_args(c.words), cli::flags::MEMORY, 4294967295ULL);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, Fail::Kind::Usage);
    EXPECT_EQ(r.error().message, c.message);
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
      create_args({"--env", "A=1", "--env", "B=2", "--env-from", "TOKEN", "--env", "A=3", "--env", "C=x=y", "--env",
                   "=e", "--env", "D=", "--env-from", "A"}),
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
      {{"--env-from", "BLANK"}, Fail::Kind::Error, "--env-from \"BLANK\": holds only white space in this environment"},
      {{"--env-from", "EMPTY"}, Fail::Kind::Error, "--env-from \"EMPTY\": is empty in this environment"},
      {{"--env-from", "BINARY"}, Fail::Kind::Error, "--env-from \"BINARY\": not set in this environment"},
      {{"--env-from", "TOKEN", "--env-from", "UNSET", "--env-from", "BLANK"}, Fail::Kind::Error,
       "--env-from \"UNSET\": not set in this environment"},
  };
  for (const auto& c : cases) {
    auto r = commands::environment_map(create_args(c.words), fake_env);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(WithUpdateHint, OnlyAConflictGetsIt) {
  const std::string hint = " \xE2\x80\x94 use `fc update web`";
  // A failure as an answer with `status` gives it.
  auto answer = [](long status, std::string message) { return Fail::answer(std::move(message), HttpFailure{status}); };
  struct Case {
    Fail fail;
    std::string message;
  };
  const Case cases[] = {
      {answer(409, "HTTP 409: {\"Code\":\"FunctionAlreadyExists\"}"), "HTTP 409: {\"Code\":\"FunctionAlreadyExists\"}" + hint},
      {answer(409, "HTTP 409: {\n  \"Code\": \"FunctionAlreadyExists\"\n}\r\n"),
       "HTTP 409: {\n  \"Code\": \"FunctionAlreadyExists\"\n}" + hint},
      {answer(409, "HTTP 409: "), "HTTP 409:" + hint},
      {answer(400, "HTTP 400: {\"Code\":\"FunctionAlreadyExists\"}"), "HTTP 400: {\"Code\":\"FunctionAlreadyExists\"}"},
      {answer(4090, "HTTP 4090: x"), "HTTP 4090: x"},
      // The words of a message are not an answer.
      {Fail::error("HTTP 409: x"), "HTTP 409: x"},
      {Fail::error("transport: HTTP 409: x"), "transport: HTTP 409: x"},
      {Fail::error("answer was not JSON: x"), "answer was not JSON: x"},
  };
  for (const auto& c : cases) {
    const Fail hinted = commands::with_update_hint(c.fail, "web");
    EXPECT_EQ(hinted.kind, c.fail.kind);
    EXPECT_EQ(hinted.message, c.message);
  }
}

}  // namespace
