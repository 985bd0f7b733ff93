// Every public endpoint by name, and the hosts an accounts file declares:
// reached, reported and refused as the commands show them.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using harness::messages_of;
using harness::response;
using harness::route;
using harness::run_tool;

const std::string TP_NOTE = "        Asia token-plan; the plan models (qwen3.6+ per the fleet matrix)\n";
const std::string INTL_NOTE = "        credits key; the long tail (turbo/coder/vl)\n";
const std::string DASH = "\xE2\x80\x94";
const std::string ALL_HOSTS =
    "token-plan-ap-southeast-1, intl, token-plan-cn-beijing, cn-beijing, us-east-1, cn-hongkong, coding-plan";

using Fixture = harness::AccountsHome;

const std::string MODELS = R"({"data":[{"id":"qwen-a"},{"id":"qwen-b"}]})";

// Each catalogue host is reached through its own override variable, with the
// key bound to it, by --host and as the account's only host.
TEST(HostsE2e, EachCatalogueHostThroughItsVariable) {
  struct Case {
    std::string host, variable;
  };
  const Case cases[] = {
      {"token-plan-ap-southeast-1", "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1"},
      {"intl", "VELMO_ALICLOUD_BASE_URL_INTL"},
      {"token-plan-cn-beijing", "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_CN_BEIJING"},
      {"cn-beijing", "VELMO_ALICLOUD_BASE_URL_CN_BEIJING"},
      {"us-east-1", "VELMO_ALICLOUD_BASE_URL_US_EAST_1"},
      {"cn-hongkong", "VELMO_ALICLOUD_BASE_URL_CN_HONGKONG"},
      {"coding-plan", "VELMO_ALICLOUD_BASE_URL_CODING_PLAN"},
  };
  for (const auto& c : cases) {
    harness::MockServer server({{"routes", {route("GET", "/p/" + c.host + "/models", {response(200, MODELS)})}}}, {});
    Fixture f(R"({"accounts":[{"name":"a","keys":[{"host":")" + c.host + R"(","env":"K"}]}]})");
    const std::string key = "sk-" + c.host + "-5ecret";
    harness::set(f.env, "K", key);
    harness::set(f.env, c.variable, server.base_url() + "/p/" + c.host + "/");
    for (const auto& args : std::vector<std::vector<std::string>>{{"models"}, {"models", "--host", c.host}}) {
      auto r = run_tool(args, f.env);
      EXPECT_EQ(r.status, 0) << c.host << r.err;
      EXPECT_EQ(r.out, "qwen-a\nqwen-b\n") << c.host;
      EXPECT_EQ(messages_of(r.err), "host " + c.host + " (key from env:K)\n") << c.host;
      harness::expect_no_secret(r, {key});
    }
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.host;
    for (const auto& q : reqs) EXPECT_EQ(q.header("Authorization"), "Bearer " + key) << c.host;

    // A bad value of the variable is refused before anything is sent.
    harness::set(f.env, c.variable, "http://127.0.0.1:1/v1");
    auto bad = run_tool({"models"}, f.env);
    EXPECT_EQ(bad.status, 2) << c.host;
    EXPECT_EQ(messages_of(bad.err), c.variable + " \"http://127.0.0.1:1/v1\" is not an https:// URL " + DASH +
                                        " https://host[:port][/path], without user info, query or fragment\n");
  }
}

TEST(HostsE2e, UnknownHostListsEveryName) {
  Fixture f(R"({"hosts":[{"name":"ws-eu","base_url":"https://ws.example/v1"}],"accounts":[{"name":"a"}]})");
  auto r = run_tool({"models", "--host", "mars"}, f.env);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages_of(r.err), "unknown host \"mars\" " + DASH + " expected one of: " + ALL_HOSTS + ", ws-eu\n");
}

// A slip of a host's name, built in or declared, is named with the host
// meant, by every command that takes --host; nothing is read or sent.
TEST(HostsE2e, UnknownHostNearAKnownOneIsNamed) {
  Fixture f(R"({"hosts":[{"name":"ws-eu","base_url":"https://ws.example/v1"}],"accounts":[{"name":"a"}]})");
  const std::string list = " expected one of: " + ALL_HOSTS + ", ws-eu\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"models", "--host", "intll"}, "unknown host \"intll\" " + DASH + " did you mean intl?" + list},
      {{"chat", "m", "p", "--host", "itnl"}, "unknown host \"itnl\" " + DASH + " did you mean intl?" + list},
      {{"models", "--host", "ws-ue"}, "unknown host \"ws-ue\" " + DASH + " did you mean ws-eu?" + list},
      {{"models", "--host", "coding_plan"},
       "unknown host \"coding_plan\" " + DASH + " did you mean coding-plan?" + list},
  };
  for (const auto& [args, err] : cases) {
    auto r = run_tool(args, f.env);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages_of(r.err), err);
  }
}

// status: the first two rows always, then a row for each further host the
// account binds, in table order (declared hosts last).
TEST(HostsE2e, StatusRowsForBoundHosts) {
  harness::MockServer server({{"routes", {route("GET", "", {response(200, MODELS)})}}}, {});
  Fixture f(R"({"hosts":[{"name":"ws-eu","base_url":")" + server.base_url() + R"(/ws/v1/","note":"team \u001b]0;x"},
                         {"name":"gw","base_url":")" +
            server.base_url() + R"(/gw"}],
    "accounts":[{"name":"a","keys":[{"host":"gw","env":"GW"},{"host":"coding-plan","env":"CP"},
                                    {"host":"ws-eu","env":"WS"},{"host":"us-east-1","env":"UNSET"}]}]})");
  harness::set(f.env, "VELMO_ALICLOUD_BASE_URL_CODING_PLAN", server.base_url() + "/cp/v1");
  harness::set(f.env, "GW", "sk-gw-1111");
  harness::set(f.env, "CP", "sk-cp-22");
  harness::set(f.env, "WS", "sk-ws-333");
  auto r = run_tool({"status"}, f.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "account a\n"
            "host    token-plan-ap-southeast-1    no key bound\n" +
                TP_NOTE + "host    intl                         no key bound\n" + INTL_NOTE +
                "host    us-east-1                    key not resolved ($UNSET is not set)\n"
                "        US (Virginia) key\n"
                "host    coding-plan                  key present (from env:CP, 8 chars) " +
                DASH +
                " reachable, 2 models\n"
                "        coding plan key (sk-sp-\xE2\x80\xA6); the coding models\n"
                "host    ws-eu                        key present (from env:WS, 9 chars) " +
                DASH +
                " reachable, 2 models\n"
                "        team \xEF\xBF\xBD]0;x\n"
                "host    gw                           key present (from env:GW, 10 chars) " +
                DASH + " reachable, 2 models\n");
  std::vector<std::string> paths;
  for (const auto& q : server.requests()) paths.push_back(q.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/cp/v1/models", "/gw/models", "/ws/v1/models"}));
  harness::expect_no_secret(r, {"sk-gw-1111", "sk-cp-22", "sk-ws-333"});

  auto js = run_tool({"status", "--json"}, f.env);
  EXPECT_EQ(js.status, 0);
  auto report = nlohmann::ordered_json::parse(js.out);
  std::vector<std::string> hosts, urls;
  for (const auto& row : report["hosts"]) {
    hosts.push_back(row["host"]);
    urls.push_back(row["base_url"]);
  }
  EXPECT_EQ(hosts,
            (std::vector<std::string>{"token-plan-ap-southeast-1", "intl", "us-east-1", "coding-plan", "ws-eu", "gw"}));
  EXPECT_EQ(urls[2], "https://dashscope-us.aliyuncs.com/compatible-mode/v1");
  EXPECT_EQ(urls[4], server.base_url() + "/ws/v1");
  harness::expect_no_secret(js, {"sk-gw-1111", "sk-cp-22", "sk-ws-333"});

  // The default host is the first in table order whose key resolves: a
  // catalogue host before a declared one.
  auto m = run_tool({"models"}, f.env);
  EXPECT_EQ(messages_of(m.err), "host coding-plan (key from env:CP)\n");
  auto w = run_tool({"models", "--host", "ws-eu"}, f.env);
  EXPECT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(messages_of(w.err), "host ws-eu (key from env:WS)\n");
  harness::expect_no_secret(m, {"sk-gw-1111", "sk-cp-22", "sk-ws-333"});
  harness::expect_no_secret(w, {"sk-gw-1111", "sk-cp-22", "sk-ws-333"});
}

// A file from before the catalogue grew prints exactly as it did.
TEST(HostsE2e, DesignEraFileUnchanged) {
  Fixture f(R"({"default":"a","accounts":[{"name":"a","keys":[{"host":"intl","env":"UNSET_KEY"}]}]})");
  auto s = run_tool({"status"}, f.env);
  EXPECT_EQ(s.out,
            "account a\n"
            "host    token-plan-ap-southeast-1    no key bound\n" +
                TP_NOTE + "host    intl                         key not resolved ($UNSET_KEY is not set)\n" +
                INTL_NOTE + "(no keys resolve for this account " + DASH + " bind one; see `accounts --example`)\n");
  auto a = run_tool({"accounts"}, f.env);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, "config  " + f.home.path +
                       "/.velmo/config/alicloud-accounts.json\n"
                       "* account a\n"
                       "        key     intl                         MISSING " +
                       DASH + " set $UNSET_KEY\n");
  auto j = run_tool({"accounts", "--json"}, f.env);
  EXPECT_EQ(j.out.find("declared_hosts"), std::string::npos) << j.out;
}

TEST(HostsE2e, AccountsShowsDeclaredHosts) {
  Fixture f(
      R"({"hosts":[{"name":"ws-frankfurt","base_url":"https://ws-123.eu-central-1.maas.aliyuncs.com/compatible-mode/v1/",
                          "note":"team workspace"},
                         {"name":"gw2","base_url":"https://gw.example:8443"}],
    "accounts":[{"name":"eu","keys":[{"host":"ws-frankfurt","env":"EU_WS_KEY"},{"host":"ws-paris","env":"X"}]}]})");
  harness::set(f.env, "EU_WS_KEY", "sk-eu-ws-0000");
  auto r = run_tool({"accounts"}, f.env);
  EXPECT_EQ(r.status, 0);
  const std::string path = f.home.path + "/.velmo/config/alicloud-accounts.json";
  EXPECT_EQ(
      r.out,
      "config  " + path +
          "\n"
          "host    ws-frankfurt                 https://ws-123.eu-central-1.maas.aliyuncs.com/compatible-mode/v1 " +
          DASH +
          " team workspace\n"
          "host    gw2                          https://gw.example:8443\n"
          "  account eu\n"
          "        key     ws-frankfurt                 present (from env:EU_WS_KEY, 13 chars)\n"
          "        key     ws-paris                     MISSING " +
          DASH + " set $X\n");
  // The warning about an unknown host knows the declared names.
  EXPECT_EQ(r.err, "[WARN accounts] " + path +
                       ": account \"eu\" binds a key to unknown host \"ws-paris\" at line 4 column 97 " + DASH +
                       " expected one of: " + ALL_HOSTS + ", ws-frankfurt, gw2\n");
  harness::expect_no_secret(r, {"sk-eu-ws-0000"});

  auto j = run_tool({"accounts", "--json"}, f.env);
  auto report = nlohmann::ordered_json::parse(j.out);
  EXPECT_EQ(report["declared_hosts"].dump(),
            R"([{"name":"ws-frankfurt","base_url":"https://ws-123.eu-central-1.maas.aliyuncs.com/compatible-mode/v1",)"
            R"("note":"team workspace"},{"name":"gw2","base_url":"https://gw.example:8443","note":null}])");
  harness::expect_no_secret(j, {"sk-eu-ws-0000"});
}

// A fault in a declared host is an accounts-file error that names the host by
// its place and never quotes the value; every data-plane command refuses.
TEST(HostsE2e, DeclaredHostFaults) {
  const std::string url_rule =
      "`base_url` must be an https:// URL: https://host[:port][/path], without user info, query or fragment";
  // The fault's position is just after `at`, the first such text in `hosts`.
  struct Case {
    std::string hosts;
    std::string fault;
    std::string at;
  };
  const std::string name_rule = "declared host 1: `name` must be lower-case letters, digits and single hyphens";
  const Case cases[] = {
      {R"([{"name":"Ws-1","base_url":"https://a.example"}])", name_rule, R"("Ws-1")"},
      {R"([{"name":"ws--1","base_url":"https://a.example"}])", name_rule, R"("ws--1")"},
      {R"([{"name":"-ws","base_url":"https://a.example"}])", name_rule, R"("-ws")"},
      {R"([{"name":"ws-","base_url":"https://a.example"}])", name_rule, R"("ws-")"},
      {R"([{"name":"ws_1","base_url":"https://a.example"}])", name_rule, R"("ws_1")"},
      {R"([{"name":"","base_url":"https://a.example"}])", name_rule, R"("")"},
      {R"([{"name":"a","base_url":"https://a.example"},{"name":"intl","base_url":"https://b.example"}])",
       "declared host 2: `name` is the name of a built-in host", R"("intl")"},
      {R"([{"name":"a","base_url":"https://a.example"},{"name":"a","base_url":"https://b.example"}])",
       "declared host 2: `name` repeats the name of declared host 1", R"(},{"name":"a")"},
      {R"([{"name":"a","base_url":"http://sk-in-url.example"}])", "declared host 1: " + url_rule,
       R"("http://sk-in-url.example")"},
      {R"([{"name":"a","base_url":"https://user:sk-pass@a.example"}])", "declared host 1: " + url_rule,
       R"("https://user:sk-pass@a.example")"},
      {R"([{"name":"a","base_url":"https://a.example/v1?key=sk-q"}])", "declared host 1: " + url_rule,
       R"("https://a.example/v1?key=sk-q")"},
      {R"([{"name":"a"}])", "missing field `base_url`", R"({"name":"a"})"},
      {R"([{"base_url":"https://a.example"}])", "missing field `name`", R"({"base_url":"https://a.example"})"},
      {R"([{"name":"a","base_url":"https://a.example","note":7}])", "invalid type: integer, expected a string",
       R"("note":7)"},
  };
  for (const auto& c : cases) {
    Fixture f(R"({"hosts":)" + c.hosts + R"(,"accounts":[{"name":"a","keys":[{"host":"intl","env":"K"}]}]})");
    harness::set(f.env, "K", "sk-fault-key");
    const std::string path = f.home.path + "/.velmo/config/alicloud-accounts.json";
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"accounts"}, {"status"}, {"models"}, {"chat", "m", "p"}}) {
      auto r = run_tool(args, f.env);
      EXPECT_EQ(r.status, 1) << c.hosts << " " << args[0];
      EXPECT_EQ(r.out, "") << c.hosts;
      const std::size_t column = std::string(R"({"hosts":)").size() + c.hosts.find(c.at) + c.at.size();
      EXPECT_EQ(messages_of(r.err), "velmo-alicloud: " + path + " does not parse (" + c.fault + " at line 1 column " +
                                        std::to_string(column) + ")\n")
          << args[0];
      for (const char* value : {"sk-in-url", "sk-pass", "sk-q", "Ws-1", "ws--1", "ws_1"}) {
        EXPECT_EQ(r.err.find(value), std::string::npos) << value;
      }
      harness::expect_no_secret(r, {"sk-fault-key"});
    }
  }
}

}  // namespace
