#include "commands/fc_deploy_plan.hpp"

#include <gtest/gtest.h>

#include "cli/table.hpp"

namespace {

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

}  // namespace
