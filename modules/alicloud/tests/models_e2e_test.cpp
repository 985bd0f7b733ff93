// The models command against the mock model service.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.hpp"

namespace {

using harness::response;
using harness::route;
using harness::run_tool;
using Json = nlohmann::ordered_json;

const std::string INTL_KEY = "sk-intl-0123456789abcdef";
const std::string TP_KEY = "sk-tp-fedcba9876543210";

using harness::messages_of;

struct Fleet {
  harness::TempDir home;
  harness::Env env;
  Fleet(const harness::MockServer& server, const std::string& accounts) {
    home.write(".velmo/config/alicloud-accounts.json", accounts);
    env = harness::base_env(home);
    harness::set(env, "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1", server.base_url() + "/tp/v1");
    harness::set(env, "VELMO_ALICLOUD_BASE_URL_INTL", server.base_url() + "/intl/v1");
    harness::set(env, "INTL_KEY", INTL_KEY);
    harness::set(env, "TP_KEY", TP_KEY);
  }
};

const std::string BOTH_HOSTS = R"({"accounts":[{"name":"solo","keys":[
  {"host":"intl","env":"INTL_KEY"},{"host":"token-plan-ap-southeast-1","env":"TP_KEY"}]}]})";

TEST(ModelsE2e, ListsIdsFromTheDefaultHost) {
  harness::MockServer server(
      {{"routes",
        {route("GET", "/tp/v1/models",
               {response(200, R"({"object":"list","data":[{"id":"qwen3-max"},{"id":"qwen-plus"}]})")})}}},
      {});
  Fleet f(server, BOTH_HOSTS);

  auto r = run_tool({"models"}, f.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "qwen3-max\nqwen-plus\n");
  EXPECT_EQ(messages_of(r.err), "host token-plan-ap-southeast-1 (key from env:TP_KEY)\n");
  // The trace log shows the exchange, with the key's header redacted.
  EXPECT_NE(r.err.find("[TRACE curl] > GET /tp/v1/models HTTP/1.1\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[TRACE curl] > Authorization: [redacted]\n"), std::string::npos) << r.err;
  harness::expect_no_secret(r, {TP_KEY, INTL_KEY});

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/tp/v1/models");
  EXPECT_EQ(reqs[0].header_values("Authorization"), std::vector<std::string>{"Bearer " + TP_KEY});
  EXPECT_FALSE(reqs[0].header("Content-Type"));
  EXPECT_FALSE(reqs[0].header("Content-Length"));
  EXPECT_FALSE(reqs[0].header("Expect"));
  EXPECT_EQ(reqs[0].body, "");
}

// Model ids are the server's text: control characters reach the terminal
// only as U+FFFD; --json keeps them as they are (escaped by JSON itself).
TEST(ModelsE2e, ControlCharactersInIdsAreMadeSafe) {
  harness::MockServer server(
      {{"routes",
        {route("GET", "/tp/v1/models",
               {response(
                   200,
                   R"({"data":[{"id":"a\u001b]0;owned\u0007b"},{"id":"c\u009bd\te\u007f"},{"id":"qwen\u00e9"}]})")})}}},
      {});
  Fleet f(server, BOTH_HOSTS);
  auto r = run_tool({"models"}, f.env);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bad = "\xEF\xBF\xBD";
  EXPECT_EQ(r.out, "a" + bad + "]0;owned" + bad + "b\nc" + bad + "d\te" + bad + "\nqwen\xC3\xA9\n");
  auto js = run_tool({"models", "--json"}, f.env);
  EXPECT_EQ(js.out,
            "{\"host\":\"token-plan-ap-southeast-1\",\"models\":[\"a\\u001b]0;owned\\u0007b\",\"c\xC2\x9B"
            "d\\te\x7F\",\"qwen\xC3\xA9\"]}\n");
  harness::expect_no_secret(r, {TP_KEY, INTL_KEY});
}

// A key the server quotes back in its error is never shown.
TEST(ModelsE2e, AKeyEchoedByTheServerIsRedacted) {
  harness::MockServer server(
      {{"routes",
        {route("GET", "/tp/v1/models",
               {response(401, "Incorrect API key provided: " + TP_KEY + " (" + TP_KEY + ")")})}}},
      {});
  Fleet f(server, BOTH_HOSTS);
  auto r = run_tool({"models"}, f.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(messages_of(r.err),
            "host token-plan-ap-southeast-1 (key from env:TP_KEY)\n"
            "velmo-alicloud: HTTP 401: Incorrect API key provided: [redacted] ([redacted])\n");
  harness::expect_no_secret(r, {TP_KEY, INTL_KEY});
}

TEST(ModelsE2e, JsonReportAndHostFlag) {
  harness::MockServer server(
      {{"routes",
        {route("GET", "/intl/v1/models", {response(200, R"({"data":[{"id":"qwen-turbo"},{"id":"b\"q"}]})")})}}},
      {});
  Fleet f(server, BOTH_HOSTS);
  auto r = run_tool({"models", "--host", "intl", "--json"}, f.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"host\":\"intl\",\"models\":[\"qwen-turbo\",\"b\\\"q\"]}\n");
  EXPECT_EQ(messages_of(r.err), "");
  harness::expect_no_secret(r, {TP_KEY, INTL_KEY});
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + INTL_KEY);
}

TEST(ModelsE2e, Answers) {
  const std::string long_line(250, 'e');
  struct Case {
    const char* what;
    Json answer;
    std::vector<std::string> extra_words;
    int status;
    std::string out;
    std::string err;  // after the "host … (key from …)" line
  };
  const Case cases[] = {
      {"401 with a multi-line body: first line, 200 characters",
       response(401, long_line + "\n{\"code\":\"InvalidApiKey\"}\n"),
       {},
       1,
       "",
       "velmo-alicloud: HTTP 401: " + std::string(200, 'e') + "\n"},
      {"401 with a JSON body spread over lines",
       response(401, "{\r\n  \"error\": \"bad\"\r\n}"),
       {},
       1,
       "",
       "velmo-alicloud: HTTP 401: {\n"},
      {"401 with an empty body", response(401, ""), {}, 1, "", "velmo-alicloud: HTTP 401: \n"},
      {"a 200 HTML page",
       response(200, "<html><body>maintenance</body></html>", "text/html"),
       {},
       1,
       "",
       "velmo-alicloud: answer was not JSON: expected value at line 1 column 1\n"},
      {"an empty list", response(200, R"({"data":[]})"), {}, 0, "", ""},
      {"an empty list as JSON",
       response(200, R"({"data":[]})"),
       {"--json"},
       0,
       "{\"host\":\"intl\",\"models\":[]}\n",
       ""},
      {"no data member", response(200, R"({"object":"list"})"), {}, 0, "", ""},
      {"data is an object", response(200, R"({"data":{"id":"x"}})"), {}, 0, "", ""},
      {"elements without a text id are skipped",
       response(200, R"({"data":[{"name":"n"},{"id":7},{"id":"kept"},"id",null,{"id":null},{"id":"also"}]})"),
       {},
       0,
       "kept\nalso\n",
       ""},
      {"duplicates are listed twice, in answer order",
       response(200, R"({"data":[{"id":"z"},{"id":"a"},{"id":"z"}]})"),
       {},
       0,
       "z\na\nz\n",
       ""},
      {"non-ASCII ids as they are", response(200, R"({"data":[{"id":"mod\u00e8le"}]})"), {}, 0, "mod\u00e8le\n", ""},
  };
  for (const auto& c : cases) {
    harness::MockServer server({{"routes", {route("GET", "/intl/v1/models", {c.answer})}}}, {});
    Fleet f(server, R"({"accounts":[{"name":"solo","keys":[{"host":"intl","env":"INTL_KEY"}]}]})");
    std::vector<std::string> args = {"models"};
    args.insert(args.end(), c.extra_words.begin(), c.extra_words.end());
    auto r = run_tool(args, f.env);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    bool as_json = !c.extra_words.empty();
    EXPECT_EQ(messages_of(r.err), (as_json ? "" : "host intl (key from env:INTL_KEY)\n") + c.err) << c.what;
    harness::expect_no_secret(r, {INTL_KEY});
  }
}

TEST(ModelsE2e, BodyCutShortIsNotJson) {
  harness::MockServer server(
      {{"routes",
        {route("GET", "/intl/v1/models",
               {{{"status", 200}, {"body", R"({"data":[{"id":"a"},{"id":"b"}]})"}, {"close_after_body_bytes", 10}}})}}},
      {});
  Fleet f(server, R"({"accounts":[{"name":"solo","keys":[{"host":"intl","env":"INTL_KEY"}]}]})");
  auto r = run_tool({"models"}, f.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::string err = messages_of(r.err);
  const std::string prefix = "host intl (key from env:INTL_KEY)\nvelmo-alicloud: answer was not JSON: ";
  EXPECT_TRUE(err.starts_with(prefix)) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  harness::expect_no_secret(r, {INTL_KEY});
}

TEST(ModelsE2e, WithheldAnswerEndsAfterFifteenSeconds) {
  harness::MockServer server({{"routes", {route("GET", "/intl/v1/models", {{{"hang", true}}})}}}, {});
  Fleet f(server, R"({"accounts":[{"name":"solo","keys":[{"host":"intl","env":"INTL_KEY"}]}]})");
  auto r = run_tool({"models", "--json"}, f.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::string err = messages_of(r.err);
  EXPECT_TRUE(err.starts_with("velmo-alicloud: transport: ")) << err;
  EXPECT_NE(err.find("timed out"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  harness::expect_no_secret(r, {INTL_KEY});
}

}  // namespace
