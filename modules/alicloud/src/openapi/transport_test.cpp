#include "openapi/transport.hpp"

#include <gtest/gtest.h>

namespace {

Expected<https::Response, std::string> answer(long status, std::string body,
                                              std::optional<std::string> body_error = std::nullopt) {
  return https::Response{status, std::move(body), std::move(body_error)};
}

TEST(ReadAnswer, Failures) {
  const std::string long_body = std::string(599, 'x') + "\xC3\xA9" + "tail";
  struct Case {
    Expected<https::Response, std::string> outcome;
    std::string error;
  };
  const Case cases[] = {
      {unexpected(std::string("Could not resolve host: x")), "transport: Could not resolve host: x"},
      {answer(404, std::string(1000, 'a')), "HTTP 404: " + std::string(600, 'a')},
      // Characters, not bytes: the 600th is a two-byte letter.
      {answer(500, long_body), "HTTP 500: " + std::string(599, 'x') + "\xC3\xA9"},
      {answer(403, "line one\nline two\r\n"), "HTTP 403: line one\nline two\r\n"},
      {answer(400, "bad \xFF byte"), "HTTP 400: bad \xEF\xBF\xBD byte"},
      {answer(502, "partial", std::string("connection reset")), "HTTP 502: "},
      {answer(200, "{\"a\":", std::string("connection reset")), "reading body: connection reset"},
      {answer(200, "ok"), "answer was not JSON: expected value at line 1 column 1"},
      // Redirects are not followed: the request did not reach what it asked for.
      {answer(302, "[1]"), "HTTP 302: [1]"},
  };
  for (const auto& c : cases) {
    auto r = openapi::read_answer(c.outcome);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(ReadAnswer, Successes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "null"},
      {"\n\r\n  ", "null"},
      {"\xE2\x80\x83", "null"},  // an em space is white space too
      {R"({"b":1,"a":[]})", R"({"b":1,"a":[]})"},
      {R"({"Code":"Forbidden"})", R"({"Code":"Forbidden"})"},  // 2xx error documents pass through
  };
  for (const auto& [body, compact] : cases) {
    auto r = openapi::read_answer(answer(200, body));
    ASSERT_TRUE(r) << body;
    EXPECT_EQ(json::compact(*r), compact);
  }
  EXPECT_EQ(json::compact(*openapi::read_answer(answer(299, "[1]"))), "[1]");
}

// Where the control plane puts the facts of a failure: Code, Message and
// RequestId in the body's JSON document, the request id also in the
// x-acs-request-id header.
TEST(AnswerFailure, FactsComeFromTheBodyAndTheHeaders) {
  struct Case {
    const char* name;
    long status;
    std::string body;
    std::optional<std::string> header_id;
    std::optional<std::string> body_error;
    std::string code, message, request_id;
  };
  const Case cases[] = {
      {"a JSON error document", 403,
       R"({"RequestId":"r-9","HostId":"sts.aliyuncs.com","Code":"NoPermission","Message":"not allowed"})", std::nullopt,
       std::nullopt, "NoPermission", "not allowed", "r-9"},
      {"the body's id before the header's", 404, R"({"Code":"FunctionNotFound","RequestId":"from-body"})",
       "from-header", std::nullopt, "FunctionNotFound", "", "from-body"},
      {"the header's id when the body names none", 409, R"({"Code":"FunctionAlreadyExists","Message":"m"})",
       "from-header", std::nullopt, "FunctionAlreadyExists", "m", "from-header"},
      {"no request id anywhere", 400, R"({"Code":"InvalidArgument","Message":"bad"})", std::nullopt, std::nullopt,
       "InvalidArgument", "bad", ""},
      {"the older errorCode and errorMessage", 400, R"({"errorCode":"EntityTooLarge","errorMessage":"too big"})",
       std::nullopt, std::nullopt, "EntityTooLarge", "too big", ""},
      {"a body that is not JSON is the message", 502, "<html>Bad Gateway</html>", "gw-1", std::nullopt, "",
       "<html>Bad Gateway</html>", "gw-1"},
      {"JSON that is not an object says nothing", 500, "[\"Code\"]", std::nullopt, std::nullopt, "", "", ""},
      {"members that are not text are left out", 403, R"({"Code":7,"Message":null,"RequestId":["x"]})", std::nullopt,
       std::nullopt, "", "", ""},
      {"a body cut short is not read", 503, R"({"Code":"Busy","RequestId":"r-1"})", "h-1", "connection reset", "", "",
       "h-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    https::Response response{c.status, c.body, c.body_error};
    response.request_id = c.header_id;
    const HttpFailure facts = openapi::answer_failure(response);
    EXPECT_EQ(facts.status, c.status);
    EXPECT_EQ(facts.code, c.code);
    EXPECT_EQ(facts.message, c.message);
    EXPECT_EQ(facts.request_id, c.request_id);
    // read_answer keeps the same facts beside its message.
    auto read = openapi::read_answer(response);
    ASSERT_FALSE(read);
    ASSERT_TRUE(read.error().http);
    EXPECT_EQ(read.error().http->code, c.code);
    EXPECT_EQ(read.error().http->request_id, c.request_id);
    EXPECT_TRUE(read.error().message.starts_with("HTTP " + std::to_string(c.status) + ": "));
  }
  // A failure with no answer has no facts of one.
  auto refused = openapi::read_answer(unexpected(std::string("Connection refused")));
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().http);
}

TEST(SendSigned, RefusesOtherMethodsBeforeSending) {
  for (const char* method : {"get", "PATCH", "HEAD", ""}) {
    openapi::SignedRequest request{"https://127.0.0.1:1/", method, {}, ""};
    auto r = openapi::send_signed(request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, std::string("unsupported method ") + method);
    bool read = false;
    https::BodySource body{3, [&read](char*, std::size_t) -> Expected<std::size_t, std::string> {
                             read = true;
                             return std::size_t(0);
                           }};
    auto streamed = openapi::send_signed(request, body, openapi::Progress::Hidden);
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().message, std::string("unsupported method ") + method);
    EXPECT_FALSE(read);
  }
}

}  // namespace
