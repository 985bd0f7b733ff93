// What the accounts file holds that the tool reads past: `accounts` and
// `status` warn about it on standard error at the default log level, and
// print on standard output, with the exit status, what they print without it.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using harness::run_tool;

const std::string DASH = "\xE2\x80\x94";
// A key value that must never appear anywhere.
const std::string KEY = "sk-findings-5ecret-0000";

struct Home {
  harness::TempDir home;
  harness::Env env;
  std::string path;
  explicit Home(const std::string& accounts) {
    path = home.write(".velmo/config/alicloud-accounts.json", accounts);
    env = harness::base_env(home);
    // The level a user has by default.
    harness::unset(env, "VELMO_ALICLOUD_LOG");
  }
  std::string warning(const std::string& text) const { return "[WARN accounts] " + path + ": " + text + "\n"; }
};

// The same file with only the members the tool reads.
constexpr const char* CLEAN = R"({
  "default": "prod",
  "accounts": [
    {"name": "prod", "purpose": "p",
     "keys": [{"host": "intl", "env": "INTL_KEY"}]}
  ]
})";

constexpr const char* WITH_UNKNOWN_MEMBERS = R"({
  "default": "prod",
  "notes": "for people",
  "accounts": [
    {"name": "prod", "purpose": "p", "owner": "ops",
     "keys": [{"host": "intl", "env": "INTL_KEY", "rotated": "sk-findings-5ecret-0000"}]}
  ]
})";

TEST(AccountsFindingsE2e, UnknownMembersChangeNothingButStandardError) {
  Home clean(CLEAN);
  Home noisy(WITH_UNKNOWN_MEMBERS);
  const std::string warnings =
      noisy.warning("unknown field \"notes\" at line 3 column 9 is ignored") +
      noisy.warning("unknown field \"owner\" in account \"prod\" at line 5 column 44 is ignored") +
      noisy.warning(
          "unknown field \"rotated\" in the key binding of account \"prod\" for host \"intl\" at line 6 "
          "column 59 is ignored");
  // No key resolves and nothing is probed: these commands stay local.
  const std::vector<std::vector<std::string>> commands = {
      {"accounts"}, {"accounts", "--json"}, {"status"}, {"status", "--json"}, {"status", "--account", "prod"}};
  for (const auto& args : commands) {
    const std::string what = args.size() > 1 ? args[0] + " " + args[1] : args[0];
    auto expected = run_tool(args, clean.env);
    auto r = run_tool(args, noisy.env);
    EXPECT_EQ(r.status, expected.status) << what;
    // The path differs between the two homes; the reports are otherwise equal.
    std::string out = expected.out;
    for (auto at = out.find(clean.path); at != std::string::npos; at = out.find(clean.path, at + 1)) {
      out.replace(at, clean.path.size(), noisy.path);
    }
    EXPECT_EQ(r.out, out) << what;
    EXPECT_EQ(r.err, warnings + expected.err) << what;
    harness::expect_no_secret(r, {KEY});
  }
}

constexpr const char* WITH_UNKNOWN_HOST_AND_DEFAULT = R"({
  "default": "staging",
  "accounts": [
    {"name": "prod", "keys": [{"host": "dashscope", "env": "INTL_KEY"}, {"host": "intl", "env": "INTL_KEY"}]}
  ]
})";

TEST(AccountsFindingsE2e, UnknownHostAndUndeclaredDefault) {
  Home f(WITH_UNKNOWN_HOST_AND_DEFAULT);
  harness::set(f.env, "INTL_KEY", KEY);
  const std::string warnings =
      f.warning("default account \"staging\" at line 2 column 22 is not declared") +
      f.warning("account \"prod\" binds a key to unknown host \"dashscope\" at line 4 column 50 " + DASH +
                " expected one of: token-plan-ap-southeast-1, intl, token-plan-cn-beijing, cn-beijing, us-east-1, "
                "cn-hongkong, coding-plan");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // after the warnings
  };
  const Case cases[] = {
      {{"accounts"},
       0,
       "config  " + f.path +
           "\n"
           "  account prod\n"
           "        key     dashscope                    present (from env:INTL_KEY, 23 chars)\n"
           "        key     intl                         present (from env:INTL_KEY, 23 chars)\n",
       ""},
      {{"accounts", "--json"},
       0,
       R"({"config":")" + f.path +
           R"(","default":"staging","accounts":[{"name":"prod","purpose":null,"region":null,)"
           R"("aliyun_profile":null,"keys":[{"host":"dashscope","present":true,"source":"env:INTL_KEY","length":23},)"
           R"({"host":"intl","present":true,"source":"env:INTL_KEY","length":23}]}],"aliyun_profiles_unmapped":[]})"
           "\n",
       ""},
      // The default's own failure follows its warning, as it always did.
      {{"status"}, 1, "", "velmo-alicloud: default account \"staging\" is not declared\n"},
      {{"status", "--json"}, 1, "", "velmo-alicloud: default account \"staging\" is not declared\n"},
  };
  for (const auto& c : cases) {
    auto r = run_tool(c.args, f.env);
    EXPECT_EQ(r.status, c.status) << c.args.size();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, warnings + c.err);
    harness::expect_no_secret(r, {KEY});
  }
}

TEST(AccountsFindingsE2e, OnlyTheReportsWarn) {
  Home f(R"({"notes": 1, "accounts": [{"name": "solo", "keys": [{"host": "elsewhere", "env": "NONE"}]}]})");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string no_key =
      "velmo-alicloud: account \"solo\" has no resolvable key " + DASH + " bind one in " + f.path + "\n";
  const Case cases[] = {
      {{"models"}, 1, no_key},
      {{"chat", "m", "p"}, 1, no_key},
      {{"chat", "m", "-"}, 1, no_key},
      // With the diagnostics off, the reports say no more than they did.
      {{"accounts"}, 0, ""},
  };
  for (const auto& c : cases) {
    harness::Env env = f.env;
    if (c.args[0] == "accounts") harness::set(env, "VELMO_ALICLOUD_LOG", "off");
    auto r = run_tool(c.args, env, "");
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

}  // namespace
