// The status probes of several keyed hosts run at once, and the rows still
// come out in table order.
#include <gtest/gtest.h>

#include <map>

#include "harness.hpp"

namespace {

const std::string TP_NOTE = "        Asia token-plan; the plan models (qwen3.6+ per the fleet matrix)\n";
const std::string INTL_NOTE = "        credits key; the long tail (turbo/coder/vl)\n";

// Both hosts are played by one server. The first host in the table answers
// last (and the second one is rejected): with both probes in flight at once,
// each is still reported in its own row, and each had its own connection,
// since neither waited for the other's to come free. Both answers take a
// while, so that whichever key is ready first, its probe is still in flight
// when the other's starts: a lookup finishing a few milliseconds later is
// still "at once".
TEST(StatusProbesE2e, TwoKeyedHostsAreProbedAtOnceAndReportedInTableOrder) {
  nlohmann::ordered_json slow = harness::response(200, R"({"data":[{"id":"a"},{"id":"b"}]})");
  slow["delay_seconds"] = 0.6;
  nlohmann::ordered_json refused = harness::response(401, "bad key");
  refused["delay_seconds"] = 0.3;
  harness::MockServer server(
      {{"routes", {harness::route("GET", "/tp/models", {slow}), harness::route("GET", "/intl/models", {refused})}}},
      {});
  harness::AccountsHome f(
      R"({"accounts":[{"name":"duo","keys":[{"host":"token-plan-ap-southeast-1","env":"TP_KEY"},)"
      R"({"host":"intl","env":"INTL_KEY"}]}]})",
      {{"token-plan-ap-southeast-1", server.base_url() + "/tp"}, {"intl", server.base_url() + "/intl"}},
      {{"TP_KEY", "sk-tp-key-one"}, {"INTL_KEY", "sk-intl-key-two"}});

  auto r = harness::run_tool({"status"}, f.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "account duo\n"
            "host    token-plan-ap-southeast-1    key present (from env:TP_KEY, 13 chars) \xE2\x80\x94 reachable, 2 "
            "models\n" +
                TP_NOTE +
                "host    intl                         key present (from env:INTL_KEY, 15 chars) \xE2\x80\x94 "
                "UNREACHABLE: HTTP 401: bad key\n" +
                INTL_NOTE);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  std::map<std::string, std::string> keys;
  for (const auto& q : reqs) keys[q.path] = q.header("Authorization").value_or("");
  EXPECT_EQ(keys, (std::map<std::string, std::string>{{"/intl/models", "Bearer sk-intl-key-two"},
                                                      {"/tp/models", "Bearer sk-tp-key-one"}}));
  EXPECT_NE(reqs[0].connection, reqs[1].connection);
  harness::expect_no_secret(r, {"sk-tp-key-one", "sk-intl-key-two"});
}

}  // namespace
