// The front end as a user sees it: help texts, dispatch failures, exit
// statuses, and the secrets environment file applied at start-up.
#include <gtest/gtest.h>

#include <optional>

#include "cli/help.hpp"
#include "cli/table.hpp"
#include "cli/texts.hpp"
#include "core/util/utf8.hpp"
#include "harness.hpp"
#include "modelservice/catalogue.hpp"
#include "openapi/products.hpp"

namespace {

using harness::run_tool;

harness::Env bare_env() { return {{"PATH", "/usr/bin:/bin"}}; }

TEST(CliE2e, HelpWordsPrintTheHelpText) {
  const std::string help = cli::overview();
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"help"}, {"-h"}, {"--help"}, {"--help", "x"}}) {
    auto r = run_tool(args, bare_env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help);
    EXPECT_EQ(r.err, "");
  }
}

// The help's lines joined again where they were filled: runs of spaces and
// line breaks become one space.
std::string unwrapped(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == ' ' || ch == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += ch;
    }
  }
  return out;
}

// The overall help's entry of one command: its first line and the lines
// indented under it, without the last newline; empty when there is none.
std::string entry_of(const std::string& help, const cli::Command& command) {
  const std::size_t start = help.find("\n  " + cli::full_name(command) + " ");
  if (start == std::string::npos) return "";
  std::size_t end = help.find('\n', start + 1);
  while (end != std::string::npos && help.compare(end + 1, 3, "   ") == 0) end = help.find('\n', end + 1);
  return help.substr(start + 1, end - start - 1);
}

// The names of the list that follows `lead` in the text, up to the full
// stop, each between ", " and ",": ", sts, fc, bss,".
std::string list_after(const std::string& text, std::string_view lead) {
  std::size_t at = text.find(lead);
  if (at == std::string::npos) return "";
  at += lead.size();
  return ", " + text.substr(at, text.find('.', at) - at) + ",";
}

std::string heading_of(cli::Section section) {
  std::string title(cli::section_name(section));
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return "\n\n" + title + " (";
}

TEST(CliE2e, HelpListsEveryCommandWithEveryFlag) {
  auto r = run_tool({"--help"}, bare_env());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string& help = r.out;
  EXPECT_EQ(help.rfind("velmo alicloud \xE2\x80\x94 the fleet's programmatic access to Alibaba Cloud\n\n", 0), 0u);
  for (const auto& command : cli::commands()) {
    const std::string name = cli::full_name(command);
    const std::string raw = entry_of(help, command);
    ASSERT_NE(raw, "") << name << " is missing from:\n" << help;
    const std::string entry = unwrapped(raw);
    EXPECT_NE(entry.find(std::string(command.summary)), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string(command.operands)), std::string::npos) << entry;
    for (const auto& flag : command.flags) {
      std::string words(flag.name);
      if (flag.takes == cli::Takes::Value) words += " " + std::string(flag.metavar);
      EXPECT_NE(entry.find(words), std::string::npos) << words << " is missing from " << entry;
    }
    // Under the heading of its own section.
    const std::size_t at = help.find(raw);
    std::size_t nearest = 0;
    std::optional<cli::Section> under;
    for (const auto section : {cli::Section::ModelService, cli::Section::ControlPlane}) {
      const std::size_t heading = help.rfind(heading_of(section), at);
      if (heading != std::string::npos && heading >= nearest) {
        nearest = heading;
        under = section;
      }
    }
    EXPECT_TRUE(under == command.section) << name;
  }
  // A group's entry is its usage line, the one its usage errors print,
  // wrapped where it is longer than the help's width (after a "|" in the
  // list of sub-commands).
  std::string joined = unwrapped(help);
  for (std::size_t at; (at = joined.find("| ")) != std::string::npos;) joined.erase(at + 1, 1);
  for (const auto* group : {"fc", "cdn"}) {
    const std::string line = cli::usage_line(*cli::find_command(group));
    EXPECT_NE(joined.find(" " + line.substr(std::string("usage: velmo alicloud ").size()) + " "), std::string::npos)
        << line;
  }
  const std::string prose = unwrapped(help);
  const std::string hosts = list_after(prose, "Hosts: ");
  for (const auto& host : modelservice::HOSTS) {
    EXPECT_NE(hosts.find(", " + std::string(host.name) + ","), std::string::npos) << host.name << " not in " << hosts;
  }
  const std::string products = list_after(prose, "call reaches the products ");
  for (const auto& product : openapi::PRODUCTS) {
    EXPECT_NE(products.find(", " + std::string(product.name) + ","), std::string::npos)
        << product.name << " not in " << products;
  }
  EXPECT_NE(prose.find("`velmo alicloud <command> --help`"), std::string::npos);
  EXPECT_NE(prose.find("`velmo alicloud --version` prints the version."), std::string::npos);
  // Filled for a terminal of 80 columns.
  for (std::size_t start = 0; start < help.size();) {
    const std::size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    EXPECT_LE(util::utf8::length(line), 80u) << line;
    start = end == std::string::npos ? help.size() : end + 1;
  }
}

TEST(CliE2e, DescribeLine) {
  auto r = run_tool({"--describe"}, bare_env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "alicloud \xE2\x80\x94 multi-account Alibaba Cloud access: model service (accounts, status, models, chat) "
            "+ control plane (call, fc, cdn)\n");
  EXPECT_EQ(r.err, "");
}

TEST(CliE2e, AccountsExampleNeedsNoHome) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"accounts", "--example"}, {"accounts", "--json", "--example"}}) {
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
       "[--version V] [--endpoint HOST[:PORT]] [--account A] [--profile P] [--region R] [--all-accounts] [--json] "
       "[--dry-run] [--pager] [--pager-path PATH] [--all-regions] [--regions R1,R2] [--cli-query EXPRESSION] [--output "
       "json|text]\n"},
      {{"cdn"}, cdn},
      // A slip of a sub-command's name is named as such.
      {{"cdn", "certs"},
       "unknown cdn command 'certs' \xE2\x80\x94 did you mean cert? cdn takes cert, redirect, refresh, preload\n"},
      {{"cdn", "--json", "cert"}, cdn},
      {{"cdn", "Redirect"},
       "unknown cdn command 'Redirect' \xE2\x80\x94 did you mean redirect? cdn takes cert, redirect, refresh, "
       "preload\n"},
      {{"cdn", "redirect"},
       "usage: velmo alicloud cdn redirect <domain[,domain\xE2\x80\xA6]\xE2\x80\xA6> [--account A] [--profile P] "
       "[--region R] [--dry-run]\n"},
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
  harness::Env env = {
      {"PATH", "/usr/bin:/bin"}, {"HOME", home.path}, {"VELMO_ALICLOUD_BASE_URL_INTL", "https://127.0.0.1:1/v1"}};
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
