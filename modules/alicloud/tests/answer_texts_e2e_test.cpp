// What the tool prints of an answer, against the mocks: every secret a
// request carried comes back as [redacted] on either output, however the
// answer quoted it; a quoted text is bounded; a finished stream ends the
// command; the thinking cannot drive a terminal; an unknown model names the
// hosts that may serve it.
#include <gtest/gtest.h>

#include "control_plane.hpp"
#include "zip_fixture.hpp"

namespace {

using harness::messages_of;
using harness::response;
using harness::route;
using harness::run_tool;
using Json = nlohmann::ordered_json;

const std::string KEY = "sk-texts-5ecret-3131";
const std::string CHAT = "/v1/chat/completions";
const std::string DASH = "\xE2\x80\x94";

std::string event(const std::string& json) { return "data: " + json + "\n\n"; }
std::string content(const std::string& text) {
  return event(R"({"choices":[{"delta":{"content":)" + Json(text).dump() + R"(}}]})");
}
std::string thinking(const std::string& text) {
  return event(R"({"choices":[{"delta":{"content":"","reasoning_content":)" + Json(text).dump() + R"(}}]})");
}
const std::string DONE = "data: [DONE]\n\n";

Json chunk(const std::string& text, double delay = 0) { return Json{{"text", text}, {"delay_seconds", delay}}; }

Json streamed(std::vector<Json> chunks, const std::string& end = "done") {
  return Json{{"status", 200},
              {"headers", Json::array({Json::array({"Content-Type", "text/event-stream"})})},
              {"chunks", std::move(chunks)},
              {"chunks_end", end}};
}

// The key cut in two at `at`: the halves arrive in separate network chunks.
std::string head(std::size_t at) { return KEY.substr(0, at); }
std::string tail(std::size_t at) { return KEY.substr(at); }

TEST(AnswerTextsE2e, AModelServiceKeyEchoedBackIsRedactedOnBothOutputs) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    Json answer;
    int status;
    std::string out, err;
  };
  const std::string cut = "velmo-alicloud: the answer was cut off after 0 characters: the service reported an error: ";
  const Case cases[] = {
      {"an error event echoed by --raw --stream",
       {"--raw", "--stream"},
       streamed({chunk(
           event(R"({"error":{"code":"invalid_api_key","message":"Incorrect API key provided: )" + KEY + R"("}})"))}),
       1,
       R"({"error":{"code":"invalid_api_key","message":"Incorrect API key provided: [redacted]"}})"
       "\n",
       cut + "invalid_api_key: Incorrect API key provided: [redacted]\n"},
      {"a key split between two events and two network chunks",
       {"--stream"},
       streamed({chunk(content("you sent " + head(7))), chunk(content(tail(7) + ", right?"), 0.05), chunk(DONE)}),
       0,
       "you sent [redacted], right?\n",
       ""},
      {"a key split inside one event's network chunks",
       {"--stream"},
       streamed({chunk("data: {\"choices\":[{\"delta\":{\"content\":\"" + head(4)),
                 chunk(tail(4) + "\"}}]}\n\n" + DONE, 0.05)}),
       0,
       "[redacted]\n",
       ""},
      {"an answer ending in the key's first characters is kept whole",
       {"--stream"},
       streamed({chunk(content("ends with " + head(9))), chunk(DONE, 0.05)}),
       0,
       "ends with " + head(9) + "\n",
       ""},
      {"the thinking on standard error",
       {"--stream", "--reasoning"},
       streamed({chunk(thinking("the key is " + head(10))), chunk(thinking(tail(10) + ".")), chunk(content("ok")),
                 chunk(DONE)}),
       0,
       "ok\n",
       "the key is [redacted].\n"},
      {"a whole answer",
       {},
       response(200, R"({"choices":[{"message":{"content":"echo )" + KEY + R"("}}]})"),
       0,
       "echo [redacted]\n",
       ""},
      {"an error answer",
       {},
       response(401, R"({"error":{"message":"Incorrect API key provided: )" + KEY + R"("}})"),
       1,
       "",
       "velmo-alicloud: HTTP 401 from intl: {\"error\":{\"message\":\"Incorrect API key provided: [redacted]\"}}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::MockServer server({{"routes", {route("POST", CHAT, {c.answer})}}}, {});
    harness::OneKeyAccount fleet(server, KEY);
    std::vector<std::string> args = {"chat", "m", "hi"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // At the trace level the HTTPS layer's records fall between the pieces
    // of the thinking; they must not let a secret through either.
    for (const char* level : {"warn", "trace"}) {
      SCOPED_TRACE(level);
      harness::set(fleet.env, "VELMO_ALICLOUD_LOG", level);
      auto r = run_tool(args, fleet.env);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, c.out);
      if (std::string(level) == "warn") {
        EXPECT_EQ(r.err, c.err);
      }
      harness::expect_no_secret(r, {KEY});
    }
  }
  // A model list that names the key.
  harness::MockServer server(
      {{"routes",
        {route("GET", "/v1/models", {response(200, R"({"data":[{"id":")" + KEY + R"("},{"id":"qwen"}]})")})}}},
      {});
  harness::OneKeyAccount fleet(server, KEY);
  auto r = run_tool({"models"}, fleet.env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[redacted]\nqwen\n");
  harness::expect_no_secret(r, {KEY});
}

// The AccessKey secret and the security token of a StsToken profile, in an
// answer printed whole and in an error answer.
TEST(AnswerTextsE2e, TheAccessKeySecretAndTheSecurityTokenAreRedactedOnBothOutputs) {
  using namespace control_plane;
  const std::string token = "CAIS-security-token-Vq7Lm2";
  const std::string config = R"({"current":"dev","profiles":[{"name":"dev","mode":"StsToken","region_id":")" + REGION +
                             R"(","access_key_id":")" + AK_ID + R"(","access_key_secret":")" + AK_SECRET +
                             R"(","sts_token":")" + token + R"("}]})";
  json signer = acs3();
  signer["security_token"] = token;
  const std::string echo = R"({"Echo":")" + AK_SECRET + " " + token + R"("})";
  for (int status : {200, 400}) {
    Cloud cloud({action_route("GetCallerIdentity", {harness::response(status, echo)}, "sts.test.localhost")},
                {"sts.test.localhost"}, config, signer);
    auto r = cloud.run({"call", "sts", "GetCallerIdentity"});
    EXPECT_EQ(r.status, status == 200 ? 0 : 1);
    if (status == 200) {
      EXPECT_EQ(r.out, "{\n  \"Echo\": \"[redacted] [redacted]\"\n}\n");
      EXPECT_EQ(messages(r.err), "");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(messages(r.err), "velmo-alicloud: HTTP 400: {\"Echo\":\"[redacted] [redacted]\"}\n");
    }
    expect_signed(cloud.requests());
    harness::expect_no_secret(r, {AK_SECRET, token});
  }
}

TEST(AnswerTextsE2e, ThePrivateKeyOfCdnCertIsRedacted) {
  using namespace control_plane;
  const std::string line1 = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC+/9x";
  const std::string line2 = "kqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIB";
  const std::string key = "-----BEGIN PRIVATE KEY-----\n" + line1 + "\n" + line2 + "\n-----END PRIVATE KEY-----\n";
  const std::string encoded1 = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC%2B%2F9x";
  // The service quotes the parameter as it read it, and as it was sent.
  const std::string answer = R"({"Code":"InvalidParameter","Message":"SSLPri is invalid: )" + line1 + "\\n" + line2 +
                             R"(","Raw":")" + encoded1 + R"("})";
  Cloud cloud({action_route("SetCdnDomainSSLCertificate", {harness::response(400, answer)}, "cdn.test.localhost")},
              {"cdn.test.localhost"});
  const std::string cert =
      cloud.home.write("tls/cert.pem", "-----BEGIN CERTIFICATE-----\nMIIBcert\n-----END CERTIFICATE-----\n");
  const std::string key_file = cloud.home.write("tls/key.pem", key);
  auto r = cloud.run({"cdn", "cert", "cdn.example.com", "--cert", cert, "--key", key_file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages(r.err),
            "velmo-alicloud: HTTP 400: {\"Code\":\"InvalidParameter\",\"Message\":\"SSLPri is invalid: "
            "[redacted]\\n[redacted]\",\"Raw\":\"[redacted]\"}\n");
  ASSERT_EQ(cloud.requests().size(), 1u);
  harness::expect_no_secret(r, {AK_SECRET, line1, line2, encoded1});
}

// --env-from values quoted back by a deployment's answer, on standard error
// (the deployment failed) and standard output (the trigger step's report);
// a value shorter than six characters is not looked for.
TEST(AnswerTextsE2e, EnvFromValuesAreRedactedAndShortOnesLeftAlone) {
  using namespace control_plane;
  struct Case {
    std::string what;
    std::string value;
    std::vector<json> routes;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string value = "s3cret env value 7Qx";
  auto quoting = [](int status, const std::string& v) {
    return harness::response(status, R"({"Code":"InvalidArgument","Message":"bad APP_TOKEN )" + v + R"("})");
  };
  const std::string create_path = "/2023-03-30/functions";
  const json trigger_ok = fc_route("GET", "/2023-03-30/functions/web/triggers/http", "GetTrigger",
                                   {harness::response(200, R"({"httpTrigger":{"urlInternet":"https://u"}})")});
  const std::string e = "velmo-alicloud: HTTP 400: {\"Code\":\"InvalidArgument\",\"Message\":\"bad APP_TOKEN ";
  const Case cases[] = {
      {"CreateFunction",
       value,
       {fc_route("POST", create_path, "CreateFunction", {quoting(400, value)})},
       {"fc", "create", "web"},
       1,
       "",
       e + "[redacted]\"}\n"},
      {"UpdateFunction",
       value,
       {fc_route("PUT", create_path + "/web", "UpdateFunction", {quoting(400, value)})},
       {"fc", "update", "web", "--force"},
       1,
       "",
       e + "[redacted]\"}\n"},
      {"the trigger step's report",
       value,
       {fc_route("POST", create_path, "CreateFunction", {harness::response(200, R"({"runtime":"custom.debian10"})")}),
        fc_route("POST", create_path + "/web/triggers", "CreateTrigger", {quoting(409, value)}), trigger_ok},
       {"fc", "create", "web"},
       0,
       "created function web (custom.debian10)\n"
       "trigger step failed (function exists): HTTP 409: {\"Code\":\"InvalidArgument\",\"Message\":\"bad APP_TOKEN "
       "[redacted]\"}\nurl: https://u\n",
       ""},
      {"six characters",
       "Qx81zz",
       {fc_route("POST", create_path, "CreateFunction", {quoting(400, "Qx81zz")})},
       {"fc", "create", "web"},
       1,
       "",
       e + "[redacted]\"}\n"},
      {"five characters",
       "ssage",
       {fc_route("POST", create_path, "CreateFunction", {quoting(400, "ssage")})},
       {"fc", "create", "web"},
       1,
       "",
       "velmo-alicloud: HTTP 400: {\"Code\":\"InvalidArgument\",\"Message\":\"bad APP_TOKEN ssage\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<json> routes = c.routes;
    routes.insert(routes.begin(), sts_route());
    Cloud cloud(routes, {"sts.test.localhost", fc_host()});
    const std::string zip = cloud.home.write("app.zip", zip_fixture::with_bootstrap("#!/bin/sh\n"));
    harness::set(cloud.env, "APP_TOKEN", c.value);
    std::vector<std::string> args = c.args;
    for (const char* word : {"--zip", zip.c_str(), "--env-from", "APP_TOKEN", "--no-wait"}) args.emplace_back(word);
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(messages(r.err), c.err);
    expect_signed(cloud.requests());
    if (c.value.size() >= 6) harness::expect_no_secret(r, {AK_SECRET, c.value});
  }
}

// A reason or message of a megabyte is quoted by its first 2,000 characters.
TEST(AnswerTextsE2e, TextsQuotedFromAnAnswerAreBounded) {
  using namespace control_plane;
  // Two-byte letters: the count is of characters, and no letter is cut.
  std::string reason;
  for (int i = 0; i < 500000; ++i) reason += "\xC3\xA9";
  const std::string shown = reason.substr(0, 4000) + "\xE2\x80\xA6 (498000 more characters)";
  const std::string pending = R"({"runtime":"custom.debian10","state":"Pending"})";
  Cloud cloud(
      {sts_route(), fc_route("POST", "/2023-03-30/functions", "CreateFunction", {harness::response(200, pending)}),
       fc_route("GET", "/2023-03-30/functions/web", "GetFunction",
                {harness::response(200, R"({"state":"Failed","stateReason":")" + reason + R"("})")})},
      {"sts.test.localhost", fc_host()});
  const std::string zip = cloud.home.write("app.zip", zip_fixture::with_bootstrap("#!/bin/sh\n"));
  auto r = cloud.run({"fc", "create", "web", "--zip", zip});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "created function web (custom.debian10)\n");
  EXPECT_EQ(messages(r.err), "velmo-alicloud: function web failed to become ready: " + shown + "\n");
  expect_no_secret(r);

  // The same reason in `fc info`; its --json stays whole.
  Cloud info({sts_route(),
              fc_route("GET", "/2023-03-30/functions/web", "GetFunction",
                       {harness::response(200, R"({"state":"Failed","stateReason":")" + reason + R"("})")}),
              fc_route("GET", "/2023-03-30/functions/web/triggers/http", "GetTrigger",
                       {harness::response(404, R"({"Code":"TriggerNotFound"})")})},
             {"sts.test.localhost", fc_host()});
  auto text = info.run({"fc", "info", "web"});
  EXPECT_EQ(text.status, 0) << messages(text.err);
  EXPECT_NE(text.out.find("Failed (" + shown + ")\n"), std::string::npos);
  EXPECT_EQ(text.out.find(reason), std::string::npos);
  auto whole = info.run({"fc", "info", "web", "--json"});
  EXPECT_EQ(whole.status, 0) << messages(whole.err);
  EXPECT_NE(whole.out.find(reason), std::string::npos);

  // A finish_reason is quoted in a warning.
  harness::MockServer server({{"routes",
                               {route("POST", CHAT,
                                      {response(200, R"({"choices":[{"message":{"content":"a"},"finish_reason":")" +
                                                         std::string(3000, 'x') + R"("}]})")})}}},
                             {});
  harness::OneKeyAccount fleet(server, KEY);
  auto warned = run_tool({"chat", "m", "hi"}, fleet.env);
  EXPECT_EQ(warned.status, 0);
  EXPECT_NE(warned.err.find("[WARN chat] the answer stopped early: finish_reason \"" + std::string(2000, 'x') +
                            "\xE2\x80\xA6 (1000 more characters)\"\n"),
            std::string::npos)
      << warned.err.substr(0, 300);
  EXPECT_EQ(warned.err.find(std::string(2001, 'x')), std::string::npos);
}

// The answer is complete at [DONE]: a server that keeps the connection open
// after it does not hold the command. Silent, it would have ended the
// command at the stall limit with "cut off"; sending comments every half
// second (for longer than the harness lets a command run), it would have
// held the command for good.
TEST(AnswerTextsE2e, AStreamHeldOpenAfterDone) {
  std::vector<Json> pinging = {chunk(content("all")), chunk(DONE)};
  for (int i = 0; i < 200; ++i) pinging.push_back(chunk(": ping\n\n", 0.5));
  const Json answers[] = {streamed({chunk(content("all")), chunk(DONE + ": keep-alive\n\n")}, "hang"),
                          streamed(pinging, "hang")};
  for (const auto& answer : answers) {
    for (const char* form : {"--stream", "--raw"}) {
      SCOPED_TRACE(form);
      harness::MockServer server({{"routes", {route("POST", CHAT, {answer})}}}, {});
      harness::OneKeyAccount fleet(server, KEY);
      // A silent server then ends a regression in two seconds, not a minute.
      harness::set(fleet.env, "VELMO_ALICLOUD_STALL_SECONDS", "2");
      std::vector<std::string> args = {"chat", "m", "hi", "--stream"};
      if (std::string(form) == "--raw") args.emplace_back("--raw");
      auto r = run_tool(args, fleet.env);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, std::string(form) == "--raw" ? R"({"choices":[{"delta":{"content":"all"}}]})"
                                                      "\n"
                                                    : "all\n");
      EXPECT_EQ(messages_of(r.err), "");
      harness::expect_no_secret(r, {KEY});
    }
  }
}

TEST(AnswerTextsE2e, TheThinkingCannotDriveATerminal) {
  const std::string escapes = "title\x1b]0;pwned\x07 red\x1b[31m cr\rnext\nline\x7f\xc2\x9b";
  const std::string safe =
      "title\xEF\xBF\xBD]0;pwned\xEF\xBF\xBD red\xEF\xBF\xBD[31m cr\xEF\xBF\xBDnext\nline"
      "\xEF\xBF\xBD\xEF\xBF\xBD";
  harness::MockServer server(
      {{"routes", {route("POST", CHAT, {streamed({chunk(thinking(escapes)), chunk(content("ok")), chunk(DONE)})})}}},
      {});
  harness::OneKeyAccount fleet(server, KEY);
  harness::set(fleet.env, "VELMO_ALICLOUD_LOG", "warn");
  const std::vector<std::string> args = {"chat", "m", "hi", "--stream", "--reasoning"};
  auto terminal = harness::run_tool_on_terminal(args, fleet.env);
  EXPECT_EQ(terminal.status, 0) << terminal.err;
  EXPECT_EQ(terminal.out, "ok\n");
  EXPECT_EQ(terminal.err, safe + "\n");
  harness::expect_no_secret(terminal, {KEY});
  // A pipe gets the thinking as it came.
  auto piped = run_tool(args, fleet.env);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, "ok\n");
  EXPECT_EQ(piped.err, escapes + "\n");
}

// A model the host does not serve: the error names where to look.
TEST(AnswerTextsE2e, AnUnknownModelNamesTheAccountsOtherHosts) {
  const std::string not_found =
      R"({"error":{"message":"The model `qwen-plus` does not exist or you do not have access to it.",)"
      R"("type":"invalid_request_error","param":null,"code":"model_not_found"}})";
  struct Case {
    std::string what;
    std::string accounts;
    std::vector<std::string> flags;
    std::string hint;
  };
  const Case cases[] = {
      {"other hosts bound, one without a key",
       R"({"accounts":[{"name":"prod","keys":[{"host":"us-east-1","env":"UNSET"},{"host":"intl","env":"K"},)"
       R"({"host":"cn-beijing","env":"K"},{"host":"us-east-1","env":"K"}]}]})",
       {},
       " " + DASH + " `models --host H` lists a host's models; account \"prod\" also binds us-east-1, cn-beijing"},
      {"streamed",
       R"({"accounts":[{"name":"prod","keys":[{"host":"intl","env":"K"},{"host":"cn-beijing","env":"K"}]}]})",
       {"--stream"},
       " " + DASH + " `models --host H` lists a host's models; account \"prod\" also binds cn-beijing"},
      {"no other host",
       R"({"accounts":[{"name":"solo","keys":[{"host":"intl","env":"K"}]}]})",
       {},
       " " + DASH + " `models --host intl` lists the models of host intl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::MockServer server({{"routes", {route("POST", CHAT, {response(404, not_found)})}}}, {});
    harness::AccountsHome home(c.accounts);
    harness::set(home.env, "VELMO_ALICLOUD_BASE_URL_INTL", server.base_url() + "/v1");
    harness::set(home.env, "K", KEY);
    std::vector<std::string> args = {"chat", "qwen-plus", "hi"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run_tool(args, home.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages_of(r.err), "velmo-alicloud: HTTP 404 from intl: " + not_found + c.hint + "\n");
    harness::expect_no_secret(r, {KEY});
  }
}

}  // namespace
