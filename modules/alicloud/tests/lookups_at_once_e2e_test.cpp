// Secrets lookups of one command run at once. The fake secrets command below
// is a barrier: each lookup waits until every name the test expects has
// started, so lookups run one after the other can never give a key (each
// would wait for the others until its bound and fail), and the test fails
// without measuring any time.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.hpp"

namespace {

using harness::response;
using harness::route;
using harness::run_tool;

// $BARRIER names the lookups that must all have started; with $AWAIT_LOG set,
// a lookup also waits until that file holds $AWAIT_TEXT.
constexpr const char* BARRIER_SECRETS = R"(#!/bin/sh
echo "get $2" >> "$HOME/secrets-argv.log"
: > "$HOME/started-$2"
n=0
while [ $n -lt 400 ]; do
  all=yes
  for name in $BARRIER; do [ -e "$HOME/started-$name" ] || all=no; done
  if [ -n "$AWAIT_LOG" ] && ! grep -q "$AWAIT_TEXT" "$AWAIT_LOG" 2>/dev/null; then all=no; fi
  [ $all = yes ] && { echo "sk-barrier-$2"; exit 0; }
  sleep 0.05
  n=$((n + 1))
done
exit 1
)";

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct Home {
  harness::TempDir home;
  harness::Env env;
  Home(const std::string& accounts, const std::string& barrier) {
    home.write(".velmo/config/alicloud-accounts.json", accounts);
    home.write(".local/bin/secrets", BARRIER_SECRETS);
    home.chmod(".local/bin/secrets", 0755);
    env = harness::base_env(home);
    harness::set(env, "BARRIER", barrier);
  }
};

const std::vector<std::string> KEYS = {"sk-barrier-a", "sk-barrier-b", "sk-barrier-c"};

TEST(LookupsAtOnceE2e, AccountsLooksUpEveryNameAtOnceAndOnce) {
  Home h(R"({"accounts":[{"name":"one","keys":[{"host":"intl","secrets":["a"]},{"host":"cn-beijing","secrets":["b"]}]},
                          {"name":"two","keys":[{"host":"intl","secrets":["a"]},{"host":"us-east-1","secrets":["c"]}]}]})",
         "a b c");
  for (const char* json : {"", "--json"}) {
    h.home.write("secrets-argv.log", "");
    for (const char* name : {"a", "b", "c"}) std::remove(h.home.file(std::string("started-") + name).c_str());
    std::vector<std::string> args = {"accounts"};
    if (*json) args.push_back(json);
    auto r = run_tool(args, h.env);
    EXPECT_EQ(r.status, 0) << r.err;
    if (!*json) {
      EXPECT_EQ(r.out, "config  " + h.home.path +
                           "/.velmo/config/alicloud-accounts.json\n"
                           "  account one\n"
                           "        key     intl                         present (from secrets:a, 12 chars)\n"
                           "        key     cn-beijing                   present (from secrets:b, 12 chars)\n"
                           "  account two\n"
                           "        key     intl                         present (from secrets:a, 12 chars)\n"
                           "        key     us-east-1                    present (from secrets:c, 12 chars)\n");
    } else {
      EXPECT_EQ(r.out.find("\"present\":false"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(R"({"host":"us-east-1","present":true,"source":"secrets:c","length":12})"),
                std::string::npos)
          << r.out;
    }
    // Each name once, though two accounts share one.
    EXPECT_EQ(sorted_lines(harness::read_file(h.home.file("secrets-argv.log"))),
              (std::vector<std::string>{"get a", "get b", "get c"}));
    harness::expect_no_secret(r, KEYS);
  }
}

// status: both keyed hosts' lookups run together, each probe goes out with
// its key, and the rows keep their order.
TEST(LookupsAtOnceE2e, StatusLooksUpTheHostsKeysAtOnce) {
  harness::MockServer server({{"routes", {route("GET", "", {response(200, R"({"data":[{"id":"m"}]})")})}}}, {});
  Home h(
      R"({"accounts":[{"name":"one","keys":[{"host":"coding-plan","secrets":["b"]},{"host":"intl","secrets":["a"]}]}]})",
      "a b");
  harness::set(h.env, "VELMO_ALICLOUD_BASE_URL_INTL", server.base_url() + "/intl");
  harness::set(h.env, "VELMO_ALICLOUD_BASE_URL_CODING_PLAN", server.base_url() + "/cp");
  auto r = run_tool({"status"}, h.env);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string dash = "\xE2\x80\x94";
  EXPECT_EQ(r.out,
            "account one\n"
            "host    token-plan-ap-southeast-1    no key bound\n"
            "        Asia token-plan; the plan models (qwen3.6+ per the fleet matrix)\n"
            "host    intl                         key present (from secrets:a, 12 chars) " +
                dash +
                " reachable, 1 models\n"
                "        credits key; the long tail (turbo/coder/vl)\n"
                "host    coding-plan                  key present (from secrets:b, 12 chars) " +
                dash +
                " reachable, 1 models\n"
                "        coding plan key (sk-sp-\xE2\x80\xA6); the coding models\n");
  std::vector<std::string> sent;
  for (const auto& q : server.requests()) sent.push_back(q.path + " " + q.header("Authorization").value_or(""));
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"/cp/models Bearer sk-barrier-b", "/intl/models Bearer sk-barrier-a"}));
  EXPECT_EQ(sorted_lines(harness::read_file(h.home.file("secrets-argv.log"))),
            (std::vector<std::string>{"get a", "get b"}));
  harness::expect_no_secret(r, KEYS);
}

// A probe leaves as soon as its host's key is known: the second host's key is
// given only once the first host's probe has reached the server, which
// cannot happen if the probes wait for every key.
TEST(LookupsAtOnceE2e, StatusProbesAHostAsSoonAsItsKeyIsKnown) {
  harness::MockServer server({{"routes", {route("GET", "", {response(200, R"({"data":[{"id":"m"}]})")})}}}, {});
  Home h(R"({"accounts":[{"name":"one","keys":[{"host":"coding-plan","secrets":["b"]},{"host":"intl","env":"K"}]}]})",
         "b");
  harness::set(h.env, "K", "sk-env-first");
  harness::set(h.env, "VELMO_ALICLOUD_BASE_URL_INTL", server.base_url() + "/intl");
  harness::set(h.env, "VELMO_ALICLOUD_BASE_URL_CODING_PLAN", server.base_url() + "/cp");
  harness::set(h.env, "AWAIT_LOG", server.log_path);
  // A pattern, not the path itself: the harness treats every value it sets
  // as a secret that must not be shown.
  harness::set(h.env, "AWAIT_TEXT", "/intl/model[s]");
  auto r = run_tool({"status"}, h.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("host    coding-plan                  key present (from secrets:b, 12 chars) \xE2\x80\x94 "
                       "reachable, 1 models\n"),
            std::string::npos)
      << r.out;
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/intl/models");
  EXPECT_EQ(reqs[1].path, "/cp/models");
  harness::expect_no_secret(r, {"sk-env-first", "sk-barrier-b"});
}

}  // namespace
