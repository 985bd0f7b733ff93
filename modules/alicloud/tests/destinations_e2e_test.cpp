// Where signed and keyed requests may go: a region, an account id, a path or
// a base URL that tries to name another host is refused before anything is
// sent, and a path is signed exactly as it is sent.
#include <gtest/gtest.h>

#include "control_plane.hpp"
#include "zip_fixture.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string DB_PASSWORD = "db-pa55word-for-the-env-from-case";

// A listener that must never hear from the tool: the host an injected
// region, account id or path would name.
struct Evil {
  harness::MockServer server{json{{"routes", json::array({harness::route("", "", {response(200, "{}")})})}},
                             {"evil.localhost"}};
  std::string target() const { return "evil.localhost:" + std::to_string(server.port); }
};

const std::string NOT_A_REGION =
    " is not a region \xE2\x80\x94 lower-case letters, digits and single hyphens, such as ap-southeast-1\n";
const std::string NOT_A_PATH = " must begin with \"/\" and hold no \"?\", \"#\", white space or control character\n";

TEST(DestinationsE2e, InjectedRegionOrPathIsAUsageErrorAndNothingIsSent) {
  Evil evil;
  const std::string at_evil = "x@" + evil.target() + "/";
  harness::TempDir work;
  const std::string zip = work.write("fn.zip", zip_fixture::with_bootstrap());
  struct Case {
    std::string profile_region;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {REGION, {"call", "cr", "ListRepos", "--region", at_evil}, "--region \"" + at_evil + "\"" + NOT_A_REGION},
      // Refused before the account id lookup, which would already sign a request.
      {REGION, {"call", "fc", "ListFunctions", "--region", at_evil}, "--region \"" + at_evil + "\"" + NOT_A_REGION},
      {REGION, {"fc", "url", "web", "--region", at_evil}, "--region \"" + at_evil + "\"" + NOT_A_REGION},
      {at_evil,
       {"fc", "create", "web", "--zip", zip, "--env-from", "DB_PASSWORD"},
       "the aliyun profile's region_id \"" + at_evil + "\"" + NOT_A_REGION},
      {at_evil, {"fc", "list"}, "the aliyun profile's region_id \"" + at_evil + "\"" + NOT_A_REGION},
      {REGION, {"call", "cr", "ListRepos", "--region", ""}, "--region \"\"" + NOT_A_REGION},
      {REGION, {"call", "cr", "ListRepos", "--region", "AP-1"}, "--region \"AP-1\"" + NOT_A_REGION},
      {REGION, {"call", "cr", "ListRepos", "--region", "ap--1"}, "--region \"ap--1\"" + NOT_A_REGION},
      {REGION,
       {"call", "cr", "ListRepos", "--region", "ap\x1b]0;x\x07"},
       "--region \"ap\\u{1b}]0;x\\u{7}\"" + NOT_A_REGION},
      {REGION,
       {"call", "cr", "ListRepos", "--path", "@" + evil.target() + "/"},
       "--path \"@" + evil.target() + "/\"" + NOT_A_PATH},
      {REGION,
       {"call", "fc", "ListFunctions", "--path", "@" + evil.target() + "/"},
       "--path \"@" + evil.target() + "/\"" + NOT_A_PATH},
      {REGION, {"call", "cr", "ListRepos", "--path", "/a?b=1"}, "--path \"/a?b=1\"" + NOT_A_PATH},
      {REGION, {"call", "cr", "ListRepos", "--path", "/a#b"}, "--path \"/a#b\"" + NOT_A_PATH},
      {REGION, {"call", "cr", "ListRepos", "--path", "/a b"}, "--path \"/a b\"" + NOT_A_PATH},
      {REGION, {"call", "cr", "ListRepos", "--path", "/a\r\nb"}, "--path \"/a\\r\\nb\"" + NOT_A_PATH},
  };
  for (const auto& c : cases) {
    Cloud cloud({sts_route(), action_route("", {response(200, "{}")})},
                {"sts.test.localhost", "cr.ap-southeast-1.test.localhost", fc_host()}, aliyun_config(c.profile_region));
    harness::set(cloud.env, "DB_PASSWORD", DB_PASSWORD);
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1] << " " << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
    EXPECT_TRUE(cloud.requests().empty()) << c.err;
    harness::expect_no_secret(r, {AK_SECRET, DB_PASSWORD});
  }
  EXPECT_TRUE(evil.server.requests().empty());
}

TEST(DestinationsE2e, AnAccountIdThatIsNotDigitsGoesNowhere) {
  Evil evil;
  const std::string id = "1@" + evil.target() + "/#";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"fc", "list"}, {"call", "fc", "ListFunctions", "--method", "GET"}}) {
    Cloud cloud({sts_route(id)}, {"sts.test.localhost"});
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err),
              "velmo-alicloud: GetCallerIdentity returned an AccountId that is not all digits: \"" + id + "\"\n");
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("x-acs-action"), "GetCallerIdentity");
    expect_no_secret(r);
  }
  EXPECT_TRUE(evil.server.requests().empty());
}

TEST(DestinationsE2e, PathsAreSignedAsTheyAreSent) {
  struct Case {
    std::string path, target;
  };
  const Case cases[] = {
      {"/v1/repos", "/v1/repos"},
      {"/\xC3\xBC", "/%C3%BC"},
      {"/v1/caf\xC3\xA9%20x/\xE5\x87\xBD", "/v1/caf%C3%A9%20x/%E5%87%BD"},
      // Dot segments are the caller's: not resolved before signing or sending.
      {"/a/../b", "/a/../b"},
  };
  for (const auto& c : cases) {
    Cloud cloud({action_route("ListRepos", {response(200, R"({"ok":true})")})}, {"cr.ap-southeast-1.test.localhost"});
    auto r = cloud.run({"call", "cr", "ListRepos", "--method", "GET", "--path", c.path});
    EXPECT_EQ(r.status, 0) << c.path << ": " << r.err;
    EXPECT_EQ(r.out, "{\n  \"ok\": true\n}\n");
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, c.target);
    expect_signed(reqs);
    expect_no_secret(r);
  }
}

// A function name outside the service's rule never reaches a path: it is
// refused before any request, the account-id lookup included.
TEST(DestinationsE2e, NonAsciiFunctionNameIsRefusedBeforeAnyRequest) {
  json trigger = action_route("GetTrigger", {response(200, R"({"httpTrigger":{"urlInternet":"https://fn.example/"}})")},
                              fc_host());
  Cloud cloud({sts_route(), trigger}, {"sts.test.localhost", fc_host()});
  auto r = cloud.run({"fc", "url", "\xE5\x87\xBD\xE6\x95\xB0-\xC3\xA9"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "function name \"\xE5\x87\xBD\xE6\x95\xB0-\xC3\xA9\" is not valid: use 1 to 64 letters, digits, \"_\" and "
            "\"-\", not beginning with a digit or \"-\"\n");
  EXPECT_EQ(cloud.requests().size(), 0u);
  expect_no_secret(r);
}

TEST(DestinationsE2e, ModelServiceBaseUrlMustBeHttps) {
  const std::string KEY = "sk-destinations-5ecret-0000";
  harness::MockServer server(
      {{"routes", {harness::route("GET", "/v1/models", {response(200, R"({"data":[{"id":"qwen-plus"}]})")})}}}, {});
  const std::string plain = "http://localhost:" + std::to_string(server.port) + "/v1";
  const std::string refused = "VELMO_ALICLOUD_BASE_URL_INTL \"" + plain +
                              "\" is not an https:// URL \xE2\x80\x94 https://host[:port][/path], without user info, "
                              "query or fragment\n";
  struct Case {
    std::vector<std::string> args;
    std::string base;
    int status;
    std::string out, err, target;
  };
  const Case cases[] = {
      {{"models"}, plain, 2, "", refused, ""},
      {{"chat", "qwen-plus", "hi"}, plain, 2, "", refused, ""},
      {{"status"}, plain, 2, "", refused, ""},
      {{"models"},
       "https://k@localhost:" + std::to_string(server.port) + "/v1",
       2,
       "",
       "VELMO_ALICLOUD_BASE_URL_INTL \"https://k@localhost:" + std::to_string(server.port) +
           "/v1\" is not an https:// URL \xE2\x80\x94 https://host[:port][/path], without user info, query or "
           "fragment\n",
       ""},
      // Trailing "/"s are dropped: the request path is not "/v1//models".
      {{"models"}, server.base_url() + "/v1//", 0, "qwen-plus\n", "host intl (key from env:INTL_KEY)\n", "/v1/models"},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    harness::OneKeyAccount fleet(server, KEY, "/v1");
    harness::set(fleet.env, "VELMO_ALICLOUD_BASE_URL_INTL", c.base);
    auto r = harness::run_tool(c.args, fleet.env);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.base;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(messages(r.err), c.err) << c.args[0];
    harness::expect_no_secret(r, {KEY});
    auto reqs = server.requests();
    EXPECT_EQ(reqs.size() - seen, c.target.empty() ? 0u : 1u) << c.args[0] << " " << c.base;
    if (!c.target.empty() && reqs.size() > seen) {
      EXPECT_EQ(reqs.back().target, c.target);
    }
    seen = reqs.size();
  }
}

}  // namespace
