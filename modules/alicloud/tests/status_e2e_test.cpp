// The status report against the mock model service.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using harness::run_tool;

const std::string TP_NOTE = "        Asia token-plan; the plan models (qwen3.6+ per the fleet matrix)\n";
const std::string INTL_NOTE = "        credits key; the long tail (turbo/coder/vl)\n";

using Fixture = harness::AccountsHome;

TEST(StatusE2e, OneHostKeyedAndReachableOneWithout) {
  harness::MockServer server(
      {{"routes",
        {harness::route("GET", "/v1/models",
                        {harness::response(200, R"({"data":[{"id":"a"},{"id":"b"},{"id":"c"}]})")})}}},
      {});
  Fixture f(R"({"accounts":[{"name":"solo","purpose":"testing","keys":[{"host":"intl","env":"INTL_KEY"}]}]})");
  harness::set(f.env, "VELMO_ALICLOUD_BASE_URL_INTL", server.base_url() + "/v1");
  // Three multi-byte characters: the length counts characters, not bytes.
  const std::string key = "\xE2\x82\xAC\xC3\xA9\xF0\x9F\x94\x91";
  harness::set(f.env, "INTL_KEY", key);

  auto r = run_tool({"status"}, f.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "account solo\n"
            "        testing\n"
            "host    token-plan-ap-southeast-1    no key bound\n" +
                TP_NOTE +
                "host    intl                         key present (from env:INTL_KEY, 3 chars) \xE2\x80\x94 reachable, "
                "3 models\n" +
                INTL_NOTE);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + key);
  harness::expect_no_secret(r, {key});

  auto js = run_tool({"status", "--json"}, f.env);
  EXPECT_EQ(js.status, 0);
  EXPECT_EQ(
      js.out,
      R"({"account":{"name":"solo","purpose":"testing","region":null,"aliyun_profile":null,"keys":[{"host":"intl","present":true,"source":"env:INTL_KEY","length":3}]},)"
      R"("hosts":[{"host":"token-plan-ap-southeast-1","base_url":"https://token-plan.ap-southeast-1.maas.aliyuncs.com/compatible-mode/v1","key_present":false,"key_source":null,"key_length":0,"probe":{"reachable":false,"reason":"no key bound"}},)"
      R"({"host":"intl","base_url":")" +
          server.base_url() +
          R"(/v1","key_present":true,"key_source":"env:INTL_KEY","key_length":3,"probe":{"reachable":true,"models":3}}]})"
          "\n");
  harness::expect_no_secret(js, {key});
}

TEST(StatusE2e, RejectedKeyIsReportedInTheRow) {
  harness::MockServer server(
      {{"routes", {harness::route("GET", "/v1/models", {harness::response(401, "{\"error\":\n\"bad key\"}")})}}}, {});
  Fixture f(R"({"accounts":[{"name":"solo","keys":[{"host":"token-plan-ap-southeast-1","env":"TP"}]}]})");
  harness::set(f.env, "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1", server.base_url() + "/v1");
  harness::set(f.env, "TP", "sk-tp-rejected");
  auto r = run_tool({"status"}, f.env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "account solo\n"
            "host    token-plan-ap-southeast-1    key present (from env:TP, 14 chars) \xE2\x80\x94 UNREACHABLE: HTTP "
            "401: {\"error\":\n" +
                TP_NOTE + "host    intl                         no key bound\n" + INTL_NOTE);
  harness::expect_no_secret(r, {"sk-tp-rejected"});

  auto js = run_tool({"status", "--json"}, f.env);
  EXPECT_NE(js.out.find(R"("probe":{"reachable":false,"reason":"HTTP 401: {\"error\":"})"), std::string::npos)
      << js.out;
}

// A key the server quotes back in its answer shows as [redacted] in the row.
TEST(StatusE2e, AKeyEchoedByTheServerIsRedacted) {
  const std::string key = "sk-tp-echoed-Zk81";
  harness::MockServer server(
      {{"routes",
        {harness::route("GET", "/v1/models", {harness::response(401, "Incorrect API key provided: " + key)})}}},
      {});
  Fixture f(R"({"accounts":[{"name":"solo","keys":[{"host":"token-plan-ap-southeast-1","env":"TP"}]}]})");
  harness::set(f.env, "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1", server.base_url() + "/v1");
  harness::set(f.env, "TP", key);
  auto r = run_tool({"status"}, f.env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      "account solo\n"
      "host    token-plan-ap-southeast-1    key present (from env:TP, 17 chars) \xE2\x80\x94 UNREACHABLE: HTTP 401: "
      "Incorrect API key provided: [redacted]\n" +
          TP_NOTE + "host    intl                         no key bound\n" + INTL_NOTE);
  auto js = run_tool({"status", "--json"}, f.env);
  EXPECT_NE(js.out.find(R"("reason":"HTTP 401: Incorrect API key provided: [redacted]")"), std::string::npos) << js.out;
  harness::expect_no_secret(r, {key});
  harness::expect_no_secret(js, {key});
}

// --check turns a bound key that gives nothing, or that its host refuses,
// into exit status 1; the report is the one printed without it, and a host
// the account binds no key for does not count.
TEST(StatusE2e, CheckFailsOnAKeyThatDoesNotWork) {
  harness::MockServer server(
      {{"routes",
        {harness::route("GET", "/good/models", {harness::response(200, R"({"data":[{"id":"a"}]})")}),
         harness::route("GET", "/bad/models", {harness::response(401, R"({"error":"bad key"})")})}}},
      {});
  struct Case {
    std::string label;
    std::string keys;     // the account's bindings
    std::string tp_path;  // where the token-plan host is served
    std::string failing;  // the hosts --check names, or "" when it passes
  };
  const std::string tp = R"({"host":"token-plan-ap-southeast-1","env":"TP"})";
  const Case cases[] = {
      {"every key works", tp + R"(,{"host":"intl","env":"INTL"})", "/good", ""},
      {"a host without a key", R"({"host":"intl","env":"INTL"})", "/bad", ""},
      {"refused", tp + R"(,{"host":"intl","env":"INTL"})", "/bad", "token-plan-ap-southeast-1"},
      {"not resolved", tp + R"(,{"host":"intl","env":"UNSET_KEY_VARIABLE"})", "/good", "intl"},
      {"both", tp + R"(,{"host":"intl","secrets":["-x"]})", "/bad", "token-plan-ap-southeast-1, intl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f(R"({"accounts":[{"name":"solo","keys":[)" + c.keys + "]}]}");
    harness::set(f.env, "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1", server.base_url() + c.tp_path);
    harness::set(f.env, "VELMO_ALICLOUD_BASE_URL_INTL", server.base_url() + "/good");
    harness::set(f.env, "TP", "sk-tp-key-value-1");
    harness::set(f.env, "INTL", "sk-intl-key-value-2");
    for (const std::vector<std::string>& form : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
      std::vector<std::string> plain = {"status"};
      plain.insert(plain.end(), form.begin(), form.end());
      std::vector<std::string> checked = plain;
      checked.push_back("--check");
      auto without = run_tool(plain, f.env);
      auto with = run_tool(checked, f.env);
      EXPECT_EQ(without.status, 0);
      EXPECT_EQ(with.out, without.out);
      if (c.failing.empty()) {
        EXPECT_EQ(with.status, 0);
        EXPECT_EQ(harness::messages_of(with.err), "");
      } else {
        EXPECT_EQ(with.status, 1);
        EXPECT_EQ(harness::messages_of(with.err), "velmo-alicloud: --check: the key bound for " + c.failing +
                                                      " did not resolve or did not pass its probe\n");
      }
      harness::expect_no_secret(with, {"sk-tp-key-value-1", "sk-intl-key-value-2"});
    }
  }
}

TEST(StatusE2e, NoKeysAtAll) {
  Fixture f(R"({"accounts":[{"name":"bare"}]})");
  auto r = run_tool({"status"}, f.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "account bare\n"
            "host    token-plan-ap-southeast-1    no key bound\n" +
                TP_NOTE + "host    intl                         no key bound\n" + INTL_NOTE +
                "(no keys resolve for this account \xE2\x80\x94 bind one; see `accounts --example`)\n");
  EXPECT_EQ(r.err, "velmo-alicloud: no usable credential\n");

  auto js = run_tool({"status", "--json"}, f.env);
  EXPECT_EQ(js.status, 0);
  EXPECT_EQ(js.err, "");
  EXPECT_NE(js.out.find(R"("key_length":0,"probe":{"reachable":false,"reason":"no key bound"}}]})"), std::string::npos);
}

TEST(StatusE2e, UnknownAccountPrintsNothing) {
  Fixture f(R"({"accounts":[{"name":"bare"}]})");
  auto r = run_tool({"status", "--account", "Bare"}, f.env);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no account \"Bare\" \xE2\x80\x94 see `velmo alicloud accounts`\n");
}

}  // namespace
