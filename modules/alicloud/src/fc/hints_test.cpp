#include "fc/hints.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WithUpdateHint, OnlyAConflictGetsIt) {
  const std::string hint = " \xE2\x80\x94 use `fc update web`";
  struct Case {
    Fail fail;
    std::string message;
  };
  // The decision is the answer's status, never the words of the message.
  const auto answer = [](long status, std::string message) {
    return Fail::answer(std::move(message), HttpFailure{status, "FunctionAlreadyExists", "", "", "CreateFunction", ""});
  };
  const Case cases[] = {
      {answer(409, "HTTP 409: {\"Code\":\"FunctionAlreadyExists\"}"),
       "HTTP 409: {\"Code\":\"FunctionAlreadyExists\"}" + hint},
      {answer(409, "HTTP 409: {\n  \"Code\": \"FunctionAlreadyExists\"\n}\r\n"),
       "HTTP 409: {\n  \"Code\": \"FunctionAlreadyExists\"\n}" + hint},
      {answer(409, "HTTP 409: "), "HTTP 409:" + hint},
      {answer(400, "HTTP 400: {\"Code\":\"FunctionAlreadyExists\"}"), "HTTP 400: {\"Code\":\"FunctionAlreadyExists\"}"},
      {Fail::error("HTTP 409: x"), "HTTP 409: x"},
      {Fail::error("transport: HTTP 409: x"), "transport: HTTP 409: x"},
      {Fail::error("answer was not JSON: x"), "answer was not JSON: x"},
  };
  for (const auto& c : cases) {
    const Fail hinted = fc::with_update_hint(c.fail, "web");
    EXPECT_EQ(hinted.kind, c.fail.kind);
    EXPECT_EQ(hinted.message, c.message);
  }
}

}  // namespace
