#include "modelservice/probe.hpp"

#include <gtest/gtest.h>

namespace {

using Ids = std::vector<std::string>;

https::Response answer(long status, std::string body, std::optional<std::string> body_error = std::nullopt) {
  return {status, std::move(body), std::move(body_error)};
}

TEST(Probe, ModelList) {
  struct Case {
    Expected<https::Response, std::string> outcome;
    std::optional<Ids> ids;  // else the error text
    std::string error;
  };
  std::string long_line(300, 'x');
  const Case cases[] = {
      {answer(200, R"({"data":[{"id":"b"},{"id":"a"},{"id":"b"}]})"), Ids{"b", "a", "b"}},
      {answer(200, R"({"object":"list","data":[{"id":1},{"name":"x"},"id",{"id":"m","x":[]},null]})"), Ids{"m"}},
      {answer(200, R"({"data":[]})"), Ids{}},
      {answer(200, R"({"data":{"id":"x"}})"), Ids{}},
      {answer(200, R"({"models":[{"id":"x"}]})"), Ids{}},
      {answer(200, R"([{"id":"x"}])"), Ids{}},
      {answer(299, R"({"data":[{"id":"x"}]})"), Ids{"x"}},
      // Redirects are not followed: the list did not come from where it was asked.
      {answer(301, R"({"data":[{"id":"x"}]})"), std::nullopt, "HTTP 301: {\"data\":[{\"id\":\"x\"}]}"},
      {unexpected(std::string("Could not resolve host: nowhere")), std::nullopt,
       "transport: Could not resolve host: nowhere"},
      {answer(401, "{\n  \"error\": \"bad key\"\n}"), std::nullopt, "HTTP 401: {"},
      {answer(401, ""), std::nullopt, "HTTP 401: "},
      {answer(500, "line\r\nmore"), std::nullopt, "HTTP 500: line"},
      {answer(404, long_line), std::nullopt, "HTTP 404: " + std::string(200, 'x')},
      {answer(403, "bad \xff byte"), std::nullopt, "HTTP 403: bad \xef\xbf\xbd byte"},
      {answer(502, "partial", "transfer closed"), std::nullopt, "HTTP 502: "},
      {answer(200, "<html>oops</html>"), std::nullopt, "answer was not JSON: expected value at line 1 column 1"},
      {answer(200, ""), std::nullopt, "answer was not JSON: EOF while parsing a value at line 1 column 0"},
      {answer(200, "{\"data\":[", "Operation timed out"), std::nullopt, "answer was not JSON: Operation timed out"},
  };
  for (const auto& c : cases) {
    auto got = modelservice::read_model_list(c.outcome, "intl");
    if (c.ids) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.ids);
    } else {
      ASSERT_FALSE(got) << c.error;
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

TEST(Probe, RefusedListKeepsTheAnswersFacts) {
  auto got = modelservice::read_model_list(
      answer(401, R"({"code":"InvalidApiKey","message":"bad key","request_id":"r-9"})"), "cn-beijing");
  ASSERT_FALSE(got);
  ASSERT_TRUE(got.error().is_status(401));
  EXPECT_EQ(got.error().code(), "InvalidApiKey");
  EXPECT_EQ(got.error().http->request_id, "r-9");
  EXPECT_EQ(got.error().http->host, "cn-beijing");
  auto transport = modelservice::read_model_list(unexpected(std::string("refused")), "cn-beijing");
  ASSERT_FALSE(transport);
  EXPECT_FALSE(transport.error().http);
}

}  // namespace
