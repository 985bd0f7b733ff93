// The generic signed call against the scripted mock.
#include <gtest/gtest.h>

#include <algorithm>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

TEST(CallE2e, StsGetCallerIdentityPrettyAndSigned) {
  Cloud cloud({sts_route()}, {"sts.test.localhost"});
  auto r = cloud.run({"call", "sts", "GetCallerIdentity"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"RequestId\": \"r-1\",\n  \"AccountId\": \"1234567890\",\n"
            "  \"Arn\": \"acs:ram::1234567890:user/e2e\"\n}\n");
  EXPECT_EQ(messages(r.err), "");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& q = reqs[0];
  EXPECT_EQ(q.method, "POST");
  EXPECT_EQ(q.target, "/");
  EXPECT_EQ(q.body, "");
  EXPECT_EQ(header_names(q), SIGNED_NAMES);
  EXPECT_EQ(q.header("host"), "sts.test.localhost:" + std::to_string(cloud.server->port));
  EXPECT_EQ(q.header("x-acs-action"), "GetCallerIdentity");
  EXPECT_EQ(q.header("x-acs-version"), "2015-04-01");
  EXPECT_EQ(q.header("x-acs-content-sha256"), EMPTY_SHA);
  EXPECT_TRUE(is_time_text(q.header("x-acs-date").value_or(""))) << *q.header("x-acs-date");
  EXPECT_TRUE(is_uuid_v4(q.header("x-acs-signature-nonce").value_or(""))) << *q.header("x-acs-signature-nonce");
  EXPECT_EQ(q.header("Content-Length"), "0");
  expect_signed(reqs);
  expect_no_secret(r);
}

TEST(CallE2e, FcLooksUpTheAccountFirst) {
  json functions = harness::route("GET", "/2023-03-30/functions", {response(200, R"({"functions":[]})")});
  functions["host"] = fc_host();
  Cloud cloud({sts_route(), functions}, {"sts.test.localhost", fc_host()});
  auto r = cloud.run({"call", "fc", "ListFunctions", "--path", "/2023-03-30/functions", "--method", "GET"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"functions\": []\n}\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("x-acs-action"), "GetCallerIdentity");
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].target, "/2023-03-30/functions");
  EXPECT_EQ(reqs[1].header("host"), fc_host() + ":" + std::to_string(cloud.server->port));
  EXPECT_EQ(reqs[1].header("x-acs-version"), "2023-03-30");
  EXPECT_EQ(reqs[1].header("Content-Length"), std::nullopt);
  EXPECT_NE(reqs[0].header("x-acs-signature-nonce"), reqs[1].header("x-acs-signature-nonce"));
  expect_signed(reqs);
  expect_no_secret(r);
}

TEST(CallE2e, QueryBodyMethodAndPathReachTheWire) {
  struct Case {
    std::vector<std::string> args;
    std::string method, target, body;
  };
  const Case cases[] = {
      {{"--query", "b=2", "--query", "a=b=c", "--query", "flag", "--query", "=v", "--query", "a\xC3\xA9=x y", "--query",
        "a~=*"},
       "POST",
       "/?=v&a=b%3Dc&a~=%2A&a%C3%A9=x%20y&b=2&flag=",
       ""},
      {{"--body", R"({"x": 1})", "--method", "PUT", "--path", "/v1/items"}, "PUT", "/v1/items", R"({"x": 1})"},
      // The body is sent as given, JSON or not.
      {{"--body", "not json", "--method", "DELETE"}, "DELETE", "/", "not json"},
      // (--query followed by a flag is refused: see the grammar tests.)
  };
  for (const auto& c : cases) {
    Cloud cloud({action_route("ListRepos", {response(200, R"({"ok":true})")})}, {"cr.ap-southeast-1.test.localhost"});
    std::vector<std::string> args = {"call", "cr", "ListRepos"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"ok\": true\n}\n");
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_EQ(header_names(reqs[0]), c.body.empty() ? SIGNED_NAMES : with_content_type());
    if (!c.body.empty()) {
      EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    }
    EXPECT_EQ(reqs[0].header("x-acs-version"), "2016-06-07");
    EXPECT_EQ(reqs[0].header("host"), "cr.ap-southeast-1." + cloud.domain());
    expect_signed(reqs);
    expect_no_secret(r);
  }
}

TEST(CallE2e, AnswersAndFailures) {
  const std::string long_body = std::string(590, 'e') + "\xC3\xA9\n" + std::string(408, 'z');
  Cloud cloud(
      {
          sts_route(),
          action_route("Ordered", {response(200, R"({"b":1,"a":[],"c":{},"d":"\u00e9\"","e":null})")}),
          action_route("Missing", {response(404, long_body, "text/plain")}),
          action_route("Empty", {response(200, "", "text/plain")}),
          action_route("Blank", {response(200, "\n\r\n", "text/plain")}),
          action_route("NotJson", {response(200, "ok", "text/plain")}),
          action_route("Forbidden", {response(403, R"({"Code":"Forbidden.RAM"})")}),
      },
      {"sts.test.localhost", fc_host()});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::size_t requests;
  };
  const std::string prefix = "velmo-alicloud: ";
  const Case cases[] = {
      {{"sts", "Ordered"},
       0,
       "{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": {},\n  \"d\": \"\xC3\xA9\\\"\",\n  \"e\": null\n}\n",
       "",
       1},
      {{"sts", "Empty"}, 0, "null\n", "", 1},
      {{"sts", "Blank"}, 0, "null\n", "", 1},
      {{"sts", "Missing"},
       1,
       "",
       prefix + "HTTP 404: " + std::string(590, 'e') + "\xC3\xA9\n" + std::string(8, 'z') + "\n",
       1},
      {{"sts", "Forbidden"}, 1, "", prefix + "HTTP 403: {\"Code\":\"Forbidden.RAM\"}\n", 1},
      {{"sts", "NotJson"}, 1, "", prefix + "answer was not JSON: expected value at line 1 column 1\n", 1},
      // Only the endpoint table's products have a host: anything else is a
      // usage error, --version or not. Names compare in any case.
      {{"xyz", "Act"},
       2,
       "",
       "unknown product \"xyz\" \xE2\x80\x94 known: sts, fc, cr, cdn, alidns, eventbridge, bss; for another product "
       "pass its API version with --version\n",
       0},
      {{"sts", "GetCallerIdentity", "--version", ""},
       2,
       "",
       "no known API version for product \"sts\" \xE2\x80\x94 pass --version\n",
       0},
      // A product name becomes the first label of a host.
      {{"a.b", "Act", "--version", "2020-01-01"},
       2,
       "",
       "product \"a.b\" is not a product name \xE2\x80\x94 letters, digits and \"-\" (known: sts, fc, cr, cdn, alidns, "
       "eventbridge, bss)\n",
       0},
      {{"STS", "Empty"}, 0, "null\n", "", 1},
      {{"sTs", "Blank", "--version", "2015-04-01"}, 0, "null\n", "", 1},
      {{"sts", "Ordered", "--method", "get"}, 1, "", prefix + "unsupported method get\n", 0},
      // For fc the account id lookup has already been made.
      {{"fc", "ListFunctions", "--method", "PATCH"}, 1, "", prefix + "unsupported method PATCH\n", 1},
      {{"sts"},
       2,
       "",
       "usage: velmo alicloud call <product> <Action> [--method M] [--path P] [--query k=v]\xE2\x80\xA6 [--body JSON] "
       "[--version V] [--endpoint HOST[:PORT]] [--account A] [--profile P] [--region R] [--all-accounts] [--json] "
       "[--dry-run] [--pager] [--pager-path PATH] [--all-regions] [--regions R1,R2] [--cli-query EXPRESSION] [--output "
       "json|text]\n",
       0},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"call"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(messages(r.err), c.err) << c.args.back();
    expect_no_secret(r);
    auto reqs = cloud.requests();
    EXPECT_EQ(reqs.size() - seen, c.requests) << c.args.back();
    seen = reqs.size();
  }
  expect_signed(cloud.requests());
}

// Any product: one outside the table is reached at its regional endpoint
// with --version, --endpoint names the host outright, and product names
// compare without regard to case.
TEST(CallE2e, AnyProductAndNamedEndpoints) {
  struct Case {
    std::vector<std::string> args;
    std::string host;  // the host header, without the port
    std::string version;
    bool account_lookup;
  };
  const Case cases[] = {
      {{"ecs", "DescribeRegions", "--version", "2014-05-26"}, "ecs.ap-southeast-1.test.localhost", "2014-05-26", false},
      {{"ECS", "DescribeRegions", "--version", "2014-05-26", "--region", "eu-central-1"},
       "ecs.eu-central-1.test.localhost",
       "2014-05-26",
       false},
      {{"STS", "DescribeRegions"}, "sts.test.localhost", "2015-04-01", false},
      {{"cdn", "DescribeRegions", "--endpoint", "own.test.localhost:PORT"}, "own.test.localhost", "2018-05-10", false},
      {{"ecs", "DescribeRegions", "--version", "2014-05-26", "--endpoint", "127.0.0.1:PORT"},
       "127.0.0.1",
       "2014-05-26",
       false},
      // The account id only ever picks fc's host: a named one needs none.
      {{"fc", "DescribeRegions", "--endpoint", "own.test.localhost:PORT"}, "own.test.localhost", "2023-03-30", false},
      {{"fc", "DescribeRegions"}, fc_host(), "2023-03-30", true},
  };
  for (const auto& c : cases) {
    Cloud cloud({sts_route(), action_route("DescribeRegions", {response(200, R"({"Regions":{}})")})},
                {"sts.test.localhost", "ecs.ap-southeast-1.test.localhost", "ecs.eu-central-1.test.localhost",
                 "own.test.localhost", fc_host()});
    const std::string port = std::to_string(cloud.server->port);
    std::vector<std::string> args = {"call"};
    for (auto word : c.args) {
      if (auto at = word.find("PORT"); at != std::string::npos) word.replace(at, 4, port);
      args.push_back(word);
    }
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 0) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "{\n  \"Regions\": {}\n}\n") << c.args[0];
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), c.account_lookup ? 2u : 1u) << c.args[0];
    const auto& q = reqs.back();
    EXPECT_EQ(q.header("x-acs-action"), "DescribeRegions");
    EXPECT_EQ(q.header("host"), c.host + ":" + port) << c.args[0];
    EXPECT_EQ(q.header("x-acs-version"), c.version) << c.args[0];
    expect_signed(reqs);
    expect_no_secret(r);
  }
}

TEST(CallE2e, EndpointsAndProductsThatCannotBeAHostAreUsageErrors) {
  Cloud cloud({sts_route()}, {"sts.test.localhost"});
  const std::string endpoint_rule =
      " is not a host with an optional port, such as ecs.cn-hangzhou.aliyuncs.com or 127.0.0.1:8443 \xE2\x80\x94 no "
      "scheme, path or user info\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"sts", "A", "--endpoint", "https://sts.test.localhost"},
       "--endpoint \"https://sts.test.localhost\"" + endpoint_rule},
      {{"sts", "A", "--endpoint", "sts.test.localhost/x"}, "--endpoint \"sts.test.localhost/x\"" + endpoint_rule},
      {{"sts", "A", "--endpoint", "u@sts.test.localhost"}, "--endpoint \"u@sts.test.localhost\"" + endpoint_rule},
      {{"sts", "A", "--endpoint", "sts.test.localhost:0"}, "--endpoint \"sts.test.localhost:0\"" + endpoint_rule},
      {{"sts", "A", "--endpoint", ""}, "--endpoint \"\"" + endpoint_rule},
      {{"sts", "A", "--endpoint", "a b"}, "--endpoint \"a b\"" + endpoint_rule},
      {{"ec_s", "A", "--version", "1"},
       "product \"ec_s\" is not a product name \xE2\x80\x94 letters, digits and \"-\" (known: sts, fc, cr, cdn, "
       "alidns, eventbridge, bss)\n"},
      {{"-ecs", "A", "--version", "1"},
       "product \"-ecs\" is not a product name \xE2\x80\x94 letters, digits and \"-\" (known: sts, fc, cr, cdn, "
       "alidns, eventbridge, bss)\n"},
  };
  for (const auto& [words, message] : cases) {
    std::vector<std::string> args = {"call"};
    args.insert(args.end(), words.begin(), words.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 2) << words[3];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), message);
    expect_no_secret(r);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

TEST(CallE2e, NoAnswerIsATransportFailure) {
  harness::TempDir home;
  home.write(".aliyun/config.json", aliyun_config());
  auto env = harness::base_env(home);
  // Nothing listens on port 1.
  harness::set(env, "VELMO_ALICLOUD_API_DOMAIN", "test.localhost:1");
  auto r = harness::run_tool({"call", "sts", "GetCallerIdentity"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string err = messages(r.err);
  EXPECT_EQ(err.rfind("velmo-alicloud: transport: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  expect_no_secret(r);
}

// A host that does not resolve because it is made of a region the tool does
// not know names that region and the closest known one. A known region, or
// a host without the region in it, fails as before.
TEST(CallE2e, UnresolvedHostOfAnUnknownRegionNamesTheClosest) {
  harness::TempDir home;
  home.write(".aliyun/config.json", aliyun_config());
  auto env = harness::base_env(home);
  // A reserved name: no resolver answers it with an address.
  harness::set(env, "VELMO_ALICLOUD_API_DOMAIN", "nowhere.invalid");
  const std::string e = "velmo-alicloud: transport: Could not resolve host: ";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"call", "cr", "GetRepo", "--region", "ap-southeast-9"},
       e + "cr.ap-southeast-9.nowhere.invalid \xE2\x80\x94 region \"ap-southeast-9\" is not a region this tool knows; "
           "the closest is ap-southeast-1\n"},
      {{"call", "ecs", "DescribeRegions", "--version", "2014-05-26", "--region", "eu-cental-1"},
       e + "ecs.eu-cental-1.nowhere.invalid \xE2\x80\x94 region \"eu-cental-1\" is not a region this tool knows; "
           "the closest is eu-central-1\n"},
      {{"call", "cr", "GetRepo", "--region", "ap-southeast-5"}, e + "cr.ap-southeast-5.nowhere.invalid\n"},
      {{"call", "sts", "GetCallerIdentity", "--region", "ap-southeast-9"}, e + "sts.nowhere.invalid\n"},
  };
  for (const auto& [args, err] : cases) {
    auto r = harness::run_tool(args, env);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), err);
    expect_no_secret(r);
  }
}

}  // namespace
