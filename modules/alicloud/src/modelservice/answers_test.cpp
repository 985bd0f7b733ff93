#include "modelservice/answers.hpp"

#include <gtest/gtest.h>

namespace {

https::Response answer(long status, std::string body, std::optional<std::string> request_id = std::nullopt,
                       std::optional<std::string> body_error = std::nullopt) {
  https::Response response{status, std::move(body), std::move(body_error)};
  response.request_id = std::move(request_id);
  return response;
}

TEST(Answers, ErrorAnswerFactsFromEitherBodyShape) {
  struct Case {
    const char* what;
    https::Response response;
    HttpFailure facts;
  };
  const Case cases[] = {
      {"OpenAI-compatible",
       answer(404, R"({"error":{"message":"The model `m` does not exist","type":"invalid_request_error",)"
                   R"("param":null,"code":"model_not_found"},"request_id":"r-1"})"),
       {404, "model_not_found", "The model `m` does not exist", "r-1", "", "intl"}},
      {"DashScope",
       answer(401, R"({"code":"InvalidApiKey","message":"Invalid API-key provided.","request_id":"r-2"})"),
       {401, "InvalidApiKey", "Invalid API-key provided.", "r-2", "", "intl"}},
      {"null code, id from the header",
       answer(400, R"({"error":{"code":null,"message":"bad"}})", "hdr-3"),
       {400, "", "bad", "hdr-3", "", "intl"}},
      {"the body's id before the header's",
       answer(429, R"({"code":"Throttling","request_id":"r-4"})", "hdr-4"),
       {429, "Throttling", "", "r-4", "", "intl"}},
      {"a page is the message",
       answer(502, "<html>bad gateway</html>"),
       {502, "", "<html>bad gateway</html>", "", "", "intl"}},
      {"a cut body says nothing",
       answer(500, R"({"code":"Internal","message":"x"})", "hdr-6", "transfer closed"),
       {500, "", "", "hdr-6", "", "intl"}},
      {"JSON that is no object", answer(400, R"(["code"])"), {400, "", "", "", "", "intl"}},
  };
  for (const auto& c : cases) {
    const HttpFailure got = modelservice::answer_failure(c.response, "intl");
    EXPECT_EQ(got.status, c.facts.status) << c.what;
    EXPECT_EQ(got.code, c.facts.code) << c.what;
    EXPECT_EQ(got.message, c.facts.message) << c.what;
    EXPECT_EQ(got.request_id, c.facts.request_id) << c.what;
    EXPECT_EQ(got.action, "") << c.what;
    EXPECT_EQ(got.host, c.facts.host) << c.what;
  }
}

}  // namespace
