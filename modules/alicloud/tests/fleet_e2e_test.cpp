// Accounts file, account and host choice, and key resolution, seen through
// the models command against the mock model service.
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.hpp"

namespace {

using harness::response;
using harness::route;
using harness::run_tool;

const std::string ACCOUNTS = "config/alicloud-accounts.json";

using harness::messages_of;

nlohmann::ordered_json both_hosts_script() {
  return {{"routes",
           {route("GET", "/tp/models", {response(200, R"({"data":[{"id":"tp-model"}]})")}),
            route("GET", "/intl/models", {response(200, R"({"data":[{"id":"intl-model"}]})")})}}};
}

harness::Env env_for(const harness::TempDir& home, const harness::MockServer& server) {
  auto env = harness::base_env(home);
  harness::set(env, "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1", server.base_url() + "/tp");
  harness::set(env, "VELMO_ALICLOUD_BASE_URL_INTL", server.base_url() + "/intl");
  return env;
}

// A secrets command that logs its argument vector and answers per name.
const char* FAKE_SECRETS = R"(#!/bin/sh
printf '%s\n' "$*" >> "$HOME/secrets-argv.log"
case "$2" in
  spaced) printf '  \t sk-from-secrets-spaced \n' ;;
  plain) printf 'sk-from-secrets-plain' ;;
  fails) printf 'sk-from-secrets-fails'; exit 1 ;;
  stderr-only) printf 'sk-from-secrets-stderr oops\n' >&2 ;;
  blank) printf '  \n' ;;
  bad-utf8) printf 'sk-bad\377utf8' ;;
  killed) printf 'sk-from-secrets-killed'; kill -KILL $$ ;;
  *) exit 3 ;;
esac
)";

TEST(FleetE2e, KeySources) {
  struct Case {
    const char* what;
    std::string binding;  // the intl binding's members after "host"
    std::vector<std::pair<std::string, std::string>> env;
    int secrets_mode;      // of the secrets command; 0: not installed
    std::string source;    // "" when nothing resolves: then why
    std::string key;       // as sent in the bearer token
    std::string argv_log;  // what the secrets command was asked
  };
  const Case cases[] = {
      {"environment, trimmed",
       R"("env":"K","secrets":["plain"])",
       {{"K", " \tsk-env-value\n"}},
       0755,
       "env:K",
       "sk-env-value",
       ""},
      {"blank variable falls through to secrets",
       R"("env":"K","secrets":["plain"])",
       {{"K", "   "}},
       0755,
       "secrets:plain",
       "sk-from-secrets-plain",
       "get plain\n"},
      {"secrets in order; failures and stderr-only ignored",
       R"("env":"UNSET","secrets":["fails","stderr-only","blank","killed","missing","spaced","plain"])",
       {},
       0755,
       "secrets:spaced",
       "sk-from-secrets-spaced",
       "get fails\nget stderr-only\nget blank\nget killed\nget missing\nget spaced\n"},
      {"invalid UTF-8 becomes U+FFFD",
       R"("secrets":["bad-utf8"])",
       {},
       0755,
       "secrets:bad-utf8",
       "sk-bad\xef\xbf\xbdutf8",
       "get bad-utf8\n"},
      {"secrets command not installed",
       R"("secrets":["plain"])",
       {},
       0,
       "secrets:plain: the secrets command is not installed",
       "",
       ""},
      {"secrets command not executable",
       R"("secrets":["plain"])",
       {},
       0644,
       "secrets:plain: the secrets command is not executable",
       "",
       ""},
      {"nothing resolves: every source says why, never what it printed",
       R"("env":"UNSET","secrets":["fails","stderr-only","blank","killed","missing"])",
       {{"K", "   "}},
       0755,
       "$UNSET is not set; secrets:fails: the secrets command exited with status 1; "
       "secrets:stderr-only: the secrets command printed nothing; "
       "secrets:blank: the secrets command printed nothing; "
       "secrets:killed: the secrets command was ended by signal 9; "
       "secrets:missing: the secrets command exited with status 3",
       "",
       "get fails\nget stderr-only\nget blank\nget killed\nget missing\n"},
      {"a blank variable", R"("env":"K")", {{"K", " \t "}}, 0755, "$K is empty", "", ""},
  };
  for (const auto& c : cases) {
    harness::MockServer server(both_hosts_script(), {});
    harness::TempDir home;
    home.write(".velmo/" + ACCOUNTS, R"({"accounts":[{"name":"solo","keys":[{"host":"intl",)" + c.binding + "}]}]}");
    if (c.secrets_mode) {
      home.write(".local/bin/secrets", FAKE_SECRETS);
      home.chmod(".local/bin/secrets", c.secrets_mode);
    }
    auto env = env_for(home, server);
    for (const auto& [name, value] : c.env) harness::set(env, name, value);

    auto r = run_tool({"models", "--host", "intl"}, env);
    const std::vector<std::string> secrets = {"sk-env-value",           "sk-from-secrets-spaced",
                                              "sk-from-secrets-plain",  "sk-from-secrets-fails",
                                              "sk-from-secrets-stderr", "sk-bad",
                                              "sk-from-secrets-killed"};
    harness::expect_no_secret(r, secrets);
    if (c.key.empty()) {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(messages_of(r.err), "velmo-alicloud: no resolvable key for host intl (" + c.source + ")\n") << c.what;
      EXPECT_TRUE(server.requests().empty()) << c.what;
    } else {
      EXPECT_EQ(r.status, 0) << c.what << r.err;
      EXPECT_EQ(r.out, "intl-model\n") << c.what;
      EXPECT_EQ(messages_of(r.err), "host intl (key from " + c.source + ")\n") << c.what;
      auto reqs = server.requests();
      ASSERT_EQ(reqs.size(), 1u) << c.what;
      EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + c.key) << c.what;
    }
    std::string argv_log = c.argv_log.empty() ? "" : harness::read_file(home.file("secrets-argv.log"));
    EXPECT_EQ(argv_log, c.argv_log) << c.what;
    for (const auto& s : secrets) EXPECT_EQ(argv_log.find(s), std::string::npos) << c.what;
  }
}

// A key from the secrets command costs a child process and often a
// password prompt: every command resolves each key name once, however many
// steps (host choice, request, report) need it.
TEST(FleetE2e, EachCommandRunsTheSecretsCommandOncePerName) {
  const std::string accounts = R"({"default":"solo","accounts":[)"
                               R"({"name":"solo","keys":[{"host":"token-plan-ap-southeast-1","secrets":["plain"]},)"
                               R"({"host":"intl","secrets":["plain"]}]},)"
                               R"({"name":"other","keys":[{"host":"intl","env":"UNSET","secrets":["plain"]}]}]})";
  const std::vector<std::vector<std::string>> commands = {
      {"models"},   {"models", "--host", "intl"}, {"chat", "m", "p"}, {"status"}, {"status", "--json"},
      {"accounts"}, {"accounts", "--json"},
  };
  for (const auto& words : commands) {
    SCOPED_TRACE(words[0] + (words.size() > 1 ? " " + words[1] : ""));
    nlohmann::ordered_json script = both_hosts_script();
    script["routes"].push_back(
        route("POST", "/tp/chat/completions", {response(200, R"({"choices":[{"message":{"content":"hi"}}]})")}));
    harness::MockServer server(script, {});
    harness::TempDir home;
    home.write(".velmo/" + ACCOUNTS, accounts);
    home.write(".local/bin/secrets", FAKE_SECRETS);
    home.chmod(".local/bin/secrets", 0755);
    auto r = run_tool(words, env_for(home, server));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::read_file(home.file("secrets-argv.log")), "get plain\n");
    harness::expect_no_secret(r, {"sk-from-secrets-plain"});
    for (const auto& request : server.requests()) {
      EXPECT_EQ(request.header("Authorization"), "Bearer sk-from-secrets-plain");
    }
  }
}

TEST(FleetE2e, KeyFromTheSecretsEnvironmentFile) {
  harness::MockServer server(both_hosts_script(), {});
  harness::TempDir home;
  harness::TempDir fleet;
  fleet.write(ACCOUNTS, R"({"accounts":[{"name":"solo","keys":[{"host":"token-plan-ap-southeast-1","env":"TP"}]}]})");
  std::string env_file = fleet.write("secrets.env", "# keys\nexport TP=  sk-from-env-file  \n");
  fleet.write("config/secrets.json", nlohmann::json{{"env_file", env_file}}.dump());
  auto env = env_for(home, server);
  harness::set(env, "VELMO_HOME", fleet.path);

  auto r = run_tool({"models"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tp-model\n");
  EXPECT_EQ(messages_of(r.err), "host token-plan-ap-southeast-1 (key from env:TP)\n");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-from-env-file");
  harness::expect_no_secret(r, {"sk-from-env-file"});
}

TEST(FleetE2e, ChoiceFailures) {
  const std::string two = R"({"accounts":[{"name":"a","keys":[{"host":"intl","env":"K"}]},{"name":"b"}]})";
  struct Case {
    std::string accounts;  // written under .velmo unless empty; "-" for no file
    std::vector<std::string> words;
    int status;
    std::string err;  // {path} stands for the accounts file
  };
  const Case cases[] = {
      {"-", {"models"}, 2, "no accounts configured — see `velmo alicloud accounts --example`\n"},
      {"{}", {"chat", "m", "p"}, 2, "no accounts configured — see `velmo alicloud accounts --example`\n"},
      {"", {"models"}, 1, "velmo-alicloud: {path} does not parse (EOF while parsing a value at line 1 column 0)\n"},
      {R"({"accounts":[{"purpose":"x"}]})",
       {"models"},
       1,
       "velmo-alicloud: {path} does not parse (missing field `name` at line 1 column 28)\n"},
      {R"({"accounts":[{"name":"a","name":"b"}]})",
       {"chat", "m", "p"},
       1,
       "velmo-alicloud: {path} does not parse (duplicate field `name` at line 1 column 31)\n"},
      {two, {"models"}, 2, "several accounts configured — pick one with --account: a, b\n"},
      // A value flag without its value is a usage fault, never an absent flag.
      {two, {"models", "--account"}, 2, "--account needs a value\n"},
      {two, {"models", "--account", "--json"}, 2, "--account needs a value\n"},
      {two, {"models", "--account", "A"}, 2, "no account \"A\" — see `velmo alicloud accounts`\n"},
      {two,
       {"chat", "m", "p", "--account", "b"},
       1,
       "velmo-alicloud: account \"b\" has no resolvable key — bind one in {path}\n"},
      {two, {"models", "--account", "b", "--host", "intl"}, 1, "velmo-alicloud: no resolvable key for host intl\n"},
      {two,
       {"models", "--account", "a", "--host", "INTL"},
       2,
       "unknown host \"INTL\" — expected one of: token-plan-ap-southeast-1, intl, token-plan-cn-beijing, cn-beijing, "
       "us-east-1, cn-hongkong, coding-plan\n"},
      {R"({"default":"c","accounts":[{"name":"a"}]})",
       {"models"},
       1,
       "velmo-alicloud: default account \"c\" is not declared\n"},
      {R"({"accounts":[{"name":"a","keys":[{"host":"intl","env":"UNSET"},{"host":"intl","env":"K"}]}]})",
       {"models"},
       1,
       "velmo-alicloud: account \"a\" has no resolvable key (intl: $UNSET is not set)\n"},
  };
  for (const auto& c : cases) {
    harness::MockServer server(both_hosts_script(), {});
    harness::TempDir home;
    home.mkdir(".velmo");
    if (c.accounts != "-") home.write(".velmo/" + ACCOUNTS, c.accounts);
    auto env = env_for(home, server);
    harness::set(env, "K", "sk-never-shown");
    auto r = run_tool(c.words, env);
    std::string expected = c.err;
    if (auto at = expected.find("{path}"); at != std::string::npos) {
      expected.replace(at, 6, home.path + "/.velmo/" + ACCOUNTS);
    }
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, expected);
    EXPECT_TRUE(server.requests().empty()) << c.err;
    harness::expect_no_secret(r, {"sk-never-shown"});
  }
}

TEST(FleetE2e, AccountsFileLocation) {
  harness::MockServer server(both_hosts_script(), {});
  const std::string file = R"({"accounts":[{"name":"x","keys":[{"host":"intl","env":"K"}]}]})";
  {
    // No fleet home: the .claude location is read.
    harness::TempDir home;
    home.write(".claude/" + ACCOUNTS, file);
    auto env = env_for(home, server);
    harness::set(env, "K", "sk-location");
    auto r = run_tool({"models"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "intl-model\n");
    harness::expect_no_secret(r, {"sk-location"});
  }
  {
    // A fleet home without the file: empty, .claude not consulted.
    harness::TempDir home;
    home.mkdir(".velmo");
    home.write(".claude/" + ACCOUNTS, file);
    auto r = run_tool({"models"}, env_for(home, server));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "no accounts configured — see `velmo alicloud accounts --example`\n");
  }
  for (const auto& words : std::vector<std::vector<std::string>>{{"models"}, {"chat", "m", "p"}}) {
    auto r = run_tool(words, {{"VELMO_ALICLOUD_LOG", "trace"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velmo-alicloud: no $VELMO_HOME and no $HOME — set one\n");
  }
}

TEST(FleetE2e, AnAccountsFileThatCannotBeReadIsAnErrorNotAnEmptyFleet) {
  // Only a file that does not exist means "no accounts"; anything else that
  // stops the read must not make `accounts` suggest writing a new file over it.
  struct Case {
    const char* what;
    std::string (*make)(const harness::TempDir& home);  // gives the path as the message shows it
    int status;
    std::string reason;  // after "reading {path}: "
  };
  const Case cases[] = {
      {"missing", [](const harness::TempDir& home) { return home.file(".velmo/" + ACCOUNTS); }, 0, ""},
      {"missing directory on the way",
       [](const harness::TempDir& home) {
         ::rmdir(home.file(".velmo/config").c_str());
         return home.file(".velmo/" + ACCOUNTS);
       },
       0, ""},
      {"not UTF-8",
       [](const harness::TempDir& home) {
         return home.write(".velmo/" + ACCOUNTS, "{\"accounts\":[{\"name\":\"\xff\"}]}");
       },
       1, "stream did not contain valid UTF-8"},
      {"a directory", [](const harness::TempDir& home) { return home.mkdir(".velmo/" + ACCOUNTS); }, 1,
       "Is a directory (os error 21)"},
      {"below a file",
       [](const harness::TempDir& home) {
         ::rmdir(home.file(".velmo/config").c_str());
         home.write(".velmo/config", "");
         return home.file(".velmo/" + ACCOUNTS);
       },
       1, "Not a directory (os error 20)"},
      {"no permission",
       [](const harness::TempDir& home) {
         std::string path = home.write(".velmo/" + ACCOUNTS, R"({"accounts":[]})");
         home.chmod(".velmo/" + ACCOUNTS, 0);
         return path;
       },
       1, "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::TempDir home;
    home.mkdir(".velmo/config");
    const std::string path = c.make(home);
    auto env = harness::base_env(home);
    harness::set(env, "VELMO_HOME", home.file(".velmo"));
    harness::Run r;
    if (std::string(c.what) == "no permission" && ::geteuid() == 0) {
      // Root reads any file: run as nobody, who cannot enter the temporary
      // directory either, which the kernel reports the same way.
      r = harness::run_program("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", VELMO_BINARY, "accounts"}, env);
    } else {
      r = run_tool({"accounts"}, env);
    }
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind("config  " + path + "\n", 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "velmo-alicloud: reading " + path + ": " + c.reason + "\n");
    }
  }
}

}  // namespace
