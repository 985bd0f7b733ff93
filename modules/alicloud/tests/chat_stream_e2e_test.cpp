// chat --stream and the optional members of a chat request, against the mock
// model service: what arrives is shown at once, a stream that breaks says so.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using harness::messages_of;
using harness::response;
using harness::route;
using harness::run_tool;
using Json = nlohmann::ordered_json;

const std::string KEY = "sk-stream-5ecret-7777";
const std::string PATH = "/compatible-mode/v1/chat/completions";

struct Fleet : harness::OneKeyAccount {
  explicit Fleet(const harness::MockServer& server) : OneKeyAccount(server, KEY, "/compatible-mode/v1") {}
};

// One server-sent event carrying `json`.
std::string event(const std::string& json) { return "data: " + json + "\n\n"; }

std::string content(const std::string& text_json) {
  return event(R"({"id":"c","choices":[{"index":0,"delta":{"content":)" + text_json + R"(}}]})");
}

std::string thinking(const std::string& text_json) {
  return event(R"({"id":"c","choices":[{"index":0,"delta":{"content":"","reasoning_content":)" + text_json + R"(}}]})");
}

const std::string USAGE_EVENT =
    event(R"({"id":"c","choices":[],"usage":{"prompt_tokens":5,"completion_tokens":4,"total_tokens":9}})");
const std::string DONE = "data: [DONE]\n\n";

Json chunk(const std::string& text, double delay = 0) { return Json{{"text", text}, {"delay_seconds", delay}}; }

// A streamed answer: the event-stream head, then the chunks in order.
Json streamed(std::vector<Json> chunks, const std::string& end = "done") {
  return Json{{"status", 200},
              {"headers", Json::array({Json::array({"Content-Type", "text/event-stream"})})},
              {"chunks", std::move(chunks)},
              {"chunks_end", end}};
}

harness::MockServer serving(const Json& answer) {
  return harness::MockServer({{"routes", {route("POST", PATH, {answer})}}}, {});
}

TEST(ChatStreamE2e, ShowsTheAnswerAsItArrives) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    std::vector<Json> chunks;
    std::string out, err;  // err: standard error without the diagnostic records
  };
  const Case cases[] = {
      {"several events with pauses, split anywhere",
       {},
       {chunk(content("\"Hel\"")), chunk(content("\"lo, \"") + "data: {\"choices\":[{\"delta\":{\"con", 0.05),
        chunk("tent\":\"w\\u00f6rld\"}}]}\n\n: keep-alive\n\n", 0.05), chunk(content("\"!\\n\"") + USAGE_EVENT),
        chunk(DONE, 0.05)},
       "Hello, w\u00f6rld!\n\n",
       ""},
      {"CRLF line ends and events without content",
       {},
       {chunk("data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\r\n\r\n"),
        chunk("data: {\"choices\":[{\"delta\":{\"content\":\"ok\"},\"finish_reason\":null}]}\r\n\r\n"),
        chunk("data: [DONE]\r\n\r\n")},
       "ok\n",
       ""},
      {"--usage from the last event",
       {"--usage"},
       {chunk(content("\"a\"") + USAGE_EVENT + DONE)},
       "a\n",
       "tokens: prompt 5, completion 4, total 9\n"},
      {"--usage without usage events", {"--usage"}, {chunk(content("\"a\"") + DONE)}, "a\n", "tokens: not reported\n"},
      {"thinking hidden without --reasoning",
       {},
       {chunk(thinking("\"hmm\"")), chunk(content("\"yes\"")), chunk(DONE)},
       "yes\n",
       ""},
      {"--raw: each event's JSON on a line, nothing else",
       {"--raw"},
       {chunk(content("\"a\"")), chunk("data: {\"choices\":\ndata: []}\n\n"), chunk(USAGE_EVENT + DONE)},
       "{\"id\":\"c\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"a\"}}]}\n{\"choices\": []}\n"
       "{\"id\":\"c\",\"choices\":[],\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":4,\"total_tokens\":9}}\n",
       ""},
  };
  for (const auto& c : cases) {
    auto server = serving(streamed(c.chunks));
    Fleet f(server);
    std::vector<std::string> args = {"chat", "qwen3-32b", "hi", "--stream"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run_tool(args, f.env);
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(messages_of(r.err), c.err) << c.what;
    harness::expect_no_secret(r, {KEY});
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.what;
    EXPECT_EQ(reqs[0].body, R"({"model":"qwen3-32b","messages":[{"role":"user","content":"hi"}],"stream":true,)"
                            R"("stream_options":{"include_usage":true}})")
        << c.what;
    EXPECT_EQ(reqs[0].header_values("Authorization"), std::vector<std::string>{"Bearer " + KEY});
  }
}

// Standard output carries the same bytes with and without --stream.
TEST(ChatStreamE2e, SameBytesAsAWholeAnswer) {
  const std::string text = "line one\\nline \\\"two\\\"\\t";
  auto whole = serving(response(200, R"({"choices":[{"message":{"content":")" + text + R"("}}]})"));
  Fleet w(whole);
  auto a = run_tool({"chat", "m", "p"}, w.env);
  auto parts =
      serving(streamed({chunk(content("\"line one\\nline \"")), chunk(content("\"\\\"two\\\"\\t\"")), chunk(DONE)}));
  Fleet s(parts);
  auto b = run_tool({"chat", "m", "p", "--stream"}, s.env);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.out, "line one\nline \"two\"\t\n");
  EXPECT_EQ(b.out, a.out);
  harness::expect_no_secret(a, {KEY});
  harness::expect_no_secret(b, {KEY});
}

// The thinking goes to standard error as it arrives, ended by one line feed
// when the answer begins. At the default log level standard error holds
// nothing else.
TEST(ChatStreamE2e, Reasoning) {
  struct Case {
    const char* what;
    std::vector<Json> chunks;
    std::string out, err;
  };
  const Case cases[] = {
      {"thinking, then the answer",
       {chunk(thinking("\"Let me \"")), chunk(thinking("\"think.\""), 0.05), chunk(content("\"42\"")), chunk(DONE)},
       "42\n",
       "Let me think.\n"},
      {"no thinking at all", {chunk(content("\"42\"") + DONE)}, "42\n", ""},
      {"thinking only, then the end", {chunk(thinking("\"hm\"") + DONE)}, "\n", "hm\n"},
  };
  for (const auto& c : cases) {
    auto server = serving(streamed(c.chunks));
    Fleet f(server);
    harness::set(f.env, "VELMO_ALICLOUD_LOG", "warn");
    auto r = run_tool({"chat", "qwq-plus", "q", "--stream", "--reasoning"}, f.env);
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    harness::expect_no_secret(r, {KEY});
  }
}

// A stream that breaks: what arrived stays printed, a line feed ends it, and
// the command fails naming how much arrived and why.
TEST(ChatStreamE2e, BrokenStreams) {
  const std::string cut_prefix = "velmo-alicloud: the answer was cut off after 3 characters: ";
  struct Case {
    const char* what;
    Json answer;
    std::vector<std::string> flags;
    std::string out;
    std::string err;  // whole, or a prefix when the reason is libcurl's
    bool prefix_only = false;
  };
  const Case cases[] = {
      {"closed before [DONE]",
       streamed({chunk(content("\"a\\u00e9b\"")), chunk(content("\"\""))}, "cut"),
       {},
       "a\u00e9b\n",
       cut_prefix + "transport: ",
       true},
      {"ended cleanly but without [DONE]",
       streamed({chunk(content("\"abc\""))}),
       {},
       "abc\n",
       cut_prefix + "the stream ended before [DONE]\n"},
      {"an error event",
       streamed({chunk(content("\"abc\"")),
                 chunk(event(R"({"error":{"code":"InternalError","message":"the model \u001b[2Jfailed"}})")),
                 chunk(content("\"never\"") + DONE)}),
       {},
       "abc\n",
       cut_prefix + "the service reported an error: InternalError: the model \xEF\xBF\xBD[2Jfailed\n"},
      {"code and message instead of choices",
       streamed({chunk(content("\"abc\"") + event(R"({"code":"Throttling","message":"slow down"})") + DONE)}),
       {},
       "abc\n",
       cut_prefix + "the service reported an error: Throttling: slow down\n"},
      {"an event that is not JSON",
       streamed({chunk(content("\"abc\"") + event("{oops") + DONE)}),
       {},
       "abc\n",
       cut_prefix + "an event was not JSON: ",
       true},
      {"--raw keeps the error event's line",
       streamed({chunk(content("\"abc\"") + event(R"({"error":{"message":"boom"}})"))}),
       {"--raw"},
       "{\"id\":\"c\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"abc\"}}]}\n{\"error\":{\"message\":\"boom\"}}"
       "\n",
       cut_prefix + "the service reported an error: boom\n"},
  };
  for (const auto& c : cases) {
    auto server = serving(c.answer);
    Fleet f(server);
    std::vector<std::string> args = {"chat", "m", "p", "--stream", "--usage"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run_tool(args, f.env);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    const std::string err = messages_of(r.err);
    if (c.prefix_only) {
      EXPECT_TRUE(err.starts_with(c.err)) << c.what << ": " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    } else {
      EXPECT_EQ(err, c.err) << c.what;
    }
    harness::expect_no_secret(r, {KEY});
  }
}

// The stall rule, not an overall limit, ends a stream that stops moving.
TEST(ChatStreamE2e, AStalledStreamEndsByTheStallRule) {
  auto server = serving(streamed({chunk(content("\"first words\""))}, "hang"));
  Fleet f(server);
  harness::set(f.env, "VELMO_ALICLOUD_STALL_SECONDS", "1");
  auto r = run_tool({"chat", "m", "p", "--stream"}, f.env);
  EXPECT_EQ(r.status, 1);
  // The first words were shown although the answer never ended.
  EXPECT_EQ(r.out, "first words\n");
  const std::string err = messages_of(r.err);
  EXPECT_TRUE(err.starts_with("velmo-alicloud: the answer was cut off after 11 characters: transport: ")) << err;
  harness::expect_no_secret(r, {KEY});
}

TEST(ChatStreamE2e, ErrorStatusBeforeTheStreamFailsAsAWholeAnswerDoes) {
  auto server = serving(response(401, "Incorrect API key provided: " + KEY));
  Fleet f(server);
  auto r = run_tool({"chat", "m", "p", "--stream"}, f.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages_of(r.err), "velmo-alicloud: HTTP 401 from intl: Incorrect API key provided: [redacted]\n");
  harness::expect_no_secret(r, {KEY});
}

// The service's refusals of a whole answer from a model that only streams.
TEST(ChatStreamE2e, StreamOnlyHints) {
  const std::string stream_only =
      R"({"error":{"code":"invalid_parameter_error","param":null,"message":"This model only support stream mode, )"
      R"(please enable the stream parameter to access the model. ","type":"invalid_request_error"}})";
  const std::string thinking_on =
      R"({"error":{"code":"invalid_parameter_error","param":null,"message":"parameter.enable_thinking must be )"
      R"(set to false for non-streaming calls","type":"invalid_request_error"}})";
  const std::string thinking_on_zh =
      R"({"error":{"message":"parameter.enable_thinking必须设置为false才能进行非流式调用"}})";
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string hint;
  };
  const Case cases[] = {
      {"stream mode only", 400, stream_only, " \xE2\x80\x94 this model answers only with --stream"},
      {"thinking on by default", 400, thinking_on, " \xE2\x80\x94 add --stream, or --thinking off"},
      {"the same in Chinese", 400, thinking_on_zh, " \xE2\x80\x94 add --stream, or --thinking off"},
      {"another 400", 400, R"({"error":{"message":"bad model"}})", ""},
      {"the words under another status", 500, stream_only, ""},
  };
  for (const auto& c : cases) {
    auto server = serving(response(c.status, c.body));
    Fleet f(server);
    auto r = run_tool({"chat", "qwen3-32b", "p"}, f.env);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(messages_of(r.err),
              "velmo-alicloud: HTTP " + std::to_string(c.status) + " from intl: " + c.body + c.hint + "\n")
        << c.what;
    harness::expect_no_secret(r, {KEY});
  }
}

TEST(ChatStreamE2e, OptionalMembers) {
  const std::string head = R"({"model":"m","messages":[{"role":"user","content":"p"}])";
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  const Case cases[] = {
      {{"--max-tokens", "1"}, head + R"(,"max_tokens":1})"},
      {{"--max-tokens", "2147483647"}, head + R"(,"max_tokens":2147483647})"},
      // Read as every number flag is, "+" and all.
      {{"--max-tokens", "+80"}, head + R"(,"max_tokens":80})"},
      {{"--temperature", "0.70"}, head + R"(,"temperature":0.70})"},
      {{"--temperature", "0"}, head + R"(,"temperature":0})"},
      {{"--temperature", "2.000"}, head + R"(,"temperature":2.000})"},
      {{"--thinking", "on"}, head + R"(,"enable_thinking":true})"},
      {{"--thinking", "off"}, head + R"(,"enable_thinking":false})"},
      {{"--thinking", "off", "--temperature", "1.5", "--max-tokens", "64"},
       head + R"(,"max_tokens":64,"temperature":1.5,"enable_thinking":false})"},
      {{"--stream", "--thinking", "on"},
       head + R"(,"enable_thinking":true,"stream":true,"stream_options":{"include_usage":true}})"},
  };
  for (const auto& c : cases) {
    const bool stream = c.flags.front() == "--stream";
    auto server = serving(stream ? streamed({chunk(content("\"ok\"") + DONE)})
                                 : response(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
    Fleet f(server);
    std::vector<std::string> args = {"chat", "m", "p"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run_tool(args, f.env);
    EXPECT_EQ(r.status, 0) << c.body << r.err;
    EXPECT_EQ(r.out, "ok\n") << c.body;
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.body;
    EXPECT_EQ(reqs[0].body, c.body);
    harness::expect_no_secret(r, {KEY});
  }
}

// Malformed values are usage errors before standard input, the accounts file
// or the network is touched.
TEST(ChatStreamE2e, MalformedValuesAreUsageErrors) {
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  };
  const std::string tokens = "--max-tokens wants a whole number from 1 to 2147483647, got ";
  const std::string temperature = "--temperature wants a decimal from 0 to 2, got ";
  const Case cases[] = {
      {{"--max-tokens", "0"}, tokens + "\"0\""},
      {{"--max-tokens", "2147483648"}, tokens + "\"2147483648\""},
      {{"--max-tokens", "012"}, tokens + "\"012\""},
      {{"--max-tokens", "1e3"}, tokens + "\"1e3\""},
      {{"--max-tokens", ""}, tokens + "\"\""},
      {{"--temperature", "2.01"}, temperature + "\"2.01\""},
      {{"--temperature", "3"}, temperature + "\"3\""},
      {{"--temperature", "-0.5"}, temperature + "\"-0.5\""},
      {{"--temperature", ".5"}, temperature + "\".5\""},
      {{"--temperature", "1."}, temperature + "\"1.\""},
      {{"--temperature", "01.5"}, temperature + "\"01.5\""},
      {{"--temperature", "0.5e1"}, temperature + "\"0.5e1\""},
      {{"--temperature", "NaN"}, temperature + "\"NaN\""},
      {{"--thinking", "yes"}, "--thinking wants on or off, got \"yes\""},
      {{"--thinking", "ON"}, "--thinking wants on or off, got \"ON\""},
      {{"--reasoning"}, "--reasoning needs --stream: the thinking is shown while it arrives"},
  };
  for (const auto& c : cases) {
    harness::MockServer server({{"routes", {route("POST", PATH, {response(200, "{}")})}}}, {});
    Fleet f(server);
    std::vector<std::string> args = {"chat", "m", "-"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run_tool(args, f.env, "\xFF not read");
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(messages_of(r.err), c.err + "\n");
    EXPECT_TRUE(server.requests().empty()) << c.err;
    harness::expect_no_secret(r, {KEY});
  }
}

TEST(ChatStreamE2e, UsageOfAWholeAnswer) {
  struct Case {
    std::string answer;
    std::vector<std::string> flags;
    std::string out, err;
  };
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":"hi"}}],"usage":{"prompt_tokens":5,"completion_tokens":4,"total_tokens":9}})",
       {},
       "hi\n",
       "tokens: prompt 5, completion 4, total 9\n"},
      {R"({"choices":[{"message":{"content":"hi"}}],"usage":{"total_tokens":9}})",
       {},
       "hi\n",
       "tokens: not reported\n"},
      {R"({"choices":[{"message":{"content":"hi"}}]})", {}, "hi\n", "tokens: not reported\n"},
      {R"({"usage":{"prompt_tokens":1,"completion_tokens":0,"total_tokens":1}})",
       {"--raw"},
       "{\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":0,\"total_tokens\":1}}\n",
       "tokens: prompt 1, completion 0, total 1\n"},
  };
  for (const auto& c : cases) {
    auto server = serving(response(200, c.answer));
    Fleet f(server);
    std::vector<std::string> args = {"chat", "m", "p", "--usage"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run_tool(args, f.env);
    EXPECT_EQ(r.status, 0) << c.answer;
    EXPECT_EQ(r.out, c.out) << c.answer;
    EXPECT_EQ(messages_of(r.err), c.err) << c.answer;
    harness::expect_no_secret(r, {KEY});
  }
}

}  // namespace
