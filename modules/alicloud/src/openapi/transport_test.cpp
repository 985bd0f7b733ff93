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
    EXPECT_EQ(r.error(), c.error);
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

TEST(SendSigned, RefusesOtherMethodsBeforeSending) {
  for (const char* method : {"get", "PATCH", "HEAD", ""}) {
    openapi::SignedRequest request{"https://127.0.0.1:1/", method, {}, ""};
    auto r = openapi::send_signed(request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("unsupported method ") + method);
    bool read = false;
    https::BodySource body{3, [&read](char*, std::size_t) -> Expected<std::size_t, std::string> {
                             read = true;
                             return std::size_t(0);
                           }};
    auto streamed = openapi::send_signed(request, body, openapi::Progress::Hidden);
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error(), std::string("unsupported method ") + method);
    EXPECT_FALSE(read);
  }
}

}  // namespace
