// The hidden __complete: the names the configuration files hold, read from
// those files alone, and nothing at all when a file cannot be used.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "harness.hpp"

namespace {

const std::string PROFILES =
    R"({"current":"dev","profiles":[{"name":"dev","mode":"AK","region_id":"eu-west-9"},)"
    R"({"name":"deploy","mode":"RamRoleArn","region_id":"ap-southeast-1"},{"name":"prod","mode":"AK"}]})";
const std::string ACCOUNTS = R"({"default":"irish",
  "hosts":[{"name":"ws-frankfurt","base_url":"https://ws-1.eu-central-1.maas.aliyuncs.com/compatible-mode/v1"}],
  "accounts":[
  {"name":"irish","aliyun_profile":"prod","region":"xx-north-7","keys":[]},
  {"name":"sg","region":"ap-southeast-1","keys":[{"host":"intl","env":"K"}]}]})";

struct Home {
  harness::TempDir home;
  harness::Env env = harness::base_env(home);
  Home() {
    home.write(".aliyun/config.json", PROFILES);
    home.write(".velmo/config/alicloud-accounts.json", ACCOUNTS);
    // A secrets command that would leave a mark if it ever ran.
    home.write(".velmo/config/secrets.json", R"({"command":[")" + home.file("mark.sh") + R"("]})");
    home.write("mark.sh", "#!/bin/sh\ntouch " + home.file("ran") + "\n");
    home.chmod("mark.sh", 0755);
  }
  harness::Run complete(std::vector<std::string> words) const {
    words.insert(words.begin(), "__complete");
    return harness::run_tool(words, env);
  }
};

std::string lines(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += w + "\n";
  return out;
}

TEST(CompleteE2e, EachKindOfValue) {
  Home h;
  const std::string regions_after = "cn-hangzhou\n";  // the public list follows the files' own
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"call", "sts", "X", "--profile", ""}, lines({"dev", "deploy", "prod"})},
      {{"fc", "list", "--profile", "d"}, lines({"dev", "deploy"})},
      {{"status", "--account", ""}, lines({"irish", "sg"})},
      {{"fc", "create", "web", "--account", "s"}, lines({"sg"})},
      // The built-in hosts, then the declared ones.
      {{"models", "--host", ""},
       lines({"token-plan-ap-southeast-1", "intl", "token-plan-cn-beijing", "cn-beijing", "us-east-1", "cn-hongkong",
              "coding-plan", "ws-frankfurt"})},
      {{"chat", "m", "p", "--host", "i"}, lines({"intl"})},
      {{"status", "--host", "ws"}, ""},
      {{"models", "--host", "ws"}, lines({"ws-frankfurt"})},
      {{"call", "sts", "A", "--region", "e"}, lines({"eu-west-9", "eu-central-1", "eu-west-1"})},
      {{"call", ""}, lines({"sts", "fc", "cr", "cdn", "alidns", "eventbridge", "bss"})},
      {{"call", "e"}, lines({"eventbridge"})},
      {{"call", "--region", "x", "c"}, lines({"cr", "cdn"})},
      {{"call", "sts", ""}, ""},
      {{"call", "--"}, ""},
      {{""}, lines({"accounts", "status", "models", "chat", "call", "fc", "cdn"})},
      {{"fc", ""},
       lines({"list", "url", "create", "update", "info", "delete", "deploy", "invoke", "publish", "versions", "alias",
              "aliases", "logs"})},
      {{"cdn", "re"}, lines({"redirect", "refresh"})},
      {{"nope", ""}, ""},
      {{"chat", "--system", ""}, ""},
      {{}, lines({"accounts", "status", "models", "chat", "call", "fc", "cdn"})},
  };
  for (const auto& [words, out] : cases) {
    auto r = h.complete(words);
    std::string shown;
    for (const auto& w : words) shown += "[" + w + "]";
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(r.out, out) << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
  // Regions: those the files name first, each once, then the public ones.
  auto r = h.complete({"fc", "list", "--region", ""});
  EXPECT_EQ(r.out.rfind("eu-west-9\nap-southeast-1\nxx-north-7\ncn-hangzhou\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("ap-southeast-1\n", r.out.find("cn-hangzhou")), std::string::npos) << "listed twice";
  EXPECT_FALSE(std::ifstream(h.home.file("ran")).good()) << "the secrets command ran";
}

// A configuration file that is a FIFO, /dev/zero or broken gives nothing, at
// once, and says nothing.
TEST(CompleteE2e, UnusableFilesGiveNothing) {
  struct Case {
    std::string what;
    std::string file;  // relative to HOME
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"fifo", ".aliyun/config.json", {"call", "sts", "A", "--profile", ""}},
      {"dev-zero", ".aliyun/config.json", {"call", "sts", "A", "--profile", ""}},
      {"broken", ".aliyun/config.json", {"call", "sts", "A", "--profile", ""}},
      {"fifo", ".velmo/config/alicloud-accounts.json", {"status", "--account", ""}},
      {"dev-zero", ".velmo/config/alicloud-accounts.json", {"status", "--account", ""}},
      {"broken", ".velmo/config/alicloud-accounts.json", {"status", "--account", ""}},
      {"broken", ".velmo/config/alicloud-accounts.json", {"models", "--host", ""}},
  };
  for (const auto& c : cases) {
    harness::TempDir home;
    home.mkdir(c.file.substr(0, c.file.rfind('/')));
    if (c.what == "fifo") {
      ASSERT_EQ(::mkfifo(home.file(c.file).c_str(), 0600), 0);
    } else if (c.what == "dev-zero") {
      home.symlink("/dev/zero", c.file);
    } else {
      home.write(c.file, "{\"profiles\": [");
    }
    auto words = c.words;
    words.insert(words.begin(), "__complete");
    auto r = harness::run_tool(words, harness::base_env(home));
    EXPECT_EQ(r.status, 0) << c.what << " " << c.file;
    EXPECT_EQ(r.out, "") << c.what << " " << c.file;
    EXPECT_EQ(r.err, "") << c.what << " " << c.file;
  }
}

TEST(DidYouMeanE2e, NearNamesAreSuggested) {
  harness::TempDir home;
  const std::string commands = "Try: velmo alicloud accounts, status, models, chat, call, fc, cdn.";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"statsu"}, "unknown command 'statsu'. " + commands + " Did you mean status?\n"},
      {{"cal"}, "unknown command 'cal'. " + commands + " Did you mean call?\n"},
      {{"modles", "--json"}, "unknown command 'modles'. " + commands + " Did you mean models?\n"},
      // Too far from every command, or too short to tell: today's message.
      {{"deploy"}, "unknown command 'deploy'. " + commands + "\n"},
      {{"x"}, "unknown command 'x'. " + commands + "\n"},
      {{"STATUS"}, "unknown command 'STATUS'. " + commands + "\n"},
      {{"fc", "lsit"},
       "unknown fc command 'lsit' \xE2\x80\x94 did you mean list? fc takes list, url, create, update, info, delete, "
       "deploy, invoke, publish, versions, alias, aliases, logs\n"},
      {{"fc", "craete", "web"},
       "unknown fc command 'craete' \xE2\x80\x94 did you mean create? fc takes list, url, create, update, info, "
       "delete, deploy, invoke, publish, versions, alias, aliases, logs\n"},
      {{"cdn", "refesh", "https://a.example/"},
       "unknown cdn command 'refesh' \xE2\x80\x94 did you mean refresh? cdn takes cert, redirect, refresh, preload\n"},
      {{"fc", "dploy", "web"},
       "unknown fc command 'dploy' \xE2\x80\x94 did you mean deploy? fc takes list, url, create, update, info, "
       "delete, deploy, invoke, publish, versions, alias, aliases, logs\n"},
      // Words other tools use for a sub-command.
      {{"fc", "ls"},
       "unknown fc command 'ls' \xE2\x80\x94 did you mean list? fc takes list, url, create, update, info, delete, "
       "deploy, invoke, publish, versions, alias, aliases, logs\n"},
      {{"fc", "rm", "web"},
       "unknown fc command 'rm' \xE2\x80\x94 did you mean delete? fc takes list, url, create, update, info, delete, "
       "deploy, invoke, publish, versions, alias, aliases, logs\n"},
      {{"fc", "show", "web"},
       "unknown fc command 'show' \xE2\x80\x94 did you mean info? fc takes list, url, create, update, info, delete, "
       "deploy, invoke, publish, versions, alias, aliases, logs\n"},
      {{"cdn", "purge", "https://a.example/"},
       "unknown cdn command 'purge' \xE2\x80\x94 did you mean refresh? cdn takes cert, redirect, refresh, preload\n"},
      {{"cdn", "prefetch"},
       "unknown cdn command 'prefetch' \xE2\x80\x94 did you mean preload? cdn takes cert, redirect, refresh, "
       "preload\n"},
      // An alias is a word of its own group only.
      {{"cdn", "ls"}, "usage: velmo alicloud cdn <cert|redirect|refresh|preload> \xE2\x80\xA6\n"},
      {{"fc", "LIST"},
       "usage: velmo alicloud fc "
       "<list|create|update|url|info|delete|deploy|invoke|publish|versions|alias|aliases|logs> "
       "\xE2\x80\xA6\n"},
      {{"cdn", "--json", "cert"}, "usage: velmo alicloud cdn <cert|redirect|refresh|preload> \xE2\x80\xA6\n"},
  };
  for (const auto& [words, err] : cases) {
    auto r = harness::run_tool(words, harness::base_env(home));
    EXPECT_EQ(r.status, 2) << words[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
}

}  // namespace
