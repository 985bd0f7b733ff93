// The front end as a user sees it: help texts, dispatch failures, exit
// statuses, and the secrets environment file applied at start-up.
#include <gtest/gtest.h>

#include "cli/texts.hpp"
#include "harness.hpp"

namespace {

using harness::run_tool;

harness::Env bare_env() { return {{"PATH", "/usr/bin:/bin"}}; }

TEST(CliE2e, HelpWordsPrintTheHelpText) {
  const std::string help = std::string(cli::HELP_TEXT) + "\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"help"}, {"-h"}, {"--help"}, {"--help", "x"}}) {
    auto r = run_tool(args, bare_env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliE2e, HelpTextIsExact) {
  auto r = run_tool({}, bare_env());
  // Spot checks of the characters most easily lost on the way.
  EXPECT_EQ(r.out.rfind("velmo alicloud \xE2\x80\x94 the fleet's programmatic access to Alibaba Cloud\n\n", 0), 0u);
  EXPECT_NE(r.out.find("[--query k=v]\xE2\x80\xA6 [--body JSON]\n"), std::string::npos);
  EXPECT_NE(r.out.find("force HTTP\xE2\x86\x92HTTPS redirect on CDN domains\n"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\xE2\x80\x94 a key bound to the wrong host 401s, so bind per host.\n"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 37);
}

TEST(CliE2e, DescribeLine) {
  auto r = run_tool({"--describe"}, bare_env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "alicloud \xE2\x80\x94 multi-account Alibaba Cloud access: DashScope accounts/status/models/chat + signed "
            "control plane (call, fc)\n");
}

TEST(CliE2e, AccountsExampleNeedsNoHome) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"accounts", "--example"}, {"accounts", "--json", "--example"}}) {
    auto r = run_tool(args, bare_env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, cli::ACCOUNTS_EXAMPLE);
    EXPECT_EQ(r.err, "");
  }
}

struct UsageCase {
  std::vector<std::string> args;
  std::string err;
};

TEST(CliE2e, UsageFailuresExitTwoWithoutPrefix) {
  const std::string unknown_tail = "'. Try: velmo alicloud accounts, status, models, chat, call, fc, cdn.\n";
  const std::string cdn = "usage: velmo alicloud cdn <cert|redirect|refresh|preload> \xE2\x80\xA6\n";
  const UsageCase cases[] = {
      {{"alicloud", "status"}, "unknown command 'alicloud" + unknown_tail},
      {{"HELP"}, "unknown command 'HELP" + unknown_tail},
      {{""}, "unknown command '" + unknown_tail},
      {{"chat", "qwen", "--raw"},
       "usage: velmo alicloud chat <model> \"<prompt>\" [--account A] [--host H] [--system S] [--raw] "
       "[--stream] [--reasoning] [--max-tokens N] [--temperature T] [--thinking on|off] [--usage]\n"},
      {{"call", "sts"},
       "usage: velmo alicloud call <product> <Action> [--method M] [--path P] [--query k=v]\xE2\x80\xA6 [--body JSON] "
       "[--version V] [--endpoint HOST[:PORT]] [--account A] [--profile P] [--region R] [--all-accounts] [--json] [--dry-run]\n"},
      {{"cdn"}, cdn},
      // A slip of a sub-command's name is named as such.
      {{"cdn", "certs"}, "unknown cdn command 'certs' \xE2\x80\x94 did you mean cert? cdn takes cert, redirect, refresh, preload\n"},
      {{"cdn", "--json", "cert"}, cdn},
      {{"cdn", "Redirect"}, "unknown cdn command 'Redirect' \xE2\x80\x94 did you mean redirect? cdn takes cert, redirect, refresh, preload\n"},
      {{"cdn", "redirect"}, "usage: velmo alicloud cdn redirect <domain[,domain\xE2\x80\xA6]\xE2\x80\xA6> [--account A] [--profile P] [--region R] [--dry-run]\n"},
      {{"status", "ok", "\xFF\xFE"}, "argument 3 is not valid UTF-8\n"},
  };
  for (const auto& c : cases) {
    auto r = run_tool(c.args, bare_env());
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CliE2e, SecretsEnvFileFillsOnlyMissingVariables) {
  harness::TempDir home;
  home.write(".velmo/config/secrets.json", R"({"env_file": "~/fleet/secrets.env"})");
  home.write("fleet/secrets.env",
             "export TP_KEY=tp-from-file-123\nINTL_KEY=intl-from-file\nVELMO_ALICLOUD_LOG=trace\n");
  home.write(".velmo/config/alicloud-accounts.json", R"({"accounts":[{"name":"a","keys":[
      {"host":"token-plan-ap-southeast-1","env":"TP_KEY"},{"host":"intl","env":"INTL_KEY"}]}]})");
  harness::Env env = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path}, {"INTL_KEY", "exported"}};
  auto r = run_tool({"accounts"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("present (from env:TP_KEY, 16 chars)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("present (from env:INTL_KEY, 8 chars)"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  harness::expect_no_secret(r, {"tp-from-file-123", "intl-from-file"});
}

TEST(CliE2e, LogLevelOnlyInEnvFileHasNoEffect) {
  harness::TempDir home;
  home.write(".velmo/config/secrets.json", R"({"env_file": "~/secrets.env"})");
  home.write("secrets.env", "VELMO_ALICLOUD_LOG=trace\nK=key-value-1\n");
  home.write(".velmo/config/alicloud-accounts.json",
             R"({"accounts":[{"name":"a","keys":[{"host":"intl","env":"K"}]}]})");
  harness::Env env = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path},
                      {"VELMO_ALICLOUD_BASE_URL_INTL", "https://127.0.0.1:1/v1"}};
  auto quiet = run_tool({"models", "--host", "intl", "--json"}, env);
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err.rfind("velmo-alicloud: transport: ", 0), 0u) << quiet.err;
  EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;

  harness::set(env, "VELMO_ALICLOUD_LOG", "debug");
  auto loud = run_tool({"models", "--host", "intl", "--json"}, env);
  EXPECT_EQ(loud.status, 1);
  EXPECT_NE(loud.err.find("[DEBUG curl] "), std::string::npos) << loud.err;
  harness::expect_no_secret(loud, {"key-value-1"});
}

}  // namespace
