// The command line that never guesses, as a user meets it: flags a command
// does not take, "--flag=value", missing and repeated values, "--" and
// help that never acts, each shown by what the mock received.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "cli/help.hpp"
#include "cli/table.hpp"
#include "cli/version.hpp"
#include "control_plane.hpp"
#include "harness.hpp"
#include "zip_fixture.hpp"

namespace {

using control_plane::Cloud;
using harness::response;
using harness::route;
using harness::run_tool;

const std::string KEY = "sk-grammar-5ecret-0000";
const std::string DASH = "\xE2\x80\x94";

std::string chat_answer(const std::string& content) {
  return R"({"choices":[{"index":0,"message":{"role":"assistant","content":")" + content + R"("}}]})";
}

// Both planes, each with a mock that answers whatever reaches it, so that a
// command that wrongly went ahead would leave a request behind.
struct Planes {
  harness::MockServer models{{{"routes",
                               {route("POST", "/v1/chat/completions", {response(200, chat_answer("hi"))}),
                                route("GET", "/v1/models", {response(200, R"({"data":[{"id":"m"}]})")})}}},
                             {}};
  harness::OneKeyAccount fleet{models, KEY};
  Cloud cloud{std::vector<control_plane::json>{control_plane::sts_route()},
              {"sts.test.localhost", control_plane::fc_host()}};
  std::string zip = cloud.home.write("app.zip", zip_fixture::with_bootstrap());
};

struct Refusal {
  std::vector<std::string> args;
  std::string err;
};

TEST(GrammarE2e, WordsTheToolOnceGuessedAtAreRefusedBeforeAnyRequest) {
  Planes p;
  const std::vector<Refusal> data_plane = {
      {{"models", "--host=intl"}, "--host takes its value as the next word: --host intl\n"},
      {{"chat", "qwen-plus", "Say hi", "--sytem", "Be brief"},
       "unknown flag --sytem for chat " + DASH + " did you mean --system?\n"},
      {{"chat", "m", "p", "--system"}, "--system needs a value\n"},
      {{"chat", "m", "p", "--system", "--raw"}, "--system needs a value\n"},
      {{"chat", "m", "p", "--system", "a", "--system", "b"}, "--system given twice " + DASH + " it takes one value\n"},
      {{"status", "--acount", "solo"}, "unknown flag --acount for status " + DASH + " did you mean --account?\n"},
  };
  for (const auto& c : data_plane) {
    auto r = run_tool(c.args, p.fleet.env);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    harness::expect_no_secret(r, {KEY});
  }
  EXPECT_TRUE(p.models.requests().empty());

  const std::vector<Refusal> control = {
      {{"call", "sts", "GetCallerIdentity", "--profile=prod"},
       "--profile takes its value as the next word: --profile prod\n"},
      {{"fc", "list", "--region=eu-central-1"}, "--region takes its value as the next word: --region eu-central-1\n"},
      {{"fc", "create", "web", "--zip", p.zip, "--evn", "MODE=prod"},
       "unknown flag --evn for fc create " + DASH + " did you mean --env?\n"},
      {{"fc", "create", "web", "--zip", p.zip, "--port"}, "--port needs a value\n"},
      {{"fc", "update", "web", "--zip", p.zip, "--zip", p.zip}, "--zip given twice " + DASH + " it takes one value\n"},
      {{"call", "sts", "GetCallerIdentity", "--region", "--", "x"}, "--region needs a value\n"},
      {{"cdn", "redirect", "www.example.com", "--json"},
       "unknown flag --json for cdn redirect " + DASH + " it takes --account, --profile, --region, --dry-run\n"},
      {{"accounts", "--jsno"}, "unknown flag --jsno for accounts " + DASH + " did you mean --json?\n"},
  };
  for (const auto& c : control) {
    auto r = p.cloud.run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    control_plane::expect_no_secret(r);
  }
  EXPECT_TRUE(p.cloud.requests().empty());
}

// The issue's "fc list --account prod" now means what it says: the account's
// profile and region, here a region the profile does not name.
TEST(GrammarE2e, AccountChoosesTheControlPlaneTarget) {
  const std::string region = "eu-central-1";
  Cloud cloud(
      {control_plane::sts_route(), control_plane::action_route("ListFunctions", {response(200, R"({"functions":[]})")},
                                                               control_plane::fc_host(region))},
      {"sts.test.localhost", control_plane::fc_host(region)});
  cloud.home.write(".velmo/config/alicloud-accounts.json",
                   R"({"accounts":[{"name":"prod","aliyun_profile":"dev","region":"eu-central-1"}]})");
  auto r = cloud.run({"fc", "list", "--account", "prod"});
  EXPECT_EQ(r.status, 0) << control_plane::messages(r.err);
  EXPECT_EQ(r.out, "(no functions in eu-central-1)\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].header("x-acs-action"), "ListFunctions");
  control_plane::expect_signed(reqs);
  control_plane::expect_no_secret(r);
}

// After "--" a word that looks like a switch is the prompt, and only that.
TEST(GrammarE2e, WordsAfterTheEndOfFlagsArePositionalOnly) {
  Planes p;
  auto r = run_tool({"chat", "m1", "--", "--raw"}, p.fleet.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hi\n");  // the reply text, not the raw answer
  // The body sent ({"model":"m1",…"content":"--raw"…}) is checked by the chat
  // tests' request shapes.
  EXPECT_EQ(p.models.requests().size(), 1u);
  harness::expect_no_secret(r, {KEY});
}

// Every command and sub-command prints its own help and does nothing else:
// the accounts file and the profile store are FIFOs, which the tool refuses
// to read, so any attempt would fail the run.
TEST(GrammarE2e, HelpOnEveryCommandReadsAndSendsNothing) {
  Planes p;
  harness::TempDir home;
  home.mkdir(".velmo/config");
  home.mkdir(".aliyun");
  ASSERT_EQ(::mkfifo(home.file(".velmo/config/alicloud-accounts.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(home.file(".aliyun/config.json").c_str(), 0600), 0);
  // The secrets configuration is an ordinary file, which the tool reads in
  // silence: only the kernel can tell whether it was opened.
  home.write(".velmo/config/secrets.json", R"({"env_file":")" + home.file("secrets.env") + R"("})");
  home.write("secrets.env", "VELMO_ALICLOUD_LOG=debug\n");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const std::string& dir : {home.path, home.file(".velmo/config"), home.file(".aliyun")}) {
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_OPEN | IN_ACCESS), 0) << dir;
  }
  harness::Env env = p.cloud.env;
  harness::set(env, "HOME", home.path);
  harness::set(env, "VELMO_ALICLOUD_BASE_URL_INTL", p.models.base_url() + "/v1");

  // Fixed here as well as walked from the table, so a command that drops
  // out of the table is noticed.
  const std::vector<std::vector<std::string>> named = {{"accounts"},       {"status"},
                                                       {"models"},         {"chat"},
                                                       {"call"},           {"fc"},
                                                       {"fc", "list"},     {"fc", "url"},
                                                       {"fc", "create"},   {"fc", "update"},
                                                       {"fc", "info"},     {"fc", "delete"},
                                                       {"fc", "deploy"},   {"fc", "invoke"},
                                                       {"fc", "publish"},  {"fc", "versions"},
                                                       {"fc", "alias"},    {"fc", "aliases"},
                                                       {"fc", "logs"},     {"cdn"},
                                                       {"cdn", "cert"},    {"cdn", "redirect"},
                                                       {"cdn", "refresh"}, {"cdn", "preload"}};
  ASSERT_EQ(cli::commands().size(), named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    const cli::Command& command = cli::commands()[i];
    EXPECT_EQ(cli::full_name(command), named[i][0] + (named[i].size() > 1 ? " " + named[i][1] : ""));
    const std::string help = cli::command_help(command);
    // Wherever the help word stands before "--", with words that would
    // otherwise act (or fail) around it.
    std::vector<std::vector<std::string>> asks;
    auto with = [&](std::vector<std::string> tail) {
      std::vector<std::string> args = named[i];
      args.insert(args.end(), tail.begin(), tail.end());
      asks.push_back(std::move(args));
    };
    with({"--help"});
    with({"-h"});
    with({"web", "--zip", p.zip, "--bogus=1", "--help"});
    with({"--json", "-h", "--", "x"});
    std::vector<std::string> help_word = {"help"};
    help_word.insert(help_word.end(), named[i].begin(), named[i].end());
    asks.push_back(help_word);
    for (const auto& args : asks) {
      auto r = run_tool(args, env);
      EXPECT_EQ(r.status, 0) << args.back();
      EXPECT_EQ(r.out, help);
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_TRUE(p.models.requests().empty());
  EXPECT_TRUE(p.cloud.requests().empty());
  // Neither do the version, the top-level help or a usage error open a file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--help"}, {"fc", "list", "--bogus"}}) {
    run_tool(args, env);
  }
  char events[4096];
  const ssize_t got = ::read(watch, events, sizeof events);
  EXPECT_EQ(got, -1) << "a file under the home was opened";
  ::close(watch);
}

TEST(GrammarE2e, TheIssuesDeployAndRedirectAskingForHelpDoNeither) {
  Planes p;
  auto deploy = p.cloud.run({"fc", "create", "web", "--zip", p.zip, "--help"});
  EXPECT_EQ(deploy.status, 0);
  EXPECT_EQ(deploy.out.rfind("usage: velmo alicloud fc create <name> --zip FILE|--code DIR|--oss BUCKET/OBJECT "
                             "[--via-oss BUCKET[/PREFIX]] [--port N]",
                             0),
            0u)
      << deploy.out;
  EXPECT_NE(deploy.out.find("\n  --env-from NAME\xE2\x80\xA6           copy NAME and its value"), std::string::npos)
      << deploy.out;
  EXPECT_NE(deploy.out.find("\nexample: velmo alicloud fc create web --zip app.zip"), std::string::npos);
  auto redirect = p.cloud.run({"cdn", "redirect", "www.example.com", "--help"});
  EXPECT_EQ(redirect.status, 0);
  EXPECT_EQ(redirect.out.rfind(
                "usage: velmo alicloud cdn redirect <domain[,domain\xE2\x80\xA6]\xE2\x80\xA6> [--account A] "
                "[--profile P] [--region R] [--dry-run]\n\nforce HTTP\xE2\x86\x92HTTPS redirect on CDN domains\n",
                0),
            0u)
      << redirect.out;
  EXPECT_TRUE(p.cloud.requests().empty());
  // Once "--" has ended the flags, --help is a word like any other.
  auto after = run_tool({"chat", "m", "--", "--help"}, p.fleet.env);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, "hi\n");
  EXPECT_EQ(p.models.requests().size(), 1u);
}

TEST(GrammarE2e, GroupHelpAndTheHelpWord) {
  harness::Env env = {{"PATH", "/usr/bin:/bin"}};
  const std::string fc_help = cli::command_help(*cli::find_command("fc"));
  EXPECT_EQ(
      fc_help.rfind(
          "usage: velmo alicloud fc "
          "<list|create|update|url|info|delete|deploy|invoke|publish|versions|alias|aliases|logs> \xE2\x80\xA6\n\n",
          0),
      0u);
  EXPECT_NE(fc_help.find("\n  fc create    deploy a zip"), std::string::npos) << fc_help;
  const std::string unknown_tail = "'. Try: velmo alicloud accounts, status, models, chat, call, fc, cdn.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"fc", "--help"}, 0, fc_help, ""},
      {{"fc", "lists", "-h"}, 0, fc_help, ""},
      {{"help", "fc"}, 0, fc_help, ""},
      {{"help", "fc", "create"}, 0, cli::command_help(*cli::find_sub(*cli::find_command("fc"), "create")), ""},
      {{"help", "bogus"}, 2, "", "unknown command 'bogus" + unknown_tail},
      {{"help", "--version"}, 2, "", "unknown command '--version" + unknown_tail},
  };
  for (const auto& c : cases) {
    auto r = run_tool(c.args, env);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(GrammarE2e, VersionIsTheFirstWordOnly) {
  harness::Env env = {{"PATH", "/usr/bin:/bin"}};
  auto r = run_tool({"--version"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, cli::version_line() + "\n");
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(velmo-alicloud [0-9]+\.[0-9]+\.[0-9]+( \([^()\n]+\))?\n)")))
      << r.out;
  auto later = run_tool({"status", "--version"}, env);
  EXPECT_EQ(later.status, 2);
  EXPECT_EQ(later.err, "unknown flag --version for status " + DASH +
                           " it takes --account, --json, --check, --cli-query, --output\n");
}

}  // namespace
