// The accounts report against a temporary HOME: accounts file, aliyun CLI
// configuration and a fake secrets command.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.hpp"

namespace {

using harness::run_tool;

constexpr const char* ACCOUNTS = R"({
  "default": "prod",
  "accounts": [
    {"name": "prod", "purpose": "production", "aliyun_profile": "deploy", "region": "ap-southeast-1",
     "keys": [{"host": "token-plan-ap-southeast-1", "env": "TP_KEY", "secrets": ["tp-secret"]},
              {"host": "intl", "env": "INTL_KEY", "secrets": ["intl-a", "intl-b"]},
              {"host": "a-host-name-longer-than-twenty-eight"}]},
    {"name": "lab", "aliyun_profile": "gone", "keys": []}
  ]
})";

constexpr const char* ALIYUN = R"({
  "current": "stray",
  "profiles": [
    {"name": "deploy", "mode": "AK", "region_id": "ap-southeast-1", "access_key_id": "AKIDdeploy", "access_key_secret": "deploy-ak-secret"},
    {"name": "stray", "mode": "AK", "access_key_id": "   ", "access_key_secret": "stray-ak-secret"},
    {"mode": "StsToken", "region_id": "cn-hangzhou"}
  ]
})";

// Answers "tp-secret" with a padded value, everything else with a failure.
constexpr const char* SECRETS_CMD = R"(#!/bin/sh
echo "$@" >> "$HOME/secrets-argv.log"
if [ "$2" = "tp-secret" ]; then printf '  tp-key-from-store\n'; exit 0; fi
echo "no such secret" >&2
exit 1
)";

struct Fixture {
  harness::TempDir home;
  harness::Env env;
  Fixture() {
    home.write(".velmo/config/alicloud-accounts.json", ACCOUNTS);
    home.write(".aliyun/config.json", ALIYUN);
    home.write(".local/bin/secrets", SECRETS_CMD);
    home.chmod(".local/bin/secrets", 0755);
    env = harness::base_env(home);
  }
};

const std::vector<std::string> SECRETS = {"tp-key-from-store", "deploy-ak-secret", "stray-ak-secret", "AKIDdeploy"};

TEST(AccountsE2e, TextReport) {
  Fixture f;
  auto r = run_tool({"accounts"}, f.env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "config  " + f.home.path +
                       "/.velmo/config/alicloud-accounts.json\n"
                       "* account prod\n"
                       "        purpose production\n"
                       "        profile deploy (mode AK, region ap-southeast-1, access key present)\n"
                       "        region  ap-southeast-1\n"
                       "        key     token-plan-ap-southeast-1    present (from secrets:tp-secret, 17 chars)\n"
                       "        key     intl                         MISSING \xE2\x80\x94 set $INTL_KEY or secrets "
                       "`intl-a` or secrets `intl-b`\n"
                       "        key     a-host-name-longer-than-twenty-eight MISSING \xE2\x80\x94 set \n"
                       "  account lab\n"
                       "        profile gone NOT FOUND in ~/.aliyun/config.json\n"
                       "        keys    (none bound)\n"
                       "aliyun CLI profiles not yet mapped:\n"
                       "        stray            mode AK   region ?                access key MISSING (current)\n"
                       "        ?                mode StsToken region cn-hangzhou      access key MISSING\n");
  // The binding to a host the model service does not have is reported, and still listed above.
  EXPECT_EQ(r.err, "[WARN accounts] " + f.home.path +
                       "/.velmo/config/alicloud-accounts.json: account \"prod\" "
                       "binds a key to unknown host \"a-host-name-longer-than-twenty-eight\" at line 7 column 61 "
                       "\xE2\x80\x94 expected one of: token-plan-ap-southeast-1, intl, token-plan-cn-beijing, "
                       "cn-beijing, us-east-1, cn-hongkong, coding-plan\n");
  harness::expect_no_secret(r, SECRETS);
  // The secrets command only ever sees names. The bindings are looked up at
  // once, so only the order within one binding is fixed.
  const std::string argv = harness::read_file(f.home.file("secrets-argv.log"));
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = argv.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(argv.substr(at, end - at));
  }
  auto a = std::find(lines.begin(), lines.end(), "get intl-a");
  auto b = std::find(lines.begin(), lines.end(), "get intl-b");
  EXPECT_LT(a, b) << argv;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"get intl-a", "get intl-b", "get tp-secret"}));
}

// Every field of the text report comes from a file or the environment:
// control characters reach the terminal only as U+FFFD. --json keeps them.
TEST(AccountsE2e, ControlCharactersInFieldsAreMadeSafe) {
  harness::TempDir home;
  home.write(".velmo/config/alicloud-accounts.json",
             R"({"accounts":[{"name":"a[2Jb","purpose":"p\u0007","aliyun_profile":"q\u009b","region":"r\u007f",)"
             R"("keys":[{"host":"intl\u001b","env":"E\u0007V","secrets":["s\u001b]0;x"]}]}]})");
  home.write(
      ".aliyun/config.json",
      R"({"profiles":[{"name":"q\u009b","mode":"A\u001bK","region_id":"z\u0007"},{"name":"u\u0007","mode":"AK"}]})");
  auto env = harness::base_env(home);
  harness::unset(env, "VELMO_ALICLOUD_LOG");
  auto r = run_tool({"accounts"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string b = "\xEF\xBF\xBD";
  EXPECT_EQ(r.out, "config  " + home.path +
                       "/.velmo/config/alicloud-accounts.json\n"
                       "  account a[2Jb\n"
                       "        purpose p" +
                       b +
                       "\n"
                       "        profile q" +
                       b + " (mode A" + b + "K, region z" + b +
                       ", access key MISSING)\n"
                       "        region  r" +
                       b +
                       "\n"
                       "        key     intl" +
                       b + "                        MISSING \xE2\x80\x94 set $E" + b + "V or secrets `s" + b +
                       "]0;x`\n"
                       "aliyun CLI profiles not yet mapped:\n"
                       "        u" +
                       b + "               mode AK   region ?                access key MISSING\n");
  for (char c : r.out) EXPECT_FALSE(c == '\x1b' || c == '\x07') << r.out;
  auto js = run_tool({"accounts", "--json"}, env);
  EXPECT_NE(js.out.find(R"("purpose":"p\u0007")"), std::string::npos) << js.out;
}

// A secrets name that begins with "-" would reach the secrets command as an
// option: it is never looked up, and the report names where it is.
TEST(AccountsE2e, SecretsNamesThatLookLikeOptionsAreRefused) {
  Fixture f;
  f.home.write(".velmo/config/alicloud-accounts.json",
               "{\"accounts\":[{\"name\":\"prod\",\n"
               "  \"keys\":[{\"host\":\"intl\",\"secrets\":[\"--dump-all\",\"tp-secret\"]},\n"
               "           {\"host\":\"token-plan-ap-southeast-1\",\"secrets\":[\"-v\"]}]}]}");
  harness::unset(f.env, "VELMO_ALICLOUD_LOG");
  const std::string where =
      "[WARN accounts] " + f.home.path + "/.velmo/config/alicloud-accounts.json: account \"prod\", ";
  const std::string warnings =
      where + "key binding 1: secrets name 1 at line 2 column 48 begins with \"-\" and is not looked up\n" + where +
      "key binding 2: secrets name 1 at line 3 column 62 begins with \"-\" and is not looked up\n";
  for (const char* command : {"accounts", "status"}) {
    SCOPED_TRACE(command);
    // status probes each host that has a key: nothing listens here.
    harness::set(f.env, "VELMO_ALICLOUD_BASE_URL_INTL", "https://localhost:1/v1");
    harness::set(f.env, "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1", "https://localhost:1/v1");
    auto r = run_tool({command}, f.env);
    EXPECT_EQ(r.err.substr(0, warnings.size()), warnings);
    harness::expect_no_secret(r, SECRETS);
  }
  // Only the good name was ever asked for.
  const std::string asked = harness::read_file(f.home.file("secrets-argv.log"));
  EXPECT_EQ(asked.find("-dump-all"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("get -v"), std::string::npos) << asked;
  EXPECT_NE(asked.find("get tp-secret"), std::string::npos) << asked;
}

TEST(AccountsE2e, JsonReport) {
  Fixture f;
  harness::set(f.env, "INTL_KEY", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");  // three multi-byte characters
  auto r = run_tool({"accounts", "--json"}, f.env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      R"({"config":")" + f.home.path +
          R"(/.velmo/config/alicloud-accounts.json","default":"prod","accounts":[)"
          R"({"name":"prod","purpose":"production","region":"ap-southeast-1","aliyun_profile":{"name":"deploy","mode":"AK","region":"ap-southeast-1","access_key":true,"current":false},)"
          R"("keys":[{"host":"token-plan-ap-southeast-1","present":true,"source":"secrets:tp-secret","length":17},)"
          R"({"host":"intl","present":true,"source":"env:INTL_KEY","length":3},)"
          R"({"host":"a-host-name-longer-than-twenty-eight","present":false,"source":null,"length":0}]},)"
          R"({"name":"lab","purpose":null,"region":null,"aliyun_profile":null,"keys":[]}],)"
          R"("aliyun_profiles_unmapped":[{"profile":"stray","mode":"AK","region":null,"access_key":false,"current":true},)"
          R"({"profile":null,"mode":"StsToken","region":"cn-hangzhou","access_key":false,"current":false}]})"
          "\n");
  harness::expect_no_secret(r, SECRETS);
}

TEST(AccountsE2e, NoFilesAtAll) {
  harness::TempDir home;
  auto env = harness::base_env(home);
  auto text = run_tool({"accounts"}, env);
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out,
            "config  " + home.path +
                "/.claude/config/alicloud-accounts.json\n"
                "(no accounts configured \xE2\x80\x94 `velmo alicloud accounts --example` shows the shape)\n");
  auto js = run_tool({"accounts", "--json"}, env);
  EXPECT_EQ(js.status, 0);
  EXPECT_EQ(js.out,
            R"({"config":")" + home.path +
                R"(/.claude/config/alicloud-accounts.json","default":null,"accounts":[],"aliyun_profiles_unmapped":[]})"
                "\n");
}

TEST(AccountsE2e, NamelessProfileIsCurrentWithoutCurrent) {
  harness::TempDir home;
  home.write(".velmo/config/alicloud-accounts.json", R"({"accounts":[{"name":"solo"}]})");
  home.write(".aliyun/config.json", R"({"profiles":[{"mode":"AK","access_key_id":"x","access_key_secret":"y"}]})");
  auto r = run_tool({"accounts"}, harness::base_env(home));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(
      r.out.ends_with("  account solo\n        keys    (none bound)\n"
                      "aliyun CLI profiles not yet mapped:\n"
                      "        ?                mode AK   region ?                access key present (current)\n"))
      << r.out;
}

TEST(AccountsE2e, FailuresOfTheAccountsFile) {
  struct Case {
    std::string file;
    std::string fault;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"accounts": null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"accounts": [{"purpose": "x"}]})", "missing field `name` at line 1 column 30"},
      {R"({"accounts": [{"name": "a", "name": "b"}]})", "duplicate field `name` at line 1 column 34"},
  };
  for (const auto& c : cases) {
    harness::TempDir home;
    std::string path = home.write(".velmo/config/alicloud-accounts.json", c.file);
    auto r = run_tool({"accounts"}, harness::base_env(home));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velmo-alicloud: " + path + " does not parse (" + c.fault + ")\n");
  }
  auto r = run_tool({"accounts"}, {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "velmo-alicloud: no $VELMO_HOME and no $HOME \xE2\x80\x94 set one\n");
}

}  // namespace
