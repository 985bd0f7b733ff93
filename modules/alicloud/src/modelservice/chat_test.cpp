#include "modelservice/chat.hpp"

#include <gtest/gtest.h>

namespace {

using modelservice::ReplyForm;

https::Response answer(long status, std::string body, std::optional<std::string> body_error = std::nullopt) {
  return {status, std::move(body), std::move(body_error)};
}

TEST(Chat, Body) {
  EXPECT_EQ(modelservice::chat_body({"m", "say \"hi\"", std::nullopt}),
            R"({"model":"m","messages":[{"role":"user","content":"say \"hi\""}]})");
  EXPECT_EQ(modelservice::chat_body({"m", "p", "be brief"}),
            R"({"model":"m","messages":[{"role":"system","content":"be brief"},{"role":"user","content":"p"}]})");
}

TEST(Chat, BodyMembersInOrder) {
  modelservice::Question q{"m", "p", std::nullopt, 100, "0.50", modelservice::Thinking::Off};
  EXPECT_EQ(modelservice::chat_body(q),
            R"({"model":"m","messages":[{"role":"user","content":"p"}],"max_tokens":100,"temperature":0.50,)"
            R"("enable_thinking":false})");
  q = {"m", "p", std::nullopt, std::nullopt, std::nullopt, modelservice::Thinking::On};
  EXPECT_EQ(modelservice::chat_body(q, modelservice::Delivery::Streamed),
            R"({"model":"m","messages":[{"role":"user","content":"p"}],"enable_thinking":true,"stream":true,)"
            R"("stream_options":{"include_usage":true}})");
}

TEST(Chat, UsageLine) {
  auto usage = [](const char* text) { return std::optional<json::Value>(json::Value::parse(text)); };
  EXPECT_EQ(modelservice::usage_line(usage(R"({"prompt_tokens":5,"completion_tokens":4,"total_tokens":9})")),
            "tokens: prompt 5, completion 4, total 9");
  EXPECT_EQ(modelservice::usage_line(usage(R"({"prompt_tokens":5,"total_tokens":9})")), "tokens: not reported");
  EXPECT_EQ(modelservice::usage_line(usage(R"({"prompt_tokens":-5,"completion_tokens":4,"total_tokens":9})")),
            "tokens: not reported");
  EXPECT_EQ(modelservice::usage_line(usage("null")), "tokens: not reported");
  EXPECT_EQ(modelservice::usage_line(std::nullopt), "tokens: not reported");
}

TEST(Chat, ReplyIsTheContentTheRawAnswerOrOneLineOfFault) {
  struct Case {
    const char* what;
    Expected<https::Response, std::string> outcome;
    ReplyForm form;
    std::optional<std::string> printed;  // else the error text
    std::string error;
  };
  const std::string good = R"({"choices":[{"message":{"content":"line one\nline two"}}], "id" : "x"})";
  const Case cases[] = {
      {"content as is", answer(200, good), ReplyForm::Content, "line one\nline two"},
      {"raw in one line", answer(200, good), ReplyForm::Raw,
       R"({"choices":[{"message":{"content":"line one\nline two"}}],"id":"x"})"},
      {"only the first choice", answer(200, R"({"choices":[{"message":{}},{"message":{"content":"b"}}]})"),
       ReplyForm::Content, std::nullopt, "no content in answer"},
      {"content not text", answer(200, R"({"choices":[{"message":{"content":null}}]})"), ReplyForm::Content,
       std::nullopt, "no content in answer"},
      {"raw needs no content", answer(200, R"({"choices":[]})"), ReplyForm::Raw, R"({"choices":[]})"},
      {"transport", unexpected(std::string("Connection refused")), ReplyForm::Content, std::nullopt,
       "transport: Connection refused"},
      {"error status names the host", answer(429, "{\n\"error\":\"slow down\"}"), ReplyForm::Raw, std::nullopt,
       "HTTP 429 from intl: {"},
      {"redirect is an error", answer(302, good), ReplyForm::Content, std::nullopt, "HTTP 302 from intl: " + good},
      {"not JSON", answer(200, "<html>"), ReplyForm::Raw, std::nullopt,
       "answer was not JSON: expected value at line 1 column 1"},
      {"cut body", answer(200, good, "transfer closed"), ReplyForm::Content, std::nullopt,
       "answer was not JSON: transfer closed"},
  };
  for (const auto& c : cases) {
    auto got = modelservice::chat_reply(c.outcome, "intl", c.form);
    if (c.printed) {
      ASSERT_TRUE(got) << c.what << ": " << got.error().message;
      EXPECT_EQ(got->text, *c.printed) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().message, c.error) << c.what;
    }
  }
}

TEST(Chat, RefusalKeepsTheAnswersFacts) {
  auto got = modelservice::chat_reply(
      answer(400, R"({"error":{"code":"invalid_parameter_error","message":"only support stream mode"}})"), "intl",
      ReplyForm::Content);
  ASSERT_FALSE(got);
  ASSERT_TRUE(got.error().is_status(400));
  EXPECT_EQ(got.error().code(), "invalid_parameter_error");
  EXPECT_EQ(got.error().http->message, "only support stream mode");
  EXPECT_EQ(got.error().http->host, "intl");
  // The facts carry no hint: the words of the way out are the command's.
  EXPECT_EQ(got.error().message,
            R"(HTTP 400 from intl: {"error":{"code":"invalid_parameter_error","message":"only support stream mode"}})");
  for (auto outcome : {Expected<https::Response, std::string>(unexpected(std::string("refused"))),
                       Expected<https::Response, std::string>(answer(200, "<html>"))}) {
    auto failed = modelservice::chat_reply(outcome, "intl", ReplyForm::Content);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().http) << failed.error().message;
  }
}

}  // namespace
