// The chat command against the mock model service.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using harness::response;
using harness::route;
using harness::run_tool;
using Json = nlohmann::ordered_json;

const std::string KEY = "sk-chat-5ecret-0000";

using harness::messages_of;

// One account whose intl key is KEY, served by the mock.
struct Fleet : harness::OneKeyAccount {
  explicit Fleet(const harness::MockServer& server) : OneKeyAccount(server, KEY, "/compatible-mode/v1") {}
};

std::string answer_with(const std::string& content_json) {
  return R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":)" + content_json +
         R"(}}],"usage":{"total_tokens":3}})";
}

TEST(ChatE2e, SendsOneCompletionAndPrintsTheText) {
  harness::MockServer server(
      {{"routes", {route("POST", "/compatible-mode/v1/chat/completions", {response(200, answer_with("\"Hello.\""))})}}},
      {});
  Fleet f(server);
  auto r = run_tool({"chat", "qwen-max", "say \"hi\"\nplease", "--system", "be br\u00efef"}, f.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hello.\n");
  EXPECT_EQ(messages_of(r.err), "");
  EXPECT_NE(r.err.find("[TRACE curl] > Authorization: [redacted]\n"), std::string::npos);
  harness::expect_no_secret(r, {KEY});

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& q = reqs[0];
  EXPECT_EQ(q.method, "POST");
  EXPECT_EQ(q.target, "/compatible-mode/v1/chat/completions");
  EXPECT_EQ(q.header_values("Authorization"), std::vector<std::string>{"Bearer " + KEY});
  EXPECT_EQ(q.header_values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_FALSE(q.header("Expect"));
  EXPECT_EQ(q.body,
            "{\"model\":\"qwen-max\",\"messages\":[{\"role\":\"system\",\"content\":\"be br\u00efef\"},"
            "{\"role\":\"user\",\"content\":\"say \\\"hi\\\"\\nplease\"}]}");
  EXPECT_EQ(q.header("Content-Length"), std::to_string(q.body.size()));
}

TEST(ChatE2e, RequestShapes) {
  struct Case {
    std::vector<std::string> args;
    std::string body;
  };
  const Case cases[] = {
      {{"chat", "m", "p"}, R"({"model":"m","messages":[{"role":"user","content":"p"}]})"},
      {{"chat", "m", "--", "--raw"}, R"({"model":"m","messages":[{"role":"user","content":"--raw"}]})"},
      {{"chat", "--system", "", "m", ""},
       R"({"model":"m","messages":[{"role":"system","content":""},{"role":"user","content":""}]})"},
  };
  for (const auto& c : cases) {
    harness::MockServer server(
        {{"routes", {route("POST", "/compatible-mode/v1/chat/completions", {response(200, answer_with("\"ok\""))})}}},
        {});
    Fleet f(server);
    auto r = run_tool(c.args, f.env);
    EXPECT_EQ(r.status, 0) << c.body << r.err;
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.body;
    EXPECT_EQ(reqs[0].body, c.body);
    harness::expect_no_secret(r, {KEY});
  }
}

TEST(ChatE2e, Answers) {
  const std::string long_line(230, 'w');
  struct Case {
    const char* what;
    Json answer;
    bool raw;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"429 on one line", response(429, "{\"error\":\"slow down\"}"), false, 1, "",
       "velmo-alicloud: HTTP 429 from intl: {\"error\":\"slow down\"}\n"},
      {"401 on several lines, cut to 200 characters", response(401, long_line + "\r\nsecond\n"), false, 1, "",
       "velmo-alicloud: HTTP 401 from intl: " + std::string(200, 'w') + "\n"},
      {"401 with an empty body", response(401, ""), false, 1, "", "velmo-alicloud: HTTP 401 from intl: \n"},
      {"500 with --raw is still a failure", response(500, "down"), true, 1, "",
       "velmo-alicloud: HTTP 500 from intl: down\n"},
      {"a 200 HTML page", response(200, "<!doctype html>", "text/html"), false, 1, "",
       "velmo-alicloud: answer was not JSON: expected value at line 1 column 1\n"},
      {"empty choices", response(200, R"({"choices":[]})"), false, 1, "", "velmo-alicloud: no content in answer\n"},
      {"empty choices with --raw", response(200, R"({"choices":[]})"), true, 0, "{\"choices\":[]}\n", ""},
      {"--raw keeps member order and escapes",
       response(200, "{\"z\":1,\"a\":{\"y\":[1.5,true,null],\"b\":\"\\u00e9\\n\"},\"m\":\"x\"}"), true, 0,
       "{\"z\":1,\"a\":{\"y\":[1.5,true,null],\"b\":\"\u00e9\\n\"},\"m\":\"x\"}\n", ""},
      {"content null", response(200, answer_with("null")), false, 1, "", "velmo-alicloud: no content in answer\n"},
      {"content a number", response(200, answer_with("3")), false, 1, "", "velmo-alicloud: no content in answer\n"},
      {"content an object", response(200, answer_with("{\"t\":\"x\"}")), false, 1, "",
       "velmo-alicloud: no content in answer\n"},
      {"content empty", response(200, answer_with("\"\"")), false, 0, "\n", ""},
      {"content on several lines, unescaped", response(200, answer_with("\"one\\ntwo\\n\\\"3\\\"\\t\"")), false, 0,
       "one\ntwo\n\"3\"\t\n", ""},
      {"not an object at all", response(200, "[1]"), false, 1, "", "velmo-alicloud: no content in answer\n"},
  };
  for (const auto& c : cases) {
    harness::MockServer server({{"routes", {route("POST", "/compatible-mode/v1/chat/completions", {c.answer})}}}, {});
    Fleet f(server);
    std::vector<std::string> args = {"chat", "m", "p"};
    if (c.raw) args.push_back("--raw");
    auto r = run_tool(args, f.env);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(messages_of(r.err), c.err) << c.what;
    harness::expect_no_secret(r, {KEY});
  }
}

// A cut or filtered answer prints as it came, and says so on standard error
// at the default level; --raw too.
TEST(ChatE2e, AnAnswerThatStoppedEarlyIsNamed) {
  auto with_reason = [](const std::string& content, const std::string& reason_json) {
    return R"({"choices":[{"index":0,"message":{"role":"assistant","content":)" + content + R"(},"finish_reason":)" +
           reason_json + "}]}";
  };
  const std::string warn = "[WARN chat] the answer stopped early: finish_reason ";
  struct Case {
    std::string what, answer;
    bool raw;
    std::string out, err;
  };
  const Case cases[] = {
      {"length", with_reason("\"Once upon a\"", "\"length\""), false, "Once upon a\n",
       warn + "\"length\" (the token limit)\n"},
      {"content_filter", with_reason("\"\"", "\"content_filter\""), false, "\n",
       warn + "\"content_filter\" (the service's content filter)\n"},
      {"length, raw", with_reason("\"x\"", "\"length\""), true,
       R"({"choices":[{"index":0,"message":{"role":"assistant","content":"x"},"finish_reason":"length"}]})"
       "\n",
       warn + "\"length\" (the token limit)\n"},
      {"another reason, as it comes", with_reason("\"x\"", "\"insufficient_system_resource\""), false, "x\n",
       warn + "\"insufficient_system_resource\"\n"},
      {"stop", with_reason("\"x\"", "\"stop\""), false, "x\n", ""},
      {"tool_calls", with_reason("\"x\"", "\"tool_calls\""), false, "x\n", ""},
      {"null", with_reason("\"x\"", "null"), false, "x\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::MockServer server(
        {{"routes", {route("POST", "/compatible-mode/v1/chat/completions", {response(200, c.answer)})}}}, {});
    Fleet f(server);
    harness::unset(f.env, "VELMO_ALICLOUD_LOG");
    std::vector<std::string> args = {"chat", "m", "p"};
    if (c.raw) args.push_back("--raw");
    auto r = run_tool(args, f.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    harness::expect_no_secret(r, {KEY});
  }
}

// A server that quotes the key back in its error never shows it.
TEST(ChatE2e, AKeyEchoedByTheServerIsRedacted) {
  harness::MockServer server(
      {{"routes",
        {route("POST", "/compatible-mode/v1/chat/completions",
               {response(401, R"({"error":{"message":"Incorrect API key provided: )" + KEY + R"(. See docs"}})")})}}},
      {});
  Fleet f(server);
  auto r = run_tool({"chat", "m", "p"}, f.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(messages_of(r.err),
            "velmo-alicloud: HTTP 401 from intl: {\"error\":{\"message\":\"Incorrect API key provided: [redacted]. See "
            "docs\"}}\n");
  harness::expect_no_secret(r, {KEY});
}

// "-" as the prompt reads it from standard input, whole and as is.
TEST(ChatE2e, PromptFromStandardInput) {
  const std::string mib(1024 * 1024, 'a');
  auto user_only = [](const std::string& model, const std::string& content_json) {
    return R"({"model":")" + model + R"(","messages":[{"role":"user","content":)" + content_json + "}]}";
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string body;  // empty: nothing may be sent
    std::string err;
  };
  const Case cases[] = {
      {"bytes kept, a final line feed included",
       {"chat", "m", "-"},
       std::string("one\r\ntwo \"2\"\t\xC3\xA9") + '\0' + "z\n",
       0,
       user_only("m", "\"one\\r\\ntwo \\\"2\\\"\\t\xC3\xA9\\u0000z\\n\""),
       ""},
      {"with a system message",
       {"chat", "--system", "s", "m", "-"},
       "hi",
       0,
       R"({"model":"m","messages":[{"role":"system","content":"s"},{"role":"user","content":"hi"}]})",
       ""},
      {"empty input is the empty prompt", {"chat", "m", "-"}, "", 0, user_only("m", "\"\""), ""},
      {"exactly the cap", {"chat", "m", "-"}, mib, 0, user_only("m", "\"" + mib + "\""), ""},
      {"after -- a - is the prompt itself", {"chat", "m", "--", "-"}, "not read", 0, user_only("m", "\"-\""), ""},
      {"only the prompt's place reads input", {"chat", "-", "p"}, "not read", 0, user_only("-", "\"p\""), ""},
      {"one byte past the cap",
       {"chat", "m", "-"},
       mib + "a",
       1,
       "",
       "velmo-alicloud: reading standard input: larger than 1 MiB\n"},
      {"not UTF-8", {"chat", "m", "-"}, "caf\xE9\n", 2, "", "standard input is not valid UTF-8\n"},
      {"a lone continuation byte", {"chat", "m", "-"}, "\x80", 2, "", "standard input is not valid UTF-8\n"},
  };
  for (const auto& c : cases) {
    harness::MockServer server(
        {{"routes", {route("POST", "/compatible-mode/v1/chat/completions", {response(200, answer_with("\"ok\""))})}}},
        {});
    Fleet f(server);
    auto r = run_tool(c.args, f.env, c.input);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.status == 0 ? "ok\n" : "") << c.what;
    EXPECT_EQ(messages_of(r.err), c.err) << c.what;
    auto reqs = server.requests();
    if (c.body.empty()) {
      EXPECT_TRUE(reqs.empty()) << c.what;
    } else {
      ASSERT_EQ(reqs.size(), 1u) << c.what;
      EXPECT_EQ(reqs[0].body, c.body) << c.what;
    }
    harness::expect_no_secret(r, {KEY});
  }
}

TEST(ChatE2e, RefusedInputComesBeforeTheAccountsFile) {
  // Neither HOME nor a fleet home: the input is judged before any file is looked for.
  auto r = run_tool({"chat", "m", "-"}, {{"VELMO_ALICLOUD_LOG", "trace"}}, "\xFF");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "standard input is not valid UTF-8\n");
}

TEST(ChatE2e, UsageBeforeAnyFileIsRead) {
  // No HOME and no fleet home: the usage check comes first.
  for (const auto& args : std::vector<std::vector<std::string>>{{"chat"}, {"chat", "m"}, {"chat", "m", "--raw"}}) {
    auto r = run_tool(args, {{"VELMO_ALICLOUD_LOG", "trace"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "usage: velmo alicloud chat <model> \"<prompt>\" [--account A] [--host H] [--system S] [--raw] "
              "[--stream] [--reasoning] [--max-tokens N] [--temperature T] [--thinking on|off] [--usage]\n");
  }
}

}  // namespace
