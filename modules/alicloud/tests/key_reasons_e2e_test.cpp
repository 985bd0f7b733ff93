// A bound key that gives nothing says why: in the status rows, in the JSON
// report's probe, and in the models/chat failures. What a secrets command
// printed is never part of the why: it may be the key.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using harness::messages_of;
using harness::response;
using harness::route;
using harness::run_tool;

const std::string DASH = "\xE2\x80\x94";
const std::string TP_NOTE = "        Asia token-plan; the plan models (qwen3.6+ per the fleet matrix)\n";
const std::string INTL_NOTE = "        credits key; the long tail (turbo/coder/vl)\n";
const std::string US_NOTE = "        US (Virginia) key\n";
const std::string CP_NOTE = "        coding plan key (sk-sp-\xE2\x80\xA6); the coding models\n";

// Answers per name; each failing branch prints a key-like text that must
// never be shown.
const char* SECRETS = R"(#!/bin/sh
case "$2" in
  fails) printf 'sk-leak-fails'; exit 1 ;;
  blank) printf '  \n'; printf 'sk-leak-stderr' >&2 ;;
  *) exit 3 ;;
esac
)";

const std::vector<std::string> SECRETS_SHOWN_NEVER = {"sk-leak-fails", "sk-leak-stderr", "sk-cp-working"};

const std::string ACCOUNTS = R"({"accounts":[)"
                             R"({"name":"a","keys":[{"host":"intl","env":"UNSET_K","secrets":["fails","blank"]},)"
                             R"({"host":"us-east-1","secrets":["blank"]},{"host":"coding-plan","env":"CP"}]},)"
                             R"({"name":"b","keys":[{"host":"us-east-1","env":"UNSET_K"},)"
                             R"({"host":"intl","secrets":["fails"]}]},)"
                             R"({"name":"c"}]})";

struct Home {
  harness::TempDir home;
  harness::Env env;
  explicit Home(const harness::MockServer& server, int secrets_mode = 0755) {
    home.write(".velmo/config/alicloud-accounts.json", ACCOUNTS);
    home.write(".local/bin/secrets", SECRETS);
    home.chmod(".local/bin/secrets", secrets_mode);
    env = harness::base_env(home);
    harness::set(env, "CP", "sk-cp-working");
    harness::set(env, "VELMO_ALICLOUD_BASE_URL_CODING_PLAN", server.base_url() + "/cp");
  }
};

nlohmann::ordered_json models_script() {
  return {{"routes", {route("GET", "/cp/models", {response(200, R"({"data":[{"id":"m1"},{"id":"m2"}]})")})}}};
}

TEST(KeyReasonsE2e, StatusRowsSayWhy) {
  harness::MockServer server(models_script(), {});
  Home f(server);
  auto r = run_tool({"status", "--account", "a"}, f.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "account a\n"
            "host    token-plan-ap-southeast-1    no key bound\n" +
                TP_NOTE +
                "host    intl                         key not resolved ($UNSET_K is not set; "
                "secrets:fails: the secrets command exited with status 1; "
                "secrets:blank: the secrets command printed nothing)\n" +
                INTL_NOTE +
                "host    us-east-1                    key not resolved (secrets:blank: the secrets command printed "
                "nothing)\n" +
                US_NOTE + "host    coding-plan                  key present (from env:CP, 13 chars) " + DASH +
                " reachable, 2 models\n" + CP_NOTE);
  harness::expect_no_secret(r, SECRETS_SHOWN_NEVER);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-cp-working");
}

TEST(KeyReasonsE2e, JsonKeepsTheReasonAndAddsTheDetail) {
  harness::MockServer server(models_script(), {});
  Home f(server);
  auto r = run_tool({"status", "--account", "a", "--json"}, f.env);
  EXPECT_EQ(r.status, 0) << r.err;
  auto report = nlohmann::json::parse(r.out);
  std::vector<std::string> probes;
  for (const auto& host : report["hosts"])
    probes.push_back(host["host"].get<std::string>() + " " + host["probe"].dump());
  const std::vector<std::string> expected = {
      R"(token-plan-ap-southeast-1 {"reachable":false,"reason":"no key bound"})",
      R"(intl {"detail":"$UNSET_K is not set; secrets:fails: the secrets command exited with status 1; )"
      R"(secrets:blank: the secrets command printed nothing","reachable":false,"reason":"no key bound"})",
      R"(us-east-1 {"detail":"secrets:blank: the secrets command printed nothing","reachable":false,)"
      R"("reason":"no key bound"})",
      R"(coding-plan {"models":2,"reachable":true})",
  };
  EXPECT_EQ(probes, expected);
  harness::expect_no_secret(r, SECRETS_SHOWN_NEVER);
}

// models and chat name every bound host's why after their text; only an
// account without any binding is told to bind one.
TEST(KeyReasonsE2e, ModelsAndChatNameTheReasons) {
  harness::MockServer server(models_script(), {});
  struct Case {
    std::vector<std::string> words;
    int secrets_mode;
    std::string err;  // {path} stands for the accounts file
  };
  const Case cases[] = {
      {{"models", "--account", "b"},
       0755,
       "velmo-alicloud: account \"b\" has no resolvable key (intl: secrets:fails: the secrets command exited with "
       "status 1; us-east-1: $UNSET_K is not set)\n"},
      {{"chat", "m", "p", "--account", "b"},
       0755,
       "velmo-alicloud: account \"b\" has no resolvable key (intl: secrets:fails: the secrets command exited with "
       "status 1; us-east-1: $UNSET_K is not set)\n"},
      {{"models", "--account", "b"},
       0644,
       "velmo-alicloud: account \"b\" has no resolvable key (intl: secrets:fails: the secrets command is not "
       "executable; us-east-1: $UNSET_K is not set)\n"},
      {{"models", "--account", "b", "--host", "us-east-1"},
       0755,
       "velmo-alicloud: no resolvable key for host us-east-1 ($UNSET_K is not set)\n"},
      {{"models", "--account", "b", "--host", "coding-plan"},
       0755,
       "velmo-alicloud: no resolvable key for host coding-plan\n"},
      {{"chat", "m", "p", "--account", "c"},
       0755,
       "velmo-alicloud: account \"c\" has no resolvable key " + DASH + " bind one in {path}\n"},
  };
  for (const auto& c : cases) {
    Home f(server, c.secrets_mode);
    auto r = run_tool(c.words, f.env);
    std::string expected = c.err;
    if (auto at = expected.find("{path}"); at != std::string::npos) {
      expected.replace(at, 6, f.home.path + "/.velmo/config/alicloud-accounts.json");
    }
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(messages_of(r.err), expected);
    harness::expect_no_secret(r, SECRETS_SHOWN_NEVER);
  }
  EXPECT_TRUE(server.requests().empty());
}

// The status of an account whose secrets command cannot run.
TEST(KeyReasonsE2e, StatusWithASecretsCommandThatIsNotExecutable) {
  harness::MockServer server(models_script(), {});
  Home f(server, 0644);
  auto r = run_tool({"status", "--account", "b"}, f.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "account b\n"
            "host    token-plan-ap-southeast-1    no key bound\n" +
                TP_NOTE +
                "host    intl                         key not resolved (secrets:fails: the secrets command is not "
                "executable)\n" +
                INTL_NOTE + "host    us-east-1                    key not resolved ($UNSET_K is not set)\n" + US_NOTE +
                "(no keys resolve for this account " + DASH + " bind one; see `accounts --example`)\n");
  harness::expect_no_secret(r, SECRETS_SHOWN_NEVER);
}

}  // namespace
